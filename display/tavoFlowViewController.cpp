/*
 * Drives the continuous strip for a viewer: it feeds the cells from the viewer's read group,
 * reports the page being read, and runs a set-up that waits for page sizes before scrolling to the
 * starting page. Bounds changes are gathered by a delay and end in one check that may move the
 * current page. In the set-up, the header sweep, the viewer's request and a timeout all lead to
 * finishInitialSetting, which lays out first and scrolls later. The delayed steps share one clock
 * and hold the controller weakly, and prepareClose cancels them.
 */
#include "display/tavoFlowViewController.h"

#include "display/displayViewerInterface.h"
#include "display/flowHeaderSweep.h"
#include "display/flowPageEvent.h"
#include "display/tavoCollectionFlow.h"
#include "display/tavoCollectionView.h"
#include "display/tavoFlowBaseView.h"
#include "display/tavoFlowViewItem.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double visibleCheckDelaySeconds = 0.1;
// A vertical move of 0.1 points or less is not taken as a scroll.
constexpr double visibleCheckMinimumMove = 0.1;
constexpr double gifInfoDelaySeconds = 0.05;
constexpr double finishDelaySeconds = 0.05;
constexpr double initialScrollDelaySeconds = 0.1;
// This runs from the scroll itself, so m_isProgressInitialScroll falls about 0.3 s after
// scrollToIndexWithDelay: 0.1 s before the scroll and 0.2 s after it.
constexpr double initialScrollEndSeconds = 0.2;
constexpr double restartGifCheckSeconds = 0.1;

// An event in neither this list nor the forward one skips the direction tests in
// updateViewerAtIndex.
bool isFlowBackwardEvent(int event)
{
    return event == 2 || event == 4 || event == 6 || event == flowPageEventScrollBackward;
}

bool isFlowForwardEvent(int event)
{
    return event == 3 || event == 5 || event == 7 || event == flowPageEventScrollForward;
}

// The place of a page in a single column depends on the heights above it, so the sizes from page 0
// up to and including the index are checked. An index past the end is cut to the last page: 5 in a
// group of three checks 0 to 2. An empty group counts as known.
bool flowSizesKnown(const readItemSourceGroupInterface& group, qint64 index)
{
    const qint64 count = group.numberOfItems();
    const qint64 last = std::min(index, count - 1);
    for (qint64 i = 0; i <= last; ++i) {
        if (!tavoCollectionFlow::isKnownSize(tavoFlowViewController::layoutSizeOfItem(group.itemAtIndex(i).get())))
            return false;
    }
    return true;
}

} // namespace

tavoFlowViewController::tavoFlowViewController(
    const QRect& frame, displayViewerInterface* viewer, std::shared_ptr<platform::Clock> clock, QObject* parent)
    : tavoDefaultTypeViewController(parent)
    , m_viewer(viewer)
    , m_clock(clock ? std::move(clock) : platform::Clock::system())
    , m_finishGeneration(std::make_shared<std::atomic<quint64>>(0))
{
    auto* scroll = new tavoCollectionScrollView;
    scroll->setGeometry(frame);
    auto* strip = new tavoCollectionView;
    // The strip takes its timers' clock from the controller here, so m_clock has to be set
    // already, as the initialiser list does.
    strip->setFlowViewCtr(this);
    auto layout = std::make_unique<tavoCollectionFlow>();
    // The layout asks the group for a size whenever it needs one, so sizes learned later count
    // after the next invalidation. The lambda captures this directly, which is why the destructor
    // has to empty it.
    layout->setSizeSource([this](qint64 index) {
        const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
        return group ? layoutSizeOfItem(group->itemAtIndex(index).get()) : QSizeF();
    });
    // A factor that is not above 0 counts as 1, so pages are not laid out with no size.
    layout->setZoomSource([this] { return m_currentZoomFactor > 0 ? m_currentZoomFactor : 1.0f; });
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    layout->setShowLineSpacing(defaults.boolForKey(QStringLiteral("showSpacingBetweenPages")));
    const QVariant spacing = defaults.objectForKey(QStringLiteral("spacingBetweenPages"));
    // With no stored preference the gap is 10 points.
    layout->setLineSpacing(spacing.isValid() ? spacing.toFloat() : 10.0f);
    strip->setCollectionViewLayout(std::move(layout));
    strip->setDataSource(this);
    strip->registerItemClass(QString::fromLatin1(tavoFlowViewItem::identifier), [] { return new tavoFlowViewItem; });
    scroll->setCollectionView(strip);
    m_scrollView = scroll;
    scroll->installEventFilter(this);
    strip->installEventFilter(this);
    setView(scroll);

    QPointer<tavoFlowViewController> self(this);
    // Wraps a member step so that a timer firing after the controller is gone, or once closing has
    // begun, does nothing.
    auto guarded = [self](void (tavoFlowViewController::*step)()) {
        return [self, step] {
            if (self && !self->m_willClose)
                (self.data()->*step)();
        };
    };
    // Made without an action: checkVisibleItemsWithDelay gives it a new one for each scroll,
    // carrying that scroll's event.
    m_visibleCheck = std::make_unique<platform::Coalescer>(std::function<void()>(), visibleCheckDelaySeconds, m_clock);
    m_gifInfoDelay = std::make_unique<platform::Coalescer>(
        [self] {
            if (self && !self->m_willClose && self->m_viewer)
                self->m_viewer->updateAnimationGifInfo();
        },
        gifInfoDelaySeconds, m_clock);
    m_finishDelay = std::make_unique<platform::Coalescer>(
        guarded(&tavoFlowViewController::determineFinishInitialSetting), finishDelaySeconds, m_clock);
    m_initialTimeout = std::make_unique<platform::Coalescer>(
        guarded(&tavoFlowViewController::finishInitialSetting), initialSettingTimeoutSeconds, m_clock);
    m_initialScrollDelay = std::make_unique<platform::Coalescer>(
        [self] {
            if (!self || self->m_willClose)
                return;
            self->scrollToIndex(self->m_pendingScrollIndex);
            self->m_initialScrollEndDelay->restart();
        },
        initialScrollDelaySeconds, m_clock);
    m_initialScrollEndDelay = std::make_unique<platform::Coalescer>(
        [self] {
            if (self)
                self->m_isProgressInitialScroll = false;
        },
        initialScrollEndSeconds, m_clock);
    m_restartGifCheck = std::make_unique<platform::Coalescer>(
        [self] {
            if (!self || self->m_willClose)
                return;
            // While the strip still moves the page it would report is one the reader is passing: its
            // decodes would be wasted. The check waits for the scroll to rest, as the visible check does.
            if (self->m_visibleCheck->isPending()) {
                self->m_restartGifCheck->restart();
                return;
            }
            self->checkVisibleItemsWithEvent(flowPageEventGoTo, true);
        },
        restartGifCheckSeconds, m_clock);

    m_pageRequests = std::make_unique<platform::Coalescer>(
        guarded(&tavoFlowViewController::sendPageRequests), pageRequestSettleSeconds, m_clock);

    connect(scroll, &platform::CollectionScrollView::boundsChanged, this,
        &tavoFlowViewController::checkVisibleItemsWithDelay);
    connect(scroll, &platform::CollectionScrollView::frameChanged, this,
        &tavoFlowViewController::checkVisibleItemsWithDelay);
    m_qualityBack = std::make_unique<platform::Coalescer>(
        [self] {
            if (!self || self->m_willClose)
                return;
            self->m_isLiveResize = false;
            self->setIsQualityDown(false);
        },
        liveResizeEndSeconds, m_clock);
    connect(scroll, &platform::CollectionScrollView::liveScrollStarted, this, [this] { setIsProgressScroll(true); });
    connect(scroll, &platform::CollectionScrollView::liveScrollEnded, this, [this] { setIsProgressScroll(false); });
    connect(
        scroll, &platform::CollectionScrollView::liveMagnifyStarted, this, &tavoFlowViewController::startMagnification);
    connect(scroll, &platform::CollectionScrollView::liveMagnifyEnded, this, &tavoFlowViewController::endMagnification);

    // Data may be announced from any thread; the strip is reached on the main thread only.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : { "completeMakingThumbnail", "completeMakingImageData" }) {
        m_observers.append(
            center.addObserver(QString::fromLatin1(name), nullptr, [self](const platform::Notification& note) {
                // The call is posted to qApp because the controller may be destroyed while another
                // thread announces data; the guarded pointer is tested when the call runs on the
                // main thread.
                QMetaObject::invokeMethod(
                    qApp,
                    [self, note] {
                        if (self)
                            self->updateItemWithNotification(note);
                    },
                    Qt::QueuedConnection);
            }));
    }

    // This reaches the viewer's validateToolbar while the constructor is still running, so the
    // viewer must accept that call before it holds a pointer to this controller.
    updateFrame(frame);
    m_canUpdateViewer = true;
    m_currentZoomFactor = 1.0f;
    strip->setLastDisplayedIndex(notFound);
    m_initialScrollIndex = notFound;
    m_isProgressInitialScroll = false;
    m_willClose = false;
}

tavoFlowViewController::~tavoFlowViewController()
{
    stopHeaderSweep();
    removeObservers();
    // The view may outlive its controller for a moment (its window deletes it): it asks nothing more.
    if (tavoCollectionView* strip = collectionView())
        strip->setDataSource(nullptr);
    // The size and zoom sources captured this controller by plain pointer, so a layout that
    // outlives it must lose them here.
    if (tavoCollectionFlow* flow = flowLayout()) {
        flow->setSizeSource({});
        flow->setZoomSource({});
    }
}

void tavoFlowViewController::startHeaderSweep()
{
    stopHeaderSweep();
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group || group->numberOfItems() <= 0)
        return;
    QPointer<tavoFlowViewController> self(this);
    // Reading begins at the page the set-up will show, or at the current page when no target was
    // set.
    const qint64 from = m_initialScrollIndex != notFound ? m_initialScrollIndex : group->currentIndex();
    // Whether the sizes the set-up needs are known is asked on the sweep's worker before each report,
    // from the first page not yet seen known: sizes are only ever added, so the walk is done once.
    const qint64 needed = m_initialScrollIndex;
    // The check holds the group weakly, so a sweep still running does not keep a closed group
    // alive through it.
    std::weak_ptr<readItemSourceGroupInterface> weakGroup = group;
    // The counter is shared between calls: if pages 0 to 6 are known and 7 is not, the next call
    // starts at 7.
    auto firstUnknown = std::make_shared<qint64>(0);
    auto ready = [weakGroup, needed, firstUnknown] {
        const std::shared_ptr<readItemSourceGroupInterface> owner = weakGroup.lock();
        if (!owner)
            return false;
        // The page count is read again on each call, so a group that has become shorter is not
        // asked for pages past its end.
        const qint64 last = std::min(needed, owner->numberOfItems() - 1);
        qint64& i = *firstUnknown;
        while (i <= last && tavoCollectionFlow::isKnownSize(layoutSizeOfItem(owner->itemAtIndex(i).get())))
            ++i;
        return i > last;
    };
    m_sweepStop = flowHeaderSweep::start(
        group, from,
        [self, needed](bool isReady) {
            // New sizes may be all the set-up waits for. Once the viewer has asked for the end they
            // count at once: the viewer's short delay only gathers its own requests, and waiting it
            // out again after every batch would make the set-up last longer than reading the headers.
            if (!self || self->m_willClose || !self->m_isProgressInitialSetting || !self->m_finishRequested)
                return;
            // The target may have changed since the sweep began, so its answer counts just for the
            // index it was asked about; otherwise the sizes are checked afresh.
            if (isReady && self->m_initialScrollIndex == needed)
                self->finishInitialSetting();
            else
                self->determineFinishInitialSetting();
        },
        ready);
}

void tavoFlowViewController::stopHeaderSweep()
{
    // Stopping raises a flag shared with the sweep and does not wait for it; a report still on its
    // way meets the tests in the callback.
    if (m_sweepStop)
        m_sweepStop->store(true);
    m_sweepStop.reset();
}

std::shared_ptr<readItemSourceGroupInterface> tavoFlowViewController::readGroup() const
{
    // The group comes from the viewer on each call and may differ the next time, so callers take
    // one shared pointer and use it throughout.
    return m_viewer ? m_viewer->readGroup() : nullptr;
}

tavoCollectionView* tavoFlowViewController::collectionView() const
{
    return m_scrollView ? m_scrollView->stripView() : nullptr;
}

tavoCollectionFlow* tavoFlowViewController::flowLayout() const
{
    const tavoCollectionView* strip = collectionView();
    return strip ? dynamic_cast<tavoCollectionFlow*>(strip->collectionViewLayout()) : nullptr;
}

// Workers call this too, through flowSizesKnown and the sweep's check, so it must read nothing but
// the item. A real size wins over the broken-page size, and an empty result means that the set-up
// has to wait.
QSizeF tavoFlowViewController::layoutSizeOfItem(const ReadItem* item)
{
    if (!item)
        return QSizeF();
    const QSizeF size = item->imageSize();
    if (tavoCollectionFlow::isKnownSize(size))
        return size;
    // A page that failed stands as a placeholder of a fixed size, so the set-up never waits for it.
    if (item->imageType() == readItemBrokenPlaceholder || item->thumbnailWasBroken())
        return brokenPageSize();
    return QSizeF();
}

void tavoFlowViewController::removeObservers()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The list is emptied before the loop, so the destructor finds nothing left to remove after
    // prepareClose.
    for (platform::NotificationCenter::Token token : std::exchange(m_observers, {}))
        center.removeObserver(token);
}

void tavoFlowViewController::prepareClose()
{
    // The flag goes up first, so that a step reached during the clean-up below already turns back.
    m_willClose = true;
    stopHeaderSweep();
    removeObservers();
    // A size check still running on a worker now carries an old number, and its answer is dropped.
    ++*m_finishGeneration;
    for (platform::Coalescer* delay : { m_visibleCheck.get(), m_gifInfoDelay.get(), m_finishDelay.get(),
             m_initialTimeout.get(), m_initialScrollDelay.get(), m_initialScrollEndDelay.get(), m_restartGifCheck.get(),
             m_qualityBack.get(), m_pageRequests.get() })
        delay->cancel();
    m_pendingPages.clear();
}

// ---- frame, reload, layout ----

void tavoFlowViewController::updateFrame(const QRect& frame)
{
    m_canUpdateViewer = true;
    if (QWidget* own = view())
        own->setGeometry(frame);
    // Forgetting the last shown page makes the next check treat whatever is visible as new and
    // look at its animation again.
    if (tavoCollectionView* strip = collectionView())
        strip->setLastDisplayedIndex(notFound);
    m_autoStartAnimationGif = true;
    m_lastScrollPoint = QPointF(0, 0);
    setIsProgressScroll(false);
    // This ends a set-up without the scroll to its target, since finishInitialSetting is not
    // called.
    if (m_isProgressInitialSetting)
        setIsProgressInitialSetting(false);
}

// ---- scrolling and reports ----

void tavoFlowViewController::scrollToIndex(qint64 index)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    tavoCollectionView* strip = collectionView();
    if (!group || !strip || index < 0 || index >= group->numberOfItems())
        return;
    strip->scrollToItem(index, platform::CollectionView::scrollTop);
}

bool tavoFlowViewController::isProgressScroll() const
{
    return m_scrollView && m_scrollView->isProgressScroll();
}

void tavoFlowViewController::setIsProgressScroll(bool value)
{
    // The flag lives in the scroll view; the toolbar is validated on every call, even when the
    // value stays the same.
    if (m_scrollView)
        m_scrollView->setIsProgressScroll(value);
    if (m_viewer)
        m_viewer->validateToolbar();
}

QList<qint64> tavoFlowViewController::displayedIndexSet() const
{
    const tavoCollectionView* strip = collectionView();
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    QList<qint64> shown;
    if (!strip || !group)
        return shown;
    const qint64 count = group->numberOfItems();
    for (qint64 index : strip->indexPathsForVisibleItems()) {
        // The strip's cells may still reflect an older page count, so indexes outside the group
        // are left out.
        if (index >= 0 && index < count)
            shown.append(index);
    }
    return shown;
}

bool tavoFlowViewController::isDisplayedItem(const std::shared_ptr<ReadItem>& item) const
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    return item && group && displayedIndexSet().contains(group->indexOfItem(item.get()));
}

bool tavoFlowViewController::isDisplayedIndex(qint64 index) const
{
    const tavoCollectionView* strip = collectionView();
    return strip && strip->itemAtIndex(index);
}

tavoFlowViewItem* tavoFlowViewController::currentFlowViewItem() const
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    const tavoCollectionView* strip = collectionView();
    if (!group || !strip)
        return nullptr;
    const qint64 index = group->currentIndex();
    if (index < 0 || index >= group->numberOfItems())
        return nullptr;
    return qobject_cast<tavoFlowViewItem*>(strip->itemAtIndex(index));
}

tavoPageView* tavoFlowViewController::currentPageView() const
{
    const tavoFlowViewItem* cell = currentFlowViewItem();
    return cell ? cell->pageView() : nullptr;
}

// The page showing the most height wins, but a page wholly inside the view beats a partly visible
// one. With the view at 900 to 1700 and pages at 0 to 1000, 1010 to 1500 and 1510 to 2500, page 0
// shows 100 points, page 1 fits whole and wins, and the 190 points of page 2 no longer count. Of
// several whole pages the last one visited stays.
qint64 tavoFlowViewController::getCurrentDisplayedIndex() const
{
    const tavoCollectionView* strip = collectionView();
    const tavoCollectionFlow* flow = flowLayout();
    if (!strip || !flow)
        return -1;
    const QList<qint64> visible = strip->indexPathsForVisibleItems();
    if (visible.isEmpty())
        return -1;
    if (visible.size() == 1)
        return visible.first();
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    const qint64 last = group ? group->numberOfItems() - 1 : strip->numberOfItems() - 1;
    const QRectF v = strip->documentVisibleRect();
    qint64 result = -1;
    float largest = 0;
    bool whole = false;
    for (qint64 index : visible) {
        const QRectF f = flow->frameAtIndex(index);
        double h;
        if (v.top() > f.top()) {
            // The page starts above the view, so just the part below the view's top is counted.
            h = f.bottom() - v.top();
        } else if (v.bottom() > f.bottom()) {
            // The page lies wholly inside: it wins over any page partly visible.
            result = index;
            whole = true;
            h = f.height();
        } else {
            h = v.bottom() - f.top();
        }
        if (!whole && float(h) > largest) {
            result = index;
            largest = float(h);
        }
        // The ends of the strip override the height rule, or a short first or last page could
        // never become current: a last page of 200 points touching the view's bottom is returned
        // even when the page above shows 600. The edges must match exactly.
        if (index != 0) {
            if (index == last && f.bottom() == v.bottom())
                return index;
        } else if (f.top() == 0 && v.top() == 0) {
            return 0;
        }
    }
    return result;
}

void tavoFlowViewController::checkVisibleItemsWithDelay()
{
    const tavoCollectionView* strip = collectionView();
    if (!strip || m_willClose)
        return;
    const QRectF v = strip->documentVisibleRect();
    if (std::fabs(v.top() - m_lastScrollPoint.y()) <= visibleCheckMinimumMove)
        return;
    m_lastScrollPoint = v.topLeft();
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    // The event is taken now, because the group may hold another one by the time the delay ends.
    const int event = group ? group->currentEvent() : flowPageEventGoTo;
    QPointer<tavoFlowViewController> self(this);
    m_visibleCheck->setAction([self, event] {
        if (self && !self->m_willClose)
            self->checkVisibleItemsWithEvent(event, false);
    });
    // Each further move starts the delay again, so the check runs once the strip has been still
    // for 0.1 s.
    m_visibleCheck->restart();
}

void tavoFlowViewController::checkVisibleItemsWithEvent(int event, bool forceStartAnimationGif)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    tavoCollectionView* strip = collectionView();
    const qint64 index = getCurrentDisplayedIndex();
    if (group && strip && index >= 0 && index < group->numberOfItems()) {
        // History is saved with the move unless the viewer reports that it had an initial history.
        if (index != group->currentIndex())
            updateViewerAtIndex(index, event, !(m_viewer && m_viewer->hadInitialHistory()));
        // On a newly shown page, or when forced, the refresh is skipped if the viewer's animation
        // already belongs to this page's item. In the other cases it is asked for regardless.
        if (m_autoStartAnimationGif && (forceStartAnimationGif || strip->lastDisplayedIndex() != index)) {
            strip->setLastDisplayedIndex(index);
            const auto* cell = qobject_cast<const tavoFlowViewItem*>(strip->itemAtIndex(index));
            const std::shared_ptr<ReadItem> shown = cell ? cell->item() : nullptr;
            if (!m_viewer || shown != m_viewer->gifKeyItem())
                updateAnimationGifInfoWithDelay();
        } else {
            strip->setLastDisplayedIndex(index);
            updateAnimationGifInfoWithDelay();
        }
    }
    // This runs even when no page was found, so the strip does not stay marked as scrolling.
    setIsProgressScroll(false);
}

void tavoFlowViewController::updateViewerAtIndex(qint64 index, int event, bool updateHistory)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!m_canUpdateViewer || !group)
        return;
    const qint64 current = group->currentIndex();
    // Scrolling backward never moves the current page forward, and forward never back.
    if (isFlowBackwardEvent(event) && index >= current)
        return;
    if (isFlowForwardEvent(event) && index <= current)
        return;
    // The group prepares while its current index is still the old page. The index moves next,
    // before the viewer's displays are refreshed from it.
    group->prepareViewer(index, event, -1, 0);
    if (!(m_viewer && m_viewer->hadInitialHistory()))
        group->setCurrentIndex(index);
    updateInformationAtIndex(index, event, updateHistory);
}

void tavoFlowViewController::updateInformationAtIndex(qint64 index, int event, bool updateHistory)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (group)
        group->makePreloadData(index, event);
    if (!m_viewer)
        return;
    m_viewer->updateThumbnailsWithScrollToCurrentIndex();
    m_viewer->updateProgressBarWithMovePage();
    m_viewer->updateTitleBarAndAddressBoxAndDock();
    m_viewer->updateBlackAndWhitePoint();
    if (group && group->itemAtIndex(index))
        m_viewer->updateStatusBar();
    if (updateHistory)
        m_viewer->saveCurrentStatusAsHistoryWithDelay();
}

void tavoFlowViewController::updateAnimationGifInfoWithDelay()
{
    m_gifInfoDelay->restart();
}

// ---- the set-up ----

void tavoFlowViewController::setIsProgressInitialSetting(bool value)
{
    if (value == m_isProgressInitialSetting)
        return;
    m_isProgressInitialSetting = value;
    // The viewer's request belongs to one set-up, so starting or ending one clears it.
    m_finishRequested = false;
    if (!value) {
        m_initialTimeout->cancel();
        m_finishDelay->cancel();
        // A size check begun for this set-up may still answer; the new number makes that answer
        // stale.
        ++*m_finishGeneration;
    }
    QPointer<tavoFlowViewController> self(this);
    // The viewer is told from the event loop, after the caller has finished. The value is
    // captured, so a quick start and end still reach it as two calls in order, and the indicators
    // are added and removed in pairs.
    QMetaObject::invokeMethod(
        this,
        [self, value] {
            if (!self || !self->m_viewer)
                return;
            displayViewerInterface* viewer = self->m_viewer;
            if (value) {
                viewer->toggleIndicator(1);
                viewer->addImageLoadingIndicator();
            } else {
                viewer->updateTitleBarAndAddressBoxAndDock();
                viewer->toggleIndicator(0);
                viewer->validateToolbar();
                viewer->removeImageLoadingIndicator();
                self->reloadVisibleItems();
            }
        },
        Qt::QueuedConnection);
}

void tavoFlowViewController::setupInitialScrollIndex(qint64 index)
{
    // The target is accepted just during a set-up, so setIsProgressInitialSetting(true) has to
    // come first.
    if (!m_isProgressInitialSetting)
        return;
    m_initialScrollIndex = index;
    if (index != notFound)
        m_isProgressInitialScroll = true;
}

void tavoFlowViewController::turnOffIsProgressInitialSettingWithDelay()
{
    m_finishRequested = m_isProgressInitialSetting;
    // Repeated requests push this delay back: calls at 0, 0.03 and 0.06 s lead to one check at
    // about 0.11 s. The timeout below is not pushed back.
    m_finishDelay->restart();
    // However long the sizes take, the set-up ends this long after the viewer first asked.
    if (m_isProgressInitialSetting && !m_initialTimeout->isPending())
        m_initialTimeout->restart();
}

bool tavoFlowViewController::sizesKnownUntilIndex(qint64 index) const
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    // With no group there is nothing to wait for, so the sizes count as known.
    return !group || flowSizesKnown(*group, index);
}

void tavoFlowViewController::determineFinishInitialSetting()
{
    if (!m_isProgressInitialSetting || m_willClose)
        return;
    const qint64 index = m_initialScrollIndex;
    // Page 0 starts at the top whatever the sizes are, so no check is needed.
    if (index == 0) {
        finishInitialSetting();
        return;
    }
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    // The worker holds its own share of the counter, so it can carry the number even after the
    // controller is gone.
    const std::shared_ptr<std::atomic<quint64>> generation = m_finishGeneration;
    // Each check takes a new number and an answer counts just while its number is the latest: the
    // answer to check 3 is dropped once check 4 has begun.
    const quint64 asked = ++*generation;
    QPointer<tavoFlowViewController> self(this);
    // The sizes are read off the main thread; the answer is posted back and nobody waits for it.
    platform::DispatchQueue::global()->async([group, index, generation, asked, self] {
        // With a size still missing nothing is posted back; a later sweep report, another request
        // or the timeout has to end the set-up.
        if (group && !flowSizesKnown(*group, index))
            return;
        platform::mainQueue()->async([generation, asked, self] {
            if (self && generation->load() == asked && !self->m_willClose)
                self->finishInitialSetting();
        });
    });
}

void tavoFlowViewController::finishInitialSetting()
{
    if (!m_isProgressInitialSetting)
        return;
    // Ending the set-up first makes a second caller, such as the timeout arriving after a size
    // answer, return at the test above.
    setIsProgressInitialSetting(false);
    // The layout is invalidated before the scroll is scheduled, so that the target's position is
    // worked out from the sizes now known.
    invalidateLayout();
    if (m_initialScrollIndex != notFound) {
        scrollToIndexWithDelay(m_initialScrollIndex);
        m_initialScrollIndex = notFound;
    }
}

void tavoFlowViewController::scrollToIndexWithDelay(qint64 index)
{
    // The target is kept in a member because the caller clears m_initialScrollIndex right away; a
    // second call before the delay ends replaces it.
    m_pendingScrollIndex = index;
    m_initialScrollDelay->restart();
}

// ---- data source ----

qint64 tavoFlowViewController::numberOfItems(platform::CollectionView&)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    return group ? std::max<qint64>(0, group->numberOfItems()) : 0;
}

void tavoFlowViewController::requestPageData(const std::shared_ptr<ReadItem>& item)
{
    if (!item || m_willClose)
        return;
    // Pages wait here weakly, so a page passed quickly can be let go before its data is asked for.
    m_pendingPages.push_back(item);
    if (!m_pageRequests) {
        sendPageRequests();
        return;
    }
    // The strip rests once it has gone twice its own pace without a new cell.
    const qint64 now = m_clock->now();
    double settle = pageRequestSettleSeconds;
    // The wait is twice the gap since the last request, within the two limits: cells 40 ms apart
    // ask for 0.08 s. The first request has no gap to measure and waits the full settle time.
    if (m_lastPageRequestAt >= 0)
        settle = std::clamp(2.0 * double(now - m_lastPageRequestAt) / 1000.0, pageRequestShortestSettleSeconds,
            pageRequestSettleSeconds);
    m_lastPageRequestAt = now;
    m_pageRequests->restart(settle);
}

void tavoFlowViewController::sendPageRequests()
{
    // Taking the list out first means that a page requested while this loop runs goes into the
    // next batch and does not disturb the iteration.
    const std::vector<std::weak_ptr<ReadItem>> pending = std::exchange(m_pendingPages, {});
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group || m_willClose)
        return;
    for (const std::weak_ptr<ReadItem>& weakPage : pending) {
        const std::shared_ptr<ReadItem> page = weakPage.lock();
        // A cell that left meanwhile let its page go; a cell that can draw by now needs nothing.
        const tavoFlowViewItem* cell = cellOfItem(page);
        if (cell && !cell->canDraw())
            group->makeImageDataAtItem(page);
    }
}

platform::CollectionViewItem* tavoFlowViewController::itemForIndex(platform::CollectionView& view, qint64 index)
{
    auto* cell
        = qobject_cast<tavoFlowViewItem*>(view.makeItem(QString::fromLatin1(tavoFlowViewItem::identifier), index));
    if (!cell)
        return nullptr;
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    const tavoCollectionFlow* flow = flowLayout();
    // The band below the page is set before the item, so the page view already has its final
    // height when the page arrives.
    if (flow)
        cell->baseView()->setBottomSpacing(cellSpacing());
    const std::shared_ptr<ReadItem> page = group ? group->itemAtIndex(index) : nullptr;
    std::weak_ptr<readItemSourceGroupInterface> weakGroup = group;
    QPointer<tavoFlowViewController> self(this);
    // The two callbacks hold different owners: requests go through the controller, which gathers
    // them, while releases go straight to the group, so a cell can still release its data after
    // the controller is gone.
    cell->setItem(
        page,
        [self](const std::shared_ptr<ReadItem>& item) {
            if (self)
                self->requestPageData(item);
        },
        [weakGroup](const std::shared_ptr<ReadItem>& item) {
            if (std::shared_ptr<readItemSourceGroupInterface> owner = weakGroup.lock())
                owner->releaseFlowImageDataAtItem(item);
        });
    return cell;
}
