/*
 * Blends scaled images, rectangles, outlines and glyph-like masks into premultiplied RGBA buffers,
 * clipping each to the target. The rectangle operations share one walk that gives each touched
 * pixel its covered share, and blendPixel turns that share into a source-over blend. The mask
 * operation feeds its mask values to the same blend, while the scaler resamples and blends by
 * itself.
 */
#include "pixelCompositor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Area of [a0, a1) ∩ [b0, b1) on one axis.
double overlap(double a0, double a1, double b0, double b1)
{
    // Spans that do not meet give a negative length, which becomes 0; [3, 4) and [2.5, 3.25) share
    // 0.25.
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Blends premultiplied colour c at coverage (0…1) over one pixel.
void blendPixel(std::uint8_t* p, const pixelCompositor::colour& c, double coverage)
{
    if (coverage <= 0)
        return;
    // The colour has straight components, so multiplying by a premultiplies it here. White at
    // alpha 0.5 over opaque black gives 127.5, rounded to 128, in each colour channel, and alpha
    // stays 127.5 + 127.5 = 255.
    const double a = c.a * std::min(coverage, 1.0);
    const double keep = 1.0 - a;
    p[0] = std::uint8_t(std::lround(c.r * a * 255.0 + p[0] * keep));
    p[1] = std::uint8_t(std::lround(c.g * a * 255.0 + p[1] * keep));
    p[2] = std::uint8_t(std::lround(c.b * a * 255.0 + p[2] * keep));
    p[3] = std::uint8_t(std::lround(a * 255.0 + p[3] * keep));
}

// Calls visit(pixel, coverage) for every pixel of target that rect touches.
template <typename Visit> void forCoveredPixels(pixelBuffer& target, const QRectF& rect, Visit visit)
{
    // Floor and ceil take in the partly covered edge pixels: a rectangle from 2.25 to 4.5 visits
    // pixels 2, 3 and 4 with shares 0.75, 1 and 0.5.
    const int x0 = std::max(0, int(std::floor(rect.left())));
    const int y0 = std::max(0, int(std::floor(rect.top())));
    const int x1 = std::min(target.width, int(std::ceil(rect.right())));
    const int y1 = std::min(target.height, int(std::ceil(rect.bottom())));
    for (int y = y0; y < y1; ++y) {
        const double cy = overlap(y, y + 1, rect.top(), rect.bottom());
        std::uint8_t* row = target.row(y);
        for (int x = x0; x < x1; ++x)
            visit(row + qsizetype(x) * 4, cy * overlap(x, x + 1, rect.left(), rect.right()));
    }
}

} // namespace

void pixelCompositor::drawScaled(pixelBuffer& target, const pixelBuffer& source, const QRectF& targetRect)
{
    // The scale factors divide by the rectangle's size, so an empty one must leave before them.
    if (target.isNull() || source.isNull() || targetRect.width() <= 0 || targetRect.height() <= 0)
        return;
    const double fx = source.width / targetRect.width(); // source pixels per target pixel
    const double fy = source.height / targetRect.height();
    const int x0 = std::max(0, int(std::floor(targetRect.left())));
    const int y0 = std::max(0, int(std::floor(targetRect.top())));
    const int x1 = std::min(target.width, int(std::ceil(targetRect.right())));
    const int y1 = std::min(target.height, int(std::ceil(targetRect.bottom())));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Per target column: the source span it averages (shrinking) or the two columns it mixes (enlarging).
    struct span {
        int first = 0, last = 0; // inclusive
        double firstWeight = 1, lastWeight = 1;
    };
    // Maps one target pixel, counted from the rectangle's edge, to source indices and weights on
    // one axis. Start can be below 0 at a fractional edge, hence the clamps to the source.
    const auto spanFor = [](double start, double factor, int limit) {
        span s;
        const double begin = std::clamp(start * factor, 0.0, double(limit));
        const double end = std::clamp((start + 1) * factor, 0.0, double(limit));
        if (factor > 1.0) {
            // With factor 2.5, target pixel 1 covers source 2.5 to 5: pixel 2 weighs 0.5, and
            // pixels 3 and 4 weigh 1 each.
            s.first = std::min(limit - 1, int(std::floor(begin)));
            s.last = std::max(s.first, std::min(limit - 1, int(std::ceil(end)) - 1));
            s.firstWeight = overlap(s.first, s.first + 1, begin, end);
            s.lastWeight = s.last == s.first ? s.firstWeight : overlap(s.last, s.last + 1, begin, end);
        } else {
            // Pixel centres are matched, not edges. With factor 0.5, target pixel 2 lands at 2.5 ×
            // 0.5 − 0.5 = 0.75, so source 0 weighs 0.25 and source 1 weighs 0.75. The clamp
            // repeats the border pixels.
            const double centre = std::clamp((start + 0.5) * factor - 0.5, 0.0, double(limit - 1));
            s.first = int(std::floor(centre));
            s.last = std::min(limit - 1, s.first + 1);
            s.lastWeight = centre - s.first;
            s.firstWeight = 1.0 - s.lastWeight;
            if (s.last == s.first) {
                s.firstWeight = 1.0;
                s.lastWeight = 0.0;
            }
        }
        return s;
    };
    // The column spans are the same for each row, so they are worked out once; the row span is
    // found per line.
    std::vector<span> columns(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x)
        columns[size_t(x - x0)] = spanFor(x - targetRect.left(), fx, source.width);
    const bool shrinkX = fx > 1.0;
    const bool shrinkY = fy > 1.0;
    for (int y = y0; y < y1; ++y) {
        const span rows = spanFor(y - targetRect.top(), fy, source.height);
        const double coverY = overlap(y, y + 1, targetRect.top(), targetRect.bottom());
        std::uint8_t* out = target.row(y);
        for (int x = x0; x < x1; ++x) {
            const span& cols = columns[size_t(x - x0)];
            double sum[4] = { 0, 0, 0, 0 };
            double total = 0;
            for (int sy = rows.first; sy <= rows.last; ++sy) {
                const double wy = sy == rows.first ? rows.firstWeight : (sy == rows.last ? rows.lastWeight : 1.0);
                if (wy <= 0 && !shrinkY)
                    continue;
                const std::uint8_t* in = source.row(sy);
                for (int sx = cols.first; sx <= cols.last; ++sx) {
                    const double wx = sx == cols.first ? cols.firstWeight : (sx == cols.last ? cols.lastWeight : 1.0);
                    const double w = wx * wy;
                    if (w <= 0 && !shrinkX)
                        continue;
                    const std::uint8_t* p = in + qsizetype(sx) * 4;
                    sum[0] += p[0] * w;
                    sum[1] += p[1] * w;
                    sum[2] += p[2] * w;
                    sum[3] += p[3] * w;
                    total += w;
                }
            }
            if (total <= 0)
                continue;
            // The rectangle's fractional edges are applied here, apart from the resampling
            // weights.
            const double coverage = coverY * overlap(x, x + 1, targetRect.left(), targetRect.right());
            std::uint8_t* p = out + qsizetype(x) * 4;
            // The average alpha runs to 255, so an opaque source covering half the pixel keeps
            // half of what was there.
            const double keep = 1.0 - coverage * (sum[3] / total) / 255.0;
            for (int k = 0; k < 4; ++k)
                p[k] = std::uint8_t(std::clamp(std::lround(sum[k] / total * coverage + p[k] * keep), 0L, 255L));
        }
    }
}

void pixelCompositor::fillRect(pixelBuffer& target, const QRectF& rect, colour c)
{
    forCoveredPixels(target, rect, [&c](std::uint8_t* p, double coverage) { blendPixel(p, c, coverage); });
}

// Paints the ring between two rectangles, half a line width outside and inside the edges, in one
// pass so that corners are not blended twice.
void pixelCompositor::strokeRect(pixelBuffer& target, const QRectF& rect, double lineWidth, colour c)
{
    const double half = lineWidth / 2.0;
    const QRectF outer = rect.adjusted(-half, -half, half, half);
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    forCoveredPixels(target, outer, [&](std::uint8_t* p, double coverage) {
        // The pixel's place gives what of it the inner rectangle takes back.
        const qsizetype offset = p - target.bytes.data();
        const int y = int(offset / target.stride);
        const int x = int((offset % target.stride) / 4);
        // A line wider than the rectangle leaves no inner part, so the whole outer rectangle is
        // filled.
        const double innerShare = inner.isEmpty()
            ? 0.0
            : overlap(x, x + 1, inner.left(), inner.right()) * overlap(y, y + 1, inner.top(), inner.bottom());
        blendPixel(p, c, coverage - innerShare);
    });
}

// Pixels outside the target are skipped one by one, so left and top may be negative. The mask must
// hold height rows, pitch bytes apart; a value of 51 blends at 51 ÷ 255 = 0.2.
void pixelCompositor::blendMask(pixelBuffer& target, const std::uint8_t* mask, int width, int height,
    std::ptrdiff_t pitch, int left, int top, colour c)
{
    for (int y = 0; y < height; ++y) {
        const int ty = top + y;
        if (ty < 0 || ty >= target.height)
            continue;
        const std::uint8_t* m = mask + std::ptrdiff_t(y) * pitch;
        std::uint8_t* row = target.row(ty);
        for (int x = 0; x < width; ++x) {
            const int tx = left + x;
            if (tx >= 0 && tx < target.width && m[x])
                blendPixel(row + qsizetype(tx) * 4, c, m[x] / 255.0);
        }
    }
}
