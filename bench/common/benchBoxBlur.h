#pragma once
// The plain separable 3 × 3 box blur the effect benchmarks measure their kernels against: 16-bit sums
// of three rows, then of three pixels, ÷ 9, edges replicated.

#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <vector>

// Blurs in (32-bit pixels) into out, of the same size and format; sums holds one row of sums.
inline void benchBoxBlur(const QImage& in, QImage& out, std::vector<quint16>& sums)
{
    const int height = in.height(), count = in.width() * 4;
    sums.resize(size_t(count));
    for (int y = 0; y < height; ++y) {
        const uchar* a = in.constScanLine(std::max(y - 1, 0));
        const uchar* b = in.constScanLine(y);
        const uchar* c = in.constScanLine(std::min(y + 1, height - 1));
        for (int i = 0; i < count; ++i)
            sums[size_t(i)] = quint16(a[i] + b[i] + c[i]);
        uchar* row = out.scanLine(y);
        for (int i = 4; i < count - 4; ++i)
            row[i] = uchar(quint16(sums[size_t(i - 4)] + sums[size_t(i)] + sums[size_t(i + 4)]) / 9);
        for (int i = 0; i < 4; ++i) {
            row[i] = uchar(quint16(2 * sums[size_t(i)] + sums[size_t(i + 4)]) / 9);
            row[count - 4 + i] = uchar(quint16(2 * sums[size_t(count - 4 + i)] + sums[size_t(count - 8 + i)]) / 9);
        }
    }
}
