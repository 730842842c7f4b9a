/*
 * Runs a folder tree pane: it owns the outline view, feeds it from the tree item manager and tells
 * a delegate which folder is chosen. A new root goes from setRootItemWithItem to the manager,
 * comes back in processSetupRootItem and leads, by its status, to an opening. An opening by path
 * runs from openFileItem through the manager's search to didFinishOpenTreeItem, which expands the
 * found nodes and queues the selection; the selection change then informs the delegate. Flags in
 * the shared state tell expansions by code from the user's, and mark an opening as running or
 * aborted. Generation counters let queued blocks notice that a later opening has overtaken them.
 * The outline is touched on the main thread, so results are queued there.
 */
#include "browser/window/treeViewController.h"
#include "browser/window/treeViewControllerState.h"

#include "browser/window/browserNotifications.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/treeOutlineModel.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/contentViewControllerInterface.h"
#include "items/treeItemCodes.h"
#include "items/treeItemManager.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PermissionTester.h"
#include "support/textcontroller/textController.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unordered_set>

namespace {

// How long the view rests before the rows it drew list their children.
constexpr int treePaneDrawnListingDelayMs = 30;

// Hands the pane's messages to a content area that implements its own interface.
class treePaneContentDelegate final : public treeViewControllerDeleagte {
public:
    // m_guard is null when the target is not a QObject. m_guarded keeps that first answer, so a
    // target that cannot be watched is told apart from one that has been destroyed.
    explicit treePaneContentDelegate(contentViewControllerInterface* target)
        : m_target(target)
        , m_guard(dynamic_cast<QObject*>(target))
        , m_guarded(m_guard)
    { }
    // A watched target yields null once it is gone, and the forwarding methods then do nothing. A
    // target that is no QObject is returned unchecked, so it must outlive this adapter or be
    // replaced first.
    contentViewControllerInterface* target() const { return m_guarded && !m_guard ? nullptr : m_target; }

    void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint, bool historyMove,
        const QString& selectItemTitle, bool isClearView) override
    {
        if (auto* t = target())
            t->setItemViewWithItem(item, resetViewPoint, historyMove, selectItemTitle, isClearView);
    }
    // The short form goes to a method with its own name in the content interface, which does not
    // overload setItemViewWithItem for it.
    void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool isClearView) override
    {
        if (auto* t = target())
            t->setItemViewWithItemIsClearView(item, isClearView);
    }
    void chooseFile(const QString& title) override
    {
        if (auto* t = target())
            t->chooseFile(title);
    }
    void reloadPreviewPanel() override
    {
        if (auto* t = target())
            t->reloadPreviewPanel();
    }
    void updateTitleBarAndAddressBar() override
    {
        if (auto* t = target())
            t->updateTitleBarAndAddressBar();
    }
    void toggleIndicator(bool on) override
    {
        if (auto* t = target())
            t->toggleIndicator(on);
    }
    void setIsProgressContentsSetting(bool value) override
    {
        if (auto* t = target())
            t->setIsProgressContentsSetting(value);
    }
    void processFailed(int status, const std::shared_ptr<FileSystemItem>& item) override
    {
        if (auto* t = target())
            t->processFailed(status, item);
    }
    void processFailedForLoading() override
    {
        if (auto* t = target())
            t->processFailedForLoading();
    }
    // The content area takes a constant for the place of the rename, so the widget passed by the
    // pane is dropped here.
    void processRenameItem(
        const std::shared_ptr<FileSystemItem>& item, const QString& from, const QString& to, QWidget*) override
    {
        if (auto* t = target())
            t->processRenameItem(item, from, to, treePaneRenamePlace);
    }
    void deleteFilesInArray(
        const QList<std::shared_ptr<FileListItem>>& items, const QList<qint64>& selectedIndexSet) override
    {
        if (auto* t = target())
            t->deleteFilesInArray(items, selectedIndexSet);
    }

private:
    // Not owned.
    contentViewControllerInterface* m_target;
    QPointer<QObject> m_guard;
    // Must stay declared after m_guard: members are initialised in the order of declaration, and
    // this one is computed from the guard.
    bool m_guarded;
};

} // namespace

// ---- Creation

treeViewController::treeViewController(browserControllerInterface* browserCtr, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<state>())
{
    d->pane = this;
    d->browserCtr = browserCtr;
    // The pointer clears itself when the browser object dies. The flag beside it still tells that
    // there was an object to watch, which a null pointer alone could not.
    d->browserObject = dynamic_cast<QObject*>(browserCtr);
    d->browserIsObject = !d->browserObject.isNull();

    // The view: the outline filling the pane's frame.
    d->view = new QWidget();
    d->view->setObjectName(QStringLiteral("treePane"));
    auto* layout = new QVBoxLayout(d->view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    d->treeView = new browserTreeView(d->view);
    d->treeView->setObjectName(QStringLiteral("treeView"));
    layout->addWidget(d->treeView);
    d->model = new treeOutlineModel(this);
    d->model->setDataSource(d.get());
    d->treeView->setOutlineModel(d->model);
    // A Qt view gets a new selection model when its model is set, so this connection has to follow
    // setOutlineModel.
    connect(d->treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { outlineViewSelectionDidChange(); });
    d->treeView->onItemExpanded = [this](const std::shared_ptr<FileSystemItem>& item) { outlineViewItemDidExpand(item); };
    d->treeView->onItemCollapsed
        = [this](const std::shared_ptr<FileSystemItem>& item) { outlineViewItemWillCollapse(item); };
    // Rows drawn while the view scrolls are listed once it rests: a fast scroll through a long level
    // starts no listing for every row that flashes past, only for those still in view.
    d->drawnListingTimer = new QTimer(this);
    d->drawnListingTimer->setSingleShot(true);
    d->drawnListingTimer->setInterval(treePaneDrawnListingDelayMs);
    connect(d->drawnListingTimer, &QTimer::timeout, this, [this] { listDrawnRows(); });
    d->treeView->onItemDisplayed = [this](const std::shared_ptr<FileSystemItem>& item) {
        if (!item || !item->canMakeChildren())
            return;
        // The set compares nodes by address to keep a row drawn several times from being queued
        // twice. The list holds weak references, so waiting here does not keep a node alive. Both
        // are emptied together in listDrawnRows.
        if (d->drawnRowSet.insert(item.get()).second)
            d->drawnRows.push_back(item);
        // Starting a running timer begins its delay again: rows drawn at 0, 20 and 40 ms are
        // looked at together at 70 ms.
        d->drawnListingTimer->start();
    };

    // viewDidLoad: the tree model, with this pane as its delegate.
    d->managerHandle = std::shared_ptr<treeItemManagerDelegate>(
        static_cast<treeItemManagerDelegate*>(this), [](treeItemManagerDelegate*) { });
    // The handle's deleter does nothing, so the manager gets a shared pointer to the pane without
    // ever owning it. The pane's own lifetime is not affected by how many copies exist.
    d->itemManager = treeItemManager::initWithDelegate(d->managerHandle);
    d->events = std::make_shared<treeEventCore>(this, d->itemManager);
    setUpCommands();
    setUpDragging();

    QPointer<treeViewController> weakSelf(this);
    for (const QString& name :
        { browserFileSortOrderIsChangedNotification, browserFolderIsTopIsChangedNotification, browserDisplayShortNameIsChangedNotification }) {
        // The tokens are kept because the destructor needs them to unregister. The block holds the
        // pane weakly, as a notification may already be on its way when the pane goes.
        d->observers.append(platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [weakSelf](const platform::Notification& notification) {
                if (platform::isMainThread()) {
                    if (weakSelf)
                        weakSelf->rearrangeTreeView(notification);
                    return;
                }
                // The weak pointer is tested when the block runs, not when it is queued, because
                // the pane may be destroyed in between.
                platform::mainQueue()->async([weakSelf, notification] {
                    if (weakSelf)
                        weakSelf->rearrangeTreeView(notification);
                });
            }));
    }
}

// Takes the pane apart from the outside in: work under way is told to stop, then observers,
// manager and outline are cut off, and the widgets go last. Until then the private state must
// remain usable, since late callbacks may still read it.
treeViewController::~treeViewController()
{
    // Raised first: the search callback in openFileItem reads this flag at its next step and asks
    // the manager to stop.
    d->abortOpenFolder = true;
    d->events->detach();
    d->rename.reset();
    delete d->contextMenu.data();
    removeFilePresenter();
    for (const quint64 token : std::as_const(d->observers))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // No more manager reports reach this pane from here on.
    d->managerHandle.reset();
    if (d->itemManager) {
        d->itemManager->stopFindItem();
        d->itemManager->cancelMakingAll();
    }
    if (d->treeView) {
        // These callbacks capture this pane, and the outline lives until the view is deleted
        // below. Clearing them first keeps a late expansion or redraw from entering a pane that is
        // half taken down.
        d->treeView->onItemExpanded = nullptr;
        d->treeView->onItemCollapsed = nullptr;
        d->treeView->onItemDisplayed = nullptr;
        if (d->treeView->selectionModel())
            disconnect(d->treeView->selectionModel(), nullptr, this, nullptr);
    }
    // The frame has no parent of its own at creation, so the pane deletes it. The outline is its
    // child and goes with it.
    delete d->view.data();
}

// ---- Accessors

QWidget* treeViewController::view() const { return d->view; }
browserTreeView* treeViewController::treeView() const { return d->treeView; }
treeOutlineModel* treeViewController::outlineModel() const { return d->model; }
std::shared_ptr<treeItemManager> treeViewController::itemManager() const { return d->itemManager; }
browserControllerInterface* treeViewController::browserCtr() const { return d->browser(); }
treeViewControllerDeleagte* treeViewController::delegate() const { return d->currentDelegate(); }

void treeViewController::setDelegate(treeViewControllerDeleagte* delegate)
{
    // An adapter made by the other overload has no further use once a direct delegate is set. The
    // delegate itself is not owned; if it is a QObject it is watched from here on.
    d->contentDelegate.reset();
    d->delegate = delegate;
    d->delegateObject = dynamic_cast<QObject*>(delegate);
    d->delegateIsObject = !d->delegateObject.isNull();
}

void treeViewController::setDelegate(contentViewControllerInterface* delegate)
{
    if (!delegate) {
        // The cast picks the other overload, where a bare null pointer would fit both.
        setDelegate(static_cast<treeViewControllerDeleagte*>(nullptr));
        return;
    }
    auto adapter = std::make_unique<treePaneContentDelegate>(delegate);
    d->delegate = adapter.get();
    // The adapter watches its target itself and belongs to this pane, so there is no object to
    // watch at this level.
    d->delegateObject = nullptr;
    d->delegateIsObject = false;
    // Moving the unique pointer leaves the adapter at the same address, so the delegate pointer
    // set above stays valid. A previous adapter is destroyed here, when nothing points to it any
    // longer.
    d->contentDelegate = std::move(adapter);
}

bool treeViewController::isSettled() const { return d->isSettled; }
bool treeViewController::isProgressSetRootItem() const { return d->isProgressSetRootItem; }
bool treeViewController::abortOpenFolder() const { return d->abortOpenFolder.load(); }
void treeViewController::setAbortOpenFolder(bool abort) { d->abortOpenFolder = abort; }
bool treeViewController::isProgressOpenFolder() const { return d->isProgressOpenFolder.load(); }

void treeViewController::setIsProgressOpenFolder(bool value)
{
    // exchange returns the former value, so setting the same value again leaves the view alone.
    // While an opening runs the outline may stand without a chosen row; the change back to false
    // forbids that again.
    if (d->isProgressOpenFolder.exchange(value) == value)
        return;
    if (d->treeView)
        d->treeView->setAllowsEmptySelection(value);
}

std::function<void()> treeViewController::stopAnimationHandler() const { return d->stopAnimationHandler; }

void treeViewController::setStopAnimationHandler(std::function<void()> handler)
{
    d->stopAnimationHandler = std::move(handler);
}

QString treeViewController::chooseTitle() const { return d->chooseTitle; }
void treeViewController::setChooseTitle(const QString& title) { d->chooseTitle = title; }
// The node is held weakly: the result is null once the tree has let go of it.
std::shared_ptr<FileSystemItem> treeViewController::lastSelectedItem() const { return d->lastSelectedItem.lock(); }
void treeViewController::setReadableCheck(readableCheck check) { d->readable = std::move(check); }
void treeViewController::setAlertPresenter(alertPresenter presenter) { d->presenter = std::move(presenter); }

QString treeViewController::rootPath() const { return d->itemManager->rootPath(); }
qint64 treeViewController::rootNetworkType() const { return d->itemManager->networkType(); }

// ---- Root

void treeViewController::setRootItemWithItem(const std::shared_ptr<FileSystemItem>& item, int status,
    const std::shared_ptr<FileSystemItem>& subItem, const QStringList& expandItem)
{
    setRootItemWithItem(std::static_pointer_cast<FileListItem>(item), status,
        std::static_pointer_cast<FileListItem>(subItem), expandItem);
}

void treeViewController::setRootItemWithItem(const std::shared_ptr<FileListItem>& item, int status,
    const std::shared_ptr<FileListItem>& subItem, const QStringList& expandItem)
{
    if (!item)
        return;
    const QString path = item->fullPath();
    browserControllerInterface* browser = d->browser();
    // An empty path, also the result of having no browser, counts as no choice.
    const QString sidebarPath = browser ? browser->currentSelectedSidebarItemPath() : QString();
    // Without a sidebar choice to compare with, the request stands.
    const bool sidebarAgrees = sidebarPath.isEmpty() || treePaneSamePath(sidebarPath, path);
    // A request for the root already shown is dropped, unless its status is treeStatusSameRoot,
    // which is how a reload gets through. With /a/b shown, /a/b passes only with that status,
    // while /a/c passes with any.
    if (sidebarAgrees && (status == treeStatusSameRoot || !treePaneSamePath(path, d->itemManager->rootPath()))) {
        d->itemManager->cancelMakingAll();
        // The manager takes tree nodes. An item that is one already is passed on as it is; a plain
        // list item is turned into a new node first.
        std::shared_ptr<FileSystemItem> sub = std::dynamic_pointer_cast<FileSystemItem>(subItem);
        if (!sub && subItem)
            sub = FileSystemItem::initWithItem(*subItem);
        QPointer<treeViewController> weakSelf(this);
        // The block runs at once when no animation is going on and later otherwise. It therefore
        // keeps its arguments by value and the pane weakly.
        stopAnimationWithHandler([weakSelf, item, status, sub, expandItem] {
            if (!weakSelf)
                return;
            state& s = *weakSelf->d;
            // The flag is kept here and in the event core, and processSetupRootItem clears both.
            // While it is set, the current folder is answered with the manager's root instead of
            // the outline's selection.
            s.isProgressSetRootItem = true;
            s.events->isProgressSetRootItem = true;
            s.toggleIndicator(true);
            // The paths wait here for processSetupRootItem, which takes them when the root is
            // ready.
            s.pendingExpandPaths = expandItem;
            s.itemManager->addRootItemWithItem(item, status, sub, {}, s.browser());
        });
    }
    removeFilePresenter();
}

void treeViewController::updateSortInformationOfRootItem()
{
    if (browserControllerInterface* browser = d->browser())
        d->itemManager->updateRootItemSortOrder(browser->fileSortOrder(), browser->folderIsTop());
}

void treeViewController::processSetupRootItem(const std::shared_ptr<FileSystemItem>& rootItem, qint32 result,
    qint32 status, const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>&)
{
    (void)result;
    setFilePresetner();
    // Taking the paths out empties the store, so they are used for this root and not again for a
    // later one.
    const QStringList expandPaths = std::exchange(d->pendingExpandPaths, {});
    browserControllerInterface* browser = d->browser();
    const QString sidebarPath = browser ? browser->currentSelectedSidebarItemPath() : QString();
    const QString currentRoot = d->itemManager->rootPath();
    // The sidebar is compared again because its choice may have changed while the root was being
    // made. In that case the outline is left as it is and the indicator is switched off.
    if (rootItem && (sidebarPath.isEmpty() || treePaneSamePath(sidebarPath, currentRoot))) {
        // The outline may be without a chosen row until a folder is opened. loadFirstFolder and
        // the end of an opening take this permission back.
        d->treeView->setAllowsEmptySelection(true);
        d->shownRootNetworkType = d->itemManager->networkType();
        // The manager's own root is preferred, because checkItem later compares the root of
        // reported nodes with it. The reported node stands in when the manager has none.
        d->model->setRootItem(d->itemManager->rootItem() ? d->itemManager->rootItem() : rootItem);
        d->model->reloadData();
        // Marks the expansion as made by code, so outlineViewItemDidExpand starts the listing
        // without the progress indicator.
        d->isUserExpand = false;
        d->treeView->expandRow(0);
        d->treeView->layoutNow();
        // The expansion callback sets this back itself, but a row that was already open may cause
        // no callback, so it is restored here too.
        d->isUserExpand = true;
        processSelectSubFolderWithStatus(status, subItem, expandPaths);
    } else {
        d->toggleIndicator(false);
    }
    // Cleared after the status has been handled, so code reached from there still sees the root as
    // the current folder.
    d->isProgressSetRootItem = false;
    d->events->isProgressSetRootItem = false;
}

void treeViewController::processSetupRootItem(const std::shared_ptr<FileSystemItem>& item, int result, int status,
    const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileSystemItem>& expandItem)
{
    (void)expandItem;
    processSetupRootItem(item, qint32(result), qint32(status), subItem, QList<std::shared_ptr<FileSystemItem>>());
}

// Decides what is opened under a fresh root. Where analyzeSandbox is asked and answers true, the
// unreadable root has been reported and no folder is opened. The remaining statuses just end the
// indicator, show an alert or do nothing.
void treeViewController::processSelectSubFolderWithStatus(
    int status, const std::shared_ptr<FileListItem>& subItem, const QStringList& expandItem)
{
    switch (status) {
    case treeStatusRootFromSidebar:
        if (!analyzeSandbox())
            loadFirstFolder();
        break;
    case treeStatusRootWithSubItem:
    case treeStatusSameRoot:
        if (analyzeSandbox())
            break;
        // A reload brings back the rows that were open as well as the remembered folder.
        if (status == treeStatusSameRoot && !expandItem.isEmpty() && subItem)
            processRestoreStateWithStatus(status, subItem, expandItem);
        else
            openFolder(subItem, false);
        break;
    case treeStatusRootFromHistoryMove:
        // The history mark travels with the opening up to the delegate, which is told that this
        // folder was reached by moving through the history.
        if (!analyzeSandbox())
            openFolderWithHistoryMove(subItem, false, true);
        break;
    case treeStatusUserExpansion:
        d->toggleIndicator(false);
        break;
    case treeStatusConnectionErrorAfp:
    case treeStatusConnectionErrorSmb:
    case treeStatusConnectionErrorFtp:
        displayAlert(status);
        break;
    default:
        break;
    }
}

// Returns true when the root cannot be read, after asking the browser to show an alert. A root
// that has children, or one of the FTP type, is not tested at all. A folder that is merely empty
// is readable and gives false.
bool treeViewController::analyzeSandbox()
{
    if (d->itemManager->numberOfChildren() > 0 || d->itemManager->networkType() == treePaneFtpNetworkType)
        return false;
    const QString path = d->itemManager->rootPath();
    // A check set through setReadableCheck replaces the system's permission test.
    const bool readable
        = d->readable ? d->readable(path) : platform::PermissionTester::shared()->isReadableFileAtPath(path);
    if (readable)
        return false;
    if (browserControllerInterface* browser = d->browser())
        browser->showAlertForSandbox(path);
    return true;
}

// Shows the connection error for one of three statuses and returns without waiting for the answer;
// other statuses show nothing. Accepting the alert reports the failure to the delegate together
// with the manager's root.
void treeViewController::displayAlert(int status)
{
    QString kind;
    switch (status) {
    case treeStatusConnectionErrorAfp:
        kind = QStringLiteral("AFP");
        break;
    case treeStatusConnectionErrorSmb:
        kind = QStringLiteral("SMB");
        break;
    case treeStatusConnectionErrorFtp:
        kind = QStringLiteral("FTP");
        break;
    default:
        return;
    }
    const QString message = tr("Connection Error");
    const QString informative
        = QStringLiteral("%1 %2").arg(kind, tr("Server Connection Failed.\nPlease check server information."));
    QPointer<treeViewController> weakSelf(this);
    // The alert may outlast the pane, so the pane is held weakly, and the delegate is looked up
    // when the answer comes rather than when the alert opens.
    auto done = [weakSelf, status](bool accepted) {
        if (!weakSelf || !accepted)
            return;
        if (auto* delegate = weakSelf->d->currentDelegate())
            delegate->processFailed(status, weakSelf->d->itemManager->rootItem());
    };
    if (d->presenter) {
        // A presenter that has been set takes over the whole alert and has to call done with the
        // answer, otherwise the delegate hears nothing.
        d->presenter(message, informative, done);
        return;
    }
    QWidget* window = d->view ? d->view->window() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, window);
    box->setInformativeText(informative);
    box->setDefaultButton(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open returns at once, so the answer arrives through this signal. The box deletes itself when
    // it closes.
    QObject::connect(box, &QMessageBox::finished, box, [done](int result) { done(result == QMessageBox::Ok); });
    box->open();
}

// Runs the handler when no tree animation is going on: immediately if there is none, otherwise
// when completeStopAnimation is called. One handler is kept, so a second request made while the
// first still waits replaces it. An opening under way is aborted in both cases.
void treeViewController::stopAnimationWithHandler(std::function<void()> handler)
{
    d->stopAnimationHandler = std::move(handler);
    d->abortOpenFolder = true;
    if (!d->events->isAnimationInTreeViewUpdate)
        completeStopAnimation();
    else
        d->events->abortAnimation = true;
}

void treeViewController::completeStopAnimation()
{
    // The handler is taken out before it is called. If it asks for another stop, the new handler
    // is stored in an empty place and is not wiped out afterwards.
    std::function<void()> handler = std::exchange(d->stopAnimationHandler, {});
    if (handler)
        handler();
}

// ---- Teardown

void treeViewController::abortMakeChildrenInItems() { d->itemManager->cancelMakeTreeItems(); }
void treeViewController::removeAllChildrenOfRootItem() { d->itemManager->removeAllChildren(); }

void treeViewController::prepareRemoveFromSuperView()
{
    // From here on, drawn rows and expansions start no more listings, and an aborted opening no
    // longer touches the indicator.
    d->willRemoveFromSuperView = true;
    d->itemManager->prepareRemove();
}

// ---- Child listings

void treeViewController::checkItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32 status,
    const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>&,
    const QList<std::shared_ptr<FileSystemItem>>&)
{
    // Reports with these statuses end the indicator. A failed or aborted listing also ends the
    // opening, which would otherwise stay marked as running.
    if (status == treeStatusUserExpansion || status == treeStatusPaneOpening || status == treeStatusFindStep
        || status == treeStatusIndicatorOff) {
        d->toggleIndicator(false);
        if (result == treeMakeResultFailed || result == treeMakeResultAborted)
            setIsProgressOpenFolder(false);
    }
    if (!item) {
        if (auto* delegate = d->currentDelegate())
            delegate->setIsProgressContentsSetting(false);
        return;
    }
    // A report may arrive for a node of a root that has since been replaced. Such a node hangs
    // under another root and must not be put into the present outline.
    const auto root = d->itemManager->rootItem();
    if (!item->isRoot() && (!root || item->rootItem() != root))
        return;
    // The outline learns of the new children here; until then it shows the row with the count it
    // was given before.
    d->model->reloadItem(item, true);
    watchListedFolder(item);
    // Without a sub item this call changes nothing, as there are no paths to restore. With one it
    // queues the opening of that folder.
    if (status != treeStatusNoExpandRestore)
        processRestoreStateWithStatus(status, subItem, {});
}

void treeViewController::checkItem(const std::shared_ptr<FileSystemItem>& item, int result, int status,
    const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileSystemItem>& expandItem,
    const QList<std::shared_ptr<FileSystemItem>>& openItems)
{
    (void)expandItem;
    checkItem(item, qint32(result), qint32(status), subItem, QList<std::shared_ptr<FileSystemItem>>(), openItems);
}

// Says whether a row gets a triangle, and as a side effect starts the listing of a node not yet
// listed. listDrawnRows and the selection handler call it for that effect and ignore the answer.
bool treeViewController::isItemExpandable(const std::shared_ptr<FileSystemItem>& item)
{
    if (!item)
        return true;
    // Answered without a listing, so asking about such a row does not set off work on the server.
    if (item->networkType() == treePaneFtpNetworkType || d->itemManager->networkType() == treePaneAfpNetworkType)
        return true;
    // A folder that receives a move can be opened even while it is empty; forceExpandItem sets
    // this mark for a moment.
    if (item->isDestinationOfMoveItem())
        return true;
    if (item->canMakeChildren())
        makeChildrenOfItem(item, d->isProgressOpenFolder || d->isSettled);
    const qint64 count = item->numberOfChildren();
    // Both 0 and -1 mean there is nothing to open yet. If the listing is still running, the answer
    // changes when checkItem reloads the row.
    return count != 0 && count != -1;
}

// The null item stands for the level above the root, which has one row: the root itself. For other
// nodes the question can start a listing, depending on who caused it.
qint64 treeViewController::numberOfChildrenOfItem(const std::shared_ptr<FileSystemItem>& item)
{
    if (!item)
        return 1;
    if (item->canMakeChildren()) {
        if (!d->isProgressOpenFolder && !d->isSettled) {
            // Outside an opening, a listing starts here only for an expansion by the user. During
            // an expansion by code the flag is false and the count is just read.
            if (d->isUserExpand)
                makeChildrenOfItem(item, false);
        } else if (!d->abortOpenFolder) {
            makeChildrenOfItem(item, true);
        }
    }
    const qint64 count = item->numberOfChildren();
    // A negative count is given to the outline as no rows.
    return count < 0 ? 0 : count;
}

// Starts the listing of a node that can still be listed. The status chosen here comes back with
// the report: for a listing by the user the indicator goes on now, and checkItem switches it off
// when it sees treeStatusUserExpansion.
void treeViewController::makeChildrenOfItem(const std::shared_ptr<FileSystemItem>& item, bool byCode)
{
    if (!item || !item->canMakeChildren())
        return;
    int status = treeStatusPaneOpening;
    if (!byCode) {
        d->toggleIndicator(true);
        status = treeStatusUserExpansion;
    }
    doMakeChildrenOfItem(item, status);
}

void treeViewController::listDrawnRows()
{
    // The batch is taken out before the loop, so rows drawn while it runs go into a fresh list
    // instead of changing the one being walked.
    std::vector<std::weak_ptr<FileSystemItem>> drawn = std::exchange(d->drawnRows, {});
    d->drawnRowSet.clear();
    if (d->willRemoveFromSuperView || !d->treeView)
        return;
    const QRect shown = d->treeView->viewport()->rect();
    for (const auto& weakItem : drawn) {
        const auto item = weakItem.lock();
        if (!item || !item->canMakeChildren())
            continue;
        // A row may have been removed, collapsed away or scrolled out since it was drawn. An
        // invalid index or a rectangle outside the viewport leaves it unlisted, and it is queued
        // again when it is next drawn.
        const QModelIndex index = d->model->indexOfItem(item);
        if (index.isValid() && d->treeView->visualRect(index).intersects(shown))
            (void)isItemExpandable(item);
    }
}

void treeViewController::doMakeChildrenOfItem(const std::shared_ptr<FileSystemItem>& item, int status)
{
    d->itemManager->makeChildrenInItem(item, status, QString());
}

// ---- Outline notifications

void treeViewController::outlineViewSelectionDidChange()
{
    // A click that changes the selection disarms the rename before the click itself is handled.
    renameArming().disarm();
    const int row = d->treeView->selectedRow();
    const auto item = row >= 0 ? d->treeView->itemAtRow(row) : nullptr;
    if (item) {
        // Only another row ends an opening under way: the row already chosen, chosen again by a
        // selection still queued from before the opening, is no choice of the user's.
        if (item != d->lastSelectedItem.lock()) {
            // The former choice is replaced before the search is stopped. A repeated notification
            // for the same row then finds it equal and leaves a running opening alone.
            d->lastSelectedItem = item;
            d->itemManager->stopFindItem();
            if (d->isProgressOpenFolder)
                d->abortOpenFolder = true;
        }
        // A chosen row lists its children at once, so its triangle and an expansion need no draw.
        (void)isItemExpandable(item);
        treeViewControllerDeleagte* delegate = d->currentDelegate();
        if (d->isSettled) {
            // The first hand-over carries a waiting title too, so a path revealed in a new pane shows.
            const QString title = std::exchange(d->chooseTitle, {});
            // After a reload without a waiting title the short form is used, which carries no
            // history mark or title.
            if (d->isReloaded && title.isEmpty()) {
                if (delegate)
                    delegate->setItemViewWithItem(item, true);
                d->isReloaded = false;
            } else if (delegate) {
                delegate->setItemViewWithItem(item, true, d->isHistoryMove, title, true);
            }
            // Closes the first hand-over; later selections take the branches below.
            d->isSettled = false;
        } else if (!d->chooseTitle.isEmpty()) {
            // The title is taken out as it is used, so the next chosen folder does not inherit it.
            const QString title = std::exchange(d->chooseTitle, {});
            if (delegate)
                delegate->setItemViewWithItem(item, true, d->isHistoryMove, title, true);
        } else if (d->isPreventReloadItemView) {
            // The mark covers one selection change: the row is chosen, but the delegate is not
            // asked to load its contents again.
            d->isPreventReloadItemView = false;
            d->toggleIndicator(false);
        } else if (delegate) {
            delegate->setItemViewWithItem(item, true, d->isHistoryMove, QString(), true);
        }
    }
    // Cleared after a single selection change, so the user's next click is not taken for a move
    // through the history.
    d->isHistoryMove = false;
    if (auto* delegate = d->currentDelegate())
        delegate->reloadPreviewPanel();
}

void treeViewController::outlineViewItemWillCollapse(const std::shared_ptr<FileSystemItem>& item)
{
    if (!item)
        return;
    const QString itemPath = item->fullPath();
    const QString current = currentPath();
    // The chosen folder would disappear inside the closing row, so the row itself is chosen
    // instead. With /a/b/c current, closing /a/b selects /a/b, while closing /a/x changes nothing.
    if (!itemPath.isEmpty() && !current.isEmpty() && treePanePathIsAtOrBelow(current, itemPath)) {
        const int row = d->treeView->rowForItem(item);
        if (row >= 0)
            d->treeView->selectRow(row, false);
    }
    // A listing still running for this node is no longer wanted, and the indicator shown for it
    // goes off with it.
    if (item->isProgressMakingChildren()) {
        item->abortMakeChildren();
        d->toggleIndicator(false);
    }
}

void treeViewController::outlineViewItemDidExpand(const std::shared_ptr<FileSystemItem>& item)
{
    // The flag is read and set back at once, so a mark set by code covers one expansion. Code that
    // opens several rows has to clear it again before each of them.
    const bool byUser = d->isUserExpand;
    d->isUserExpand = true;
    // An open row needs its children now, drawn or not (an offscreen or hidden view never draws).
    // Qt lays out an unlisted row as one without children and asks no more, so the listing starts
    // here; the user waits for it with the indicator, an expansion by code does not.
    if (item && item->canMakeChildren() && !d->willRemoveFromSuperView)
        makeChildrenOfItem(item, !byUser || d->isProgressOpenFolder || d->isSettled);
    // Folder sizes are measured only while the browser shows them.
    browserControllerInterface* browser = d->browser();
    if (!d->isProgressOpenFolder && item && browser && browser->showFolderSize())
        d->itemManager->updateFileInfoAtItem(item, {}, false);
}

// ---- Opening and selecting

void treeViewController::loadFirstFolder()
{
    // Chooses the root row, but not at once: the choice is queued and made only if no opening has
    // started in the meantime.
    d->treeView->setAllowsEmptySelection(false);
    QPointer<treeViewController> weakSelf(this);
    // openFileItem raises this number with every opening it begins. If it is 4 here and 5 when the
    // block runs, another opening came in between and row 0 is left unselected.
    const quint64 generation = d->openingGeneration;
    platform::mainQueue()->async([weakSelf, generation] {
        // An opening by path started meanwhile chooses its own row, even when it has already ended:
        // the first row would end it or replace its choice.
        if (weakSelf && weakSelf->d->treeView && !weakSelf->d->isProgressOpenFolder
            && weakSelf->d->openingGeneration == generation)
            weakSelf->d->treeView->selectRow(0, false);
    });
}

void treeViewController::openFolder(const std::shared_ptr<FileListItem>& item, bool isExpand)
{
    if (!item) {
        loadFirstFolder();
        return;
    }
    openFileItem(item, isExpand, QString(), false);
}

void treeViewController::openFolder(const std::shared_ptr<SidebarItem>& item, bool isExpand)
{
    if (!item) {
        loadFirstFolder();
        return;
    }
    openFileItem(FileListItem::initWithPath(item->fullPath(), item->networkType(), true), isExpand, QString(), false);
}

void treeViewController::openFolderWithSelectTitle(
    const std::shared_ptr<FileListItem>& item, bool isExpand, const QString& title)
{
    if (!item) {
        loadFirstFolder();
        return;
    }
    // The title travels with the opening until selectTreeViewItem stores it for the delegate.
    openFileItem(item, isExpand, textController::normalizeString(title), false);
}

void treeViewController::openFolderWithHistoryMove(
    const std::shared_ptr<FileListItem>& item, bool isExpand, bool historyMove)
{
    if (!item) {
        loadFirstFolder();
        return;
    }
    openFileItem(item, isExpand, QString(), historyMove);
}

void treeViewController::openFolder(const std::shared_ptr<FileListItem>& item, bool isExpand, bool withHistoryMove)
{
    openFolderWithHistoryMove(item, isExpand, withHistoryMove);
}

// Opens a folder by path. The item is checked step by step: it needs a path at or below the root
// and has to be a folder, and then the manager searches for its nodes. A request that fails a
// check falls back to the first row or the root. The exits go through endOpenFolder or
// processAbortOpenFolder, so the progress state does not stay on.
void treeViewController::openFileItem(
    const std::shared_ptr<FileListItem>& item, bool isExpand, const QString& selectItemTitle, bool historyMove)
{
    if (!platform::isMainThread()) {
        // The opening touches the outline; from another thread it runs on the main thread, waited for.
        QPointer<treeViewController> weakSelf(this);
        // The calling thread is blocked until the opening has been started. The main thread must
        // not be waiting for that caller at the same time, or neither could go on.
        platform::mainQueue()->sync([weakSelf, item, isExpand, selectItemTitle, historyMove] {
            if (weakSelf)
                weakSelf->openFileItem(item, isExpand, selectItemTitle, historyMove);
        });
        return;
    }
    // An abort raised earlier was meant for an earlier opening and must not end this one.
    d->abortOpenFolder = false;
    // Counts openings begun, for loadFirstFolder. The other counter, openGeneration, counts
    // searches and tells an outdated search result from the current one.
    ++d->openingGeneration;
    setIsProgressOpenFolder(true);
    d->toggleIndicator(true);
    if (!item) {
        // The opening has to end first: the block queued by loadFirstFolder does nothing while one
        // is still marked as running.
        endOpenFolder();
        loadFirstFolder();
        return;
    }
    // An alias is opened at the place it points to, so the checks below use that path.
    const QString alias = item->aliasOriginalPath();
    const QString path = alias.isEmpty() ? item->fullPath() : alias;
    const QString rootPath = d->itemManager->rootPath();
    // The flag is atomic and can be raised at any time, so it is looked at again between the
    // steps.
    if (d->abortOpenFolder) {
        processAbortOpenFolder();
        return;
    }
    // A path shorter than the root's cannot lie inside it. With the root /Users/a, a request for
    // /Users ends here and the first row is chosen.
    if (path.size() < rootPath.size()) {
        endOpenFolder();
        loadFirstFolder();
        return;
    }
    const auto root = d->itemManager->rootItem();
    if (rootPath.isEmpty() || !root || !treePanePathIsAtOrBelow(path, rootPath)) {
        // Outside the tree: nothing can be found, so the opening ends here and the root is shown.
        if (d->abortOpenFolder) {
            processAbortOpenFolder();
            return;
        }
        endOpenFolder();
        if (root)
            selectTreeViewItem(root, false, QString(), historyMove, true, true);
        return;
    }
    bool isFolder = false;
    // An FTP item is judged by what it says of itself, since the local file system knows nothing
    // of it. The root's own path counts as a folder in any case.
    if (item->networkType() == treePaneFtpNetworkType) {
        isFolder = treePaneSamePath(path, rootPath) || item->isFolder();
    } else {
        bool isDirectory = false;
        isFolder = fileExistsAtItem(*item, &isDirectory) && isDirectory;
    }
    // A file, or a folder that is no longer there, cannot be opened in the tree, so the root is
    // chosen in its place.
    if (!isFolder) {
        if (d->abortOpenFolder) {
            processAbortOpenFolder();
        } else {
            endOpenFolder();
            selectTreeViewItem(root, false, QString(), historyMove, true, true);
        }
        updateFileInformationsAtRootItem();
        return;
    }
    const quint64 generation = ++d->openGeneration;
    QPointer<treeViewController> weakSelf(this);
    // The manager calls this block while it searches. Steps that are not the last only pass on the
    // wish to stop; the last one brings the nodes found, which are handled in a block queued on
    // the main thread.
    d->itemManager->findItemWithMakingChildren(item,
        [weakSelf, generation, item, isExpand, selectItemTitle, historyMove](bool finished, bool* stop,
            const std::shared_ptr<FileListItem>& target, const QList<std::shared_ptr<FileSystemItem>>& found) {
            if (!weakSelf) {
                *stop = true;
                return;
            }
            if (weakSelf->d->abortOpenFolder)
                *stop = true;
            if (!finished)
                return;
            platform::mainQueue()->async(
                [weakSelf, generation, item, isExpand, selectItemTitle, historyMove, target, found] {
                    // A later opening has started a search of its own, and this result must not
                    // replace its choice.
                    if (!weakSelf || generation != weakSelf->d->openGeneration)
                        return;
                    treeViewController* self = weakSelf.data();
                    // The result counts only if it belongs to the very item asked for, has nodes
                    // and was not aborted.
                    if (target == item && !found.isEmpty() && !self->d->abortOpenFolder) {
                        self->didFinishOpenTreeItem(item, found, isExpand, selectItemTitle, historyMove);
                        return;
                    }
                    // The search ended without the folder: end the opening instead of leaving it running.
                    if (self->d->abortOpenFolder) {
                        self->processAbortOpenFolder();
                        return;
                    }
                    // The opening has already been ended elsewhere, so the fallback must not take
                    // the selection away from what was chosen since.
                    if (!self->d->isProgressOpenFolder)
                        return;
                    self->endOpenFolder();
                    if (const auto root = self->d->itemManager->rootItem())
                        self->selectTreeViewItem(root, false, QString(), historyMove, true, true);
                    self->updateFileInformationsAtRootItem();
                });
        });
}

void treeViewController::didFinishOpenTreeItem(const std::shared_ptr<FileListItem>& item,
    const QList<std::shared_ptr<FileSystemItem>>& items, bool isExpand, const QString& selectItemTitle,
    bool historyMove)
{
    (void)item;
    // The found rows open now and the selection follows on the event loop: the rows are drawn once,
    // after the selection, instead of once in between with the folder open and not yet chosen.
    d->treeView->holdRepaints();
    d->treeView->beginUpdates();
    std::shared_ptr<FileSystemItem> remembered;
    if (!items.isEmpty() && !d->abortOpenFolder) {
        for (const auto& found : items) {
            if (d->abortOpenFolder)
                break;
            // Cleared again for each node, because the expansion callback and forceExpandItem both
            // set the flag back.
            d->isUserExpand = false;
            forceExpandItem(found, false);
            d->isUserExpand = true;
            // The node opened last is the one that gets selected. An abort in mid-loop leaves the
            // one opened before it; if there was none, the first row is chosen.
            remembered = found;
        }
    }
    d->treeView->endUpdates();
    if (remembered)
        selectTreeViewItem(remembered, isExpand, selectItemTitle, historyMove, true, true);
    else
        loadFirstFolder();
    // Queued after the selection, which runs first.
    QPointer<browserTreeView> view(d->treeView);
    platform::mainQueue()->async([view] {
        if (view)
            view->releaseRepaints();
    });
    // The opening ends before the queued selection runs. If it were still marked as running, the
    // selection change would count as a new choice and raise the abort flag.
    setIsProgressOpenFolder(false);
    updateFileInformationsAtRootItem();
    d->toggleIndicator(false);
}

void treeViewController::processAbortOpenFolder()
{
    // Without an abort, or when the view is about to be removed, nothing is changed.
    if (d->abortOpenFolder && !d->willRemoveFromSuperView)
        endOpenFolder();
}

void treeViewController::endOpenFolder()
{
    setIsProgressOpenFolder(false);
    d->toggleIndicator(false);
}

void treeViewController::forceExpandItemForMove(const std::shared_ptr<FileSystemItem>& item)
{
    forceExpandItem(item, true);
}

void treeViewController::forceExpandItem(const std::shared_ptr<FileSystemItem>& item, bool isMoveTarget)
{
    if (!item)
        return;
    // The mark makes isItemExpandable answer yes for an empty folder, so its row can open. The
    // delayed block below takes it off again.
    if (isMoveTarget)
        item->setIsDestinationOfMoveItem(true);
    d->isUserExpand = false;
    // The find may have listed the node without telling the outline: its rows follow it first.
    d->model->reloadItem(item, true);
    d->treeView->expandItem(item);
    d->treeView->layoutNow();
    d->isUserExpand = true;
    QPointer<treeViewController> weakSelf(this);
    std::weak_ptr<FileSystemItem> weakItem = item;
    // Both the pane and the node are held weakly, since either may be gone when the delay is over.
    platform::after(0.01, platform::mainQueue(), [weakSelf, weakItem] {
        const auto node = weakItem.lock();
        if (weakSelf && node && node->isDestinationOfMoveItem())
            node->setIsDestinationOfMoveItem(false);
    });
}

// Opens the rows above an item and returns the item's visible row, or -1 if it cannot be reached.
// The item's own row is not expanded; doSelectTreeViewItem does that when asked.
int treeViewController::expandUntilItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item)
        return -1;
    const QString target = item->fullPath();
    if (target.isEmpty())
        return -1;
    // A node the outline already shows (what an opening found) needs no walk by path through the
    // levels: its own ancestors are opened, top down, as the walk would open them.
    // The root row is never its own answer (the walk skips the root's path), so it takes the walk.
    if (const auto node = std::dynamic_pointer_cast<FileSystemItem>(item)) {
        const QModelIndex index = d->model->indexOfItem(node);
        if (index.isValid() && index.parent().isValid()) {
            QList<QModelIndex> above;
            // The walk stops below the root row, which is not added to the list. Prepending turns
            // the order round, so a parent is open before its child is expanded.
            for (QModelIndex up = index.parent(); up.isValid() && up.parent().isValid(); up = up.parent())
                above.prepend(up);
            for (const QModelIndex& ancestor : std::as_const(above)) {
                if (!d->model->isItemExpanded(ancestor))
                    d->treeView->expand(ancestor);
            }
            // Counted after the ancestors are open, because opening them moves the rows below.
            return d->model->visibleRowOfIndex(index);
        }
    }
    const QStringList parts = target.split(QLatin1Char('/'));
    QStringList prefixes;
    if (item->networkType() == treePaneFtpNetworkType) {
        if (parts.size() < 3)
            return -1;
        QString path = QStringLiteral("ftp://");
        for (qsizetype i = 2; i < parts.size(); ++i) {
            if (parts[i].isEmpty())
                continue;
            path = textController::addPathComponentWithHeader(path, parts[i]);
            prefixes.append(path);
        }
    } else {
        if (parts.size() < 2)
            return -1;
        QString path = QStringLiteral("/");
        // The part before the leading slash is empty and is left out. /a/b gives the prefixes /a
        // and /a/b, and a doubled or trailing slash adds none.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts[i].isEmpty())
                continue;
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
            path += parts[i];
            prefixes.append(path);
        }
    }
    const QString rootPath = d->itemManager->rootPath();
    // With the root /a and the target /a/b/c, the prefix /a is skipped, /a/b is found and
    // expanded, and /a/b/c is then found and its row returned.
    for (const QString& prefix : std::as_const(prefixes)) {
        // The root and the folders above it have no rows of their own to open.
        if (treePanePathIsAtOrBelow(rootPath, prefix))
            continue;
        const int row = findRowAtPath(prefix);
        // A missing level does not end the walk; the longer prefixes are still tried.
        if (row < 0)
            continue;
        const auto found = d->treeView->itemAtRow(row);
        // Compared before expanding, so the target's own row stays as it was.
        if (found && treePaneSamePath(found->fullPath(), target))
            return row;
        // Expanding gives the next prefix a chance to be found, because findRowAtPath looks among
        // the items the outline has been told of.
        if (!d->treeView->isRowExpanded(row))
            d->treeView->expandRow(row);
    }
    return -1;
}

// Finds the nearest folder above an item that has a row, for when the item itself has none.
// Without an item, or with no such row, the result is the manager's root, which may be null.
std::shared_ptr<FileSystemItem> treeViewController::getNewSelectionUpperItem(const std::shared_ptr<FileListItem>& item)
{
    if (item) {
        const bool online = item->networkType() == treePaneFtpNetworkType;
        QString path = item->fullPath();
        while (path.size() >= 2) {
            const QString shorter = online ? textController::deleteLastPathComponentWithHeader(path)
                                           : textController::deleteLastPathComponent(path);
            // A path that no longer gets shorter has reached its top; going on would loop forever.
            if (shorter == path)
                break;
            path = shorter;
            const int row = findRowAtPath(path);
            if (row >= 0) {
                if (const auto found = d->treeView->itemAtRow(row))
                    return found;
                break;
            }
        }
    }
    return d->itemManager->rootItem();
}

int treeViewController::getNewSelectionUpperIndex(const std::shared_ptr<FileListItem>& item)
{
    const auto upper = getNewSelectionUpperItem(item);
    return upper ? d->treeView->rowForItem(upper) : -1;
}

// Selects an item in a queued block. A title given here is stored at once and waits for the
// selection change; an empty one leaves a title that is already waiting in place.
void treeViewController::selectTreeViewItem(const std::shared_ptr<FileListItem>& item, bool isExpand,
    const QString& selectItemTitle, bool historyMove, bool scrollToSelectItem, bool reloadItemView)
{
    if (!selectItemTitle.isEmpty())
        d->chooseTitle = selectItemTitle;
    QPointer<treeViewController> weakSelf(this);
    // Queued so that the caller can finish first: didFinishOpenTreeItem, for example, ends its
    // updates and the opening before the selection changes.
    platform::mainQueue()->async([weakSelf, item, isExpand, historyMove, scrollToSelectItem, reloadItemView] {
        if (weakSelf)
            weakSelf->doSelectTreeViewItem(item, isExpand, historyMove, scrollToSelectItem, reloadItemView);
    });
}

void treeViewController::doSelectTreeViewItem(const std::shared_ptr<FileListItem>& item, bool isExpand,
    bool historyMove, bool scrollToSelectItem, bool reloadItemView)
{
    d->isHistoryMove = historyMove;
    int row = expandUntilItem(item);
    const bool ownRow = row >= 0;
    // An item without a row of its own is replaced by its nearest shown ancestor.
    if (!ownRow)
        row = getNewSelectionUpperIndex(item);
    // Set before the row is selected, because the selection handler reads it. A replacement row is
    // a different folder, so its contents are loaded even if no reload was asked for.
    d->isPreventReloadItemView = ownRow && !reloadItemView;
    const bool unchanged = row == d->treeView->selectedRow();
    // Choosing the row already chosen brings no selection change that would use up the history
    // mark, so it is cleared here and cannot stick to the user's next click.
    if (unchanged)
        d->isHistoryMove = false;
    if (row >= 0) {
        d->treeView->selectRow(row, scrollToSelectItem);
        if (unchanged && scrollToSelectItem)
            d->treeView->scrollRowToVisible(row);
    }
    // Still being set means the selection handler did not take the mark, as when the row was
    // already chosen. The history entry is saved, and the mark is cleared so that it does not
    // silence a later choice.
    if (d->isPreventReloadItemView) {
        if (browserControllerInterface* browser = d->browser()) {
            if (browserHistory* history = browser->history())
                history->saveLastHistoryItem();
        }
        d->isPreventReloadItemView = false;
    }
    if (isExpand && row >= 0) {
        d->isUserExpand = false;
        d->treeView->expandRow(row);
        d->treeView->layoutNow();
        d->isUserExpand = true;
    }
    // A title normally goes out with the selection change. When the row stays the same there is
    // none, so the title is handed over directly.
    if (unchanged && !d->chooseTitle.isEmpty()) {
        const QString title = std::exchange(d->chooseTitle, {});
        if (auto* delegate = d->currentDelegate())
            delegate->chooseFile(title);
    }
}

// The row last clicked comes first, and the selected row is used when that one has no item. The
// result is null when neither gives one.
std::shared_ptr<FileSystemItem> treeViewController::clickedItem() const
{
    const int clicked = d->treeView->clickedRow();
    if (clicked >= 0) {
        if (auto item = d->treeView->itemAtRow(clicked))
            return item;
    }
    const int selected = d->treeView->selectedRow();
    return selected >= 0 ? d->treeView->itemAtRow(selected) : nullptr;
}

// Returns a row of the whole outline, or -1. The overload with a parent counts differently: it
// returns the position among that parent's children.
int treeViewController::findRowAtPath(const QString& path) const
{
    const auto item = d->model->announcedItemAtPath(path);
    return item ? d->treeView->rowForItem(item) : -1;
}

int treeViewController::findRowAtPath(const QString& path, const std::shared_ptr<FileSystemItem>& parent) const
{
    const int count = d->model->announcedChildCount(parent);
    for (int i = 0; i < count; ++i) {
        const auto child = d->model->announcedChild(parent, i);
        if (child && treePaneSamePath(child->fullPath(), path))
            return i;
    }
    return -1;
}

QString treeViewController::currentPath() const
{
    // Not checked on disk, so a folder that was just deleted still has a path here.
    const auto item = currentSelectedTreeItemWithExist(false);
    return item ? item->fullPath() : QString();
}

bool treeViewController::canMoveUpperPath() const
{
    const auto item = currentSelectedTreeItemWithExist(false);
    return item && !item->isRoot() && item->parentItem();
}

bool treeViewController::moveUpperPath()
{
    const auto item = currentSelectedTreeItemWithExist(false);
    const auto parent = item && !item->isRoot() ? item->parentItem() : nullptr;
    if (!parent)
        return false;
    // The title of the folder being left goes along, so the delegate can choose that folder within
    // its parent's contents.
    selectTreeViewItem(parent, false, item->title(), false, true, true);
    return true;
}

bool treeViewController::hasFocus() const { return d->treeView && d->treeView->hasFocus(); }

// ---- Current selection

std::shared_ptr<FileSystemItem> treeViewController::currentSelectedTreeItem() const
{
    return currentSelectedTreeItemWithExist(true);
}

std::shared_ptr<FileSystemItem> treeViewController::lastSelectedTreeItem() const
{
    return currentSelectedTreeItemWithExist(false);
}

// With check set, a local folder that no longer exists on disk is replaced by the first row. FTP
// items are exempt, as their paths do not exist locally.
std::shared_ptr<FileSystemItem> treeViewController::currentSelectedTreeItemWithExist(bool check) const
{
    // While a root is being set, the outline may still show the former tree, so its selection is
    // not used.
    if (d->isProgressSetRootItem)
        return d->itemManager->rootItem();
    // A selection hidden by a collapse still names the current folder.
    auto item = d->treeView ? d->treeView->selectedItem() : nullptr;
    if (check && item && item->networkType() != treePaneFtpNetworkType && !QFileInfo::exists(item->fullPath()))
        item = d->treeView->itemAtRow(0);
    return item;
}

// ---- Reload, re-sort, information

void treeViewController::reloadTreeView()
{
    // Read before the reload, which may lose the outline's selection. The same folder is then
    // chosen again without scrolling and without having its contents loaded anew.
    const auto current = currentSelectedTreeItem();
    d->model->reloadData();
    selectTreeViewItem(current, false, QString(), true, false, false);
}

void treeViewController::reloadParentItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren)
{
    d->model->reloadItem(item, reloadChildren);
    selectTreeViewItem(d->lastSelectedItem.lock(), false, QString(), true, false, false);
}

void treeViewController::renameItem(
    const std::shared_ptr<FileSystemItem>& item, const QString& path, bool reloadItemView)
{
    if (!item)
        return;
    // The selection is remembered as a node, not as a path, because the path may change with the
    // rename.
    const auto previous = currentSelectedTreeItemWithExist(false);
    item->updateWithPathWithUpdateChildren(path, true);
    // The new name may belong in another place among its siblings, so the parent's children are
    // sorted before the outline reloads them. The root has no siblings and stands in for its own
    // parent.
    const auto parent = item->isRoot() ? item : item->parentItem();
    if (parent) {
        parent->sortChildrenInSelf();
        d->model->reloadItem(parent, true);
    }
    selectTreeViewItem(previous, false, QString(), false, false, reloadItemView);
    if (auto* delegate = d->currentDelegate())
        delegate->updateTitleBarAndAddressBar();
    d->toggleIndicator(false);
}

void treeViewController::reloadFolders()
{
    // Noted for the selection handler, which uses the short form of the hand-over when no title
    // waits.
    d->isReloaded = true;
    restoreStateWithResetRoot(true);
}

void treeViewController::restoreStateWithResetRoot(bool resetRoot)
{
    // Read before anything is reloaded, since the open rows are known only from the outline as it
    // stands.
    const QStringList expanded = StateSavingExtensions::expandedItems(*d->treeView);
    if (!resetRoot) {
        processRestoreStateWithStatus(treeStatusSameRoot, currentSelectedTreeItem(), expanded);
        return;
    }
    if (auto* delegate = d->currentDelegate())
        delegate->setIsProgressContentsSetting(true);
    // No new root is set while the present one is being listed or a folder is being opened.
    if (d->itemManager->isProgressMakingChildrenInRootItem() || d->isProgressOpenFolder)
        return;
    std::shared_ptr<FileSystemItem> subItem;
    // The folder of the current history entry is preferred, and the selected one is used when the
    // history gives none.
    if (browserControllerInterface* browser = d->browser()) {
        if (browserHistory* history = browser->history())
            subItem = history->treeViewItemAtCurrentHistoryIndex();
    }
    if (!subItem)
        subItem = currentSelectedTreeItem();
    if (const auto root = d->itemManager->rootItem())
        setRootItemWithItem(root, treeStatusSameRoot, subItem, expanded);
}

void treeViewController::processRestoreStateWithStatus(
    int status, const std::shared_ptr<FileListItem>& item, const QStringList& expandItem)
{
    (void)status;
    // With no folder to open, the rows are restored at once. Otherwise the work is queued, and the
    // folder's opening is started before the remembered rows are expanded.
    if (!item) {
        if (!expandItem.isEmpty())
            StateSavingExtensions::restoreExpandedStateWithArray(*d->treeView, expandItem);
        return;
    }
    QPointer<treeViewController> weakSelf(this);
    platform::mainQueue()->async([weakSelf, item, expandItem] {
        if (!weakSelf)
            return;
        weakSelf->openFolder(item, false);
        // openFolder lowers the abort flag as it begins, so a raised flag here means that this
        // opening was stopped, and the rows are then left as they are.
        if (!weakSelf->d->abortOpenFolder && !expandItem.isEmpty())
            StateSavingExtensions::restoreExpandedStateWithArray(*weakSelf->d->treeView, expandItem);
    });
}

void treeViewController::rearrangeTreeView(const platform::Notification& notification)
{
    browserControllerInterface* browser = d->browser();
    if (!browser || !notification.object())
        return;
    const void* object = notification.object();
    // With several base classes, one object can have a different address for each of them. The
    // sender may have used the interface, the whole object or its QObject part, so the three are
    // compared in turn.
    const bool mine = object == static_cast<const void*>(browser) || object == dynamic_cast<const void*>(browser)
        || (d->browserObject && object == static_cast<const void*>(d->browserObject.data()));
    if (mine)
        rearrangeTreeViewWithScrollToSelection(true);
}

void treeViewController::rearrangeTreeView() { rearrangeTreeViewWithScrollToSelection(true); }
void treeViewController::rearrangeTreeViewWithoutScrollToSelection() { rearrangeTreeViewWithScrollToSelection(false); }

void treeViewController::rearrangeTreeViewWithScrollToSelection(bool scroll)
{
    const auto current = currentSelectedTreeItem();
    if (browserControllerInterface* browser = d->browser())
        d->events->setSettings({ browser->showFolderSize(), browser->fileSortOrder() });
    d->itemManager->sortChildrenInLoop();
    // Set before the reload, so a selection change it causes does not load the folder's contents
    // again.
    d->isPreventReloadItemView = true;
    reloadTreeView();
    if (scroll && current) {
        // The queued selection from reloadTreeView does not scroll, so the row is brought into
        // view here, at its place after the sorting.
        const int row = d->treeView->rowForItem(current);
        if (row >= 0)
            d->treeView->scrollRowToVisible(row);
    }
}

void treeViewController::updateFileInformationsAtRootItem()
{
    browserControllerInterface* browser = d->browser();
    // Sizes are gathered only while the browser shows them, and without a browser not at all.
    if (browser && browser->showFolderSize())
        d->itemManager->updateFileInfoAtRootItem();
}

void treeViewController::cancelUpdateFileInformationAtRootItem() { d->itemManager->cancelUpdateFileInformation(); }
