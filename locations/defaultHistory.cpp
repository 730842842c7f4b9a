/*
 * Keeps the reading history: a list of records, read from its archive on first use, searched and
 * changed in memory, and written back as a whole. The list, the pending items and the search text
 * are guarded by the store's lock, which has to be re-entrant because locked methods call each
 * other. File writes and slow file-system checks go to the history queue, where barriers keep them
 * in order. A viewer's state becomes a record through doSaveHistoryAtViewer and fillHistoryItem;
 * lookups by path find the record again, and a book that was moved is followed through its
 * bookmark. renewHistory compares the records with the disk and turns the differences into rename
 * and remove events.
 */
#include "locations/defaultHistory.h"

#include "ftp/ftpServer.h"
#include "items/FileListItem.h"
#include "locations/locationsApplication.h"
#include "locations/viewerHistoryState.h"
#include "platform/Bookmark.h"
#include "platform/DispatchQueue.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotices.h"
#include "platform/VolumeMounter.h"
#include "platform/VolumePresence.h"
#include "platform/WholeFile.h"
#include "platform/XdgFolders.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"
#include "support/textcontroller/textFolding.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

const QString historyFileName = QStringLiteral("history.plist");
const QString unreadableSuffix = QStringLiteral(".unreadable-");

QString localized(const char* text)
{
    return QCoreApplication::translate("defaultHistory", text);
}

// These are source types of the viewer state; they only decide whether the source's server is
// taken along. The network type, where 2 needs a server, is a separate value.
bool isFtpSourceType(int type)
{
    return type == 5 || type == 6;
}

} // namespace

defaultHistory& defaultHistory::sharedInstance()
{
    // Made once, from whichever thread asks first, and kept until the program ends.
    static defaultHistory* shared = [] {
        auto* history = new defaultHistory();
        defaultHistoryInterface::setSharedInstance(history);
        return history;
    }();
    return *shared;
}

// Only a null path selects the application's data folder; an empty but non-null one is used as
// given. The batch callback holds a plain pointer to this store, which is why the destructor has
// to cancel and wait.
defaultHistory::defaultHistory(const QString& historyFilePath)
    : m_historyPath(historyFilePath.isNull() ? platform::applicationDataFolder() + QLatin1Char('/') + historyFileName
                                             : historyFilePath)
    , m_workingQueue(platform::DispatchQueue::create(QStringLiteral("rupek.tavrin2.history.com"), true))
    , m_batch(std::make_unique<platform::Coalescer>([this] { startProcessEventItems(); }, batchDelaySeconds))
{
    defaultHistoryItem::registerArchiveClass();
    // Records read the browser items of FTP books through the item model's entry for our own files.
    defaultHistoryItem::setFileItemDecoder([](const QByteArray& archive) -> platform::KeyedObject {
        return FileListItem::unarchivedItemFromTrustedData(archive);
    });
}

defaultHistory::~defaultHistory()
{
    // The pending batch is cancelled before the wait, so that the wait below has only work already
    // on the queue to let through.
    m_batch->cancel();
    // A batch still running refers to this store; let it end first.
    m_workingQueue->barrierSync([] {});
    // A store made with a path of its own is not the registered one and must leave the shared
    // pointer alone.
    if (defaultHistoryInterface::sharedInstance() == this)
        defaultHistoryInterface::setSharedInstance(nullptr);
}

QString defaultHistory::historyPath() const
{
    return m_historyPath;
}

qint64 defaultHistory::saveLimitNumber()
{
    // A limit out of range or not a number (a damaged or hand-edited setting) would erase the history at
    // the next save: it counts as the default.
    const QVariant limit = platform::UserDefaults::standard().objectForKeyWithinRule(
        { QStringLiteral("historySaveLimitNumber"), 0, double(maxSaveLimitNumber) });
    // Zero is a valid limit: checkLimitNumber then removes every record. The clamp bounds the
    // value once more after its conversion to an integer.
    return limit.isValid() ? std::clamp<qint64>(limit.toLongLong(), 0, maxSaveLimitNumber) : defaultSaveLimitNumber;
}

// ---- The file

void defaultHistory::loadHistoryIfNeeded()
{
    // The acquire pairs with the release store at the end: a thread that sees true also sees the
    // filled list. This keeps the common case free of locks.
    if (m_loaded.load(std::memory_order_acquire))
        return;
    QList<std::shared_ptr<defaultHistoryItem>> items;
    {
        // Only one thread reads the file; the store's lock is not held meanwhile.
        std::lock_guard<std::mutex> guard(m_loadMutex);
        // A thread that waited for the mutex may find the work already done.
        if (m_loaded.load(std::memory_order_acquire))
            return;
        items = readHistoryFile();
    }
    platform::synchronized(this, [&] {
        // Between reading the file and taking this lock, another thread may have installed its
        // list, or removeHistoryFile may have cleared the store. The list just read is then
        // dropped, so cleared records do not come back.
        if (m_loaded.load(std::memory_order_acquire))
            return;
        m_historyDataArray = items;
        m_loaded.store(true, std::memory_order_release);
    });
}

// Nothing at the path, or a folder there, is simply an empty history. A file that cannot be read
// or decoded is moved aside and reported, and the history starts empty. The error text begins as
// the reading failure and is handed to the decoder when the bytes were read.
QList<std::shared_ptr<defaultHistoryItem>> defaultHistory::readHistoryFile()
{
    platform::removeStaleWholeFileTemporaries(m_historyPath);
    const platform::wholeFileContents file
        = platform::readWholeFile(m_historyPath, defaultHistoryItem::maxHistoryFileSize);
    if (file.status == platform::wholeFileStatus::absent || file.status == platform::wholeFileStatus::folder)
        return {};
    QString error = file.reason;
    std::optional<QList<std::shared_ptr<defaultHistoryItem>>> items;
    if (file.status == platform::wholeFileStatus::read)
        items = defaultHistoryItem::itemsWithArchivedData(file.bytes, &error);
    // A decoded list without records is a valid history and is returned as such; only a missing
    // value means that the file was unusable.
    if (items)
        return *items;
    // The next write would replace the file and the user's history with it: keep a copy aside first.
    const QString aside = setAsideUnreadableFile();
    // The message names the copy, so it is given only when the file could be moved.
    if (!aside.isEmpty()) {
        platform::UserNotices::tellOnce(QStringLiteral("historyDamaged:") + m_historyPath,
            localized("The reading history could not be read (%1). It starts again empty; the old file was kept "
                      "as %2.")
                .arg(error, aside));
    }
    return {};
}

QString defaultHistory::setAsideUnreadableFile()
{
    const QFileInfo info(m_historyPath);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    QString target = m_historyPath + unreadableSuffix + stamp;
    // Two files set aside in the same millisecond would share a name; the second gets "-1"
    // appended, the next "-2".
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = m_historyPath + unreadableSuffix + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(m_historyPath, target))
        return QString();
    // The pattern includes the suffix, so the pruning below sees only copies set aside from this
    // history file and not the history itself.
    QDir folder = info.absoluteDir();
    QStringList copies
        = folder.entryList({ info.fileName() + unreadableSuffix + QLatin1Char('*') }, QDir::Files, QDir::Name);
    // Names carry their UTC time, so name order is age order.
    while (copies.size() > keptUnreadableCopies)
        folder.remove(copies.takeFirst());
    return target;
}

// The list is encoded under the store's lock, so it cannot change halfway, but the disk is written
// after the lock is released and lookups need not wait for it. An empty archive means failure and
// leaves the file as it is. Mode 0600 lets only the owner read and write the history.
bool defaultHistory::writeHistoryFile()
{
    QString error;
    const QByteArray data = platform::synchronized(
        this, [&] { return defaultHistoryItem::archivedDataWithItems(m_historyDataArray, &error); });
    if (data.isEmpty())
        return false;
    const platform::wholeFileWritten written = platform::writeWholeFile(m_historyPath, data, 0600);
    if (!written.ok) {
        platform::UserNotices::tellOnce(QStringLiteral("historyNotSaved:") + m_historyPath,
            localized("The reading history could not be saved (%1). The history saved before is kept.")
                .arg(written.reason));
    }
    return written.ok;
}

// The barrier lets earlier work on the history queue finish before the write and returns once it
// is done, so the result is that of this very write.
bool defaultHistory::writeHistoryFileInOrder()
{
    bool written = false;
    m_workingQueue->barrierSync([&] { written = writeHistoryFile(); });
    return written;
}

// ---- Saving

void defaultHistory::saveHistoryAtViewer(const viewerHistoryState& state)
{
    loadHistoryIfNeeded();
    doSaveHistoryAtViewer(state);
}

// Turns the viewer's state into a record, or does nothing when the state is not ready: no read
// group, still loading, no items or no current source. The record is keyed by the outermost source
// if there is one, so a book opened inside another is found again under the outer path.
void defaultHistory::doSaveHistoryAtViewer(const viewerHistoryState& state)
{
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString saveKey = QStringLiteral("viewerIsSaveHistory");
    // A setting that was never stored counts as on; only a stored false stops the saving.
    if (defaults.objectForKey(saveKey).isValid() && !defaults.boolForKey(saveKey))
        return;
    if (!state.hasReadGroup || state.isProgressLoading || state.numberOfItems <= 0 || !state.currentSource)
        return;
    const viewerHistorySourceState& source = *state.currentSource;
    QString path;
    std::shared_ptr<ftpServer> server;
    if (state.outermostSource) {
        path = state.outermostSource->fullPath;
        if (isFtpSourceType(state.outermostSource->type))
            server = state.outermostSource->ftpServer;
    } else {
        path = state.currentItemSourcePath;
        if (isFtpSourceType(source.type))
            server = source.ftpServer;
    }
    const int networkType = source.networkType;
    // An address with the FTP header is accepted only for network type 2, and that type only with
    // a server, since its record is built from the server's data and not from a bookmark.
    if (path.isEmpty() || (path.contains(tavoFtpHeader) && networkType != 2) || (networkType == 2 && !server))
        return;
    loadHistoryIfNeeded();
    // The bookmark needs the file system: made before the lock, so lookups on the main thread never wait for it.
    const QByteArray bookmark = networkType != 2 ? getBookmarkFromPath(path) : QByteArray();
    // Lookup, creation and saving share one lock, so two threads saving the same path cannot both
    // find nothing and create a record each. An existing record is filled again and so keeps what
    // the state does not supply.
    platform::synchronized(this, [&] {
        std::shared_ptr<defaultHistoryItem> item = getHistoryItemAtPath(path, QString());
        if (!item)
            item = defaultHistoryItem::create();
        fillHistoryItem(item, state, path, networkType, server, bookmark);
        saveHistoryItem(item);
    });
}

// The record is only built here; it does not enter the history list.
std::shared_ptr<defaultHistoryItem> defaultHistory::makeHistoryItemAtViewer(
    const viewerHistoryState& state, const QString& keyPath, int networkType, const std::shared_ptr<ftpServer>& server)
{
    std::shared_ptr<defaultHistoryItem> item = defaultHistoryItem::create();
    updateHistoryItemAtViewer(item, state, keyPath, networkType, server);
    return item;
}

void defaultHistory::updateHistoryItemAtViewer(const std::shared_ptr<defaultHistoryItem>& item,
    const viewerHistoryState& state, const QString& keyPath, int networkType, const std::shared_ptr<ftpServer>& server)
{
    fillHistoryItem(
        item, state, keyPath, networkType, server, networkType != 2 ? getBookmarkFromPath(keyPath) : QByteArray());
}

// The tests come before the first setter: without a bookmark, or without a server for network type
// 2, the item is left entirely as it was. The bookmark is passed in ready-made so that this can
// run under the store's lock without making one.
void defaultHistory::fillHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, const viewerHistoryState& state,
    const QString& keyPath, int networkType, const std::shared_ptr<ftpServer>& server, const QByteArray& bookmark)
{
    if (!item)
        return;
    platform::KeyedObject fileItem;
    if (networkType != 2) {
        if (bookmark.isEmpty())
            return;
    } else {
        if (!server)
            return;
        bool isFolder = false;
        // A key item path means that something inside the source was being read, so the source is
        // taken as a folder. Otherwise the outermost source decides, and after it the current one.
        if (!state.keyItemPath.isEmpty())
            isFolder = true;
        else if (state.outermostSource)
            isFolder = state.outermostSource->isFolder;
        else if (state.currentSource)
            isFolder = state.currentSource->isFolder;
        std::shared_ptr<FileListItem> ftpItem = FileListItem::initWithFtp(keyPath, server->idString(),
            server->passwordString(), server->port(), server->isPassiveMode(), server->encoding());
        if (ftpItem)
            ftpItem->setIsFolder(isFolder);
        fileItem = ftpItem;
    }
    item->setFullPath(keyPath);
    item->setCurrentIndex(state.currentIndexForHistory);
    item->setTotalPageNumber(state.totalPageNumberForHistory);
    item->setIsSpread(state.isSpread);
    item->setIsRtl(state.isRtl);
    item->setFirstPageIsCover(state.firstPageIsCover);
    item->setOpenSubFolder(state.isOpenSubFolders);
    item->setScalingOption(state.scalingOption);
    item->setZoomFactor(state.zoomFactor);
    item->setViewerOnlyEffectsDict(state.viewerEffects);
    item->setViewerItemEffectsDict(state.itemEffects);
    item->setLastSavedDate(QDateTime::currentDateTimeUtc());
    // Category 1 marks a movie and 0 everything else; getHistoryDataOfImages selects by the 0.
    item->setCategory(kindra::isMovie(keyPath) ? 1 : 0);
    item->setNetworkType(networkType);
    item->setSortOrder(state.sortOrder);
    item->setTrimmingMargin(state.trimmingMargin);
    item->setAutoTrimTolerance(state.autoTrimTolerance);
    // An empty list does not overwrite: a record being updated keeps the page bookmarks it already
    // has.
    if (!state.bookmarkedItems.isEmpty())
        item->setBookmarkedItems(state.bookmarkedItems);
    if (networkType == 2) {
        item->setFileItem(fileItem);
    } else {
        item->setBookmark(bookmark);
    }
    checkLastPageOfItem(item);
    // volumeWasMountedAtItem reads this address later to tell a deleted book from one whose
    // network volume is not mounted.
    if ((networkType == 0 || networkType == 1) && state.currentSource && !state.currentSource->volumeUrl.isEmpty())
        item->setFileURL(state.currentSource->volumeUrl);
}

// Builds a record without a viewer, as page 1 of 1. Network type 2 relies on the given file item;
// for the others a bookmark is required, and null is returned when none can be made.
std::shared_ptr<defaultHistoryItem> defaultHistory::makeHistoryItemWithKeyPath(
    const QString& path, int networkType, const std::shared_ptr<FileListItem>& fileItem)
{
    std::shared_ptr<defaultHistoryItem> item = defaultHistoryItem::create();
    item->setFullPath(path);
    item->setLastSavedDate(QDateTime::currentDateTimeUtc());
    item->setCategory(kindra::isMovie(path) ? 1 : 0);
    item->setNetworkType(networkType);
    if (networkType != 2) {
        const QByteArray bookmark = getBookmarkFromPath(path);
        if (bookmark.isEmpty())
            return nullptr;
        item->setBookmark(bookmark);
    } else {
        item->setFileItem(fileItem);
    }
    item->setCurrentIndex(1);
    item->setTotalPageNumber(1);
    return item;
}

bool defaultHistory::saveFileHistoryAtPath(const QString& path, const std::shared_ptr<FileListItem>& item)
{
    if (!kindra::isMovie(path))
        return false;
    // Only an item of network type 2 keeps its type. Others, and a missing item, are recorded as
    // -1 and therefore by bookmark.
    const int networkType = item && item->networkType() == 2 ? 2 : -1;
    if (std::shared_ptr<defaultHistoryItem> record = makeHistoryItemWithKeyPath(path, networkType, item))
        saveHistoryItem(record);
    return false;
}

void defaultHistory::checkLastPageOfItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (item)
        item->checkLastPage();
}

// ---- Reading

QList<std::shared_ptr<defaultHistoryItem>> defaultHistory::getHistoryData()
{
    loadHistoryIfNeeded();
    // The caller gets a list of its own, which later additions and removals do not touch. The
    // records in it are the same shared objects, so a change to one of them is seen everywhere.
    return platform::synchronized(this, [&] { return m_historyDataArray; });
}

// Tests against the search text set last, not against a passed one; with no text set every record
// matches.
bool defaultHistory::nameMatchesSearchText(const std::shared_ptr<defaultHistoryItem>& item)
{
    const QString text = lastSearchText();
    return text.isEmpty() || foldedStringContains(item->fileName(), text);
}

QList<std::shared_ptr<defaultHistoryItem>> defaultHistory::getHistoryDataWithSearchText(const QString& searchText)
{
    loadHistoryIfNeeded();
    return platform::synchronized(this, [&] {
        if (searchText.isEmpty())
            return m_historyDataArray;
        // The search text is folded once, before the loop, and each file name is folded the same
        // way, so both sides are compared in one form.
        const QString folded = foldedSearchString(searchText);
        QList<std::shared_ptr<defaultHistoryItem>> found;
        for (const std::shared_ptr<defaultHistoryItem>& item : std::as_const(m_historyDataArray)) {
            if (foldedSearchString(item->fileName()).contains(folded))
                found.append(item);
        }
        return found;
    });
}

QList<std::shared_ptr<defaultHistoryItem>> defaultHistory::getHistoryDataOfImages()
{
    QList<std::shared_ptr<defaultHistoryItem>> books;
    for (const std::shared_ptr<defaultHistoryItem>& item : getHistoryData()) {
        if (item->category() == 0)
            books.append(item);
    }
    return books;
}

qint64 defaultHistory::numberOfHistoryOfImages()
{
    return getHistoryDataOfImages().size();
}

qint64 defaultHistory::numberOfHistory()
{
    return getHistoryData().size();
}

qint64 defaultHistory::numberOfHistoryWithSearchText(const QString& searchText)
{
    return getHistoryDataWithSearchText(searchText).size();
}

// Rows count within the filtered list, so the search text has to be the one the row was taken
// from. The range test and the access use the same copy, which another thread cannot shorten in
// between.
std::shared_ptr<defaultHistoryItem> defaultHistory::getHistoryItemAtIndex(qint64 row, const QString& searchText)
{
    const QList<std::shared_ptr<defaultHistoryItem>> list = getHistoryDataWithSearchText(searchText);
    if (row < 0 || row >= list.size())
        return nullptr;
    return list.at(row);
}

// Compares object identity, not paths: another record of the same book is not found. A missing
// record gives IndexSet::NotFound, not -1.
qint64 defaultHistory::getIndexOfItem(const std::shared_ptr<defaultHistoryItem>& item, const QString& searchText)
{
    if (!item)
        return platform::IndexSet::NotFound;
    const qsizetype row = getHistoryDataWithSearchText(searchText).indexOf(item);
    return row < 0 ? platform::IndexSet::NotFound : qint64(row);
}

// Paths must match exactly here, without the other spellings that getHistoryItemAtPath tries.
// Several rows can result when records share a path.
platform::IndexSet defaultHistory::getIndexesOfPath(const QString& path, const QString& searchText)
{
    platform::IndexSet rows;
    if (path.isEmpty())
        return rows;
    const QList<std::shared_ptr<defaultHistoryItem>> list = getHistoryDataWithSearchText(searchText);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i)->fullPath() == path)
            rows.addIndex(i);
    }
    return rows;
}

// Tries the path as given, then its un-normalised and its normalised form, and stops at the first
// form that matches, so an exact match wins. Of several matches the first in list order is
// returned and the others are handed to removeHistoryItem. A lookup can therefore change the
// history.
std::shared_ptr<defaultHistoryItem> defaultHistory::getHistoryItemAtPath(const QString& path, const QString& searchText)
{
    if (path.isEmpty())
        return nullptr;
    loadHistoryIfNeeded();
    return platform::synchronized(this, [&]() -> std::shared_ptr<defaultHistoryItem> {
        const QList<std::shared_ptr<defaultHistoryItem>> list = getHistoryDataWithSearchText(searchText);
        if (list.isEmpty())
            return nullptr;
        QList<std::shared_ptr<defaultHistoryItem>> candidates;
        for (const QString& form :
            { path, textController::unNormalizeString(path), textController::normalizeString(path) }) {
            for (const std::shared_ptr<defaultHistoryItem>& item : list) {
                if (item->fullPath() == form)
                    candidates.append(item);
            }
            if (!candidates.isEmpty())
                break;
        }
        if (candidates.isEmpty())
            return nullptr;
        // Repeated records of one path go with the next batch.
        for (qsizetype i = 1; i < candidates.size(); ++i)
            removeHistoryItem(candidates.at(i), historyRemoveRecord);
        return candidates.first();
    });
}

// The order of the source paths decides: the first one with a record wins. The path returned is
// the caller's spelling, which may differ from the one in the record.
std::optional<defaultHistoryInfo> defaultHistory::getHistoryInfosAtReadGroup(
    const QStringList& sourcePaths, const QString& searchText)
{
    for (const QString& path : sourcePaths) {
        if (std::shared_ptr<defaultHistoryItem> item = getHistoryItemAtPath(path, searchText))
            return defaultHistoryInfo { path, item };
    }
    return std::nullopt;
}

// Searches the list passed in, not the store's own, and only for the exact path.
bool defaultHistory::isExistHistoryItemAtPath(
    const QString& path, const QList<std::shared_ptr<defaultHistoryItem>>& list)
{
    return platform::synchronized(this, [&] {
        return std::any_of(list.cbegin(), list.cend(),
            [&](const std::shared_ptr<defaultHistoryItem>& item) { return item->fullPath() == path; });
    });
}

// A path that still exists is returned as it is. Otherwise the bookmark is followed, and the
// record is renamed to the place found, so the next call succeeds directly. An empty result means
// that the book was not found or lies in a Trash.
QString defaultHistory::getOpenPathAtItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (!item)
        return QString();
    const QString path = item->fullPath();
    if (!path.isEmpty() && QFileInfo::exists(path))
        return path;
    const std::optional<historyResolvedUrlInfo> info = getResolvedUrlInfoFromItem(item);
    if (info && !info->resolvedPath.isEmpty()) {
        renameHistoryItem(item, info->resolvedPath);
        return info->resolvedPath;
    }
    return QString();
}

QString defaultHistory::getOpenPathAtIndex(qint64 row)
{
    return getOpenPathAtItem(getHistoryItemAtIndex(row, QString()));
}

// The rows belong to the unfiltered list. Books that cannot be found are left out, so the result
// can be shorter than the set of rows and does not line up with it.
QStringList defaultHistory::getOpenPathsAtIndexes(const platform::IndexSet& rows)
{
    QStringList paths;
    for (const qint64 row : rows) {
        const QString path = getOpenPathAtIndex(row);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QByteArray defaultHistory::getBookmarkFromPath(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    const QByteArray data = platform::Bookmark::shared()->bookmarkDataForPath(path);
    return data.isEmpty() ? QByteArray() : data;
}

// There are two kinds of failure: no value when the record has no bookmark or its network type is
// outside -1 to 1, and a value with an empty path when the bookmark leads nowhere or into a Trash.
std::optional<historyResolvedUrlInfo> defaultHistory::getResolvedUrlInfoFromItem(
    const std::shared_ptr<defaultHistoryItem>& item)
{
    if (!item)
        return std::nullopt;
    const qint32 networkType = item->networkType();
    const QByteArray bookmark = item->bookmark();
    if (networkType < -1 || networkType > 1 || bookmark.isEmpty())
        return std::nullopt;
    const platform::BookmarkResolution resolution
        = platform::Bookmark::shared()->resolveBookmarkDataFollowingMove(bookmark);
    historyResolvedUrlInfo info;
    info.isStale = resolution.isStale;
    if (!resolution.path.isEmpty() && !platform::isInTrash(resolution.path))
        info.resolvedPath = resolution.path;
    return info;
}

std::optional<historyResolvedUrlInfo> defaultHistory::getResolvedUrlInfoFromPath(const QString& path)
{
    return getResolvedUrlInfoFromItem(getHistoryItemAtPath(path, QString()));
}

// Checks that the recorded volume address is reachable as a path, not that the book exists. A
// record without an address counts as not mounted, so renewalEvents keeps such a network book.
bool defaultHistory::volumeWasMountedAtItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (!item)
        return false;
    const QUrl url = item->fileURL();
    if (url.isEmpty())
        return false;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return !path.isEmpty() && QFileInfo::exists(path);
}

QIcon defaultHistory::getGenericIcon(const QString& path, bool isFolder)
{
    if (isFolder)
        return QFileIconProvider().icon(QFileIconProvider::Folder);
    const QString extension = QFileInfo(path).suffix().toLower();
    // Only the extension is matched, on a made-up name, so the file itself is not opened and need
    // not exist.
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

QString defaultHistory::lastSearchText() const
{
    return platform::synchronized(this, [&] { return m_lastSearchText; });
}

void defaultHistory::setLastSearchText(const QString& text)
{
    platform::synchronized(this, [&] { m_lastSearchText = text.isNull() ? QString("") : text; });
}

// ---- Other operations

void defaultHistory::renameHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, const QString& newPath)
{
    if (!item || newPath.isEmpty())
        return;
    const QString oldPath = item->fullPath();
    const QString keyPath = item->keyItemPath();
    // Only a leading folder part is the book's path inside the key path; a match elsewhere is a coincidence.
    if (!keyPath.isEmpty() && !oldPath.isEmpty()) {
        // When "/b/x" moves to "/c/y", the key path "/b/x/ch1/p.png" becomes "/c/y/ch1/p.png". The
        // added slash keeps "/b/xy/p.png" from being taken as a part of "/b/x".
        if (keyPath == oldPath)
            item->setKeyItemPath(newPath);
        else if (keyPath.startsWith(oldPath + QLatin1Char('/')))
            item->setKeyItemPath(newPath + keyPath.mid(oldPath.size()));
    }
    item->setFullPath(newPath);
}

void defaultHistory::removeWasReadStatusAtItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (item && item->wasRead())
        item->setWasRead(false);
}

// Does nothing while the list is within the limit, not even sorting it. Above it, the list is put
// in order from newest to oldest and the tail is cut. The rows returned count in that sorted list.
historyLimitResult defaultHistory::checkLimitNumber()
{
    return platform::synchronized(this, [&] {
        historyLimitResult result;
        const qint64 limit = saveLimitNumber();
        if (m_historyDataArray.size() <= limit)
            return result;
        std::stable_sort(m_historyDataArray.begin(), m_historyDataArray.end(),
            [](const std::shared_ptr<defaultHistoryItem>& a, const std::shared_ptr<defaultHistoryItem>& b) {
                const QDateTime da = a->lastSavedDate();
                const QDateTime db = b->lastSavedDate();
                // Records without a valid date go last and are the first to be cut. Two of them
                // compare as equal, which the sort requires, and keep their order.
                if (!db.isValid())
                    return da.isValid();
                return da.isValid() && da > db;
            });
        // With 105 records and a limit of 100, this is the range from row 100 with length 5.
        result.removedIndexes.addIndexesInRange({ limit, m_historyDataArray.size() - limit });
        // The open paths must be collected before the resize, while these rows still exist in the
        // list.
        result.removedOpenPaths = getOpenPathsAtIndexes(result.removedIndexes);
        m_historyDataArray.resize(limit);
        return result;
    });
}

void defaultHistory::updateSaveLimitNumber()
{
    loadHistoryIfNeeded();
    // The open paths of the removed records may need file-system calls: run it on the history queue.
    m_workingQueue->barrierSync([&] {
        const historyLimitResult removed = checkLimitNumber();
        // The block already runs as a barrier, so the plain write is used here rather than the one
        // that queues another barrier. Observers are told only when records were removed and the
        // shorter list reached the file.
        if (removed.removedIndexes.isEmpty() || !writeHistoryFile())
            return;
        QVariantMap info;
        info.insert(QStringLiteral("historySaveResult"), int(historySaveResultRemoved));
        info.insert(QStringLiteral("fileRemoveIndexes"), QVariant::fromValue(removed.removedIndexes));
        if (!removed.removedOpenPaths.isEmpty())
            info.insert(QStringLiteral("fileRemovePaths"), removed.removedOpenPaths);
        postNotificationInMainThread(info);
    });
}

// Builds the question without showing it; the caller owns the box and runs it. Return chooses OK
// and Escape chooses Cancel.
std::unique_ptr<QMessageBox> defaultHistory::removeAlert()
{
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Warning);
    alert->setText(localized("Do you want clear all of history?"));
    alert->setInformativeText(localized("You can't recover history."));
    QPushButton* ok = alert->addButton(localized("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = alert->addButton(localized("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(static_cast<QAbstractButton*>(cancel));
    return alert;
}

bool defaultHistory::removeHistoryFile()
{
    bool removed = false;
    // The batch is cancelled first, and the barrier then lets one that is already running finish,
    // so its results are cleared along with the rest.
    m_batch->cancel();
    m_workingQueue->barrierSync([&] {
        // Clearing drops the list and what is pending, so no later write brings back what was cleared.
        platform::synchronized(this, [&] {
            m_historyDataArray.clear();
            m_processItems.clear();
            // The store counts as loaded even if it had not read the file yet; otherwise the next
            // lookup would read the old history if the file could not be deleted.
            m_loaded.store(true, std::memory_order_release);
        });
        const QFileInfo info(m_historyPath);
        // exists() follows links and is false for a link whose target is gone, so the link is
        // tested for separately and removed too. No file at all counts as success.
        if (!info.exists() && !info.isSymLink())
            removed = true;
        else
            removed = QFile::remove(m_historyPath);
    });
    postNotificationInMainThread({}, false);
    return removed;
}

void defaultHistory::openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (!item)
        return;
    // The task holds the record and not the store, so it can run after the store is gone. The
    // paths are read when it runs, so a rename made in the meantime counts.
    platform::mainQueue()->async([item] {
        const QString path = item->fullPath();
        if (path.isEmpty())
            return;
        const QString keyPath = item->keyItemPath();
        // The item inside the book is preferred while it exists; otherwise the book itself is
        // opened.
        const QString target = !keyPath.isEmpty() && QFileInfo::exists(keyPath) ? keyPath : path;
        if (locationsApplication* application = locationsApplication::shared())
            application->openInViewer({ QUrl::fromLocalFile(target) });
    });
}

void defaultHistory::displayNetworkFileAlert(const std::shared_ptr<defaultHistoryItem>& item, QWidget* window)
{
    if (!item)
        return;
    QApplication::beep();
    // open() returns at once, so the box cannot live on the stack; it deletes itself when closed.
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(localized("Failed to Find Network Volume"));
    alert->setInformativeText(
        localized("\"%1\" belongs to AFP or SMB volume.\nPlease mount corresponding network volume")
            .arg(item->fileName()));
    alert->setDefaultButton(alert->addButton(localized("OK"), QMessageBox::AcceptRole));
    alert->open();
}

// Takes a snapshot of the list and the mount roots on the calling thread and leaves the disk
// checks to the queue. The task uses this store, which the destructor's barrier keeps alive until
// the task has ended.
void defaultHistory::renewHistory()
{
    loadHistoryIfNeeded();
    const QList<std::shared_ptr<defaultHistoryItem>> snapshot = getHistoryData();
    const std::shared_ptr<platform::VolumeMounter> mounter = platform::VolumeMounter::shared();
    const QStringList mountRoots = mounter ? mounter->mountRoots() : QStringList();
    // A dead network mount can hang a file-system call: the checks run on the history queue.
    m_workingQueue->barrierAsync(
        [this, snapshot, mountRoots] { registerProcessItemsFromEventItems(renewalEvents(snapshot, mountRoots)); });
}

// Changes nothing itself and only reports what should happen: a rename for a book that its
// bookmark finds elsewhere, a removal for one that is gone while its volume is present, and a
// removal for repeated paths. In doubt a record stays.
QList<historyEvent> defaultHistory::renewalEvents(
    const QList<std::shared_ptr<defaultHistoryItem>>& snapshot, const QStringList& mountRoots)
{
    QList<historyEvent> events;
    std::optional<QStringList> mountedVolumes;
    for (qsizetype i = snapshot.size() - 1; i >= 0; --i) {
        const std::shared_ptr<defaultHistoryItem>& item = snapshot.at(i);
        const qint32 networkType = item->networkType();
        // Types outside -1 to 1 have no usable bookmark and are not checked on disk; the pass over
        // repeated paths below still includes them.
        if (networkType < -1 || networkType > 1)
            continue;
        const QString path = item->fullPath();
        // A book lying in a Trash counts as missing although its file exists.
        if (!path.isEmpty() && QFileInfo::exists(path) && !platform::isInTrash(path))
            continue;
        const std::optional<historyResolvedUrlInfo> info = getResolvedUrlInfoFromItem(item);
        // A path found through the bookmark leads to a rename only when the bookmark is reported
        // stale; otherwise the record goes on to the removal tests.
        if (info && info->isStale && !info->resolvedPath.isEmpty()) {
            historyEvent rename;
            rename.eventCategory = historyEventRename;
            rename.filePath = path;
            rename.fileDestPath = info->resolvedPath;
            events.append(rename);
            continue;
        }
        // For network types 0 and 1 the recorded volume address decides; -1 is judged by the
        // mounted volumes below.
        if (networkType != -1 && !volumeWasMountedAtItem(item))
            continue;
        // A book on an unplugged disk is kept until its volume is back and the book is seen gone.
        if (networkType == -1) {
            // The volumes are listed at the first record that needs them and reused for the rest,
            // so a history without missing local books does not ask for them.
            if (!mountedVolumes)
                mountedVolumes = platform::mountedVolumePaths();
            if (!platform::volumeOfPathIsPresent(path, mountRoots, *mountedVolumes))
                continue;
        }
        if (std::optional<historyEvent> remove
            = getRemoveEventItemFromTarget(QVariant::fromValue(item), historyRemoveRecord))
            events.append(*remove);
    }
    // Of records sharing a path, the first in list order stays.
    QSet<QString> seen;
    // For the paths A, B, A the third record gets a removal event. getHistoryItemAtPath keeps the
    // first one too, so both agree on which record survives.
    for (const std::shared_ptr<defaultHistoryItem>& item : snapshot) {
        const QString path = item->fullPath();
        if (!seen.contains(path)) {
            seen.insert(path);
            continue;
        }
        if (std::optional<historyEvent> remove
            = getRemoveEventItemFromTarget(QVariant::fromValue(item), historyRemoveRecord))
            events.append(*remove);
    }
    return events;
}
