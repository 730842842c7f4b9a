/*
 * Queues image-making works for a read group and starts them one after another. A request method
 * first stops the works it supersedes, then hands a new work to registerWork, which appends it and
 * starts whatever takeRunnableWork picks. When a work ends, didFinishWork tells the group and the
 * observer, removes the work and starts the next one. The work list, the group pointer and the
 * observer share one mutex, which is released before works are started, stopped or released. The
 * static functions at the end compute page ranges from their arguments alone.
 */
#include "document/requestMakeImageData.h"

#include "document/ReadItem.h"
#include "document/readItemSource.h"

#include <algorithm>

std::shared_ptr<requestMakeImageData> requestMakeImageData::initWithReadGroup(
    const std::weak_ptr<makeImageDataReadGroup>& group)
{
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
    // object, since the request methods pass weak_from_this() to the works they create.
    std::shared_ptr<requestMakeImageData> scheduler(new requestMakeImageData());
    scheduler->m_readGroup = group;
    return scheduler;
}

requestMakeImageData::~requestMakeImageData()
{
    for (const std::shared_ptr<makeImageDataWork>& work : std::as_const(m_worksGroup))
        work->releaseOperationQueue();
}

std::shared_ptr<makeImageDataReadGroup> requestMakeImageData::readGroup() const
{
    // The strong pointer returned keeps the group alive while the caller uses it; it is null once
    // the group is gone.
    std::lock_guard lock(m_mutex);
    return m_readGroup.lock();
}

void requestMakeImageData::setWorkFinishedObserver(std::function<void(int, int)> observer)
{
    std::lock_guard lock(m_mutex);
    m_workFinishedObserver = std::move(observer);
}

// ---- requests ----

void requestMakeImageData::makeInitialDataAtIndex(const imageDataRequest& request)
{
    // An identical request still pending takes the new generation instead of queueing again.
    for (const std::shared_ptr<makeImageDataWork>& work : worksHasCategory(makeImageDataInitial)) {
        const imageDataRequest pending = work->request();
        // adoptRequest comes last, so only a live, matching work is asked. If it refuses, the
        // search goes on and may end in a new work. On success the early return also leaves the
        // preload works untouched.
        if (!work->wasAborted() && pending.index == request.index && pending.event == request.event
            && pending.transition == request.transition && pending.direction == request.direction
            && work->adoptRequest(request))
            return;
    }
    // Flow and effected works are not stopped, so the new work may still have to wait behind them.
    stopInitialDataWorks();
    stopPreloadDataWorks();
    registerWork(makeImageDataWork::initInitialData(request, weak_from_this()));
}

void requestMakeImageData::makePreloadDataFromIndex(qint64 index, const pageViewerSnapshot& viewer)
{
    stopPreloadDataWorks();
    std::shared_ptr<makeImageDataWork> work
        = makeImageDataWork::initPreloadDataFromIndex(index, viewer, weak_from_this());
    // The release starts now, apart from the list: a later request (a strip cell asking for its page)
    // stops the window's decodes, never the release, and no decode waits in front of it.
    work->releasePagesOutsideWindow();
    registerWork(work);
}

void requestMakeImageData::makeFlowViewImageWithItem(const std::shared_ptr<ReadItem>& item)
{
    // Earlier flow works stay queued, so requests for several pages add up and are served in
    // order.
    stopPreloadDataWorks();
    registerWork(makeImageDataWork::initFlowViewImageWithItem(item, weak_from_this()));
}

void requestMakeImageData::makeSinglePage(const std::shared_ptr<ReadItem>& item)
{
    // Unlike makeFlowViewImageWithItem this leaves preload works alone. The work has the same
    // kind, so dropFlowViewImageWithItem can drop it as well.
    registerWork(makeImageDataWork::initFlowViewImageWithItem(item, weak_from_this()));
}

void requestMakeImageData::dropFlowViewImageWithItem(const ReadItem* item)
{
    // Without this check a null item would still drop the waiting flow works whose page is gone.
    if (!item)
        return;
    QList<std::shared_ptr<makeImageDataWork>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Walking backwards keeps the indexes still to be visited valid after removeAt.
        for (qsizetype i = m_worksGroup.size() - 1; i >= 0; --i) {
            const std::shared_ptr<makeImageDataWork>& work = m_worksGroup.at(i);
            if (work->category() != makeImageDataFlow || work->isExecuting())
                continue;
            const std::shared_ptr<ReadItem> target = work->targetItem();
            // A work whose page is already gone decodes nothing anyone waits for.
            if (target && target.get() != item)
                continue;
            // The copy must be made before removeAt, because work refers to the slot in the list
            // that is about to go.
            dropped.append(work);
            m_worksGroup.removeAt(i);
        }
    }
    for (const std::shared_ptr<makeImageDataWork>& work : std::as_const(dropped))
        work->releaseOperationQueue();
}

void requestMakeImageData::makeEffectedImageData()
{
    // Waiting or running effected works are replaced by the new one, while initial and flow works
    // keep their place ahead of it.
    stopPreloadDataWorks();
    stopEffectedDataWorks();
    registerWork(makeImageDataWork::initEffectedImageDataWithDelegate(weak_from_this()));
}

void requestMakeImageData::abort()
{
    stopInitialDataWorks();
    stopPreloadDataWorks();
    stopEffectedDataWorks();
}

void requestMakeImageData::stopInitialDataWorks()
{
    stopImageDataWorksHasCategory(makeImageDataInitial);
}

void requestMakeImageData::stopPreloadDataWorks()
{
    stopImageDataWorksHasCategory(makeImageDataPreload);
}

void requestMakeImageData::stopEffectedDataWorks()
{
    stopImageDataWorksHasCategory(makeImageDataEffected);
}

// Waiting works leave the list here; executing ones stay listed until didFinishWork removes them.
// Nothing is started, so the queue moves on only with the next registerWork or didFinishWork.
void requestMakeImageData::stopImageDataWorksHasCategory(int category)
{
    QList<std::shared_ptr<makeImageDataWork>> running;
    QList<std::shared_ptr<makeImageDataWork>> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (qsizetype i = m_worksGroup.size() - 1; i >= 0; --i) {
            const std::shared_ptr<makeImageDataWork>& work = m_worksGroup.at(i);
            if (work->category() != category)
                continue;
            if (work->isExecuting()) {
                running.append(work);
            } else {
                dropped.append(work);
                m_worksGroup.removeAt(i);
            }
        }
    }
    // Both loops run after the lock is released: a work that reported back through didFinishWork
    // on this thread would otherwise lock the non-recursive mutex twice.
    for (const std::shared_ptr<makeImageDataWork>& work : std::as_const(dropped))
        work->releaseOperationQueue();
    for (const std::shared_ptr<makeImageDataWork>& work : std::as_const(running))
        work->stop();
}

// ---- works ----

std::shared_ptr<makeImageDataWork> requestMakeImageData::takeRunnableWork()
{
    std::lock_guard lock(m_mutex);
    // A stopped work that is still winding down does not count as busy, so a new request can start
    // beside it instead of waiting for it.
    const bool busy = std::any_of(m_worksGroup.cbegin(), m_worksGroup.cend(),
        [](const std::shared_ptr<makeImageDataWork>& work) { return work->isExecuting() && !work->wasAborted(); });
    if (busy)
        return nullptr;
    for (const std::shared_ptr<makeImageDataWork>& work : std::as_const(m_worksGroup)) {
        if (!work->isExecuting()) {
            // Marked under the lock so that two threads never start the same or two works.
            work->setIsExecuting(true);
            return work;
        }
    }
    return nullptr;
}

void requestMakeImageData::registerWork(const std::shared_ptr<makeImageDataWork>& work)
{
    if (!work)
        return;
    {
        // The lock must end with this block, since takeRunnableWork takes the same mutex.
        std::lock_guard lock(m_mutex);
        m_worksGroup.append(work);
    }
    // The work started here may be an older one than the work just appended, or there may be none
    // while another is running.
    if (std::shared_ptr<makeImageDataWork> next = takeRunnableWork())
        next->start();
}

void requestMakeImageData::didFinishWork(const std::shared_ptr<makeImageDataWork>& work, int status)
{
    if (!work)
        return;
    // Only finished works are reported to the group, and preload works not even then; other
    // statuses reach just the observer.
    if (status == makeImageDataWorkFinished) {
        std::shared_ptr<makeImageDataReadGroup> group = readGroup();
        switch (work->category()) {
        case makeImageDataEffected:
            if (group)
                group->didFinishEffectedData();
            break;
        case makeImageDataFlow:
            if (group)
                group->didFinishFlowViewImageAtItem(work->targetItem());
            break;
        case makeImageDataInitial:
            // A work that showed its page early has told the group already.
            if (!work->hasReportedEarly())
                finishInitialDataWork(work, status);
            break;
        default:
            break;
        }
    }
    // Observers hear the report while the work is still listed, so an empty list means all were heard.
    std::function<void(int, int)> observer;
    {
        std::lock_guard lock(m_mutex);
        // The observer is copied so that it runs without the lock and can query the scheduler or
        // replace itself.
        observer = m_workFinishedObserver;
    }
    if (observer)
        observer(work->category(), status);
    {
        std::lock_guard lock(m_mutex);
        // Removal has to come before takeRunnableWork, or a work still marked executing would
        // count as busy and hold up the queue. A work no longer listed is simply not found.
        m_worksGroup.removeOne(work);
    }
    if (std::shared_ptr<makeImageDataWork> next = takeRunnableWork())
        next->start();
}

void requestMakeImageData::finishInitialDataWork(const std::shared_ptr<makeImageDataWork>& work, int status)
{
    std::shared_ptr<makeImageDataReadGroup> group = readGroup();
    // The flag tells the group whether the work was stopped. Without a group the report is
    // dropped.
    if (group)
        group->didFinishInitialData(work->request(), status == makeImageDataWorkStopped);
}

// ---- queries ----

QList<std::shared_ptr<makeImageDataWork>> requestMakeImageData::worksGroup() const
{
    std::lock_guard lock(m_mutex);
    return m_worksGroup;
}

QList<std::shared_ptr<makeImageDataWork>> requestMakeImageData::worksHasCategory(int category) const
{
    // Returning a copy lets callers use the works without the lock, but the list may have changed
    // by then.
    QList<std::shared_ptr<makeImageDataWork>> found;
    std::lock_guard lock(m_mutex);
    for (const std::shared_ptr<makeImageDataWork>& work : m_worksGroup) {
        if (work->category() == category)
            found.append(work);
    }
    return found;
}

qint64 requestMakeImageData::numberOfWorksHasCategory(int category) const
{
    return worksHasCategory(category).size();
}

qint64 requestMakeImageData::numberOfEffectedDataWorks() const
{
    return numberOfWorksHasCategory(makeImageDataEffected);
}

qint64 requestMakeImageData::numberOfWorks() const
{
    std::lock_guard lock(m_mutex);
    // Counts waiting and running works as well as stopped ones that have not yet reported.
    return m_worksGroup.size();
}

std::shared_ptr<makeImageDataWork> requestMakeImageData::executedWork() const
{
    std::lock_guard lock(m_mutex);
    for (const std::shared_ptr<makeImageDataWork>& work : m_worksGroup) {
        // Same test as in takeRunnableWork: null here means that no running work blocks the next
        // start.
        if (work->isExecuting() && !work->wasAborted())
            return work;
    }
    return nullptr;
}

bool requestMakeImageData::hasExecutedWork() const
{
    return executedWork() != nullptr;
}

bool requestMakeImageData::wasExistedsInitialDataWorkAtIndex(
    qint64 index, int event, int transition, int direction) const
{
    for (const std::shared_ptr<makeImageDataWork>& work : worksHasCategory(makeImageDataInitial)) {
        const imageDataRequest pending = work->request();
        // Same match as in makeInitialDataAtIndex, but nothing is adopted; a stopped work does not
        // count.
        if (!work->wasAborted() && pending.index == index && pending.event == event && pending.transition == transition
            && pending.direction == direction)
            return true;
    }
    return false;
}

// ---- pure rules ----

qint64 requestMakeImageData::getNeighborIndex(
    qint64 index, int event, qint64 pageCount, const pageViewerSnapshot& viewer)
{
    if (!viewer.hasViewer || pageCount <= 0)
        return readItemNotFound;
    qint64 d = 0;
    // The page view takes precedence when both views are present.
    if (viewer.hasPageView)
        d = viewer.isDisplaySpreadAtView ? 1 : 0;
    else if (viewer.hasFlowView)
        d = viewer.displayedIndexSetInFlowView.size();
    // An event not listed below keeps b at index, which gives a range of one page.
    qint64 b = index;
    switch (event) {
    case 0:
    case 1:
    case 5:
    case 6:
    case 7:
        // With index 10 and a spread (d = 1), this gives 12, event 2 gives 7, event 3 gives 13 and
        // event 4 gives 8.
        b = index + d + 1;
        break;
    case 2:
        b = index - d - 2;
        break;
    case 3:
        b = index + d + 2;
        break;
    case 4:
        b = index - d - 1;
        break;
    default:
        break;
    }
    const qint64 lastIndex = pageCount - 1;
    // Event 4 at index 0 with d = 0 gives -1, which becomes page 0. The pageCount check above
    // keeps the upper bound from falling below the lower.
    return std::clamp<qint64>(b, 0, lastIndex);
}

bool requestMakeImageData::getInitialIndexesAtIndex(
    qint64 index, int event, qint64* startIndex, qint64* endIndex, qint64 pageCount, const pageViewerSnapshot& viewer)
{
    const qint64 b = getNeighborIndex(index, event, pageCount, viewer);
    if (b == readItemNotFound)
        return false;
    // The neighbour lies before index for events 2 and 4, so the two are put in order: index 4
    // with event 2 and d = 0 gives pages 2 to 4.
    const qint64 start = std::max<qint64>(0, std::min(index, b));
    // The range ends on a page: the book's last page at most.
    const qint64 end = std::min(std::max(index, b), pageCount - 1);
    if (end < start)
        return false;
    // Either pointer may be null, and neither target is written when the function returns false.
    if (startIndex)
        *startIndex = start;
    if (endIndex)
        *endIndex = end;
    return true;
}

QList<qint64> requestMakeImageData::getKeptIndexes(
    qint64 index, qint64 current, qint64 pageCount, const pageViewerSnapshot& viewer)
{
    QList<qint64> kept = getPreloadIndexes(index, pageCount, viewer);
    // Pages on screen are appended after the sorted window, so the result may be unsorted and hold
    // duplicates.
    kept.append(viewer.displayedIndexes(current));
    return kept;
}

QList<qint64> requestMakeImageData::getPreloadIndexes(qint64 index, qint64 pageCount, const pageViewerSnapshot& viewer)
{
    if (pageCount <= 0)
        return {};
    // n is the reach to each side of index, so a full window has 2 * n + 1 pages.
    qint64 n = std::max<qint64>(viewer.preloadDataCount, minimumPreloadDataCount);
    const qint64 displayed = viewer.hasFlowView && !viewer.hasPageView ? viewer.displayedIndexSetInFlowView.size() : 0;
    // Widens the window when the strip shows more than it would cover: 9 displayed pages with n =
    // 3 give n = 5, a window of 11.
    if (displayed > 2 * n)
        n = displayed / 2 + 1;
    QList<qint64> window;
    if (2 * n + 1 <= pageCount) {
        window.reserve(2 * n + 1);
        // The remainder of a negative number is negative in C++, hence the second step: with 10
        // pages, index 1 and n = 3, page -2 becomes 8 and the sorted window is 0, 1, 2, 3, 4, 8,
        // 9.
        for (qint64 i = index - n; i <= index + n; ++i)
            window.append(((i % pageCount) + pageCount) % pageCount);
    } else {
        // A book shorter than the window is cut at its ends instead of wrapped: 5 pages, index 1
        // and n = 3 give 0 to 4.
        for (qint64 i = std::max<qint64>(0, index - n); i <= std::min(index + n, pageCount - 1); ++i)
            window.append(i);
    }
    // Wrapping leaves the pages out of order, and std::unique removes only adjacent duplicates, so
    // sorting comes first.
    std::sort(window.begin(), window.end());
    window.erase(std::unique(window.begin(), window.end()), window.end());
    return window;
}
