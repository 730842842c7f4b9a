/*
 * Reduces numbers, booleans and text to 32-bit integers without overflow. The variant reader picks
 * a branch by stored type, and most branches end in one of the saturating helpers.
 */
#include "ui/platformIntegerValue.h"

#include "platform/UserDefaults.h"

#include <cmath>
#include <limits>

qint32 saturatedInt32(qint64 value)
{
    if (value > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (value < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return qint32(value);
}

qint32 saturatedInt32(double value)
{
    // NaN fails both comparisons below and would reach the undefined conversion, so it is caught
    // first.
    if (std::isnan(value))
        return 0;
    // Compared before converting: a double beyond the int range converts to nothing defined.
    if (value >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return qint32(value);
}

qint32 finiteInt32(double value)
{
    // Differs from saturatedInt32 only for the infinities, which read 0 here instead of the
    // nearest limit.
    return std::isfinite(value) ? saturatedInt32(value) : 0;
}

std::optional<qint32> platformIntegerValue(const QVariant& value)
{
    // Switches on the stored type rather than on what QVariant could convert, so a date or a list
    // falls to the default.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return saturatedInt32(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Kept unsigned for the comparison: as a signed 64-bit number the largest value would read
        // -1 instead of saturating to 2147483647.
        const qulonglong unsignedValue = value.toULongLong();
        return unsignedValue > qulonglong(std::numeric_limits<qint32>::max()) ? std::numeric_limits<qint32>::max()
                                                                              : qint32(unsignedValue);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return saturatedInt32(value.toDouble());
    case QMetaType::QString:
        return saturatedInt32(platform::leadingIntegerOfText(value.toString()));
    default:
        return std::nullopt;
    }
}
