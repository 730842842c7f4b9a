// libFuzzer entry for the property-list reader: any bytes give a value or an error, never a crash.
#include "platform/Plist.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<QVariant> value = platform::readPlist(bytes, &error);
    if (value) {
        // What was read must write back.
        (void)platform::writeBinaryPlist(*value);
    }
    return 0;
}
