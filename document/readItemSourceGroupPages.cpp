// The group's page model and its side of the image-data pipeline. Page requests start on the main
// thread, carry a copy of the viewer state and a generation, and are decided on the pipeline worker
// that finished their pages, under the group's lock; the outcome is posted to the main thread as
// one block that does nothing when a newer request exists, so no thread ever waits for another.
#include "document/readItemSourceGroup.h"

#include "document/ReadItem.h"
#include "document/documentViewerInterface.h"
#include "document/firstPageAhead.h"
#include "document/firstPageStamp.h"
#include "document/makeImageDataOperation.h"
#include "document/makeImageDataWork.h"
#include "document/requestMakeImageData.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QVariant>

#include <algorithm>
#include <cstdlib>

namespace {

// An effects re-make shows the loading indicator only once it has run this long. Most re-makes of
// the pages in memory end well within it: a spinner flashed for a few milliseconds is never seen,
// and making and painting it would hold up the main thread just as the re-made pages arrive.
constexpr qint64 effectsIndicatorGraceMs = 100;

// Settings keep their registered defaults even where nothing registered them (tests, tools).
double doubleSetting(const char* key, double fallback)
{
    const QVariant value = platform::UserDefaults::standard().objectForKey(QLatin1String(key));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok ? number : fallback;
}

qint64 integerSetting(const char* key, qint64 fallback)
{
    const QVariant value = platform::UserDefaults::standard().objectForKey(QLatin1String(key));
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return value.isValid() && ok ? number : fallback;
}

bool boolSetting(const char* key, bool fallback)
{
    const QVariant value = platform::UserDefaults::standard().objectForKey(QLatin1String(key));
    return value.isValid() ? value.toBool() : fallback;
}

bool isSpreadMode(const pageModelBook& book)
{
    return book.viewer.hasPageView && book.viewer.isSpread;
}

float ratioOf(const pageModelBook& book, qint64 index)
{
    return book.ratioAt ? book.ratioAt(index) : 1.0f;
}

} // namespace

// ---- viewer state ----

pageViewerSnapshot readItemSourceGroup::takeViewerSnapshot()
{
    if (!platform::isMainThread())
        return viewerSnapshot();
    pageViewerSnapshot snapshot;
    if (m_viewerObject && m_viewer) {
        snapshot.hasViewer = true;
        snapshot.hasPageView = m_viewer->hasPageView();
        snapshot.hasFlowView = m_viewer->hasFlowView();
        snapshot.hasThumbnails = m_viewer->hasThumbnails();
        snapshot.isSpread = m_viewer->isSpread();
        snapshot.firstPageIsCover = m_viewer->firstPageIsCover();
        snapshot.isDisplaySpreadAtView = m_viewer->isDisplaySpreadAtView();
        if (snapshot.hasFlowView)
            snapshot.displayedIndexSetInFlowView = m_viewer->displayedIndexSetInFlowView();
    }
    snapshot.landscapeRatio = doubleSetting("landscapeRatio", 1.0);
    snapshot.preloadDataCount = int(std::clamp<qint64>(integerSetting("preloadDataCount", 10), 0, 100000));
    snapshot.isUsingQuickLoad = boolSetting("isUsingQuickLoad", false);
    snapshot.transitionEffect = int(integerSetting("transitionEffect", 0));
    platform::synchronized(this, [&] { m_viewerSnapshot = snapshot; });
    return snapshot;
}

pageViewerSnapshot readItemSourceGroup::viewerSnapshot() const
{
    return platform::synchronized(this, [&] { return m_viewerSnapshot; });
}

quint64 readItemSourceGroup::pageRequestGeneration() const
{
    return platform::synchronized(this, [&] { return m_pageRequestGeneration; });
}

// ---- the page rules ----

bool readItemSourceGroup::canDisplaySpreadAtIndex(qint64 index, int compareWith, const pageModelBook& book)
{
    if (index == 0 && book.viewer.firstPageIsCover)
        return false;
    qint64 partner = -1;
    if (compareWith == 0)
        partner = index - 1;
    else if (compareWith == 1)
        partner = index + 1;
    else
        return false;
    if (index < 0 || index > book.lastIndex || partner < 0 || partner > book.lastIndex)
        return false;
    const double limit = book.viewer.landscapeRatio;
    return ratioOf(book, index) <= limit && ratioOf(book, partner) <= limit;
}

bool readItemSourceGroup::canDisplaySpreadForSetting(qint64 index, const pageModelBook& book)
{
    if (!isSpreadMode(book))
        return false;
    if (index == 0 && book.viewer.firstPageIsCover)
        return false;
    return canDisplaySpreadAtIndex(index, 1, book);
}

bool readItemSourceGroup::canMovePreviousEventFromIndex(
    qint64 index, qint64* toIndex, bool* isFirstPage, bool* willDisplaySpread, const pageModelBook& book)
{
    const bool first = index < 1;
    if (first)
        *isFirstPage = true;
    if (isSpreadMode(book)) {
        if (first) {
            *willDisplaySpread = book.viewer.isDisplaySpreadAtView;
            return false;
        }
        const qint64 c = index - 2;
        if (c >= 0) {
            const bool pair = canDisplaySpreadAtIndex(c, 1, book);
            *toIndex = pair ? c : c + 1;
            *willDisplaySpread = pair;
        } else {
            *toIndex = index - 1;
            *willDisplaySpread = false;
        }
        return true;
    }
    if (first)
        return false;
    *toIndex = index - 1;
    *willDisplaySpread = false;
    return true;
}

bool readItemSourceGroup::canMoveNextEventFromIndex(
    qint64 index, qint64* toIndex, bool* isLastPage, bool* willDisplaySpread, const pageModelBook& book)
{
    const bool last = index + 1 > book.lastIndex;
    if (last)
        *isLastPage = true;
    if (isSpreadMode(book)) {
        if (last) {
            *willDisplaySpread = book.viewer.isDisplaySpreadAtView;
            return false;
        }
        const qint64 step = book.viewer.isDisplaySpreadAtView ? 2 : 1;
        const qint64 n = index + step;
        if (n > book.lastIndex) {
            *isLastPage = true;
            return false;
        }
        *toIndex = n;
        *willDisplaySpread = step == 2 && n == book.lastIndex ? false : canDisplaySpreadAtIndex(n, 1, book);
        return true;
    }
    if (last)
        return false;
    *toIndex = index + 1;
    *willDisplaySpread = false;
    return true;
}

pageOutcome readItemSourceGroup::determineStatus(
    qint64 index, int event, bool wasSpreadWhileQuickLoad, const pageModelBook& book)
{
    pageOutcome outcome;
    outcome.index = index;
    if (event == 10 || event == 11) {
        outcome.callsViewer = false;
        return outcome;
    }
    bool spread = true;
    bool isFirstPage = false;
    bool isLastPage = false;
    switch (event) {
    case 0:
    case 1:
    case 6:
    case 7:
        spread = canDisplaySpreadForSetting(index, book);
        break;
    case 2:
    case 3: {
        qint64 target = readItemNotFound;
        const bool can = event == 2 ? canMovePreviousEventFromIndex(index, &target, &isFirstPage, &spread, book)
                                    : canMoveNextEventFromIndex(index, &target, &isLastPage, &spread, book);
        if (can && target != readItemNotFound)
            outcome.index = target;
        break;
    }
    case 4:
        if (index <= 0) {
            outcome.index = 0;
            isFirstPage = true;
        } else {
            outcome.index = index - 1;
            spread = isSpreadMode(book) ? canDisplaySpreadAtIndex(index - 1, 1, book) : false;
        }
        break;
    case 5: {
        const qint64 n = index + 1;
        if (n > book.lastIndex) {
            isLastPage = true;
        } else if (isSpreadMode(book)) {
            if (book.viewer.isDisplaySpreadAtView && n >= book.lastIndex)
                isLastPage = true;
            else
                outcome.index = n;
            spread = canDisplaySpreadAtIndex(outcome.index, 1, book);
        } else {
            outcome.index = n;
            spread = false;
        }
        break;
    }
    case 9:
        spread = wasSpreadWhileQuickLoad;
        break;
    default:
        break;
    }
    outcome.spread = spread;
    const bool moveEvent = event >= 2 && event <= 5;
    outcome.proceed = !(moveEvent && (isFirstPage || isLastPage));
    if (!outcome.proceed)
        outcome.loopPosition = isFirstPage ? 1 : 2;
    return outcome;
}

// ---- requests ----

void readItemSourceGroup::prepareViewer(qint64 index, int event, int transition, int direction)
{
    if (!platform::isMainThread()) {
        // The viewer state a request carries can only be read on the main thread.
        std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
        platform::mainQueue()->async([weakSelf, index, event, transition, direction] {
            if (std::shared_ptr<readItemSourceGroup> self = weakSelf.lock())
                self->prepareViewer(index, event, transition, direction);
        });
        return;
    }
    if (m_abort.load() || m_pageModelStopped.load() || numberOfItems() <= 0)
        return;
    const pageViewerSnapshot viewer = takeViewerSnapshot();
    makeInitialData(index, event, transition, direction, viewer);
    m_currentEvent.store(event);
    std::shared_ptr<platform::DispatchQueue> queue = platform::synchronized(this, [&] { return m_workingQueue; });
    if (queue) {
        std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
        queue->async([weakSelf] {
            if (std::shared_ptr<readItemSourceGroup> self = weakSelf.lock()) {
                if (!self->m_abort.load() && !self->m_pageModelStopped.load())
                    self->makeEnclosingFileList();
            }
        });
    }
}

void readItemSourceGroup::updateViewerWithEvent(int event)
{
    if (isProgressLoading())
        return;
    prepareViewer(currentIndex(), event, int(integerSetting("transitionEffect", 0)), 0);
}

void readItemSourceGroup::updateViewerWithEventWithIndexWithDirection(int event, qint64 index, int direction)
{
    if (isProgressLoading())
        return;
    prepareViewer(index, event, 0, direction);
}

void readItemSourceGroup::makeInitialData(
    qint64 index, int event, int transition, int direction, const pageViewerSnapshot& viewer)
{
    setIsProgressSetViewer(true);
    imageDataRequest request;
    request.index = index;
    request.event = event;
    request.transition = transition;
    request.direction = direction;
    request.viewer = viewer;
    std::shared_ptr<requestMakeImageData> scheduler;
    initializeRequestImageData();
    platform::synchronized(this, [&] {
        m_saveCurrentIndex.store(m_currentIndex.load());
        m_currentIndex.store(index);
        m_workingIndex.store(index);
        request.generation = ++m_pageRequestGeneration;
        scheduler = m_requestImageData;
    });
    request.wasUsedQuickLoad = checkQuickLoadAtInitialDataIndex(request);
    if (scheduler)
        scheduler->makeInitialDataAtIndex(request);
}

bool readItemSourceGroup::checkQuickLoadAtInitialDataIndex(const imageDataRequest& request)
{
    if (request.viewer.hasFlowView || !request.viewer.isUsingQuickLoad)
        return false;
    std::optional<pageOutcome> outcome;
    platform::synchronized(this, [&] {
        if (request.generation != m_pageRequestGeneration)
            return;
        const qint64 count = numberOfItems();
        qint64 start = 0;
        qint64 end = 0;
        if (!requestMakeImageData::getInitialIndexesAtIndex(
                request.index, request.event, &start, &end, count, request.viewer))
            return;
        for (qint64 i = start; i <= end; ++i) {
            std::shared_ptr<ReadItem> page = itemAtIndex(i);
            if (!page || !page->hasThumbImage())
                return;
        }
        outcome = decideRequest(request, request.event, true);
    });
    if (!outcome)
        return false;
    const pageOutcome shown = *outcome;
    imageDataRequest quick = request;
    quick.wasUsedQuickLoad = true;
    postForGeneration(
        request.generation, [shown, quick](readItemSourceGroup& self) { self.showOutcome(shown, quick, true); });
    return true;
}

pageOutcome readItemSourceGroup::decideRequest(const imageDataRequest& request, int event, bool isQuickLoading)
{
    return platform::synchronized(this, [&] {
        pageModelBook book;
        book.viewer = request.viewer;
        book.lastIndex = numberOfItems() - 1;
        book.ratioAt = [this](qint64 i) {
            std::shared_ptr<ReadItem> page = itemAtIndex(i);
            return page ? page->ratio() : 1.0f;
        };
        const pageOutcome outcome = determineStatus(request.index, event, m_wasSpreadWhileQuickLoad.load(), book);
        if (isQuickLoading)
            m_wasSpreadWhileQuickLoad.store(outcome.spread);
        m_currentIndex.store(outcome.index);
        return outcome;
    });
}

void readItemSourceGroup::didFinishInitialData(const imageDataRequest& request, bool wasStop)
{
    // Stopped works report nothing here, and an abort clears the progress flag itself.
    if (wasStop || m_abort.load() || m_pageModelStopped.load())
        return;
    std::optional<pageOutcome> outcome;
    bool followUp = false;
    const bool latest = platform::synchronized(this, [&] {
        if (request.generation != m_pageRequestGeneration)
            return false;
        if (request.wasUsedQuickLoad)
            followUp = m_workingIndex.load() == request.index;
        else
            outcome = decideRequest(request, request.event, false);
        return true;
    });
    if (!latest)
        return;
    if (outcome) {
        const pageOutcome shown = *outcome;
        postForGeneration(request.generation,
            [shown, request](readItemSourceGroup& self) { self.showOutcome(shown, request, true); });
        return;
    }
    if (!followUp)
        return;
    // The full images replace the quick-load previews a moment later, unless a newer request came.
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    platform::after(0.01, platform::mainQueue(), [weakSelf, request] {
        std::shared_ptr<readItemSourceGroup> self = weakSelf.lock();
        if (!self || self->m_abort.load() || self->m_pageModelStopped.load()
            || self->pageRequestGeneration() != request.generation || self->workingIndex() != request.index)
            return;
        // The follow-up shows the page the quick step showed: a turn's request names the page it
        // turned from.
        imageDataRequest full = request;
        full.index = self->currentIndex();
        full.event = 9;
        full.transition = 0;
        full.direction = 0;
        full.wasUsedQuickLoad = false;
        const pageOutcome shown = self->decideRequest(full, 9, false);
        self->showOutcome(shown, full, true);
    });
}

void readItemSourceGroup::postForGeneration(quint64 generation, std::function<void(readItemSourceGroup&)> fn)
{
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    platform::mainQueue()->async([weakSelf, generation, fn = std::move(fn)] {
        std::shared_ptr<readItemSourceGroup> self = weakSelf.lock();
        if (!self || self->m_abort.load() || self->m_pageModelStopped.load()
            || self->pageRequestGeneration() != generation)
            return;
        fn(*self);
    });
}

void readItemSourceGroup::showOutcome(const pageOutcome& outcome, const imageDataRequest& request, bool finishesRequest)
{
    firstPageStamp::openingStep("outcome shown", outcome.index);
    // The first page the program made ahead has been taken by now, or never will be.
    firstPageAhead::letGo();
    if (outcome.callsViewer && m_viewerObject && m_viewer) {
        if (outcome.proceed) {
            m_viewer->setLoopPosition(0, request.direction);
            updateViewerWithIndex(outcome.index, outcome.spread, request.event, request.transition, request.direction,
                request.wasUsedQuickLoad);
        } else {
            m_viewer->setLoopPosition(outcome.loopPosition, request.direction);
        }
    }
    if (finishesRequest)
        finishRequestOnMainThread();
}

void readItemSourceGroup::updateViewerWithIndex(
    qint64 index, bool spread, int event, int transition, int direction, bool isQuickLoading)
{
    if (!m_viewerObject || !m_viewer || m_abort.load())
        return;
    if (direction != 0)
        m_viewer->setNewViewerWithIndex(index, spread, direction, isQuickLoading);
    else
        m_viewer->setViewerWithIndex(index, spread, event, transition, true, isQuickLoading);
    checkMakeThumbnails();
}

void readItemSourceGroup::finishRequestOnMainThread()
{
    if (m_viewerObject && m_viewer) {
        if (!m_viewer->isCompleteLoading())
            m_viewer->completeLoadingProcessWithDelay();
        m_viewer->toggleIndicator(0);
    }
    setIsProgressSetViewer(false);
}

void readItemSourceGroup::stopPageModel()
{
    m_pageModelStopped.store(true);
    std::shared_ptr<requestMakeImageData> scheduler = requestImageData();
    if (scheduler)
        scheduler->abort();
    // Nothing of a torn-down group reaches the viewer again; the flag just drops.
    m_isProgressSetViewer.store(false);
}

void readItemSourceGroup::abortPageRequests()
{
    std::shared_ptr<requestMakeImageData> scheduler = requestImageData();
    if (scheduler)
        scheduler->abort();
    // Stopped works report nothing, so the abort itself ends the request on the main thread.
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    platform::mainQueue()->async([weakSelf] {
        if (std::shared_ptr<readItemSourceGroup> self = weakSelf.lock())
            self->setIsProgressSetViewer(false);
    });
}

// ---- refresh after a list change ----

void readItemSourceGroup::updateViewerWithIndexNumber(qint64 index)
{
    postToViewer([index](documentViewerInterface* viewer) { viewer->moveTo(index, 0, -1); });
}

void readItemSourceGroup::reloadViewerOnMainThread()
{
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    platform::mainQueue()->async([weakSelf] {
        std::shared_ptr<readItemSourceGroup> self = weakSelf.lock();
        if (!self || self->m_pageModelStopped.load() || !self->m_viewerObject || !self->m_viewer)
            return;
        if (self->m_viewer->isCompleteLoading())
            self->updateViewerWithEvent(1);
    });
}

qint64 readItemSourceGroup::resetPageViewWithLastItem(const std::shared_ptr<ReadItem>& lastItem,
    const QList<std::shared_ptr<ReadItem>>& otherItems, qint64 lastIndex, bool forceReloadView)
{
    const qint64 newIndex = lastItem ? indexOfItem(lastItem.get()) : readItemNotFound;
    const pageViewerSnapshot viewer = takeViewerSnapshot();
    if (newIndex != lastIndex) {
        updateViewerWithIndexNumber(newIndex);
    } else if (forceReloadView) {
        reloadViewerOnMainThread();
    } else if (!otherItems.isEmpty()) {
        bool moved = false;
        if (viewer.hasPageView) {
            for (const std::shared_ptr<ReadItem>& other : otherItems) {
                if (!other || indexOfItem(other.get()) != lastIndex + 1)
                    moved = true;
            }
        }
        if (moved)
            reloadViewerOnMainThread();
        else
            postToViewer([](documentViewerInterface* v) { v->updateInformation(); });
    } else {
        const qint64 current = currentIndex();
        const qint64 last = numberOfItems() - 1;
        bool reload = false;
        if (!viewer.isSpread)
            reload = false;
        else if (!viewer.isDisplaySpreadAtView && viewer.hasPageView
            && ((current == 0 && viewer.firstPageIsCover) || current == last))
            reload = false;
        else
            reload = itemAtIndex(lastIndex + 1) != nullptr;
        if (reload)
            reloadViewerOnMainThread();
        else
            postToViewer([](documentViewerInterface* v) { v->updateInformation(); });
    }
    if (viewer.hasThumbnails) {
        postToViewer([](documentViewerInterface* v) {
            v->reloadThumbnails();
            v->updateThumbnailsWithScrollToCurrentIndex();
        });
    }
    return newIndex;
}

void readItemSourceGroup::resetFlowView()
{
    const bool flow = takeViewerSnapshot().hasFlowView;
    postToViewer([flow](documentViewerInterface* viewer) {
        viewer->reloadAndUpdateInformationAtFlowView();
        if (flow) {
            viewer->reloadThumbnails();
            viewer->updateThumbnailsWithScrollToCurrentIndex();
        }
    });
}

// ---- the pipeline's group side ----

void readItemSourceGroup::initializeRequestImageData()
{
    std::weak_ptr<makeImageDataReadGroup> weakSelf
        = std::static_pointer_cast<makeImageDataReadGroup>(shared_from_this());
    platform::synchronized(this, [&] {
        if (!m_requestImageData)
            m_requestImageData = requestMakeImageData::initWithReadGroup(weakSelf);
    });
}

std::shared_ptr<requestMakeImageData> readItemSourceGroup::requestImageData() const
{
    return platform::synchronized(this, [&] { return m_requestImageData; });
}

void readItemSourceGroup::makePreloadData(qint64 index, int event)
{
    if (!platform::isMainThread()) {
        std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
        platform::mainQueue()->async([weakSelf, index, event] {
            if (std::shared_ptr<readItemSourceGroup> self = weakSelf.lock())
                self->makePreloadData(index, event);
        });
        return;
    }
    if (m_abort.load() || m_pageModelStopped.load() || numberOfItems() <= 0)
        return;
    if (event != 0 && currentIndex() == saveCurrentIndex())
        return;
    const pageViewerSnapshot viewer = takeViewerSnapshot();
    // The window this request keeps: a page the strip lets go later is released at once unless it
    // lies here.
    const QList<qint64> window = requestMakeImageData::getKeptIndexes(index, currentIndex(), numberOfItems(), viewer);
    platform::synchronized(this, [&] { m_preloadWindow = window; });
    initializeRequestImageData();
    if (std::shared_ptr<requestMakeImageData> scheduler = requestImageData())
        scheduler->makePreloadDataFromIndex(index, viewer);
}

void readItemSourceGroup::setMakesFirstPageWhenListed(bool value)
{
    m_makesFirstPageWhenListed.store(value);
    if (value)
        makeFirstPageOnceWanted();
}

void readItemSourceGroup::makeFirstPageOnceWanted()
{
    // The listing ends on a worker while the viewer may still be deciding: whichever of the two comes
    // second sees the other's mark and makes the page.
    if (!m_listedWithPages.load() || !m_makesFirstPageWhenListed.load() || m_firstPageAsked.exchange(true))
        return;
    m_makesFirstPageWhenListed.store(false);
    makeFirstPage();
}

void readItemSourceGroup::makeFirstPage()
{
    // The page is made as one page on its own, so the first request, queued behind it, finds it made;
    // nothing is held for it, and the preload window decides later whether it stays.
    std::shared_ptr<ReadItem> first = itemAtIndex(0);
    if (!first || m_abort.load() || m_pageModelStopped.load())
        return;
    initializeRequestImageData();
    if (std::shared_ptr<requestMakeImageData> scheduler = requestImageData())
        scheduler->makeSinglePage(first);
}

void readItemSourceGroup::makeImageDataAtItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item || m_pageModelStopped.load())
        return;
    item->setIsCached(true);
    initializeRequestImageData();
    if (std::shared_ptr<requestMakeImageData> scheduler = requestImageData())
        scheduler->makeFlowViewImageWithItem(item);
}

void readItemSourceGroup::releaseFlowImageDataAtItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item)
        return;
    // A page scrolled past must not keep the pages on screen waiting behind its decode.
    if (std::shared_ptr<requestMakeImageData> scheduler = requestImageData())
        scheduler->dropFlowViewImageWithItem(item.get());
    item->setIsCached(false);
    // Nor hold its image until the current page changes: a fast scroll passes many pages meanwhile.
    releasePageOutsidePreloadWindow(item);
}

void readItemSourceGroup::releasePageOutsidePreloadWindow(const std::shared_ptr<ReadItem>& item)
{
    std::optional<QList<qint64>> window = platform::synchronized(this, [&] { return m_preloadWindow; });
    // Before the first preload request nothing says which pages to keep.
    if (!item || !window)
        return;
    const qint64 index = indexOfItem(item.get());
    if (index != readItemNotFound && !window->contains(index))
        removePreloadData(index);
}

void readItemSourceGroup::didFinishFlowViewImageAtItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item || m_pageModelStopped.load())
        return;
    // A page whose cell left while it was being decoded is released as soon as it is made. Decided
    // on the main thread, where cells take pages, so a page a cell shows again meanwhile stays.
    if (!item->isCached()) {
        std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
        platform::mainQueue()->async([weakSelf, item] {
            std::shared_ptr<readItemSourceGroup> self = weakSelf.lock();
            if (self && !item->isCached())
                self->releasePageOutsidePreloadWindow(item);
        });
    }
    postToViewer([item](documentViewerInterface* viewer) { viewer->updateFlowViewItem(item); });
}

void readItemSourceGroup::removePreloadData(qint64 index)
{
    // The current page and the page being worked on keep their neighbours, not the pages between
    // them: the strip may leave the working page far behind.
    if (std::abs(index - currentIndex()) <= 1 || std::abs(index - workingIndex()) <= 1)
        return;
    std::shared_ptr<ReadItem> page = itemAtIndex(index);
    if (!page || page->isMakingImageData() || page->isMakingEffectedData() || page->isCached())
        return;
    page->removeImages();
}

void readItemSourceGroup::remakeKeptPages()
{
    if (m_abort.load() || m_pageModelStopped.load() || numberOfItems() <= 0)
        return;
    // Nothing to do until the current page holds a bitmap of another size: pages not made yet are
    // made at the new size anyway.
    const std::shared_ptr<ReadItem> current = itemAtIndex(currentIndex());
    if (!current || !current->keptBitmapIsStale())
        return;
    makePreloadData(currentIndex(), 0);
}

void readItemSourceGroup::UpdateEffectedData()
{
    if (m_pageModelStopped.load())
        return;
    setIsProgressUpdateEffectedData(true);
    // The indicator comes on while the re-make still runs, and its end (didFinishEffectedData)
    // takes it off. The check and the showing run together on the main thread, and the end clears
    // the flag before it posts the hiding, so a shown indicator is always hidden after it.
    const std::shared_ptr<platform::Clock> clock = timerClock();
    clock->stopTimer(m_effectsIndicatorTimer);
    const std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    m_effectsIndicatorTimer = clock->startTimer(effectsIndicatorGraceMs, [weakSelf] {
        const std::shared_ptr<readItemSourceGroup> self = weakSelf.lock();
        if (self && self->m_isProgressUpdateEffectedData.load() && !self->m_pageModelStopped.load()
            && self->m_viewerObject)
            self->m_viewer->addImageLoadingIndicator();
    });
    initializeRequestImageData();
    if (std::shared_ptr<requestMakeImageData> scheduler = requestImageData())
        scheduler->makeEffectedImageData();
}

void readItemSourceGroup::didFinishEffectedData()
{
    std::shared_ptr<requestMakeImageData> scheduler = requestImageData();
    // The finishing work is still listed: another live one listed follows with fresher effects. A
    // stopped one still listed (its last page not yet ended) will never report, so it does not count.
    if (scheduler) {
        const QList<std::shared_ptr<makeImageDataWork>> works = scheduler->worksHasCategory(makeImageDataEffected);
        const auto live = std::count_if(works.cbegin(), works.cend(),
            [](const std::shared_ptr<makeImageDataWork>& work) { return !work->wasAborted(); });
        if (live > 1)
            return;
    }
    setIsProgressUpdateEffectedData(false);
    if (m_pageModelStopped.load())
        return;
    postToViewer([](documentViewerInterface* viewer) {
        viewer->didFinishUpdatePreloadData();
        viewer->removeImageLoadingIndicator();
    });
}

void readItemSourceGroup::setIsProgressUpdateEffectedData(bool value)
{
    if (m_isProgressUpdateEffectedData.exchange(value) == value)
        return;
    // Pages read the flag from the viewer's settings: while it is set they answer their plain
    // bitmap instead of the effects bitmap being remade.
    std::shared_ptr<viewerItemSettings> settings = platform::synchronized(this, [&] { return m_effectsSettings; });
    if (!settings && platform::isMainThread() && m_viewerObject) {
        settings = m_viewer->itemSettings();
        platform::synchronized(this, [&] { m_effectsSettings = settings; });
    }
    if (settings)
        settings->update([value](viewerItemSettings::values& values) { values.isProgressUpdateEffectedData = value; });
    if (!m_pageModelStopped.load())
        postToViewer([](documentViewerInterface* viewer) { viewer->validateToolbar(); });
}
