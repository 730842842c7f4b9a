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
    : BuildTreeTempDir(binaryDir() + QStringLiteral("/test-tmp"))
{ }

BuildTreeTempDir::BuildTreeTempDir(const QString& root)
{
    m_path = root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(m_path);
}

namespace {

QString listedTempRoot()
{
    const auto hidden = [](const QString& path) {
        return path.startsWith(QLatin1String("/tmp/")) || path.startsWith(QLatin1String("/var/"))
            || path.startsWith(QLatin1String("/private/"));
    };
    const QString buildRoot = binaryDir() + QStringLiteral("/test-tmp");
    if (!hidden(buildRoot + QLatin1Char('/')))
        return buildRoot;
    return QDir::homePath() + QStringLiteral("/.cache/tavrin-test-tmp");
}

} // namespace

ListedTempDir::ListedTempDir()
    : BuildTreeTempDir(listedTempRoot())
{ }

BuildTreeTempDir::~BuildTreeTempDir()
{
    QDir(m_path).removeRecursively();
}

} // namespace tavrintest
