#include "display/pageShadow.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace pageShadow {

const QImage& nineSlice(double scale)
{
    static QImage cached;
    static double cachedScale = 0;
    if (!cached.isNull() && cachedScale == scale)
        return cached;
    // A blurred black square with a margin of three sigma, made once per radius and scale: its
    // corners and edges are stretched around every page rectangle.
    const double sigma = blurRadius / 2 * scale;
    const int margin = int(std::ceil(3 * sigma));
    const int core = 2;
    const int side = 2 * margin + core;
    QImage slice(side, side, QImage::Format_ARGB32_Premultiplied);
    slice.fill(Qt::transparent);
    std::vector<double> profile(side);
    // Separable blur of a box: coverage of the box along one axis, through the normal CDF.
    for (int i = 0; i < side; ++i) {
        const double c = i + 0.5;
        auto cdf = [&](double x) { return 0.5 * std::erfc(-x / (sigma * std::sqrt(2.0))); };
        profile[i] = sigma > 0 ? cdf(c - margin) - cdf(c - margin - core) : (i >= margin && i < margin + core);
    }
    constexpr double shadowAlpha = 0.33; // the platform's standard shadow colour: black, one third opaque
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(slice.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int a
                = int(std::lround(255 * shadowAlpha * profile[x] / profile[margin] * profile[y] / profile[margin]));
            row[x] = qRgba(0, 0, 0, std::clamp(a, 0, 255));
        }
    }
    cached = slice;
    cachedScale = scale;
    return cached;
}

void paint(QPainter& painter, const QRegion& region, const QList<QRectF>& rects, double scale)
{
    if (rects.isEmpty())
        return;
    const QImage& slice = nineSlice(scale);
    const double margin = (slice.width() - 2) / 2.0 / scale;
    const int m = (slice.width() - 2) / 2;
    const int s = slice.width();
    for (const QRectF& r : rects) {
        if (r.isEmpty())
            continue;
        const QRectF outer = r.adjusted(-margin, -margin, margin, margin);
        if (!region.intersects(outer.toAlignedRect()))
            continue;
        const double l = outer.left(), t = outer.top();
        const double il = r.left(), it = r.top(), ir = r.right(), ib = r.bottom();
        // Corners, then edges; the page covers the middle, so it is left out.
        const std::pair<QRectF, QRectF> pieces[] = {
            { QRectF(l, t, margin, margin), QRectF(0, 0, m, m) },
            { QRectF(ir, t, margin, margin), QRectF(s - m, 0, m, m) },
            { QRectF(l, ib, margin, margin), QRectF(0, s - m, m, m) },
            { QRectF(ir, ib, margin, margin), QRectF(s - m, s - m, m, m) },
            { QRectF(il, t, ir - il, margin), QRectF(m, 0, 2, m) },
            { QRectF(il, ib, ir - il, margin), QRectF(m, s - m, 2, m) },
            { QRectF(l, it, margin, ib - it), QRectF(0, m, m, 2) },
            { QRectF(ir, it, margin, ib - it), QRectF(s - m, m, m, 2) },
        };
        if (region.rectCount() <= 1) {
            for (const auto& [target, source] : pieces)
                painter.drawImage(target, slice, source);
            continue;
        }
        // A region of several rectangles (the page area around a bar lying over it) makes every stretched
        // slice take the painter's slow path for complex clips: each rectangle is drawn under a plain
        // rectangular clip instead, which leaves the same pixels.
        for (const QRect& part : region) {
            painter.save();
            painter.setClipRect(part, Qt::IntersectClip);
            for (const auto& [target, source] : pieces) {
                if (target.intersects(QRectF(part)))
                    painter.drawImage(target, slice, source);
            }
            painter.restore();
        }
    }
}

} // namespace pageShadow
