/*
 * Answers questions about paths: permissions, name clashes, sizes, free space, aliases and the
 * user's usual folders. calculateSizeAtPaths adds up calculateSizeAtPath, which picks
 * fileSizeAtPath or folderSizeAtPath, and the latter walks the tree with walkFolderAtPath. Sizes
 * arrive through a handler called during the work on the caller's thread; it sets the stop flag to
 * end the work, and each layer passes that down at its next report. Nothing is cached between
 * calls.
 */
#include "access/CanAccessAtSourcePaths.h"

#include "access/VolumeURL.h"
#include "platform/PermissionTester.h"
#include "platform/Volumes.h"
#include "support/textcontroller/textController.h"

#include <QFile>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// hiddenFilePrefix as a byte, so the walk compares names without converting them.
constexpr char hiddenNamePrefix = '.';

// stat follows links, so a link whose target is gone counts as missing. isDirectory is written
// only on success, so callers set it beforehand.
bool existsFollowingLinks(const QString& path, bool* isDirectory)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// The folder the user-dirs file names for key, else home + "/" + fallback name.
QString userDir(const char* key, const QString& fallbackName)
{
    const QString home = CanAccessAtSourcePaths::realHomeDir();
    if (home.isEmpty())
        return QString();
    QFile file(home + QStringLiteral("/.config/user-dirs.dirs"));
    // The file is a few hundred bytes; a huge one is not a user-dirs file.
    if (file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024) {
        const QHash<QString, QString> dirs = CanAccessAtSourcePaths::parseUserDirs(file.readAll(), home);
        const QString named = dirs.value(QLatin1String(key));
        if (!named.isEmpty())
            return named;
    }
    return CanAccessAtSourcePaths::realHomeSubFolder(fallbackName);
}

bool isFolder(const QString& path, const QString& folder)
{
    // An unknown folder arrives empty and matches nothing. folder itself is not stripped, so it
    // has to come without a final slash.
    return !folder.isEmpty() && textController::stripLastSlashFromPath(path) == folder;
}

} // namespace

// parentFd and name belong to the folder being read, so call this only inside the visitor. A link
// exists only if its target does; the second lookup follows it.
bool CanAccessAtSourcePaths::FolderWalkEntry::exists() const
{
    if (!hasLinkStat)
        return false;
    if (!S_ISLNK(linkStat.st_mode))
        return true;
    struct stat target { };
    return ::fstatat(parentFd, name, &target, 0) == 0;
}

// Visits depth first, each folder before its contents, with a stack of open folders instead of
// recursion. False means only that the visitor stopped the walk; a starting folder that cannot be
// opened gives true with nothing visited. Links inside are reported but not entered, so a link to
// a parent cannot cause a loop. Each level keeps a descriptor open.
bool CanAccessAtSourcePaths::walkFolderAtPath(const QString& folder, const FolderVisitor& visitor)
{
    if (folder.isEmpty() || !visitor)
        return true;
    std::string path = QFile::encodeName(folder).toStdString();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const int rootFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return true;
    DIR* rootDir = ::fdopendir(rootFd);
    if (!rootDir) {
        ::close(rootFd);
        return true;
    }
    // pathLength is the length of this folder's own path in the shared buffer path, used to cut
    // off the previous entry's name.
    struct Level {
        DIR* dir;
        size_t pathLength;
    };
    std::vector<Level> stack { { rootDir, path.size() } };
    bool completed = true;
    while (!stack.empty()) {
        const Level top = stack.back();
        const dirent* ent = ::readdir(top.dir);
        if (!ent) {
            ::closedir(top.dir);
            stack.pop_back();
            continue;
        }
        const char* name = ent->d_name;
        // Besides hidden files and folders this drops . and .., which would otherwise send the
        // walk round in circles.
        if (name[0] == hiddenNamePrefix)
            continue;
        // Back in /a after visiting /a/b/c, the buffer is cut to length 2 before the next name is
        // added. The slash test keeps a walk of / from building //etc.
        path.resize(top.pathLength);
        if (path.back() != '/')
            path.push_back('/');
        path.append(name);
        const int parentFd = ::dirfd(top.dir);
        struct stat st { };
        const bool hasStat = ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!hasStat)
            st = {};
        const FolderWalkEntry entry { path, name, parentFd, hasStat, st, int(stack.size()) - 1 };
        if (!visitor(entry)) {
            completed = false;
            break;
        }
        if (hasStat && S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if a link has taken the folder's place since fstatat;
            // its contents are then skipped.
            const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            stack.push_back({ dir, path.size() });
        }
    }
    // Empty after a full walk; after an early stop this closes the folders still open.
    for (const Level& level : stack)
        ::closedir(level.dir);
    return completed;
}

// An empty list gives true, while one empty path in the list gives false.
bool CanAccessAtSourcePaths::isReadableAtPaths(const QStringList& paths)
{
    const auto tester = platform::PermissionTester::shared();
    for (const QString& path : paths) {
        if (path.isEmpty() || !tester->isReadableFileAtPath(path))
            return false;
    }
    return true;
}

bool CanAccessAtSourcePaths::isDeletableFileAtPaths(const QStringList& paths)
{
    const auto tester = platform::PermissionTester::shared();
    for (const QString& path : paths) {
        if (path.isEmpty() || !tester->isDeletableFileAtPath(path))
            return false;
    }
    return true;
}

// Reads the target's names once into a set and returns the sources whose last component is among
// them. With x.txt in the target, /a/x.txt and /b/x.txt are both returned, but a source listed
// twice appears once. No clash and an unreadable target both give nullopt, never an empty list.
std::optional<QStringList> CanAccessAtSourcePaths::findSamePathInSourcePaths(
    const QStringList& sources, const QString& targetFolder)
{
    if (targetFolder.isEmpty())
        return std::nullopt;
    DIR* dir = ::opendir(QFile::encodeName(targetFolder).constData());
    if (!dir)
        return std::nullopt;
    QSet<QString> names;
    while (const dirent* ent = ::readdir(dir)) {
        if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0)
            names.insert(QFile::decodeName(ent->d_name));
    }
    ::closedir(dir);
    if (names.isEmpty())
        return std::nullopt;
    QStringList clashes;
    for (const QString& source : sources) {
        if (names.contains(CanAccessAtSourcePaths::lastPathComponent(source)) && !clashes.contains(source))
            clashes.append(source);
    }
    if (clashes.isEmpty())
        return std::nullopt;
    return clashes;
}

void CanAccessAtSourcePaths::calculateSizeAtPath(const QString& path, const SizeHandler& handler)
{
    bool stop = false;
    bool isDirectory = false;
    if (existsFollowingLinks(path, &isDirectory)) {
        // Passes on a finished call only when it is also a success; a failure inside is reported
        // as progress, and the closing call below ends the measurement. A stop reaches the inner
        // function at its next report, so a folder walk measures one more entry first.
        const SizeHandler relay = [&](bool finished, bool succeeded, bool* innerStop, qint64 size) {
            if (stop) {
                *innerStop = true;
                handler(false, false, &stop, size);
            } else if (finished && succeeded) {
                handler(true, true, &stop, size);
            } else {
                handler(false, false, &stop, size);
            }
        };
        if (isDirectory)
            folderSizeAtPath(path, relay);
        else
            fileSizeAtPath(path, relay);
    }
    handler(true, false, &stop, unknownSize);
}

void CanAccessAtSourcePaths::calculateSizeAtPaths(const QStringList& paths, const SizeHandler& handler)
{
    qint64 total = 0;
    bool result = true;
    bool stop = false;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        calculateSizeAtPath(path, [&](bool finished, bool succeeded, bool* innerStop, qint64 size) {
            if (stop) {
                result = false;
                *innerStop = true;
            }
            // Only a finished success carries a whole size. A folder that reports 10, then 30,
            // then finishes with 30 adds 30 once; until then the handler sees the total of the
            // paths completed so far.
            if (finished && succeeded)
                total += size;
            handler(false, result, &stop, total);
        });
    }
    // The handler may set stop in the very last report, when no further call is left to clear
    // result.
    if (stop)
        result = false;
    // A stopped measurement still ends with a finished call, so callers waiting for the end see it.
    if (result)
        handler(true, true, &stop, total);
    else
        handler(true, false, &stop, unknownSize);
}

void CanAccessAtSourcePaths::fileSizeAtPath(const QString& path, const SizeHandler& handler)
{
    bool stop = false;
    if (path.isEmpty()) {
        handler(true, true, &stop, 0);
        return;
    }
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        handler(true, true, &stop, qint64(st.st_size));
    else
        handler(true, false, &stop, 0);
}

void CanAccessAtSourcePaths::folderSizeAtPath(const QString& path, const SizeHandler& handler)
{
    bool stop = false;
    if (path.isEmpty()) {
        handler(true, true, &stop, 0);
        return;
    }
    qint64 total = 0;
    walkFolderAtPath(path, [&](const FolderWalkEntry& entry) {
        if (stop)
            return false;
        // A link with a live target adds the link's own size, a dangling one adds nothing. Folders
        // inside add their own entry size besides that of their contents.
        if (entry.exists())
            total += qint64(entry.linkStat.st_size);
        handler(false, true, &stop, total);
        return true;
    });
    // A stop asked for in the last report still counts as stopped, so no stopped walk reports success.
    if (stop)
        handler(true, false, &stop, total);
    else
        handler(true, true, &stop, total);
}

QString CanAccessAtSourcePaths::volumeNameAtPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return platform::Volumes::volumeName(path);
}

qint64 CanAccessAtSourcePaths::avaliableSizeOfVolumeAtPath(const QString& path)
{
    struct statvfs info { };
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return unknownSize;
    const unsigned long long blocks = info.f_bavail;
    const unsigned long long blockSize = info.f_frsize ? info.f_frsize : info.f_bsize;
    // Dividing the limit instead of multiplying the blocks finds an overflow before it happens:
    // 1000 blocks of 4096 bytes are tested as 1000 against unknownSize / 4096.
    if (blockSize != 0 && blocks > static_cast<unsigned long long>(unknownSize) / blockSize)
        return unknownSize;
    return qint64(blocks * blockSize);
}

// For an alias the answer, isDirectory included, is about its original. aliasOriginalPath is
// written only when the original has a local path, so set it beforehand. Any other original leaves
// tested empty, which counts as missing.
bool CanAccessAtSourcePaths::fileExistsAtPath(const QString& path, QString* aliasOriginalPath, bool* isDirectory)
{
    QString tested = path;
    if (!path.isEmpty()) {
        const QUrl original = VolumeURL::aliasOriginalURL(QUrl::fromLocalFile(path));
        if (!original.isEmpty()) {
            tested = original.toLocalFile();
            if (aliasOriginalPath && !tested.isEmpty())
                *aliasOriginalPath = tested;
        }
    }
    return existsFollowingLinks(tested, isDirectory);
}

// Asks the password database instead of reading HOME, so a changed environment does not matter.
// The buffer doubles while the entry does not fit: from 16384 it takes six steps to reach 1 MiB,
// the last size tried. No entry gives an empty result.
QString CanAccessAtSourcePaths::realHomeDir()
{
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    struct passwd entry { };
    struct passwd* found = nullptr;
    while (
        ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir)
        return QString();
    return QString::fromUtf8(found->pw_dir);
}

QString CanAccessAtSourcePaths::realHomeSubFolder(const QString& name)
{
    const QString home = realHomeDir();
    if (home.isEmpty())
        return QString();
    return home + QLatin1Char('/') + name;
}

QString CanAccessAtSourcePaths::realDownloadsDir()
{
    return userDir("XDG_DOWNLOAD_DIR", QStringLiteral("Downloads"));
}
QString CanAccessAtSourcePaths::realDocumentsDir()
{
    return userDir("XDG_DOCUMENTS_DIR", QStringLiteral("Documents"));
}
QString CanAccessAtSourcePaths::realPicturesDir()
{
    return userDir("XDG_PICTURES_DIR", QStringLiteral("Pictures"));
}
QString CanAccessAtSourcePaths::realDesktopDir()
{
    return userDir("XDG_DESKTOP_DIR", QStringLiteral("Desktop"));
}
QString CanAccessAtSourcePaths::realMoviesDir()
{
    return userDir("XDG_VIDEOS_DIR", QStringLiteral("Movies"));
}
QString CanAccessAtSourcePaths::realMusicDir()
{
    return userDir("XDG_MUSIC_DIR", QStringLiteral("Music"));
}
// No user-dirs key is consulted for this folder or for Dropbox; both are fixed names under home.
QString CanAccessAtSourcePaths::realUserApplicationsDir()
{
    return realHomeSubFolder(QStringLiteral("Applications"));
}
QString CanAccessAtSourcePaths::realDropboxDir()
{
    return realHomeSubFolder(QStringLiteral("Dropbox"));
}

// This test and those below look their folder up again on each call.
bool CanAccessAtSourcePaths::isRealHomeDir(const QString& path)
{
    return isFolder(path, realHomeDir());
}
bool CanAccessAtSourcePaths::isRealDownloadsDir(const QString& path)
{
    return isFolder(path, realDownloadsDir());
}
bool CanAccessAtSourcePaths::isRealDocumentsDir(const QString& path)
{
    return isFolder(path, realDocumentsDir());
}
bool CanAccessAtSourcePaths::isRealPicturesDir(const QString& path)
{
    return isFolder(path, realPicturesDir());
}
bool CanAccessAtSourcePaths::isRealDesktopDir(const QString& path)
{
    return isFolder(path, realDesktopDir());
}
bool CanAccessAtSourcePaths::isRealMoviesDir(const QString& path)
{
    return isFolder(path, realMoviesDir());
}
bool CanAccessAtSourcePaths::isRealMusicDir(const QString& path)
{
    return isFolder(path, realMusicDir());
}
bool CanAccessAtSourcePaths::isRealUserApplicationsDir(const QString& path)
{
    return isFolder(path, realUserApplicationsDir());
}
bool CanAccessAtSourcePaths::isRealDropboxDir(const QString& path)
{
    return isFolder(path, realDropboxDir());
}

// Given XDG_MUSIC_DIR="$HOME/Sounds/" and home /home/a, mid(5) leaves /Sounds/, the joined path is
// /home/a/Sounds/, and the final slash is cut, as isFolder needs. Values that are neither under
// $HOME nor absolute are skipped, and a key given twice keeps its last value.
QHash<QString, QString> CanAccessAtSourcePaths::parseUserDirs(const QByteArray& text, const QString& home)
{
    QHash<QString, QString> dirs;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq).trimmed());
        QByteArray value = line.mid(eq + 1).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
            continue;
        value = value.mid(1, value.size() - 2);
        QString path;
        if (value == "$HOME")
            path = home;
        else if (value.startsWith("$HOME/"))
            path = home + QString::fromUtf8(value.mid(5));
        else if (value.startsWith('/'))
            path = QString::fromUtf8(value);
        else
            continue;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        dirs.insert(key, path);
    }
    return dirs;
}

// Gives b for /a/b/ and / for the root. The root needs its own case because the part after its
// only slash is empty.
QString CanAccessAtSourcePaths::lastPathComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QLatin1String("/"))
        return p;
    return p.section(QLatin1Char('/'), -1);
}
