/*
 * Joins three texts into one log line and hands it to a replaceable sink, or to syslog when none
 * is installed. Each text is escaped before the joining, and a mutex guards the slot that holds
 * the sink.
 */
#include "platform/SystemLog.h"

#include <QMutex>
#include <QMutexLocker>

#include <syslog.h>

namespace platform {
namespace {

QMutex& sinkMutex()
{
    static QMutex m;
    return m;
}

SystemLogSink& sinkSlot()
{
    static SystemLogSink sink;
    return sink;
}

// Works on single UTF-16 units. A control without a short form becomes its hex code, padded to two
// digits: 0x1B gives \x{1b} and 0x2028 gives \x{2028}.
QString escapedControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x{%1}").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

void systemLog(const QString& className, const QString& method, const QString& message)
{
    const QString line = escapedControls(className) + QLatin1Char('>') + escapedControls(method) + QLatin1String(": ")
        + escapedControls(message);
    SystemLogSink sink;
    {
        QMutexLocker lock(&sinkMutex());
        // A copy, so the function stays alive for this call even if another thread installs a
        // different one meanwhile.
        sink = sinkSlot();
    }
    // The sink is called outside the lock so that it may log or replace itself.
    if (sink) {
        sink(line);
        return;
    }
    ::syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}

SystemLogSink setSystemLogSink(SystemLogSink sink)
{
    QMutexLocker lock(&sinkMutex());
    SystemLogSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}

} // namespace platform
