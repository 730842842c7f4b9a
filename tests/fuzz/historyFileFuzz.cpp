#include "locations/defaultHistoryItem.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto items = defaultHistoryItem::itemsWithArchivedData(bytes, &error);
    if (!items)
        return 0;
    // Whatever reads as a history must write again and read back to as many records.
    const QByteArray again = defaultHistoryItem::archivedDataWithItems(*items, &error);
    if (again.isEmpty())
        std::abort();
    const auto back = defaultHistoryItem::itemsWithArchivedData(again, &error);
    if (!back || back->size() != items->size())
        std::abort();
    return 0;
}
