#include "testHelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QUuid>

namespace tavrintest {

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString sourceDir()
{
    return qEnvironmentVariable("TAVRIN_SOURCE_DIR");
}

QString binaryDir()
{
    const QString dir = qEnvironmentVariable("TAVRIN_BINARY_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

BuildTreeTempDir::BuildTreeTempDir()
{
    m_path = binaryDir() + QStringLiteral("/test-tmp/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(m_path);
}

BuildTreeTempDir::~BuildTreeTempDir()
{
    QDir(m_path).removeRecursively();
}

} // namespace tavrintest
