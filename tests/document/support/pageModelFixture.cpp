/*
 * Takes a real page group through a test and reports which pages hold decoded images. After open
 * has loaded the paths, hold puts pages behind gates, the gates are opened, and waitForIdle lets
 * the scheduler finish. The two page lists can then be compared. Call open first, because hold and
 * pagesAllowedToHoldImages use the group without checking it.
 */
#include "pageModelFixture.h"

#include "document/ReadItem.h"
#include "document/requestMakeImageData.h"
#include "platform/OperationQueue.h"
#include "testHelpers.h"

#include <QSet>

#include <algorithm>

pageModelFixture::pageModelFixture()
{
    viewer.pageView = true;
}

pageModelFixture::~pageModelFixture()
{
    // Gates open before the wait, so no held request stays unanswered while the scheduler is
    // expected to finish.
    openAllGates();
    if (group) {
        waitForIdle();
        group->prepareRemove();
    }
    // Runs pending events while the viewer and group still exist, since members are destroyed only
    // after this body.
    tavrintest::processEvents();
}

bool pageModelFixture::open(const QStringList& paths)
{
    group = readItemSourceGroup::initWithPaths(paths, &viewer);
    // Set before loading starts, so page updates that arrive during loading can already ask for
    // preloading.
    viewer.preloadGroup = group;
    group->makeSourceGroupWithEvent(0);
    if (!viewer.waitForCompletion())
        return false;
    if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
        queue->waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    viewer.completeLoading = true;
    // The default -99 makes a missing status fail the comparison with 0.
    return viewer.completeStatuses.value(0, -99) == 0 && group->numberOfItems() > 0;
}

std::shared_ptr<pageGate> pageModelFixture::hold(const QList<qint64>& indexes)
{
    std::shared_ptr<pageGate> gate;
    for (qint64 index : indexes) {
        std::shared_ptr<ReadItem> page = group->itemAtIndex(index);
        if (!page)
            continue;
        // Reads the delegate before hold replaces it; the first page found supplies the source for
        // the whole gate.
        if (!gate)
            gate = pageGate::create(page->delegate());
        gate->hold(page);
    }
    if (gate)
        gates.append(gate);
    return gate;
}

void pageModelFixture::openAllGates()
{
    for (const std::shared_ptr<pageGate>& gate : std::as_const(gates))
        gate->open();
}

bool pageModelFixture::waitForIdle(int timeoutMs)
{
    return tavrintest::waitUntil(
        [this] {
            // A missing group or scheduler counts as idle.
            std::shared_ptr<requestMakeImageData> scheduler = group ? group->requestImageData() : nullptr;
            return !scheduler || scheduler->numberOfWorks() == 0;
        },
        timeoutMs);
}

QList<qint64> pageModelFixture::pagesHoldingImages() const
{
    QList<qint64> holding;
    const qint64 count = group ? group->numberOfItems() : 0;
    for (qint64 i = 0; i < count; ++i) {
        std::shared_ptr<ReadItem> page = group->itemAtIndex(i);
        if (page && page->hasImageData())
            holding.append(i);
    }
    return holding;
}

QList<qint64> pageModelFixture::pagesAllowedToHoldImages(int preloadCount) const
{
    const qint64 count = group->numberOfItems();
    const qint64 current = group->currentIndex();
    const qint64 working = group->workingIndex();
    pageViewerSnapshot snapshot = group->viewerSnapshot();
    snapshot.preloadDataCount = preloadCount;
    QList<qint64> allowed = requestMakeImageData::getPreloadIndexes(current, count, snapshot);
    allowed += snapshot.displayedIndexes(current);
    for (qint64 i : { current - 1, current, current + 1, working - 1, working, working + 1 })
        allowed.append(i);
    for (qint64 i = 0; i < count; ++i) {
        std::shared_ptr<ReadItem> page = group->itemAtIndex(i);
        if (page && page->isCached())
            allowed.append(i);
    }
    std::sort(allowed.begin(), allowed.end());
    // unique drops only neighbouring duplicates, hence the sort: current 4 and working 5 add
    // 3,4,5,4,5,6, which becomes 3,4,5,6.
    allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
    return allowed;
}
