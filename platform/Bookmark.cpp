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
#include <limits>
#include <sys/stat.h>

namespace platform {
namespace {

QMutex& bookmarkMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<Bookmark>& bookmarkSlot()
{
    static std::shared_ptr<Bookmark> b = std::make_shared<FileIdentityBookmark>();
    return b;
}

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

} // namespace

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
        rest = rest.isEmpty() ? last : QString(last + QLatin1Char('/') + rest);
        prefix = slash == 0 ? QStringLiteral("/") : prefix.left(slash);
    }
}

QByteArray FileIdentityBookmark::bookmarkDataForPath(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    const QString resolved = resolvingSymlinksInPath(path);
    const QByteArray encoded = QFile::encodeName(resolved);
    struct stat st { };
    if (::stat(encoded.constData(), &st) != 0)
        return QByteArray();
    PlistHolder dict { plist_new_dict() };
    plist_dict_set_item(dict.node, "version", plist_new_uint(1));
    plist_dict_set_item(dict.node, "path", plist_new_string(resolved.toUtf8().constData()));
    plist_dict_set_item(dict.node, "device", plist_new_uint(uint64_t(st.st_dev)));
    plist_dict_set_item(dict.node, "inode", plist_new_uint(uint64_t(st.st_ino)));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict.node, &bin, &length);
    if (!bin)
        return QByteArray();
    QByteArray data(bin, qsizetype(length));
    plist_to_bin_free(bin);
    return data.size() <= maxDataSize ? data : QByteArray();
}

BookmarkResolution FileIdentityBookmark::resolveBookmarkData(const QByteArray& data)
{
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
    std::free(raw);
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    BookmarkResolution result;
    result.path = path;
    result.isStale = uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode;
    return result;
}

} // namespace platform
