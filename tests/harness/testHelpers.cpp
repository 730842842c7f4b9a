#include "testHelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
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
    if (!dir.isEmpty())
        return dir;
    // Run by hand: the build folder is the one above the test program's bin/, wherever it is run
    // from, so fixtures and temporary trees never land in the source tree.
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    const QString bin = QFileInfo(program.symLinkTarget()).absolutePath();
    return bin.endsWith(QLatin1String("/bin")) ? QDir(bin + QStringLiteral("/..")).absolutePath() : QDir::currentPath();
}


BuildTreeTempDir::BuildTreeTempDir(const QString& root)
{
    // Each folder lies alone in a parent of its own. An open folder follows what appears beside it
    // (a new folder or archive next to the book joins its read group), so a sibling made meanwhile by
    // another test, in this program or another one run beside it, must never be a test's neighbour.
    // Names are kept short: some tests put a local socket below, whose path has a small limit.
    const auto shortName = [] { return QUuid::createUuid().toString(QUuid::Id128).left(8); };
    QDir().mkpath(root);
    do
        m_parent = root + QLatin1Char('/') + shortName();
    while (!QDir().mkdir(m_parent) && QFileInfo::exists(m_parent));
    m_path = m_parent + QLatin1Char('/') + shortName();
    QDir().mkpath(m_path);
}

namespace {

// Folders inside the system's own folders (/tmp, /var, /run, ...) never count as a volume's files, so a
// build tree under one of them would hide the tests' mount points, disks and shares: their temporary
// folders then go to the user's cache folder instead.
QString listedTempRoot()
{
    static const QStringList systemFolders { QStringLiteral("boot"), QStringLiteral("efi"), QStringLiteral("dev"),
        QStringLiteral("proc"), QStringLiteral("sys"), QStringLiteral("run"), QStringLiteral("var"),
        QStringLiteral("tmp"), QStringLiteral("usr"), QStringLiteral("opt"), QStringLiteral("srv"),
        QStringLiteral("snap"), QStringLiteral("System"), QStringLiteral("private") };
    const QString buildRoot = QDir::cleanPath(binaryDir() + QStringLiteral("/test-tmp"));
    const QString first = buildRoot.section(QLatin1Char('/'), 1, 1);
    if (!systemFolders.contains(first))
        return buildRoot;
    return QDir::homePath() + QStringLiteral("/.cache/tavrin-test-tmp");
}

} // namespace

BuildTreeTempDir::BuildTreeTempDir()
    : BuildTreeTempDir(listedTempRoot())
{ }

ListedTempDir::ListedTempDir()
    : BuildTreeTempDir(listedTempRoot())
{ }

BuildTreeTempDir::~BuildTreeTempDir()
{
    QDir(m_parent).removeRecursively();
}

} // namespace tavrintest
