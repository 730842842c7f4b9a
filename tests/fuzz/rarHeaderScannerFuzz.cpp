// libFuzzer entry for the RAR header scanner: any bytes give a result or an error, never a crash.
#include "document/archives/rarHeaderScanner.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Inputs without a signature still exercise the walk: both signatures are tried in front.
    (void)rarHeaderScanner::scanBytes(bytes);
    (void)rarHeaderScanner::scanBytes(QByteArray::fromHex("526172211a0700") + bytes);
    (void)rarHeaderScanner::scanBytes(QByteArray::fromHex("526172211a070100") + bytes);
    return 0;
}
