/*
 * Translates between the companion's keyed archives and the lists the controller works with.
 * Incoming data passes through decode, which admits only a non-empty array of limited size whose
 * first element yields a number; callers may therefore dereference commandNumber of a decoded
 * message. Numbers may arrive as integers or as text, while encode writes top-level integers as
 * text. The functions share no state, and they report bad input by an empty result.
 */
#include "remote/remoconMessage.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QMetaType>
#include <QStringList>

#include <limits>

namespace {

bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QVariantList> remoconMessage::decode(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    static const QStringList allowed { QStringLiteral("NSArray"), QStringLiteral("NSString"),
        QStringLiteral("NSNumber") };
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(allowed, data, nullptr, false);
    if (root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList message = root.toList();
    if (message.isEmpty() || message.size() > maximumElements || !commandNumber(message))
        return std::nullopt;
    return message;
}

std::optional<QVariantList> remoconMessage::decodeLine(const QByteArray& line)
{
    // If the shortened line does not decode, the whole line is tried below, since the last two
    // bytes may belong to the archive.
    if (line.endsWith("\r\n")) {
        if (std::optional<QVariantList> message = decode(line.left(line.size() - 2)))
            return message;
    }
    return decode(line);
}

std::optional<qint64> remoconMessage::commandNumber(const QVariantList& message)
{
    return integerElement(message, 0);
}

std::optional<qint64> remoconMessage::integerElement(const QVariantList& message, int index)
{
    if (index < 0 || index >= message.size())
        return std::nullopt;
    const QVariant& value = message.at(index);
    if (isInteger(value))
        return value.toLongLong();
    // Text always gives a number here, 0 if it has no leading digits; only a missing element or
    // another type gives nullopt.
    if (value.typeId() == QMetaType::QString)
        return integerValue(value.toString());
    return std::nullopt;
}

QString remoconMessage::stringElement(const QVariantList& message, int index)
{
    if (index < 0 || index >= message.size() || message.at(index).typeId() != QMetaType::QString)
        return QString();
    return message.at(index).toString();
}

// Reads leading spaces, one sign and then digits, and stops at the first other character: " -12x"
// gives -12 and "abc" gives 0.
qint64 remoconMessage::integerValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        // Tested before multiplying, so the sum cannot overflow. At 922337203685477580 a next
        // digit of 7 still fits and gives the maximum; an 8 gives the limit for the sign.
        if (value > (limit - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// One element of an unsupported type, such as a double, makes the whole result empty. Nested lists
// are passed on without a check of their elements.
QByteArray remoconMessage::encode(const QVariantList& reply)
{
    QVariantList written;
    written.reserve(reply.size());
    for (const QVariant& value : reply) {
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool)
            written.append(value);
        else if (isInteger(value))
            written.append(QString::number(value.toLongLong()));
        else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
            written.append(value);
        else
            return QByteArray();
    }
    return platform::KeyedArchiver::archivedDataWithRootObject(written);
}

QVariantList remoconMessage::reply(int code, qint64 value)
{
    return { QString::number(code), QString::number(value) };
}
