/*
 * An overlay scroll bar that fades in when the pointer reaches it and fades out some time after it
 * leaves. Opacity drives visibility: at zero the widget is hidden, and since a hidden widget gets
 * no mouse events, parentPointerMoved has to bring it back. At most one animation is current, and
 * starting a fade or setting the opacity directly stops the one before.
 */
#include "ui/tavoScroller.h"

#include "platform/UserDefaults.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QVariantAnimation>

#include <algorithm>

tavoScroller::tavoScroller(Qt::Orientation orientation, QWidget* parent, std::shared_ptr<platform::Clock> clock)
    : QScrollBar(orientation, parent)
    , m_fadeOutDelay({}, fadeOutDelaySeconds, std::move(clock))
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    QPointer<tavoScroller> self(this);
    // The delay's action holds a guarded pointer, so firing after the bar is gone does nothing.
    m_fadeOutDelay.setAction([self] {
        if (self)
            self->fadeOut();
    });
}

tavoScroller::~tavoScroller()
{
    m_fadeOutDelay.cancel();
    if (m_animation)
        m_animation->stop();
}

void tavoScroller::setAlphaValue(double alpha)
{
    // A running fade would overwrite the new value on its next step. The fade itself goes through
    // applyAlpha, as calling this method would make it stop itself.
    if (m_animation)
        m_animation->stop();
    applyAlpha(alpha);
}

void tavoScroller::applyAlpha(double alpha)
{
    if (alpha == m_alphaValue)
        return;
    m_alphaValue = alpha;
    updateVisibility();
    update();
}

void tavoScroller::setInUse(bool inUse)
{
    m_inUse = inUse;
    updateVisibility();
}

void tavoScroller::updateVisibility()
{
    const bool shown = m_inUse && m_alphaValue > 0;
    // shown equals isHidden() exactly when the state has to change. isHidden() reflects this
    // widget's own setting, so a hidden parent does not confuse the test.
    if (shown == isHidden())
        setVisible(shown);
}

void tavoScroller::placeAlongEdge(const QRect& area)
{
    // QRect::right() is left + width - 1, hence the + 1: for an area from 0 with width 200 the
    // bar's outer edge lands at 200.
    if (orientation() == Qt::Vertical)
        setGeometry(area.right() + 1 - overlayThickness, area.top(), overlayThickness, area.height());
    else
        setGeometry(area.left(), area.bottom() + 1 - overlayThickness, area.width(), overlayThickness);
    raise();
}

bool tavoScroller::displaysScroller()
{
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("thumbnailBarDisplayScroller"));
}

bool tavoScroller::tracksPointer() const
{
    return window() && window()->isActiveWindow();
}

void tavoScroller::animateAlphaTo(double alpha, int durationMs)
{
    if (m_animation)
        m_animation->stop();
    auto* animation = new QVariantAnimation(this);
    // Starts from the current opacity, so a fade reversed halfway continues without a jump.
    animation->setStartValue(m_alphaValue);
    animation->setEndValue(alpha);
    animation->setDuration(durationMs);
    QPointer<tavoScroller> self(this);
    connect(animation, &QVariantAnimation::valueChanged, this, [self](const QVariant& value) {
        if (self)
            self->applyAlpha(value.toDouble());
    });
    m_animation = animation;
    // A stopped animation deletes itself, whether it ran to its end or was cut short.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void tavoScroller::pointerEntered()
{
    if (!displaysScroller())
        return;
    // Coming back before the delay runs out keeps the bar from fading under the pointer.
    m_fadeOutDelay.cancel();
    // Shown by a move onto its place, it hears the pointer enter once more: the fade-in already runs.
    if (m_animation && m_animation->endValue().toDouble() == 1.0)
        return;
    animateAlphaTo(1.0, fadeInMs);
}

void tavoScroller::parentPointerMoved(const QPoint& point)
{
    // geometry() is in the parent's coordinates, so point must be too.
    if (isHidden() && m_inUse && tracksPointer() && geometry().contains(point))
        pointerEntered();
}

void tavoScroller::pointerMoved()
{
    // An end value of 1.0 marks a fade-in, which is left to finish. In other cases, such as a
    // fade-out under way, the bar goes straight to full opacity.
    if (displaysScroller() && !(m_animation && m_animation->endValue().toDouble() == 1.0))
        setAlphaValue(1.0);
}

void tavoScroller::pointerExited()
{
    // Each exit starts the wait afresh; the fade-out begins only if it runs out without being
    // cancelled.
    m_fadeOutDelay.restart();
}

void tavoScroller::fadeOut()
{
    animateAlphaTo(0.0, fadeOutMs);
}

void tavoScroller::enterEvent(QEnterEvent* event)
{
    QScrollBar::enterEvent(event);
    if (tracksPointer())
        pointerEntered();
}

void tavoScroller::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    if (tracksPointer())
        pointerExited();
}

void tavoScroller::mouseMoveEvent(QMouseEvent* event)
{
    QScrollBar::mouseMoveEvent(event);
    if (tracksPointer())
        pointerMoved();
}

void tavoScroller::paintEvent(QPaintEvent*)
{
    // An empty range means there is nothing to scroll, so no knob is drawn.
    if (m_alphaValue <= 0 || maximum() <= minimum())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (knob.isEmpty())
        return;
    // The knob alone, a dark capsule a little inside the bar; no track is drawn.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_alphaValue);
    const QRectF shape = QRectF(knob).adjusted(2, 2, -2, -2);
    // Half the shorter side makes the ends round: a 12 by 40 knob shrinks to 8 by 36 and gets
    // radius 4.
    const double radius = std::min(shape.width(), shape.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, QColor(0, 0, 0, 128));
}
