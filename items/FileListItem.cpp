/*
 * Holds what a file manager shows about one entry, local, mounted or online, and keeps it in step
 * with the path it stands for. The set-up methods store the path and network type first, because
 * alias, title and online checks read them back, and then derive title, category, writer, rates
 * and date. All fields live in d under m_lock, which is not recursive: code holding it must not
 * call the getters or setters. Disk reads are therefore done without the lock and their results
 * stored in short locked sections. The derived values at the end are computed from those fields on
 * each call.
 */
#include "items/FileListItem.h"

#include <atomic>

#include "access/CanAccessAtSourcePaths.h"
#include "access/UndoStringOfEffect.h"
#include "access/VolumeURL.h"
#include "ftp/ftpManager.h"
#include "ftp/requestFtpList.h"
#include "items/FileListItemFields.h"
#include "items/Rates.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <cmath>
#include <sys/stat.h>

namespace {

const QString informationSeparator = QStringLiteral(" / ");

} // namespace

// ---- Path helpers shared by the item's files

QString itemPaths::lastPathComponent(const QString& path)
{
    // Trailing slashes are ignored, so "/a/b//" gives "b". The loop keeps a lone "/", for which
    // the result is empty; a path without a slash is returned whole.
    QString stripped = path;
    while (stripped.size() > 1 && stripped.endsWith(QLatin1Char('/')))
        stripped.chop(1);
    const qsizetype slash = stripped.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? stripped : stripped.mid(slash + 1);
}

// For "/" the last component is empty, so the path itself is returned and the root still has a
// name to show.
QString itemPaths::displayName(const QString& path)
{
    const QString name = lastPathComponent(path);
    return name.isEmpty() ? path : name;
}

// Removes only the last extension: "archive.tar.gz" becomes "archive.tar", while ".profile" stays
// whole.
QString itemPaths::deletingPathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    return dot > 0 ? name.left(dot) : name;
}

// Keeps the case as written, so "/x/photo.JPG" gives "JPG". A hidden file such as ".profile" and a
// name without a dot both give a null string.
QString itemPaths::pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

itemPaths::attributes itemPaths::attributesOfItem(const QString& path)
{
    attributes result;
    struct stat st;
    const QByteArray encoded = QFile::encodeName(path);
    // The entry's own attributes, as a file manager lists them: a link is not followed.
    if (path.isEmpty() || ::lstat(encoded.constData(), &st) != 0)
        return result;
    // Set only after lstat has succeeded, so a caller can tell an unreadable entry from one whose
    // size is really 0.
    result.readable = true;
    result.size = qint64(st.st_size);
    // Seconds and nanoseconds are joined into milliseconds and the rest is cut off: 12 s and
    // 345678901 ns give 12345 ms. Dates compared with this one must be made the same way, or an
    // unchanged file would look modified.
    result.modificationDate
        = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return result;
}

// Looks at the real file. QFileInfo follows links here, unlike attributesOfItem, so a link to a
// folder gets the folder icon. The database is built on the first call and then shared.
QString itemPaths::systemIconNameForFile(const QString& path)
{
    static const QMimeDatabase database;
    QFileInfo info(path);
    if (info.isDir())
        return itemPicture::folderIconName;
    return database.mimeTypeForFile(info).iconName();
}

QString itemPaths::systemIconNameForExtension(const QString& extension)
{
    static const QMimeDatabase database;
    if (extension.isEmpty())
        return database.mimeTypeForName(QStringLiteral("application/octet-stream")).iconName();
    // Matches by name only, so the file need not exist or be reachable: "JPG" is looked up as
    // "x.jpg". An empty extension has nothing to match and gets the general binary type above.
    return database.mimeTypeForFile(QStringLiteral("x.") + extension.toLower(), QMimeDatabase::MatchExtension)
        .iconName();
}

// ---- Life

FileListItem::FileListItem()
    : d(std::make_unique<Fields>())
{ }

FileListItem::~FileListItem()
{
    stopAccess();
    QString path;
    bool usedFileInfoCache = false;
    {
        std::lock_guard lock(m_lock);
        path = d->fullPath;
        usedFileInfoCache = d->usedFileInfoCache;
    }
    if (!path.isEmpty() && usedFileInfoCache) {
        // Posted only for items marked as having used the file information cache, to tell its
        // observers that one user of the path is gone. Path and flag are copied out first so that
        // observers run without the item's lock.
        platform::NotificationCenter::defaultCenter().post(
            fileListItemDiscountNotificationName, nullptr, QVariantMap { { fileListItemDiscountPathKey, path } });
    }
}

// Copies all fields under one lock, so they belong together. Separate getter calls could see a
// change made in between.
FileListItem::Fields FileListItem::snapshot() const
{
    std::lock_guard lock(m_lock);
    return *d;
}

std::shared_ptr<FileListItem> FileListItem::newPlainItem() const
{
    return std::make_shared<FileListItem>();
}

// ---- Making items

std::shared_ptr<FileListItem> FileListItem::initWithPath(const QString& path, qint64 networkType, bool isDir)
{
    auto item = std::make_shared<FileListItem>();
    item->setUpWithPath(path, networkType, isDir);
    return item;
}

std::shared_ptr<FileListItem> FileListItem::initWithFtp(const QString& path, const QString& idString,
    const QString& passwordString, qint32 portNumber, bool passiveMode, qint64 encoding)
{
    auto item = std::make_shared<FileListItem>();
    item->setUpWithFtp(path, idString, passwordString, portNumber, passiveMode, encoding);
    return item;
}

std::shared_ptr<FileListItem> FileListItem::initWithItem(const FileListItem& source)
{
    auto item = std::make_shared<FileListItem>();
    item->setUpWithItem(source);
    return item;
}

std::shared_ptr<FileListItem> FileListItem::initWithListedPath(
    const QString& path, qint64 networkType, bool isDir, const listedEntryFacts& facts)
{
    auto item = std::make_shared<FileListItem>();
    item->setUpWithPath(path, networkType, isDir, facts);
    return item;
}

void FileListItem::setUpWithPath(const QString& path, qint64 networkType, bool isDir)
{
    setUpWithPath(path, networkType, isDir, listedEntryFacts());
}

// The facts are what a folder listing already knows about the entry; each one present saves a
// separate look at the disk. With default facts everything is read here, apart from isDir, which
// is the caller's word.
void FileListItem::setUpWithPath(const QString& path, qint64 networkType, bool isDir, const listedEntryFacts& facts)
{
    // A rating tag that is present but empty is still used as given; only a missing one leads to a
    // read of the file.
    const QString rates = facts.rates ? *facts.rates : Rates::getRatesTagFrom(path);
    {
        std::lock_guard lock(m_lock);
        d->fullPath = path;
        d->networkType = networkType;
        d->rates = rates;
        d->usedFileInfoCache = false;
    }
    // An entry the listing found to be no alias has nothing to resolve.
    if (!facts.knownNoAlias)
        checkAlias();
    itemPaths::attributes attributes;
    if (facts.attributesRead) {
        attributes.readable = true;
        attributes.size = facts.size;
        attributes.modificationDate = facts.modificationDate;
    } else {
        attributes = itemPaths::attributesOfItem(path);
    }
    QString name = itemPaths::displayName(path);
    // The title is the display name, whole: it shares the text the name parts are cut from.
    const QString title = isOnline() ? itemPaths::lastPathComponent(path) : name;
    {
        std::lock_guard lock(m_lock);
        // If the attributes could not be read, the date already stored is kept rather than
        // replaced by an invalid one.
        if (attributes.readable)
            d->modificationDate = attributes.modificationDate;
        d->isFolder = isDir;
        d->title = title;
    }
    if (!isDir) {
        // Only files lose their extension before category and writer are taken from the name. A
        // folder called "v1.2" keeps its full name, and the title, stored above, keeps the
        // extension in both cases.
        name = itemPaths::deletingPathExtension(name);
        // A size that could not be read is unknown, not empty.
        if (facts.registersSize)
            registerFileSize(attributes.readable ? attributes.size : itemSizeNotFound);
    }
    QString category = textController::getCategoryFrom(name);
    QString writer = textController::getWriterFrom(name);
    if (facts.texts) {
        category = facts.texts->shared(category);
        writer = facts.texts->shared(writer);
    }
    std::lock_guard lock(m_lock);
    d->category = std::move(category);
    d->writer = std::move(writer);
    d->remakeThumbnailIcon = false;
}

// Uses only the arguments and never looks at the disk, so isFolder and modificationDate are left
// as they were for the caller to fill in.
void FileListItem::setUpOnlineFrom(const QString& path, qint64 networkType, const QString& idString,
    const QString& passwordString, qint32 portNumber, bool passiveMode, qint64 encoding)
{
    {
        std::lock_guard lock(m_lock);
        d->fullPath = path;
        d->networkType = networkType;
        d->rare.edit().idString = idString;
        d->rare.edit().passwordString = passwordString;
        d->rare.edit().portNumber = portNumber;
        d->rare.edit().passiveMode = passiveMode;
        d->rare.edit().encoding = encoding;
        // Empty but not null. The comparisons in updateRates and fileMetaInfoWasUpdated treat the
        // two as different.
        d->rates = QStringLiteral("");
        d->usedFileInfoCache = false;
        d->remakeThumbnailIcon = false;
    }
    // Both calls come after the locked block, because each takes the lock itself and updateTitle
    // needs the new network type to choose the title.
    setCategoryAndWriterWithPath(itemPaths::deletingPathExtension(itemPaths::lastPathComponent(path)));
    updateTitle();
}

void FileListItem::setUpWithFtp(const QString& path, const QString& idString, const QString& passwordString,
    qint32 portNumber, bool passiveMode, qint64 encoding)
{
    setUpOnlineFrom(path, ftpNetworkType, idString, passwordString, portNumber, passiveMode, encoding);
}

// Unlike setUpWithPath, this finds out from the disk whether the item is a folder.
void FileListItem::setUpLocalFrom(const QString& path, qint64 networkType)
{
    {
        std::lock_guard lock(m_lock);
        d->fullPath = path;
        d->networkType = networkType;
        d->usedFileInfoCache = false;
    }
    checkAlias();
    const QString rates = Rates::getRatesTagFrom(path);
    const itemPaths::attributes attributes = itemPaths::attributesOfItem(path);
    const QString alias = aliasOriginalPath();
    // An alias is judged by its target, so an alias to a folder counts as a folder. Size and date
    // above still come from the entry itself.
    const QString probe = alias.isEmpty() ? path : alias;
    const QFileInfo probeInfo(probe);
    // A package is a directory that is treated as a file: it loses its extension before the name
    // is parsed, and a size is registered for it.
    const bool isFolder = probeInfo.exists() && probeInfo.isDir() && !kindra::isPackages(probe);
    {
        std::lock_guard lock(m_lock);
        d->rates = rates;
        if (attributes.readable)
            d->modificationDate = attributes.modificationDate;
        d->isFolder = isFolder;
    }
    QString name = itemPaths::displayName(path);
    if (!isFolder) {
        name = itemPaths::deletingPathExtension(name);
        registerFileSize(attributes.readable ? attributes.size : itemSizeNotFound);
    }
    setCategoryAndWriterWithPath(name);
    updateTitle();
    std::lock_guard lock(m_lock);
    d->remakeThumbnailIcon = false;
}

// Builds the item anew instead of copying values. A local item takes only path and network type
// from the source and reads the rest from the disk, while an online one also takes the login and
// connection settings. Use copy() to keep the values as they are.
void FileListItem::setUpWithItem(const FileListItem& source)
{
    const Fields fields = source.snapshot();
    if (source.isOnline()) {
        setUpOnlineFrom(fields.fullPath, fields.networkType, fields.rare->idString, fields.rare->passwordString,
            fields.rare->portNumber, fields.rare->passiveMode, fields.rare->encoding);
    } else {
        setUpLocalFrom(fields.fullPath, fields.networkType);
    }
}

// Copies the descriptive fields without touching the disk. Working state is not taken over: the
// abort flag, the listing request, its manager and the count of failed thumbnails start fresh in
// the copy.
std::shared_ptr<FileListItem> FileListItem::copy() const
{
    std::shared_ptr<FileListItem> made = newPlainItem();
    // The snapshot has released this item's lock before the copy's lock is taken, so two item
    // locks are never held together.
    const Fields fields = snapshot();
    std::lock_guard lock(made->m_lock);
    Fields& target = *made->d;
    target.fullPath = fields.fullPath;
    if (fields.rare)
        target.rare.edit().aliasOriginalPath = fields.rare->aliasOriginalPath;
    target.title = fields.title;
    target.rates = fields.rates;
    target.category = fields.category;
    target.writer = fields.writer;
    target.networkType = fields.networkType;
    target.isFolder = fields.isFolder;
    target.modificationDate = fields.modificationDate;
    // Login and connection settings go along only for network types from afpNetworkType upwards;
    // for lower types the copy keeps its defaults.
    if (fields.rare && fields.networkType >= afpNetworkType) {
        target.rare.edit().idString = fields.rare->idString;
        target.rare.edit().passwordString = fields.rare->passwordString;
        target.rare.edit().portNumber = fields.rare->portNumber;
        target.rare.edit().passiveMode = fields.rare->passiveMode;
        target.rare.edit().encoding = fields.rare->encoding;
    }
    if (fields.rare)
        target.rare.edit().delegate = fields.rare->delegate;
    return made;
}

// ---- Fields

#define TAVO_ITEM_FIELD(Type, getter, setter, member, written)                                                         \
    Type FileListItem::getter() const                                                                                  \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        return d->member;                                                                                              \
    }                                                                                                                  \
    void FileListItem::setter(const Type& value)                                                                       \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        d->written = value;                                                                                            \
    }

// The same pair of methods for small types, with the setter taking its argument by value. The last
// two macro arguments differ for fields in the rare part, which are read through rare-> but must
// be written through rare.edit().
#define TAVO_ITEM_VALUE(Type, getter, setter, member, written)                                                         \
    Type FileListItem::getter() const                                                                                  \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        return d->member;                                                                                              \
    }                                                                                                                  \
    void FileListItem::setter(Type value)                                                                              \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        d->written = value;                                                                                            \
    }

// Each line below defines one getter and one setter that lock for that single access. Reading a
// value, changing it and setting it again is therefore not one step; code that needs this has to
// lock m_lock itself and use d directly.
TAVO_ITEM_FIELD(QString, fullPath, setFullPath, fullPath, fullPath)
TAVO_ITEM_FIELD(QString, title, setTitle, title, title)
TAVO_ITEM_VALUE(qint64, networkType, setNetworkType, networkType, networkType)
TAVO_ITEM_FIELD(QString, idString, setIdString, rare->idString, rare.edit().idString)
TAVO_ITEM_FIELD(QString, passwordString, setPasswordString, rare->passwordString, rare.edit().passwordString)
TAVO_ITEM_VALUE(qint32, portNumber, setPortNumber, rare->portNumber, rare.edit().portNumber)
TAVO_ITEM_VALUE(bool, passiveMode, setPassiveMode, rare->passiveMode, rare.edit().passiveMode)
TAVO_ITEM_VALUE(qint64, encoding, setEncoding, rare->encoding, rare.edit().encoding)
TAVO_ITEM_FIELD(QDateTime, modificationDate, setModificationDate, modificationDate, modificationDate)
TAVO_ITEM_VALUE(bool, isFolder, setIsFolder, isFolder, isFolder)
TAVO_ITEM_FIELD(QSizeF, thumbnailSize, setThumbnailSize, rare->thumbnailSize, rare.edit().thumbnailSize)
TAVO_ITEM_VALUE(bool, displayThumbnailIcon, setDisplayThumbnailIcon, displayThumbnailIcon, displayThumbnailIcon)
TAVO_ITEM_VALUE(bool, usedFileInfoCache, setUsedFileInfoCache, usedFileInfoCache, usedFileInfoCache)
TAVO_ITEM_VALUE(bool, wasRemoved, setWasRemoved, wasRemoved, wasRemoved)
TAVO_ITEM_VALUE(bool, hasCustomIcon, setHasCustomIcon, hasCustomIcon, hasCustomIcon)
TAVO_ITEM_VALUE(int, failedCountToMakeThumbnail, setFailedCountToMakeThumbnail, failedCountToMakeThumbnail,
    failedCountToMakeThumbnail)
TAVO_ITEM_FIELD(
    QString, aliasOriginalPath, setAliasOriginalPath, rare->aliasOriginalPath, rare.edit().aliasOriginalPath)
TAVO_ITEM_FIELD(
    std::shared_ptr<platform::DispatchQueue>, makingQueue, setMakingQueue, rare->makingQueue, rare.edit().makingQueue)

#define TAVO_ITEM_TEXT(getter, setter, member)                                                                         \
    QString FileListItem::getter() const                                                                               \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        return orEmpty(d->member);                                                                                     \
    }                                                                                                                  \
    void FileListItem::setter(const QString& value)                                                                    \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        d->member = value;                                                                                             \
    }

TAVO_ITEM_TEXT(rates, setRates, rates)
TAVO_ITEM_TEXT(category, setCategory, category)
TAVO_ITEM_TEXT(writer, setWriter, writer)

#undef TAVO_ITEM_FIELD
#undef TAVO_ITEM_VALUE
#undef TAVO_ITEM_TEXT

bool FileListItem::aborted() const
{
    std::lock_guard lock(m_lock);
    return d->aborted;
}

// Setting the flag also cancels the item's running listing, if both the request and its manager
// still exist. Clearing it only resets the flag and restarts nothing.
void FileListItem::setAborted(bool aborted)
{
    std::shared_ptr<requestFtpList> request;
    std::shared_ptr<ftpManager> manager;
    {
        std::lock_guard lock(m_lock);
        d->aborted = aborted;
        if (aborted) {
            request = d->rare->requestList.lock();
            manager = d->rare->contentFtpManager.lock();
        }
    }
    // Called after the lock is released, so that anything the cancel sets off can use this item's
    // getters without a deadlock.
    if (request && manager)
        manager->cancelRequestQueue(request);
}

// Null for items of any type but FTP, and also once the manager has been released elsewhere, since
// the item holds it only weakly.
std::shared_ptr<ftpManager> FileListItem::contentFtpManager() const
{
    std::lock_guard lock(m_lock);
    if (d->networkType != ftpNetworkType)
        return nullptr;
    return d->rare->contentFtpManager.lock();
}

void FileListItem::setContentFtpManager(const std::shared_ptr<ftpManager>& manager)
{
    std::lock_guard lock(m_lock);
    d->rare.edit().contentFtpManager = manager;
}

std::shared_ptr<requestFtpList> FileListItem::requestList() const
{
    std::lock_guard lock(m_lock);
    return d->rare->requestList.lock();
}

void FileListItem::setRequestList(const std::shared_ptr<requestFtpList>& request)
{
    std::lock_guard lock(m_lock);
    // Held weakly, so the item does not prolong the request's life; requestList() returns null
    // once its owners have let go.
    d->rare.edit().requestList = request;
}

bool FileListItem::remakeThumbnailIcon() const
{
    std::lock_guard lock(m_lock);
    return d->remakeThumbnailIcon;
}

void FileListItem::setRemakeThumbnailIcon(bool remake)
{
    std::lock_guard lock(m_lock);
    // Asking for a new thumbnail also clears the failure count, so earlier failures do not weigh
    // on the new attempt. Clearing the flag leaves the count alone.
    if (remake)
        d->failedCountToMakeThumbnail = 0;
    d->remakeThumbnailIcon = remake;
}

std::shared_ptr<FileListDelegate> FileListItem::delegate() const
{
    std::lock_guard lock(m_lock);
    return d->rare->delegate.lock();
}

void FileListItem::setDelegate(const std::weak_ptr<FileListDelegate>& delegate)
{
    std::lock_guard lock(m_lock);
    d->rare.edit().delegate = delegate;
}

// ---- Refreshing

namespace {
// One counter for all items, raised by updateWithPath and replaceOldPath. Two equal readings of
// pathChangeCount mean that neither method changed a path in between. It is atomic because each
// item holds only its own lock while raising it.
std::atomic<quint64> g_pathChanges { 0 };
} // namespace

quint64 FileListItem::pathChangeCount()
{
    return g_pathChanges.load();
}

// Moves the item to another path and reads everything that depends on it again. Returns false for
// the path it already has, without looking at the disk, so it cannot serve to refresh an unchanged
// path; fileMetaInfoWasUpdated does that.
bool FileListItem::updateWithPath(const QString& path)
{
    if (path == fullPath())
        return false;
    // Network type, rates, attributes and folder state are all gathered before the lock is taken,
    // then stored in one step, so no reader sees the new path with the old type.
    const qint64 networkType = UndoStringOfEffect::getNetworkType(path);
    const QString rates = Rates::getRatesTagFrom(path);
    const itemPaths::attributes attributes = itemPaths::attributesOfItem(path);
    const QFileInfo info(path);
    const bool isFolder = info.exists() && info.isDir();
    {
        std::lock_guard lock(m_lock);
        d->fullPath = path;
        ++g_pathChanges;
        d->networkType = networkType;
        d->rates = rates;
        if (attributes.readable)
            d->modificationDate = attributes.modificationDate;
        d->isFolder = isFolder;
    }
    const QString name = itemPaths::displayName(path);
    // A folder's name is used whole, because a dot in it does not start an extension.
    setCategoryAndWriterWithPath(isFolder ? name : itemPaths::deletingPathExtension(name));
    updateTitle();
    return true;
}

// Replaces the start of a path if it lies at or below oldPath, and returns a null string if it
// does not. With old "/a/b/" and new "/x/", the path "/a/b/c.txt" becomes "/x/c.txt" and "/a/b"
// becomes "/x".
QString itemPaths::replacingLeadingPath(const QString& path, const QString& oldPath, const QString& newPath)
{
    auto stripTrailing = [](QString text) {
        while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
            text.chop(1);
        return text;
    };
    const QString oldNormal = textController::normalizeString(stripTrailing(oldPath));
    // An empty old path or the root would match far too much, so both are refused.
    if (oldNormal.isEmpty() || oldNormal == QStringLiteral("/"))
        return QString();
    const QStringList oldParts = oldNormal.split(QLatin1Char('/'));
    const QStringList pathParts = path.split(QLatin1Char('/'));
    if (pathParts.size() < oldParts.size())
        return QString();
    // Compares whole components, not characters: "/a/bc" has the head "/a/bc", which differs from
    // "/a/b", so a folder whose name merely begins alike is left alone.
    const QString head = pathParts.mid(0, oldParts.size()).join(QLatin1Char('/'));
    // Both sides are normalised for the comparison only. The remaining components are joined from
    // the original path and keep their exact spelling.
    if (textController::normalizeString(head) != oldNormal)
        return QString();
    const QStringList rest = pathParts.mid(oldParts.size());
    QString replaced = stripTrailing(newPath);
    if (!rest.isEmpty())
        replaced += QLatin1Char('/') + rest.join(QLatin1Char('/'));
    return replaced;
}

bool FileListItem::replaceOldPath(const QString& oldPath, const QString& newPath)
{
    // One lock covers both the reading and the writing of the path, so no other change can slip in
    // between. Only the path is replaced here; updateWithPath is the method that also derives the
    // other fields again.
    std::lock_guard lock(m_lock);
    const QString replaced = itemPaths::replacingLeadingPath(d->fullPath, oldPath, newPath);
    if (replaced.isNull())
        return false;
    d->fullPath = replaced;
    ++g_pathChanges;
    return true;
}

// Reads the rating tag and date from the disk again, stores what differs, and returns whether
// anything did. Online items have no local file to ask and give false.
bool FileListItem::fileMetaInfoWasUpdated()
{
    if (isOnline())
        return false;
    const QString path = fullPath();
    const QString tag = Rates::getRatesTagFrom(path);
    const itemPaths::attributes attributes = itemPaths::attributesOfItem(path);
    bool changed = false;
    std::lock_guard lock(m_lock);
    // Qt treats a null and an empty string as equal, so the null state is compared separately;
    // otherwise a change between no tag and an empty tag would be missed.
    if (tag.isNull() != d->rates.isNull() || tag != d->rates) {
        d->rates = tag;
        changed = true;
    }
    // A file that cannot be read at the moment is not reported as changed in date.
    if (attributes.readable && attributes.modificationDate != d->modificationDate) {
        d->modificationDate = attributes.modificationDate;
        changed = true;
    }
    return changed;
}

// Refreshes the rating tag alone, with the same distinction between null and empty as
// fileMetaInfoWasUpdated. The new tag is stored in any case; the result only says whether it
// differs.
bool FileListItem::updateRates()
{
    const QString path = fullPath();
    if (path.isEmpty())
        return false;
    const QString tag = Rates::getRatesTagFrom(path);
    std::lock_guard lock(m_lock);
    const bool changed = tag.isNull() != d->rates.isNull() || tag != d->rates;
    d->rates = tag;
    return changed;
}

// Stores the target only if the path resolves to a local file. Otherwise the stored alias path
// stays as it was, which means that this method does not clear an old one. Must be called without
// the lock.
void FileListItem::checkAlias()
{
    if (isOnline())
        return;
    const QString path = fullPath();
    if (path.isEmpty())
        return;
    const QUrl target = VolumeURL::aliasOriginalURL(QUrl::fromLocalFile(path));
    if (target.isEmpty() || !target.isLocalFile())
        return;
    setAliasOriginalPath(target.toLocalFile());
}

void FileListItem::updateTitle()
{
    const QString path = fullPath();
    // The two differ when no last component is left: a local "/" is shown as "/", while an online
    // path gives an empty title.
    const QString title = isOnline() ? itemPaths::lastPathComponent(path) : itemPaths::displayName(path);
    setTitle(title);
}

// Expects a bare name, from which the caller has already removed a file's extension.
void FileListItem::setCategoryAndWriterWithPath(const QString& name)
{
    const QString category = textController::getCategoryFrom(name);
    const QString writer = textController::getWriterFrom(name);
    std::lock_guard lock(m_lock);
    d->category = category;
    d->writer = writer;
}

// ---- Derived values

QString FileListItem::keyTitle() const
{
    return fullPath();
}

// Reads both values under one lock, so the folder state belongs to the path returned with it.
void FileListItem::readKeyTitleAndFolder(QString& keyTitle, bool& isFolder) const
{
    std::lock_guard lock(m_lock);
    keyTitle = d->fullPath;
    isFolder = d->isFolder;
}

void FileListItem::appendKeyTitleSortKeyAndFolder(std::vector<QCollatorSortKey>& keys, bool& isFolder) const
{
    // The item's lock also guards its key cache (sortKeyMutex), so this is the record's one locking.
    std::lock_guard lock(m_lock);
    isFolder = d->isFolder;
    appendKeyTitleSortKeyLocked(keys, d->fullPath);
}

// This is the item's own lock, so a caller holding it must not use the getters or setters, which
// would wait for it for ever.
std::mutex& FileListItem::sortKeyMutex() const
{
    return m_lock;
}

QString FileListItem::imageTitle() const
{
    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("displayShortName")))
        return shortTitle();
    return title();
}

QString FileListItem::shortTitle() const
{
    return textController::makeShortTitleFrom(title());
}

QString FileListItem::normalizedTitle() const
{
    return textController::normalizeString(title());
}

QString FileListItem::normalizedFullPath() const
{
    return textController::normalizeString(fullPath());
}

QString FileListItem::normalizedAliasOriginalPath() const
{
    return textController::normalizeString(aliasOriginalPath());
}

QString FileListItem::sizeString() const
{
    const qint64 size = fileSize();
    // An unknown size gives a null string, while a known size of 0 is still formatted.
    if (size == itemSizeNotFound)
        return QString();
    return textController::sizeStringFromSize(size);
}

QString FileListItem::modificationDateString() const
{
    return textController::getDateStringFrom(modificationDate());
}

// Gives the date, followed by the size if it is known, as in "date / size". Folders show the date
// alone unless the caller asks for more.
QString FileListItem::mainInformation(bool alsoForFolder) const
{
    const QString date = modificationDateString();
    if (isFolder() && !alsoForFolder)
        return date;
    if (fileSize() != itemSizeNotFound) {
        const QString size = sizeString();
        if (!size.isEmpty())
            return date + informationSeparator + size;
    }
    return date;
}

QString FileListItem::subInformation() const
{
    const QString rates = this->rates();
    // With short names switched on, category and writer are placed before the rates. Otherwise the
    // line holds only rates and pixel size, joined by the separator if both are there.
    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("displayShortName")))
        return addInformationString(rates, true, false);
    const QString pixels = pixelImageSizeString();
    if (rates.isEmpty())
        return pixels;
    if (pixels.isEmpty())
        return rates;
    return rates + informationSeparator + pixels;
}

// Builds a line around the given text. Empty parts are skipped together with their separator, so
// no " / " is left at either end.
QString FileListItem::addInformationString(const QString& text, bool withImageSize, bool withFileSize) const
{
    QString line = text.isNull() ? QStringLiteral("") : text;
    auto prepend = [&line](const QString& part) {
        if (part.isEmpty())
            return;
        line = line.isEmpty() ? part : part + informationSeparator + line;
    };
    auto append = [&line](const QString& part) {
        if (part.isEmpty())
            return;
        line = line.isEmpty() ? part : line + informationSeparator + part;
    };
    // Prepending reverses the order, so the writer goes first to end up second: text T, category C
    // and writer W give "C / W / T", with pixel size and file size following.
    prepend(writer());
    prepend(category());
    if (withImageSize)
        append(pixelImageSizeString());
    if (withFileSize && fileSize() != itemSizeNotFound)
        append(sizeString());
    return line;
}

// Relies on the order of the type constants: everything from localNetworkType to smbNetworkType is
// reached through a file path, and everything outside that range is online. A new constant must be
// placed accordingly.
bool FileListItem::isOnline() const
{
    const qint64 type = networkType();
    return type < localNetworkType || type > smbNetworkType;
}

bool FileListItem::isExist() const
{
    // An online item is taken to exist, since finding out would need the server. For the others, a
    // link whose target is gone counts as missing, because QFileInfo::exists follows links.
    if (isOnline())
        return true;
    return QFileInfo::exists(fullPath());
}

int FileListItem::numberOfRates() const
{
    return Rates::getRatesNumberFromRatesTag(rates());
}

float FileListItem::pixelImageSize() const
{
    if (!kindra::isImage(fullPath()))
        return 0.0f;
    const QSizeF size = imageSize();
    if (size.width() == 0 || size.height() == 0)
        return 0.0f;
    // Multiplied as doubles and only then narrowed: 4000 by 3000 gives 12000000. A float holds
    // whole numbers exactly up to 16777216, so larger pixel counts may be rounded.
    return float(double(size.width()) * double(size.height()));
}

QString FileListItem::pixelImageSizeString() const
{
    if (!kindra::isImage(fullPath()))
        return QString();
    const QSizeF size = imageSize();
    if (size.width() == 0 || size.height() == 0)
        return QString();
    // Rounded to whole pixels, so a width of 799.6 and a height of 600 give "800 x 600".
    return QStringLiteral("%1 x %2").arg(std::llround(size.width())).arg(std::llround(size.height()));
}

// Only items of the local type have their file examined. For the others, mounted volumes included,
// the icon comes from the stored folder state or the extension, so drawing a list does not wait
// for the network.
itemPicture FileListItem::icon() const
{
    const Fields fields = snapshot();
    if (fields.networkType == localNetworkType)
        return itemPicture::fromIconName(itemPaths::systemIconNameForFile(fields.fullPath));
    if (fields.isFolder)
        return itemPicture::fromIconName(itemPicture::folderIconName);
    return itemPicture::fromIconName(itemPaths::systemIconNameForExtension(itemPaths::pathExtension(fields.fullPath)));
}

// ---- Access

bool FileListItem::startAccess()
{
    // Only the local type starts access to its path; for all others the result is false and
    // nothing has been started.
    if (networkType() != localNetworkType)
        return false;
    return startAccessPath(fullPath(), false);
}

// ---- Preview

QUrl FileListItem::previewItemURL() const
{
    return QUrl::fromLocalFile(fullPath());
}

QString FileListItem::previewItemTitle() const
{
    return title();
}

// For an alias, both the result and isDirectory describe the target, so an alias whose target is
// gone counts as missing even though the alias file is there.
bool fileExistsAtItem(const FileListItem& item, bool* isDirectory)
{
    const QString alias = item.aliasOriginalPath();
    const QString path = alias.isEmpty() ? item.fullPath() : alias;
    return CanAccessAtSourcePaths::fileExistsAtPath(path, nullptr, isDirectory);
}
