/*
 * Turns amounts of compressed data into limits on what a decoder may allocate, by arithmetic
 * alone. A byte count gives a pixel ceiling, a pixel ceiling gives a row extent, and reached
 * rectangles are joined into the canvas area to keep.
 */
#include "document/imaging/canvasBounds.h"

#include <algorithm>

bool deflateCanDescribe(int width, int height, int bitsPerPixel, qint64 compressedBytes)
{
    return describedMemory::deflateDescribes(width, height, bitsPerPixel, compressedBytes);
}

qint64 lzwReachablePixels(qint64 compressedBytes, int minCodeSize)
{
    if (compressedBytes <= 0)
        return 0;
    // The narrowest code gives the most codes, hence an upper bound: 10 bytes at minCodeSize 8 are
    // 80 bits, rounded up to 9 codes of 9 bits, or 36864 pixels.
    const int codeBits = std::clamp(minCodeSize + 1, 2, 13);
    // A partial code at the end of the data still counts: round up.
    const qint64 codes = (compressedBytes * 8 + codeBits - 1) / codeBits;
    return codes * lzwMaxBytesPerCode;
}

int reachedRows(int width, int height, qint64 reachablePixels, bool interlaced)
{
    if (width <= 0 || height <= 0 || reachablePixels <= 0)
        return 0;
    const qint64 rows = (reachablePixels + width - 1) / width;
    if (rows >= height)
        return height;
    if (!interlaced)
        return int(rows);
    // The rows given first are spread over the frame: the last row reached is the lowest one written.
    static const int passStart[4] = { 0, 4, 2, 1 };
    static const int passStep[4] = { 8, 8, 4, 2 };
    qint64 given = 0;
    int lowest = 0;
    // With height 16 and rows 3, the passes write rows 0, 8, then 4; lowest stays 8, so 9 rows are
    // returned.
    for (int pass = 0; pass < 4 && given < rows; ++pass) {
        for (int row = passStart[pass]; row < height && given < rows; row += passStep[pass]) {
            lowest = std::max(lowest, row);
            ++given;
        }
    }
    return lowest + 1;
}

QRect describedCanvas(const QSize& declared, const QList<QRect>& reached)
{
    const QRect whole(QPoint(0, 0), declared);
    if (declared.isEmpty() || qint64(declared.width()) * declared.height() <= canvasKeptAsDeclaredPixels)
        return whole;
    QRect kept;
    for (const QRect& r : reached)
        kept |= r.intersected(whole);
    // Rectangles wholly outside the canvas add nothing; if none remains, one pixel keeps the
    // result non-empty.
    return kept.isEmpty() ? QRect(0, 0, 1, 1) : kept;
}
