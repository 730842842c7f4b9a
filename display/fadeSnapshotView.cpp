#include "display/fadeSnapshotView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

fadeSnapshotView::fadeSnapshotView(const QPixmap& picture, QWidget* parent)
    : QWidget(parent)
    , m_picture(picture)
{
    // The page below shows through wherever the picture is not fully opaque, so nothing here
    // fills a background.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void fadeSnapshotView::setOpacity(double opacity)
{
    if (!std::isfinite(opacity))
        return;
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void fadeSnapshotView::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull() || m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // Drawn at its own pixel ratio, 1:1 with the device: the paint event's clip keeps the blend to
    // the dirty part.
    painter.drawPixmap(QPointF(0, 0), m_picture);
}
