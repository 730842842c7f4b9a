/*
 * Turns rectangles and points into brace-delimited text and back. Writing passes each coordinate
 * through shortestNumber; reading ignores the punctuation, and numbersOf collects numbers wherever
 * startsNumber accepts a position. Reading has no error path, so a caller cannot tell a damaged
 * text from one that holds zeros.
 */
#include "RectString.h"

#include <QByteArray>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace platform {

namespace {

QString shortestNumber(double value)
{
    // NaN and infinity must not reach to_chars: the reader skips words like "nan", which would
    // shift later numbers into the wrong slots.
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0"); // also turns -0 into 0
    std::array<char, 64> buffer {};
    // Without a precision argument to_chars gives the shortest round-trip form, independent of the
    // locale; it writes no terminator, so the length comes from result.ptr.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number may start here: a digit, or a sign or point followed by one.
bool startsNumber(const QByteArray& text, qsizetype i)
{
    const char c = text[i];
    if (isDigit(c))
        return true;
    if (i + 1 >= text.size())
        return false;
    if (c == '.')
        return isDigit(text[i + 1]);
    if (c == '-' || c == '+')
        return isDigit(text[i + 1]) || (text[i + 1] == '.' && i + 2 < text.size() && isDigit(text[i + 2]));
    return false;
}

// The first `count` numbers of text, in order; missing ones are 0.
template <std::size_t count> std::array<double, count> numbersOf(const QString& text)
{
    std::array<double, count> numbers {};
    const QByteArray latin = text.toLatin1();
    std::size_t found = 0;
    qsizetype i = 0;
    while (found < count && i < latin.size()) {
        if (!startsNumber(latin, i)) {
            ++i;
            continue;
        }
        const char* begin = latin.constData() + i;
        if (*begin == '+')
            ++begin; // from_chars takes no plus sign
        double value = 0;
        const auto result = std::from_chars(begin, latin.constData() + latin.size(), value);
        // A value out of range, such as 1e999, still takes its slot as 0, so the numbers after it
        // keep their places.
        if (result.ec != std::errc() || !std::isfinite(value))
            value = 0;
        numbers[found++] = value;
        // Scanning resumes right behind the parsed number: "1-2" gives 1, then -2.
        i = result.ptr > begin ? result.ptr - latin.constData() : i + 1;
    }
    return numbers;
}

} // namespace

QString stringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(shortestNumber(rect.x()), shortestNumber(rect.y()), shortestNumber(rect.width()),
            shortestNumber(rect.height()));
}

QString stringFromPoint(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(shortestNumber(point.x()), shortestNumber(point.y()));
}

QRectF rectFromString(const QString& text)
{
    const auto n = numbersOf<4>(text);
    return QRectF(n[0], n[1], n[2], n[3]);
}

QPointF pointFromString(const QString& text)
{
    const auto n = numbersOf<2>(text);
    return QPointF(n[0], n[1]);
}

} // namespace platform
