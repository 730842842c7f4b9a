/*
 * Turns the phased wheel events of one two-finger swipe into an amount between -1 and 1 and hands
 * it to a callback. feed() moves the tracker from waiting to tracking, and a lift of the fingers
 * moves it to settling. From there a chain of timers drives settleStep() until the amount arrives
 * at its end. Nothing leaves the over state, so a new swipe needs a new tracker. The callback can
 * stop the tracker from inside a report, so the state is read again before a timer is started.
 */
#include "platform/desktop/SwipeTracker.h"

#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

namespace {

std::atomic<bool> swipeEnabled { true };

} // namespace

wheelEventKind wheelEventKindOf(const QWheelEvent& event)
{
    switch (event.phase()) {
    case Qt::ScrollBegin:
    case Qt::ScrollUpdate:
    case Qt::ScrollEnd:
        return wheelEventKind::gesture;
    case Qt::ScrollMomentum:
        return wheelEventKind::momentum;
    case Qt::NoScrollPhase:
        break;
    }
    // Without a phase only the pixel delta tells the two apart: a notch with just an angle delta
    // of 120 is classic.
    return event.pixelDelta().isNull() ? wheelEventKind::classic : wheelEventKind::unphased;
}

double wheelDeltaY(const QWheelEvent& event)
{
    return event.pixelDelta().isNull() ? event.angleDelta().y() : event.pixelDelta().y();
}

double wheelDeltaX(const QWheelEvent& event)
{
    return event.pixelDelta().isNull() ? event.angleDelta().x() : event.pixelDelta().x();
}

bool swipeBetweenPagesEnabled()
{
    return swipeEnabled.load();
}

void setSwipeBetweenPagesEnabled(bool enabled)
{
    swipeEnabled.store(enabled);
}

SwipeTracker::SwipeTracker(QWidget* view, handler report, std::shared_ptr<Clock> clock)
    : m_view(view)
    , m_report(std::move(report))
    , m_clock(clock ? std::move(clock) : Clock::system())
{ }

SwipeTracker::~SwipeTracker()
{
    *m_alive = false;
    if (m_timer)
        m_clock->stopTimer(m_timer);
}

QPointF SwipeTracker::fingerDeltaOf(const QWheelEvent& event)
{
    // Without inversion a delta follows a wheel: positive x when its top moves left, positive y when
    // it turns away from the user, which is the fingers' movement with x reversed. Natural scrolling
    // inverts both.
    const QPointF delta = event.pixelDelta().isNull() ? QPointF(event.angleDelta()) : QPointF(event.pixelDelta());
    // A delta of (10, -5) becomes (-10, -5) without inversion and (10, 5) with it.
    return event.inverted() ? QPointF(delta.x(), -delta.y()) : QPointF(-delta.x(), delta.y());
}

bool SwipeTracker::feed(const QWheelEvent& event)
{
    return feed(event.phase(), fingerDeltaOf(event));
}

bool SwipeTracker::feed(Qt::ScrollPhase scrollPhase, QPointF fingerDelta)
{
    if (m_state == state::over || m_state == state::settling)
        return false;
    if (!m_view) {
        stop();
        return false;
    }
    // Momentum or an unphased event ends the swipe just as a lift does, so it settles even when no
    // end event came.
    if (scrollPhase == Qt::ScrollEnd || scrollPhase == Qt::NoScrollPhase || scrollPhase == Qt::ScrollMomentum) {
        if (m_state == state::waiting) {
            // The fingers lifted before moving: there was no swipe to report.
            stop();
            // Only the end event belongs to this gesture; the other two are answered false so that
            // the caller can handle them.
            return scrollPhase == Qt::ScrollEnd;
        }
        // In a view 400 pixels wide, 130 pixels give 0.325 and settle to 1, while 100 give 0.25
        // and go back to 0.
        const bool finished = std::abs(m_amount) >= finishThreshold;
        m_endPhase = finished ? phase::ended : phase::cancelled;
        m_settleFrom = m_amount;
        m_settleTo = finished ? (m_amount > 0 ? 1.0 : -1.0) : 0.0;
        m_settled = 0;
        m_state = state::settling;
        report(m_amount, m_endPhase, false);
        // The report may have stopped the tracker, and a timer started after that would outlive
        // the stop.
        if (m_state == state::settling) {
            // The callback holds its own share of the flag, so it can still read it after the
            // tracker is destroyed.
            const std::shared_ptr<bool> alive = m_alive;
            m_timer = m_clock->startTimer(settleStepMilliseconds, [this, alive] {
                if (*alive)
                    settleStep();
            });
        }
        return true;
    }
    if (!m_hasAxis) {
        if (fingerDelta.isNull())
            return true;
        m_hasAxis = true;
        // Equal movement on both axes counts as vertical.
        m_horizontal = std::abs(fingerDelta.y()) < std::abs(fingerDelta.x());
    }
    m_distance += m_horizontal ? fingerDelta.x() : fingerDelta.y();
    const double extent = m_horizontal ? m_view->width() : m_view->height();
    // Only the amount is clamped, not the distance: after 500 pixels in a 400 pixel view it stays
    // at 1 until the fingers have come back more than 100.
    m_amount = extent > 0 ? std::clamp(m_distance / extent, -1.0, 1.0) : 0.0;
    const phase step = m_state == state::waiting ? phase::began : phase::changed;
    m_state = state::tracking;
    report(m_amount, step, false);
    return true;
}

void SwipeTracker::settleStep()
{
    m_timer = 0;
    if (m_state != state::settling)
        return;
    // Steps of 16 reach 144 after nine rounds; the tenth is cut to 150, so t ends at exactly 1.
    m_settled = std::min(m_settled + settleStepMilliseconds, settleMilliseconds);
    const double t = double(m_settled) / double(settleMilliseconds);
    m_amount = m_settleFrom + (m_settleTo - m_settleFrom) * t;
    const bool complete = m_settled >= settleMilliseconds;
    if (complete) {
        m_amount = m_settleTo;
        m_state = state::over;
    }
    // On the last step the state is already over, so isTracking() answers false inside this
    // report.
    report(m_amount, m_endPhase, complete);
    if (m_state == state::settling) {
        const std::shared_ptr<bool> alive = m_alive;
        m_timer = m_clock->startTimer(settleStepMilliseconds, [this, alive] {
            if (*alive)
                settleStep();
        });
    }
}

void SwipeTracker::report(double amount, phase reported, bool isComplete)
{
    if (!m_view) {
        stop();
        return;
    }
    if (m_report && m_report(amount, reported, isComplete))
        stop();
}

void SwipeTracker::stop()
{
    m_state = state::over;
    if (m_timer) {
        m_clock->stopTimer(m_timer);
        m_timer = 0;
    }
}

} // namespace platform
