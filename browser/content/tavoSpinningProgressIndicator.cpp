/*
 * A widget that paints either spinning fins or a book's reading progress, chosen by
 * m_indeterminate. While spinning, a timer recomputes the fin colours and paintEvent only reads
 * them; stopAnimation merely begins a fade, which later timer steps carry out and end. For a book,
 * updateHistoryItem turns a history record into a maximum, a value and a colour through
 * readingProgressOf and passes them to the setters. Show, hide and reparent events start or stop
 * the timer, with m_changingAnimation marking the visibility changes the widget makes itself.
 */
#include "browser/content/tavoSpinningProgressIndicator.h"

#include "locations/defaultHistoryItem.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

constexpr float readBookValues[4] = { 0.2f, 0.561f, 0.988f, 1.0f };
constexpr float unreadGridValues[4] = { 0.6f, 0.6f, 0.6f, 1.0f };
constexpr float unreadListValues[4] = { 0.9f, 0.9f, 0.9f, 1.0f };

// Milliseconds since the first call. Being monotonic, it keeps a change of the system time from
// stretching or cutting short a fade.
qint64 monotonicMilliseconds()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

} // namespace

readingProgress readingProgressOf(const defaultHistoryItem* record, int viewCategory)
{
    readingProgress progress;
    const qint64 total = record ? record->totalPageNumber() : 0;
    // A negative total is no page count a reader wrote; it shows like a book without pages.
    if (total > 0) {
        const qint64 index = record->currentIndex();
        // The index counts from zero, the value counts pages reached: of 10 pages, index 3 gives
        // 4, index 12 gives 10 and index -5 gives 0.
        qint64 value = index >= total ? total : std::max<qint64>(index + 1, 0);
        // With 10 pages shown as spreads, index 8 gives 9, which is raised to 10. Odd totals are
        // left alone.
        if (total % 2 == 0 && record->isSpread() && value == total - 1)
            value = total; // the last spread shows both last pages
        progress.hasPages = true;
        progress.maxValue = double(total);
        progress.value = double(value);
    }
    // A read book has its colour in whatever view. A null record still takes the unread colour of
    // its view, and an unknown category sets none.
    if (record && record->wasRead())
        progress.color = calibratedRGBColorWithValues(readBookValues);
    else if (viewCategory == readingProgressGridCategory)
        progress.color = calibratedRGBColorWithValues(unreadGridValues);
    else if (viewCategory == readingProgressListCategory)
        progress.color = calibratedRGBColorWithValues(unreadListValues);
    return progress;
}

readingProgress readingProgressOf(const std::shared_ptr<defaultHistoryItem>& record, int viewCategory)
{
    return readingProgressOf(record.get(), viewCategory);
}

tavoSpinningProgressIndicator::tavoSpinningProgressIndicator(QWidget* parent)
    : QWidget(parent)
    , m_clock(monotonicMilliseconds)
{
    m_animationTimer.setInterval(animationIntervalMs);
    // A coarse timer may be off by some percent of the interval, which would show as uneven
    // spinning.
    m_animationTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_animationTimer, &QTimer::timeout, this, &tavoSpinningProgressIndicator::updateFrameFromTimer);
    initializeVariables();
}

tavoSpinningProgressIndicator::~tavoSpinningProgressIndicator()
{
    m_animationTimer.stop();
}

void tavoSpinningProgressIndicator::initializeVariables()
{
    m_currentPosition = 0;
    m_isAnimating = false;
    m_isFadingOut = false;
    m_fadeOutStartTime = 0;
    m_drawsBackground = false;
    m_displayedWhenStopped = true;
    m_usesThreadedAnimation = true;
    m_indeterminate = true;
    m_backgroundColor = QColor(Qt::transparent);
    m_currentValue = 0;
    m_maxValue = 100;
    m_color = QColor(Qt::black);
    // Last, because the fin alphas depend on the position and fade state set above.
    setFinColorsFrom(m_color);
}

void tavoSpinningProgressIndicator::setClock(std::function<qint64()> clock)
{
    // An empty function restores the default clock, so m_clock can be called without a check.
    m_clock = clock ? std::move(clock) : std::function<qint64()>(monotonicMilliseconds);
}

void tavoSpinningProgressIndicator::startAnimation(QObject*)
{
    if (!m_indeterminate)
        return;
    // A start during a fade is let through: it cancels the fade and spins afresh from position 0.
    if (m_isAnimating && !m_isFadingOut)
        return;
    actuallyStartAnimation();
}

void tavoSpinningProgressIndicator::stopAnimation(QObject*)
{
    // The timer keeps running: updateFrameFromTimer dims the fins from this moment and calls
    // actuallyStopAnimation once fadeOutSeconds have passed. A second call during a fade starts
    // the fade over.
    m_isFadingOut = true;
    m_fadeOutStartTime = m_clock();
}

void tavoSpinningProgressIndicator::setStyle(unsigned) { }

void tavoSpinningProgressIndicator::setFinColorsFrom(const QColor& color)
{
    for (int i = 0; i < finCount; ++i) {
        QColor fin = color;
        // Replaces the alpha the colour came with; only its hue carries over to the fins.
        fin.setAlphaF(float(std::clamp(alphaValueForPosition(i), 0.0, 1.0)));
        m_finColors[size_t(i)] = fin;
    }
}

void tavoSpinningProgressIndicator::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    setFinColorsFrom(color);
    update();
}

void tavoSpinningProgressIndicator::setBackgroundColor(const QColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    update();
}

void tavoSpinningProgressIndicator::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    update();
}

void tavoSpinningProgressIndicator::setIsIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    // m_indeterminate is already false here, so the next paint draws the progress while the timer
    // runs out its fade.
    if (!indeterminate && m_isAnimating)
        stopAnimation(this);
    update();
}

void tavoSpinningProgressIndicator::setCurrentValue(double value)
{
    if (m_indeterminate)
        setIndeterminate(false);
    m_currentValue = value;
    update();
}

void tavoSpinningProgressIndicator::setMaxValue(double value)
{
    m_maxValue = value;
    update();
}

void tavoSpinningProgressIndicator::setUsesThreadedAnimation(bool threaded)
{
    if (threaded == m_usesThreadedAnimation)
        return;
    m_usesThreadedAnimation = threaded;
    if (m_isAnimating) {
        // The stop marks a fade, and without that mark startAnimation would take the animation as
        // running and return at once.
        stopAnimation(this);
        startAnimation(this);
    }
}

void tavoSpinningProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    if (!m_isAnimating) {
        // Hiding or showing sends its event before setHidden returns; the flag keeps
        // viewDidMoveToWindow from taking it for a move in or out of a window. While animating,
        // the new setting waits for actuallyStopAnimation.
        m_changingAnimation = true;
        setHidden(!displayed);
        m_changingAnimation = false;
    }
}

void tavoSpinningProgressIndicator::updateHistoryItem(
    const std::shared_ptr<defaultHistoryItem>& record, int viewCategory)
{
    const readingProgress progress = readingProgressOf(record, viewCategory);
    // Without pages the previous maximum, value and drawing mode stay; the colour may still
    // change.
    if (progress.hasPages) {
        setMaxValue(progress.maxValue);
        setCurrentValue(progress.value);
    }
    if (progress.color)
        setColor(*progress.color);
}

double tavoSpinningProgressIndicator::secondsSinceFadeStart() const
{
    return double(m_clock() - m_fadeOutStartTime) / 1000.0;
}

double tavoSpinningProgressIndicator::alphaValueForPosition(int position) const
{
    // The second modulo brings a negative remainder back into 0 to finCount - 1. Step 0 is opaque
    // and each further step keeps 85 percent: 1, 0.85, 0.7225.
    const int step = ((m_currentPosition + position) % finCount + finCount) % finCount;
    double alpha = std::pow(0.85, step);
    // The factor is the seconds left, which drops below zero once the fade is over; callers clamp
    // the result for that reason.
    if (m_isFadingOut)
        alpha *= fadeOutSeconds - secondsSinceFadeStart();
    return alpha;
}

void tavoSpinningProgressIndicator::updateFrameFromTimer()
{
    // A widget that stays visible when stopped fades down to stoppedFinAlpha, one that hides fades
    // to nothing.
    const double lowest = m_displayedWhenStopped ? stoppedFinAlpha : 0.0;
    for (int i = 0; i < finCount; ++i) {
        QColor fin = m_color;
        fin.setAlphaF(float(std::clamp(std::max(lowest, alphaValueForPosition(i)), 0.0, 1.0)));
        m_finColors[size_t(i)] = fin;
    }
    // After the colours, because stopping clears m_isFadingOut and the fins computed then would be
    // back at full strength.
    if (m_isFadingOut && secondsSinceFadeStart() > fadeOutSeconds)
        actuallyStopAnimation();
    update();
    // The pattern stands still while it fades.
    if (!m_isFadingOut)
        m_currentPosition = (m_currentPosition + 1) % finCount;
}

bool tavoSpinningProgressIndicator::isInWindow() const
{
    // A child counts as in a window even while hidden; a parentless widget counts only while
    // shown.
    return parentWidget() != nullptr || isVisible();
}

void tavoSpinningProgressIndicator::actuallyStartAnimation()
{
    // Resets a running or fading animation first. It also clears m_isAnimating, so the flag must
    // be set after it.
    actuallyStopAnimation();
    m_isAnimating = true;
    m_isFadingOut = false;
    m_currentPosition = 0;
    if (!m_displayedWhenStopped) {
        m_changingAnimation = true;
        show();
        m_changingAnimation = false;
    }
    // m_isAnimating stays true without a timer, and viewDidMoveToWindow starts the spinning once
    // the widget gets into a window.
    if (!isInWindow())
        return;
    // The threaded setting paces the same way: the steps change what the drawing reads, so they stay
    // on the GUI thread.
    m_animationTimer.start();
}

void tavoSpinningProgressIndicator::actuallyStopAnimation()
{
    m_isAnimating = false;
    m_isFadingOut = false;
    if (!m_displayedWhenStopped) {
        m_changingAnimation = true;
        hide();
        m_changingAnimation = false;
    }
    // The fin colours are not touched, so a widget that stays visible keeps those of its last
    // step.
    m_animationTimer.stop();
    update();
}

void tavoSpinningProgressIndicator::viewDidMoveToWindow()
{
    if (m_changingAnimation)
        return;
    if (isInWindow()) {
        if (m_isAnimating)
            actuallyStartAnimation();
    } else {
        // This clears m_isAnimating, so an animation cut off by leaving the window does not resume
        // on return; only one requested while outside starts then.
        actuallyStopAnimation();
    }
}

bool tavoSpinningProgressIndicator::event(QEvent* event)
{
    // The base class handles the event first and its answer is returned; the switch only adds the
    // window bookkeeping.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        viewDidMoveToWindow();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // A view without a parent is in a window exactly while it is shown as one.
        if (!parentWidget())
            viewDidMoveToWindow();
        break;
    default:
        break;
    }
    return handled;
}

void tavoSpinningProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    if (m_drawsBackground)
        painter.fillRect(bounds, m_backgroundColor);
    // Painting does not advance the animation, so extra repaints leave its speed unchanged.
    if (m_indeterminate)
        drawSpinningFins(painter, bounds, m_finColors, m_isAnimating, m_color);
    else
        drawReadingProgress(painter, bounds, m_currentValue, m_maxValue, m_color);
}
