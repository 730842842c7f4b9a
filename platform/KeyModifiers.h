#pragma once

#include <Qt>

namespace platform {

// The viewer's modifier state: one code for the keys held, the first in this order winning.
enum modifierKeyState : int {
    modifierNone = 0,
    modifierShift = 1,
    modifierOption = 2, // Alt
    modifierCommand = 3, // Ctrl
    modifierControl = 4, // Meta
};

// The modifier state of the keys in modifiers: Shift, then Option (Alt), then Command (Ctrl), then
// Control (Meta); none of them gives modifierNone.
int modifierKeyStateOf(Qt::KeyboardModifiers modifiers);

} // namespace platform
