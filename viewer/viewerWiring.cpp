/*
 * Connects the viewer's abstract operations to the concrete page view, continuous strip, loupe,
 * reading history and source groups. Each display adapter owns its controller and mostly forwards
 * calls, converting argument types and answering for views that do not exist yet.
 * programViewerEnvironment bundles the makers and services into one value, and
 * installViewerEnvironment registers that value as the default of viewerController, next to the
 * shared services it relies on. The history adapter keeps no state and looks up the shared history
 * on every call.
 */
#include "viewer/viewerWiring.h"

#include "display/loupeController.h"
#include "display/loupePanelView.h"
#include "display/loupePanelWindow.h"
#include "display/pageViewController.h"
#include "display/tavoCollectionScrollView.h"
#include "display/tavoFlowViewController.h"
#include "display/tavoFlowViewItem.h"
#include "display/tavoPageView.h"
#include "document/defaultHistoryInterface.h"
#include "document/enclosingFileListsService.h"
#include "document/readItemSourceGroup.h"
#include "items/FileListItem.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "locations/enclosingFileLists.h"
#include "platform/KeyedCoding.h"
#include "ui/shellServices.h"
#include "viewer/viewerController.h"

#include <QPointer>
#include <QScrollBar>
#include <QUrl>

#include <utility>

namespace {

// The page area's page view behind the viewer's page-view operations.
class pageAreaPageView : public pageViewControllerInterface {
public:
    // The controller is created together with the adapter and is reset only in the destructor, so
    // the forwarding methods use it without a null check.
    explicit pageAreaPageView(const QRect& frame)
        : m_controller(std::make_unique<pageViewController>(frame))
    { }
    ~pageAreaPageView() override
    {
        // A view placed in the window belongs to it; this page view goes with its controller.
        QPointer<QWidget> view = m_controller->view();
        // The view is still alive while its controller is torn down. If that teardown deletes the
        // view as well, the QPointer becomes null and the delete below does nothing, so the view
        // cannot be deleted twice.
        m_controller.reset();
        delete view.data();
    }
    QWidget* view() const override { return m_controller->view(); }
    void updateWithFrame(const QRect& frame) override { m_controller->updateWithFrame(frame); }
    void updateWithResizeFrame(bool refit) override { m_controller->updateWithResizeFrame(refit); }
    void setScrollViewWithOption(qint64 option) override
    {
        // The option narrows from 64 bits to int here, so it has to lie within the range of int to
        // arrive unchanged.
        m_controller->setScrollViewWithOption(static_cast<int>(option));
    }
    bool isDisplaySpread() const override { return m_controller->isDisplaySpread(); }
    void saveLastViewInformation(bool inCursor) override { m_controller->saveLastViewInformation(inCursor); }
    void recenterPageView() override { m_controller->recenterPageView(); }
    bool imageIsExceedVisibleRect() const override { return m_controller->imageIsExceedVisibleRect(); }
    void recenterPageViewAfterResize() override { m_controller->recenterPageViewAfterResize(); }
    float currentZoomFactor() const override { return m_controller->currentZoomFactor(); }
    void renderImageAtCenter(
        const std::shared_ptr<ReadItem>& item, bool isInitialSetting, bool isQuickLoading, bool isForward) override
    {
        m_controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(
            item, isInitialSetting, isQuickLoading, isForward);
    }
    void renderImageAtLeft(const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right,
        bool isInitialSetting, bool isQuickLoading, bool isForward) override
    {
        m_controller->renderImageAtLeftAtRightIsInitialSettingIsQuickLoadingIsForward(
            left, right, isInitialSetting, isQuickLoading, isForward);
    }
    bool isTransition() const override { return m_controller->isTransition(); }
    void setIsQualityDown(bool value) override { m_controller->setIsQualityDown(value); }
    // Lends the controller without giving it away: the pointer is valid only as long as this
    // adapter lives, and the caller must not delete it.
    pageViewController* pageAreaController() const override { return m_controller.get(); }

    QObject* displayController() const override { return m_controller.get(); }
    // The controller takes its sender as a QVariant. A null sender still becomes a valid variant,
    // one that holds a null QObject pointer.
    void movePrevious(QObject* sender) override { m_controller->movePrevious(QVariant::fromValue(sender)); }
    void moveNext(QObject* sender) override { m_controller->moveNext(QVariant::fromValue(sender)); }
    void scrollUpWithAnimation(bool animated) override { m_controller->scrollUpWithAnimation(animated); }
    void scrollDownWithAnimation(bool animated) override { m_controller->scrollDownWithAnimation(animated); }
    bool hasNewScrollView() const override { return m_controller->newScrollView() != nullptr; }
    // Without a new page view the answer is false, the same as for a new page view that does not
    // render a spread. Use hasNewScrollView to learn whether a new scroll view exists.
    bool newPageViewIsRenderSpread() const override
    {
        const tavoPageView* page = m_controller->newPageView();
        return page && page->isRenderSpread();
    }
    qint64 animatedIndex() const override { return m_controller->animatedIndex(); }
    void setAnimatedIndex(qint64 index) override { m_controller->setAnimatedIndex(index); }
    void setAutoStartAnimationGif(bool value) override { m_controller->setAutoStartAnimationGif(value); }
    void setAnimateImageAtCenter(const std::shared_ptr<ReadItem>& item, int direction, bool isQuickLoading) override
    {
        m_controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(item, direction, isQuickLoading);
    }
    void setAnimateImageAtLeft(const std::shared_ptr<ReadItem>& left, const std::shared_ptr<ReadItem>& right,
        int direction, bool isQuickLoading) override
    {
        m_controller->setAnimateImageAtLeftAtRightWithDirectionIsQuickLoading(left, right, direction, isQuickLoading);
    }
    // The handler is moved along instead of copied, so whatever it captured is handed over once
    // and this adapter keeps no reference to it.
    void animateWithTransition(int transition, int direction, std::function<void(bool)> handler) override
    {
        m_controller->animateWithTransitionWithDirectionWithCompletionHandler(
            transition, direction, std::move(handler));
    }
    void animate(float amount, int direction) override { m_controller->animate(amount, direction); }
    // The interface passes an int where the controller takes a bool: 0 is false and any other
    // value, negative ones included, is true.
    void finishiAnimation(int flag) override { m_controller->finishiAnimation(flag != 0); }
    QRectF centerImageRect() const override { return m_controller->centerImageRect(); }
    QRectF leftImageRect() const override { return m_controller->leftImageRect(); }
    // Two conversions in order: from screen to widget coordinates, then through the page view's
    // own toViewPoint. Without a page view the result is (0, 0), which a caller cannot tell from a
    // real point at the origin.
    QPointF pageViewPointFromGlobal(const QPointF& global) const override
    {
        const tavoPageView* page = m_controller->pageView();
        return page ? page->toViewPoint(page->mapFromGlobal(global)) : QPointF();
    }
    bool isAutoscroll() const override { return m_controller->isAutoscroll(); }
    bool containsAnimationGif() const override { return m_controller->containsAnimationGif(); }
    void startAnimationGif() override { m_controller->startAnimationGif(); }
    QImage newLoupeImageWithSize(const QSize& size, const QPointF& point) override
    {
        return m_controller->newLoupeImageWithSize(QSizeF(size), point);
    }
    displayStatusItems statusItems() const override
    {
        // While a new scroll view exists, its page is reported in place of the current one. If
        // that scroll view has no page view yet, the status is empty and does not fall back to the
        // current page.
        const tavoPageView* page
            = m_controller->newScrollView() ? m_controller->newPageView() : m_controller->pageView();
        if (!page)
            return {};
        // The values are matched by position, so their order must follow displayStatusItems. The
        // zoom comes from the controller, whichever of the two page views was chosen.
        return { true, page->isRenderSpread(), page->leftItem(), page->rightItem(), page->centerItem(),
            m_controller->currentZoomFactor() };
    }
    bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const override
    {
        return m_controller->isDisplayedItem(item);
    }
    bool supportsAnimationControl() const override { return true; }
    bool isPauseAnimationGif() const override { return m_controller->isPauseAnimationGif(); }
    void setIsPauseAnimationGif(bool paused) override { m_controller->setIsPauseAnimationGif(paused); }
    void moveAnimationGifFrame(int direction) override { m_controller->moveAnimationGifFrame(direction); }

private:
    std::unique_ptr<pageViewController> m_controller;
};

// The continuous strip behind the viewer's strip operations.
class pageAreaFlowView : public tavoFlowViewControllerInterface {
public:
    // Unlike the page view, the strip is given the viewer itself, as its displayViewerInterface
    // base, in addition to the frame.
    pageAreaFlowView(viewerController& viewer, const QRect& frame)
        : m_controller(std::make_unique<tavoFlowViewController>(frame, static_cast<displayViewerInterface*>(&viewer)))
    { }
    ~pageAreaFlowView() override
    {
        // A view placed in the window belongs to it; the strip goes with its controller.
        QPointer<QWidget> view = m_controller->view();
        // Same order as in pageAreaPageView: controller first, then the view if it still exists.
        // The QPointer must be taken before the reset, since the controller is the only way to
        // reach the view.
        m_controller.reset();
        delete view.data();
    }
    QWidget* view() const override { return m_controller->view(); }
    void updateFrame(const QRect& frame) override { m_controller->updateFrame(frame); }
    void setCanUpdateViewer(bool value) override { m_controller->setCanUpdateViewer(value); }
    void setIsProgressInitialSetting(bool value) override { m_controller->setIsProgressInitialSetting(value); }
    bool isProgressInitialSetting() const override { return m_controller->isProgressInitialSetting(); }
    void setupInitialScrollIndex(qint64 index) override { m_controller->setupInitialScrollIndex(index); }
    qint64 initialScrollIndex() const override { return m_controller->initialScrollIndex(); }
    void reload() override { m_controller->reload(); }
    void turnOffIsProgressInitialSettingWithDelay() override
    {
        m_controller->turnOffIsProgressInitialSettingWithDelay();
    }
    void updateIndex(qint64 index, bool forceReload) override { m_controller->updateIndex(index, forceReload); }
    void updateItem(const std::shared_ptr<ReadItem>& item, bool forceReload) override
    {
        m_controller->updateItem(item, forceReload);
    }
    void scrollToIndex(qint64 index) override { m_controller->scrollToIndex(index); }
    QList<qint64> displayedIndexSet() const override { return m_controller->displayedIndexSet(); }
    void setIsProgressScroll(bool value) override { m_controller->setIsProgressScroll(value); }
    bool isProgressScroll() const override { return m_controller->isProgressScroll(); }
    void setCurrentZoomFactor(float zoom) override { m_controller->setCurrentZoomFactor(zoom); }
    float currentZoomFactor() const override { return m_controller->currentZoomFactor(); }
    void prepareClose() override { m_controller->prepareClose(); }
    QObject* displayController() const override { return m_controller.get(); }
    void movePrevious(QObject* sender) override { m_controller->movePrevious(QVariant::fromValue(sender)); }
    void moveNext(QObject* sender) override { m_controller->moveNext(QVariant::fromValue(sender)); }
    // The page scrolls translate the sender through commandSender, whereas movePrevious and
    // moveNext above pass it on as a plain object.
    void scrollPageUp(QObject* sender) override { m_controller->scrollPageUp(commandSender(sender)); }
    void scrollPageDown(QObject* sender) override { m_controller->scrollPageDown(commandSender(sender)); }
    displayStatusItems statusItems() const override
    {
        const tavoFlowViewItem* item = m_controller->currentFlowViewItem();
        // Both a missing current item and an item without a page view end in the empty status.
        const tavoPageView* page = item ? item->pageView() : nullptr;
        if (!page)
            return {};
        // Before the strip has laid its pages out its zoom is not set yet: its pages stand at their fitted size.
        const float zoom = m_controller->currentZoomFactor();
        // The strip reports no spread: the left and right items are null and only the centre item
        // is given. The comparison with 0 also sends a NaN zoom to 1.0.
        return { true, false, nullptr, nullptr, page->centerItem(), zoom > 0 ? zoom : 1.0f };
    }
    void updateVisibleItemsWithForceReload(bool forceReload) override
    {
        m_controller->updateVisibleItemsWithForceReload(forceReload);
    }
    bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const override
    {
        return m_controller->isDisplayedItem(item);
    }
    bool containsAnimationGif() const override { return m_controller->containsAnimationGif(); }
    bool supportsAnimationControl() const override { return true; }
    bool isPauseAnimationGif() const override { return m_controller->isPauseAnimationGif(); }
    void setIsPauseAnimationGif(bool paused) override { m_controller->setIsPauseAnimationGif(paused); }
    void moveAnimationGifFrame(int direction) override { m_controller->moveAnimationGifFrame(direction); }
    // The controller works on lists of indexes, so a single index is wrapped in a list of one,
    // here and in deleteItemAtIndex.
    void insertItemAtIndex(qint64 index) override { m_controller->insertItemsAtIndexes({ index }); }
    void moveItemAtIndex(qint64 from, qint64 to) override { m_controller->moveItemAtIndex(from, to); }
    void deleteItemAtIndex(qint64 index) override { m_controller->deleteItemsAtIndexes({ index }); }
    QPointF documentViewPointFromGlobal(const QPointF& global) const override
    {
        // The scrolled document's point: the viewport's point moved by how far it is scrolled.
        const tavoCollectionScrollView* scroll = m_controller->scrollView();
        // The call is qualified with the base class on purpose. Without the qualifier it would
        // dispatch back to this override and recurse without end.
        if (!scroll)
            return tavoFlowViewControllerInterface::documentViewPointFromGlobal(global);
        // Mapping goes through the viewport and not the scroll view, so a frame or scroll bars
        // around the viewport do not shift the point.
        const QPointF local = scroll->viewport()->mapFromGlobal(global);
        // A pointer at (40, 100) in the viewport, with the strip scrolled down by 500 and not
        // sideways, gives (40, 600) in the document.
        return local + QPointF(scroll->horizontalScrollBar()->value(), scroll->verticalScrollBar()->value());
    }
    QImage newLoupeImageWithSize(const QSize& size, const QPointF& point) override
    {
        return m_controller->newLoupeImageWithSize(QSizeF(size), point);
    }

private:
    // The viewer's key handling sends its sentinel; the strip moves at once for it and eases otherwise.
    static QVariant commandSender(QObject* sender)
    {
        // The sentinel is recognised by its address alone and is not dereferenced here. It is
        // replaced by a string, so the receiver can tell it from an ordinary sender by the type
        // the variant holds.
        if (sender == viewerController::keyEventSender())
            return QStringLiteral("keyEvent");
        return QVariant::fromValue(sender);
    }

    std::unique_ptr<tavoFlowViewController> m_controller;
};

// Makes the page area's page view and the continuous strip.
class pageAreaDisplayMaker : public viewerDisplayMaker {
public:
    // The page view needs only the frame, so the viewer parameter stays unnamed. The caller owns
    // the adapter it gets.
    std::unique_ptr<pageViewControllerInterface> makePageView(viewerController&, const QRect& frame) override
    {
        return std::make_unique<pageAreaPageView>(frame);
    }
    std::unique_ptr<tavoFlowViewControllerInterface> makeFlowView(viewerController& viewer, const QRect& frame) override
    {
        return std::make_unique<pageAreaFlowView>(viewer, frame);
    }
    bool canMakeFlowView() const override { return true; }
};

// The magnifier of a viewer: the display's loupe over the viewer's main view, in a window of its own
// where the platform places windows. It is shown where the viewer centres it and let go with the
// viewer (the main view may be gone first: it owns the loupe as a Qt child).
class mainViewLoupe : public viewerLoupe {
public:
    // The loupe controller is created over the host widget and held by a QPointer instead of a
    // unique_ptr, because the host's destruction can delete it before this object goes.
    explicit mainViewLoupe(QWidget* host)
        : m_controller(new loupeController(host))
    { }
    // If the main view went first, the pointer is already null and the delete does nothing.
    // Otherwise deleting the controller here also removes it from its Qt parent, which then does
    // not delete it again.
    ~mainViewLoupe() override { delete m_controller.data(); }

    // Attaching shows nothing by itself. It only arms m_raise, which the next loupeAtPoint uses
    // up.
    void attach(QWidget* window) override
    {
        Q_UNUSED(window); // the loupe was made over this viewer's window
        // Shown by the first placement, so it never appears where it last stood.
        m_raise = true;
    }
    void detach() override
    {
        // Disarmed even when the controller is already gone, so a placement that arrives after
        // detaching does not raise the loupe window.
        m_raise = false;
        if (m_controller) {
            m_controller->hideLoupe();
            // A null image takes the place of the last magnified one, so the old picture is not
            // left with the hidden loupe.
            m_controller->renderImage(QImage());
        }
    }
    bool isShown() const override { return m_controller && m_controller->isShown(); }
    void loupeAtPoint(const QPoint& globalPoint) override
    {
        if (!m_controller)
            return;
        m_controller->loupeAtPoint(globalPoint);
        // The exchange reads and clears the flag in one step, so the widget is raised once after
        // each attach and not on every pointer move. The flag is spent even when there is no
        // widget to raise. Raising follows the placement, so the widget comes to the front at its
        // new position.
        if (std::exchange(m_raise, false))
            if (QWidget* widget = m_controller->loupeWidget())
                widget->raise();
    }
    void renderImage(const QImage& image) override
    {
        if (m_controller)
            m_controller->renderImage(image);
    }
    // The size is in device pixels, so that an image of this size fills the loupe sharply on a
    // scaled screen: a view of 200 by 150 at a ratio of 1.5 asks for 300 by 225. Without a view
    // the result is an invalid QSize of -1 by -1, so check it before making an image.
    QSize imageSize() const override
    {
        const QWidget* view = m_controller ? m_controller->loupeView() : nullptr;
        if (!view)
            return {};
        const qreal ratio = view->devicePixelRatioF();
        return QSize(qRound(view->width() * ratio), qRound(view->height() * ratio));
    }
    void setIsOptionDown(bool down) override
    {
        if (m_controller)
            m_controller->setIsOptionDown(down);
    }
    // Once the main view has taken the controller with it, the callback is dropped and never
    // called, just as images and key states are ignored then.
    void setPointerMoved(std::function<void(const QPoint&)> moved) override
    {
        if (m_controller)
            m_controller->setPointerMoved(std::move(moved));
    }

private:
    // Becomes null by itself when the controller is deleted from elsewhere, which is why each
    // method tests it before use.
    QPointer<loupeController> m_controller;
    // True from attach until the first placement or until detach, whichever comes first.
    bool m_raise = false;
};

// The shared reading history behind the viewer's history operations.
class sharedHistoryService : public viewerHistoryService {
public:
    std::optional<viewerHistoryRecord> historyItemAtPath(const QString& path) override
    {
        // Looked up on each call and not cached, so a history installed after this service was
        // made is still found.
        defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance();
        const std::shared_ptr<defaultHistoryItem> item
            = history ? history->getHistoryItemAtPath(path, QString()) : nullptr;
        // A missing history and a path without an item give the same answer, so callers cannot
        // tell the two apart.
        if (!item)
            return std::nullopt;
        // Fields are carried over one by one. A field added to viewerHistoryRecord keeps its
        // default value until it is also filled in here.
        viewerHistoryRecord record;
        record.fullPath = item->fullPath();
        record.currentIndex = item->currentIndex();
        record.isSpread = item->isSpread();
        record.isRtl = item->isRtl();
        record.firstPageIsCover = item->firstPageIsCover();
        record.openSubFolder = item->openSubFolder();
        record.scalingOption = item->scalingOption();
        record.zoomFactor = item->zoomFactor();
        record.trimmingMargin = item->trimmingMargin();
        record.autoTrimTolerance = item->autoTrimTolerance();
        record.viewerOnlyEffectsDict = item->viewerOnlyEffectsDict();
        record.viewerItemEffectsDict = item->viewerItemEffectsDict();
        record.sortOrder = item->sortOrder();
        record.bookmarkedItems = item->bookmarkedItems();
        return record;
    }
    // Without a shared history the state is dropped silently, and the caller gets no sign that
    // nothing was saved.
    void saveHistoryAtViewer(const viewerHistoryState& state) override
    {
        if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance())
            history->saveHistoryAtViewer(state);
    }
    void removeHistoryItemAtPath(const QString& path, int removeCategory) override
    {
        if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance())
            history->removeHistoryItemAtPath(path, removeCategory);
    }
};

// Builds the source group an opening reads from. Elements of the wrong type are skipped, not
// reported, and the rest keep their order, so the group may be made from an empty list. Events
// other than the two handled here give null, which the caller must expect.
std::shared_ptr<readItemSourceGroupInterface> makeReadGroup(
    const QVariantList& items, int openEvent, viewerController& viewer)
{
    if (openEvent == openEventLocalFiles) {
        QList<QUrl> urls;
        for (const QVariant& element : items) {
            // An element that cannot be converted gives an empty QUrl, which is not valid and is
            // therefore left out.
            const QUrl url = element.toUrl();
            if (url.isValid())
                urls.append(url);
        }
        return readItemSourceGroup::initWithUrls(urls, &viewer);
    }
    if (openEvent == openEventFtpItems) {
        QList<std::shared_ptr<FileListItem>> ftpItems;
        for (const QVariant& element : items) {
            // The stored type must match exactly. value() on a variant of another type could give
            // an empty object or attempt a conversion, so such elements are skipped before it is
            // called.
            if (element.metaType() != QMetaType::fromType<platform::KeyedObject>())
                continue;
            // A KeyedObject may hold some other class. The dynamic cast then gives null and the
            // element is left out, so the list holds no null items.
            if (auto item = std::dynamic_pointer_cast<FileListItem>(element.value<platform::KeyedObject>()))
                ftpItems.append(item);
        }
        return readItemSourceGroup::initWithFtpItems(ftpItems, &viewer);
    }
    return nullptr;
}

} // namespace

// Every call makes a new display maker and history service. Neither has data members, so separate
// environments behave alike and still reach the same shared history.
viewerEnvironment programViewerEnvironment()
{
    viewerEnvironment environment;
    environment.displayMaker = std::make_shared<pageAreaDisplayMaker>();
    environment.makeReadGroup = &makeReadGroup;
    environment.history = std::make_shared<sharedHistoryService>();
    // The lambda captures nothing and gets the viewer on each call, so one environment can serve
    // several viewers, each with its own loupe.
    environment.makeLoupe = [](viewerController& viewer) -> std::unique_ptr<viewerLoupe> {
        QWidget* host = viewer.mainView();
        // The loupe needs a widget to stand over. Before the viewer has a main view the result is
        // null, so a caller must be ready to go without a loupe.
        if (!host)
            return nullptr;
        return std::make_unique<mainViewLoupe>(host);
    };
    return environment;
}

// The history comes first because sharedHistoryService finds it only through
// defaultHistoryInterface. Its return value is ignored: the call is made for the installation it
// performs.
void installViewerEnvironment()
{
    // The shared history installs itself as the one the viewers save to.
    defaultHistory::sharedInstance();
    // The environment is built here once and handed over as a whole, so later calls of
    // programViewerEnvironment do not alter the default.
    viewerController::setDefaultEnvironment(programViewerEnvironment());
    // The previous and next book come from the shared lists of the open books' folders.
    enclosingFileListsService::setService(enclosingFileLists::sharedInstance());
}

// The viewer is made with new and returned as a raw pointer, and nothing here deletes it. The
// owner is a reference and so must exist, while files is passed on as it is, null included.
viewerControllerInterface* makeViewerController(shellServices& owner, const QVariantList* files, int openEvent)
{
    return new viewerController(&owner, files, openEvent);
}
