// The browser window controller: creation, window set-up, the two right-pane states, the settings it
// observes, window state, closing and becoming main.
#include "browser/window/browserController.h"

#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/historyViewController.h"
#include "browser/window/sideViewController.h"
#include "browser/window/tavoBrowserSplitView.h"
#include "browser/window/tavoBrowserToolbar.h"
#include "browser/window/tavoBrowserWindow.h"
#include "browser/window/tavoHistoryListView.h"
#include "browser/window/treeViewController.h"
#include "items/fileItemSourceManager.h"
#include "items/treeItemManager.h"
#include "locations/browserHistory.h"
#include "locations/sideViewItems.h"
#include "platform/DispatchQueue.h"
#include "platform/RectString.h"
#include "platform/desktop/WindowTabGroup.h"
#include "tasks/FBFileManager.h"
#include "ui/addressBoxView.h"
#include "ui/shellServices.h"
#include "ui/statusBarView.h"
#include "ui/undoMenuCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The content area's divider between the tree and the item view is saved like the main one.
const QString contentSplitAutosaveName = QStringLiteral("contentSplitView");
// Set on the content splitter itself once its divider is placed. setupRightPane runs again on each
// return from the history, and this mark keeps it from resetting the user's divider or connecting
// the saving handler twice.
constexpr const char* contentSplitPlacedProperty = "tavoDividerPlaced";
const QString browserSettingDisplayTitleBar = QStringLiteral("displayTitleBar");
const QString browserSettingSearchMethod = QStringLiteral("searchMethod");
const QString browserSettingSearchKeyword = QStringLiteral("searchKeyword");
const QString browserSettingShowFolderContents = QStringLiteral("showFolderContents");
const QString browserSettingThumbnailRatioOfFolder = QStringLiteral("thumbnailRatioOfFolder");
const QString browserSettingNumberOfContents = QStringLiteral("numberOfContentsToDisplay");

// Runs fn on the main queue after seconds, only while the controller still exists.
void browserAfter(double seconds, QObject* controller, std::function<void()> fn)
{
    // The guard turns null once the controller is destroyed, so callers may capture a plain this
    // in fn: a call that comes due too late is dropped instead of running on a deleted object.
    QPointer<QObject> guard(controller);
    platform::after(seconds, platform::mainQueue(), [guard, fn = std::move(fn)] {
        if (guard)
            fn();
    });
}

// Adds a pane's widget to a split subview, filling it.
void browserPinToSubview(QWidget* subview, QWidget* view)
{
    // A view already in this subview is left alone, so a repeated call neither adds it to the
    // layout twice nor shows it when it has been hidden.
    if (!subview || !view || view->parentWidget() == subview)
        return;
    view->setParent(subview);
    if (subview->layout())
        subview->layout()->addWidget(view);
    // QWidget::setParent hides the widget it moves, so without this call the pane would stay
    // invisible in its new place.
    view->show();
}

} // namespace

// Builds the window by hand and only then gives it to setWindow, which runs windowDidLoad; that
// fills the split view and reaches for the toolbar, so both have to be stored in their members
// first. The three delayed calls in the initialiser list capture this and are cancelled in the
// destructor.
browserController::browserController(shellServices* owner)
    : tavoDefaultTypeWindowController(owner)
    , m_owner(owner)
    , m_searchRerun([this] { updateItemSourceWithSeachStringWithDelay(); }, 0.01)
    , m_windowStateSave([this] { saveWindowState(); }, 0.5)
    , m_searchTyping([this] { inputSearchString(); }, searchTypingDelay)
{
    // The window "interface": address strip on top, the main split view, the status bar below.
    auto* window = new tavoBrowserWindow(owner);
    auto* central = new QWidget(window);
    central->setObjectName(QStringLiteral("browserContent"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* addressBox = new addressBoxView(central);
    layout->addWidget(addressBox);
    auto* split = new tavoBrowserSplitView(central);
    layout->addWidget(split, 1);
    auto* status = new statusBarView(central);
    layout->addWidget(status);
    window->setCentralWidget(central);
    m_addressBox = addressBox;
    m_splitView = split;
    m_statusBar = status;
    window->setFrameAutosaveName(QString::fromLatin1(tavoBrowserWindow::placementName));
    if (owner) {
        owner->installMenuInto(window);
    }
    // Both history menus are made without a parent, so no widget owns them and the destructor
    // deletes them.
    m_backwardHistoryMenu = new QMenu();
    m_backwardHistoryMenu->setObjectName(QStringLiteral("backwardHistoryMenu"));
    m_forwardHistoryMenu = new QMenu();
    m_forwardHistoryMenu->setObjectName(QStringLiteral("forwardHistoryMenu"));
    // Entries are retitled as they show, after their folders were renamed or moved.
    connect(m_backwardHistoryMenu, &QMenu::aboutToShow, this, [this] { validateHistoryMenu(m_backwardHistoryMenu); });
    connect(m_forwardHistoryMenu, &QMenu::aboutToShow, this, [this] { validateHistoryMenu(m_forwardHistoryMenu); });
    makeSearchField();
    auto* toolbar = new tavoBrowserToolbar(this, window);
    window->addToolBar(Qt::TopToolBarArea, toolbar);
    m_toolBar = toolbar;
    // Loads the window: windowDidLoad runs now.
    setWindow(window);
    toggleTitleBar();
}

browserController::~browserController()
{
    // Observers go first so that no further setting change starts a reaction here. A reaction
    // already queued on the main queue holds a QPointer to the controller and drops itself once
    // that is null.
    for (platform::UserDefaults::Token token : std::as_const(m_observations))
        platform::UserDefaults::standard().removeObserver(token);
    m_observations.clear();
    // Each of these would call a member function of this controller when it came due, so they are
    // stopped before the objects those functions use are deleted.
    m_searchRerun.cancel();
    m_windowStateSave.cancel();
    m_searchTyping.cancel();
    delete m_searchMenu;
    // The toolbar goes with the window; its items must not reach this half-destroyed controller.
    if (tavoBrowserToolbar* toolbar = toolBar())
        toolbar->setBrowserCtr(nullptr);
    delete m_backwardHistoryMenu;
    delete m_forwardHistoryMenu;
    // The content area and the sidebar are QObject children; their widgets go with the window, which
    // the base class deletes. Drop the panes first so that no pane outlives its widgets half-way.
    delete m_contentViewCtr.data();
    delete m_sideViewCtr.data();
    delete m_sandboxPopover.data();
}

// --- Window and panes ---

QWidget* browserController::window() const
{
    return tavoDefaultTypeWindowController::window();
}

tavoBrowserWindow* browserController::browserWindow() const
{
    return qobject_cast<tavoBrowserWindow*>(tavoDefaultTypeWindowController::window());
}

shellServices* browserController::owner() const
{
    return m_owner;
}

void browserController::showWindow()
{
    QWidget* w = window();
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
}

// Like the other pane getters, returns null while the pane has not been made, so callers test the
// result.
sideViewController* browserController::sideViewCtr() const
{
    return qobject_cast<sideViewController*>(m_sideViewCtr.data());
}

QWidget* browserController::sideView() const
{
    sideViewController* side = sideViewCtr();
    return side ? side->sideView() : nullptr;
}

contentViewController* browserController::contentViewCtrl() const
{
    return qobject_cast<contentViewController*>(m_contentViewCtr.data());
}

QObject* browserController::contentViewCtr() const
{
    return m_contentViewCtr.data();
}

std::shared_ptr<ftpManager> browserController::contentFtpManager() const
{
    contentViewController* content = contentViewCtrl();
    return content ? content->contentFtpManager() : nullptr;
}

// Despite its name this returns the history pane's widget; the controller itself comes from
// historyViewCtrl. Null while the content area is shown, as setupRightPane deletes the history
// controller on the way back.
QWidget* browserController::historyViewCtr() const
{
    historyViewController* history = historyViewCtrl();
    return history ? history->view() : nullptr;
}

historyViewController* browserController::historyViewCtrl() const
{
    return qobject_cast<historyViewController*>(m_historyViewCtr.data());
}

tavoBrowserSplitView* browserController::splitView() const
{
    return qobject_cast<tavoBrowserSplitView*>(m_splitView.data());
}

addressBoxView* browserController::addressBox() const
{
    return qobject_cast<addressBoxView*>(m_addressBox.data());
}

statusBarView* browserController::statusBar() const
{
    return qobject_cast<statusBarView*>(m_statusBar.data());
}

// Runs inside setWindow, called by the constructor, and depends on its order: settings are read
// before panes exist, the sidebar is made before the right pane, and the right pane before the
// first selection.
void browserController::windowDidLoad()
{
    tavoDefaultTypeWindowController::windowDidLoad();
    m_isSandboxPopover = false;
    m_willHide = false;
    tavoBrowserSplitView* split = splitView();
    if (split)
        split->setAutosaveName(QStringLiteral("mainSplitView"));

    // Display options, through their setters, before any pane exists.
    readDisplayOptions();
    observeSettings();

    // History and the sidebar in subview 0.
    m_history = std::make_unique<browserHistory>();
    auto* side = new sideViewController(this);
    side->setBrowserCtr(this);
    m_sideViewCtr = side;
    if (split)
        browserPinToSubview(split->subview(0), side->view());
    installSplitConstraints();
    if (split) {
        tavoBrowserWindow* w = browserWindow();
        split->awakeFromNib(w && w->didInitialResize(), firstSidebarWidth);
    }

    // Makes the content controller and sets it as the sidebar's delegate, so that the selection on
    // the next line has a delegate to go to.
    setupRightPane(rightPaneContentArea);
    side->selectLastItem();

    // Search: nothing typed yet; the last method and keyword as stored.
    m_lastSearchText = QStringLiteral("");
    // These stored values are the baseline settingDidChange compares with, so a notification
    // reruns the search just when method or keyword really differs.
    m_lastSearchMethod = platform::UserDefaults::standard().integerForKey(browserSettingSearchMethod);
    m_lastSearchKeyword = platform::UserDefaults::standard().integerForKey(browserSettingSearchKeyword);

    if (QWidget* outline = sideView())
        outline->setFocus(Qt::OtherFocusReason);
    if (contentViewController* content = contentViewCtrl()) {
        content->updateKeyLoop();
        content->makeItemViewToFirstResponder(true);
    }
}

void browserController::installSplitConstraints()
{
    tavoBrowserSplitView* split = splitView();
    if (!split)
        return;
    if (QWidget* left = split->subview(0))
        left->setMinimumWidth(firstSidebarWidth);
    if (QWidget* right = split->subview(1))
        right->setMinimumWidth(500);
}

// Called by windowWillClose right before the owner is told to release the controller, while the
// content area still exists and its running item work can be aborted.
void browserController::prepareRelease()
{
    sideViewItems::sharedInstance().removeFilePresenters();
    if (contentViewController* content = contentViewCtrl())
        content->abortItemProcesses();
}

// --- Tabs ---

browserController* browserController::newTabBrowser()
{
    // The result is null without an owner or when the owner's new window is not a
    // browserController; otherwise it is the new controller, whether it became a tab or a window
    // of its own.
    if (!m_owner)
        return nullptr;
    auto* created = dynamic_cast<browserController*>(m_owner->getNewBrowserWindowForTab());
    if (!created)
        return nullptr;
    QWidget* mine = window();
    QWidget* added = created->window();
    if (mine && added && platform::WindowTabGroup::addTabbedWindow(mine, added)) {
        platform::WindowTabGroup::selectNextTab(mine);
    } else if (added) {
        // No tab group here: the tab opens as a window of its own.
        created->showWindow();
    }
    return created;
}

void browserController::newWindowForTab(const QVariant&)
{
    newTabBrowser();
}

// --- Right pane ---

void browserController::setupRightPane(int category)
{
    // Switches the right subview between the history pane and the content area. The two are
    // treated differently: the history controller is made on entry and deleted on leaving, while
    // the content controller is made once and merely hidden, so its state outlives a visit to the
    // history. Calling this again for the pane already shown is allowed and repeats the toolbar,
    // search and focus steps.
    tavoBrowserSplitView* split = splitView();
    QWidget* rightPane = split ? split->subview(1) : nullptr;
    if (category == rightPaneHistory) {
        historyViewController* history = historyViewCtrl();
        if (!history) {
            history = new historyViewController(this, {}, this);
            m_historyViewCtr = history;
        }
        QWidget* pane = history->view();
        if (rightPane && pane && pane->parentWidget() != rightPane) {
            browserPinToSubview(rightPane, pane);
            if (contentViewController* content = contentViewCtrl()) {
                if (content->isViewLoaded())
                    content->view()->hide();
            }
            // Turns off an indicator left on by the content area. The loading itself is not
            // stopped here, so the way back asks the item source manager again and turns the
            // indicator on if items are still being made.
            toggleIndicator(0);
            history->updateTitleBarAndAddressBox();
            history->updateStatusBar();
        }
        m_currentRightPaneCateogry = rightPaneHistory;
        clearSearchFieldWithReset(false);
        validateVisibleItems();
        setIsDisplayThumbnailResizer(false);
        if (QWidget* outline = sideView())
            QWidget::setTabOrder(outline, history->historyListView());
        history->historyListView()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (category != rightPaneContentArea)
        return;

    clearSearchFieldWithReset(false);
    if (historyViewController* history = historyViewCtrl()) {
        // Cleared before the delete, so that historyViewCtrl and historyViewCtr already return
        // null for whatever runs while the controller is being taken down.
        m_historyViewCtr = nullptr;
        if (QWidget* pane = history->view()) {
            pane->hide();
            pane->setParent(nullptr);
        }
        delete history;
    }
    contentViewController* content = contentViewCtrl();
    if (!content) {
        // Made on the first call, from windowDidLoad. Later calls reuse it, so the sidebar's
        // delegate needs setting just here.
        content = new contentViewController(m_itemViewCategory, this, this);
        m_contentViewCtr = content;
        if (sideViewController* side = sideViewCtr())
            side->setDelegate(content);
    }
    QSplitter* contentView = content->view();
    if (rightPane && contentView && contentView->parentWidget() != rightPane)
        browserPinToSubview(rightPane, contentView);
    m_currentRightPaneCateogry = rightPaneContentArea;
    if (tavoBrowserToolbar* toolbar = toolBar())
        toolbar->setBrowserCtr(this);
    validateVisibleItems();
    setIsDisplayThumbnailResizer(m_itemViewCategory == itemViewCategoryGrid);

    // True on the way back from the history, which hid this view; a view pinned for the first time
    // was shown by browserPinToSubview and skips this. The splitter gets a guard of its own,
    // because browserAfter watches the controller and not the view.
    if (contentView && contentView->isHidden()) {
        QPointer<QSplitter> viewGuard(contentView);
        browserAfter(0.1, this, [viewGuard] {
            if (viewGuard)
                viewGuard->show();
        });
        if (const auto manager = content->itemSourceManager(); manager && manager->isProgressMaking())
            toggleIndicator(1);
    }
    tavoBrowserWindow* w = browserWindow();
    // Runs once per splitter, and not until it holds both the tree and the item view. If one of
    // them is missing, the property stays unset and a later call tries again.
    if (contentView && contentView->count() >= 2 && !contentView->property(contentSplitPlacedProperty).toBool()) {
        contentView->setProperty(contentSplitPlacedProperty, true);
        // The tree keeps its width as the window grows; the item view takes the rest.
        contentView->setStretchFactor(0, 0);
        contentView->setStretchFactor(1, 1);
        // A window placed for the first time starts the tree at its first width; any other keeps the
        // divider where the user last left it, else starts it there too.
        const bool restored = !(w && w->didInitialResize())
            && tavoBrowserSplitView::restoreSplitterFrames(
                *contentView, contentSplitAutosaveName, platform::UserDefaults::standard());
        if (!restored) {
            // The tree gets its first width and the item view the rest of the current total: panes
            // of 300 and 500 leave it 800 less firstTreePaneWidth. A total below the tree's width,
            // such as 0 before any layout, would give a negative size, so the item view asks for
            // at least 1.
            const QList<int> sizes = contentView->sizes();
            int total = 0;
            for (int size : sizes)
                total += size;
            contentView->setSizes({ firstTreePaneWidth, std::max(total - firstTreePaneWidth, 1) });
        }
        // Connected inside the block that runs once, so one move of the divider is saved one time
        // and not once for each return from the history. restoreSplitterFrames above reads under
        // the same name.
        QPointer<QSplitter> saved(contentView);
        connect(contentView, &QSplitter::splitterMoved, this, [saved] {
            if (saved)
                tavoBrowserSplitView::saveSplitterFrames(
                    *saved, contentSplitAutosaveName, platform::UserDefaults::standard());
        });
    }
    content->updateKeyLoop();
    makeItemViewToFirstResponderWithDelay();
}

void browserController::setupRightPaneToContentView()
{
    setupRightPane(rightPaneContentArea);
}

void browserController::setupRightPaneToHistoryView()
{
    setupRightPane(rightPaneHistory);
}

void browserController::makeItemViewToFirstResponderWithDelay()
{
    // The content controller is looked up when the delay ends and not captured now, so one deleted
    // meanwhile is not touched.
    browserAfter(0.05, this, [this] {
        if (contentViewController* content = contentViewCtrl())
            content->makeItemViewToFirstResponder(true);
    });
}

// Two kinds of loading count: the item source manager making items, and the tree's item manager
// making the children of its root. Without a content area the answer is false.
bool browserController::isProgressLoading() const
{
    contentViewController* content = contentViewCtrl();
    if (!content)
        return false;
    if (const auto manager = content->itemSourceManager(); manager && manager->isProgressMaking())
        return true;
    if (auto* tree = dynamic_cast<treeViewController*>(content->treeViewCtr())) {
        if (const auto itemManager = tree->itemManager(); itemManager && itemManager->isProgressMakingChildrenInRootItem())
            return true;
    }
    return false;
}

// --- Title, address, status ---

void browserController::updateTitleBar(const QString& title, const QString& address)
{
    // The title is kept here even when the setting hides it; an empty one becomes the translated
    // "File Browser". The window gets it through toggleTitleBar, so hiding is decided in one
    // place.
    m_windowTitle = title.isEmpty() ? QCoreApplication::translate("browserController", "File Browser") : title;
    toggleTitleBar();
    if (addressBoxView* box = addressBox())
        box->setAddressBoxWithString(address);
}

QString browserController::titleString() const
{
    return m_windowTitle;
}

void browserController::displayAddress(const QString& path)
{
    if (addressBoxView* box = addressBox())
        box->setAddressBoxWithString(path);
}

// A state other than 0 starts the indicator, 0 stops it. It is a switch and not a counter: a
// second start does nothing because the box's flag is already on, and one stop ends it however
// many starts came before.
void browserController::toggleIndicator(int state)
{
    // Loading starts or ends: the search field and the folder commands follow.
    if (tavoBrowserToolbar* toolbar = toolBar())
        toolbar->validateVisibleItemsSoon();
    addressBoxView* box = addressBox();
    if (!box)
        return;
    if (state && !box->progressIndicatorIsOn()) {
        box->startIndicator();
        box->setProgressIndicatorIsOn(true);
        m_isIndicatorOn = true;
    } else if (!state && box->progressIndicatorIsOn()) {
        box->stopIndicator();
        box->setProgressIndicatorIsOn(false);
        m_isIndicatorOn = false;
    }
}

void browserController::displayStringToStatusBar(const QString& text)
{
    // A null string leaves the shown text alone, while one that is empty but not null clears it.
    statusBarView* bar = statusBar();
    if (bar && bar->infoField() && !text.isNull())
        bar->infoField()->setText(text);
}

void browserController::toggleTitleBar()
{
    QWidget* w = window();
    if (!w)
        return;
    // A hidden title bar shows an empty title; the controller keeps the real one.
    const bool visible = platform::UserDefaults::standard().boolForKey(browserSettingDisplayTitleBar);
    w->setWindowTitle(visible ? m_windowTitle : QStringLiteral(""));
}

// --- Settings ---

void browserController::observeSettings()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QStringList keys { browserSettingDisplayTitleBar, browserSettingSearchMethod, browserSettingSearchKeyword,
        browserSettingShowFolderContents, browserSettingThumbnailRatioOfFolder, browserSettingNumberOfContents };
    // The controller can go away between a change and its queued reaction, so the pointer is
    // tested twice: here when the setting changes, and again on the main queue.
    QPointer<browserController> guard(this);
    for (const QString& key : keys) {
        m_observations.append(defaults.observe(key, [guard, key](const QVariant&, const QVariant&) {
            if (!guard)
                return;
            // Settings may change from another thread; the reaction is the main thread's.
            QPointer<browserController> inner = guard;
            platform::mainQueue()->async([inner, key] {
                if (inner)
                    inner->settingDidChange(key);
            });
        }));
    }
}

void browserController::settingDidChange(const QString& key)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (key == browserSettingSearchMethod || key == browserSettingSearchKeyword) {
        const qint64 method = defaults.integerForKey(browserSettingSearchMethod);
        const qint64 keyword = defaults.integerForKey(browserSettingSearchKeyword);
        // Method and keyword arrive as separate notifications. If both go from 0 and 0 to 1 and 2
        // before the first reaction runs, that one stores 1 and 2 and restarts the search delay;
        // the second finds no difference and does nothing.
        if (method != m_lastSearchMethod || keyword != m_lastSearchKeyword) {
            m_lastSearchMethod = method;
            m_lastSearchKeyword = keyword;
            m_searchRerun.restart();
        }
    } else if (key == browserSettingDisplayTitleBar) {
        toggleTitleBar();
    } else if (key == browserSettingThumbnailRatioOfFolder || key == browserSettingShowFolderContents
        || key == browserSettingNumberOfContents) {
        // The folder icons are the grid's; the list shows none yet, so there is nothing to reload.
    }
}

// --- Window delegate ---

void browserController::scheduleWindowStateSave()
{
    // The state has been saved for the last time by then, so a late change must not schedule
    // another save.
    if (m_closed)
        return;
    m_windowStateSave.restart();
}

void browserController::saveWindowState()
{
    if (window())
        tavoDefaultTypeWindowController::saveWindowState(QStringLiteral("browser"));
}

// Closing happens once: the flag is set first, so a second call, even one from inside these steps,
// returns at once. State is saved while the window, split view and sidebar still exist; after that
// the content area's work is stopped.
void browserController::windowWillClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_windowStateSave.cancel();
    saveWindowState();
    if (tavoBrowserSplitView* split = splitView())
        split->saveSubviewFrames();
    if (sideViewController* side = sideViewCtr())
        side->saveSidebarExpandedStatus();
    if (m_isSandboxPopover)
        toggleSandboxPopover(nullptr);
    if (contentViewController* content = contentViewCtrl()) {
        // The shared preview stops showing this window's files.
        if (content->isQuickLook())
            content->toggleQuickLookPreviewPanel();
        content->cancelChangeDisplayThumbnailIcon();
    }
    prepareRelease();
    // Has to stay the last statement: the owner may destroy this controller during the call, and
    // code after it would touch a dead object.
    if (m_owner)
        m_owner->releaseBrowserController(this);
}

void browserController::windowDidBecomeMain()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    const void* object = static_cast<const void*>(this);
    center.post(QStringLiteral("viewerStatusIsChanged"), object,
        { { QStringLiteral("viewerWillReset"), false }, { QStringLiteral("browserWillClose"), true } });
    center.post(QStringLiteral("checkupGif"), object);
}

void browserController::escapeKeyPressed()
{
    if (tavoBrowserWindow* w = browserWindow())
        w->handleEscape();
}

// The undo manager belongs to the shared file manager, so browser windows undo from one common
// history and not each from its own.
platform::UndoManager* browserController::windowWillReturnUndoManager() const
{
    return FBFileManager::sharedInstance().undoManager();
}

// A name is claimed by the list below, by the undo actions or by the base class. An action added
// to this window needs its full name here, final colon included, as well as a branch in
// performAction.
bool browserController::respondsToAction(const QString& name) const
{
    static const QStringList actions { QStringLiteral("newWindowForTab:"), QStringLiteral("toggleFolderIsTop:"),
        QStringLiteral("toggleDisplayShortName:"), QStringLiteral("toggleDisplayOnlyMediaFile:"),
        QStringLiteral("toggleDisplayThumbnailIcon:"), QStringLiteral("toggleShowFolderSize:"),
        QStringLiteral("addLocalFolder:"), QStringLiteral("addNetworkVolume:"), QStringLiteral("changeItemView:"),
        QStringLiteral("toggleHistoryView:"), QStringLiteral("moveBackwardHistory:"),
        QStringLiteral("moveForwardHistory:"), QStringLiteral("newFolder:"), QStringLiteral("performFindInBrowser:"),
        QStringLiteral("toggleQuickLookPreviewPanel:"), QStringLiteral("reload:"), QStringLiteral("moveUpperPath:"),
        QStringLiteral("moveDeeperPath:"), QStringLiteral("changeSortOrder:"),
        QStringLiteral("setSearchMethodAndKeyword:"),
        // The Go menu's page moves, which a browser window makes its back and forward moves.
        QStringLiteral("movePrevious:"), QStringLiteral("moveNext:"), QStringLiteral("copy:"),
        QStringLiteral("paste:") };
    return actions.contains(name) || isUndoMenuAction(name) || tavoDefaultTypeWindowController::respondsToAction(name);
}

void browserController::changeItemView(QAction* sender)
{
    if (!sender)
        return;
    // Turns the menu tag into a category by its distance from asIconsTag: that tag itself gives 0,
    // the grid, and the next one 1, the list. Other distances are ignored.
    const int category = sender->property(responderChain::tagProperty).toInt() - menuTags::asIconsTag;
    if (category == itemViewCategoryGrid || category == itemViewCategoryList)
        setItemViewCategory(category);
}

void browserController::performAction(const QString& name, QAction* sender)
{
    // The handlers take a variant, so the sender is wrapped as a QObject pointer; a null sender
    // becomes a valid variant holding a null pointer. changeItemView is the exception and takes
    // the action itself.
    const QVariant from = QVariant::fromValue<QObject*>(sender);
    if (name == QLatin1String("newWindowForTab:"))
        newWindowForTab(from);
    else if (name == QLatin1String("toggleFolderIsTop:"))
        toggleFolderIsTop(from);
    else if (name == QLatin1String("toggleDisplayShortName:"))
        toggleDisplayShortName(from);
    else if (name == QLatin1String("toggleDisplayOnlyMediaFile:"))
        toggleDisplayOnlyMediaFile(from);
    else if (name == QLatin1String("toggleDisplayThumbnailIcon:"))
        toggleDisplayThumbnailIcon(from);
    else if (name == QLatin1String("toggleShowFolderSize:"))
        toggleShowFolderSize(from);
    else if (name == QLatin1String("addLocalFolder:"))
        addLocalFolder(from);
    else if (name == QLatin1String("addNetworkVolume:"))
        addNetworkVolume(from);
    else if (name == QLatin1String("changeItemView:"))
        changeItemView(sender);
    else if (name == QLatin1String("toggleHistoryView:"))
        toggleHistoryView(from);
    else if (name == QLatin1String("moveBackwardHistory:"))
        moveBackwardHistory(from);
    else if (name == QLatin1String("moveForwardHistory:"))
        moveForwardHistory(from);
    else if (name == QLatin1String("newFolder:"))
        newFolder(from);
    else if (name == QLatin1String("performFindInBrowser:"))
        performFindInBrowser(from);
    else if (name == QLatin1String("toggleQuickLookPreviewPanel:"))
        toggleQuickLookPreviewPanel(from);
    else if (name == QLatin1String("reload:"))
        reload(from);
    else if (name == QLatin1String("moveUpperPath:"))
        moveUpperPath(from);
    else if (name == QLatin1String("moveDeeperPath:"))
        moveDeeperPath(from);
    else if (name == QLatin1String("changeSortOrder:"))
        changeSortOrder(from);
    else if (name == QLatin1String("setSearchMethodAndKeyword:"))
        setSearchMethodAndKeyword(from);
    else if (name == QLatin1String("copy:"))
        copy(from);
    else if (name == QLatin1String("paste:"))
        paste(from);
    else if (isUndoMenuAction(name))
        performUndoMenuAction(name, windowWillReturnUndoManager());
    else
        tavoDefaultTypeWindowController::performAction(name, sender);
}
