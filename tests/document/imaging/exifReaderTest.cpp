/*
 * Feeds hand-built JPEG and TIFF bytes to exifReader and checks the orientation it finds.
 * tiffWithEntry makes a block with a single directory entry, jpegWithApp1 wraps it in the segment
 * where a JPEG carries Exif data, and fromJpeg passes the bytes on. Damaged input must give an
 * empty optional, never a made-up value.
 */
#include "document/imaging/exifReader.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// IFD0 with one entry: tag, type, count and a SHORT value, in either byte order.
QByteArray tiffWithEntry(bool bigEndian, quint16 tag, quint16 type, quint32 count, quint16 value, quint16 entries = 1)
{
    QByteArray b;
    auto u16 = [&](quint16 v) {
        if (bigEndian)
            b.append(char(v >> 8)).append(char(v));
        else
            b.append(char(v)).append(char(v >> 8));
    };
    auto u32 = [&](quint32 v) {
        if (bigEndian)
            b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
        else
            b.append(char(v)).append(char(v >> 8)).append(char(v >> 16)).append(char(v >> 24));
    };
    // The header takes 8 bytes: the byte order mark, 42 and the offset 8, so the directory follows
    // at once. The count of 2 bytes and the entry of 12 bring the block to 22 bytes.
    b.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    u16(entries);
    u16(tag);
    u16(type);
    u32(count);
    u16(value);
    // A SHORT sits in the first two bytes of the 4-byte value field in both byte orders; these two
    // zeros fill the rest.
    u16(0);
    return b;
}

QByteArray jpegWithApp1(const QByteArray& tiff, int lengthAdjust = 0)
{
    QByteArray b("\xFF\xD8", 2);
    b.append("\xFF\xE0\x00\x04\x00\x00", 6); // an empty APP0 to step over
    // The segment length counts its own 2 bytes, the 6 of the Exif mark and the TIFF block: 2 + 6
    // + 22 = 30. lengthAdjust makes the declared length disagree with the bytes present.
    const int length = 2 + 6 + int(tiff.size()) + lengthAdjust;
    b.append("\xFF\xE1", 2).append(char(length >> 8)).append(char(length));
    // The explicit count of 6 is needed because the mark contains zero bytes, at which a plain
    // string would end.
    b.append("Exif\0\0", 6).append(tiff);
    b.append("\xFF\xDA\x00\x02", 4);
    return b;
}

std::optional<int> fromJpeg(const QByteArray& b)
{
    return exifReader::orientationFromJpeg(reinterpret_cast<const uchar*>(b.constData()), b.size());
}

} // namespace

TEST(exifReaderTest, orientationInEitherByteOrder)
{
    for (bool bigEndian : { false, true }) {
        for (quint16 code = 1; code <= 8; ++code)
            EXPECT_EQ(fromJpeg(jpegWithApp1(tiffWithEntry(bigEndian, 0x0112, 3, 1, code))), code);
    }
}

TEST(exifReaderTest, malformedDataGivesNoOrientation)
{
    // Orientation runs from 1 to 8, so 0 and 9 are refused. The LONG entry is refused for its
    // type, although its four bytes would read as 6 too. The last case points the directory to
    // offset 65535 in a block of 8 bytes.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "value 0", jpegWithApp1(tiffWithEntry(false, 0x0112, 3, 1, 0)) },
        { "value 9", jpegWithApp1(tiffWithEntry(true, 0x0112, 3, 1, 9)) },
        { "LONG type", jpegWithApp1(tiffWithEntry(false, 0x0112, 4, 1, 6)) },
        { "zero count", jpegWithApp1(tiffWithEntry(false, 0x0112, 3, 0, 6)) },
        { "other tag", jpegWithApp1(tiffWithEntry(false, 0x0110, 3, 1, 6)) },
        { "segment longer than the file", jpegWithApp1(tiffWithEntry(false, 0x0112, 3, 1, 6), 4000) },
        { "segment length below 2", jpegWithApp1(tiffWithEntry(false, 0x0112, 3, 1, 6), -20) },
        { "not a JPEG", tiffWithEntry(false, 0x0112, 3, 1, 6) },
        { "empty", QByteArray() },
        { "bad byte order", jpegWithApp1(QByteArray("XX\0\x2A\0\0\0\x08", 8)) },
        { "IFD past the end", jpegWithApp1(QByteArray("II\x2A\0\xFF\xFF\0\0", 8)) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(fromJpeg(c.bytes)) << c.name;
}

TEST(exifReaderTest, entryCountRunningPastTheEndReadsOnlyWholeEntries)
{
    // 60000 entries declared, one present: the present one is still found, nothing past the end is read.
    const QByteArray tiff = tiffWithEntry(false, 0x0112, 3, 1, 6, 60000);
    EXPECT_EQ(exifReader::orientationFromTiff(reinterpret_cast<const uchar*>(tiff.constData()), tiff.size()), 6);
    // One byte less leaves 11 of the entry's 12. The value's own two bytes are still there, but a
    // partial entry is not read.
    const QByteArray cut = tiff.left(tiff.size() - 1);
    EXPECT_FALSE(exifReader::orientationFromTiff(reinterpret_cast<const uchar*>(cut.constData()), cut.size()));
}
