#pragma once

#include <QPoint>

#include <functional>

namespace platform {

// The pointer's location on the screen, in global coordinates.
QPoint pointerPosition();
// Replaces where pointerPosition() reads from (tests); an empty function restores the real pointer.
void setPointerPositionSource(std::function<QPoint()> source);

} // namespace platform
