#include "items/listedFolderEntries.h"

#include "items/Rates.h"
#include "platform/TagStore.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Reading an extended attribute relative to an open folder (Linux 6.13 and later); older C
// libraries do not name the call yet.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

std::optional<QString> listedFolderEntries::readRatesTag(int fd, const char* name)
{
#ifdef SYS_getxattrat
    static std::atomic<bool> unsupported { false };
    if (unsupported.load(std::memory_order_relaxed))
        return std::nullopt;
    struct {
        quint64 value;
        quint32 size;
        quint32 flags;
    } args;
    char value[512];
    args.value = quint64(reinterpret_cast<quintptr>(value));
    args.size = sizeof value;
    args.flags = 0;
    const long got = ::syscall(SYS_getxattrat, fd, name, 0, platform::TagStore::attributeName, &args, sizeof args);
    if (got < 0) {
        const int error = errno;
        if (error == ENOSYS) {
            unsupported = true;
            return std::nullopt;
        }
        // A longer value, or a call this kernel refuses: the item reads the tag by its path.
        if (error == ERANGE || error == EINVAL || error == EFAULT)
            return std::nullopt;
        // No tags, or none that can be read: the path read gives no rating either.
        return QString();
    }
    const std::optional<QStringList> tags = platform::TagStore::parseValue(QByteArray(value, qsizetype(got)));
    if (tags) {
        for (const QString& tag : *tags) {
            if (Rates::getRatesNumberFromRatesTag(tag) > 0)
                return tag;
        }
    }
    return QString();
#else
    Q_UNUSED(fd);
    Q_UNUSED(name);
    return std::nullopt;
#endif
}

bool listedFolderEntries::ratesTagsAreAttributes()
{
    return dynamic_cast<platform::XattrTagStore*>(platform::TagStore::shared().get()) != nullptr;
}

bool listedFolderEntries::read(const QString& folder, const Taker& take)
{
    const QByteArray encoded = QFile::encodeName(folder);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return true;
    }
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    bool completed = true;
    while (const dirent* ent = ::readdir(dir)) {
        if (ent->d_name[0] == '.')
            continue;
        itemSourceWalkEntry entry;
        const QString name = QFile::decodeName(ent->d_name);
        entry.path = base + name;
        // The item shows the entry's size and date: one stat relative to the open folder serves
        // the type as well, and the item never reads them again by its full path.
        if (struct stat st {}; ::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.known = true;
            entry.isLink = S_ISLNK(st.st_mode);
            entry.isDir = S_ISDIR(st.st_mode);
            entry.hasAttributes = true;
            entry.size = qint64(st.st_size);
            entry.modificationMSecs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        } else if (ent->d_type != DT_UNKNOWN) {
            entry.known = true;
            entry.isLink = ent->d_type == DT_LNK;
            entry.isDir = ent->d_type == DT_DIR;
        }
        if (!take(std::move(entry), name, fd, ent->d_name)) {
            completed = false;
            break;
        }
    }
    ::closedir(dir);
    return completed;
}
