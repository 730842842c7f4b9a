#pragma once

#include "app/tavoDefaultTypeWindowController.h"
#include "display/displayViewerInterface.h"
#include "document/documentViewerInterface.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerControllerInterface.h"
#include "viewer/viewerDisplayMaker.h"
#include "viewer/viewerHistoryService.h"
#include "viewer/viewerHistoryState.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class QAction;
class QKeyEvent;
class ftpManager;
class tavoViewerToolbar;
class transitionWaitOperations;
class settingsRepeatFilter;
namespace platform {
class Clock;
class Coalescer;
class DispatchQueue;
} // namespace platform

// What a viewer is made with: its display views, its documents, the reading history and its clocks.
struct viewerEnvironment {
    std::shared_ptr<viewerDisplayMaker> displayMaker;
    // Makes the document for the items of an opening (open event 0 URLs, 1 FTP items); null when it
    // cannot be made.
    std::function<std::shared_ptr<readItemSourceGroupInterface>(
        const QVariantList& items, int openEvent, viewerController& viewer)>
        makeReadGroup;
    std::shared_ptr<viewerHistoryService> history;
    // Steady clock in nanoseconds (settings repeat filter); the real one when empty.
    std::function<quint64()> now;
    // Timers of the delayed steps; the real main-loop clock when null.
    std::shared_ptr<platform::Clock> timerClock;
};

// The controller of one viewer window or tab: the document it shows, the display view that draws it,
// its window, the settings it follows and its reading-history saves. Main thread only, unless an
// operation says otherwise. Its concerns live in one source file each (viewerController*.cpp).
class viewerController : public tavoDefaultTypeWindowController,
                         public viewerControllerInterface,
                         public documentViewerInterface,
                         public displayViewerInterface {
    Q_OBJECT
public:
    // The environment new viewers get unless one is given; the application installs the real one.
    static void setDefaultEnvironment(viewerEnvironment environment);
    static viewerEnvironment defaultEnvironment();

    // ===== Core: creation, window set-up, settings, display views =====
    // files: null for an empty viewer (init), else the items to open with openEvent.
    viewerController(AppDelegate* owner, const QVariantList* files, int openEvent,
        viewerEnvironment environment = defaultEnvironment());
    ~viewerController() override;

    tavoViewerWindow* window() const override;
    void showWindow() override;
    tavoMainView* mainView() const override;
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override;
    void windowDidLoad() override;
    void setupPageOrder();

    pageViewControllerInterface* pageViewInterface() const { return m_pageViewCtr.get(); }
    tavoFlowViewControllerInterface* flowViewInterface() const { return m_flowViewCtr.get(); }
    pageViewController* pageViewCtr() const override;
    bool hasPageView() const override;
    bool hasFlowView() const override;
    bool pageViewDisplaySpread() const;
    // Two pages are on screen now (the document moves by the spread shown).
    bool isDisplaySpreadAtView() const override { return hasPageView() && pageViewDisplaySpread(); }
    QList<qint64> displayedIndexSetInFlowView() const override;
    void updateFlowViewItem(const std::shared_ptr<ReadItem>& item);
    // Reloads the strip after the page list changed, then refreshes what shows the current page.
    void reloadAndUpdateInformationAtFlowView() override;
    bool hasAttachedSheet() const override;
    QColor viewerBackgroundColor() const override { return tavoMainView::backgroundColor(); }
    void initializePageViewCtr();
    void initializeFlowViewCtr();
    bool addPageViewToMainView();
    bool setupPageViewToMainView();
    void changeToPageView();
    void changeToFlowView();
    void setupFlowViewToMainView();
    void doToggleFlowView(bool show);
    void setInitialViewByScalingOption();
    // 0 page view, 1 strip, -1 none; the page view stands in for a strip that cannot be made.
    int currentDisplayViewCategory() const override;
    std::shared_ptr<ftpManager> ftpQueueManager() const override { return m_ftpQueueManager; }
    QString keyItemPath() const { return m_keyItemPath; }
    int loopDirection() const { return m_loopDirection; }
    bool canUndo() const { return m_canUndo; }

    // ===== Opening (and the history save) =====
    void openFile(const QVariantList& files, int openEvent) override;
    void reopen();
    void openDocument(const QVariant& sender = {});
    viewerControllerInterface* newTabViewer() override;
    void newWindowForTab(const QVariant& sender) override;
    void completeMakeSourceGroup(int loadingStatus) override;
    void showPasswordAlert(const QString& path, const std::function<void(bool, const QString&)>& handler) override;
    bool isCompleteLoading() const override { return m_isCompleteLoading; }
    void setIsCompleteLoading(bool value);
    void completeLoadingProcessWithDelay() override;
    void completeLoadingProcess();
    void shouldCloseViewerForReason(int reason, const QVariant& previousItem, const QVariant& nextItem) override;
    void moveItemAtIndex(qint64 from, qint64 to) override;
    void insertItemAtIndex(qint64 index) override;
    void deleteItemAtIndex(qint64 index) override;
    void updateItem(const std::shared_ptr<ReadItem>& item) override;
    void saveCurrentStatusAsHistoryWithDelay() override;
    void saveCurrentStatusAsHistory();
    // Runs a delayed save that is still waiting, and returns once the saves are handed to the history.
    void flushPendingHistorySave() override;
    void cancelPendingPassword() override { answerPendingPassword(); }
    // The values a history save reads, taken now.
    viewerHistoryState currentHistoryState() const;
    bool hadInitialHistory() const override { return m_hadInitialHistory; }
    bool isRestoringHistory() const override { return m_isRestoringHistory; }
    bool willClose() const { return m_willClose; }
    // The number of the opening under way; delayed steps of older openings do nothing.
    quint64 openingNumber() const { return m_openingNumber.load(); }
    void moveToPath(const QString& path) override;

    // ===== Pages =====
    void setViewerWithIndex(
        qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading) override;
    // Prepares the incoming page of a swipe or transition in the page view.
    void setNewViewerWithIndex(qint64 index, bool spread, int direction, bool isQuickLoading) override;
    void renewViewerInformationAtIndex(qint64 index, int event);
    void setLoopPosition(int position, int direction) override;
    // The animated turn of a queued transition; handler gets YES when the animation has ended, NO
    // when it was abandoned (the page view or the viewer went away). Called exactly once.
    void transitionAtIndex(qint64 index, bool spread, int transition, int direction, bool isQuickLoading,
        std::function<void(bool)> handler);
    // The swipe side, driven by the main view's swipe tracking.
    void startAnimationWithEvent(int event, int direction);
    bool isPreparedForSwipeAnimation() const;
    void doAnimate(float amount, int direction);
    void doFinishAnimation(int flag);
    bool pageViewIsSwipeAnimated() const;
    bool pageViewIsTransition() const;
    bool currentDisplayViewIsAnimated() const;
    void movePageWithLoopDirection(int position);
    void openFileWithLoopDirection(int position);
    void displayLoopAlert(int position);
    void doDisplayLoopAlert(int position);
    void disableIsUpdateProgressAfterDelay();
    void openPreviousFile(QObject* sender = nullptr);
    void openNextFile(QObject* sender = nullptr);
    // The sender carries the segment's tag (property "tag").
    void pushOpenPrevNextFile(QObject* sender);
    void movePreviousSubfile(QObject* sender = nullptr);
    void moveNextSubfile(QObject* sender = nullptr);
    void pushMovePrevNextSubFile(QObject* sender);
    // Opens an element of the document's sibling list (a file URL or an FTP item).
    void openItem(const QVariant& item);
    static int getDirectionFromEvent(int event, bool isRtl);
    std::shared_ptr<transitionWaitOperations> transitionWaits() const { return m_transitionWaits; }
    qint64 beforeAnimatedIndex() const { return m_beforeAnimatedIndex; }
    bool isDisplayLoopAlert() const { return m_isDisplayLoopAlert; }
    void setIsDisplayLoopAlert(bool value) { m_isDisplayLoopAlert = value; }
    bool isUpdateProgress() const { return m_isUpdateProgress; }

    // ===== Navigation commands and input gating =====
    void movePreviousAtViewer(QObject* sender = nullptr);
    void moveNextAtViewer(QObject* sender = nullptr);
    void movePreviousFromSubView(QObject* subView) override;
    void moveNextFromSubView(QObject* subView) override;
    void moveFromSubViewWithEvent(QObject* subView, int event) override;
    void skipPrevious(QObject* sender = nullptr);
    void skipNext(QObject* sender = nullptr);
    qint64 getSkipIndexFromEvent(int event) const;
    void shiftPrevious(QObject* sender = nullptr);
    void shiftNext(QObject* sender = nullptr);
    void moveToFirst(QObject* sender = nullptr);
    void moveToLast(QObject* sender = nullptr);
    void movePreviousBookmark(QObject* sender = nullptr);
    void moveNextBookmark(QObject* sender = nullptr);
    // moveTo:withEvent:withTransition: (transition -1 reads "transitionEffect").
    void moveTo(qint64 index, int event, int transition);
    void moveAtThumbnailsTo(qint64 index);
    // The sender carries the skip count as its tag (property "tag").
    void changeSkipPages(QObject* sender);
    void changeSkipPagesToNumber(qint64 number);
    void scrollPageUp(QObject* sender = nullptr);
    void scrollPageDown(QObject* sender = nullptr);
    void processMoveUpEvent();
    void processMoveDownEvent();
    void moveNextForSlideShow();
    void abort(QObject* sender = nullptr);
    // Toolbar segments: the sender carries the segment's tag (property "tag").
    void pushPrevNext(QObject* sender);
    void pushSkipPrevNext(QObject* sender);
    void pushShiftPrevNext(QObject* sender);
    // A plain click on the page at location (page view coordinates) with the modifier state.
    void moveMouseEventInLocation(const QPointF& location, int modifierFlag);
    // The key the window hands on; NO when it goes to the next responder (the event is ignored).
    bool keyDown(QKeyEvent* event);
    // YES swallows the window's menu key equivalents.
    bool performKeyEquivalent(QKeyEvent* event) const;
    bool acceptsFirstResponder() const { return true; }
    bool canAccessReadGroup() const;
    bool canAccessReadGroupWithoutSheets() const;
    bool canMovePageAtToolBar() const;
    bool canMovePage() const;
    bool getValidOfMenuItemWhileWork() const;
    bool getValidOfThumbnailsMenuItem() const;
    bool canSharing() const;
    QString getThumbnailsTitle() const;
    // The sender scrollPageUp and scrollPageDown get from keys: not nil, so the scroll is not animated.
    static QObject* keyEventSender();
    // The window-local Move Previous / Move Next pair, bound to Left and Right.
    QList<QAction*> moveActions() const;
    // Main view state that the gates read.
    bool isSwipeAnimated() const override;
    void processCompletionGestureSwipe() override;
    bool isSharing() const override { return m_isSharing; }
    bool isGenerateIcon() const override { return m_isGenerateIcon; }
    bool isProgressConnection() const { return m_isProgressConnection; }
    bool isProgressSelectingPoint() const { return m_isProgressSelectBlackPoint || m_isProgressSelectWhitePoint; }
    tavoViewerToolbar* toolbar() const;

    // ===== Window information: title, address box, status text =====
    void displayText(int kind);
    int statusKind() const { return m_statusKind; }
    QString statusText() const { return m_statusText; }
    void updateTitlebar();
    void updateTitleBarAndAddressBoxAndDock() override;
    void toggleTitleBar();
    void toggleIndicator(int state) override;
    bool isIndicatorOn() const { return m_indicatorOn; }
    void validateToolbar() override;
    void waitUntilCompleteMessage() override;
    QString getDisplayCurrentPageNumberString(bool spread) const override;

    // ===== Display settings =====
    bool isSpread() const override { return m_isSpread; }
    void setIsSpread(bool value);
    bool firstPageIsCover() const { return m_firstPageIsCover; }
    void setFirstPageIsCover(bool value);
    bool isRtl() const override { return m_isRtl; }
    void setIsRtl(bool value);
    bool isOpenSubFolders() const override { return m_isOpenSubFolders; }
    void setIsOpenSubFolders(bool value);
    int scalingOption() const override { return static_cast<int>(m_scalingOption); }
    void setScalingOption(qint64 option, bool recenter, bool inCursorPosition, bool resizeFrame);
    qint64 scalingOptionButton() const { return m_scalingOptionButton; }
    void setScalingOptionButton(qint64 option);
    float zoomFactor() const override { return m_zoomFactor; }
    void setZoomFactor(float zoom) override;
    void setZoomFactorWithFlowView(float zoom);
    int trimmingMargin() const override { return m_trimmingMargin; }
    float autoTrimTolerance() const override { return m_autoTrimTolerance; }
    int interpolation() const override { return static_cast<int>(m_interpolation); }
    bool showPixelsWhenZoomingIn() const override { return m_showPixelsWhenZoomingIn; }
    qint64 sortOrder() const { return m_sortOrder; }
    void changeSortOrder(const QVariant& sender) override;

    // ===== Effects =====
    // Copies; the dictionaries are replaced whole, never edited in place.
    QVariantMap viewerEffects() const;
    QVariantMap itemEffects() const;
    bool hasViewerEffects() const;
    bool hasItemEffects() const;
    void setViewerEffects(const QVariantMap& effects);
    void setItemEffects(const QVariantMap& effects);
    void restoreViewerEffects(const QVariantMap& effects);
    void restoreItemEffects(const QVariantMap& effects);
    // Remakes the colorize map from itemEffects() into the settings the pages read.
    void updateCiColorMap();
    // The settings this viewer's pages read on worker threads: one object for the viewer's life,
    // its values replaced whenever the effects or the trimming change.
    std::shared_ptr<viewerItemSettings> itemSettings() const override;
    bool isSpreadPageShadow() const override;
    float spreadPageShadowWidth() const override;

    // ===== Thumbnails, position bar, slideshow, overlays, loupe (later features) =====
    int thumbnailsStyle() const override { return m_thumbnailsStyle; }
    void setThumbnailsStyle(int style);
    void setThumbnailSize(double size);
    bool hasThumbnails() const override { return false; }
    QRectF thumbnailsRect() const override { return {}; }
    void doToggleThumbnails(bool show, bool animated, bool onlyStart);
    void updateThumbnailsWithScrollToCurrentIndex() override;
    bool isDisplayProgressBar() const override { return false; }
    QRectF progressBarFrame() const override { return {}; }
    int progressBarPosition() const override { return 1; }
    void setProgressBarIsAutoHide(bool value);
    void setProgresBarAutoHideSeconds(qint64 seconds);
    void doToggleProgressBar(bool show);
    void refreshProgressBar();
    void updateProgressBarWithMovePage() override;
    bool isSlideshow() const override { return false; }
    void continueSlideshow();
    void stopSlideshow();
    void checkSlideshow();
    void toggleLoadingStatusView(bool show, int category);
    bool isLoadingStatusViewShown() const { return m_loadingStatusViewShown; }
    void toggleIntroView(bool show);
    void updateLoupe(QObject* sender) override;
    bool pageViewIsAnimated() const override;
    void pauseAnimationGif() override;
    void checkCanHideCursor(QObject* sender);
    void shouldHideCursor();
    void hideThumbnails(QObject* sender);
    void updateAnimationGifInfo() override;
    void updateBlackAndWhitePoint() override;
    void updateStatusBarAPageViewCtr();
    void sharingCurrentItem(QObject* sender);
    void checkShouldContinueSlideshow();
    bool canOpenAccessoryView() const;
    void printPageView(const QVariant& sender) override;

    // ===== Window delegate =====
    void windowWillClose();

    // ===== Menu actions this controller performs itself =====
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // Settings changes after the repeat filter (exposed for the filter's reaction).
    void observeValueForKeyPath(const QString& keyPath);

private:
    // Core
    void doCommonInitialize();
    void observeSettings();
    void removeSettingsObservers();
    void placeDisplayView(QWidget* view);
    void unplaceDisplayView(QWidget* view);
    bool isShown(const QWidget* view) const;
    // Opening
    void prepareReleaseForReadGroup();
    void restoreInitialHistoryAtPath(const QString& path);
    std::optional<viewerHistoryRecord> historyRecordOfReadGroup(QString* path = nullptr) const;
    qint64 restoreHistory();
    qint64 getKeyIndex(const QString& path) const;
    void continueCompleteMakeSourceGroupWithIndex(qint64 index);
    void doProcessFailedMakeSourceGroup(int status);
    void displayLastPageSheet(const QString& recordPath, const viewerHistoryRecord& record, qint64 keyIndex);
    void checkOpenInFullscreen();
    void answerPendingPassword();
    // Cancels the FTP client's requests and waits a moment for them to end; a client still busy
    // then is left to finish in the background and replaced.
    void endFtpRequests();
    void postViewerStatusIsChanged(bool willReset);
    // Window information
    QString currentTitle() const;
    // Pages and navigation
    void endRunningTransition();
    void setupNavigationInput();
    void validateMoveActions();

    QPointer<AppDelegate> m_owner;
    viewerEnvironment m_environment;

    std::shared_ptr<readItemSourceGroupInterface> m_readGroup;
    QString m_keyItemPath;
    QString m_reopenImagePath;
    std::unique_ptr<pageViewControllerInterface> m_pageViewCtr;
    std::unique_ptr<tavoFlowViewControllerInterface> m_flowViewCtr;
    std::shared_ptr<platform::DispatchQueue> m_workingQueue;
    std::shared_ptr<ftpManager> m_ftpQueueManager;
    bool m_isCompleteLoading = false;
    bool m_isChangeOpenSubFolders = false;
    bool m_willClose = false;
    bool m_hadInitialHistory = false;
    bool m_isRestoringHistory = false;
    int m_loopDirection = 0;
    bool m_isUpdateProgress = false;
    bool m_canUndo = false;
    std::atomic<quint64> m_openingNumber { 0 };
    bool m_closed = false;
    std::shared_ptr<transitionWaitOperations> m_transitionWaits;
    qint64 m_beforeAnimatedIndex = 0;
    bool m_isDisplayLoopAlert = false;
    // The handler of the turn now animating, until it has been called once.
    std::function<void(bool)> m_runningTransitionHandler;
    bool m_isSharing = false;
    bool m_isGenerateIcon = false;
    bool m_isProgressSelectBlackPoint = false;
    bool m_isProgressSelectWhitePoint = false;
    bool m_isProgressConnection = false;
    QPointer<tavoViewerToolbar> m_toolbar;
    QList<QPointer<QAction>> m_moveActions;

    // Per-viewer display settings
    bool m_hasStatusBar = true;
    bool m_hasProgressBar = true;
    bool m_isSpread = false;
    bool m_firstPageIsCover = false;
    bool m_isRtl = false;
    bool m_isOpenSubFolders = true;
    qint32 m_trimmingMargin = 0;
    float m_autoTrimTolerance = 0.1f;
    quint32 m_interpolation = 3;
    bool m_showPixelsWhenZoomingIn = false;
    qint64 m_scalingOption = 0;
    qint64 m_scalingOptionButton = 0;
    float m_zoomFactor = 1.0f;
    float m_flowViewLastZoomFactor = 1.0f;
    qint64 m_sortOrder = 0;
    int m_thumbnailsStyle = 0;
    double m_thumbnailSize = 256;
    bool m_progressBarIsAutoHide = true;
    qint64 m_progresBarAutoHideSeconds = 3;
    bool m_isRemoconConnected = false;

    // Effects: workers read copies taken under this lock.
    mutable QMutex m_effectsLock;
    std::optional<QVariantMap> m_viewerEffects;
    std::optional<QVariantMap> m_itemEffects;
    // Made once in the constructor and never swapped: page sources keep the one they got.
    const std::shared_ptr<viewerItemSettings> m_itemSettings;
    // Copies the effects and the trimming mode and tolerance into m_itemSettings.
    void publishItemSettings();

    // Window information
    int m_statusKind = -2;
    QString m_statusText;
    bool m_indicatorOn = false;
    bool m_loadingStatusViewShown = false;

    // Observation, delays, sheets
    std::unique_ptr<settingsRepeatFilter> m_repeatFilter;
    QList<platform::UserDefaults::Token> m_settingsTokens;
    QList<platform::NotificationCenter::Token> m_notificationTokens;
    std::unique_ptr<platform::Coalescer> m_historySaveDelay;
    struct pendingPassword;
    std::shared_ptr<pendingPassword> m_pendingPassword;
};
