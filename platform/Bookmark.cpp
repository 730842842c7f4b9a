/*
 * Turns a path into a small binary property list holding the path and the file's identity, and
 * turns that data back into a path. The identity is device and inode plus the creation time, or
 * size and modification time where the file system reports no creation time. Making a bookmark
 * resolves links first and then records the identity of what they lead to. Resolving looks at the
 * recorded path first; if nothing can be reached there, and the caller asked for it, a bounded
 * search of nearby folders looks for the same identity. The process-wide instance sits in a slot
 * guarded by a mutex.
 */
#include "platform/Bookmark.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <plist/plist.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

QMutex& bookmarkMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<Bookmark>& bookmarkSlot()
{
    // Made on first use, which the language makes thread-safe, so no static initialisation order
    // matters.
    static std::shared_ptr<Bookmark> b = std::make_shared<FileIdentityBookmark>();
    return b;
}

// Owns a whole plist tree. Nodes put into the dictionary, or looked up in it, belong to the tree
// and must not be freed on their own; a copied holder would free the tree twice.
struct PlistHolder {
    plist_t node = nullptr;
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
};

// An unsigned field that must also fit the signed range every writer of such files uses.
bool readIdentityField(plist_t dict, const char* key, uint64_t* value)
{
    plist_t item = plist_dict_get_item(dict, key);
    if (!item || plist_get_node_type(item) != PLIST_UINT)
        return false;
    plist_get_uint_val(item, value);
    return *value <= uint64_t(std::numeric_limits<int64_t>::max());
}

// An optional signed field; absent is fine, any other type or an unsigned value past the signed range is not.
bool readOptionalSigned(plist_t dict, const char* key, bool* present, qint64* value)
{
    plist_t item = plist_dict_get_item(dict, key);
    *present = item != nullptr;
    if (!item)
        return true;
    if (plist_get_node_type(item) == PLIST_UINT) {
        uint64_t raw = 0;
        plist_get_uint_val(item, &raw);
        // libplist answers negative integers as unsigned values of the same bits.
        *value = qint64(raw);
        return true;
    }
    return false;
}

using FileIdentity = FileIdentityBookmark::FileIdentity;

// The identity of the entry name inside dirFd (or of an absolute path with AT_FDCWD), links not followed.
bool identityAt(int dirFd, const char* name, FileIdentity* identity, bool* isDirectory, bool* isLink)
{
    struct statx sx { };
    // An absolute name makes statx ignore dirFd. The creation time is asked for but not granted by
    // every file system, so stx_mask has to be checked before it is used.
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    identity->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    identity->inode = sx.stx_ino;
    identity->hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
    identity->birthTime = identity->hasBirthTime ? qint64(sx.stx_btime.tv_sec) : 0;
    identity->birthTimeNsec = identity->hasBirthTime ? qint64(sx.stx_btime.tv_nsec) : 0;
    const bool directory = S_ISDIR(sx.stx_mode);
    // A folder's size and modification time change with its entries, so they tell nothing of identity.
    identity->hasSizeAndMtime = !identity->hasBirthTime && !directory;
    identity->size = identity->hasSizeAndMtime ? qint64(sx.stx_size) : 0;
    identity->mtime = identity->hasSizeAndMtime ? qint64(sx.stx_mtime.tv_sec) : 0;
    identity->mtimeNsec = identity->hasSizeAndMtime ? qint64(sx.stx_mtime.tv_nsec) : 0;
    if (isDirectory)
        *isDirectory = directory;
    if (isLink)
        *isLink = S_ISLNK(sx.stx_mode);
    return true;
}

// Whether found is the recorded file: same device and inode, and the same creation time (or size and
// modification time) when the bookmark recorded them.
bool sameIdentity(const FileIdentity& recorded, const FileIdentity& found)
{
    // Inode numbers are reused after a deletion, so a match here is not enough when a time was
    // recorded as well.
    if (recorded.device != found.device || recorded.inode != found.inode)
        return false;
    // A recorded creation time that can't be read now counts as a mismatch; there is no falling
    // back to size and time.
    if (recorded.hasBirthTime)
        return found.hasBirthTime && recorded.birthTime == found.birthTime
            && recorded.birthTimeNsec == found.birthTimeNsec;
    if (recorded.hasSizeAndMtime)
        return !found.hasBirthTime && recorded.size == found.size && recorded.mtime == found.mtime
            && recorded.mtimeNsec == found.mtimeNsec;
    // Reached when neither pair was recorded, as for a folder on a file system without creation
    // times: device and inode decide alone.
    return true;
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a", while "/a" has its slash at 0 and gives "/" instead of an empty string.
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString childPath(const QString& folder, const QString& name)
{
    if (folder == QLatin1String("/"))
        return QString(QLatin1Char('/') + name);
    return QString(folder + QLatin1Char('/') + name);
}

// Reads one folder for the search: each entry costs one unit of budget. Answers the path of the
// entry with the identity when found; collects the same-device sub-folders when asked to.
QString searchFolder(const QString& folder, const FileIdentity& identity, int* budget, QStringList* subFolders)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    // From here the stream owns fd and closedir closes it; only when fdopendir fails must fd be
    // closed by hand. Until then fd also serves as the base for looking up the entries, so no full
    // path is walked again for each.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return QString();
    }
    QString found;
    while (*budget > 0) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Charged before the lookup, so links and unreadable entries use up budget too; only "."
        // and ".." are free.
        --*budget;
        FileIdentity candidate;
        bool isDirectory = false;
        bool isLink = false;
        if (!identityAt(fd, entry->d_name, &candidate, &isDirectory, &isLink) || isLink)
            continue;
        if (sameIdentity(identity, candidate)) {
            found = childPath(folder, QFile::decodeName(entry->d_name));
            break;
        }
        // A folder on another device is a mount point, and inode numbers there mean nothing for
        // this identity.
        if (subFolders && isDirectory && candidate.device == identity.device)
            subFolders->append(childPath(folder, QFile::decodeName(entry->d_name)));
    }
    ::closedir(dir);
    return found;
}

} // namespace

// Searches the old folder, then its parent, then the folders directly inside those two. For
// "/a/b/c.txt" that is "/a/b", "/a", then the sub-folders of both. Null means not found within the
// budget, not that the file is gone.
QString FileIdentityBookmark::findMovedFile(const QString& recordedPath, const FileIdentity& identity)
{
    const QString standard = standardizedPath(recordedPath);
    if (!standard.startsWith(QLatin1Char('/')) || standard == QLatin1String("/"))
        return QString();
    const QString oldFolder = parentPath(standard);
    QStringList roots { oldFolder };
    if (oldFolder != QLatin1String("/"))
        roots.append(parentPath(oldFolder));
    // One budget is shared by all the folders, so a crowded old folder leaves less for the later
    // ones.
    int budget = maxSearchedEntries;
    QStringList subFolders;
    for (const QString& root : roots) {
        // Only folders on the recorded device are searched.
        FileIdentity rootIdentity;
        // An old folder that no longer exists is skipped here, and its parent is still searched,
        // which covers a renamed folder.
        if (!identityAt(AT_FDCWD, QFile::encodeName(root).constData(), &rootIdentity, nullptr, nullptr)
            || rootIdentity.device != identity.device)
            continue;
        const QString hit = searchFolder(root, identity, &budget, &subFolders);
        if (!hit.isNull())
            return hit;
    }
    for (const QString& folder : std::as_const(subFolders)) {
        if (budget <= 0)
            break;
        // The old folder turns up again as a sub-folder of its parent; reading it twice would
        // waste budget.
        if (roots.contains(folder))
            continue;
        const QString hit = searchFolder(folder, identity, &budget, nullptr);
        if (!hit.isNull())
            return hit;
    }
    return QString();
}

// The caller gets its own reference, so an instance replaced by setShared() lives on until its
// last user lets go.
std::shared_ptr<Bookmark> Bookmark::shared()
{
    QMutexLocker lock(&bookmarkMutex());
    return bookmarkSlot();
}

void Bookmark::setShared(std::shared_ptr<Bookmark> bookmark)
{
    QMutexLocker lock(&bookmarkMutex());
    bookmarkSlot() = bookmark ? std::move(bookmark) : std::make_shared<FileIdentityBookmark>();
}

// Works on the text alone, without asking the disk, so ".." after a link removes the link's name.
// "/a/./b//../c" gives "/a/c", "/.." gives "/", "../../x" stays as it is and "a/.." gives ".".
QString Bookmark::standardizedPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!absolute)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    const QString joined = parts.join(QLatin1Char('/'));
    if (absolute)
        return QLatin1Char('/') + joined;
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

// Resolves the longest part of the path that exists and puts the remaining names back unchanged.
// With "/a" a link to "/x" and no "b" inside, "/a/b/c" fails, "/a/b" fails, "/a" gives "/x", and
// the answer is "/x/b/c". A relative path is only standardized.
QString Bookmark::resolvingSymlinksInPath(const QString& path)
{
    const QString standard = standardizedPath(path);
    if (!standard.startsWith(QLatin1Char('/')))
        return standard;
    QString prefix = standard;
    QString rest;
    while (true) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(prefix).constData(), resolved)) {
            QString out = QFile::decodeName(resolved);
            if (rest.isEmpty())
                return out;
            if (out == QLatin1String("/"))
                return QLatin1Char('/') + rest;
            return out + QLatin1Char('/') + rest;
        }
        if (prefix == QLatin1String("/"))
            return standard;
        const qsizetype slash = prefix.lastIndexOf(QLatin1Char('/'));
        const QString last = prefix.mid(slash + 1);
        // Names are peeled off from the end, so each goes in front of those already collected.
        rest = rest.isEmpty() ? last : QString(last + QLatin1Char('/') + rest);
        prefix = slash == 0 ? QStringLiteral("/") : prefix.left(slash);
    }
}

QByteArray FileIdentityBookmark::bookmarkDataForPath(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    // identityAt() does not follow links, so without this step the bookmark would record a link
    // and not its target.
    const QString resolved = resolvingSymlinksInPath(path);
    const QByteArray encoded = QFile::encodeName(resolved);
    FileIdentity identity;
    if (!identityAt(AT_FDCWD, encoded.constData(), &identity, nullptr, nullptr))
        return QByteArray();
    PlistHolder dict { plist_new_dict() };
    plist_dict_set_item(dict.node, "version", plist_new_uint(1));
    plist_dict_set_item(dict.node, "path", plist_new_string(resolved.toUtf8().constData()));
    plist_dict_set_item(dict.node, "device", plist_new_uint(uint64_t(identity.device)));
    plist_dict_set_item(dict.node, "inode", plist_new_uint(uint64_t(identity.inode)));
    // Which keys are present tells resolve() which comparison applies, so just one of the two
    // groups is written.
    if (identity.hasBirthTime) {
        plist_dict_set_item(dict.node, "birthTime", plist_new_uint(uint64_t(identity.birthTime)));
        plist_dict_set_item(dict.node, "birthTimeNsec", plist_new_uint(uint64_t(identity.birthTimeNsec)));
    } else if (identity.hasSizeAndMtime) {
        plist_dict_set_item(dict.node, "size", plist_new_uint(uint64_t(identity.size)));
        plist_dict_set_item(dict.node, "mtime", plist_new_uint(uint64_t(identity.mtime)));
        plist_dict_set_item(dict.node, "mtimeNsec", plist_new_uint(uint64_t(identity.mtimeNsec)));
    }
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict.node, &bin, &length);
    if (!bin)
        return QByteArray();
    // Copies the bytes, as the buffer belongs to libplist and is freed next.
    QByteArray data(bin, qsizetype(length));
    plist_to_bin_free(bin);
    // The same limit as in resolve(), so oversized data is refused here and not at reading time.
    return data.size() <= maxDataSize ? data : QByteArray();
}

BookmarkResolution FileIdentityBookmark::resolveBookmarkData(const QByteArray& data)
{
    return resolve(data, false);
}

BookmarkResolution FileIdentityBookmark::resolveBookmarkDataFollowingMove(const QByteArray& data)
{
    return resolve(data, true);
}

BookmarkResolution FileIdentityBookmark::resolve(const QByteArray& data, bool followMove)
{
    // Size and signature are checked before libplist parses anything; the signature also keeps out
    // the XML form.
    if (data.size() < 8 || data.size() > maxDataSize || !data.startsWith("bplist00"))
        return {};
    PlistHolder root;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root.node);
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT)
        return {};
    uint64_t version = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    if (!readIdentityField(root.node, "version", &version) || version != 1
        || !readIdentityField(root.node, "device", &device) || !readIdentityField(root.node, "inode", &inode))
        return {};
    plist_t pathNode = plist_dict_get_item(root.node, "path");
    if (!pathNode || plist_get_node_type(pathNode) != PLIST_STRING)
        return {};
    char* raw = nullptr;
    plist_get_string_val(pathNode, &raw);
    if (!raw)
        return {};
    const QString path = QString::fromUtf8(raw);
    // libplist hands out a copy of the string, which the holder does not free.
    std::free(raw);
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    FileIdentity recorded;
    recorded.device = device;
    recorded.inode = inode;
    bool hasMtime = false;
    bool hasMtimeNsec = false;
    bool hasBirthNsec = false;
    if (!readOptionalSigned(root.node, "birthTime", &recorded.hasBirthTime, &recorded.birthTime)
        || !readOptionalSigned(root.node, "birthTimeNsec", &hasBirthNsec, &recorded.birthTimeNsec)
        || !readOptionalSigned(root.node, "size", &recorded.hasSizeAndMtime, &recorded.size)
        || !readOptionalSigned(root.node, "mtime", &hasMtime, &recorded.mtime)
        || !readOptionalSigned(root.node, "mtimeNsec", &hasMtimeNsec, &recorded.mtimeNsec))
        return {};
    // Size counts only together with a modification time; with one missing, the comparison falls
    // back to device and inode.
    recorded.hasSizeAndMtime = recorded.hasSizeAndMtime && hasMtime;
    BookmarkResolution result;
    struct stat st { };
    // Follows links and asks only whether the path leads anywhere; any failure counts as missing,
    // not just an absent file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (!followMove)
            return {};
        result.path = findMovedFile(path, recorded);
        // A file found elsewhere is stale, as its recorded path is out of date. With no hit the
        // path is null and isStale is false.
        result.isStale = !result.path.isNull();
        return result;
    }
    FileIdentity current;
    result.path = path;
    // Something is at the path, so the path is returned even if it is another file, and no search
    // is made even when following moves; isStale is the caller's only sign. A link that has taken
    // the file's place is compared as a link and so shows up as stale.
    result.isStale = !identityAt(AT_FDCWD, QFile::encodeName(path).constData(), &current, nullptr, nullptr)
        || !sameIdentity(recorded, current);
    return result;
}

} // namespace platform
