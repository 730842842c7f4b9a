/*
 * Paints a rounded frame with a page shape centred inside it. setRatio stores a new ratio and
 * schedules a repaint, and paintEvent then asks pageRect for the rectangle from the current size,
 * so no geometry is cached.
 */
#include "app/preferences/LandscapeImageView.h"

#include "ui/isDarkAppearance.h"

#include <QPainter>
#include <QPainterPath>

LandscapeImageView::LandscapeImageView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
}

QRectF LandscapeImageView::pageRect(const QSizeF& size, float r)
{
    const float w = float(size.width()) - 4 - 10;
    const float h = float(size.height()) - 4 - 10;
    // The longer side fills the area and the ratio shortens the other. A 96 by 96 view has an 82
    // by 82 area: ratio 2 gives a page of 82 by 41 at y 27.5, ratio 0.5 one of 41 by 82 at x 27.5.
    if (r > 1) {
        const float height = h / r;
        return { inset, inset + (h - height) * 0.5f, w, height };
    }
    const float width = r * w;
    return { inset + (w - width) * 0.5f, inset, width, h };
}

QColor LandscapeImageView::frameColor(bool dark)
{
    const int level = dark ? 85 : 170;
    return QColor(level, level, level);
}

QColor LandscapeImageView::pageColor(bool dark)
{
    return frameColor(!dark);
}

void LandscapeImageView::setRatio(float ratio)
{
    if (ratio == m_ratio)
        return;
    m_ratio = ratio;
    update();
}

void LandscapeImageView::paintEvent(QPaintEvent*)
{
    const bool dark = isDarkAppearance(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(frameColor(dark), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 2, 2);
    painter.setPen(QPen(pageColor(dark), 1));
    painter.setBrush(pageColor(dark));
    painter.drawRoundedRect(pageRect(QSizeF(size()), m_ratio), 2.5, 2.5);
}
