// The first byte picks an encoding (a registry code, or the next four bytes as a raw code);
// the rest is the LIST body.
#include "ftpListingParser.h"

#include "platform/StringEncoding.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QList<qint64> codes = platform::StringEncoding::allEncodings();
    qint64 code = 0;
    size_t offset = 1;
    if (data[0] < 0xF0 && !codes.isEmpty()) {
        code = codes.at(data[0] % codes.size());
    } else if (size >= 5) {
        uint32_t raw = 0;
        std::memcpy(&raw, data + 1, 4);
        code = qint64(raw);
        offset = 5;
    }
    if (offset > size)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + offset), qsizetype(size - offset));
    const auto entries = ftpListingParser::parse(body, code, QStringLiteral("ftp://fuzz/"));
    if (entries) {
        for (const QVariantMap& entry : *entries) {
            // Every entry carries a usable name.
            const QString name = entry.value(QStringLiteral("ftpFileName")).toString();
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
                || name.contains(QLatin1Char('/')))
                __builtin_trap();
        }
    }
    return 0;
}
