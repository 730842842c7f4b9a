#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

// One message of the companion's protocol, both ways and over both transports: the keyed archive of
// an array whose first element is the command or reply number.
//
// Received messages are outside data. Only arrays, strings and numbers are decoded; an archive that
// holds anything else, whose root is not an array, that is empty or longer than maximumElements, or
// whose first element has no integer value, is no message at all. Replies are written as the companion
// expects them: an array of strings, numbers as decimal strings, flags as boolean numbers.
class remoconMessage {
public:
    static constexpr int maximumElements = 64;

    // The array in data, or nothing.
    static std::optional<QVariantList> decode(const QByteArray& data);
    // The array in bytes read up to and including a CR LF: tried without the CR LF first, then whole,
    // as an archive may end with those two bytes itself.
    static std::optional<QVariantList> decodeLine(const QByteArray& line);

    // The command number of a decoded message: an integer number, or a string read as integerValue
    // reads it; nothing for any other element.
    static std::optional<qint64> commandNumber(const QVariantList& message);
    // The integer value of element index (as commandNumber reads element 0), or nothing when absent.
    static std::optional<qint64> integerElement(const QVariantList& message, int index);
    // The string at index, or a null string when absent or not a string.
    static QString stringElement(const QVariantList& message, int index);

    // Leading white space, an optional sign, then decimal digits; text without digits reads 0, and a
    // value past the 64-bit range stops at its limit.
    static qint64 integerValue(const QString& text);

    // The archive of a reply: strings stay strings, bools become boolean numbers, integers become
    // decimal strings. Empty when reply holds anything else.
    static QByteArray encode(const QVariantList& reply);
    // The common reply: [code as a string, value as a decimal string].
    static QVariantList reply(int code, qint64 value);
};
