/*
 * Paints the plate, the picture and the ring, in that order. setLoupeImage stores a picture with
 * its key, and paintEvent uses the picture up but keeps the key, which is how a repeated picture
 * is recognised.
 */
#include "display/loupePanelView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

loupePanelView::loupePanelView(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

bool loupePanelView::setLoupeImage(const QImage& image)
{
    const qint64 key = image.isNull() ? 0 : image.cacheKey();
    if (key == m_shownKey)
        return false;
    m_loupeImage = image;
    m_shownKey = key;
    return true;
}

void loupePanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();

    QPainterPath plate;
    plate.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.save();
    // Cuts the picture to the rounded corners; restore() lifts the clip before the ring is drawn.
    painter.setClipPath(plate);
    painter.fillRect(bounds, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.97f));
    if (!m_loupeImage.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(bounds, m_loupeImage);
        m_loupeImage = QImage();
    } else {
        // A second paint without a new picture leaves the plate empty. Clearing the key lets the
        // same picture be accepted again.
        m_shownKey = 0;
    }
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Button), 4));
    // Half the pen's width of 4, so the stroke's outer edge meets the widget's edge.
    painter.drawRoundedRect(bounds.adjusted(2, 2, -2, -2), 9, 9);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1.5));
    painter.drawRoundedRect(bounds.adjusted(3, 3, -3, -3), 8.5, 8.5);
}
