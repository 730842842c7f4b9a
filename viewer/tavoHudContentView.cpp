/*
 * Paints one flat colour over just the rectangle being repainted, with alpha 235 of 255, about 92
 * percent opaque.
 */
#include "viewer/tavoHudContentView.h"

#include <QPaintEvent>
#include <QPainter>

tavoHudContentView::tavoHudContentView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void tavoHudContentView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(30, 30, 32, 235));
}
