/*
 * Decides which pages of a book get a thumbnail, in which order, and when an existing one is
 * dropped and made again. Requests come from direct calls, from changed settings, which are moved
 * to the main queue, and from notifications, which are handled on the posting thread. They end in
 * a list of page indexes, and each page in it then passes one registering step that refuses pages
 * already served. The queue and the observer tokens are shared between threads and guarded by a
 * lock on this object. After release nothing more is queued.
 */
#include "document/makeThumbnailer.h"

#include "document/ReadItem.h"
#include "document/documentViewerInterface.h"
#include "document/makeThumbnailsOperation.h"
#include "document/readItemSourceGroup.h"
#include "document/requestMakeImageData.h"
#include "items/operationQueueLookups.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <algorithm>
#include <vector>

namespace {

const QString usingQuickLoadKey = QStringLiteral("isUsingQuickLoad");
const QString quickLoadImageCountKey = QStringLiteral("quickLoadImageCount");
// The key keeps the spelling the settings files already hold.
const QString quickLoadQualityKey = QStringLiteral("quickLoadImageQuailityOption");

// "quickLoadImageCount" values.
constexpr qint64 quickLoadPreloadWindow = 0;
// A count setting other than these two values queues nothing outside the flow view.
constexpr qint64 quickLoadEveryPage = 1;

QList<qint64> allIndexes(const platform::IndexSet& set)
{
    QList<qint64> list;
    for (qint64 index : set)
        list.append(index);
    return list;
}

} // namespace

// Observing comes after construction because weak_from_this works only once a shared_ptr owns the
// maker, and after the queue exists so that a notification arriving at once can already add to it.
std::shared_ptr<makeThumbnailer> makeThumbnailer::initWithViewerCtr(documentViewerInterface* viewer,
    const QPointer<QObject>& viewerObject, const std::shared_ptr<readItemSourceGroup>& group)
{
    std::shared_ptr<makeThumbnailer> maker(new makeThumbnailer());
    maker->m_viewer = viewer;
    // Tracks the viewer's lifetime: the raw m_viewer pointer is used only while this one is not
    // null.
    maker->m_viewerObject = viewerObject;
    maker->m_group = group;
    // Passed to each operation as its owner and dropped in release. The number in it has no
    // meaning here.
    maker->m_ownerToken = std::make_shared<int>(0);
    maker->initializeMakingQueue();
    maker->observe();
    return maker;
}

makeThumbnailer::~makeThumbnailer()
{
    release();
}

void makeThumbnailer::observe()
{
    // The observers hold the maker weakly; a strong capture would keep it alive for as long as
    // they are registered, and the destructor that removes them would not run.
    std::weak_ptr<makeThumbnailer> weakSelf = weak_from_this();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QList<platform::UserDefaults::Token> settingTokens;
    for (const QString& key : { usingQuickLoadKey, quickLoadImageCountKey, quickLoadQualityKey }) {
        // The hop to the main queue matters because the reaction asks the viewer, and
        // isShowingFlowView answers false on any other thread. The key is captured by value, as
        // the loop variable is only a reference.
        settingTokens.append(defaults.observe(key, [weakSelf, key](const QVariant&, const QVariant&) {
            platform::mainQueue()->async([weakSelf, key] {
                if (std::shared_ptr<makeThumbnailer> self = weakSelf.lock())
                    self->settingChanged(key);
            });
        }));
    }
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    QList<platform::NotificationCenter::Token> notificationTokens;
    // Delivered on the posting thread, which may be a worker: the page is still alive there.
    notificationTokens.append(center.addObserver(
        QStringLiteral("remakingThumbnailAtItem"), nullptr, [weakSelf](const platform::Notification& notification) {
            if (std::shared_ptr<makeThumbnailer> self = weakSelf.lock())
                self->remakeThumbnailAtItemWithNotification(notification);
        }));
    notificationTokens.append(center.addObserver(
        QStringLiteral("remakingAllThumbnails"), nullptr, [weakSelf](const platform::Notification& notification) {
            if (std::shared_ptr<makeThumbnailer> self = weakSelf.lock())
                self->remakeAllThumbnailsWithNotification(notification);
        }));
    notificationTokens.append(center.addObserver(
        QStringLiteral("remakingCurrentThumbnails"), nullptr, [weakSelf](const platform::Notification& notification) {
            if (std::shared_ptr<makeThumbnailer> self = weakSelf.lock())
                self->remakeCurrentThumbnailsWithNotification(notification);
        }));
    // Tokens are gathered first and stored in one step, so no outside object is called with the
    // lock held.
    platform::synchronized(this, [&] {
        m_settingTokens = settingTokens;
        m_notificationTokens = notificationTokens;
    });
}

void makeThumbnailer::release()
{
    // The exchange lets only the first caller through, so an explicit release followed by the
    // destructor does the work once.
    if (m_released.exchange(true))
        return;
    QList<platform::UserDefaults::Token> settingTokens;
    QList<platform::NotificationCenter::Token> notificationTokens;
    platform::synchronized(this, [&] {
        settingTokens.swap(m_settingTokens);
        notificationTokens.swap(m_notificationTokens);
        m_ownerToken.reset();
    });
    // Done on local copies with the lock already free, so a callback running on another thread can
    // still take it and finish.
    for (platform::UserDefaults::Token token : settingTokens)
        platform::UserDefaults::standard().removeObserver(token);
    for (platform::NotificationCenter::Token token : notificationTokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    releaseMakingQueue();
}

// ---- queue ----

void makeThumbnailer::initializeMakingQueue()
{
    auto queue = std::make_shared<platform::OperationQueue>(QStringLiteral("rupek.tavrin2.makeThumbnailer"));
    // The thread count equals the concurrency limit, so each running operation can have a thread
    // of its own.
    queue->setMaxConcurrentOperationCount(maxConcurrentOperationCount);
    queue->useDedicatedThreads(maxConcurrentOperationCount, threadNiceness);
    platform::synchronized(this, [&] { m_makingQueue = queue; });
}

void makeThumbnailer::releaseMakingQueue()
{
    // Taking the queue out under the lock closes the gap with registerOperationOfItem, which adds
    // under the same lock: an operation is either added before this and cancelled below, or it
    // finds no queue.
    std::shared_ptr<platform::OperationQueue> queue
        = platform::synchronized(this, [&] { return std::exchange(m_makingQueue, nullptr); });
    // Nothing waits: running operations see the cancellation and end without posting.
    if (queue)
        queue->cancelAllOperations();
}

// Returns a shared copy, so callers can work with the queue outside the lock even if release drops
// it meanwhile.
std::shared_ptr<platform::OperationQueue> makeThumbnailer::makingQueue() const
{
    return platform::synchronized(this, [&] { return m_makingQueue; });
}

void makeThumbnailer::cancelMakeAllThumbnails()
{
    if (std::shared_ptr<platform::OperationQueue> queue = makingQueue())
        queue->cancelAllOperations();
    // The queued pages are gone, so a later request for all thumbnails must queue them again.
    m_completedAllThumbnails.store(false);
}

// ---- quick-loading checks ----

bool makeThumbnailer::isShowingFlowView() const
{
    // The viewer may be asked on the main thread only. Elsewhere the answer is false, so a caller
    // on a worker is treated as if no flow view were showing.
    return platform::isMainThread() && m_viewerObject && m_viewer && m_viewer->hasFlowView();
}

void makeThumbnailer::renewViewerThumbnails()
{
    if (m_viewerObject && m_viewer)
        m_viewer->renewThumbnails();
}

void makeThumbnailer::checkIsUsingQuickload()
{
    checkQuickLoadImageCount(platform::UserDefaults::standard().boolForKey(usingQuickLoadKey));
}

// Brings the queue in line with the settings. The flow view comes first and gets every page
// whatever the settings say. Otherwise, quick loading off cancels the waiting work, the window
// setting keeps to the pages around the current one, and the every-page setting queues the whole
// book.
void makeThumbnailer::checkQuickLoadImageCount(bool isUsingQuickLoad)
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (m_released.load() || !group || group->numberOfItems() <= 0)
        return;
    const qint64 current = group->currentIndex();
    if (isShowingFlowView()) {
        makeAllThumbnailsFromIndex(current);
        return;
    }
    const qint64 count = platform::UserDefaults::standard().integerForKey(quickLoadImageCountKey);
    if (!isUsingQuickLoad) {
        cancelMakeAllThumbnails();
    } else if (count == quickLoadPreloadWindow) {
        // Cancelling first keeps pages left from an every-page run from being made ahead of the
        // window.
        cancelMakeAllThumbnails();
        makeThumbnailsSameAsPreloadCountAtIndex(current);
    } else if (count == quickLoadEveryPage) {
        makeAllThumbnailsFromIndex(current);
    }
    // In these two cases pages may have lost their pending thumbnails, so the viewer renews what
    // it shows. The every-page case only adds work.
    if (!isUsingQuickLoad || count == quickLoadPreloadWindow)
        renewViewerThumbnails();
}

void makeThumbnailer::checkQuickLoadImageQualityOption()
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // With quick loading off thumbnails are made at the plain size, which the option does not change.
    if (!group || !defaults.boolForKey(usingQuickLoadKey))
        return;
    const qint64 count = defaults.integerForKey(quickLoadImageCountKey);
    if (count == quickLoadPreloadWindow)
        remakeCurrentThumbnails();
    else if (count == quickLoadEveryPage)
        remakeAllThumbnailsFromIndex(group->currentIndex());
}

void makeThumbnailer::settingChanged(const QString& key)
{
    // While the flow view shows, no setting change is acted on, the quality option included.
    if (m_released.load() || isShowingFlowView())
        return;
    if (key == usingQuickLoadKey)
        checkIsUsingQuickload();
    else if (key == quickLoadImageCountKey)
        checkQuickLoadImageCount(platform::UserDefaults::standard().boolForKey(usingQuickLoadKey));
    else if (key == quickLoadQualityKey)
        checkQuickLoadImageQualityOption();
}

// ---- orders ----

QList<qint64> makeThumbnailer::outwardOrder(qint64 index, qint64 count)
{
    // Walks from the page in both directions at once, wrapping at the ends of the book. For index
    // 1 and count 5 the order is 1, 2, 0, 3, 4: the first round adds 2 and 0, the second adds 3
    // and, wrapping below zero, 4. An index outside the book gives an empty list.
    QList<qint64> order;
    if (count <= 0 || index < 0 || index >= count)
        return order;
    std::vector<bool> seen(size_t(count), false);
    auto visit = [&](qint64 page) {
        if (!seen[size_t(page)]) {
            seen[size_t(page)] = true;
            order.append(page);
        }
    };
    visit(index);
    qint64 forward = index;
    qint64 backward = index;
    // Each round reaches two pages, so count / 2 rounds cover all the others. With an even count
    // both directions meet on the same page in the last round, and visit drops the second one:
    // index 0 of 4 gives 0, 1, 3, 2.
    for (qint64 round = 0; round < count / 2; ++round) {
        forward = forward + 1 >= count ? 0 : forward + 1;
        visit(forward);
        backward = backward - 1 < 0 ? count - 1 : backward - 1;
        visit(backward);
    }
    return order;
}

QList<qint64> makeThumbnailer::nearestFirstOrder(const QList<qint64>& window, qint64 index, qint64 count)
{
    QList<qint64> order = window;
    // A count of zero would make the remainders below divide by zero.
    if (count <= 0)
        return order;
    auto key = [&](qint64 page) {
        // Distances are measured around the book. Adding count before the second remainder is
        // needed because C++ gives a negative remainder for a negative left side: page 0 seen from
        // page 1 of 10 is -1, which becomes 9 ahead and 1 behind.
        const qint64 ahead = ((page - index) % count + count) % count;
        const qint64 behind = ((index - page) % count + count) % count;
        // Nearer first; at the same distance the page ahead comes first.
        return std::make_pair(std::min(ahead, behind), ahead <= behind ? 0 : 1);
    };
    // With index 1 and count 10, the window 0, 9, 2, 3 becomes 2, 0, 3, 9: pages 2 and 0 are one
    // step away, 3 and 9 two steps, and the page ahead leads each pair.
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) { return key(a) < key(b); });
    return order;
}

// ---- queuing ----

QList<std::shared_ptr<ReadItem>> makeThumbnailer::pagesAtIndexes(const QList<qint64>& indexes) const
{
    QList<std::shared_ptr<ReadItem>> pages;
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (!group)
        return pages;
    // An index without a page is skipped, so the result can be shorter than the request.
    for (qint64 index : indexes) {
        if (std::shared_ptr<ReadItem> page = group->itemAtIndex(index))
            pages.append(page);
    }
    return pages;
}

// The single way into the queue. It returns true only if a new operation was added; a page that
// has its thumbnail, is being made or is already queued is refused, so callers may ask for the
// same page repeatedly.
bool makeThumbnailer::registerOperationOfItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item || m_released.load())
        return false;
    // The page is asked before the maker's lock is taken: a page's lock is never awaited under it.
    if (item->hasThumbImage() || item->isMakingThumbImageData())
        return false;
    // The duplicate check and the adding share one lock, otherwise two threads could both find the
    // page missing and queue it twice.
    return platform::synchronized(this, [&] {
        if (!m_makingQueue || wasQueuedOperationOfItem(*m_makingQueue, item))
            return false;
        std::shared_ptr<makeThumbnailsOperation> operation = makeThumbnailsOperation::initWithReadItem(item);
        operation->setOwner(m_ownerToken);
        m_makingQueue->addOperation(operation);
        return true;
    });
}

void makeThumbnailer::queueIndexesInOrder(const QList<qint64>& indexes)
{
    for (const std::shared_ptr<ReadItem>& page : pagesAtIndexes(indexes))
        registerOperationOfItem(page);
}

// Without force, a second request does nothing once all pages have been queued. With force,
// waiting and running work is cancelled and existing thumbnails are removed before the whole book
// is queued again.
void makeThumbnailer::makeAllThumbnailsFromIndexWithForceRemake(qint64 index, bool forceRemake)
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (!group || m_released.load())
        return;
    if (forceRemake)
        m_completedAllThumbnails.store(false);
    else if (m_completedAllThumbnails.load())
        return;
    // Leaving before the flag is set lets a later call still queue the pages of a book that is
    // empty now.
    if (group->numberOfItems() <= 0)
        return;
    if (forceRemake) {
        m_makeAllThumbnailsWasAborted.store(true);
        if (std::shared_ptr<platform::OperationQueue> queue = makingQueue())
            queue->cancelAllOperations();
        removeAllThumbnails();
    }
    registerAllThumbnailsFromIndex(index);
    // Means that every page has been offered to the queue, not that the thumbnails are finished;
    // cancelMakeAllThumbnails clears it again.
    m_completedAllThumbnails.store(true);
}

void makeThumbnailer::registerAllThumbnailsFromIndex(qint64 index)
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (!group)
        return;
    m_makeAllThumbnailsWasAborted.store(false);
    const qint64 count = group->numberOfItems();
    // An index of -1 starts at page 0, and one past the end starts at the last page. The inner max
    // keeps the upper bound from falling below the lower one when count is 0, which std::clamp
    // does not allow; outwardOrder then returns an empty list.
    queueIndexesInOrder(outwardOrder(std::clamp<qint64>(index, 0, std::max<qint64>(count - 1, 0)), count));
}

void makeThumbnailer::makeThumbnailsSameAsPreloadCountAtIndex(qint64 index)
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (!group)
        return;
    const qint64 count = group->numberOfItems();
    if (count <= 0 || index < 0 || index >= count)
        return;
    // Uses the same window as the preloading of page images, so thumbnails are made for the pages
    // that are preloaded, nearest first.
    const QList<qint64> window = requestMakeImageData::getPreloadIndexes(index, count, group->viewerSnapshot());
    queueIndexesInOrder(nearestFirstOrder(window, index, count));
}

// Makes again only what is there or under way: the pages of operations not yet cancelled, plus
// those whose thumbnails are removed. Pages nobody has asked for stay without one.
void makeThumbnailer::remakeCurrentThumbnails()
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (!group || m_released.load() || group->numberOfItems() <= 0)
        return;
    platform::IndexSet collected;
    if (std::shared_ptr<platform::OperationQueue> queue = makingQueue()) {
        for (const std::shared_ptr<platform::Operation>& operation : queue->operations()) {
            auto making = std::dynamic_pointer_cast<makeThumbnailsOperation>(operation);
            if (!making || making->isCancelled())
                continue;
            // The page is noted along with the cancelling, because a cancelled operation would
            // leave no other trace that its page was wanted.
            making->cancel();
            if (std::shared_ptr<ReadItem> page = making->readItem()) {
                const qint64 index = group->indexOfItem(page.get());
                if (index >= 0 && index != readItemNotFound)
                    collected.addIndex(index);
            }
        }
    }
    // Joining the two in a set means that a page found both ways is queued once. There is no value
    // when the group is gone or has no pages.
    if (std::optional<platform::IndexSet> removed = removeAllThumbnails())
        collected.addIndexes(*removed);
    const qint64 count = group->numberOfItems();
    queueIndexesInOrder(nearestFirstOrder(allIndexes(collected), group->currentIndex(), count));
}

void makeThumbnailer::makeThumbnailAtItemWithForceRemake(const std::shared_ptr<ReadItem>& item, bool forceRemake)
{
    if (!item)
        return;
    // Must come before registering, which refuses a page that still has its thumbnail.
    if (forceRemake)
        removeThumbnailAtItem(item);
    registerOperationOfItem(item);
}

void makeThumbnailer::makeThumbnailAtIndex(qint64 index)
{
    if (index < 0 || index == readItemNotFound)
        return;
    makeThumbnailAtIndexes(platform::IndexSet(index));
}

void makeThumbnailer::remakeThumbnailAtIndex(qint64 index)
{
    if (index < 0 || index == readItemNotFound)
        return;
    remakeThumbnailAtIndexes(platform::IndexSet(index));
}

void makeThumbnailer::makeThumbnailAtIndexesWithForceRemake(const platform::IndexSet& indexes, bool forceRemake)
{
    if (indexes.isEmpty())
        return;
    if (forceRemake)
        removeThumbnailAtIndexes(indexes);
    // Follows the order of the set, without sorting by distance from the current page.
    queueIndexesInOrder(allIndexes(indexes));
}

// ---- removal ----

std::optional<platform::IndexSet> makeThumbnailer::removeAllThumbnails()
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    const qint64 count = group ? group->numberOfItems() : 0;
    // No value means there were no pages to look at, while an empty set means that no page had
    // anything to remove.
    if (count <= 0)
        return std::nullopt;
    return removeThumbnailAtIndexes(platform::IndexSet(platform::IndexSet::Range { 0, count }));
}

// Returns just the indexes where something was removed or cancelled, so that a caller can queue
// exactly those again. An index without a page is left out.
platform::IndexSet makeThumbnailer::removeThumbnailAtIndexes(const platform::IndexSet& indexes)
{
    platform::IndexSet removed;
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (!group)
        return removed;
    for (qint64 index : indexes) {
        if (removeThumbnailAtItem(group->itemAtIndex(index)))
            removed.addIndex(index);
    }
    return removed;
}

bool makeThumbnailer::removeThumbnailAtIndex(qint64 index)
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    return group && index >= 0 && removeThumbnailAtItem(group->itemAtIndex(index));
}

// True means that the page lost a thumbnail or pending work and needs making again if it is still
// wanted. Three states are covered: waiting in the queue, thumbnail present, and thumbnail being
// made.
bool makeThumbnailer::removeThumbnailAtItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item)
        return false;
    // Remembered instead of returned at once, since the page may also hold thumbnail data that has
    // to go.
    bool cancelled = false;
    if (std::shared_ptr<platform::OperationQueue> queue = makingQueue()) {
        // A running operation is left to finish: the new generation below makes it start over.
        std::shared_ptr<platform::Operation> operation = queuedOperationOfItem(*queue, item);
        if (operation && !operation->isExecuting()) {
            operation->cancel();
            cancelled = true;
        }
    }
    if (item->removeThumbnailImageData())
        return true;
    if (item->isMakingThumbImageData()) {
        // The thumbnail being made follows what has just changed no more: it is thrown away on
        // arrival and its maker makes the page again.
        item->removeThumbImage();
        return true;
    }
    return cancelled;
}

// ---- notifications ----

void makeThumbnailer::remakeThumbnailAtItemWithNotification(const platform::Notification& notification)
{
    std::shared_ptr<readItemSourceGroup> group = m_group.lock();
    if (!group || !notification.object() || m_released.load())
        return;
    // Any open book's pages post it: only a page of this one is looked at, and it is matched by
    // identity before it is touched.
    const auto* page = static_cast<const ReadItem*>(notification.object());
    const qint64 index = group->indexOfItem(page);
    if (index < 0 || index == readItemNotFound)
        return;
    // The page is known to belong to this book by now. Locking its weak pointer gives shared
    // ownership for the remake, or null if its last owner has just let go. The const_cast is
    // needed because a const page would yield only a pointer to const.
    if (std::shared_ptr<ReadItem> item = const_cast<ReadItem*>(page)->weak_from_this().lock())
        remakeThumbnailAtItem(item);
}

void makeThumbnailer::remakeAllThumbnailsWithNotification(const platform::Notification& notification)
{
    Q_UNUSED(notification);
    // Starts from the page being read, so the thumbnails nearest to the reader return first.
    if (std::shared_ptr<readItemSourceGroup> group = m_group.lock())
        remakeAllThumbnailsFromIndex(group->currentIndex());
}

void makeThumbnailer::remakeCurrentThumbnailsWithNotification(const platform::Notification& notification)
{
    Q_UNUSED(notification);
    remakeCurrentThumbnails();
}
