/*
 * Paints a translucent rounded panel in the palette's window colour, with a corner radius that
 * callers set directly or derive from the current size.
 */
#include "ui/tavoEffectView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

tavoEffectView::tavoEffectView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

float tavoEffectView::defaultRoundRadius(const QSizeF& size)
{
    const float m = float(std::min(size.width(), size.height()));
    // An 80 by 60 view has m = 60 and gets radius 6. Both branches meet at 10 when m reaches 100,
    // so there is no jump.
    return m < 100 ? m / 10 : largestDefaultRadius;
}

void tavoEffectView::applyDefaultRoundRadius()
{
    // Reads the size once; a later resize keeps this radius until it is applied again.
    setRoundRadius(defaultRoundRadius(size()));
}

void tavoEffectView::setRoundRadius(float radius)
{
    if (radius == m_roundRadius)
        return;
    m_roundRadius = radius;
    update();
}

void tavoEffectView::paintEvent(QPaintEvent*)
{
    // No blur of what lies behind: a translucent fill of the window colour stands in for it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.85);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_roundRadius, m_roundRadius);
    painter.fillPath(path, fill);
}
