/*
 * Draws the history pane's button bar as a single unfilled rectangle in the palette's mid colour.
 */
#include "browser/window/historyButtonBar.h"

#include <QPainter>
#include <QPen>

historyButtonBar::historyButtonBar(QWidget* parent)
    : QWidget(parent)
{ }

QRectF historyButtonBar::outlineRect(const QSize& size)
{
    // A 200 x 40 bar gives x from -0.5 to 200 and y from -0.5 to 38.5.
    return QRectF(-0.5, -0.5, size.width() + 0.5, size.height() - 1.0);
}

void historyButtonBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Mid));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outlineRect(size()));
}
