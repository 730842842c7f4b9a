// The reading history's file is the user's to edit: its records are decoded as outside data, the browser items
// of FTP books inside them through the item model's decoder for the program's own files, as the history does.
#include "items/FileListItem.h"
#include "locations/defaultHistoryItem.h"
#include "platform/desktop/CredentialStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    // Items of FTP books file their passwords in the credential store: keep it in this process.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    defaultHistoryItem::registerArchiveClass();
    defaultHistoryItem::setFileItemDecoder([](const QByteArray& archive) -> platform::KeyedObject {
        return FileListItem::unarchivedItemFromTrustedData(archive);
    });
    return 0;
}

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
