/*
 * Reads begin, zoom and end gestures into steps; the caller's live flag is the only state kept
 * between calls.
 */
#include "platform/desktop/NativeZoomGesture.h"

#include <QNativeGestureEvent>

namespace platform {

std::optional<NativeZoomStep> nativeZoomStep(QEvent* event, double magnification, bool& live)
{
    if (!event || event->type() != QEvent::NativeGesture)
        return std::nullopt;
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    NativeZoomStep step;
    step.magnification = magnification;
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        step.began = !live;
        live = true;
        return step;
    case Qt::EndNativeGesture:
        // An end that arrives with no pinch under way is reported with ended false.
        step.ended = live;
        live = false;
        return step;
    case Qt::ZoomNativeGesture:
        if (!live || gesture->isBeginEvent()) {
            step.began = !live;
            live = true;
        }
        // The value is a relative change: 2.0 with a value of 0.1 gives 2.2.
        step.magnification = magnification * (1.0 + gesture->value());
        if (gesture->isEndEvent()) {
            step.ended = true;
            live = false;
        }
        return step;
    default:
        return std::nullopt;
    }
}

} // namespace platform
