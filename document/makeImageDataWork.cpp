/*
 * Turns one request of the scheduler into operations on a queue of its own and reports back when
 * they have ended. start picks a routine by category; the routine registers pages through
 * queueOperation while the queue is suspended, and checkMakingQueue then lets it run and closes
 * registering. Whether the work is done follows from m_registering, m_queued and m_ended, which
 * are read together under m_mutex. stop only raises m_wasAborted and cancels; the same counting
 * still leads to the final report, with the stopped status.
 */
#include "document/makeImageDataWork.h"

#include "document/ReadItem.h"
#include "document/requestMakeImageData.h"
#include "platform/DispatchQueue.h"
#include "platform/OperationQueue.h"

#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Work routines range over the book and release pages: they never run on the caller's thread,
// which is often the main thread.
std::shared_ptr<platform::DispatchQueue> routineQueue()
{
    return platform::DispatchQueue::global(platform::DispatchQueue::Priority::High);
}

} // namespace

QList<qint64> pageViewerSnapshot::displayedIndexes(qint64 current) const
{
    // A page view takes precedence over a flow view. In a spread, current 4 gives 4 and 5; the
    // second index is not checked against the page count here.
    if (hasPageView)
        return isDisplaySpreadAtView ? QList<qint64> { current, current + 1 } : QList<qint64> { current };
    if (hasFlowView)
        return displayedIndexSetInFlowView;
    return {};
}

makeImageDataWork::makeImageDataWork(int category, const std::weak_ptr<makeImageDataWorkDelegate>& delegate)
    : m_category(category)
    , m_delegate(delegate)
{ }

makeImageDataWork::~makeImageDataWork()
{
    releaseOperationQueue();
}

std::shared_ptr<makeImageDataWork> makeImageDataWork::initInitialData(
    const imageDataRequest& request, const std::weak_ptr<makeImageDataWorkDelegate>& delegate)
{
    // Unlike the other factories this one builds no queue; the routine in start does so, and for
    // the others that call finds the queue and returns.
    std::shared_ptr<makeImageDataWork> work(new makeImageDataWork(makeImageDataInitial, delegate));
    work->m_request = request;
    return work;
}

std::shared_ptr<makeImageDataWork> makeImageDataWork::initPreloadDataFromIndex(
    qint64 index, const pageViewerSnapshot& viewer, const std::weak_ptr<makeImageDataWorkDelegate>& delegate)
{
    std::shared_ptr<makeImageDataWork> work(new makeImageDataWork(makeImageDataPreload, delegate));
    work->m_request.index = index;
    work->m_request.viewer = viewer;
    work->initializeMakingQueue();
    return work;
}

std::shared_ptr<makeImageDataWork> makeImageDataWork::initFlowViewImageWithItem(
    const std::shared_ptr<ReadItem>& item, const std::weak_ptr<makeImageDataWorkDelegate>& delegate)
{
    std::shared_ptr<makeImageDataWork> work(new makeImageDataWork(makeImageDataFlow, delegate));
    // Kept weakly: if the page is gone by the time the work runs, makeFlowImageData ends it with
    // no operation.
    work->m_targetItem = item;
    work->initializeMakingQueue();
    return work;
}

std::shared_ptr<makeImageDataWork> makeImageDataWork::initEffectedImageDataWithDelegate(
    const std::weak_ptr<makeImageDataWorkDelegate>& delegate)
{
    std::shared_ptr<makeImageDataWork> work(new makeImageDataWork(makeImageDataEffected, delegate));
    work->initializeMakingQueue();
    return work;
}

// ---- accessors ----

imageDataRequest makeImageDataWork::request() const
{
    // Hands out a copy taken under the lock, since adoptRequest may replace the request from
    // another thread.
    std::lock_guard lock(m_mutex);
    return m_request;
}

qint64 makeImageDataWork::index() const
{
    std::lock_guard lock(m_mutex);
    return m_request.index;
}

int makeImageDataWork::event() const
{
    std::lock_guard lock(m_mutex);
    return m_request.event;
}

int makeImageDataWork::transition() const
{
    std::lock_guard lock(m_mutex);
    return m_request.transition;
}

int makeImageDataWork::direction() const
{
    std::lock_guard lock(m_mutex);
    return m_request.direction;
}

bool makeImageDataWork::wasUsedQuickLoad() const
{
    std::lock_guard lock(m_mutex);
    return m_request.wasUsedQuickLoad;
}

qint64 makeImageDataWork::startIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_startIndex;
}

qint64 makeImageDataWork::endIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_endIndex;
}

std::shared_ptr<ReadItem> makeImageDataWork::targetItem() const
{
    std::lock_guard lock(m_mutex);
    return m_targetItem.lock();
}

std::shared_ptr<makeImageDataWorkDelegate> makeImageDataWork::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

std::shared_ptr<platform::OperationQueue> makeImageDataWork::makingQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_makingQueue;
}

int makeImageDataWork::queuedOperations() const
{
    std::lock_guard lock(m_mutex);
    return m_queued;
}

int makeImageDataWork::endedOperations() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool makeImageDataWork::hasReportedEarly() const
{
    std::lock_guard lock(m_mutex);
    return m_reportedEarly;
}

// Works on the request passed in and takes no lock, because operationEnded calls it while holding
// m_mutex.
bool makeImageDataWork::reportsWithRequestedPage(const imageDataRequest& request)
{
    const pageViewerSnapshot& viewer = request.viewer;
    const bool selfShowingEvent = request.event == 0 || request.event == 1 || request.event == 6 || request.event == 7;
    return selfShowingEvent && !request.wasUsedQuickLoad && viewer.hasPageView && !viewer.hasFlowView
        && !viewer.isSpread;
}

bool makeImageDataWork::adoptRequest(const imageDataRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Tested under the lock that guards m_reported, so a new request is either in place before the
    // report is decided or refused. The page range already registered stays as it is;
    // operationEnded compares it with the new index.
    if (m_reported || m_wasAborted.load())
        return false;
    m_request = request;
    return true;
}

// ---- queue ----

namespace {
// How many pages an effects work re-makes at once.
constexpr int effectedPagesAtOnce = 2;
} // namespace

void makeImageDataWork::initializeMakingQueue()
{
    std::lock_guard lock(m_mutex);
    // A second call must leave the queue alone: replacing it would lose the operations already
    // registered.
    if (m_makingQueue)
        return;
    m_makingQueue = std::make_shared<platform::OperationQueue>(QStringLiteral("rupek.tavrin2.makeImageDataWork"));
    // Decodes run one page at a time, nearest first (the first page's early report counts on it).
    // Effect re-makes of different pages share nothing but the settings they read, so a few run at
    // once: the book's pages come back sooner than one after another.
    m_makingQueue->setMaxConcurrentOperationCount(m_category == makeImageDataEffected ? effectedPagesAtOnce : 1);
    // Held back while pages are registered; checkMakingQueue lets it run.
    m_makingQueue->setSuspended(true);
}

void makeImageDataWork::releaseOperationQueue()
{
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock but cancelled outside it, so that completion blocks set off by
        // the cancel can enter operationEnded, which locks m_mutex. A later call finds null and
        // does nothing.
        queue = std::move(m_makingQueue);
    }
    if (!queue)
        return;
    queue->cancelAllOperations();
    // Cancelled operations only finish once started; a dropped queue lets them run to the end.
    queue->setSuspended(false);
}

// ---- running ----

void makeImageDataWork::start()
{
    if (m_started.exchange(true))
        return;
    m_isExecuting.store(true);
    // start raises m_started before it reads m_wasAborted, and stop does the reverse. However the
    // two interleave, at least one sees the other's flag, so an aborted work still reaches its
    // end.
    if (m_wasAborted.load()) {
        endRegistering();
        return;
    }
    std::weak_ptr<makeImageDataWork> weakSelf = weak_from_this();
    auto routine = [weakSelf] {
        // The waiting routine does not keep the work alive; if its owner has dropped it, nothing
        // is left to do.
        std::shared_ptr<makeImageDataWork> self = weakSelf.lock();
        if (!self)
            return;
        std::shared_ptr<makeImageDataWorkDelegate> scheduler = self->delegate();
        std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr;
        const qint64 index = self->index();
        const qint64 count = group ? group->numberOfItems() : 0;
        // Flow and effects works ignore the index. For the others an index equal to the count
        // passes too, for example 10 in a book of 10 pages; the index helpers choose the range and
        // registering skips positions without a page.
        const bool inBook = self->m_category == makeImageDataFlow || self->m_category == makeImageDataEffected
            || (index >= 0 && index <= count);
        if (!group || !inBook || self->m_wasAborted.load()) {
            self->endRegistering();
            return;
        }
        self->initializeMakingQueue();
        switch (self->m_category) {
        case makeImageDataInitial:
            self->makeInitialData();
            break;
        case makeImageDataPreload:
            self->makePreloadData();
            break;
        case makeImageDataFlow:
            self->makeFlowImageData();
            break;
        case makeImageDataEffected:
            self->makeEffectedData();
            break;
        default:
            self->endRegistering();
            break;
        }
    };
    // An effects work only lists the pages in memory and queues their re-makes, taking nothing but
    // short page locks: it does so at once, sparing the re-make the hand-over to a worker woken for
    // it, which often takes longer than the listing itself.
    if (m_category == makeImageDataEffected)
        routine();
    else
        routineQueue()->async(std::move(routine));
}

void makeImageDataWork::stop()
{
    if (m_wasAborted.exchange(true))
        return;
    // Reaches the operations queued so far. If a routine is still registering, checkMakingQueue
    // cancels the ones added after this point.
    std::shared_ptr<platform::OperationQueue> queue = makingQueue();
    if (queue)
        queue->cancelAllOperations();
    if (!m_started.load()) {
        // A work that never ran has nothing to drain: it finishes at once.
        m_started.store(true);
        m_isExecuting.store(true);
        endRegistering();
    }
}

void makeImageDataWork::makeInitialData()
{
    std::shared_ptr<makeImageDataWorkDelegate> scheduler = delegate();
    std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr;
    // One copy serves the whole calculation, so index, event and viewer belong together even if
    // adoptRequest comes in between.
    const imageDataRequest current = request();
    qint64 start = 0;
    qint64 end = 0;
    if (!group
        || !requestMakeImageData::getInitialIndexesAtIndex(
            current.index, current.event, &start, &end, group->numberOfItems(), current.viewer)) {
        endRegistering();
        return;
    }
    doMakeInitialDataAtIndex(current.index, start, end);
}

void makeImageDataWork::doMakeInitialDataAtIndex(qint64 index, qint64 startIndex, qint64 endIndex)
{
    Q_UNUSED(index);
    {
        std::lock_guard lock(m_mutex);
        // The range must be stored before the queue runs, since operationEnded reads it to decide
        // on the early report.
        m_startIndex = startIndex;
        m_endIndex = endIndex;
    }
    // Both ends are included and the order ascends: 4 to 5 queues page 4, then page 5. The early
    // report relies on the first page being startIndex.
    for (qint64 i = startIndex; i <= endIndex && !m_wasAborted.load(); ++i)
        registerImageDataWorkAtIndex(i);
    checkMakingQueue();
}

void makeImageDataWork::makePreloadData()
{
    std::shared_ptr<makeImageDataWorkDelegate> scheduler = delegate();
    std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr;
    const imageDataRequest current = request();
    const QList<qint64> window = group
        ? requestMakeImageData::getPreloadIndexes(current.index, group->numberOfItems(), current.viewer)
        : QList<qint64>();
    // No pages to preload is no failure: the work ends at once and, unless aborted, reports that
    // it finished.
    if (window.isEmpty()) {
        endRegistering();
        return;
    }
    // Nearest pages first: the current one, then outwards, the following page before the previous.
    const qint64 count = group->numberOfItems();
    auto distance = [&](qint64 i) {
        // Distance wraps round the ends of the book: with 10 pages and current 0, page 9 has d = 9
        // and min(9, 10 - 9) = 1. The second value settles equal distances: from current 5, page 6
        // gives (1, false) and sorts before page 4 with (1, true).
        const qint64 d = std::abs(i - current.index);
        return std::pair(std::min(d, count - d), i < current.index);
    };
    QList<qint64> order = window;
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) { return distance(a) < distance(b); });
    for (qint64 i : std::as_const(order)) {
        if (m_wasAborted.load())
            break;
        registerImageDataWorkAtIndex(i);
    }
    checkMakingQueue();
}

void makeImageDataWork::releasePagesOutsideWindow()
{
    // The release counts as one of the work's operations, so the work reports only after it; and the
    // work is held until it ran, since a stopped work may leave the list at once.
    {
        std::lock_guard lock(m_mutex);
        ++m_queued;
    }
    std::shared_ptr<makeImageDataWork> held = shared_from_this();
    routineQueue()->async([self = std::move(held)] {
        std::shared_ptr<makeImageDataWorkDelegate> scheduler = self->delegate();
        std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr;
        if (group) {
            const imageDataRequest current = self->request();
            self->removeImageDataExcluding(requestMakeImageData::getKeptIndexes(
                current.index, group->currentIndex(), group->numberOfItems(), current.viewer));
        }
        // Counted even when the group is gone; otherwise m_ended would stay below m_queued and the
        // work would not finish.
        self->operationEnded();
    });
}

void makeImageDataWork::removeImageDataExcluding(const QList<qint64>& keptIndexes)
{
    std::shared_ptr<makeImageDataWorkDelegate> scheduler = delegate();
    std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr;
    if (!group)
        return;
    const imageDataRequest current = request();
    const qint64 count = group->numberOfItems();
    // Nothing is released once the reader has moved on from the requested page, nor in a book of
    // one page.
    if (current.index != group->currentIndex() || count <= 1)
        return;
    const QSet<qint64> kept(keptIndexes.cbegin(), keptIndexes.cend());
    // A newer current page has its own release, whose window this one must not cut into.
    for (qint64 i = 0; i < count && group->currentIndex() == current.index; ++i) {
        if (!kept.contains(i))
            group->removePreloadData(i);
    }
}

void makeImageDataWork::registerImageDataWorksAtIndexes(const QList<qint64>& indexes)
{
    QList<qint64> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    for (qint64 i : std::as_const(sorted)) {
        if (m_wasAborted.load())
            break;
        registerImageDataWorkAtIndex(i);
    }
}

void makeImageDataWork::makeFlowImageData()
{
    std::shared_ptr<ReadItem> page = targetItem();
    if (!page) {
        endRegistering();
        return;
    }
    queueOperation(page);
    checkMakingQueue();
}

void makeImageDataWork::makeEffectedData()
{
    std::shared_ptr<makeImageDataWorkDelegate> scheduler = delegate();
    std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr;
    if (!group) {
        endRegistering();
        return;
    }
    QList<std::shared_ptr<ReadItem>> pages;
    const qint64 count = group->numberOfItems();
    // Lists the pages first and queues them afterwards, so an abort during the listing queues
    // none. Pages without original data in memory are left out, as there is nothing to re-make.
    for (qint64 i = 0; i < count && !m_wasAborted.load(); ++i) {
        std::shared_ptr<ReadItem> page = group->itemAtIndex(i);
        if (page && page->hasOriginalImageData())
            pages.append(page);
    }
    if (!m_wasAborted.load()) {
        for (const std::shared_ptr<ReadItem>& page : std::as_const(pages))
            queueOperation(page);
    }
    checkMakingQueue();
}

bool makeImageDataWork::registerImageDataWorkAtIndex(qint64 index)
{
    std::shared_ptr<makeImageDataWorkDelegate> scheduler = delegate();
    std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr;
    std::shared_ptr<ReadItem> page = group ? group->itemAtIndex(index) : nullptr;
    // A position without a page is skipped and not counted, so it cannot hold up the end of the
    // work.
    if (!page)
        return false;
    queueOperation(page);
    return true;
}

void makeImageDataWork::queueOperation(const std::shared_ptr<ReadItem>& item)
{
    // Once releaseOperationQueue has taken the queue, the page is dropped before it is counted,
    // which keeps m_queued and m_ended in balance.
    std::shared_ptr<platform::OperationQueue> queue = makingQueue();
    if (!queue)
        return;
    // The work passes itself as the weak delegate, so an operation notices when the work has gone
    // and stops.
    std::shared_ptr<makeImageDataOperation> operation
        = makeImageDataOperation::initWithCategory(m_category, item, false, weak_from_this());
    std::weak_ptr<makeImageDataWork> weakSelf = weak_from_this();
    // Every queued operation ends exactly once: done, stopped, or cancelled before it ran.
    operation->setCompletionBlock([weakSelf] {
        if (std::shared_ptr<makeImageDataWork> self = weakSelf.lock())
            self->operationEnded();
    });
    {
        std::lock_guard lock(m_mutex);
        // Counted before the operation is handed over, so that one ending at once cannot push
        // m_ended past m_queued.
        ++m_queued;
    }
    queue->addOperation(operation);
}

void makeImageDataWork::checkMakingQueue()
{
    std::shared_ptr<platform::OperationQueue> queue = makingQueue();
    if (queue) {
        if (m_wasAborted.load())
            queue->cancelAllOperations();
        // Resumed after an abort as well, because the cancelled operations have to start before
        // they can end and be counted.
        queue->setSuspended(false);
    }
    // Registering is closed last. If no page was queued, this call finishes the work right here.
    endRegistering();
}

void makeImageDataWork::didFinishImageDataOperationWasStop(bool wasStop)
{
    // The operation's completion block counts it; what it reports does not change the decision.
    Q_UNUSED(wasStop);
}

void makeImageDataWork::operationEnded()
{
    bool reportNow = false;
    imageDataRequest shown;
    {
        std::lock_guard lock(m_mutex);
        ++m_ended;
        // The requested page is the range's first and the queue makes one page at a time: once its
        // operation ended, the page can be shown while the neighbour is still being made.
        if (m_category == makeImageDataInitial && m_ended == 1 && !m_reported && !m_wasAborted.load()
            && m_startIndex == m_request.index && m_endIndex > m_startIndex && reportsWithRequestedPage(m_request)) {
            m_reported = true;
            m_reportedEarly = true;
            reportNow = true;
            // Copied under the lock that sets m_reported, so the report carries the request the
            // decision was made on; adoptRequest refuses from now on.
            shown = m_request;
        }
    }
    // The group is called without the lock, since it may come back to this work's accessors. For
    // this ending the early report goes out before checkFinished can deliver the final one.
    if (reportNow) {
        std::shared_ptr<makeImageDataWorkDelegate> scheduler = delegate();
        if (std::shared_ptr<makeImageDataReadGroup> group = scheduler ? scheduler->readGroup() : nullptr)
            group->didFinishInitialData(shown, false);
    }
    checkFinished();
}

void makeImageDataWork::endRegistering()
{
    {
        // While the flag stands, equal counts do not mean the end: before the first page is queued
        // they are 0 and 0.
        std::lock_guard lock(m_mutex);
        m_registering = false;
    }
    checkFinished();
}

void makeImageDataWork::checkFinished()
{
    {
        std::lock_guard lock(m_mutex);
        // Reached from the end of registering and from each ended operation, so whichever comes
        // last passes. Two threads may both get through; finishImageDataWork lets one of them
        // report.
        if (m_registering || m_ended < m_queued)
            return;
    }
    finishImageDataWork();
}

void makeImageDataWork::finishImageDataWork()
{
    if (m_finished.exchange(true))
        return;
    // Read at this moment: a stop that arrives after the last page was made but before this line
    // still gives the stopped status.
    const int status = m_wasAborted.load() ? makeImageDataWorkStopped : makeImageDataWorkFinished;
    {
        std::lock_guard lock(m_mutex);
        // Set whether or not the early report went out, so adoptRequest refuses new requests
        // before the scheduler hears of the end.
        m_reported = true;
    }
    std::shared_ptr<makeImageDataWorkDelegate> scheduler = delegate();
    // The scheduler may drop its reference inside didFinishWork; self keeps the object alive for
    // the two steps after it.
    std::shared_ptr<makeImageDataWork> self = shared_from_this();
    if (scheduler)
        scheduler->didFinishWork(self, status);
    m_isExecuting.store(false);
    releaseOperationQueue();
}
