#include "document/imaging/canvasBounds.h"

#include <algorithm>

bool deflateCanDescribe(int width, int height, int bitsPerPixel, qint64 compressedBytes)
{
    if (width <= 0 || height <= 0 || qint64(width) * height <= canvasKeptAsDeclaredPixels)
        return true;
    const qint64 rowBytes = (qint64(width) * std::max(1, bitsPerPixel) + 7) / 8 + 1;
    return std::max<qint64>(compressedBytes, 0) * deflateMaxRatio >= rowBytes * height;
}

qint64 lzwReachablePixels(qint64 compressedBytes, int minCodeSize)
{
    if (compressedBytes <= 0)
        return 0;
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
    for (int pass = 0; pass < 4 && given < rows; ++pass) {
        for (int row = passStart[pass]; row < height && given < rows; row += passStep[pass]) {
            lowest = std::max(lowest, row);
            ++given;
        }
    }
    return lowest + 1;
}

QSize describedCanvas(const QSize& declared, const QList<QRect>& reached)
{
    if (declared.isEmpty() || qint64(declared.width()) * declared.height() <= canvasKeptAsDeclaredPixels)
        return declared;
    int right = 0;
    int bottom = 0;
    for (const QRect& r : reached) {
        if (r.isEmpty())
            continue;
        right = std::max(right, r.x() + r.width());
        bottom = std::max(bottom, r.y() + r.height());
    }
    return QSize(std::clamp(right, 1, declared.width()), std::clamp(bottom, 1, declared.height()));
}
