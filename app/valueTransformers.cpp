/*
 * Turns stored values into what a control shows. Text, numbers and other types are told apart by
 * their QVariant type, and whatever a conversion cannot read becomes an invalid QVariant. Reading
 * text as a real and a value as a 32-bit integer is left to shared helpers. The transformers keep
 * no state between calls.
 */
#include "app/valueTransformers.h"

#include "platform/UserDefaults.h"
#include "ui/platformIntegerValue.h"

#include <QSizeF>
#include <QString>

#include <cmath>
#include <optional>

namespace {

bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The real number a value stands for: a number's value, or text's leading number.
std::optional<double> realValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return platform::leadingRealOfText(value.toString());
    if (isNumber(value))
        return value.toDouble();
    return std::nullopt;
}

QVariant shiftedInteger(const QVariant& value, qint64 by)
{
    const std::optional<qint32> integer = platformIntegerValue(value);
    if (!integer)
        return {};
    // Widened before the addition: -2147483648 with by = -1 gives -2147483649.
    return QVariant::fromValue<qlonglong>(qint64(*integer) + by);
}

} // namespace

QVariant zeroValueTransformer::transformedValue(const QVariant& value) const
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (!isNumber(value))
        return {};
    // A number for which platformIntegerValue has no result counts as 0 here.
    if (platformIntegerValue(value).value_or(0) == 0)
        return QString(QLatin1String(""));
    return value.toString();
}

QVariant valueToSizeTransformer::transformedValue(const QVariant& value) const
{
    const std::optional<double> real = realValue(value);
    // Infinity and NaN give nothing rather than an unusable size.
    if (!real || !std::isfinite(*real))
        return {};
    // std::round takes halves away from zero.
    const double side = std::round(*real);
    // 2.5 gives 3 × 3 and -2.5 gives -3 × -3; the sign is not checked.
    return QSizeF(side, side);
}

QVariant addOneTransformer::transformedValue(const QVariant& value) const
{
    return shiftedInteger(value, 1);
}

QVariant minusOneTransformer::transformedValue(const QVariant& value) const
{
    return shiftedInteger(value, -1);
}

QVariant upperCaseTransformer::transformedValue(const QVariant& value) const
{
    if (value.metaType().id() != QMetaType::QString)
        return {};
    return value.toString().toUpper();
}
