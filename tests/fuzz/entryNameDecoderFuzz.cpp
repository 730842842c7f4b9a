// libFuzzer entry for entry-name decoding: detection and strict decoding of any bytes.
#include "document/archives/entryNameDecoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wraps the input without copying it, which holds because the data outlives this call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto code = entryNameDecoder::detectEncoding(bytes);
    (void)entryNameDecoder::decode(bytes, code);
    (void)entryNameDecoder::isValidUtf8(bytes);
    // Two names are made from one input; 5 bytes split into 2 and 3.
    const qsizetype half = bytes.size() / 2;
    (void)entryNameDecoder::detectEncodingOfNames({ bytes.left(half), bytes.mid(half) });
    if (size > 0) {
        // The first byte picks the encoding, wrapped to the list's size, and the rest is decoded
        // with it.
        const auto codes = platform::StringEncoding::allEncodings();
        (void)entryNameDecoder::decode(bytes.mid(1), codes[data[0] % codes.size()]);
    }
    return 0;
}
