#pragma once

#include "platform/Coalescer.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QWheelEvent;

namespace platform {

// What a wheel event is, by its scroll phase: a notch of a classic wheel, a step of a finger gesture
// on a touchpad (begin, update, end), the momentum that follows one, or pixel scrolling that carries
// no phase at all (some touchpad drivers on X11).
enum class wheelEventKind { classic, gesture, momentum, unphased };
wheelEventKind wheelEventKindOf(const QWheelEvent& event);

// The vertical distance of a wheel event in the user's scrolling direction: the pixel delta when the
// device gives one, else the angle delta (a notch is 120; a notch toward the user is negative).
double wheelDeltaY(const QWheelEvent& event);
double wheelDeltaX(const QWheelEvent& event);

// Whether a horizontal two-finger swipe may turn pages. This desktop has no such preference, so it
// is on; tests may turn it off.
bool swipeBetweenPagesEnabled();
void setSwipeBetweenPagesEnabled(bool enabled);

// Follows one two-finger swipe fed as phased wheel events and reports its progress as an amount
// from -1 to 1 (the distance moved over the view's width, or height for a vertical swipe): fingers
// moving right, or up, give a positive amount. When the fingers lift, a swipe that went far enough
// is carried to -1 or 1, else back to 0, by a short animation on the clock; its last report says the
// gesture is complete.
class SwipeTracker : public QObject {
    Q_OBJECT
public:
    enum class phase { began, changed, ended, cancelled };
    // One report of the gesture: the amount, its phase and whether the gesture is complete. The
    // handler answers YES to stop tracking (nothing more is reported).
    using handler = std::function<bool(double amount, phase reported, bool isComplete)>;

    // The part of the view's size a swipe must cover to count when the fingers lift.
    static constexpr double finishThreshold = 0.3;
    // How long the amount takes to reach its end once the fingers lift.
    static constexpr qint64 settleMilliseconds = 150;
    static constexpr qint64 settleStepMilliseconds = 16;

    SwipeTracker(QWidget* view, handler report, std::shared_ptr<Clock> clock = Clock::system());
    ~SwipeTracker() override;

    // Feeds one step of the gesture (the finger movement in pixels, right and up positive). The axis
    // is that of the first step that moves; answers NO once tracking is over.
    bool feed(Qt::ScrollPhase phase, QPointF fingerDelta);
    // Feeds a phased wheel event; the deltas are turned into finger movement.
    bool feed(const QWheelEvent& event);
    // The finger movement of a phased wheel event, right and up positive, whatever the user's
    // scrolling direction.
    static QPointF fingerDeltaOf(const QWheelEvent& event);

    bool isTracking() const { return m_state != state::over; }
    // The axis was fixed by the first moving step; NO before that.
    bool hasAxis() const { return m_hasAxis; }
    bool isHorizontal() const { return m_horizontal; }
    double amount() const { return m_amount; }
    // Ends tracking at once; nothing more is reported.
    void stop();

private:
    enum class state { waiting, tracking, settling, over };
    void report(double amount, phase phase, bool isComplete);
    void settleStep();

    QPointer<QWidget> m_view;
    handler m_report;
    std::shared_ptr<Clock> m_clock;
    state m_state = state::waiting;
    bool m_hasAxis = false;
    bool m_horizontal = true;
    double m_distance = 0;
    double m_amount = 0;
    double m_settleFrom = 0;
    double m_settleTo = 0;
    phase m_endPhase = phase::ended;
    qint64 m_settled = 0;
    Clock::TimerId m_timer = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace platform
