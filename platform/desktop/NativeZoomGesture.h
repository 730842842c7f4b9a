#pragma once

#include <optional>

class QEvent;

namespace platform {

// One step of a pinch, read from a native gesture event: whether the pinch starts or ends with it and
// the magnification it leads to. `live` carries whether a pinch is under way between events, so a
// start is reported once whether the platform sends a separate begin event or flags the first step.
struct NativeZoomStep {
    bool began = false;
    bool ended = false;
    double magnification = 1.0;
};

// The step of event, or nothing when it is no pinch event.
std::optional<NativeZoomStep> nativeZoomStep(QEvent* event, double magnification, bool& live);

} // namespace platform
