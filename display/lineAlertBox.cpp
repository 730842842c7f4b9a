#include "display/lineAlertBox.h"

#include <QPainter>
#include <QPen>

lineAlertBox::lineAlertBox(QWidget* parent)
    : QWidget(parent)
{ }

bool lineAlertBox::isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor lineAlertBox::fillColour(const QPalette& palette)
{
    if (isDarkPalette(palette))
        return QColor::fromRgbF(0.924f, 0.649f, 0.126f, 1.0f);
    return palette.color(QPalette::Highlight);
}

void lineAlertBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect bounds = rect();
    painter.fillRect(bounds, fillColour(palette()));
    const QColor outline = palette().color(QPalette::PlaceholderText);
    if (bounds.width() < 3 || bounds.height() < 3) {
        painter.setPen(QPen(outline, 1.0));
        painter.drawRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    // The outline's four edges, each pixel once: the pixels a one-point pen strokes around the box, at
    // a fraction of the cost (the raster engine takes most of a millisecond to stroke a full-width
    // box, and the alert is repainted with every scroll step of the thumbnails under it).
    painter.fillRect(QRect(bounds.left(), bounds.top(), bounds.width(), 1), outline);
    painter.fillRect(QRect(bounds.left(), bounds.bottom(), bounds.width(), 1), outline);
    painter.fillRect(QRect(bounds.left(), bounds.top() + 1, 1, bounds.height() - 2), outline);
    painter.fillRect(QRect(bounds.right(), bounds.top() + 1, 1, bounds.height() - 2), outline);
}
