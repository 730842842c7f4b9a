/*
 * Queues folder listings, holds the resulting source and answers the views' questions from it.
 * addItemSourceByItem numbers a listing and queues its operation, which reports back through
 * processAtItemSource or processFailed; these put the source in place or drop it, then tell the
 * delegate. Reports numbered below the newest listing are ignored. Queries and changes take a copy
 * of the current source under m_itemSourceLock, work on it unlocked, and give a neutral answer
 * when there is none. Additions and renames also go on to the file-information service. A batch of
 * changes must be published before it is finished.
 */
#include "items/fileItemSourceManager.h"

#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/commonItemViewControllerInterface.h"
#include "items/contentViewControllerInterface.h"
#include "items/fileInformationService.h"
#include "items/fileItemSourceAsyncOperation.h"
#include "platform/MainThread.h"
#include "support/textcontroller/textController.h"

namespace {

const QString makingQueueName = QStringLiteral("rupek.tavrin2.fileItemSourceManager.making");
const QString thumbQueueName = QStringLiteral("rupek.tavrin2.fileItemSourceManager.thumbnails");
const QString waitingInfoQueueName = QStringLiteral("rupek.tavrin2.fileItemSourceManager.waitingInfo");

// A path without trailing slashes ("/" stays), so "/a/b/" and "/a/b" name one folder.
QString withoutTrailingSlash(QString path)
{
    // "/a//" loses one slash per round and ends as "/a"; the size test stops "//" at "/" instead
    // of emptying it.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The enclosing folder of a path; empty when there is none left to walk to.
QString enclosingFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path == QStringLiteral("/"))
        return QString();
    // "/a/b" gives "/a", and "/a" gives "/" because its only slash is at 0, where left(0) would
    // have given an empty string.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

std::shared_ptr<fileItemSourceManager> fileItemSourceManager::initWithBrowser(
    browserControllerInterface* browserCtr, const std::weak_ptr<itemSourceManagerDelegate>& delegate)
{
    // The constructor is private, so std::make_shared could not reach it. The callbacks are
    // attached here and not in the constructor, because a weak pointer to the manager exists only
    // once a shared pointer owns it.
    std::shared_ptr<fileItemSourceManager> manager(new fileItemSourceManager(browserCtr, delegate));
    const std::weak_ptr<fileItemSourceManager> weakManager = manager;
    // The coalescer is a member of the manager, so an owning capture would form a cycle and the
    // manager would never be released. The constructor left the action empty; it must be set
    // before updateThumbnailsWithDelay is used.
    manager->m_updateThumbnailsCoalescer.setAction([weakManager] {
        if (const std::shared_ptr<fileItemSourceManager> self = weakManager.lock())
            self->updateThumbnails();
    });
    manager->m_fileInformationObserver = fileInformationService::sharedInstance().notificationCenter().addObserver(
        fileIformationWasUpdateNotificationName, nullptr, [weakManager](const platform::Notification& notification) {
            // The lock keeps the manager alive until the handler returns, even if its holder lets
            // go meanwhile.
            if (const std::shared_ptr<fileItemSourceManager> self = weakManager.lock())
                self->reloadInformationWithNotification(notification);
        });
    return manager;
}

// The browser is kept as a plain pointer, with a QPointer beside it when it is also a QObject. The
// flag remembers which case held at the start, since a null QPointer alone could mean either
// "gone" or "never a QObject".
fileItemSourceManager::fileItemSourceManager(
    browserControllerInterface* browserCtr, const std::weak_ptr<itemSourceManagerDelegate>& delegate)
    : m_browserCtr(browserCtr)
    , m_browserObject(dynamic_cast<QObject*>(browserCtr))
    , m_browserIsObject(dynamic_cast<QObject*>(browserCtr) != nullptr)
    , m_delegate(delegate)
    , m_makingQueue(makingQueueName)
    , m_thumbQueue(thumbQueueName)
    , m_waitingInfoQueue(waitingInfoQueueName)
    , m_updateThumbnailsCoalescer({}, updateThumbnailsDelay)
{
    // With a width of one, two listings never run side by side, so a newer one waits for the
    // running one to finish or give up.
    m_makingQueue.setMaxConcurrentOperationCount(makingQueueWidth);
    m_thumbQueue.setMaxConcurrentOperationCount(thumbQueueWidth);
    m_waitingInfoQueue.setMaxConcurrentOperationCount(waitingInfoQueueWidth);
}

fileItemSourceManager::~fileItemSourceManager()
{
    // Uses the token stored by initWithBrowser. The service is a shared instance that does not
    // belong to this manager, so its centre would otherwise keep the entry.
    fileInformationService::sharedInstance().notificationCenter().removeObserver(m_fileInformationObserver);
}

void fileItemSourceManager::prepareRemove()
{
    // Cancelling comes first because cancelUpdateInformation reads the foundation, which is gone
    // once the source is removed; its test for an online folder would then no longer apply.
    cancelMaking();
    removeItemSource();
}

// ---- Listing

void fileItemSourceManager::addItemSourceByItem(const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint,
    const QPointF& scrollPoint, const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle,
    const QString& searchText, const std::optional<sortDescriptor>& descriptor)
{
    // No real count equals this value, so the first current report always differs from it and
    // reaches the delegate, even for an empty folder.
    m_lastFileItemsCount = unknownFileItemsCount;
    // From here on, reports of sources with a lower number are stale, even though the new
    // operation has not started.
    const quint64 generation = ++m_listingGeneration;
    const std::shared_ptr<fileItemSourceAsyncOperation> operation
        = fileItemSourceAsyncOperation::initByFileItem(item, browserCtr(), resetViewPoint, scrollPoint,
            selectedItemArray, selectedItemTitle, searchText, descriptor, weak_from_this());
    // The number must be on the source before the operation is queued, since the operation may
    // start and report at once on another thread.
    if (const std::shared_ptr<fileItemSource> source = operation->itemSource())
        source->setGeneration(generation);
    m_makingQueue.addOperation(operation);
}

bool fileItemSourceManager::isProgressMaking() const
{
    return m_makingQueue.operationCount() > 0;
}

void fileItemSourceManager::removeItemSource()
{
    std::shared_ptr<fileItemSource> source;
    {
        std::lock_guard lock(m_itemSourceLock);
        source = std::move(m_itemSource);
        m_itemSource.reset();
    }
    // Done after the lock is released, so threads calling itemSource() need not wait, and a call
    // back into this manager cannot block on the non-recursive mutex.
    if (source)
        source->stopSpotLightSearch();
}

void fileItemSourceManager::cancelMakeItemsSource()
{
    if (m_makingQueue.operationCount() > 0)
        m_makingQueue.cancelAllOperations();
}

void fileItemSourceManager::cancelMakeThumbnails()
{
    if (m_thumbQueue.operationCount() > 0)
        m_thumbQueue.cancelAllOperations();
}

void fileItemSourceManager::canceWaitingFileInformation()
{
    if (m_waitingInfoQueue.operationCount() > 0)
        m_waitingInfoQueue.cancelAllOperations();
}

// Withdraws the requests filed under this browser, the same object that updateFileInfoAtItem
// passes to the service. Nothing is withdrawn for an online foundation or one with an empty path;
// without a foundation the cancel does go ahead.
void fileItemSourceManager::cancelUpdateInformation()
{
    const std::shared_ptr<FileSystemItem> item = foundation();
    if (item && (item->isOnline() || item->fullPath().isEmpty()))
        return;
    fileInformationService::sharedInstance().cancelInfoOperationsAtBrowser(browserObject());
}

// Empties the three queues of this manager but leaves the measurements already handed to the
// file-information service running; cancelMaking stops those as well.
void fileItemSourceManager::cancelMakingWitoutFileInformation()
{
    cancelMakeItemsSource();
    cancelMakeThumbnails();
    canceWaitingFileInformation();
}

void fileItemSourceManager::cancelMaking()
{
    cancelMakingWitoutFileInformation();
    cancelUpdateInformation();
}

bool fileItemSourceManager::isStaleSource(const fileItemSource& source) const
{
    // If listings 1 and 2 were queued, the counter is 2: a source numbered 1 is stale, the one
    // numbered 2 is not.
    return source.generation() < m_listingGeneration.load();
}

void fileItemSourceManager::processAtItemSource(const std::shared_ptr<fileItemSource>& source, qint32 result,
    bool resetViewPoint, const QPointF& scrollPoint,
    const std::optional<QList<std::shared_ptr<FileListItem>>>& selectedItemArray, const QString& selectedItemTitle,
    const answerBlock& answer)
{
    // Every way out of this method goes through reply, so a caller that passed an answer block
    // gets the result back even when the report is ignored.
    const auto reply = [&answer, result] {
        if (answer)
            answer(result);
    };
    // A progress checkpoint, or a listing that a newer one has replaced, changes nothing.
    if (result == itemSourceResultProgress || !source || isStaleSource(*source)) {
        reply();
        return;
    }
    {
        // The source becomes current before the delegate is told, so the delegate's queries
        // already see the new list. The lock ends with this block and is not held during that
        // call.
        std::lock_guard lock(m_itemSourceLock);
        if (m_itemSource != source)
            m_itemSource = source;
    }
    const qint64 count = source->numberOfItems();
    // A finished listing is always announced; a partial one only when its count has moved. After a
    // report of 200 items, another partial report of 200 is silent and one of 250 is passed on.
    if (result == itemSourceResultFinished || count != m_lastFileItemsCount.load()) {
        if (const std::shared_ptr<itemSourceManagerDelegate> receiver = delegate())
            receiver->processWithResult(result, resetViewPoint, scrollPoint, selectedItemArray, selectedItemTitle);
    }
    // Stored after the comparison above, as the value the next report is measured against.
    m_lastFileItemsCount = count;
    reply();
}

void fileItemSourceManager::processFailed(qint32 code, const std::shared_ptr<fileItemSource>& source)
{
    // The failure of a replaced listing must not clear the list of the newer one. A failure that
    // carries no source cannot be checked and counts as current.
    if (source && isStaleSource(*source))
        return;
    // Cleared before the delegate hears of it, so its queries get the neutral answers. The
    // foundation it receives therefore comes from the failed source, not from this manager.
    setItemSource(nullptr);
    if (const std::shared_ptr<itemSourceManagerDelegate> receiver = delegate())
        receiver->processFailed(code, source ? source->foundation() : nullptr);
}

void fileItemSourceManager::setItemSource(const std::shared_ptr<fileItemSource>& source)
{
    std::shared_ptr<fileItemSource> old;
    {
        std::lock_guard lock(m_itemSourceLock);
        old = std::exchange(m_itemSource, source);
    }
    // The old source is released outside the lock: its release aborts its own work.
}

// ---- Queries

browserControllerInterface* fileItemSourceManager::browserCtr() const
{
    // A QPointer turns null when its object is destroyed, so a browser that was a QObject and has
    // gone answers null here. One that never was a QObject cannot be tracked and is returned as it
    // was given.
    if (m_browserIsObject && !m_browserObject)
        return nullptr;
    return m_browserCtr;
}

QObject* fileItemSourceManager::browserObject() const
{
    return m_browserObject.data();
}

std::shared_ptr<fileItemSource> fileItemSourceManager::itemSource() const
{
    // The caller gets its own reference, so the source stays alive for the whole call even if
    // another thread replaces it. Take it once per method: two calls may return different sources.
    std::lock_guard lock(m_itemSourceLock);
    return m_itemSource;
}

std::shared_ptr<FileSystemItem> fileItemSourceManager::foundation() const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->foundation() : nullptr;
}

QString fileItemSourceManager::pathOfFoundation() const
{
    const std::shared_ptr<FileSystemItem> item = foundation();
    return item ? item->fullPath() : QString();
}

QString fileItemSourceManager::normalizedPathOfFoundation() const
{
    const std::shared_ptr<FileSystemItem> item = foundation();
    return item ? item->normalizedFullPath() : QString();
}

QString fileItemSourceManager::pathWithCheckRootOfFoundation() const
{
    const QString path = pathOfFoundation();
    // No foundation and an empty path both end here, so checkRoot is not asked about an empty
    // path.
    if (path.isEmpty())
        return QString();
    return textController::checkRoot(path);
}

QString fileItemSourceManager::titleOfFoundation() const
{
    const std::shared_ptr<FileSystemItem> item = foundation();
    return item ? item->title() : QString();
}

fileItemSourceManager::itemListSnapshot fileItemSourceManager::fileItems() const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    // Null means there is no source; a listed but empty folder need not look the same.
    // numberOfItems answers 0 for both.
    return source ? source->sourceArray() : nullptr;
}

qint64 fileItemSourceManager::numberOfItems() const
{
    const itemListSnapshot items = fileItems();
    return items ? qint64(items->size()) : 0;
}

qint64 fileItemSourceManager::networkType() const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->networkType() : noSourceNetworkType;
}

bool fileItemSourceManager::isOnline() const
{
    // Without a source the manager counts as online, which also keeps
    // updateFileInformationsWithFolder from starting a pass. With one, the local, afp and smb
    // types are offline and any other type is online.
    if (!itemSource())
        return true;
    const qint64 type = networkType();
    return type != localNetworkType && type != afpNetworkType && type != smbNetworkType;
}

std::optional<QStringList> fileItemSourceManager::writerItems() const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (!source)
        return std::nullopt;
    return source->writerItems();
}

std::optional<QList<QVariantMap>> fileItemSourceManager::categoryItems() const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (!source)
        return std::nullopt;
    return source->categoryItems();
}

std::optional<fileItemSourceManager::itemList> fileItemSourceManager::filteredFileItemsUsingPredicate(
    const itemPredicate& predicate) const
{
    const itemListSnapshot items = fileItems();
    if (!items)
        return std::nullopt;
    itemList filtered;
    for (const std::shared_ptr<FileListItem>& item : *items) {
        // An empty predicate lets every non-null item through. An empty result means nothing
        // matched, while nullopt means there was no list to search.
        if (item && (!predicate || predicate(*item)))
            filtered.push_back(item);
    }
    return filtered;
}

std::optional<fileItemSourceManager::itemList> fileItemSourceManager::itemsUnderPath(const QString& path) const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->itemsUnderPath(path) : std::nullopt;
}

std::optional<platform::IndexSet> fileItemSourceManager::indexesUnderPath(const QString& path) const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->indexesUnderPath(path) : std::nullopt;
}

qint64 fileItemSourceManager::indexOfPath(const QString& path) const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->indexOfPath(path) : itemSourceNotFound;
}

qint64 fileItemSourceManager::indexOfItem(const std::shared_ptr<FileListItem>& item) const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->indexOfItem(item) : itemSourceNotFound;
}

std::shared_ptr<FileListItem> fileItemSourceManager::itemAtIndex(qint64 index) const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->itemAtIndex(index) : nullptr;
}

std::shared_ptr<FileListItem> fileItemSourceManager::itemAtPath(const QString& path) const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->itemAtPath(path) : nullptr;
}

std::shared_ptr<FileListItem> fileItemSourceManager::itemContainsPath(const QString& path) const
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (!source || path.isEmpty())
        return nullptr;
    // Both sides lose their trailing slashes, since the walk below ends on plain string equality
    // with the base.
    const QString base = withoutTrailingSlash(pathOfFoundation());
    QString folder = enclosingFolder(withoutTrailingSlash(path));
    // A direct child of the foundation is looked up as itself: with base "/a", the path "/a/b" is
    // asked for as it stands. Deeper paths are answered by an enclosing folder instead.
    if (folder == base)
        return source->itemAtPath(path);
    // Up from the enclosing folder to the first listed one; the foundation or the root ends the walk.
    while (!folder.isEmpty() && folder != base && folder != QStringLiteral("/")) {
        if (std::shared_ptr<FileListItem> item = source->itemAtPath(folder))
            return item;
        folder = enclosingFolder(folder);
    }
    return nullptr;
}

bool fileItemSourceManager::startAccess()
{
    // Start and stop each go to the foundation that is current at the moment of the call, and
    // answer false when there is none.
    const std::shared_ptr<FileSystemItem> item = foundation();
    return item ? item->startAccess() : false;
}

bool fileItemSourceManager::stopAccess()
{
    const std::shared_ptr<FileSystemItem> item = foundation();
    return item ? item->stopAccess() : false;
}

bool fileItemSourceManager::rearrangeFileItems()
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->rearrangeSourceArray() : false;
}

bool fileItemSourceManager::rearrangeFileItemsWithSortDescriptor(const std::optional<sortDescriptor>& descriptor)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->rearrangeSourceArrayWithSortDescriptor(descriptor) : false;
}

// ---- Changes

void fileItemSourceManager::updateFoundationFromOldPath(const QString& oldPath, const QString& newPath)
{
    if (const std::shared_ptr<fileItemSource> source = itemSource())
        source->updateRootFromOldPath(oldPath, newPath);
}

qint64 fileItemSourceManager::removeItem(const std::shared_ptr<FileListItem>& item)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->removeItem(item) : itemSourceNotFound;
}

qint64 fileItemSourceManager::removeItemAtPath(const QString& path)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->removeItemAtPath(path) : itemSourceNotFound;
}

std::optional<platform::IndexSet> fileItemSourceManager::removeItemsUnderPath(const QString& path)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->removeItemsUnderPath(path) : std::nullopt;
}

qint64 fileItemSourceManager::addItemAtPath(const QString& path)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (!source)
        return itemSourceNotFound;
    const qint64 index = source->addItemAtPath(path);
    // The new entry is read back by its index to request its facts. Neither flag is set, so cached
    // facts are used if the service has them and an update is requested if not.
    if (index != itemSourceNotFound) {
        if (const std::shared_ptr<FileListItem> item = source->itemAtIndex(index))
            updateFileInfoAtItem(item, false, false);
    }
    return index;
}

std::optional<platform::IndexSet> fileItemSourceManager::addItemsUnderPath(const QString& path)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (!source)
        return std::nullopt;
    const std::optional<platform::IndexSet> indexes = source->addItemsUnderPath(path);
    // Nothing added is reported just like no source, so a returned set has at least one index.
    if (!indexes || indexes->isEmpty())
        return std::nullopt;
    for (const qint64 index : *indexes) {
        // These entries are requested as part of an initial fill, unlike the single entry of
        // addItemAtPath, and so take the other service call in updateFileInfoAtItem.
        if (const std::shared_ptr<FileListItem> item = source->itemAtIndex(index))
            updateFileInfoAtItem(item, true, false);
    }
    return indexes;
}

qint64 fileItemSourceManager::updateItemFromOldPath(const QString& oldPath, const QString& newPath, bool reorder)
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (!source)
        return itemSourceNotFound;
    const qint64 index = source->updateItemFromOldPath(oldPath, newPath, reorder);
    // The service keys its facts by path, so they move along with the entry. An entry that was not
    // found leaves the keys alone.
    if (index != itemSourceNotFound)
        fileInformationService::sharedInstance().renameFileInfoFromOldKey(oldPath, newPath);
    return index;
}

std::unique_ptr<fileItemSourceChangeBatch> fileItemSourceManager::beginChanges()
{
    const std::shared_ptr<fileItemSource> source = itemSource();
    return source ? source->beginChanges() : nullptr;
}

bool fileItemSourceManager::commitChanges(fileItemSourceChangeBatch& batch)
{
    // A refused batch stops here, so no facts are requested for entries that never entered the
    // list.
    if (!publishChanges(batch))
        return false;
    finishChanges(batch);
    return true;
}

bool fileItemSourceManager::publishChanges(fileItemSourceChangeBatch& batch)
{
    // The source is compared first, so a batch begun on a source that has since been replaced is
    // turned away without publish() being called.
    if (batch.source() != itemSource() || !batch.publish())
        return false;
    // The keys move only once the new list is in place; a refused batch leaves them under the old
    // paths.
    for (const auto& [oldPath, newPath] : batch.renamedPaths())
        fileInformationService::sharedInstance().renameFileInfoFromOldKey(oldPath, newPath);
    return true;
}

void fileItemSourceManager::finishChanges(const fileItemSourceChangeBatch& batch)
{
    // Works on the batch's own source, not the current one, because a new listing may have taken
    // over since publishChanges.
    if (batch.changed())
        batch.source()->updateSubItems();
    // belowFolder takes the place of the initialization flag: entries below an added folder are
    // requested as addItemsUnderPath does, the others as addItemAtPath does.
    for (const auto& [item, belowFolder] : batch.addedItems())
        updateFileInfoAtItem(item, belowFolder, false);
}

// ---- Front view

commonItemViewControllerInterface* fileItemSourceManager::frontViewCtr() const
{
    browserControllerInterface* browser = browserCtr();
    if (!browser)
        return nullptr;
    // dynamic_cast gives null both for a missing content controller and for one of another kind,
    // so one test covers the two.
    auto* content = dynamic_cast<contentViewControllerInterface*>(browser->contentViewCtr());
    return content ? content->currentViewCtr() : nullptr;
}
