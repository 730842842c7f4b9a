// The viewer controller's core: creation, window set-up, settings observation, the display views
// and destruction.
#include "viewer/viewerController.h"

#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/firstPageStamp.h"
#include "document/readItemSourceGroupInterface.h"
#include "ftpManager.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/UndoManager.h"
#include "platform/desktop/WindowTabGroup.h"
#include "ui/shellServices.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"
#include "viewer/progressBarView.h"
#include "viewer/remoconControllerInterface.h"
#include "viewer/settingsRepeatFilter.h"
#include "viewer/transitionWaitOperations.h"
#include "viewer/viewerRules.h"

#include <QMutex>

namespace {

// Guards sharedEnvironment(). Being a local static, it is built at its first use and does not
// depend on the order in which other statics are set up.
QMutex& environmentLock()
{
    static QMutex lock;
    return lock;
}

// Hands out a reference to the shared object, so callers must hold environmentLock() for as long
// as they use it.
viewerEnvironment& sharedEnvironment()
{
    static viewerEnvironment environment;
    return environment;
}

// The user-defaults keys the window follows.
const char* const observedKeys[] = { "displayTitleBar", "viewerBackgroundColor", "landscapeRatio",
    "shrinkUnderWindowSize", "loupeSizeWidth", "loupeSizeHeight", "loupeZoomScale", "progressBarValue" };

} // namespace

void viewerController::setDefaultEnvironment(viewerEnvironment environment)
{
    QMutexLocker locker(&environmentLock());
    sharedEnvironment() = std::move(environment);
}

// The copy for the caller is made before the lock is released, so a later setDefaultEnvironment()
// does not alter it.
viewerEnvironment viewerController::defaultEnvironment()
{
    QMutexLocker locker(&environmentLock());
    return sharedEnvironment();
}

viewerController::viewerController(
    shellServices* owner, const QVariantList* files, int openEvent, viewerEnvironment environment)
    : tavoDefaultTypeWindowController(owner)
    , m_owner(owner)
    , m_environment(std::move(environment))
    , m_itemSettings(std::make_shared<viewerItemSettings>())
{
    // The gaps are filled before anything else: the display methods use displayMaker without a
    // null test, and the timers below are given timerClock when they are made.
    if (!m_environment.displayMaker)
        m_environment.displayMaker = std::make_shared<viewerDisplayMaker>();
    if (!m_environment.timerClock)
        m_environment.timerClock = platform::Clock::system();
    // The callbacks of these timers hold a bare this. That is sound because the destructor resets
    // each of them while the members they use still exist.
    m_historySaveDelay = std::make_unique<platform::Coalescer>(
        [this] { saveCurrentStatusAsHistory(); }, 0.05, m_environment.timerClock);
    m_repeatFilter = std::make_unique<settingsRepeatFilter>(
        [this](const QString& key) { observeValueForKeyPath(key); }, m_environment.now, m_environment.timerClock);
    m_slideshowTimer
        = std::make_unique<platform::Coalescer>([this] { moveNextForSlideShow(); }, 1, m_environment.timerClock);
    m_windowStateSave
        = std::make_unique<platform::Coalescer>([this] { saveRestorableState(); }, windowStateSaveDelay, m_environment.timerClock);
    m_qualityRestore
        = std::make_unique<platform::Coalescer>([this] { restoreQualityAfterResize(); }, qualityRestoreDelay, m_environment.timerClock);
    m_thumbnailShortcutDelay = std::make_unique<platform::Coalescer>(
        [this] {
            if (m_owner)
                m_owner->updateThumbnailShortcut();
        },
        thumbnailShortcutDelay, m_environment.timerClock);
    m_undoTarget = new QObject(this);
    setupEffects();
    bool firstPageAsked = false;
    // The listing starts before the window is built, so the two can overlap. firstPageAsked is
    // filled in by the call and tells whether the first page has already been requested.
    const std::shared_ptr<readItemSourceGroupInterface> listing
        = files ? listFreshBookBeforeWindow(*files, openEvent, firstPageAsked) : nullptr;

    auto* window = new tavoViewerWindow();
    // The window reads this property back for Escape, the toolbar toggle and printing. It is
    // stored as a plain QObject pointer because that is the type the window asks the variant for.
    window->setProperty("tavoController", QVariant::fromValue(static_cast<QObject*>(this)));
    platform::WindowTabGroup::setTabbingIdentifier(window, QStringLiteral("tavoViewerWindow"));
    firstPageStamp::openingStep("window made");
    // Only the menu bar's titles decide the page area's height: the rows are put in once the first
    // page has been asked for, so its decoding runs while they are, still before the window shows.
    if (owner)
        owner->installMenuTitlesInto(window);
    firstPageStamp::openingStep("menu titles installed");
    setWindow(window);
    firstPageStamp::openingStep("window loaded");
    doCommonInitialize();
    expectPageDrawBox();
    // Without a screen the first page waited for the size it is drawn at.
    if (listing && !firstPageAsked)
        makeFirstPageWhenListed(*listing);
    if (owner)
        owner->fillMenusOf(window);
    placeMoveActionsInGoMenu();
    firstPageStamp::openingStep("viewer made");
    // Lets showWindow() place a finished listing once before the first frame; without an early
    // listing there is nothing to place.
    m_placesListingBeforeShow = listing != nullptr;
    // A null list and an empty one differ: null shows the intro view, while an empty list still
    // goes to openFile().
    if (files)
        openFile(*files, openEvent, listing);
    else
        toggleIntroView(true);
}

// Takes the viewer apart in dependency order: observers first, then page turns, timers, display
// controllers and finally the book. Turns must end before the display controllers go, because a
// running animation works on the page view, and the timers must go while their callbacks' targets
// still exist.
viewerController::~viewerController()
{
    // The window's last events (its deactivation) must not reach a viewer going away.
    delete m_loupeWatcher.data();
    m_loupeCtr.reset();
    // Goes before the repeat filter is reset, so that settings changes stop arriving before their
    // receiver is gone.
    removeSettingsObservers();
    answerPendingPassword();
    // Waiting turns are cancelled and the running one ends now: the main operation queue is shared.
    m_transitionWaits.reset();
    endRunningTransition();
    m_historySaveDelay.reset();
    m_effectsDelay.reset();
    m_colorMapDelay.reset();
    m_repeatFilter.reset();
    m_slideshowTimer.reset();
    m_windowStateSave.reset();
    m_qualityRestore.reset();
    m_thumbnailShortcutDelay.reset();
    shouldShowCursor();
    // The display controllers own their views, which may still sit in the window.
    m_pageViewCtr.reset();
    m_flowViewCtr.reset();
    if (m_ftpQueueManager && !m_ftpQueueManager->isCompleted()) {
        // Nothing waits inside the destructor: a busy client ends its requests in the background.
        m_ftpQueueManager->cancelAllRequest();
        // Ownership moves out of the viewer, so the manager can outlive it until its cancelled
        // requests have ended.
        ftpManager::detachUntilDone(std::move(m_ftpQueueManager));
    }
    // The group is prepared for release while the viewer still holds it, and only if m_closed is
    // not yet set.
    if (m_readGroup && !m_closed)
        prepareReleaseForReadGroup();
    m_readGroup.reset();
    // The window may still exist after the viewer, so it must not keep a callback meant for it.
    if (tavoViewerWindow* own = window())
        own->setWillClose(nullptr);
}

tavoViewerWindow* viewerController::window() const
{
    // The cast is unchecked. It relies on the constructor having installed a tavoViewerWindow; a
    // null window stays null, and callers test for that.
    return static_cast<tavoViewerWindow*>(tavoDefaultTypeWindowController::window());
}

tavoMainView* viewerController::mainView() const
{
    tavoViewerWindow* own = window();
    return own ? own->mainView() : nullptr;
}

std::shared_ptr<readItemSourceGroupInterface> viewerController::readGroup() const
{
    return m_readGroup;
}

void viewerController::showWindow()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    // A book whose listing ended while the window was built is placed in it before it shows, so that
    // the first frame can hold the first page rather than an empty page area.
    if (std::exchange(m_placesListingBeforeShow, false) && m_readGroup)
        m_readGroup->reportFinishedListingNow();
    firstPageStamp::openingStep("window show");
    own->show();
    firstPageStamp::openingStep("window shown");
    own->raise();
    own->activateWindow();
}

// Must run after setWindow(), since both the close callback and the resize observation are
// attached to the window. The callback holds the viewer weakly, so a close that comes after the
// viewer has gone does nothing.
void viewerController::doCommonInitialize()
{
    if (tavoViewerWindow* own = window()) {
        QPointer<viewerController> self(this);
        own->setWillClose([self] {
            if (self)
                self->windowWillClose();
        });
        observeWindowResize();
    }
    toggleTitleBar();
    setupNavigationInput();
    m_isChangeOpenSubFolders = false;
}

void viewerController::windowDidLoad()
{
    tavoDefaultTypeWindowController::windowDidLoad();
    tavoViewerWindow* own = window();
    if (own)
        own->setFrameAutosaveName(QStringLiteral("tavoViewerWindow"));
    observeSettings();
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    QPointer<viewerController> self(this);
    // The tokens are kept so that removeSettingsObservers() can undo these registrations; the
    // guarded pointer makes a late notification harmless to a deleted viewer.
    m_notificationTokens.append(
        center.addObserver(QString::fromLatin1(remoconConnectionIsSucceedNotification), nullptr, [self](const auto&) {
            if (self)
                self->remoconIsConnected();
        }));
    m_notificationTokens.append(center.addObserver(QString::fromLatin1(remoconIsDisconnectedNotification), nullptr, [self](const auto&) {
        if (self)
            self->remoconIsDisconnected();
    }));
    // The menu's row of who is connected follows the remote control while its menu is open, too.
    m_notificationTokens.append(center.addObserver(QStringLiteral("remoconPeersChanged"), nullptr, [self](const auto&) {
        if (self)
            self->refreshRemoconPeersRow();
    }));

    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    m_hasStatusBar = defaults.boolForKey(QStringLiteral("hasStatusBar"));
    toggleStatusBar();
    m_hasProgressBar = defaults.boolForKey(QStringLiteral("hasProgressBar"));
    setIsSpread(defaults.boolForKey(QStringLiteral("isSpread")));
    setFirstPageIsCover(defaults.boolForKey(QStringLiteral("firstPageIsCorver")));
    setupPageOrder();
    setIsOpenSubFolders(defaults.boolForKey(QStringLiteral("isOpenSubFolders")));
    m_interpolation = static_cast<quint32>(checkedSetting(QStringLiteral("interpolationSetting")).toLongLong());
    m_showPixelsWhenZoomingIn = defaults.boolForKey(QStringLiteral("showPixelsWhenZoomingIn"));
    // Must come before the scaling button is set and before the display category is asked for
    // below, because both use the m_scalingOption read here.
    readListingSettings();
    setScalingOptionButton(m_scalingOption);
    setZoomFactor(1.0f);
    m_flowViewLastZoomFactor = 1.0f;

    // The two values kept from this look are what observeValueForKeyPath() later compares with, to
    // tell which part of the progress bar setting changed.
    const progressBarView::look bar = progressBarView::currentLook();
    setProgressBarIsAutoHide(bar.isAutoHide);
    setProgresBarAutoHideSeconds(bar.autoHideSeconds);
    setThumbnailsStyle(static_cast<int>(defaults.integerForKey(QStringLiteral("thumbnailsStyle"))));
    setThumbnailSize(defaults.doubleForKey(QStringLiteral("previewThumbnailSize")));

    m_workingQueue = platform::DispatchQueue::create(QStringLiteral("rupek.tavrin2.viewerCtr.com"), true);
    if (own)
        own->setMouseTracking(true);
    updateTitlebar();
    m_isRemoconConnected = false;
    if (platform::UndoManager* undo = undoManager())
        undo->setLevelsOfUndo(20);
    m_canUndo = true;
    if (shellServices* delegate = shellServices::shared())
        connect(delegate, &shellServices::effectsHudVisibilityChanged, this, [this] { validateToolbar(); });
    validateToolbar();
    // Prepares the controller for the chosen scaling but does not put its view into the window. A
    // category other than 0 or 1 prepares neither.
    if (currentDisplayViewCategory() == 1)
        initializeFlowViewCtr();
    else if (currentDisplayViewCategory() == 0)
        initializePageViewCtr();
}

void viewerController::readListingSettings()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A damaged or hand-edited settings file must not leave the viewer without a display or a
    // page order: values out of range read as their registered defaults.
    m_isOpenSubFolders = defaults.boolForKey(QStringLiteral("isOpenSubFolders"));
    m_scalingOption = checkedSetting(QStringLiteral("scalingOption")).toLongLong();
    m_trimmingMargin = static_cast<qint32>(defaults.integerForKey(QStringLiteral("trimmingMargin")));
    m_autoTrimTolerance = static_cast<float>(checkedSetting(QStringLiteral("tolerance")).toDouble());
    publishItemSettings();
    m_sortOrder = checkedSetting(QStringLiteral("viewerFileSortOrder")).toLongLong();
}

void viewerController::setupPageOrder()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // An empty result means the settings do not decide the direction, and the current one is kept.
    const std::optional<bool> rtl = rtlForDefaultPageOrder(
        defaults.integerForKey(QStringLiteral("defaultPageOrder")), defaults.boolForKey(QStringLiteral("isRTL")));
    if (rtl)
        setIsRtl(*rtl);
}

void viewerController::observeSettings()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QPointer<viewerController> self(this);
    for (const char* key : observedKeys) {
        const QString name = QString::fromLatin1(key);
        // The callback receives the old and new values but not the key, so the name is captured.
        // The change goes to the repeat filter rather than straight to observeValueForKeyPath(),
        // which the filter calls in its own time.
        m_settingsTokens.append(defaults.observe(name, [self, name](const QVariant&, const QVariant&) {
            // The viewer's settings reactions touch widgets: they are only written from the main thread.
            Q_ASSERT(platform::isMainThread());
            if (self && self->m_repeatFilter)
                self->m_repeatFilter->receive(name);
        }));
    }
}

void viewerController::removeSettingsObservers()
{
    // Each list is emptied before its tokens are removed, so a second call finds nothing to do and
    // no token is removed twice.
    for (platform::UserDefaults::Token token : std::exchange(m_settingsTokens, {}))
        platform::UserDefaults::standard().removeObserver(token);
    for (platform::NotificationCenter::Token token : std::exchange(m_notificationTokens, {}))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Turns a changed setting into the smallest refresh that shows it. Effect keys are handled first
// and return early; a key that matches no branch is ignored. Most branches test for the object
// they refresh, because a setting can change while no page view, book or main view exists.
void viewerController::observeValueForKeyPath(const QString& keyPath)
{
    if (isEffectKey(keyPath)) {
        effectDidChange(keyPath);
        return;
    }
    if (keyPath == QLatin1String("displayTitleBar")) {
        toggleTitleBar();
        if (m_pageViewCtr)
            m_pageViewCtr->setIsQualityDown(false);
    } else if (keyPath == QLatin1String("viewerBackgroundColor")) {
        if (tavoMainView* view = mainView())
            view->update();
    } else if (keyPath == QLatin1String("landscapeRatio")) {
        // The book is asked to update only when it is loaded and no loading is in progress.
        if (m_readGroup && !m_readGroup->isProgressLoading() && m_isCompleteLoading)
            m_readGroup->updateViewerWithEvent(1);
    } else if (keyPath == QLatin1String("shrinkUnderWindowSize")) {
        if (m_pageViewCtr)
            m_pageViewCtr->updateWithResizeFrame(true);
    } else if (keyPath == QLatin1String("loupeSizeWidth") || keyPath == QLatin1String("loupeSizeHeight")
        || keyPath == QLatin1String("loupeZoomScale")) {
        updateLoupe(nullptr);
    } else if (keyPath == QLatin1String("progressBarValue")) {
        const progressBarView::look bar = progressBarView::currentLook();
        // One key covers the whole look of the bar, so the change is found by comparison. The
        // first difference decides the reaction: a new auto-hide flag, then a new delay. When
        // neither differs, something else in the look changed, and an existing bar is redrawn
        // together with the thumbnails' background.
        if (bar.isAutoHide != m_progressBarIsAutoHide) {
            setProgressBarIsAutoHide(bar.isAutoHide);
        } else if (bar.autoHideSeconds != m_progresBarAutoHideSeconds) {
            setProgresBarAutoHideSeconds(bar.autoHideSeconds);
        } else if (progressBarCtr()) {
            updateProgressBar();
            updateThumbnailsBackground();
        }
    }
}

// ---- Display views ----

int viewerController::currentDisplayViewCategory() const
{
    return displayViewCategory(m_scalingOption, m_environment);
}

// Category 1 is the flow view and 0 the page view. An option of kind 1 gives 1 when the maker can
// build a flow view, and 0 when it cannot or when there is no maker.
int viewerController::displayViewCategory(qint64 scalingOption, const viewerEnvironment& environment)
{
    const int kind = displayKindForScalingOption(scalingOption);
    // Without a strip to make, the page view shows every scaling.
    if (kind == 1 && !(environment.displayMaker && environment.displayMaker->canMakeFlowView()))
        return 0;
    return kind;
}

// Tells whether a view is placed in the main view, which is not the same as having a controller:
// the initialize methods make a controller whose view is not placed yet. hasPageView() and
// hasFlowView() need both.
bool viewerController::isShown(const QWidget* view) const
{
    tavoMainView* main = mainView();
    return main && main->hasDisplayView(view);
}

void viewerController::placeDisplayView(QWidget* view)
{
    if (tavoMainView* main = mainView())
        main->addDisplayView(view);
}

void viewerController::unplaceDisplayView(QWidget* view)
{
    if (tavoMainView* main = mainView())
        main->removeDisplayView(view);
}

pageViewController* viewerController::pageViewCtr() const
{
    return m_pageViewCtr ? m_pageViewCtr->pageAreaController() : nullptr;
}

bool viewerController::hasPageView() const
{
    return m_pageViewCtr && isShown(m_pageViewCtr->view());
}

bool viewerController::hasFlowView() const
{
    return m_flowViewCtr && isShown(m_flowViewCtr->view());
}

bool viewerController::pageViewDisplaySpread() const
{
    return m_pageViewCtr && m_pageViewCtr->isDisplaySpread();
}

// The empty list also stands for a flow view that has been made but is not placed.
QList<qint64> viewerController::displayedIndexSetInFlowView() const
{
    return hasFlowView() ? m_flowViewCtr->displayedIndexSet() : QList<qint64>();
}

void viewerController::updateFlowViewItem(const std::shared_ptr<ReadItem>& item)
{
    if (hasFlowView())
        m_flowViewCtr->updateItem(item, false);
}

void viewerController::reloadAndUpdateInformationAtFlowView()
{
    if (!hasFlowView())
        return;
    m_flowViewCtr->reload();
    updateInformation();
}

bool viewerController::hasAttachedSheet() const
{
    const tavoViewerWindow* own = window();
    return own && own->hasSheet();
}

// Can be called repeatedly: an existing controller is kept. Without a main view nothing is made,
// because its rectangle is the new view's starting size.
void viewerController::initializePageViewCtr()
{
    if (!m_pageViewCtr && mainView())
        m_pageViewCtr = m_environment.displayMaker->makePageView(*this, mainView()->rect());
}

void viewerController::initializeFlowViewCtr()
{
    if (!m_flowViewCtr && mainView() && m_environment.displayMaker->canMakeFlowView())
        m_flowViewCtr = m_environment.displayMaker->makeFlowView(*this, mainView()->rect());
}

// Returns false before changing anything when the controller, its view or the main view is
// missing, so callers can use the result to decide whether to go on.
bool viewerController::addPageViewToMainView()
{
    if (!m_pageViewCtr || !m_pageViewCtr->view() || !mainView())
        return false;
    placeDisplayView(m_pageViewCtr->view());
    // A click that closes the page's context menu turns no page.
    if (pageViewController* page = pageViewCtr())
        mainView()->watchContextMenu(page->defaultContextMenu());
    refreshProgressBar();
    return true;
}

bool viewerController::setupPageViewToMainView()
{
    initializePageViewCtr();
    const bool placed = addPageViewToMainView();
    // Success guarantees a controller with a view, so focus can be given without another test.
    if (placed)
        m_pageViewCtr->view()->setFocus();
    return placed;
}

// Replaces the flow view with the page view. A page view that is already shown is left as it is,
// so its page and scroll position are not prepared again.
void viewerController::changeToPageView()
{
    if (hasFlowView()) {
        // The flow view is stopped from updating the viewer before it is taken out, so its removal
        // cannot change the viewer's state.
        m_flowViewCtr->setCanUpdateViewer(false);
        doToggleFlowView(false);
    }
    if (hasPageView())
        return;
    if (setupPageViewToMainView()) {
        // The new page view starts without a page, so the book prepares the current index for it;
        // the scaling is applied afterwards.
        if (m_readGroup)
            m_readGroup->prepareViewer(m_readGroup->currentIndex(), 0, 0, 0);
        m_pageViewCtr->setScrollViewWithOption(m_scalingOption);
        // Placing the view already refreshed the bar once; this repeats it now that the page and
        // its scaling are set.
        refreshProgressBar();
    }
}

void viewerController::changeToFlowView()
{
    // Falls back to the page view. This cannot loop, as changeToPageView() does not lead back
    // here.
    if (!m_environment.displayMaker->canMakeFlowView()) {
        changeToPageView();
        return;
    }
    if (hasPageView()) {
        unplaceDisplayView(m_pageViewCtr->view());
        // The running turn ends before the page controller is destroyed, since it animates that
        // controller's view.
        endRunningTransition();
        m_pageViewCtr.reset();
    }
    if (hasFlowView())
        return;
    if (m_readGroup)
        m_readGroup->setCurrentEvent(0);
    setupFlowViewToMainView();
    updateTitleBarAndAddressBoxAndDock();
}

void viewerController::setupFlowViewToMainView()
{
    initializeFlowViewCtr();
    // doToggleFlowView() makes the controller itself if needed, so calling it after the
    // initialization above does not create a second one.
    if (!hasFlowView())
        doToggleFlowView(true);
}

// Showing makes, places and fills the flow view; hiding takes its view out and destroys the
// controller, so the next showing starts afresh. Both ways call applyPageDrawBox() after the
// controller has been made or dropped, so it works with the new state.
void viewerController::doToggleFlowView(bool show)
{
    if (!show) {
        if (m_flowViewCtr) {
            unplaceDisplayView(m_flowViewCtr->view());
            m_flowViewCtr.reset();
        }
        applyPageDrawBox();
        return;
    }
    initializeFlowViewCtr();
    applyPageDrawBox();
    if (!m_flowViewCtr || !m_flowViewCtr->view() || !mainView())
        return;
    placeDisplayView(m_flowViewCtr->view());
    refreshProgressBar();
    m_flowViewCtr->view()->setFocus();
    // Only a factor up to 1 is restored: 0.5 is applied again, while 1.5 is passed over and the
    // new view keeps its own zoom.
    if (m_flowViewLastZoomFactor <= 1.0f)
        setZoomFactorWithFlowView(m_flowViewLastZoomFactor);
    // Raised before the scroll index is set and the content reloaded, and taken back with a delay,
    // so that it covers both steps.
    m_flowViewCtr->setIsProgressInitialSetting(true);
    // The book's current index is used only once loading is complete; before that the reload runs
    // without a starting place.
    if (m_isCompleteLoading && m_readGroup)
        m_flowViewCtr->setupInitialScrollIndex(m_readGroup->currentIndex());
    m_flowViewCtr->reload();
    m_flowViewCtr->turnOffIsProgressInitialSettingWithDelay();
}

// Makes the controllers match the scaling option without placing the chosen view. The controller
// of the other display is dropped, and the chosen one is either made or, if it exists, fitted to
// the main view's present rectangle.
void viewerController::setInitialViewByScalingOption()
{
    tavoMainView* main = mainView();
    if (!main)
        return;
    switch (currentDisplayViewCategory()) {
    case 1:
        if (hasPageView())
            unplaceDisplayView(m_pageViewCtr->view());
        // Runs even when the page view is not shown, because the controller is dropped on the next
        // line in either case.
        endRunningTransition();
        m_pageViewCtr.reset();
        if (!m_flowViewCtr)
            initializeFlowViewCtr();
        else
            m_flowViewCtr->updateFrame(main->rect());
        applyPageDrawBox();
        break;
    case 0:
        // Hiding a shown flow view also destroys its controller and applies the page draw box,
        // before the page controller is made or resized.
        if (hasFlowView())
            doToggleFlowView(false);
        if (!m_pageViewCtr)
            initializePageViewCtr();
        else
            m_pageViewCtr->updateWithFrame(main->rect());
        break;
    default:
        break;
    }
}
