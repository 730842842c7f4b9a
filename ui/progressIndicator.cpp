/*
 * A progress widget that paints itself as a round spinner or pie, or as a capsule-shaped bar.
 * Setters store state and ask for a repaint; the timer advances a step counter from which the
 * moving drawings are computed. The timer runs only while the indicator is both indeterminate and
 * animating, two flags set independently in either order. Painting goes through drawContent,
 * directly or by way of a separate layer when a tint is set.
 */
#include "ui/progressIndicator.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

progressIndicator::progressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(animationIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &progressIndicator::advance);
}

void progressIndicator::setStyle(indicatorStyle style)
{
    m_style = style;
    updateGeometry();
    update();
}

void progressIndicator::setControlSize(controlSize size)
{
    m_controlSize = size;
    const int side = size == smallControlSize ? smallSide : regularSide;
    // Uses the style in force now: setStyle does not redo this, so set the style first. A bar is
    // limited in height only and keeps a free width.
    if (m_style == spinningStyle)
        setFixedSize(side, side);
    else
        setMaximumHeight(side);
    updateGeometry();
    update();
}

QSize progressIndicator::sizeHint() const
{
    const int side = m_controlSize == smallControlSize ? smallSide : regularSide;
    return m_style == spinningStyle ? QSize(side, side) : QSize(side * 3, std::min(side, 12));
}

void progressIndicator::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    // m_animating is left alone, so returning to indeterminate resumes an animation that was never
    // stopped.
    if (!indeterminate)
        m_timer.stop();
    else if (m_animating)
        m_timer.start();
    update();
}

void progressIndicator::setMinValue(double value)
{
    m_minValue = value;
    update();
}

void progressIndicator::setMaxValue(double value)
{
    m_maxValue = value;
    update();
}

void progressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

void progressIndicator::startAnimation()
{
    m_animating = true;
    // A determinate indicator has nothing to move; the flag alone is kept for setIndeterminate.
    if (m_indeterminate)
        m_timer.start();
    update();
}

void progressIndicator::stopAnimation()
{
    m_animating = false;
    m_timer.stop();
    update();
}

void progressIndicator::setCustomColor(const std::optional<QColor>& color)
{
    m_customColor = color;
    update();
}

void progressIndicator::advance()
{
    // 360 is a multiple of the 12 fins, so the spinner does not jump when the counter wraps.
    m_step = (m_step + 1) % 360;
    update();
}

void progressIndicator::drawContent(QPainter& painter, const QRectF& area) const
{
    const QColor ink = palette().color(QPalette::WindowText);
    if (m_style == spinningStyle) {
        if (m_indeterminate) {
            std::array<QColor, spinningFinCount> fins;
            for (int i = 0; i < spinningFinCount; ++i) {
                // The leading fin is the darkest; the ones behind it fade.
                QColor fin = ink;
                // Adding the fin count before the second remainder keeps the result from going
                // negative. At step 3, fin 3 is 0 behind with alpha 1, fin 4 is 1 behind with
                // about 0.92, and fin 2 is 11 behind, where 0.08 is raised to 0.15.
                const int behind = (i - m_step % spinningFinCount + spinningFinCount) % spinningFinCount;
                fin.setAlphaF(std::max(stoppedFinAlpha, 1.0 - behind / double(spinningFinCount)));
                fins[size_t(i)] = fin;
            }
            drawSpinningFins(painter, area, fins, m_animating, ink);
        } else {
            // Both are shifted by the minimum because the ring counts from 0: value 30 in 20 to 40
            // becomes 10 of 20, half a pie.
            drawReadingProgress(painter, area, m_value - m_minValue, m_maxValue - m_minValue, ink);
        }
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF track = area.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    QColor trackColor = ink;
    trackColor.setAlphaF(0.15);
    painter.fillPath(capsule, trackColor);
    // The stripe and the fill are plain rectangles; the clip gives them the capsule's rounded
    // ends.
    painter.setClipPath(capsule);
    if (m_indeterminate) {
        // A stopped busy bar shows the bare track.
        if (m_animating) {
            // A stripe a third of the track wide sweeps from left to right.
            const double width = track.width() / 3;
            // The stripe starts just outside the left edge and moves 4 per step. On a track 90
            // wide it is 30 wide and wraps after 120, that is 30 steps, just as it has left on the
            // right.
            const double x = track.left() - width + std::fmod(m_step * 4.0, track.width() + width);
            painter.fillRect(QRectF(x, track.top(), width, track.height()), ink);
        }
    } else {
        const double span = m_maxValue - m_minValue;
        // An empty or reversed range draws no fill and avoids dividing by zero.
        const double fraction = span > 0 ? std::clamp((m_value - m_minValue) / span, 0.0, 1.0) : 0.0;
        painter.fillRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), ink);
    }
    painter.restore();
}

void progressIndicator::paintEvent(QPaintEvent*)
{
    // The spinner gets the largest centred square: a 60 by 48 widget gives side 48, moved 6 to the
    // right.
    const QRectF area = m_style == spinningStyle
        ? QRectF(QPointF(0, 0), QSizeF(std::min(width(), height()), std::min(width(), height())))
              .translated((width() - std::min(width(), height())) / 2.0, (height() - std::min(width(), height())) / 2.0)
        : QRectF(rect());
    QPainter painter(this);
    if (!m_customColor) {
        drawContent(painter, area);
        return;
    }
    // Tinted: drawn apart, then every pixel takes the colour and keeps its alpha.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels so the tinted drawing stays sharp on scaled screens; the ratio set
    // next lets drawContent keep using widget coordinates.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialized pixels.
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn onto the widget.
        QPainter content(&layer);
        drawContent(content, area);
        // SourceIn multiplies the tint by the alpha already there, so a half-opaque pixel gets
        // half the tint and empty ones stay empty. On the widget itself it would also act on what
        // lies beneath.
        content.setCompositionMode(QPainter::CompositionMode_SourceIn);
        content.fillRect(QRectF(rect()), *m_customColor);
    }
    painter.drawImage(QPointF(0, 0), layer);
}
