/*
 * Runs the content area of a browser window: a folder tree beside one item view, grid or list,
 * with an item-source manager supplying the rows. A folder given to setItemViewWithItem is checked
 * against the tree's selection on the main queue, then makeItemSourceWithItem starts its listing.
 * The manager answers through contentSourceDelegate, which brings results to the main thread,
 * where setItemViewWithResetViewPoint reloads the view and restores selection or scroll position.
 * The selection may change while a listing runs, so paths are compared again at each of these
 * stages. view() has to be called first, because it builds the manager, the tree and the item
 * view.
 */
#include "browser/content/contentViewController.h"

#include "browser/content/contentEventCore.h"
#include "platform/Coalescer.h"

#include "browser/content/baseViewController.h"
#include "browser/content/browserListView.h"
#include "browser/content/fileThumbViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/treeViewController.h"
#include "browser/window/treeViewControllerInterface.h"
#include "ftp/ftpManager.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceCodes.h"
#include "items/fileItemSourceManager.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/PermissionTester.h"
#include "support/textcontroller/textController.h"

#include <QApplication>
#include <QFileInfo>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr qint64 contentFtpNetworkType = 2;
// Answered by rootNetworkType when there is no tree, so that it can't be taken for 0, 1 or 2,
// which this code tells apart.
constexpr qint64 contentNoSourceNetworkType = -2;
// makeFrontViewController builds a list for every value but this one, so its callers test for the
// two known categories first.
constexpr int contentGridCategory = 0;
constexpr int contentListCategory = 1;
// How often a finished listing's indicator is looked at again while the manager winds down.
constexpr double contentIdleRecheckDelay = 0.05;

// A function-local static is built on first use, so a factory can be stored at any point of
// start-up. The reference lets setTreePaneFactory write to the same object that viewDidLoad reads.
contentViewController::treePaneFactory& contentTreePaneFactory()
{
    static contentViewController::treePaneFactory factory;
    return factory;
}

// Paths compare in composed form without a trailing slash ("/" stays), whole strings only.
QString contentComparablePath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // An accented letter may be stored as one character or as a letter plus a combining mark;
    // composing makes both spellings of a folder name equal.
    QString normal = path.normalized(QString::NormalizationForm_C);
    // "/Books//" loses both slashes and becomes "/Books"; the size test stops at one character, so
    // "//" ends as "/".
    while (normal.size() > 1 && normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return normal;
}

// An empty first path matches nothing, not even another empty one, so "no folder selected" can't
// pass for the folder shown. Testing one side is enough: a path that isn't empty keeps at least
// one character and can't equal an empty second path.
bool contentSamePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && contentComparablePath(a) == contentComparablePath(b);
}

// Keeps an item-source manager whose content area has gone until its queues are idle, so that its
// last release happens on the main thread and never inside one of its own workers.
void contentReleaseManagerWhenIdle(std::shared_ptr<fileItemSourceManager> manager, int idleTicks = 0)
{
    if (!manager)
        return;
    // Looks busy, idle, busy, idle, idle give counts of 0, 1, 0, 1 and then the release: one busy
    // look starts the count again.
    const bool idle = manager->makingQueue().operationCount() == 0 && manager->thumbQueue().operationCount() == 0
        && manager->waitingInfoQueue().operationCount() == 0;
    // Two idle looks in a row: a worker that just ended its operation has also left its report.
    if (idle && idleTicks >= 1)
        return;
    // The waiting closure owns the manager between looks. Even a manager that is idle at the first
    // look goes through here once, so this helper lets go of it from the main queue and not from
    // inside the destructor that called it.
    platform::after(contentIdleRecheckDelay, platform::mainQueue(),
        [manager = std::move(manager), next = idle ? idleTicks + 1 : 0]() mutable {
            // The lambda is mutable so that the captured pointer can really be moved on; from a
            // const capture std::move would copy it and leave a second reference behind in this
            // closure.
            contentReleaseManagerWhenIdle(std::move(manager), next);
        });
}

} // namespace

// The item-source manager's delegate: its reports arrive on the manager's queues and are moved to
// the main queue here. The content area owns it and detaches it when it goes; a report already
// queued then finds no owner and does nothing.
class contentSourceDelegate : public itemSourceManagerDelegate,
                              public std::enable_shared_from_this<contentSourceDelegate> {
public:
    explicit contentSourceDelegate(contentViewController* owner)
        : m_owner(owner)
    {
    }

    // Main thread only.
    contentViewController* owner() const { return m_owner; }
    void detach()
    {
        // Atomic because the manager's threads read it to drop a report early. The owner pointer
        // is a plain one and is read on the main thread alone, which is why the queued blocks test
        // it again there.
        m_detached = true;
        m_owner = nullptr;
    }

    void processWithResult(qint32 result, bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<QList<std::shared_ptr<FileListItem>>>& selectedItemArray,
        const QString& selectedItemTitle) override
    {
        // Cleared on the reporting thread, before the result has reached the view, so
        // isProgressSearching can already be false while the old rows are still shown. It is
        // cleared even when the delegate is detached.
        isProgressSearching = false;
        if (m_detached)
            return;
        const std::weak_ptr<contentSourceDelegate> weak = weak_from_this();
        // The block takes copies of the arguments, since the references passed in may no longer be
        // valid when it runs.
        platform::mainQueue()->barrierAsync(
            [weak, result, resetViewPoint, scrollPoint, selectedItemArray, selectedItemTitle] {
                const std::shared_ptr<contentSourceDelegate> self = weak.lock();
                if (!self || !self->m_owner)
                    return;
                self->m_owner->processWithResultOnMain(
                    result, resetViewPoint, scrollPoint, selectedItemArray, selectedItemTitle);
            });
    }

    void processFailed(qint32 code, const std::shared_ptr<FileSystemItem>& item) override
    {
        isProgressSearching = false;
        if (m_detached)
            return;
        // A failure raised on the main thread is shown before this call returns; one from another
        // thread is queued and shows later.
        if (platform::isMainThread()) {
            if (m_owner)
                m_owner->processFailedOnMain(code, item);
            return;
        }
        const std::weak_ptr<contentSourceDelegate> weak = weak_from_this();
        platform::mainQueue()->async([weak, code, item] {
            const std::shared_ptr<contentSourceDelegate> self = weak.lock();
            if (!self || !self->m_owner)
                return;
            self->m_owner->processFailedOnMain(code, item);
        });
    }

    void informationWasUpdatedAtItem(const std::shared_ptr<FileListItem>& item, bool isInitialization) override
    {
        // The arrived facts become a change event on this thread; the batch redraws and re-sorts.
        if (m_detached || !item)
            return;
        // Locking keeps the event core alive for the length of this call, even if the content area
        // drops its own reference on the main thread meanwhile.
        if (const std::shared_ptr<contentEventCore> core = m_events.lock())
            core->informationWasUpdatedAtItem(item, isInitialization);
    }

    // Has to be called before the manager receives this delegate: m_events has no lock, and the
    // manager's threads read it. viewDidLoad keeps that order.
    void setEventCore(std::weak_ptr<contentEventCore> core) { m_events = std::move(core); }

    // Written from the manager's threads, read on the main thread.
    std::atomic<bool> isProgressSearching { false };

private:
    // Borrowed, not owned; null once detach has run.
    contentViewController* m_owner;
    // Weak, so that a delegate still held by the manager doesn't keep the event core alive after
    // its content area.
    std::weak_ptr<contentEventCore> m_events;
    std::atomic<bool> m_detached { false };
};

// ---- Making

contentViewController::contentViewController(
    int initialViewValue, browserControllerInterface* browserCtr, QObject* parent)
    : QObject(parent)
    , m_browserCtr(browserCtr)
    , m_browserObject(dynamic_cast<QObject*>(browserCtr))
    , m_browserIsObject(dynamic_cast<QObject*>(browserCtr) != nullptr)
    , m_initialViewValue(initialViewValue)
    , m_events(std::make_shared<contentEventCore>(this))
{
}

// Takes the area down from the outside in: preview and timers first, then the sources of events,
// then the manager, and the views last. Events are cut off before the manager is stopped, so
// whatever it still reports while stopping finds nobody to call.
contentViewController::~contentViewController()
{
    // A preview of this window's files goes with it.
    if (m_previewPanel) {
        m_previewPanel->orderOut();
        endPreviewPanelControl(m_previewPanel);
    }
    cancelChangeDisplayThumbnailIcon();
    stopAnimation();
    removeFilePresenter();
    // Detached and not just released, because a manager thread inside informationWasUpdatedAtItem
    // may hold the core a little longer than this object lives.
    m_events->detach();
    if (m_sourceDelegate)
        m_sourceDelegate->detach();
    m_sourceDelegate.reset();
    if (m_itemSourceManager) {
        m_itemSourceManager->stopAccess();
        m_itemSourceManager->prepareRemove();
        // The move leaves m_itemSourceManager null for the rest of the destructor; the helper now
        // carries this reference until the manager's queues are idle.
        contentReleaseManagerWhenIdle(std::move(m_itemSourceManager));
    }
    removeItemViewControllers();
    // The guarded pointer is null if the tree has already been deleted elsewhere, which prevents a
    // second delete.
    if (m_treeObject)
        delete m_treeObject.data();
    // The splitter belongs to whichever window holds it; one still unparented is ours.
    if (m_splitView && !m_splitView->parent())
        delete m_splitView.data();
}

// Affects content areas whose view has not been loaded yet, as the factory is read once in
// viewDidLoad. Passing an empty function brings the built-in treeViewController back.
void contentViewController::setTreePaneFactory(treePaneFactory factory)
{
    contentTreePaneFactory() = std::move(factory);
}

// Builds the splitter on the first call and hands out the same one afterwards. If its window
// deletes it, later calls answer null and don't build another.
QSplitter* contentViewController::view()
{
    if (!m_isViewLoaded) {
        // Set before loading, so a call of view() made while viewDidLoad is running returns the
        // splitter and doesn't start a second load.
        m_isViewLoaded = true;
        viewDidLoad();
    }
    return m_splitView.data();
}

// Null until view() has run, and again once the splitter holding the container is deleted.
QWidget* contentViewController::itemContainer() const
{
    return m_itemContainer.data();
}

// The steps depend on each other: the delegate must exist before the manager, the manager before
// the first listing, and the panes before the views that are put into them.
void contentViewController::viewDidLoad()
{
    // Made without a parent: whoever places it in a window becomes its owner, and the destructor
    // deletes it only if nobody did.
    m_splitView = new QSplitter(Qt::Horizontal);
    m_splitView->setObjectName(QStringLiteral("contentSplitView"));
    m_splitView->setChildrenCollapsible(false);
    auto* treeHolder = new QWidget(m_splitView);
    treeHolder->setObjectName(QStringLiteral("contentTreePane"));
    auto* treeLayout = new QVBoxLayout(treeHolder);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    m_itemContainer = new QWidget(m_splitView);
    m_itemContainer->setObjectName(QStringLiteral("contentItemContainer"));
    auto* itemLayout = new QVBoxLayout(m_itemContainer);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    // The order fixes the indexes: the tree pane is 0 and the item container is 1, as
    // setupSplitViewSubViewsConstraints expects.
    m_splitView->addWidget(treeHolder);
    m_splitView->addWidget(m_itemContainer);

    m_sourceDelegate = std::make_shared<contentSourceDelegate>(this);
    m_sourceDelegate->setEventCore(m_events);
    m_itemSourceManager = fileItemSourceManager::initWithBrowser(browserCtr(), m_sourceDelegate);
    m_events->setManager(m_itemSourceManager);

    const treePaneFactory& factory = contentTreePaneFactory();
    m_treeViewCtr = factory ? factory(browserCtr(), this) : new treeViewController(browserCtr(), this);
    // The tree is followed through its QObject side, which notices deletion. A factory must
    // therefore return an object that is also a QObject: if this cast fails, treeViewCtr answers
    // null as if there were no tree.
    m_treeObject = dynamic_cast<QObject*>(m_treeViewCtr);
    if (m_treeViewCtr && m_treeViewCtr->view())
        treeLayout->addWidget(m_treeViewCtr->view());
    // The item view is made before the tree is given its delegate, so a selection the tree reports
    // to that delegate has a view to show it.
    setInitialView(m_initialViewValue);
    if (treeViewControllerInterface* tree = treeViewCtr())
        tree->setDelegate(this);
    setupSplitViewSubViewsConstraints();
    installKeyHandling(m_splitView);
    // The inner tree widget can be reached through the concrete class but not through the
    // interface used here, so a tree of another class from the factory gets no key handling at
    // this point.
    if (auto* tree = dynamic_cast<treeViewController*>(treeViewCtr()))
        installKeyHandling(tree->treeView());
}

void contentViewController::setupSplitViewSubViewsConstraints()
{
    // Both panes must already be in the splitter, since the indexes below would otherwise name no
    // widget.
    if (!m_splitView || m_splitView->count() < 2)
        return;
    m_splitView->widget(0)->setMinimumWidth(minimumTreePaneWidth);
    m_splitView->widget(1)->setMinimumWidth(minimumItemViewWidth);
    m_splitView->setCollapsible(0, false);
    m_splitView->setCollapsible(1, false);
}

// ---- Panes and views

treeViewControllerInterface* contentViewController::treeViewCtr() const
{
    // The raw pointer is handed out only while the guarded one says the tree is alive. Callers
    // need to test the answer each time and should not keep it.
    return m_treeObject ? m_treeViewCtr : nullptr;
}

browserControllerInterface* contentViewController::browserCtr() const
{
    // For a browser that is a QObject, its deletion is noticed and the answer becomes null. For
    // one that isn't, the pointer is returned as it was given, so that browser has to outlive this
    // object.
    if (m_browserIsObject && !m_browserObject)
        return nullptr;
    return m_browserCtr;
}

int contentViewController::getCurrentItemViewCategory() const
{
    // The category is read off the views that exist and is not stored. With no view at all the
    // answer is also list, so code that needs the list still has to test m_listViewCtr, as
    // selectItemView does.
    return m_thumbViewCtr ? contentGridCategory : contentListCategory;
}

commonItemViewControllerInterface* contentViewController::currentViewCtr() const
{
    return currentBaseViewCtr();
}

listViewController* contentViewController::listViewCtr() const
{
    return m_listViewCtr.data();
}

fileThumbViewController* contentViewController::thumbViewCtr() const
{
    return m_thumbViewCtr.data();
}

baseViewController* contentViewController::currentBaseViewCtr() const
{
    // The grid comes first: as long as a grid exists, a list beside it would not be the current
    // view.
    if (m_thumbViewCtr)
        return m_thumbViewCtr.data();
    return m_listViewCtr.data();
}

QWidget* contentViewController::currentItemView() const
{
    const baseViewController* current = currentBaseViewCtr();
    return current ? current->view() : nullptr;
}

listViewController* contentViewController::makeListViewController()
{
    auto* list = new listViewController(browserCtr(), this, this);
    if (m_itemContainer && list->view())
        m_itemContainer->layout()->addWidget(list->view());
    return list;
}

fileThumbViewController* contentViewController::makeThumbViewController()
{
    auto* grid = new fileThumbViewController(browserCtr(), this, this);
    if (m_itemContainer && grid->view())
        m_itemContainer->layout()->addWidget(grid->view());
    return grid;
}

// Makes the new current view and stores it. The previous controller has to be removed beforehand,
// because a grid left in place would still be answered by currentBaseViewCtr after a list was
// made.
baseViewController* contentViewController::makeFrontViewController(int category)
{
    baseViewController* front = nullptr;
    if (category == contentGridCategory) {
        m_thumbViewCtr = makeThumbViewController();
        front = m_thumbViewCtr.data();
    } else {
        m_listViewCtr = makeListViewController();
        front = m_listViewCtr.data();
    }
    front->setIsFront(true);
    // Keys are watched on the widget that shows the items, which each controller exposes under its
    // own name. The casts give both branches of the choice one common type.
    installKeyHandling(category == contentGridCategory ? static_cast<QWidget*>(m_thumbViewCtr->thumbIconView())
                                                       : static_cast<QWidget*>(m_listViewCtr->listView()));
    return front;
}

// Deletes at once and not through the event loop, so there is no current view when this returns.
// Code that was called from one of these controllers must not touch that controller afterwards.
void contentViewController::removeItemViewControllers()
{
    if (m_listViewCtr)
        delete m_listViewCtr.data();
    m_listViewCtr = nullptr;
    if (m_thumbViewCtr)
        delete m_thumbViewCtr.data();
    m_thumbViewCtr = nullptr;
}

void contentViewController::setInitialView(int category)
{
    if (category == contentGridCategory || category == contentListCategory) {
        // An existing view is kept, whatever its category; changing it is the work of switchView.
        if (!currentBaseViewCtr())
            makeFrontViewController(category);
        // If the tree already has a folder selected, it is listed right away, with the search
        // field cleared and the scroll position kept.
        if (const std::shared_ptr<FileSystemItem> selected = currentSelectedTreeItem())
            makeItemSourceWithItem(selected, false, false, QString(), QString(), true);
    }
    updateKeyLoop();
}

void contentViewController::switchView(int category)
{
    // On the main thread the switch is finished when this returns. From another thread it is
    // queued, and dropped if the content area has gone by the time it would run.
    if (platform::isMainThread()) {
        doSwitchView(category);
        return;
    }
    QPointer<contentViewController> weak(this);
    platform::mainQueue()->async([weak, category] {
        if (weak)
            weak->doSwitchView(category);
    });
}

// Replaces the item view while keeping the manager's listing, so the folder isn't read again. The
// selection is carried over as items, not as row numbers, and the new view works out its own rows
// for them.
void contentViewController::doSwitchView(int category)
{
    stopAnimation();
    // The batching state belonged to the view that goes.
    m_events->viewIsUpdateProcessEvents = false;
    m_events->viewIsProgressAnimation = false;
    // Thumbnails are dropped whichever view comes next; the grid asks for new ones further down.
    if (m_itemSourceManager) {
        m_itemSourceManager->cancelMakeThumbnails();
        m_itemSourceManager->cleanThumbnails();
    }
    itemArray handed;
    // Has to be read before the next step deletes the view that holds the selection.
    if (baseViewController* current = currentBaseViewCtr())
        handed = current->currentSelectedItems();
    removeItemViewControllers();
    bool reselected = false;
    // With any other category the old view is gone and none takes its place; currentBaseViewCtr
    // then answers null.
    if (category == contentGridCategory || category == contentListCategory) {
        baseViewController* front = makeFrontViewController(category);
        // The new view takes the manager's list as it is now.
        front->reloadData();
        if (currentSelectedTreeItem()) {
            if (!handed.isEmpty()) {
                // Works only after reloadData, because the rows being looked up must already be in
                // the new view.
                front->chooseFileWithIndexSet(front->makeIndexSetFromItems(handed), -1);
                reselected = true;
            } else {
                front->resetViewPoint();
            }
        }
        if (category == contentGridCategory && m_itemSourceManager)
            m_itemSourceManager->updateThumbnails();
    }
    updateKeyLoop();
    // Focus goes to the new view if a selection came with it, otherwise to the tree.
    makeItemViewToFirstResponder(reselected);
}

// Gives focus to the item view or, for false, to the tree. If the chosen one doesn't exist, focus
// stays where it is.
void contentViewController::makeItemViewToFirstResponder(bool toItemView)
{
    QWidget* target = toItemView ? currentItemView() : nullptr;
    if (!toItemView) {
        if (treeViewControllerInterface* tree = treeViewCtr())
            target = tree->view();
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

// Sets the Tab order sidebar, tree, item view. It has to run again after a view is replaced,
// because the new widget isn't part of the earlier chain.
void contentViewController::updateKeyLoop()
{
    treeViewControllerInterface* tree = treeViewCtr();
    QWidget* treeView = tree ? tree->view() : nullptr;
    QWidget* itemView = currentItemView();
    browserControllerInterface* browser = browserCtr();
    QWidget* sideView = browser ? browser->sideView() : nullptr;
    // Qt links two widgets in Tab order only when they share a window, and while the panes are
    // being built they may not yet be in the browser's window.
    if (treeView && itemView && treeView->window() == itemView->window())
        QWidget::setTabOrder(treeView, itemView);
    if (sideView && treeView && sideView->window() == treeView->window())
        QWidget::setTabOrder(sideView, treeView);
}

// ---- From the sidebar

void contentViewController::setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
    const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem)
{
    treeViewControllerInterface* tree = treeViewCtr();
    browserControllerInterface* browser = browserCtr();
    if (!item || !tree || !browser)
        return;
    // The sidebar entry is converted in two steps, first to a list item and then to a tree item;
    // if either conversion gives nothing, the tree stays as it is.
    const std::shared_ptr<FileListItem> listed = FileListItem::initWithItem(*item);
    const std::shared_ptr<FileSystemItem> root = listed ? FileSystemItem::initWithItem(*listed) : nullptr;
    if (!root)
        return;
    // Either the converted root or the sidebar entry itself may match the path the sidebar
    // reports.
    const QString sidebarPath = browser->currentSelectedSidebarItemPath();
    // A request for a location other than the one the sidebar shows is late: ignore it.
    if (!contentSamePath(root->fullPath(), sidebarPath) && !contentSamePath(item->fullPath(), sidebarPath))
        return;
    bool openOnly = false;
    if (contentSamePath(root->fullPath(), tree->rootPath())) {
        tree->setChooseTitle(contentItem ? contentItem->title() : QString());
        // The status is changed or handled early only when the tree already shows this root: 1
        // goes on as 3 and still rebuilds the tree, 2 ends here, and 4 and 8 keep the tree and
        // open subItem in it. For a different root the status is passed on as it came.
        switch (status) {
        case 1:
            status = 3;
            break;
        case 2:
            return;
        case 4:
            browser->updateHistoryWithHistoryMove(true);
            openOnly = true;
            break;
        case 8:
            openOnly = true;
            break;
        default:
            break;
        }
    }
    // Made for the first FTP root and then kept for later ones; abortItemProcesses cancels its
    // requests.
    if (root->networkType() == contentFtpNetworkType && !m_contentFtpManager)
        m_contentFtpManager = ftpManager::create();
    if (openOnly) {
        tree->setAbortOpenFolder(true);
        // Only 4 and 8 get here, so the last argument is true for 4 and false for 8.
        tree->openFolder(subItem, false, status != 8);
        return;
    }
    // The old root is no longer followed and its unfinished work is aborted before its children
    // are removed and the new root set; otherwise late work could still add to a tree that is
    // being emptied.
    tree->removeFilePresenter();
    tree->abortMakeChildrenInItems();
    tree->removeAllChildrenOfRootItem();
    // Cancels the old listing but doesn't empty the view, so its rows stay on screen until a new
    // listing replaces them.
    resettleItemViewToBlank(false, false);
    tree->setRootItemWithItem(root, status, subItem, QStringList());
}

void contentViewController::toggleIndicator(bool isOn)
{
    browserControllerInterface* browser = browserCtr();
    if (!browser)
        return;
    if (isOn) {
        browser->toggleIndicator(1);
        return;
    }
    // Several jobs share one indicator, so a job that ends may not switch it off for the others. A
    // request to switch off is ignored while the manager is making a listing or one of the tree's
    // three tests below answers yes; switching on has no such condition.
    if (m_itemSourceManager && m_itemSourceManager->isProgressMaking())
        return;
    if (treeViewControllerInterface* tree = treeViewCtr()) {
        if (tree->isProgressSetRootItem() || tree->isSettled() || tree->isProgressOpenFolder())
            return;
    }
    browser->toggleIndicator(0);
}

// ---- From the tree

void contentViewController::setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint,
    bool withHistoryMove, const QString& selectItemTitle, bool isClearView)
{
    QPointer<contentViewController> weak(this);
    platform::mainQueue()->barrierAsync(
        [weak, item, resetViewPoint, withHistoryMove, selectItemTitle, isClearView] {
            contentViewController* self = weak.data();
            if (!self)
                return;
            // The user may have chosen another folder while this block was waiting. The late
            // request then lists nothing and just tries to switch the indicator off.
            if (item && contentSamePath(self->selectedTreePath(), item->fullPath())) {
                self->selectItemView(
                    self->getCurrentItemViewCategory(), item, resetViewPoint, selectItemTitle, isClearView);
                self->updateTitleBarAndAddressBar();
                // The history is updated in the same block that started the listing. A result
                // arrives through the main queue and so runs after this, when
                // setItemViewWithResetViewPoint compares the folder with the history's last tree
                // item.
                if (browserControllerInterface* browser = self->browserCtr())
                    browser->updateAndSaveHistoryWithHistoryMove(withHistoryMove);
            } else {
                self->toggleIndicator(false);
            }
        });
}

void contentViewController::setItemViewWithItemIsClearView(const std::shared_ptr<FileSystemItem>& item, bool isClearView)
{
    // Starts from the top of the folder, without a history move and without a title to select.
    setItemViewWithItem(item, true, false, QString(), isClearView);
}

bool contentViewController::isProgressContentsSetting() const
{
    return m_events->isProgressContentsSetting;
}

bool contentViewController::isRenameItem() const
{
    // processRenameItem raises this flag just around its call of the event core's
    // renameFromOldPath, so code run during that call can tell a rename made here from a change
    // made outside.
    return m_events->isRenameItem;
}

void contentViewController::setIsProgressContentsSetting(bool value)
{
    m_events->isProgressContentsSetting = value;
    // Runs for both values, not just when the setting ends.
    resumeChangeDisplayThumbnailIcon();
}

void contentViewController::chooseFile(const QString& title)
{
    if (baseViewController* current = currentBaseViewCtr())
        current->chooseFile(title);
}

// ---- Listing

QString contentViewController::selectedTreePath() const
{
    // Without a selection the path is null, which contentSamePath matches with nothing; callers
    // therefore need no separate test.
    const std::shared_ptr<FileSystemItem> selected = currentSelectedTreeItem();
    return selected ? selected->fullPath() : QString();
}

bool contentViewController::treeViewRootItemEqualToSidebarSelectedItem() const
{
    treeViewControllerInterface* tree = treeViewCtr();
    browserControllerInterface* browser = browserCtr();
    if (!tree || !browser)
        return false;
    // A tree without a root has an empty path and so counts as different.
    return contentSamePath(tree->rootPath(), browser->currentSelectedSidebarItemPath());
}

void contentViewController::selectItemView(int category, const std::shared_ptr<FileSystemItem>& item,
    bool resetViewPoint, const QString& selectItemTitle, bool isClearView)
{
    // Two checks for a late request: the tree's root must still be the sidebar's location, and the
    // item must still be the folder selected in the tree. Nothing is changed, not even the
    // indicator, when one fails.
    if (!item || !treeViewRootItemEqualToSidebarSelectedItem())
        return;
    if (!contentSamePath(selectedTreePath(), item->fullPath()))
        return;
    toggleIndicator(true);
    makeItemSourceWithItem(item, false, resetViewPoint, selectItemTitle, QString(), isClearView);
    if (category == contentListCategory && m_listViewCtr) {
        // The remembered click belongs to the rows of the previous folder. At -1,
        // processRenameItem finds no edited column and refuses a rename in the list.
        m_listViewCtr->setClickedRenameRow(-1);
        m_listViewCtr->setClickedRenameColumn(-1);
        m_listViewCtr->clearLastSelectedIndexSet();
    }
}

void contentViewController::makeItemSourceWithItem(const std::shared_ptr<FileSystemItem>& item, bool resetAddress,
    bool resetViewPoint, const QString& selectItemTitle, const QString& searchText, bool isClearView)
{
    if (!m_itemSourceManager || !item)
        return;
    // A null text means no search. An empty text that isn't null still raises the flag, although
    // further down it isn't used as a search.
    setIsProgressSearching(!searchText.isNull());
    QPointF scrollPoint;
    std::optional<itemArray> selectedItems;
    // Position and selection are read before the view can be reset. They travel with the request
    // and come back in the manager's report, where setItemViewWithResetViewPoint puts them into
    // effect.
    if (baseViewController* current = currentBaseViewCtr()) {
        scrollPoint = current->getCurrentScrollPoint();
        selectedItems = current->currentSelectedItems();
    }
    // A listing still being made is cancelled first, so that two don't run for one view.
    cancelMakeItemSource();
    QString search;
    // Three cases: a given text is searched for; a cleared view empties the search field and takes
    // whatever text the browser then reports; otherwise the folder is listed again without a
    // search, and file information being gathered isn't cancelled here.
    if (!searchText.isEmpty()) {
        resettleItemViewToBlank(false, true);
        search = searchText;
    } else if (isClearView) {
        browserControllerInterface* browser = browserCtr();
        if (browser) {
            browser->clearSearchField();
            search = browser->searchString();
        }
        resettleItemViewToBlank(false, true);
    }
    updateInformationWithResetAddress(resetAddress);
    // A local folder the user may not read lists nothing at all: that is a failure, not an empty
    // folder. The check is the platform's, so tests can refuse access even when run as root.
    if (item->networkType() != contentFtpNetworkType) {
        // An alias is judged by the folder it points to, not by its own path.
        const QString alias = item->aliasOriginalPath();
        const QString path = alias.isEmpty() ? item->fullPath() : alias;
        // The folder test comes first, so a path that is missing or isn't a folder isn't refused
        // here but goes on to the manager.
        if (QFileInfo(path).isDir() && !platform::PermissionTester::shared()->isReadableFileAtPath(path)) {
            const qint64 type = item->networkType();
            // Type 0 reports the AFP failure and 1 the SMB one; the remaining types count as
            // local, FTP having been excluded above.
            processFailed(type == 0 ? itemSourceFailureAfp
                              : type == 1 ? itemSourceFailureSmb
                                          : itemSourceFailureLocal,
                item);
            return;
        }
    }
    m_itemSourceManager->addItemSourceByItem(
        item, resetViewPoint, scrollPoint, selectedItems, selectItemTitle, search, std::nullopt);
}

void contentViewController::cancelMakeItemSource()
{
    if (m_itemSourceManager && m_itemSourceManager->isProgressMaking())
        m_itemSourceManager->cancelMakeItemsSource();
}

void contentViewController::updateInformationWithResetAddress(bool resetAddress)
{
    toggleIndicator(true);
    updateAddressBarWithReset(resetAddress);
}

void contentViewController::updateItemViewSourceWith(
    const QString& searchText, bool resetAddress, bool resetViewPoint)
{
    // Filtering needs a finished listing to start from, and it must be of the folder now selected.
    // Otherwise the text would be applied to a folder other than the one it was typed for.
    if (!m_itemSourceManager || !m_itemSourceManager->itemSource())
        return;
    const std::shared_ptr<FileSystemItem> selected = currentSelectedTreeItem();
    if (!selected || !contentSamePath(selected->fullPath(), m_itemSourceManager->pathOfFoundation()))
        return;
    m_itemSourceManager->cancelMaking();
    // Saved before the new listing replaces the rows that the selection refers to.
    if (baseViewController* current = currentBaseViewCtr())
        current->saveLastSelectedItems();
    // The last argument is false so that the search field keeps its text while the folder is
    // listed again.
    makeItemSourceWithItem(selected, resetAddress, resetViewPoint, QString(), searchText, false);
}

void contentViewController::processWithResultOnMain(int result, bool resetViewPoint, const QPointF& scrollPoint,
    const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle)
{
    // A result from the manager counts as complete; whether the indicator may go off still depends
    // on the manager having stopped making.
    setItemViewWithResetViewPoint(resetViewPoint, scrollPoint, selectedItemArray, selectedItemTitle, result, true);
    resumeChangeDisplayThumbnailIcon();
}

void contentViewController::setItemViewWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
    const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle, int result, bool isComplete)
{
    (void)result;
    // Becomes true when the listed folder is the tree's selection and also the history's last tree
    // item. Without it the folder isn't followed for outside changes, and the final selecting and
    // scrolling are skipped.
    bool set = false;
    bool reselected = false;
    QPointF point = scrollPoint;
    baseViewController* current = currentBaseViewCtr();
    // A second reference, so that the manager stays alive through the calls below whatever they
    // set off.
    const std::shared_ptr<fileItemSourceManager> manager = m_itemSourceManager;
    if (!manager)
        return;
    const std::shared_ptr<FileSystemItem> foundation = manager->foundation();
    // A listing of a folder the tree no longer shows leaves the view as it is.
    if (current && foundation && contentSamePath(foundation->fullPath(), selectedTreePath()) && manager->fileItems()) {
        current->reloadItemViewWithResetViewPoint(resetViewPoint);
        std::shared_ptr<FileSystemItem> last;
        if (browserControllerInterface* browser = browserCtr()) {
            if (browserHistory* history = browser->history())
                last = history->lastTreeViewItem();
        }
        if (last && contentSamePath(foundation->fullPath(), last->fullPath())) {
            set = true;
            if (selectedItemArray && !selectedItemArray->isEmpty()) {
                const platform::IndexSet indexes = current->makeIndexSetFromItems(*selectedItemArray);
                // Old selections may have no row in the new listing. With 12 rows a last index of
                // 11 is accepted; with 11 rows it isn't, and the view goes to its reset position
                // instead of the saved one.
                if (!indexes.isEmpty() && indexes.lastIndex() < current->numberOfItems()) {
                    if (resetViewPoint) {
                        // On a reset the rows are selected without scrolling, because
                        // finishSetItemViewWithResetViewPoint decides the position afterwards.
                        current->chooseFileWithIndexSet(indexes, baseViewController::selectWithoutScroll);
                    } else {
                        current->chooseFileWithIndexSet(indexes, -1);
                        // The selection has already set the scroll position; this keeps the last
                        // step from moving the view back to the saved point.
                        reselected = true;
                    }
                } else {
                    point = current->getResetViewPoint();
                }
            }
        }
    }
    // Listed and shown: outside changes to the folder are followed from now on.
    if (set)
        setFilePresenter();
    bool mayStop = false;
    if (!manager->isProgressMaking()) {
        m_events->isProgressContentsSetting = false;
        mayStop = isComplete;
    } else {
        // The manager ends its operation just after its last report; look again once it has.
        QPointer<contentViewController> weak(this);
        platform::after(contentIdleRecheckDelay, platform::mainQueue(), [weak] {
            // The content area, its manager or the listing may have gone during the delay, or a
            // new listing may have begun. In that case the flag and indicator are left to whatever
            // runs now.
            if (weak && weak->m_itemSourceManager && !weak->m_itemSourceManager->isProgressMaking()
                && weak->m_itemSourceManager->itemSource()) {
                weak->m_events->isProgressContentsSetting = false;
                weak->updateStatusBarWithIndicatorIsComplete(true);
            }
        });
    }
    // The status text is refreshed in both cases; while the manager is still making, the indicator
    // stays on until the later look.
    updateStatusBarWithIndicatorIsComplete(mayStop);
    finishSetItemViewWithResetViewPoint(resetViewPoint, point, selectedItemTitle, set, reselected);
    // The address line follows the folder now listed and whatever of it is selected.
    if (foundation && contentSamePath(foundation->fullPath(), selectedTreePath()))
        updateTitleBarAndAddressBar();
}

void contentViewController::finishSetItemViewWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
    const QString& selectedItemTitle, bool setIsComplete, bool isReselectedWithScroll)
{
    if (!setIsComplete)
        return;
    baseViewController* current = currentBaseViewCtr();
    // A reset refreshes the file information and then goes to the named item or, without a title,
    // to the start position. Without a reset the view returns to the saved point, unless selecting
    // rows has already scrolled it.
    if (resetViewPoint) {
        updateFileInformations();
        if (!selectedItemTitle.isEmpty())
            selectTitle(selectedItemTitle);
        else if (current)
            current->resetViewPoint();
    } else if (!isReselectedWithScroll && current) {
        current->noAnimatedScrollToPoint(scrollPoint);
    }
}

void contentViewController::selectTitle(const QString& title)
{
    QPointer<contentViewController> weak(this);
    // The selection happens later, so the window may close in between; the weak pointer turns the
    // delayed call into nothing then.
    platform::after(reselectDelay, platform::mainQueue(), [weak, title] {
        if (!weak)
            return;
        weak->chooseFile(textController::normalizeString(title));
        // Comes after chooseFile, so that the list remembers the new selection and not the
        // previous one.
        weak->updateLastSelectedIndexSet();
    });
}

void contentViewController::updateLastSelectedIndexSet()
{
    // Applies to the list; with a grid in front this does nothing.
    if (getCurrentItemViewCategory() == contentListCategory && m_listViewCtr)
        m_listViewCtr->updateLastSelectedIndexSet();
}

void contentViewController::updateStatusBarWithIndicatorIsComplete(bool isComplete)
{
    baseViewController* current = currentBaseViewCtr();
    if (current)
        current->updateStatusBar();
    // The view's own indicator goes off at once, while the window's passes through toggleIndicator
    // and stays on if other work is still running.
    if (isComplete) {
        if (current)
            current->toggleIndicator(false);
        toggleIndicator(false);
    }
}

// ---- Failures

QString contentViewController::failureMessageForStatus(int status)
{
    // The protocol names are put in front outside tr, so translators get one sentence for the
    // three servers.
    const QString server = tr("Server connection failed. Please check server.");
    switch (status) {
    case 12:
        return QStringLiteral("AFP ") + server;
    case 13:
        return QStringLiteral("SMB ") + server;
    case 14:
        return QStringLiteral("FTP ") + server;
    // Every status other than 12, 13 and 14 gets the disk message, including values nobody planned
    // for.
    default:
        return tr("Can't read files. Please check Disk status.");
    }
}

void contentViewController::processFailed(int status, const std::shared_ptr<FileSystemItem>& item)
{
    // The flag is atomic and is cleared at once on the calling thread; the visible part of the
    // failure waits for the main thread.
    setIsProgressSearching(false);
    if (platform::isMainThread()) {
        processFailedOnMain(status, item);
        return;
    }
    QPointer<contentViewController> weak(this);
    platform::mainQueue()->async([weak, status, item] {
        if (weak)
            weak->processFailedOnMain(status, item);
    });
}

void contentViewController::processFailedOnMain(int status, const std::shared_ptr<FileSystemItem>& item)
{
    (void)item;
    resumeChangeDisplayThumbnailIcon();
    // Must come before the messages: blanking also empties the status bar, and would wipe out the
    // text written below.
    processFailedForLoading();
    const QString text = failureMessageForStatus(status);
    // The message is shown in the place of the address, with an empty title.
    if (browserControllerInterface* browser = browserCtr())
        browser->updateTitleBar(QString(), text);
    if (baseViewController* current = currentBaseViewCtr())
        current->updateStatusBar();
}

void contentViewController::processFailedForLoading()
{
    m_events->isProgressContentsSetting = false;
    // The listing is cancelled before the indicators are switched off, because toggleIndicator
    // ignores the request while the manager is still making one.
    resettleItemViewToBlank(true, true);
    if (baseViewController* current = currentBaseViewCtr())
        current->toggleIndicator(false);
    toggleIndicator(false);
}

// The two arguments are independent. The first decides whether the rows are removed, the second
// whether the gathering of file information is cancelled along with the listing. In both cases the
// folder is no longer followed and the status bar is emptied.
void contentViewController::resettleItemViewToBlank(bool blank, bool cancelInfoUpdate)
{
    removeFilePresenter();
    if (blank)
        stopAnimation();
    if (m_itemSourceManager) {
        if (cancelInfoUpdate)
            m_itemSourceManager->cancelMaking();
        else
            m_itemSourceManager->cancelMakingWitoutFileInformation();
    }
    if (browserControllerInterface* browser = browserCtr())
        browser->displayStringToStatusBar(QStringLiteral(""));
    if (blank) {
        // The source is removed before the reload, so that the view finds no rows when it asks
        // again.
        if (m_itemSourceManager)
            m_itemSourceManager->removeItemSource();
        if (baseViewController* current = currentBaseViewCtr())
            current->reloadData();
    }
}

// Stops the work of the tree, the manager and the FTP connection while the objects themselves stay
// alive; the destructor deletes them later.
void contentViewController::abortItemProcesses()
{
    if (treeViewControllerInterface* tree = treeViewCtr()) {
        tree->abortMakeChildrenInItems();
        tree->setAbortOpenFolder(true);
        tree->removeAllChildrenOfRootItem();
        tree->prepareRemoveFromSuperView();
    }
    if (m_itemSourceManager)
        m_itemSourceManager->prepareRemove();
    if (m_contentFtpManager)
        m_contentFtpManager->cancelAllRequestWaitUntilDone();
    // The tree is asked for again instead of reusing the earlier pointer, since it may have gone
    // during the calls in between.
    if (treeViewControllerInterface* tree = treeViewCtr())
        tree->removeFilePresenter();
    removeFilePresenter();
}

// ---- Forwarders

void contentViewController::openFolder(const std::shared_ptr<FileListItem>& item)
{
    // Without a tree or an item nothing is opened, and the caller isn't told.
    if (treeViewControllerInterface* tree = treeViewCtr(); tree && item)
        tree->openFolder(item, false, false);
}

void contentViewController::openFolderWithSelectTitle(const std::shared_ptr<FileListItem>& item, const QString& title)
{
    if (treeViewControllerInterface* tree = treeViewCtr(); tree && item)
        tree->openFolderWithSelectTitle(item, false, title);
}

bool contentViewController::canMoveUpperPath() const
{
    treeViewControllerInterface* tree = treeViewCtr();
    return tree && tree->canMoveUpperPath();
}

bool contentViewController::moveUpperPath()
{
    treeViewControllerInterface* tree = treeViewCtr();
    return tree && tree->moveUpperPath();
}

void contentViewController::reloadFoldersInTreeView()
{
    if (treeViewControllerInterface* tree = treeViewCtr())
        tree->reloadFolders();
}

void contentViewController::reloadItemViewWithResetViewPoint(bool resetViewPoint)
{
    if (baseViewController* current = currentBaseViewCtr())
        current->reloadItemViewWithResetViewPoint(resetViewPoint);
}

void contentViewController::resetViewPoint()
{
    if (baseViewController* current = currentBaseViewCtr())
        current->resetViewPoint();
}

qint64 contentViewController::rootNetworkType() const
{
    treeViewControllerInterface* tree = treeViewCtr();
    return tree ? tree->rootNetworkType() : contentNoSourceNetworkType;
}

bool contentViewController::startAccess()
{
    // False before view() has been called, because the manager is made there.
    return m_itemSourceManager && m_itemSourceManager->startAccess();
}

bool contentViewController::stopAccess()
{
    return m_itemSourceManager && m_itemSourceManager->stopAccess();
}

void contentViewController::updateFileInformations()
{
    if (!m_itemSourceManager)
        return;
    browserControllerInterface* browser = browserCtr();
    // Folders are included when the browser shows their sizes. If not, or if the browser has gone,
    // the manager is asked for the image files' information alone.
    if (browser && browser->showFolderSize())
        m_itemSourceManager->updateFileInformationsIncludeFolder();
    else
        m_itemSourceManager->updateImageFileInformationsWithoutFolder();
}

void contentViewController::updateFileInformationsAtAllView()
{
    // The tree's root is refreshed along with the listing; updateFileInformations by itself leaves
    // the tree out.
    if (treeViewControllerInterface* tree = treeViewCtr())
        tree->updateFileInformationsAtRootItem();
    updateFileInformations();
}

void contentViewController::updateFileInformationsIncludeTreeView()
{
    updateFileInformationsAtAllView();
}

void contentViewController::cancelUpdateInformation()
{
    cancelUpdateInformationAtAllView();
}

void contentViewController::cancelUpdateInformationAtAllView()
{
    if (treeViewControllerInterface* tree = treeViewCtr())
        tree->cancelUpdateFileInformationAtRootItem();
    if (m_itemSourceManager)
        m_itemSourceManager->cancelUpdateInformation();
}

// ---- Selection and opening

std::shared_ptr<FileListItem> contentViewController::currentSelectedItem() const
{
    baseViewController* current = currentBaseViewCtr();
    // Asking hasSelectedItem first makes "nothing selected" a plain null, whatever the view would
    // answer without a selection.
    return current && current->hasSelectedItem() ? current->currentSelectedItem() : nullptr;
}

contentViewController::itemArray contentViewController::currentSelectedItems() const
{
    baseViewController* current = currentBaseViewCtr();
    return current ? current->currentSelectedItems() : itemArray();
}

bool contentViewController::currentViewHasSelectedItem() const
{
    baseViewController* current = currentBaseViewCtr();
    return current && current->hasSelectedItem();
}

bool contentViewController::currentViewSelectedItemIsFolder() const
{
    baseViewController* current = currentBaseViewCtr();
    return current && current->selectedItemIsFolder();
}

std::shared_ptr<FileSystemItem> contentViewController::currentSelectedTreeItem() const
{
    treeViewControllerInterface* tree = treeViewCtr();
    return tree ? tree->currentSelectedTreeItem() : nullptr;
}

// Tells which pane has the focus: 1 for the tree, 2 for the list, 3 for the grid and 0 for
// neither. openSelectedItemInPane takes the same numbers.
int contentViewController::currentFirstResponder() const
{
    // The window's own focus, which stays while another window (the preview panel) is active.
    const QWidget* window = m_splitView ? m_splitView->window() : nullptr;
    const QWidget* focus = window && window->focusWidget() ? window->focusWidget() : QApplication::focusWidget();
    if (!focus)
        return 0;
    treeViewControllerInterface* tree = treeViewCtr();
    const QWidget* treeView = tree ? tree->view() : nullptr;
    // Focus often sits in a child widget, such as an editor opened in a row, so a pane's
    // descendants count as the pane.
    if ((tree && tree->hasFocus()) || (treeView && (focus == treeView || treeView->isAncestorOf(focus))))
        return 1;
    const QWidget* itemView = currentItemView();
    if (itemView && (focus == itemView || itemView->isAncestorOf(focus)))
        return getCurrentItemViewCategory() == contentGridCategory ? 3 : 2;
    return 0;
}

void contentViewController::openSelectedItem()
{
    openSelectedItemInPane(currentFirstResponder());
}

void contentViewController::openSelectedItemInPane(int responder)
{
    switch (responder) {
    case 1:
        if (treeViewControllerInterface* tree = treeViewCtr())
            tree->openItemInContextMenu(true, false);
        break;
    // List and grid are handled alike, since the current view is whichever of the two exists. A 0
    // opens nothing.
    case 2:
    case 3:
        if (baseViewController* current = currentBaseViewCtr())
            current->openItemInContextMenu(true, baseViewController::openInWindow);
        break;
    default:
        break;
    }
}

void contentViewController::enterSelectedItem()
{
    // Works on the item view wherever the focus is, unlike openSelectedItem.
    if (baseViewController* current = currentBaseViewCtr())
        current->openItemInContextMenu(true, baseViewController::openEnterFolder);
}

// ---- Address line

bool contentViewController::selectionIsInListedFolder() const
{
    baseViewController* current = currentBaseViewCtr();
    if (!current || !current->hasSelectedItem() || !m_itemSourceManager)
        return false;
    // While another folder's listing is on its way the view still holds the old folder's selection.
    const std::shared_ptr<FileSystemItem> foundation = m_itemSourceManager->foundation();
    // With no folder selected in the tree the paths don't match either, and the answer is false.
    if (!foundation || !contentSamePath(foundation->fullPath(), selectedTreePath()))
        return false;
    const std::shared_ptr<FileListItem> first = current->itemAtIndex(current->selectedIndexAtFirst());
    if (!first)
        return false;
    // Search results lie deeper than the folder, never outside it.
    const QString folder = contentComparablePath(foundation->fullPath());
    const QString item = contentComparablePath(first->fullPath());
    // The slash is added so that for "/Books" the item "/Books/a/b.zip" is inside and
    // "/Books2/b.zip" is not. For the root that would give "//", which no path here starts with,
    // so there a leading slash and at least one more character are enough.
    return folder == QLatin1String("/") ? item.size() > 1 && item.startsWith(folder)
                                        : item.startsWith(folder + QLatin1Char('/'));
}

void contentViewController::updateAddressBarWithReset(bool reset)
{
    baseViewController* current = currentBaseViewCtr();
    // Shows the selected item's address if that item belongs to the listed folder. With reset true
    // the folder's own address is shown even then.
    if (current && selectionIsInListedFolder() && !reset) {
        current->updateTitleBarAndAddressBar();
        return;
    }
    const std::shared_ptr<FileSystemItem> selected = currentSelectedTreeItem();
    // With nothing selected in the tree, title and address stay as they are.
    if (selected)
        updateTitleBarWithAddress(selected->title(), textController::checkRoot(selected->fullPath()));
}

// Has the same effect as updateAddressBarWithReset with false; a change to one of them belongs in
// the other too.
void contentViewController::updateTitleBarAndAddressBar()
{
    baseViewController* current = currentBaseViewCtr();
    if (current && selectionIsInListedFolder()) {
        current->updateTitleBarAndAddressBar();
        return;
    }
    const std::shared_ptr<FileSystemItem> selected = currentSelectedTreeItem();
    if (selected)
        updateTitleBarWithAddress(selected->title(), textController::checkRoot(selected->fullPath()));
}

void contentViewController::updateAddressBarAndStatusBar()
{
    updateAddressBarWithReset(false);
    // Passing true also tries to switch the indicators off, so this suits moments when the work is
    // done.
    updateStatusBarWithIndicatorIsComplete(true);
}

void contentViewController::updateTitleBarWithAddress(const QString& title, const QString& address)
{
    if (browserControllerInterface* browser = browserCtr())
        browser->updateTitleBar(title, address);
}

// ---- Flags

bool contentViewController::isProgressSearching() const
{
    // False until view() has created the delegate, which holds the flag.
    return m_sourceDelegate && m_sourceDelegate->isProgressSearching.load();
}

void contentViewController::setIsProgressSearching(bool value)
{
    // A value set before the delegate exists is dropped and not remembered for later.
    if (m_sourceDelegate)
        m_sourceDelegate->isProgressSearching = value;
}
