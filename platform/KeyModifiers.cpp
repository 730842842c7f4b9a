/*
 * Reduces the set of held modifier keys to one code by testing the flags in turn, so Ctrl+Shift
 * gives modifierShift and Ctrl alone gives modifierCommand.
 */
#include "platform/KeyModifiers.h"

namespace platform {

int modifierKeyStateOf(Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ShiftModifier))
        return modifierShift;
    if (modifiers.testFlag(Qt::AltModifier))
        return modifierOption;
    if (modifiers.testFlag(Qt::ControlModifier))
        return modifierCommand;
    if (modifiers.testFlag(Qt::MetaModifier))
        return modifierControl;
    return modifierNone;
}

} // namespace platform
