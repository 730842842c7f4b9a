#include "display/tavoContentView.h"

#include "display/tavoScrollView.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

tavoContentView::tavoContentView(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}

QRectF tavoContentView::constrainBoundsRect(
    const QRectF& proposed, const QRectF& documentFrame, const QMarginsF& insets, bool flipped, double pixelsPerUnit)
{
    QRectF result = proposed;
    const double minX = documentFrame.x() - insets.left();
    const double contentWidth = documentFrame.width() + insets.left() + insets.right();
    const double minY = documentFrame.y() - (flipped ? insets.top() : insets.bottom());
    const double contentHeight = documentFrame.height() + insets.top() + insets.bottom();
    auto along = [](double origin, double size, double minimum, double content) {
        if (size > content)
            return minimum - (size - content) / 2;
        // An equal size has a single place: an origin left from another size (a window grown until
        // the page fits it exactly) would draw the document off its place.
        return std::clamp(origin, minimum, minimum + content - size);
    };
    result.moveLeft(along(proposed.x(), proposed.width(), minX, contentWidth));
    result.moveTop(along(proposed.y(), proposed.height(), minY, contentHeight));
    if (pixelsPerUnit > 0 && std::isfinite(pixelsPerUnit)) {
        const double left = std::round(result.left() * pixelsPerUnit) / pixelsPerUnit;
        const double top = std::round(result.top() * pixelsPerUnit) / pixelsPerUnit;
        const double right = std::round(result.right() * pixelsPerUnit) / pixelsPerUnit;
        const double bottom = std::round(result.bottom() * pixelsPerUnit) / pixelsPerUnit;
        result = QRectF(left, top, right - left, bottom - top);
    }
    return result;
}

QMarginsF tavoContentView::convertedContentInsetsToProposedBoundsSize(const QSizeF& proposedSize) const
{
    const double factor = m_bounds.width() > 0 ? proposedSize.width() / m_bounds.width() : 1.0;
    return m_contentInsets * factor;
}

QRectF tavoContentView::constrainBoundsRect(const QRectF& proposed) const
{
    const auto* scroll = qobject_cast<const tavoScrollView*>(parentWidget());
    if (!scroll || !scroll->documentWidget())
        return proposed;
    const double pixels = scroll->magnification() * devicePixelRatioF();
    return constrainBoundsRect(proposed, scroll->documentFrame(),
        convertedContentInsetsToProposedBoundsSize(proposed.size()), isFlipped(), pixels);
}

void tavoContentView::setPageShadowRects(const QList<QRectF>& rects)
{
    if (rects == m_shadowRects)
        return;
    m_shadowRects = rects;
    update();
}

const QImage& tavoContentView::shadowNineSlice(double scale)
{
    if (!m_shadowSlice.isNull() && m_shadowSliceScale == scale)
        return m_shadowSlice;
    // A blurred black square with a margin of three sigma, made once per radius and scale: its
    // corners and edges are stretched around every page rectangle.
    const double sigma = shadowBlurRadius / 2 * scale;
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
    m_shadowSlice = slice;
    m_shadowSliceScale = scale;
    return m_shadowSlice;
}

void tavoContentView::paintEvent(QPaintEvent* event)
{
    if (m_shadowRects.isEmpty())
        return;
    const double scale = devicePixelRatioF();
    const QImage& slice = shadowNineSlice(scale);
    const double margin = (slice.width() - 2) / 2.0 / scale;
    const int m = (slice.width() - 2) / 2;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    for (const QRectF& r : m_shadowRects) {
        if (r.isEmpty())
            continue;
        const QRectF outer = r.adjusted(-margin, -margin, margin, margin);
        if (!event->region().intersects(outer.toAlignedRect()))
            continue;
        const double l = outer.left(), t = outer.top();
        const double il = r.left(), it = r.top(), ir = r.right(), ib = r.bottom();
        const int s = slice.width();
        // Corners, then edges; the page covers the middle, so it is left out.
        painter.drawImage(QRectF(l, t, margin, margin), slice, QRectF(0, 0, m, m));
        painter.drawImage(QRectF(ir, t, margin, margin), slice, QRectF(s - m, 0, m, m));
        painter.drawImage(QRectF(l, ib, margin, margin), slice, QRectF(0, s - m, m, m));
        painter.drawImage(QRectF(ir, ib, margin, margin), slice, QRectF(s - m, s - m, m, m));
        painter.drawImage(QRectF(il, t, ir - il, margin), slice, QRectF(m, 0, 2, m));
        painter.drawImage(QRectF(il, ib, ir - il, margin), slice, QRectF(m, s - m, 2, m));
        painter.drawImage(QRectF(l, it, margin, ib - it), slice, QRectF(0, m, m, 2));
        painter.drawImage(QRectF(ir, it, margin, ib - it), slice, QRectF(s - m, m, m, 2));
    }
}
