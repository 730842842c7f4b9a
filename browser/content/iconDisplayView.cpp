/*
 * Paints the picture part of a grid cell and hit-tests clicks on it. draw lays down the rounded
 * highlight first, then either the fitted picture or the dashed placeholder over it. One corner
 * radius, derived from the bounds' height, shapes the highlight and the placeholder and is also
 * handed to the picture's fitting. The functions share no state and work from their arguments,
 * except that a dark highlight takes its colour from the default palette.
 */
#include "browser/content/iconDisplayView.h"

#include "document/imaging/drawController.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// Below this height the placeholder uses the thinner line.
constexpr float iconPlaceholderThickHeight = 32.0f;

QPainterPath iconRoundedPath(const QRectF& bounds, float radius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

} // namespace

float iconDisplayView::cornerRadius(const QRectF& bounds)
{
    return 0.05f * float(bounds.height());
}

bool iconDisplayView::isHighlighted(bool selected, qint64 highlightState)
{
    // A selected icon loses its highlight only under highlightForDeselection, so a selected drop
    // target stays highlighted.
    if (selected)
        return highlightState != highlightForDeselection;
    return highlightState == highlightForSelection || highlightState == highlightAsDropTarget;
}

bool iconDisplayView::isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

float iconDisplayView::placeholderLineWidth(const QRectF& bounds)
{
    // The limit itself counts as tall: a height of exactly 32 gives width 10, and 31.5 gives 5.
    return float(bounds.height()) >= iconPlaceholderThickHeight ? 10.0f : 5.0f;
}

QList<qreal> iconDisplayView::placeholderDashPattern(const QRectF& bounds)
{
    // Qt measures dashes in line widths: 15/5 at width 10 and 10/2.5 at width 5.
    if (float(bounds.height()) >= iconPlaceholderThickHeight)
        return { 15.0 / 10.0, 5.0 / 10.0 };
    return { 10.0 / 5.0, 2.5 / 5.0 };
}

QRectF iconDisplayView::targetRect(const QRectF& bounds, const QSizeF& pictureSize)
{
    return drawController::getImageRectAtFrame(bounds, cornerRadius(bounds), pictureSize);
}

void iconDisplayView::drawPlaceholder(QPainter& painter, const QRectF& bounds, bool dark)
{
    painter.save();
    const QPainterPath path = iconRoundedPath(bounds, cornerRadius(bounds));
    const qreal strokeGrey = dark ? 0.35 : 0.65;
    const qreal fillGrey = dark ? 0.55 : 0.85;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The stroke is centred on the path, so this clip hides its outer half: a line of width 10
    // shows 5 inside the edge. Intersecting keeps a clip the caller has already set.
    painter.setClipPath(path, Qt::IntersectClip);
    painter.fillPath(path, QColor::fromRgbF(float(fillGrey), float(fillGrey), float(fillGrey), 0.3f));
    QPen pen(QColor::fromRgbF(float(strokeGrey), float(strokeGrey), float(strokeGrey), 0.3f));
    pen.setWidthF(placeholderLineWidth(bounds));
    pen.setDashPattern(placeholderDashPattern(bounds));
    pen.setDashOffset(0);
    // Qt's default square cap would lengthen a dash by half a line width at both ends, one width
    // in total, and so cover the gaps of half a width.
    pen.setCapStyle(Qt::FlatCap);
    painter.strokePath(path, pen);
    painter.restore();
}

void iconDisplayView::draw(QPainter& painter, const QRectF& bounds, const QImage& picture, const state& look)
{
    // Also true for a negative width or height. Returning before save keeps save and restore
    // paired.
    if (bounds.isEmpty())
        return;
    painter.save();
    const float radius = cornerRadius(bounds);
    if (isHighlighted(look.selected, look.highlightState)) {
        const QPainterPath path = iconRoundedPath(bounds, radius);
        const QColor background = look.dark ? QPalette().color(QPalette::Inactive, QPalette::Highlight)
                                            : QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(path, background);
        // The clip stays on until restore, so a highlighted picture cannot spill past the rounded
        // corners.
        painter.setClipPath(path, Qt::IntersectClip);
    }
    if (picture.isNull()) {
        drawPlaceholder(painter, bounds, look.dark);
    } else {
        const QRectF target = targetRect(bounds, QSizeF(picture.size()));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        painter.drawImage(target, picture);
    }
    painter.restore();
}

bool iconDisplayView::iconIsClicked(const QPointF& point, const QRectF& bounds, const QImage& picture)
{
    // Refusing empty bounds here also keeps the divisions below from dividing by zero.
    if (picture.isNull() || bounds.isEmpty() || !bounds.contains(point))
        return false;
    // Without an alpha channel no pixel can be transparent, so lying inside the bounds is enough.
    if (!picture.hasAlphaChannel())
        return true;
    const double fx = (point.x() - bounds.left()) / bounds.width();
    const double fy = (point.y() - bounds.top()) / bounds.height();
    // QRectF::contains accepts the right and bottom edges, where the fraction is 1.0 and the index
    // would be one past the end. In a picture 256 wide that gives 256, clamped to 255, while a
    // fraction of 0.25 gives column 64.
    const int x = std::clamp(int(std::floor(fx * picture.width())), 0, picture.width() - 1);
    const int y = std::clamp(int(std::floor(fy * picture.height())), 0, picture.height() - 1);
    return qAlpha(picture.pixel(x, y)) > 0;
}
