/*
 * Finds a picture's orientation by walking a JPEG's segments to the first Exif block and then
 * searching the directory entries of the TIFF structure inside it. The walk hands each segment to
 * a callback, which passes the Exif body on to the TIFF search and then stops the walk; a TIFF
 * file can enter at the second step directly. No state outlives a call.
 */
#include "document/imaging/exifReader.h"

#include <cstring>

namespace {

constexpr quint16 orientationTag = 0x0112;
constexpr quint16 shortType = 3;

// Assembles numbers byte by byte, so neither alignment nor the host's own order matters: bytes 01
// 12 give 0x0112 when bigEndian is set and 0x1201 otherwise. The caller checks bounds first.
struct byteOrder {
    bool bigEndian = false;
    quint16 u16(const uchar* p) const { return bigEndian ? quint16((p[0] << 8) | p[1]) : quint16((p[1] << 8) | p[0]); }
    quint32 u32(const uchar* p) const
    {
        return bigEndian ? (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]
                         : (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
    }
};

} // namespace

std::optional<int> exifReader::orientationFromTiff(const uchar* data, qsizetype size)
{
    if (!data || size < 8)
        return std::nullopt;
    byteOrder order;
    if (data[0] == 'M' && data[1] == 'M')
        order.bigEndian = true;
    else if (!(data[0] == 'I' && data[1] == 'I'))
        return std::nullopt;
    if (order.u16(data + 2) != 42)
        return std::nullopt;
    const quint32 ifd = order.u32(data + 4);
    // The sum is made in 64 bits, so an offset near the top of quint32 cannot wrap round and pass.
    if (ifd < 8 || qint64(ifd) + 2 > size)
        return std::nullopt;
    const quint16 entries = order.u16(data + ifd);
    // A count that runs past the end is read only as far as whole entries fit.
    const qint64 fit = (size - qint64(ifd) - 2) / 12;
    // With size 40 and ifd 8, (40 − 8 − 2) / 12 gives 2, so a claimed count of 5 reads two
    // entries.
    const qint64 n = qMin<qint64>(entries, fit);
    for (qint64 i = 0; i < n; ++i) {
        const uchar* e = data + ifd + 2 + i * 12;
        if (order.u16(e) != orientationTag)
            continue;
        // A malformed orientation entry ends the search; a later duplicate is not tried.
        if (order.u16(e + 2) != shortType || order.u32(e + 4) < 1)
            return std::nullopt;
        const int value = order.u16(e + 8);
        if (value >= 1 && value <= 8)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

bool exifReader::walkJpegSegments(const uchar* data, qsizetype size,
    const std::function<bool(uchar marker, qsizetype offset, qsizetype length)>& visit)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qsizetype pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return false;
        const uchar marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            // Moves one byte only, because the second 0xFF may itself begin the marker.
            ++pos;
            continue;
        }
        // These markers stand alone, with no length bytes to read.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // Metadata segments all come before the scan data.
        if (marker == 0xDA || marker == 0xD9)
            return true;
        const qsizetype length = (qsizetype(data[pos + 2]) << 8) | data[pos + 3];
        // The length counts its own two bytes, so less than 2 is impossible. At pos 2 a length of
        // 16 leads to the next marker at 20.
        if (length < 2 || pos + 2 + length > size)
            return false;
        if (!visit(marker, pos, length))
            return true;
        pos += 2 + length;
    }
    return true;
}

std::optional<int> exifReader::orientationFromJpeg(const uchar* data, qsizetype size)
{
    std::optional<int> orientation;
    walkJpegSegments(data, size, [&](uchar marker, qsizetype offset, qsizetype length) {
        const uchar* payload = data + offset + 4;
        const qsizetype payloadSize = length - 2;
        // The size test comes first so that memcmp stays inside a short segment. Other APP1 data,
        // such as XMP, is passed over.
        if (marker != 0xE1 || payloadSize < 6 || std::memcmp(payload, "Exif\0\0", 6) != 0)
            return true;
        orientation = orientationFromTiff(payload + 6, payloadSize - 6);
        return false;
    });
    return orientation;
}
