/*
 * Walks one location forward through its own copy of the text. Each scan starts from skipped(),
 * which looks past white space without moving, and only a successful scan stores a new location,
 * so callers can chain scans without checking each result.
 */
#include "textScanner.h"

textScanner::textScanner(const QString& text)
    : m_text(text)
{ }

void textScanner::setScanLocation(qsizetype location)
{
    m_location = qBound<qsizetype>(0, location, m_text.size());
}

qsizetype textScanner::skipped() const
{
    qsizetype i = m_location;
    while (i < m_text.size() && m_text.at(i).isSpace())
        ++i;
    return i;
}

bool textScanner::isAtEnd() const
{
    return skipped() >= m_text.size();
}

bool textScanner::scanString(QStringView s)
{
    const qsizetype start = skipped();
    if (s.isEmpty() || !QStringView(m_text).mid(start).startsWith(s))
        return false;
    m_location = start + s.size();
    return true;
}

bool textScanner::scanUpToString(QStringView s, QString* into)
{
    QStringView taken;
    if (!scanUpToStringView(s, &taken))
        return false;
    if (into)
        *into = taken.toString();
    return true;
}

bool textScanner::scanUpToStringView(QStringView s, QStringView* into)
{
    const qsizetype start = skipped();
    if (start >= m_text.size())
        return false;
    // An empty s counts as not found, so the rest of the text is taken.
    qsizetype end = s.isEmpty() ? -1 : QStringView(m_text).indexOf(s, start);
    if (end < 0)
        end = m_text.size();
    // Standing right on s counts as a failure; scanString is the step that passes it.
    if (end == start)
        return false;
    if (into)
        *into = QStringView(m_text).mid(start, end - start);
    m_location = end;
    return true;
}
