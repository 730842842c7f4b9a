/*
 * Feeds a collection view with the pages of the viewer's read group and keeps its cells,
 * thumbnails, selection and placement in step with the viewer. Scrolling and resizing restart a
 * timer that ends in makeThumbnails, which trims the operation queue to the pages on screen and
 * adds what they lack. A finished thumbnail comes back as a notification, passes through
 * updateItem into a locked list, and a second timer reloads the cells concerned in one batch.
 * Style changes need setStyle, then changeStyle, then finishChangeStyleWithReset. prepareClose
 * stops the timers, the queue and the delayed steps, and the destructor runs it too.
 */
#include "display/thumbnailsController.h"

#include "display/displayViewerInterface.h"
#include "display/lineAlertController.h"
#include "display/thumbnailBarFlowLayout.h"
#include "display/thumbnailClipView.h"
#include "display/thumbnailCollectionLayout.h"
#include "display/thumbnailCollectionView.h"
#include "display/thumbnailItem.h"
#include "display/thumbnailScrollView.h"
#include "document/ReadItem.h"
#include "document/makeThumbnailsOperation.h"
#include "document/readItemSourceGroupInterface.h"
#include "ftp/ftpConstants.h"
#include "items/operationQueueLookups.h"
#include "platform/OperationQueue.h"
#include "ui/collectionViewExtendedIndexPaths.h"

#include <QMutexLocker>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

const QString alertSettingKey = QStringLiteral("alertThumbnailShortcutChangedInThumbnails");
const QString scrollerSettingKey = QStringLiteral("thumbnailBarDisplayScroller");

} // namespace

// Members are initialised in their declaration order, so m_clock has to stay declared before the
// two timers that receive it. The clock parameter has already been moved from by then, which is
// why they are given the member.
thumbnailsController::thumbnailsController(
    int style, QObject* viewer, std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent)
    , m_viewerObject(viewer)
    , m_clock(std::move(clock))
    , m_processUpdatesTimer([this] { processUpdateItems(); }, processUpdateDelaySeconds, m_clock)
    , m_makeThumbnailsTimer([this] { makeThumbnails(); }, makeThumbnailsDelaySeconds, m_clock)
    , m_style(style)
{ }

// Takes things down from the outside in: pending work and observers first, so nothing calls back
// into a half-destroyed controller, then the alert, then the view with its children, and the queue
// last.
thumbnailsController::~thumbnailsController()
{
    prepareClose();
    if (m_thumbnailObserver)
        platform::NotificationCenter::defaultCenter().removeObserver(m_thumbnailObserver);
    if (m_scrollerObserver)
        platform::UserDefaults::standard().removeObserver(m_scrollerObserver);
    if (m_alertCtr)
        delete m_alertCtr.data();
    // The cells ask this controller for their pages: the view goes with it.
    if (m_thumbView)
        m_thumbView->setDataSource(nullptr);
    // Deleting null does nothing, so a controller whose view was never asked for, or whose view
    // was already deleted, passes here too.
    delete m_view.data();
    if (m_makeThumbQueue) {
        m_makeThumbQueue->cancelAllOperations();
        // Cancelled operations leave a suspended queue only once it runs again.
        m_makeThumbQueue->setSuspended(false);
        // Blocks until an operation that is already executing has ended, so the queue is not
        // destroyed under it.
        m_makeThumbQueue->waitUntilAllOperationsAreFinished();
    }
}

displayViewerInterface* thumbnailsController::viewer() const
{
    // A cross-cast from QObject to the interface. It gives null both when the viewer is gone and
    // when the object does not implement the interface, so callers check one case only.
    return dynamic_cast<displayViewerInterface*>(m_viewerObject.data());
}

std::shared_ptr<readItemSourceGroupInterface> thumbnailsController::readGroup() const
{
    const displayViewerInterface* v = viewer();
    return v ? v->readGroup() : nullptr;
}

void thumbnailsController::afterDelay(double seconds, std::function<void()> fn)
{
    QPointer<thumbnailsController> self(this);
    // The number is copied now and compared when the timer fires. A step started at generation 0
    // finds 1 after prepareClose and does nothing. Because of this check and the guarded pointer,
    // the functions passed in may capture a plain this.
    const quint64 generation = m_generation;
    // The clock takes whole milliseconds and the cast truncates: 0.01 s becomes 10, while anything
    // under a millisecond becomes 0.
    m_clock->startTimer(qint64(seconds * 1000), [self, generation, fn = std::move(fn)] {
        if (self && self->m_generation == generation)
            fn();
    });
}

QWidget* thumbnailsController::view()
{
    if (!m_view)
        viewDidLoad();
    return m_view;
}

void thumbnailsController::viewDidLoad()
{
    auto* root = new QWidget();
    root->setAttribute(Qt::WA_TranslucentBackground, false);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new thumbnailScrollView(root);
    auto* collection = new thumbnailCollectionView();
    layout->addWidget(scroll);
    m_view = root;
    m_scrollView = scroll;
    m_thumbView = collection;
    QPointer<thumbnailsController> self(this);
    // Captures the guarded pointer rather than this, so a widget or layout that outlives the
    // controller gets a null viewer instead of a dangling one.
    auto viewerSource = [self]() -> displayViewerInterface* { return self ? self->viewer() : nullptr; };
    scroll->setViewerSource(viewerSource);
    scroll->setPointerContainer(root);
    collection->setViewerSource(viewerSource);
    collection->setDataSource(this);
    // The class is registered under the same identifier that itemForIndex passes to makeItem; the
    // two must stay equal or no thumbnailItem can be made.
    collection->registerItemClass(itemIdentifier, [] { return new thumbnailItem(); });
    scroll->setCollectionView(collection);

    // The first layout is installed by the same pair of calls as a later switch of style. No reset
    // is asked for, so the opening position is left to whoever shows the view.
    changeStyle(m_style, false);
    finishChangeStyleWithReset(false);
    if (m_style == 1)
        displayAlert();
    connect(collection, &platform::CollectionView::layoutPassEnded, scroll->clipView(),
        &thumbnailClipView::documentLayoutChanged);
    connect(collection, &platform::CollectionView::didSelectItems, this,
        &thumbnailsController::collectionViewDidSelectItems);
    m_thumbnailObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("completeMakingThumbnail"), nullptr, [self](const platform::Notification& notification) {
            // Posted on the main thread; the controller may have gone since.
            if (self)
                self->reloadWithNotification(notification);
        });
    // Both signals lead to makeThumbnailsWithDelay, but a frame change first has to pass the
    // conditions in renewThumbnailsWhenResize.
    connect(scroll, &platform::CollectionScrollView::boundsChanged, this, &thumbnailsController::renewThumbnails);
    connect(
        scroll, &platform::CollectionScrollView::frameChanged, this, &thumbnailsController::renewThumbnailsWhenResize);
    m_scrollerObserver
        = platform::UserDefaults::standard().observe(scrollerSettingKey, [self](const QVariant&, const QVariant&) {
              // With the default connection type the inner function runs at once on the
              // controller's thread and is queued from another one. The controller may go while it
              // is queued, hence the second check.
              if (self)
                  QMetaObject::invokeMethod(self.data(), [self] {
                      if (self)
                          self->toggleScroller();
                  });
          });
    updateBackground();
    toggleScroller();
    collection->reloadData();
}

// ---- style ----

std::shared_ptr<thumbnailStandardFlowLayout> thumbnailsController::currentLayout()
{
    QPointer<thumbnailsController> self(this);
    auto viewerSource = [self]() -> displayViewerInterface* { return self ? self->viewer() : nullptr; };
    if (m_style == 1) {
        // Each layout is kept once made, so returning to a style reuses the same object together
        // with its isChanging flag.
        if (!m_collectionLayout) {
            m_collectionLayout = std::make_shared<thumbnailCollectionLayout>();
            m_collectionLayout->setViewerSource(viewerSource);
        }
        return m_collectionLayout;
    }
    if (m_style == 0) {
        if (!m_barLayout) {
            m_barLayout = std::make_shared<thumbnailBarFlowLayout>();
            m_barLayout->setViewerSource(viewerSource);
        }
        return m_barLayout;
    }
    // For any other style changeStyle keeps the layout the collection view already has.
    return nullptr;
}

bool thumbnailsController::isChangingLayout()
{
    const std::shared_ptr<thumbnailStandardFlowLayout> layout = currentLayout();
    return layout && layout->isChanging();
}

// Both arguments are ignored: the style applied is m_style, so setStyle has to be called first.
// Before the view is loaded this does nothing, and viewDidLoad applies the style later.
void thumbnailsController::changeStyle(int, bool)
{
    if (!m_scrollView || !m_thumbView)
        return;
    m_scrollView->setStyle(m_style);
    const std::shared_ptr<thumbnailStandardFlowLayout> layout = currentLayout();
    if (!layout)
        return;
    // Raised before the layout is installed, so a pass set off by the installation already sees
    // it. finishChangeStyleWithReset lowers it again; without that call the layout stays in its
    // changing state.
    layout->setIsChanging(true);
    // The animated path of the viewer moves the frame; the layout itself switches at once.
    m_thumbView->setCollectionViewLayout(layout);
}

void thumbnailsController::finishChangeStyleWithReset(bool reset)
{
    // The scroll happens at once, while the flag is still up; the flag falls 10 ms later.
    if (reset)
        scrollToIndex(m_lastThumbnailIndex, std::nullopt);
    afterDelay(stepDelaySeconds, [this] {
        if (!m_thumbView)
            return;
        // Asks the view for its layout when the step runs, so the flag is lowered on whichever
        // layout is installed by then.
        auto* layout = dynamic_cast<thumbnailStandardFlowLayout*>(m_thumbView->collectionViewLayout());
        if (!layout)
            return;
        layout->setIsChanging(false);
        // The bar now sizes its cells from the scroll view rather than from T.
        m_thumbView->invalidateLayout();
    });
}

// ---- geometry ----

double thumbnailsController::getThumbnailsHeight() const
{
    const displayViewerInterface* v = viewer();
    switch (m_style) {
    case 0:
        // With T = 256 the bar is 276 high; a stored 600 counts as 512 and gives 532.
        return thumbnailStandardFlowLayout::clampedThumbnailSize(v ? v->thumbnailSize() : 256)
            + thumbnailStandardFlowLayout::itemWidthReduction;
    case 1: {
        // The main view is taken to be the parent of the controller's view, so the grid's height
        // is meaningful only once the view has been placed there. A main view of 800 with a
        // position bar of 30 gives 770.
        const QWidget* main = m_view ? m_view->parentWidget() : nullptr;
        const double mainHeight = main ? main->height() : 0.0;
        return mainHeight - (v ? v->progressBarHeight() : 0.0f);
    }
    default:
        return 0;
    }
}

layoutConstraint thumbnailsController::getVerticalConstraintForMainView(QWidget*) const
{
    const displayViewerInterface* v = viewer();
    const int position = v ? v->progressBarPosition() : 1;
    const double h = v ? v->progressBarHeight() : 0.0;
    // Only position 0 ties the bar to the top; every other value, including the 1 assumed without
    // a viewer, ties it to the bottom.
    if (position == 0)
        return { layoutConstraint::topToMainTop, h };
    return { layoutConstraint::bottomToMainBottom, h };
}

std::optional<QList<layoutConstraint>> thumbnailsController::getConstraintsForMainView(
    QWidget* mainView, QWidget*) const
{
    QList<layoutConstraint> constraints { { layoutConstraint::leadingToMainLeading, 0 },
        { layoutConstraint::trailingToMainTrailing, 0 } };
    if (m_style == 0) {
        constraints.append({ layoutConstraint::height, getThumbnailsHeight() });
        constraints.append(getVerticalConstraintForMainView(mainView));
        return constraints;
    }
    // No result means there is nothing to apply, which differs from an empty list; callers have to
    // test for it.
    if (m_style != 1)
        return std::nullopt;
    const displayViewerInterface* v = viewer();
    const int position = v ? v->progressBarPosition() : 1;
    // The grid fills what the position bar leaves free: above it in position 1, below it in
    // position 0.
    if (position == 1) {
        constraints.append({ layoutConstraint::topToMainTop, 0 });
        constraints.append({ layoutConstraint::bottomToProgressBarTop, 0 });
    } else if (position == 0) {
        constraints.append({ layoutConstraint::topToProgressBarBottom, 0 });
        constraints.append({ layoutConstraint::bottomToMainBottom, 0 });
    } else {
        return std::nullopt;
    }
    return constraints;
}

QPointF thumbnailsController::getStartOriginOnMainView(QWidget* mainView) const
{
    const displayViewerInterface* v = viewer();
    const int position = v ? v->progressBarPosition() : 1;
    // Starts just below the main view's bottom edge, since y grows upwards: a 276 high bar begins
    // at -276.
    if (position == 1)
        return QPointF(0, -getThumbnailsHeight());
    if (position == 0 && mainView) {
        // The main view's frame in y-up numbers: its top side is origin y plus height.
        const QWidget* parent = mainView->parentWidget();
        // QRect::bottom() is top + height - 1, hence the extra 1. In a parent 900 high, a main
        // view with top 50 and height 800 has bottom 849, so its y-up origin is 50 and the point
        // returned is at 850.
        const double originY = parent ? parent->height() - mainView->geometry().bottom() - 1 : 0.0;
        return QPointF(0, originY + mainView->height());
    }
    return QPointF(0, 0);
}

QPointF thumbnailsController::getChangedOrigin() const
{
    const displayViewerInterface* v = viewer();
    const int position = v ? v->progressBarPosition() : 1;
    if (position == 1)
        return QPointF(0, v ? v->progressBarHeight() : 0.0f);
    if (position == 0 && m_style == 0) {
        const QWidget* main = m_view ? m_view->parentWidget() : nullptr;
        return QPointF(0, (main ? main->height() : 0.0) - getThumbnailsHeight());
    }
    return QPointF(0, 0);
}

// ---- content ----

qint64 thumbnailsController::numberOfItems(platform::CollectionView&)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    // A missing group or a negative count is reported as zero items, so the collection view is
    // never given a negative number.
    return group ? std::max<qint64>(0, group->numberOfItems()) : 0;
}

platform::CollectionViewItem* thumbnailsController::itemForIndex(platform::CollectionView& view, qint64 index)
{
    auto* cell = qobject_cast<thumbnailItem*>(view.makeItem(itemIdentifier, index));
    if (!cell)
        return nullptr;
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    // A page missing now (the document changed meanwhile) is filled in by the cell check.
    cell->setItem(group ? group->itemAtIndex(index) : nullptr);
    // The selected state is copied from the view here because setItem is given the page only; a
    // cell made by a reload would otherwise not reflect the selection.
    cell->setSelected(view.selectionIndexes().contains(index));
    return cell;
}

void thumbnailsController::reload()
{
    if (!m_thumbView)
        return;
    m_thumbView->reloadData();
    selectLastThumbnailIndex();
}

void thumbnailsController::selectLastThumbnailIndex()
{
    if (!m_thumbView)
        return;
    // The remembered index may be stale after pages were removed. With 10 items, 9 is selected and
    // 10 clears the selection; m_lastThumbnailIndex itself is kept, so it can apply again after a
    // later reload.
    if (m_lastThumbnailIndex >= 0 && m_lastThumbnailIndex < m_thumbView->numberOfItems())
        m_thumbView->setSelectionIndexPaths({ m_lastThumbnailIndex });
    else
        m_thumbView->setSelectionIndexPaths({});
}

void thumbnailsController::collectionViewDidSelectItems(const QList<qint64>& indexes)
{
    // An empty or multiple selection leaves the remembered index alone, as it names no single page
    // to return to.
    if (indexes.size() == 1)
        m_lastThumbnailIndex = indexes.first();
}

void thumbnailsController::updateItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item)
        return;
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group)
        return;
    // Pages outside the current group are dropped early; processUpdateItems repeats the lookup
    // because the group may change before the batch runs.
    const qint64 index = group->indexOfItem(item.get());
    if (index < 0 || index >= group->numberOfItems())
        return;
    {
        // The lock covers the append alone and is released before the timer request, which can run
        // code directly on this thread.
        QMutexLocker lock(&m_updateLock);
        // Converted to a weak pointer, so a waiting update does not keep a page of a closed
        // document alive.
        m_processUpdateItems.append(item);
    }
    processUpdateItemsWithDelay();
}

void thumbnailsController::processUpdateItemsWithDelay()
{
    // The timer lives on the main thread; the request may come from any.
    QPointer<thumbnailsController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_processUpdatesTimer.restart();
        },
        Qt::AutoConnection);
}

// Turns the pending pages into one reload. Pages queued as 7, 2, 7 by index become a single reload
// of 2 and 7.
void thumbnailsController::processUpdateItems()
{
    QList<std::weak_ptr<ReadItem>> pending;
    {
        QMutexLocker lock(&m_updateLock);
        if (m_processUpdateItems.isEmpty())
            return;
        // Emptying the list under the lock means a request arriving during the reload joins the
        // next batch instead of being lost. A batch taken while there is no group is dropped.
        pending.swap(m_processUpdateItems);
    }
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group)
        return;
    const qint64 count = group->numberOfItems();
    QSet<qint64> unique;
    for (const std::weak_ptr<ReadItem>& weak : pending) {
        const std::shared_ptr<ReadItem> page = weak.lock();
        if (!page)
            continue;
        const qint64 index = group->indexOfItem(page.get());
        if (index >= 0 && index < count)
            unique.insert(index);
    }
    if (unique.isEmpty())
        return;
    QList<qint64> indexes(unique.begin(), unique.end());
    // QSet has no defined order, so the indexes are sorted to reach the view ascending.
    std::sort(indexes.begin(), indexes.end());
    reloadItemsWithReselectLastThumbnailIndex(indexes);
}

void thumbnailsController::reloadItemsWithReselectLastThumbnailIndex(const QList<qint64>& indexes)
{
    if (!m_thumbView)
        return;
    // The selection is set again afterwards from the remembered index, so a reload ends with that
    // page selected.
    m_thumbView->reloadItems(indexes);
    selectLastThumbnailIndex();
}

// Passes the change on to the view only: the read group is not altered, and m_lastThumbnailIndex
// is not shifted to follow its page.
void thumbnailsController::insertItemsAtIndexPaths(const QList<qint64>& indexes)
{
    if (m_thumbView && !indexes.isEmpty())
        m_thumbView->insertItems(indexes);
}

void thumbnailsController::deleteItemsAtIndexPaths(const QList<qint64>& indexes)
{
    if (m_thumbView && !indexes.isEmpty())
        m_thumbView->deleteItems(indexes);
}

void thumbnailsController::moveItemAtIndexPath(qint64 from, qint64 to)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group || !m_thumbView)
        return;
    const qint64 count = group->numberOfItems();
    // Both ends are checked against the group's count, not the view's.
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    if (from != to)
        m_thumbView->moveItem(from, to);
    else
        updateItem(group->itemAtIndex(from));
}

// ---- thumbnails ----

void thumbnailsController::renewThumbnails()
{
    QPointer<thumbnailsController> self(this);
    // Runs directly on the controller's thread and is queued from any other, so the timer is
    // touched on one thread only.
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->makeThumbnailsWithDelay();
    });
}

void thumbnailsController::renewThumbnailsWithLayouts()
{
    // This part may be called from any thread, but invalidateLayout runs on the caller's, so the
    // whole method belongs on the main thread.
    renewThumbnails();
    if (m_thumbView)
        m_thumbView->invalidateLayout();
}

void thumbnailsController::makeThumbnailsWithDelay()
{
    m_makeThumbnailsTimer.restart();
}

platform::OperationQueue& thumbnailsController::makeThumbQueue()
{
    if (!m_makeThumbQueue) {
        m_makeThumbQueue = std::make_unique<platform::OperationQueue>();
        m_makeThumbQueue->setName(QStringLiteral("thumbnailsController.makeThumbQueue"));
        m_makeThumbQueue->setMaxConcurrentOperationCount(1);
    }
    return *m_makeThumbQueue;
}

QList<qint64> thumbnailsController::displayedIndexes() const
{
    QList<qint64> indexes;
    if (!m_thumbView)
        return indexes;
    const std::optional<QList<IndexPath>> paths = collectionViewExtendedIndexPaths::displayedIndexPaths(*m_thumbView);
    if (!paths)
        return indexes;
    // The controller numbers pages in one flat sequence, so only the item part of the path is
    // used.
    for (const IndexPath& path : *paths)
        indexes.append(path.item);
    return indexes;
}

// Brings the queue in line with the screen. With pages 3, 4 and 5 queued, 3 executing and 5 to 9
// displayed, 4 is cancelled, 3 runs to its end, 5 stays queued once, and 6 to 9 are added if they
// have no thumbnail.
void thumbnailsController::makeThumbnails()
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group || !m_thumbView)
        return;
    const QList<qint64> displayed = displayedIndexes();
    // The raw pointers serve as keys for comparison and are not dereferenced.
    QSet<const ReadItem*> shownPages;
    for (qint64 index : displayed) {
        if (const std::shared_ptr<ReadItem> page = group->itemAtIndex(index))
            shownPages.insert(page.get());
    }
    // Cells that scrolled away no longer need their thumbnails first: their queued, unstarted
    // operations go, so the cells on screen do not wait behind them.
    if (m_makeThumbQueue) {
        for (const std::shared_ptr<platform::Operation>& operation : m_makeThumbQueue->operations()) {
            auto* make = dynamic_cast<makeThumbnailsOperation*>(operation.get());
            if (!make || operation->isExecuting() || operation->isFinished() || operation->isCancelled())
                continue;
            const std::shared_ptr<ReadItem> page = make->readItem();
            // An operation whose page no longer exists is cancelled as well.
            if (!page || !shownPages.contains(page.get()))
                operation->cancel();
        }
    }
    for (qint64 index : displayed) {
        const std::shared_ptr<ReadItem> page = group->itemAtIndex(index);
        if (page && !page->hasThumbImage() && !page->isMakingThumbImageData()) {
            platform::OperationQueue& queue = makeThumbQueue();
            // A page waiting in the queue is neither finished nor being made yet, so the queue
            // itself has to be asked; otherwise each scroll would add the page again.
            if (!wasQueuedOperationOfItem(queue, page))
                queue.addOperation(makeThumbnailsOperation::initWithReadItem(page));
        }
        auto* cell = qobject_cast<thumbnailItem*>(m_thumbView->itemAtIndex(index));
        // The check marks the cell, so later passes stop scheduling one for it.
        if (cell && !cell->wasChecked())
            checkViewItemAtIndexPathWithDelay(index);
    }
}

void thumbnailsController::remakeThumbnails()
{
    // Waiting operations go before the images are cleared, so they do not refill the group from
    // the old round. Afterwards only displayed pages are made again; the others follow when they
    // are scrolled into view.
    cancelMakeThumbnailOperation();
    if (const std::shared_ptr<readItemSourceGroupInterface> group = readGroup())
        group->removeAllThumbnails();
    renewThumbnails();
}

void thumbnailsController::checkViewItemAtIndexPathWithDelay(qint64 index)
{
    afterDelay(delayTimeForRetry, [this, index] { checkViewItemAtIndexPath(index); });
}

void thumbnailsController::checkViewItemAtIndexPath(qint64 index)
{
    if (!m_thumbView)
        return;
    auto* cell = qobject_cast<thumbnailItem*>(m_thumbView->itemAtIndex(index));
    if (!cell)
        return;
    // A cell without a page was made while the group had none at that index. If the group has one
    // now, updateItem reloads the cell; if it still returns null, updateItem ignores it.
    if (!cell->item()) {
        if (const std::shared_ptr<readItemSourceGroupInterface> group = readGroup())
            updateItem(group->itemAtIndex(index));
    }
    // Set even when the page is still missing, so the check does not repeat forever for the same
    // cell.
    cell->setWasChecked(true);
}

void thumbnailsController::reloadWithNotification(const platform::Notification& notification)
{
    const QString uid = notification.userInfo().value(QStringLiteral("imageUID")).toString();
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (uid.isEmpty() || !group)
        return;
    // Only displayed cells are searched, and the loop goes on after a match because several pages
    // may carry the same UID.
    for (qint64 index : displayedIndexes()) {
        const std::shared_ptr<ReadItem> page = group->itemAtIndex(index);
        if (page && page->imageUID() == uid)
            updateItem(page);
    }
}

void thumbnailsController::cancelMakeThumbnailOperation()
{
    // Tests the pointer instead of calling makeThumbQueue(), which would create a queue just to
    // cancel nothing.
    if (m_makeThumbQueue && !m_makeThumbQueue->operations().isEmpty())
        m_makeThumbQueue->cancelAllOperations();
}

// ---- scrolling ----

void thumbnailsController::scrollToIndex(qint64 index, const std::optional<QPointF>& location)
{
    if (!m_thumbView)
        return;
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group || index < 0 || index >= group->numberOfItems())
        return;
    m_thumbView->tile();
    // The qualified name calls the base class version directly, so an override in
    // thumbnailCollectionView is bypassed for the grid.
    if (m_style == 1)
        m_thumbView->platform::CollectionView::scrollToItem(index, platform::CollectionView::scrollTop);
    else if (m_style == 0)
        scrollToIndexAtThumbnailBar(index, location);
    // Selects the page in both styles, even when the bar could not scroll for want of its
    // geometry.
    m_thumbView->setSelectionIndexPaths({ index });
}

void thumbnailsController::scrollToIndexAtThumbnailBar(qint64 index, const std::optional<QPointF>& location)
{
    if (!m_thumbView || !m_scrollView)
        return;
    // Without a location the bar goes to the page itself; with one it is placed for the pointer,
    // of which only x counts, as the row scrolls sideways.
    if (!location) {
        m_thumbView->scrollItemHorizontally(index, true);
        return;
    }
    thumbnailBarGeometry geometry;
    if (!thumbnailClipView::barGeometry(*m_scrollView, &geometry))
        return;
    m_scrollView->scrollToPoint(QPointF(geometry.originUnderPointer(index, location->x()), 0));
}

void thumbnailsController::renewThumbnailsWhenResize()
{
    const displayViewerInterface* v = viewer();
    // Returns without recording the size, so the first frame change after the animation still
    // counts as a new one.
    if (v && v->isProgressAnimationOfThumbnails())
        return;
    if (m_isShownThumbnails) {
        // The flag falls 10 ms later rather than now, so a series of frame changes caused by
        // showing the thumbnails is skipped as a whole.
        afterDelay(stepDelaySeconds, [this] { m_isShownThumbnails = false; });
        return;
    }
    if (!m_scrollView)
        return;
    const QSizeF size = QSizeF(m_scrollView->size());
    // A frame change that leaves the size as it was, such as a move, needs no new thumbnails.
    if (size == m_lastScrollViewSize)
        return;
    afterDelay(stepDelaySeconds, [this] { renewThumbnails(); });
    m_lastScrollViewSize = size;
}

void thumbnailsController::updateBackground()
{
    if (m_thumbView)
        m_thumbView->updateBackgrounds();
}

void thumbnailsController::toggleScroller()
{
    if (m_scrollView)
        m_scrollView->toggleScroller(platform::UserDefaults::standard().boolForKey(scrollerSettingKey));
}

// ---- line alert ----

void thumbnailsController::displayAlert()
{
    if (!platform::UserDefaults::standard().boolForKey(alertSettingKey) || !m_view)
        return;
    // An alert still present is reused, so repeated calls do not stack several controllers.
    if (!m_alertCtr)
        m_alertCtr = new lineAlertController(this);
    m_alertCtr->setDelegate(this);
    m_alertCtr->addAlertToPosition(0, m_view);
    m_alertCtr->displayAlert(
        tr("In thumbnails collection mode, Show/Hide Thumbnails shortcut will be changed to Shift+↑, Shift+↓"));
}

void thumbnailsController::removeAlert(const QString& reason)
{
    if (m_alertCtr) {
        // Cleared first, so the alert cannot call back into this controller while it waits for
        // deletion.
        m_alertCtr->setDelegate(nullptr);
        // Removed later: the close box that asked for this is still in its click handler.
        m_alertCtr->view()->hide();
        m_alertCtr->deleteLater();
        // Forgotten at once, so a displayAlert before the deferred deletion makes a new alert
        // rather than reviving this one.
        m_alertCtr = nullptr;
    }
    // Removal for another reason leaves the setting on, and the notice can appear again next time.
    if (reason == lineAlertController::closedByUserReason)
        platform::UserDefaults::standard().setBool(false, alertSettingKey);
}

void thumbnailsController::prepareClose()
{
    cancelMakeThumbnailOperation();
    // Invalidates only the steps already waiting; one scheduled after this call carries the new
    // number and would run. Calling this again is harmless, as the destructor does after an
    // earlier close.
    ++m_generation;
    m_processUpdatesTimer.cancel();
    m_makeThumbnailsTimer.cancel();
}
