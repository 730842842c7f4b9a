#include "display/tavoContentView.h"

#include "display/pageShadow.h"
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
    // The origin goes to a device pixel; the size stays what the window shows. Rounding each edge on
    // its own would widen a centred clip by a pixel (both edges of a half-pixel origin rounding
    // outwards), and the page fitted to it would come out a pixel larger than the window.
    if (pixelsPerUnit > 0 && std::isfinite(pixelsPerUnit)) {
        result.moveLeft(std::round(result.left() * pixelsPerUnit) / pixelsPerUnit);
        result.moveTop(std::round(result.top() * pixelsPerUnit) / pixelsPerUnit);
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

void tavoContentView::paintEvent(QPaintEvent* event)
{
    if (m_shadowRects.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    pageShadow::paint(painter, event->region(), m_shadowRects, devicePixelRatioF());
}
