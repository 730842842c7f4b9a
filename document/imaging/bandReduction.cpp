/*
 * Shrinks an image by block averaging while holding only one converted band of source rows. For
 * each output row it converts up to factor rows, adds their channels into per-column sums and
 * divides by the number of pixels counted.
 */
#include "document/imaging/bandReduction.h"

#include <algorithm>
#include <vector>

QImage reducedByBands(const QImage& image, int factor)
{
    if (image.isNull() || factor < 1)
        return QImage();
    if (factor == 1)
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width(), height = image.height();
    // Rounding up keeps partial blocks at the right and bottom: a width of 10 at factor 4 gives 3
    // columns, the last averaging 2 pixels.
    QImage out((width + factor - 1) / factor, (height + factor - 1) / factor, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    std::vector<quint64> sums(std::size_t(out.width()) * 4);
    std::vector<quint32> counts(std::size_t(out.width()));
    for (int outY = 0; outY < out.height(); ++outY) {
        const int top = outY * factor;
        const int rows = std::min(factor, height - top);
        const QImage band
            = image.copy(0, top, width, rows).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (band.isNull())
            return QImage();
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int y = 0; y < rows; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(band.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const std::size_t o = std::size_t(x / factor);
                const QRgb p = line[x];
                sums[o * 4] += qRed(p);
                sums[o * 4 + 1] += qGreen(p);
                sums[o * 4 + 2] += qBlue(p);
                sums[o * 4 + 3] += qAlpha(p);
                ++counts[o];
            }
        }
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(outY));
        for (int x = 0; x < out.width(); ++x) {
            const quint64 n = std::max<quint64>(1, counts[std::size_t(x)]);
            const quint64* s = sums.data() + std::size_t(x) * 4;
            // Adding n / 2 rounds to the nearest value: a sum of 7 over 4 pixels gives (7 + 2) / 4
            // = 2. The channels are averaged premultiplied, so transparent pixels add no colour.
            dst[x] = qRgba(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n),
                int((s[3] + n / 2) / n));
        }
    }
    return out;
}
