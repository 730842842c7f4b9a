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
    const QRectF bounds = rect();
    painter.fillRect(bounds, fillColour(palette()));
    QPen pen(palette().color(QPalette::PlaceholderText), 1.0);
    painter.setPen(pen);
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}
