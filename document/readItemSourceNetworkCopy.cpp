// The slow-network copy of a read source: with "makeCacheFileForSlowNetwork" on, a book on an AFP
// or SMB volume is copied once into a fresh private folder under the temporary folder and opened
// from there as a nested source, so that page turns do not wait on the network.
#include "document/readItemSource.h"

#include "access/CanAccessAtSourcePaths.h"
#include "document/archives/nestedEntryWriter.h"
#include "platform/DispatchQueue.h"
#include "platform/FileCopier.h"
#include "platform/MainThread.h"
#include "platform/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <optional>

#include <sys/stat.h>

namespace {

// How often the copy's progress reaches the address box.
constexpr int copyProgressIntervalMs = 100;

// What the copy and its progress timer share. The timer lives on the main thread; the copy only
// asks it to go and never waits for it.
struct networkCopyProgress {
    std::atomic<qint64> copied { 0 };
    qint64 total = 0;
    std::atomic<bool> ended { false };
    QPointer<QTimer> timer; // main thread only
};

void startProgressTimer(const std::shared_ptr<networkCopyProgress>& progress, std::weak_ptr<readItemSource> source)
{
    platform::postToMainThread([progress, source] {
        if (progress->ended.load())
            return;
        auto* timer = new QTimer();
        timer->setInterval(copyProgressIntervalMs);
        QObject::connect(timer, &QTimer::timeout, timer, [progress, source] {
            std::shared_ptr<readItemSource> self = source.lock();
            // Only a positive measured total gives a percentage.
            if (!self || progress->ended.load() || progress->total <= 0)
                return;
            const double percent = double(progress->copied.load()) / double(progress->total) * 100.0;
            self->updateAddressBarAndProgressBarWithPercent(std::min(percent, 100.0), QString());
        });
        progress->timer = timer;
        timer->start();
    });
}

void stopProgressTimer(const std::shared_ptr<networkCopyProgress>& progress)
{
    progress->ended.store(true);
    platform::postToMainThread([progress] {
        if (progress->timer)
            progress->timer->deleteLater();
    });
}

QString copiedSourceLastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

// The bytes of a regular file or of the regular files of a folder (links not followed); null when
// they cannot be measured.
std::optional<qint64> measureSource(const QString& path, bool* isFolder)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    *isFolder = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode))
        return qint64(info.st_size);
    if (!*isFolder)
        return std::nullopt;
    std::optional<qint64> total;
    CanAccessAtSourcePaths::folderSizeAtPath(path, [&](bool finished, bool succeeded, bool*, qint64 size) {
        if (finished && succeeded && size != CanAccessAtSourcePaths::unknownSize)
            total = size;
    });
    return total;
}

} // namespace

bool readItemSource::shouldMakeSlowNetworkCopy() const
{
    if (!m_makeCacheFileForSlowNetwork || isOnline() || (m_networkType != 0 && m_networkType != 1))
        return false;
    // Compared with the real root, component by component: a user's own folder that happens to be
    // called "tavoTemp" is copied like any other.
    const QString path = QDir::cleanPath(fullPath());
    const QString root = QDir::cleanPath(platform::TempFolder::rootPath());
    return path != root && !path.startsWith(root + QLatin1Char('/')) && !platform::TempFolder::isInsideRoot(path);
}

void readItemSource::makeSlowNetworkCopy()
{
    m_isProgressMaking.store(true);
    if (m_networkType != 0 && m_networkType != 1) {
        completeMakeReadSource({}, 0);
        return;
    }
    std::shared_ptr<readItemSource> self = shared_from_this();
    workingQueue()->async([self] { self->copyNetworkSourceToTemporaryFolder(); });
}

void readItemSource::copyNetworkSourceToTemporaryFolder()
{
    const QString source = fullPath();
    bool isFolder = false;
    const std::optional<qint64> total = measureSource(source, &isFolder);
    if (!total) {
        completeMakeReadSource({}, 0);
        return;
    }
    const QString root = platform::TempFolder::ensureRoot();
    const qint64 available = root.isEmpty() ? 0 : availableSpaceAtPath(root);
    if (available != CanAccessAtSourcePaths::unknownSize && available < *total + nestedEntryWriter::freeSpaceMargin) {
        setFailureReason(notEnoughSpaceForCopyReason());
        completeMakeReadSource({}, 0);
        return;
    }
    const QString folder = platform::TempFolder::makeUniqueFolder();
    if (folder.isEmpty()) {
        completeMakeReadSource({}, 0);
        return;
    }
    const QString target
        = folder + QLatin1Char('/') + platform::TempFolder::sanitizedFileName(copiedSourceLastComponent(source));

    auto progress = std::make_shared<networkCopyProgress>();
    progress->total = *total;
    checkCompletionHandlerWithProgressBarStyle(1);
    startProgressTimer(progress, weak_from_this());
    const platform::FileCopier::Progress onBytes = [progress](qint64 bytes) { progress->copied += bytes; };

    bool copied = false;
    if (!isFolder) {
        copied = !platform::FileCopier::copyRegularFile(
            source, folder, copiedSourceLastComponent(target), onBytes, &m_abort)
                      .isNull();
    } else if (QDir().mkdir(target)) {
        const QByteArray prefix = QFile::encodeName(source.endsWith(QLatin1Char('/')) ? source : source + '/');
        copied = CanAccessAtSourcePaths::walkFolderAtPath(
            source, [&](const CanAccessAtSourcePaths::FolderWalkEntry& entry) {
                if (m_abort.load())
                    return false;
                if (!entry.hasLinkStat || entry.path.compare(0, size_t(prefix.size()), prefix.constData()) != 0)
                    return true;
                const QString relative = QFile::decodeName(QByteArray::fromStdString(entry.path.substr(prefix.size())));
                const mode_t mode = entry.linkStat.st_mode;
                if (S_ISDIR(mode))
                    return QDir().mkpath(target + QLatin1Char('/') + relative);
                // Links, FIFOs, devices and sockets are not part of a book.
                if (!S_ISREG(mode))
                    return true;
                const QString parent = QFileInfo(target + QLatin1Char('/') + relative).path();
                if (!QDir().mkpath(parent))
                    return false;
                return !platform::FileCopier::copyRegularFile(QFile::decodeName(QByteArray::fromStdString(entry.path)),
                    parent, QFile::decodeName(entry.name), onBytes, &m_abort)
                            .isNull();
            });
    }
    stopProgressTimer(progress);
    if (!copied || m_abort.load()) {
        platform::TempFolder::remove(folder);
        completeMakeReadSource({}, 0);
        return;
    }
    setTemporaryPath(folder);
    updateAddressBarAndProgressBarWithPercent(100, QString());
    readItemInnerFile inner;
    inner.category = innerFileLocal;
    inner.path = target;
    inner.enclosingSource = shared_from_this();
    checkCompletionHandlerWithInnerFileDict(inner);
    checkCompletionHandlerWithProgressBarStyle(0);
    completeMakeReadSource({}, 1);
}
