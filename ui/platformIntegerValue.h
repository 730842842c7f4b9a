#pragma once

#include <QVariant>
#include <QtGlobal>

#include <optional>

// The 32-bit whole number a value stands for, as a text field or a binding reads it: numbers are
// truncated toward zero and saturated to 32 bits (NaN reads 0), booleans are 0 or 1, text is its
// leading whole number after white space and a sign (0 without digits). Anything else (nothing, a
// list, a date) has no whole number.
std::optional<qint32> platformIntegerValue(const QVariant& value);

// value saturated to the 32-bit range.
qint32 saturatedInt32(qint64 value);
// value truncated toward zero and saturated to the 32-bit range; NaN reads 0.
qint32 saturatedInt32(double value);
// An outside real number as a 32-bit whole number: NaN and the infinities read 0, anything past
// the range is clamped to it, the rest truncated toward zero.
qint32 finiteInt32(double value);
