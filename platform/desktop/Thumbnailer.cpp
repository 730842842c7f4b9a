/*
 * Serves thumbnails by looking in the shared disk cache first and asking a registered maker on a
 * miss. A request is reduced to a whole-pixel box and a cache side, and a stamp of the file's URI
 * and modification time decides whether a cached picture still fits. What a maker returns is
 * stored at the cache side and then shrunk to the box, so later requests of similar size can reuse
 * it. Makers are found by MIME type, from the most specific kind to the most general, and queued
 * registrations run before the first lookup. The maker table and the queue are shared between
 * threads under m_mutex, which is not held while a maker or a registration runs.
 */
#include "platform/desktop/Thumbnailer.h"

#include "platform/TempFolder.h"
#include "platform/WholeFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

namespace platform {

namespace {

// The allocation limit (megabytes) that lets the largest accepted source decode, and no larger.
constexpr int allocationLimitMB = int(Thumbnailer::largestSourcePixels * 4 / (1024 * 1024)) + 1;

// Must stay in ascending order: cacheSideFor() returns the first side that covers the request, and
// thumbnail() tries the smallest usable entry first. Each side also needs a name in
// cacheFolderName().
constexpr int cacheSides[] = { 128, 256, 512, 1024 };

std::atomic<Thumbnailer*> installedThumbnailer { nullptr };

const QString uriKey = QStringLiteral("Thumb::URI");
const QString mtimeKey = QStringLiteral("Thumb::MTime");
const QString sizeKey = QStringLiteral("Thumb::Size");
const QString mimetypeKey = QStringLiteral("Thumb::Mimetype");

// What a cache entry must match: the file's URI and its modification time in seconds.
struct FileStamp {
    QString absolutePath;
    QString uri;
    qint64 mtime = 0;
    qint64 size = 0;
};

// Gives nothing for a missing file, a folder, a device or a path without a URI, which makes
// thumbnail() return a null image. The stat call follows links, so a link is stamped with the time
// and size of its target.
std::optional<FileStamp> stampOf(const QString& path)
{
    FileStamp stamp;
    stamp.absolutePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st;
    if (::stat(QFile::encodeName(stamp.absolutePath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    stamp.uri = Thumbnailer::fileUri(stamp.absolutePath);
    if (stamp.uri.isEmpty())
        return std::nullopt;
    stamp.mtime = qint64(st.st_mtime);
    stamp.size = qint64(st.st_size);
    return stamp;
}

QSize floored(const QSizeF& size)
{
    // Rounding down keeps the picture within the requested size: 200.7 by 150.2 becomes 200 by
    // 150. A side below 1 becomes 0, which thumbnail() refuses as an empty box.
    return QSize(int(std::floor(size.width())), int(std::floor(size.height())));
}

// Fitted into box keeping its aspect, never enlarged.
QImage fitted(const QImage& image, const QSize& box)
{
    if (image.isNull() || box.isEmpty())
        return QImage();
    if (image.width() <= box.width() && image.height() <= box.height())
        return image;
    // A 1024 by 512 picture in a 200 by 200 box comes out as 200 by 100.
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The cached picture at cachePath when it is a valid entry for stamp; null otherwise.
QImage readCacheEntry(const QString& cachePath, const FileStamp& stamp)
{
    // A cached picture is a compressed PNG of at most largestCachedSide pixels a side: never near this.
    constexpr qint64 largestCacheEntryBytes
        = 4LL * Thumbnailer::largestCachedSide * Thumbnailer::largestCachedSide + 65536;
    platform::wholeFileContents entry
        = platform::readWholeFile(cachePath, largestCacheEntryBytes, platform::wholeFileLinks::refuse);
    if (entry.status != platform::wholeFileStatus::read)
        return QImage();
    QBuffer file(&entry.bytes);
    file.open(QIODevice::ReadOnly);
    QImageReader reader(&file, "png");
    // The size comes from the header, so an oversized picture is turned down before its pixels are
    // decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > Thumbnailer::largestCachedSide
        || size.height() > Thumbnailer::largestCachedSide)
        return QImage();
    const QImage image = reader.read();
    if (image.isNull() || image.text(uriKey) != stamp.uri)
        return QImage();
    bool ok = false;
    // The time is stored as decimal text in whole seconds and must be equal, not just newer, so a
    // file put back to an older time is a miss as well.
    const qint64 mtime = image.text(mtimeKey).trimmed().toLongLong(&ok);
    if (!ok || mtime != stamp.mtime)
        return QImage();
    return image;
}

// Creates folder (and the missing folders above it) private to the user.
bool makePrivateFolder(const QString& folder)
{
    QFileInfo info(folder);
    // An existing folder is taken as it is, with its mode unchanged, but a link to a folder is
    // refused.
    if (info.isDir())
        return !info.isSymLink();
    const QString parent = info.absolutePath();
    if (parent != folder && !QFileInfo(parent).isDir() && !makePrivateFolder(parent))
        return false;
    // mkdir also fails when another thread or program has just created the folder; the second test
    // accepts that case.
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || QFileInfo(folder).isDir();
}

bool isInside(const QString& path, const QString& folder)
{
    // The added slash keeps a neighbour such as "thumbnails2" from counting as inside
    // "thumbnails". The folder itself does not count as inside either.
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

void writeCacheEntry(const QImage& image, const FileStamp& stamp, const QString& mimeType, int side)
{
    const QString target = Thumbnailer::cacheFilePath(stamp.uri, side);
    const QString folder = QFileInfo(target).absolutePath();
    if (!makePrivateFolder(folder))
        return;
    // Keys with "::" survive only as the picture's own texts, not as the writer's description.
    QImage tagged = image;
    tagged.setText(uriKey, stamp.uri);
    tagged.setText(mtimeKey, QString::number(stamp.mtime));
    tagged.setText(sizeKey, QString::number(stamp.size));
    if (!mimeType.isEmpty())
        tagged.setText(mimetypeKey, mimeType);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A light compression level keeps a miss close to the cost of the decode alone.
    writer.setCompression(1);
    // The picture is encoded in memory first, so a failed encoding leaves the cache untouched. A
    // failure here is not passed on, as the caller already has its picture.
    if (writer.write(tagged))
        platform::writeWholeFile(target, png, 0600);
}

QStringList kindsOf(const QString& path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    if (!type.isValid())
        return {};
    // The order matters to makerFor(), which takes the first match: the type's own name, then its
    // aliases, then the types it inherits from. A maker for a specific type thus wins over one for
    // its parent.
    QStringList kinds { type.name() };
    kinds += type.aliases();
    kinds += type.allAncestors();
    return kinds;
}

} // namespace

Thumbnailer::Thumbnailer()
{
    // This is first in the queue, so a maker registered later for one of these types replaces the
    // image maker.
    registerMakersWhenAsked([](Thumbnailer& thumbnailer) {
        for (const QByteArray& type : QImageReader::supportedMimeTypes())
            thumbnailer.registerMaker(QString::fromLatin1(type), &Thumbnailer::makeImageThumbnail);
    });
}

Thumbnailer::~Thumbnailer() = default;

Thumbnailer& Thumbnailer::sharedInstance()
{
    if (Thumbnailer* installed = installedThumbnailer.load())
        return *installed;
    // Never destroyed: workers may still be asking while the program exits.
    static Thumbnailer* own = new Thumbnailer;
    return *own;
}

void Thumbnailer::setSharedInstance(Thumbnailer* thumbnailer)
{
    installedThumbnailer.store(thumbnailer);
}

void Thumbnailer::registerMakersWhenAsked(std::function<void(Thumbnailer&)> registrations)
{
    std::lock_guard lock(m_mutex);
    m_waitingRegistrations.append(std::move(registrations));
}

void Thumbnailer::runWaitingRegistrations()
{
    // Taken before m_mutex, and that order must hold wherever both are needed. The queue is
    // swapped out under m_mutex but run without it, because the registrations call
    // registerMaker(), which locks m_mutex itself and would deadlock.
    std::lock_guard registering(m_registering);
    QList<std::function<void(Thumbnailer&)>> waiting;
    {
        std::lock_guard lock(m_mutex);
        waiting.swap(m_waitingRegistrations);
    }
    for (const auto& registrations : std::as_const(waiting))
        registrations(*this);
}

void Thumbnailer::registerMaker(const QString& mimeType, Maker maker)
{
    // A registration made now comes after those asked for before it.
    runWaitingRegistrations();
    std::lock_guard lock(m_mutex);
    // Replacing in place keeps one entry per type, so the order of the table has no effect on the
    // lookup.
    for (auto& entry : m_makers) {
        if (entry.first == mimeType) {
            entry.second = std::move(maker);
            return;
        }
    }
    m_makers.append({ mimeType, std::move(maker) });
}

Thumbnailer::Maker Thumbnailer::makerFor(const QString& path) const
{
    // Registering changes no answer a caller had: the waiting makers were registered before it asked.
    const_cast<Thumbnailer*>(this)->runWaitingRegistrations();
    const QStringList kinds = kindsOf(path);
    std::lock_guard lock(m_mutex);
    for (const QString& kind : kinds) {
        for (const auto& entry : m_makers) {
            // The maker is copied out under the lock and called after it is released, so a slow
            // one does not block other threads. An empty maker is passed over and the search goes
            // on to the next kind.
            if (entry.first == kind && entry.second)
                return entry.second;
        }
    }
    return {};
}

bool Thumbnailer::canMake(const QString& path) const
{
    return !path.isEmpty() && bool(makerFor(path));
}

QImage Thumbnailer::thumbnail(const QString& path, const QSizeF& size, bool asIcon)
{
    Q_UNUSED(asIcon);
    const QSize box = floored(size);
    if (path.isEmpty() || box.isEmpty())
        return QImage();
    // Taken before the picture is made: if the file changes meanwhile, the entry carries the old
    // time and is a miss once the seconds differ.
    const std::optional<FileStamp> stamp = stampOf(path);
    if (!stamp)
        return QImage();
    const int longer = qMax(box.width(), box.height());
    // A 200 by 150 box gets side 256, so the entries of 256, 512 and 1024 are tried in turn. A
    // longer side of 1500 gets 0, which skips the cache for both reading and writing.
    const int side = cacheSideFor(longer);

    if (side > 0) {
        // Any cached picture at least as large as the request serves, whoever made it.
        for (int cached : cacheSides) {
            if (cached < side)
                continue;
            const QImage hit = readCacheEntry(cacheFilePath(stamp->uri, cached), *stamp);
            if (!hit.isNull())
                return fitted(hit, box);
        }
    }

    const Maker maker = makerFor(stamp->absolutePath);
    if (!maker)
        return QImage();
    const QImage made = maker(stamp->absolutePath, side > 0 ? side : longer);
    if (made.isNull())
        return QImage();

    const QString root = cacheRoot();
    // The path is tested as given and with its links resolved, since a link elsewhere may lead
    // into the cache. Without this, browsing the cache folder would add thumbnails of thumbnails
    // to it.
    const bool writable = side > 0 && !isInside(stamp->absolutePath, root)
        && !isInside(QFileInfo(stamp->absolutePath).canonicalFilePath(), root)
        && !TempFolder::isInsideRoot(stamp->absolutePath);
    if (writable) {
        static const QMimeDatabase database;
        writeCacheEntry(made, *stamp, database.mimeTypeForFile(stamp->absolutePath).name(), side);
    }
    return fitted(made, box);
}

QImage Thumbnailer::makeImageThumbnail(const QString& path, int side)
{
    if (side <= 0)
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The limit is process-wide; set it once rather than from every worker at the same time.
    static std::once_flag limitSet;
    // The limit works out at 977 megabytes: 256,000,000 pixels of 4 bytes take a little more than
    // 976.
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(allocationLimitMB); });
    const QSize source = reader.size();
    // The product needs 64 bits: 50000 by 50000 is 2.5 billion, more than an int holds.
    if (!source.isValid() || qint64(source.width()) * source.height() > largestSourcePixels)
        return QImage();
    // The orientation turns the picture after decoding, so fitting the stored size into a square
    // fits the shown picture too.
    if (source.width() > side || source.height() > side)
        reader.setScaledSize(source.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // The decoded size has at least one pixel a side: a 10000 by 20 strip at side 128 would scale
    // to 128 by 0, and is raised to 128 by 1.
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    return fitted(image, QSize(side, side));
}

QSize Thumbnailer::imageHeaderSize(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QSize largest;
    int index = 0;
    const int count = reader.imageCount();
    // The body runs before the count is tested, because the reader may report 0 images for a
    // format that cannot count them. Images of 16 by 48 and 32 by 32 together give 32 by 48.
    do {
        const QSize size = reader.size();
        if (size.isValid())
            largest = largest.isValid() ? largest.expandedTo(size) : size;
        ++index;
    } while (index < count && reader.jumpToNextImage());
    return largest.isValid() ? largest : QSize();
}

QString Thumbnailer::cacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

int Thumbnailer::cacheSideFor(int longerSide)
{
    // A longer side of 128 gives 128, 129 gives 256 and 1025 gives 0.
    for (int side : cacheSides) {
        if (longerSide <= side)
            return side;
    }
    return 0;
}

QString Thumbnailer::cacheFolderName(int side)
{
    switch (side) {
    case 128:
        return QStringLiteral("normal");
    case 256:
        return QStringLiteral("large");
    case 512:
        return QStringLiteral("x-large");
    case 1024:
        return QStringLiteral("xx-large");
    default:
        return QString();
    }
}

QString Thumbnailer::fileUri(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // GLib allocates the string, so it must be released with g_free. The path goes in as the bytes
    // the file system uses, which need not be UTF-8.
    gchar* uri = g_filename_to_uri(QFile::encodeName(absolute).constData(), nullptr, nullptr);
    if (!uri)
        return QString();
    const QString result = QString::fromUtf8(uri);
    g_free(uri);
    return result;
}

QString Thumbnailer::cacheFilePath(const QString& uri, int side)
{
    // The digest covers the exact spelling of the URI, so it has to come from fileUri() for other
    // programs' entries to be found. The side must be one of the cache sides, as any other has no
    // folder name.
    const QByteArray digest = QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex();
    return cacheRoot() + QLatin1Char('/') + cacheFolderName(side) + QLatin1Char('/') + QString::fromLatin1(digest)
        + QStringLiteral(".png");
}

} // namespace platform
