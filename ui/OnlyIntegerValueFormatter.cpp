/*
 * Scans the whole text once from left to right on each check and answers only Acceptable or
 * Invalid, never Intermediate.
 */
#include "ui/OnlyIntegerValueFormatter.h"

#include <QApplication>

OnlyIntegerValueFormatter::OnlyIntegerValueFormatter(QObject* parent)
    : QValidator(parent)
    , m_beep([] { QApplication::beep(); })
{ }

bool OnlyIntegerValueFormatter::isPartialStringValid(const QString& text)
{
    if (text.isEmpty())
        return true;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const qsizetype digitsStart = i;
    // Any length of digits is read; a number past the 32-bit range saturates when it is used.
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
        ++i;
    // Without a digit the text is refused, so spaces alone fail although the empty text passes.
    if (i == digitsStart)
        return false;
    while (i < n && text.at(i).isSpace())
        ++i;
    // For " -12 " i goes 1, 2, 4, 5 and meets n; "1 2" stops at 2 of 3 and is refused.
    return i == n;
}

QValidator::State OnlyIntegerValueFormatter::validate(QString& input, int&) const
{
    if (isPartialStringValid(input))
        return Acceptable;
    // An empty function given to setBeep makes refusals silent; calling it would throw.
    if (m_beep)
        m_beep();
    return Invalid;
}
