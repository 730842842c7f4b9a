#pragma once

#include <QtGlobal>

#include <algorithm>

// The one rule for what outside data may make the program spend. A header or a compressed stream can
// declare gigabytes in a few bytes, but output exists only as far as the data can reach: every image
// decoder (viewer and thumbnailer) and every read of an archive entry asks here how much memory the data
// in hand justify before it allocates anything.
//
// The answer is the data's size times the most its format can expand it, never less than a floor that any
// ordinary page fits in, never more than the caller's cap. A format whose codes can spend no bits at all on
// an output byte (lossless WebP, run-length bitmaps, bzip2, LZMA) has no useful ratio: its data are given
// the floor alone, a fixed ceiling. What lies beyond the answer is decoded at the size it is drawn where
// the decoder can scale, and refused otherwise.
namespace describedMemory {

// What any data may use: a 4096 × 4096 picture at four bytes a pixel.
constexpr qint64 floorBytes = qint64(64) << 20;
// The floor as pixels of four bytes.
constexpr qint64 floorPixels = floorBytes / 4;

// The most each kind of data can expand (output bytes for one byte of input).
// Deflate: its longest match (258 bytes) for the fewest bits it can be coded in.
constexpr qint64 deflateRatio = 1032;
// LZW of at most 12-bit codes: a code never stands for more than 4096 bytes, and takes at least 9 bits.
constexpr qint64 lzwRatio = 4096 * 8 / 9;
// JPEG: every 8 × 8 block of a scan costs at least one bit, and gives 64 pixels of four bytes.
constexpr qint64 jpegRatio = 64 * 4 * 8;
// Raw rows (an uncompressed bitmap): one byte gives at most a pixel of four bytes, or eight one-bit pixels
// as a one-bit image.
constexpr qint64 rawRatio = 4;
// Codes that may spend no bits: the floor is all the data are ever given.
constexpr qint64 unbounded = 0;

// The bytes dataBytes of data of maxRatio may make the program spend, within [floorBytes, capBytes]
// (capBytes below the floor caps it too).
constexpr qint64 bytesFor(qint64 dataBytes, qint64 maxRatio, qint64 capBytes)
{
    qint64 described = floorBytes;
    if (dataBytes > 0 && maxRatio > 0)
        described = dataBytes > capBytes / maxRatio ? capBytes : std::max(floorBytes, dataBytes * maxRatio);
    return std::min(described, capBytes);
}

// The pixels of four bytes that the same data may make a decoder hold.
constexpr qint64 pixelsFor(qint64 dataBytes, qint64 maxRatio, qint64 capPixels)
{
    return bytesFor(dataBytes, maxRatio, capPixels * 4) / 4;
}

// Whether compressedBytes of deflate data can hold the rows of a width × height picture of bitsPerPixel
// (each row with its filter byte, as PNG stores them). Pictures of up to floorPixels always can.
constexpr bool deflateDescribes(qint64 width, qint64 height, int bitsPerPixel, qint64 compressedBytes)
{
    if (width <= 0 || height <= 0 || width * height <= floorPixels)
        return true;
    const qint64 rowBytes = (width * std::max(1, bitsPerPixel) + 7) / 8 + 1;
    return std::max<qint64>(compressedBytes, 0) * deflateRatio >= rowBytes * height;
}

// The bytes an archive entry of compressedBytes (the whole archive's size where an entry's own is not
// known) may inflate to, within capBytes. A stored entry is no larger than its bytes. Methods whose codes
// can spend no bits (bzip2, LZMA, PPMd) are held to deflate's ratio: small data stay at the floor, and
// only data of some size describe a large page.
constexpr qint64 entryBytesFor(qint64 compressedBytes, bool stored, qint64 capBytes)
{
    if (stored)
        return std::min(std::max<qint64>(compressedBytes, 0), capBytes);
    return bytesFor(compressedBytes, deflateRatio, capBytes);
}

} // namespace describedMemory
