#pragma once

#include "display/displayViewerInterface.h"
#include "display/layoutConstraint.h"
#include "document/documentViewerInterface.h"
#include "document/imaging/keptBitmap.h"
#include "document/viewerControllerInterface.h"
#include "locations/viewerHistoryState.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/commonIntervalController.h"
#include "ui/tavoDefaultTypeWindowController.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerDisplayMaker.h"
#include "viewer/viewerHistoryService.h"
#include "viewer/viewerLoupe.h"

#include <QEasingCurve>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class shellServices;
class QAction;
class QKeyEvent;
class QProgressBar;
class effectsDictionary;
class ftpManager;
class QPropertyAnimation;
class introController;
class loadingController;
class progressBarController;
class thumbnailsController;
class messageController;
class pageMoveController;
class statusBarController;
class tavoViewerToolbar;
class transitionWaitOperations;
struct deleteFileRequest;
class settingsRepeatFilter;
namespace platform {
class Clock;
class Coalescer;
class DispatchQueue;
class UndoManager;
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
    // Makes the loupe window on its first use; without it the loupe switch shows nothing.
    std::function<std::unique_ptr<viewerLoupe>(viewerController& viewer)> makeLoupe;
};

// The controller of one viewer window or tab: the document it shows, the display view that draws it,
// its window, the settings it follows and its reading-history saves. Main thread only, unless an
// operation says otherwise. Its concerns live in one source file each (viewerController*.cpp).
class viewerController : public tavoDefaultTypeWindowController,
                         public viewerControllerInterface,
                         public documentViewerInterface,
                         public displayViewerInterface,
                         public tavoViewerToolbarDelegate {
    Q_OBJECT
public:
    // The environment new viewers get unless one is given; the application installs the real one.
    static void setDefaultEnvironment(viewerEnvironment environment);
    static viewerEnvironment defaultEnvironment();
    // A book named alone on the command line, read ahead as the program starts, has its first page
    // decoded for the screen now if a viewer will open it afresh in the page view: no reading-history
    // record for it, and a scaling the page view shows. Called once the settings and the default
    // environment are installed.
    static void decodeFirstPageAhead(const QString& path);
    // The box decodeFirstPageAhead will tell, guessed before the application object exists: the X
    // server's primary screen and the stored scaling option. nullopt when unsure or not shown by the
    // page view. Any thread.
    static std::optional<pageDrawBox> guessedScreenDrawBox();

    // ===== Core: creation, window set-up, settings, display views =====
    // files: null for an empty viewer (init), else the items to open with openEvent.
    viewerController(shellServices* owner, const QVariantList* files, int openEvent,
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
    // A wheel turn from a display view: the main view decides the direction.
    void moveByScrollEvent(QWheelEvent* event) override;
    // The height of the window's frame above the main view.
    float titlebarHeight() const;
    std::shared_ptr<platform::Clock> timerClock() const { return m_environment.timerClock; }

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
    void moveAtThumbnailsTo(qint64 index) override;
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
    bool canAccessReadGroup() const override;
    bool canAccessReadGroupWithoutSheets() const override;
    bool canMovePageAtToolBar() const;
    bool canMovePage() const override;
    bool getValidOfMenuItemWhileWork() const override;
    bool getValidOfThumbnailsMenuItem() const;
    bool canSharing() const;
    QString getThumbnailsTitle() const;
    // The sender scrollPageUp and scrollPageDown get from keys: not nil, so the scroll is not animated.
    static QObject* keyEventSender();
    // The window-local Move Previous / Move Next pair, bound to Left and Right.
    QList<QAction*> moveActions() const;
    // Every window-local row: the move pair, skip and shift (122 … 125) and the thumbnail rows
    // (1208, 1209), whose keys would take a browser list's arrows if they were application-wide.
    QList<QAction*> windowLocalActions() const;
    // Main view state that the gates read.
    bool isSwipeAnimated() const override;
    void processCompletionGestureSwipe() override;
    bool isSharing() const override { return m_isSharing; }
    bool isGenerateIcon() const override { return m_isGenerateIcon; }
    bool isProgressConnection() const { return m_isProgressConnection; }
    bool isProgressSelectingPoint() const { return m_isProgressSelectBlackPoint || m_isProgressSelectWhitePoint; }
    bool isResizingBars() const override;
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
    // The toolbar changed between icons and text: the window's content area changed size, so the
    // pages are drawn at full quality again.
    void didChangeDisplayMode(tavoViewerToolbar* toolbar) override;
    void waitUntilCompleteMessage() override;
    QString getDisplayCurrentPageNumberString(bool spread) const override;
    // The title as last computed; the window shows it while its title bar is shown.
    QString keptTitle() const { return m_windowTitle; }
    // The toolbar is shown (its own hidden flag: an unshown window reports every child invisible).
    bool isToolbarShown() const;
    // The window has no toolbar button, so the title always follows the page.
    bool showsToolbarButton() const { return false; }
    introController* introCtr() const;
    bool isDisplayIntroView() const;

    // ===== Display settings =====
    bool isSpread() const override { return m_isSpread; }
    void setIsSpread(bool value);
    bool firstPageIsCover() const { return m_firstPageIsCover; }
    void setFirstPageIsCover(bool value);
    bool isRtl() const override { return m_isRtl; }
    void setIsRtl(bool value);
    bool isOpenSubFolders() const override { return m_isOpenSubFolders; }
    void setIsOpenSubFolders(bool value);
    void toggleSpread(QObject* sender = nullptr);
    void toggleRtl(QObject* sender = nullptr);
    void toggleFirstPageIsCover(QObject* sender = nullptr);
    void toggleOpenSubFolders(QObject* sender = nullptr);
    int trimmingMargin() const override { return m_trimmingMargin; }
    void setTrimmingMargin(int margin);
    // Turns automatic trimming on (undoably) or off (not undoably).
    void toggleAutoTrim(QObject* sender = nullptr);
    void revertAutoTrimmingMargin();
    float autoTrimTolerance() const override { return m_autoTrimTolerance; }
    void setAutoTrimTolerance(float tolerance);
    // The sender's tag is the tolerance in hundredths.
    void changeAutoTrimTolerance(QObject* sender);
    void changeAutoTrimToleranceFromInteger(qint64 percent);
    // Asks for the tolerance in hundredths on a sheet.
    void changeAutoTrimToleranceWithUserInput(QObject* sender = nullptr);
    int interpolation() const override { return static_cast<int>(m_interpolation); }
    void setInterpolation(quint32 interpolation);
    // The sender's tag less 150 is the interpolation (152 low, 153 high, 154 medium).
    void changeInterpolation(QObject* sender);
    bool setStateOfQualityMenuItem(QAction* item) const;
    bool showPixelsWhenZoomingIn() const override { return m_showPixelsWhenZoomingIn; }
    void setShowPixelsWhenZoomingIn(bool value);
    void toggleShowPixelsWhenZoomingIn(QObject* sender = nullptr);
    qint64 sortOrder() const { return m_sortOrder; }
    void setSortOrder(qint64 order);
    // The sender is the chosen item (a QAction as QObject*): its index in its menu is the order, less
    // the title item in the toolbar's pull-down.
    void changeSortOrder(const QVariant& sender) override;
    // The window's undo manager (null without a window).
    platform::UndoManager* undoManager() const;

    // ===== Scaling and zoom =====
    int scalingOption() const override { return static_cast<int>(m_scalingOption); }
    // Stores an option of 0 … 4 (others are ignored), keeps "scalingOption" for the next viewer
    // (free zoom never), sets the page view's scrollers and the toolbar; never switches the display.
    void setScalingOption(qint64 option);
    // The same, refitting the page view shown and keeping its visible point when recenter is YES.
    void setScalingOption(qint64 option, bool recenter, bool inCursorPosition, bool resizeFrame);
    qint64 scalingOptionButton() const { return m_scalingOptionButton; }
    void setScalingOptionButton(qint64 option);
    void fitToWindow(QObject* sender = nullptr);
    void fitToWidth(QObject* sender = nullptr);
    void actualSize(QObject* sender = nullptr);
    void continuousScroll(QObject* sender = nullptr);
    // Toolbar segments: the sender carries the segment's tag (property "tag").
    void pushImageScaling(QObject* sender);
    void pushZoomInOut(QObject* sender);
    void zoomIn(QObject* sender = nullptr);
    void zoomOut(QObject* sender = nullptr);
    bool canZoomInOut() const;
    // The zoom of the display shown: the page view's, else the strip's; 1 when neither is shown.
    float currentViewZoomFactor() const;
    float displayZoomFactor() const { return currentViewZoomFactor(); }
    void processZoomInOut(float zoom, bool inCursorPosition, bool resizeFrame);
    float zoomFactor() const override { return m_zoomFactor; }
    void setZoomFactor(float zoom) override;
    // The page area's end of a pinch.
    void setScalingOption(int option) override { setScalingOption(qint64(option)); }
    void setZoomFactorWithFlowView(float zoom);
    float flowViewLastZoomFactor() const { return m_flowViewLastZoomFactor; }
    // Refits and redraws the page view shown, or reloads the strip shown.
    void updateDisplayView();
    bool toggleCheckScalingMenuItem(QAction* item, qint64 option) const;

    // ===== Effects (viewerControllerEffects.cpp) =====
    // Copies of the two dictionaries; empty before the first book has opened.
    QVariantMap viewerEffects() const;
    QVariantMap itemEffects() const;
    bool hasViewerEffects() const { return m_hasViewerEffects; }
    bool hasItemEffects() const { return m_hasItemEffects; }
    // The live dictionaries the effects panel binds to; they live as long as the viewer.
    effectsDictionary* viewerEffectsDictionary() const { return m_viewerEffects; }
    effectsDictionary* itemEffectsDictionary() const { return m_itemEffects; }
    // Installs a dictionary, completing the keys it lacks; an equal one changes nothing.
    void setViewerEffects(const QVariantMap& effects);
    void setItemEffects(const QVariantMap& effects);
    // Copies a stored dictionary's keys into the installed one with undo registration suspended.
    void restoreViewerEffects(const QVariantMap& effects);
    void restoreItemEffects(const QVariantMap& effects);
    void toggleSpreadPageShadow(QObject* sender = nullptr);
    void toggleAutoLevel(QObject* sender = nullptr);
    void toggleBlur(QObject* sender = nullptr);
    void toggleSharpen(QObject* sender = nullptr);
    void toggleUnsharpenMask(QObject* sender = nullptr);
    void toggleGrayscale(QObject* sender = nullptr);
    void toggleInvertColor(QObject* sender = nullptr);
    void toggleColorize(QObject* sender = nullptr);
    // Writes the inverse of key's boolean value; nothing before the dictionary is installed.
    void toggleEffect(const QString& key, effectsDictionary* dict);
    bool isEffect(const QString& key, const effectsDictionary* dict) const;
    void initializeEffects(QObject* sender = nullptr);
    void restoreToDefaultEffects(QObject* sender = nullptr);
    // last: the whole-window and the page dictionaries before a restore.
    void revertToLastEffects(const QVariantList& last);
    void saveCurrentAsDefaultEffects(QObject* sender = nullptr);
    // Shows or hides the shared effects panel (menu or toolbar) and sets the toolbar button's state.
    void toggleEffectsHUD(QObject* sender = nullptr);
    void resetColorizeColor();
    // Remakes the colorize map from the page effects into the settings the pages read.
    void updateCiColorMap();
    // Remakes the pages' effects and trimming a moment after the last change.
    void updateEffectsWithDelay();
    void updateEffects();
    void didFinishUpdatePreloadData() override;
    // YES from updateEffects() until the re-made pages are in.
    bool isRemakingEffects() const { return m_isRemakingEffects; }
    void registerUndoToggleEffect(const QString& key, effectsDictionary* target);
    void doRegisterUndoToggleEffect(
        const QString& key, const QVariant& value, const QString& title, effectsDictionary* target);
    bool isProgressSelectBlackPoint() const override { return m_isProgressSelectBlackPoint; }
    bool isProgressSelectWhitePoint() const override { return m_isProgressSelectWhitePoint; }
    void setIsProgressSelectBlackPoint(bool value) override;
    void setIsProgressSelectWhitePoint(bool value) override;
    // A picked grey level 0 to 255 for the black or white point being picked.
    void updateAutoLevelPoint(int level);
    // The settings this viewer's pages read on worker threads: one object for the viewer's life,
    // its values replaced whenever the effects or the trimming change.
    std::shared_ptr<viewerItemSettings> itemSettings() const override;
    // The page area as the page view draws pages; with the loupe on or the strip shown, pages keep
    // their full size.
    void setPageDrawBox(const pageDrawBox& draw) override;
    bool isSpreadPageShadow() const override;
    float spreadPageShadowWidth() const override;

    // ===== Thumbnails area (viewerControllerThumbnails.cpp) =====
    thumbnailsController* thumbnailsCtr() const;
    int thumbnailsStyle() const override { return m_thumbnailsStyle; }
    void setThumbnailsStyle(int style);
    // The sender's tag is the style: 0 bar, 1 collection.
    void changeThumbanilsStyle(QObject* sender);
    void resetThumbnailSize(QObject* sender = nullptr);
    // Clamped to 100…512; a value that is not finite is ignored.
    void setThumbnailSize(double size) override;
    double thumbnailSize() const override { return m_thumbnailSize; }
    bool hasThumbnails() const override;
    // The position bar and the attached area, in window coordinates (y down).
    QRectF thumbnailsRect() const override;
    void reloadThumbnails();
    void renewThumbnails();
    // Remakes the thumbnails for a new layout (direction or page order).
    void renewThumbnailsWithLayouts();
    void remakeThumbnails(QObject* sender = nullptr);
    void updateThumbnailsOriginY();
    void updateThumbnailsBackground();
    void showThumbnails(QObject* sender = nullptr);
    void hideThumbnails(QObject* sender) override;
    // A vertical swipe: its start, each step (amount −1…1, direction 1 or 2) and its end.
    void startShowThumbnails();
    void startHideThumbnails();
    void doAnimateThumbnailsWithAmount(float amount, int direction);
    void completeAnimateThumbnails(bool finished);
    void toggleThumbnails(bool onlyStart);
    // show attaches the area, else removes it.
    void doToggleThumbnails(bool show, bool animated, bool onlyStart);
    bool isProgressAnimationOfThumbnails() const override
    {
        return m_isProgressSwipeAnimationOfThumbnails || m_isProgressTransitionAnimationOfThumbnails;
    }
    bool thumbnailsIsChangingLayout() const;
    bool isThumbnailsAnimating() const { return isProgressAnimationOfThumbnails(); }
    bool isThumbnailsChangingLayout() const { return thumbnailsIsChangingLayout(); }
    void updateThumbnailsWithDelay();
    void updateThumbnailsWithScrollToCurrentIndex() override;
    // point in the main view's coordinates; only x counts.
    void scrollToPointInThumbnails(const QPointF& point);
    // Scrolls the thumbnails to the one chosen last.
    void scrollThumbnailsToLastIndex();
    bool isShownThumbnails() const { return m_isShownThumbnails; }
    void setIsShownThumbnails(bool value) { m_isShownThumbnails = value; }
    bool hadProgressBar() const { return m_hadProgressBar; }
    void setHadProgressBar(bool value) { m_hadProgressBar = value; }
    // The area's placement rules while it follows them; none during its animations.
    const std::optional<QList<layoutConstraint>>& thumbnailsConstraints() const { return m_thumbnailsConstraints; }
    // The running slide, swipe return or style change of the area, if any.
    QPropertyAnimation* thumbnailsAnimation() const;

    // ===== Position bar (viewerControllerProgressBar.cpp) =====
    progressBarController* progressBarCtr() const;
    bool hasProgressBar() const { return m_hasProgressBar; }
    bool isDisplayProgressBar() const override;
    QRectF progressBarFrame() const override;
    int progressBarPosition() const override;
    float progressBarHeight() const override;
    void setProgressBarHeight(double height);
    void setProgressBarPosition(int position);
    // The sender's tag is the position: 0 top, 1 bottom.
    void changeProgressBarPosition(QObject* sender);
    void toggleProgressBar(QObject* sender = nullptr);
    void setProgressBarIsAutoHide(bool value);
    void setProgresBarAutoHideSeconds(qint64 seconds);
    bool progressBarIsAutoHide() const { return m_progressBarIsAutoHide; }
    void doToggleProgressBar(bool show);
    void refreshProgressBar();
    void updateProgressBarWithMovePage() override;
    void updateProgressBarFrame();
    void shouldShowProgressBar();
    void shouldHideProgressBar();
    qint64 progressBarLastSelectedIndex() const;
    bool isMouseInProgressBar() const;
    bool isResizeProgressBar() const;
    void setIsResizeProgressBar(bool value);
    const QList<layoutConstraint>& progressBarConstraints() const { return m_progressBarConstraints; }

    void continueSlideshow();
    void stopSlideshow();
    void checkSlideshow();
    void toggleIntroView(bool show);
    void updateLoupe(QObject* sender) override;
    bool pageViewIsAnimated() const override;

    // ===== Loupe (viewerControllerLoupe.cpp) =====
    bool isLoupe() const { return m_isLoupe; }
    // Stores a changed switch and updates the loupe; an unchanged one does nothing.
    void setIsLoupe(bool value);
    void toggleLoupe(QObject* sender = nullptr);
    // The loupe is switched on and its window shows.
    bool isDisplayLoupe() const;
    void setLoupeIsOptionDown(bool down);
    viewerLoupe* loupeCtr() const { return m_loupeCtr.get(); }

    // ===== Loading progress and sheets (viewerControllerProgress.cpp) =====
    void setupProgressIndicatorType(int type) override;
    int progressIndicatorType() const override;
    void updateProgressIndicator(double percentage) override;
    // A sheet is attached to the viewer window.
    bool hasSheet() const;
    pageMoveController* pageMoveCtr() const;
    bool hasPageMoveSheet() const;
    // The go-to sheet's page as an index while it is attached, else the not-found index.
    qint64 pageMoveTargetIndex() const;
    // Asks for a page on the go-to sheet and moves there on OK.
    void moveToPage(QObject* sender = nullptr);
    // Asks for the skip count on the number sheet and stores it on OK.
    void changeSkipPagesWithUserInput(QObject* sender = nullptr);

    void pauseAnimationGif() override;
    void checkCanHideCursor(QObject* sender);
    void shouldHideCursor() override;
    void updateAnimationGifInfo() override;
    void updateBlackAndWhitePoint() override;
    void sharingCurrentItem(QObject* sender);
    void cancelSharing();
    void cancelGenerateIcon();
    void checkShouldContinueSlideshow();
    bool canOpenAccessoryView() const;

    // ===== Rotate, flip and reset (viewerControllerTransform.cpp) =====
    // Menu actions: tag 141 (140 counter-clockwise, 130 flips) acts on the current page, any other
    // tag is the batch option (0 even page numbers, 1 odd page numbers, 2 all).
    void rotateClockwise(QObject* sender);
    void rotateCounterClockwise(QObject* sender);
    void flipHorizontal(QObject* sender);
    void flipVertical(QObject* sender);
    // Toolbar segments 141/140 and 130/131 on the current page.
    void pushRotateLeftRight(QObject* sender);
    void pushFlipHorizontalVertical(QObject* sender);
    // direction 0 clockwise, 1 counter-clockwise; axis 0 horizontal, 1 vertical.
    void rotateWithDirection(int direction, qint64 index);
    void rotateImageAtIndex(qint64 index, int direction) override;
    void rotateImageOfItem(const std::shared_ptr<ReadItem>& item, int direction) override;
    void rotateFilesWithDirection(int direction, qint32 option);
    void flipImageAtIndex(qint64 index, int axis) override;
    void flipImageOfItem(const std::shared_ptr<ReadItem>& item, int axis) override;
    void flipFilesWithDirection(int axis, qint32 option);
    void resetTransform(QObject* sender = nullptr);
    void resetTransformOfItem(const std::shared_ptr<ReadItem>& item) override;
    void resetTransformAtIndex(qint64 index) override;
    void resetTransformAll(QObject* sender = nullptr);
    // The object undo actions of the open document are registered against; replaced per opening.
    QObject* undoTarget() const { return m_undoTarget; }

    // ===== Page queries (main thread) =====
    qint64 currentIndex() const;
    qint64 numberOfItems() const;
    qint64 lastIndex() const;
    bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const;

    // ===== Animated pages (viewerControllerAnimation.cpp) =====
    void resumeAnimationGif();
    // The shown display's animation is paused (NO without one that can pause).
    bool isPauseAnimationGif() const;
    void togglePlayPauseAnimationGif(QObject* sender = nullptr);
    // Segments 300 back, 301 play or pause, 302 forward.
    void toggleAnimationGifButton(QObject* sender);
    void moveBackFrame(QObject* sender = nullptr);
    void moveNextFrame(QObject* sender = nullptr);
    void doMoveFrame(int direction);
    bool containsAnimationGif() const;
    void setContainsAnimationGif(bool value);
    std::shared_ptr<ReadItem> gifKeyItem() const override { return m_gifKeyItem; }
    void setGifKeyItem(const std::shared_ptr<ReadItem>& item);
    void updateGifKeyItem();
    void toggleAnimationGifHUD(QObject* sender = nullptr);

    // ===== Slideshow and pointer (viewerControllerSlideshow.cpp) =====
    void shouldShowCursor() override;

    // ===== Dragging a page out (viewerControllerDragging.cpp) =====
    // Drags the page at index out of the window from view, copy only; nothing for an index outside
    // the pages or a page that gives nothing to drag. Returns when the drag has ended.
    void startDraggingAtView(QWidget* view, const QPointF& point, qint64 index) override;
    void hideCursorInScreen();
    void toggleSlideshow(QObject* sender = nullptr);
    // The sender's tag is the interval in seconds.
    void changeSlideshowInterval(QObject* sender);
    void changeSlideshowIntervalWithUserInput(QObject* sender = nullptr);
    void changeSlideshowIntervalToTime(qint64 seconds);
    void startSlideshow();
    bool isSlideshow() const override { return m_isSlideshow; }
    void setIsSlideshow(bool value);
    bool wasSlideshow() const { return m_wasSlideshow; }
    commonIntervalController* intervalController() const { return m_intervalController; }
    // The seconds the page timer and the pointer timer wait, from the stored settings.
    static qint64 slideshowTimerSeconds();
    static qint64 cursorAutoHideTimerSeconds();
    // The last message this viewer put up (slideshow start, stop and restart).
    QString lastViewerMessage() const { return m_lastViewerMessage; }
    void printPageView(const QVariant& sender) override;

    // ===== File actions: reveal, copy and Move to Trash (viewerControllerFileActions.cpp) =====
    void revealInFinder(QObject* sender = nullptr);
    void revealInBrowser(QObject* sender = nullptr);
    // Shows the file of the page at index (the document file for an archive or PDF page, its outer
    // archive when nested); nothing on a server or without a path.
    void revealInFinderAtIndex(qint64 index) override;
    void revealInBrowserAtIndex(qint64 index) override;
    void revealInFinderWithPath(const QString& path);
    void revealInBrowserWithPath(const QString& path);
    // The file the page's actions concern, read from the document's current source; null when
    // there is none.
    QString getOpenPathAtIndex(qint64 index) const;
    // The current page on the clipboard, made lazily; only while pages can be moved.
    void copy(QObject* sender = nullptr);
    void deleteFile(QObject* sender);
    void deleteFile(const QVariant& sender) override;
    void deleteFileAtLocal();
    void doDeleteFileAtIndex(qint64 index) override;
    // Asks (unless "alertBeforeDeleteFileInViewer" is off) with the pages concerned highlighted.
    void deleteFileAtLocalPath(const deleteFileRequest& request);
    void processDeleteFileAtLocalPath(const deleteFileRequest& request);
    void doDeleteFileAtLocalPath(const deleteFileRequest& request);
    // Undo of a Move to Trash: [trashed path, former path, area, start, end].
    void revertFilesInPathArray(const QVariantList& record);
    void hideSelectionArea();
    // Writes the pages of a drag on "tavoPasteboard" into destination (in the background) and
    // answers their names; null when none goes.
    QStringList getNamesOfPromisedFilesDroppedAtDestination(const QUrl& destination);
    bool validateRevealItem(QAction* item);
    bool validateCopyItem(QAction* item);
    bool validateDeleteFileItem(QAction* item);

    // ===== Bookmarks =====
    void toggleBookmark(QObject* sender = nullptr);
    void toggleBookmarkAtItem(const std::shared_ptr<ReadItem>& item) override;
    void toggleBookmarkAtIndex(qint64 index);
    void removeBookmarkAtIndex(qint64 index);
    void addBookmarkAtIndex(qint64 index);
    // "Delete Bookmark" for a bookmarked page, else "Add Bookmark".
    QString getToggleBookmarkTitleAtIndex(qint64 index) const override;
    // The position bar redraws its marks.
    virtual void updateProgressBar();
    // An attached thumbnails area redraws the page's thumbnail.
    virtual void updateThumbnailsItem(const std::shared_ptr<ReadItem>& item);

    // ===== Image loading indicator and status line =====
    bool hasImageLoadingIndicator() const override;
    void addImageLoadingIndicator() override;
    void removeImageLoadingIndicator() override;
    void refreshImageLoadingIndicator();
    QWidget* imageLoadingIndicatorView() const;
    bool hasStatusBar() const { return m_hasStatusBar; }
    statusBarController* statusBarCtr() const { return m_statusBarCtr.get(); }
    void toggleStatusBar(QObject* sender);
    void toggleStatusBar();
    void showStatusBar();
    void hideStatusBar();
    void updateStatusBar() override;
    void updateStatusBarAtFlowViewCtr();
    void updateStatusBarAPageViewCtr();
    void updateStatusBarWithZoomFactor(const QList<std::shared_ptr<ReadItem>>& items, float zoomFactor);
    void showNoPagesOnStatusBar();
    // Title bar, address box, position bar and status line, on the main queue; any thread.
    void updateInformation() override;

    // ===== Loading overlay and message HUD =====
    void toggleLoadingStatusView(bool show, int category);
    bool isDisplayLoadingStatusView() const;
    loadingController* loadingCtr() const;
    void toggleMessageView(bool show, bool animate);
    void displayMessageView(const QString& message, int category);
    bool isDisplayMessageView() const;
    messageController* messageCtr() const;
    // The loading overlay gets the text too while it is on screen; any thread.
    void displayAddressBox(const QString& text) override;

    // A menu command this viewer performs: its action name, what it does and how its item is
    // validated (null: always enabled). Each concern file keeps its own table.
    struct viewerAction {
        const char* name;
        void (viewerController::*perform)(QObject* sender);
        bool (viewerController::*validate)(QAction* item);
    };
    static const QList<viewerAction>& transformActions();
    static const QList<viewerAction>& animationActions();
    static const QList<viewerAction>& slideshowActions();
    static const QList<viewerAction>& effectsActions();
    static const QList<viewerAction>& loupeActions();
    static const QList<viewerAction>& pageMoveActions();
    static const QList<viewerAction>& barActions();
    static const QList<viewerAction>& thumbnailsActions();
    // Display settings, zoom, sort, files and sub-files, printing and the page-command rows
    // (viewerControllerMenuValidation.cpp).
    static const QList<viewerAction>& menuValidationActions();
    static const QList<viewerAction>& fileActions();

    // ===== Window delegate (viewerControllerWindowDelegate.cpp) =====
    // Seconds after the last move or resize before the window's place is stored.
    static constexpr double windowStateSaveDelay = 0.5;
    // Seconds after the last resize outside a live resize (maximising, full screen) before pages
    // are drawn at full quality again.
    static constexpr double qualityRestoreDelay = 0.2;
    // Seconds after becoming main before the thumbnail keys follow this viewer.
    static constexpr double thumbnailShortcutDelay = 0.05;
    void windowWillClose();
    // Stores where the window stands ("viewerLastOrigin", not in full screen) and its screen
    // ("viewerLastScreenFrame"); the next viewer opens there while that screen is attached.
    void saveRestorableState();
    void windowWillEnterFullScreen();
    // Hides the status line and the toolbar, to come back when full screen ends or the window closes.
    void windowDidEnterFullScreen();
    void windowDidExitFullScreen();
    // Puts back what full screen hid, then applies the title-bar setting.
    void resotreToolBarAndStatusBar();
    bool toolBarIsHiddenInFullscreen() const { return m_toolBarIsHiddenInFullscreen; }
    bool statusBarIsHiddenInFullscreen() const { return m_statusBarIsHiddenInFullscreen; }
    void windowDidBecomeMain() override;
    void windowDidResignMain() override;
    // The window's live resize: its start, each step and its end.
    void windowWillStartLiveResize();
    void windowDidResize();
    void windowDidEndLiveResize();
    void observeWindowResize();

    // ===== Menu actions this controller performs itself =====
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;
    // The bookmark and status-line menu actions.
    static bool isOwnMenuAction(const QString& name);
    void performOwnMenuAction(const QString& name, QAction* sender);
    // Validates item when it carries one of those actions; nothing otherwise.
    std::optional<bool> validateOwnMenuItem(QAction* item);

    // ===== Remote control (viewerControllerRemocon.cpp) =====
    // Switches the remote control on or off (nothing while the document loads).
    void toggleVellomirConnection(QObject* sender = nullptr);
    // The switch's title: what the next choice does.
    static bool validateVellomirConnectionItem(QAction* item);
    // The row under the switch: who is connected, hidden while nobody is; never chosen.
    static bool validateRemoconPeersItem(QAction* item);
    // Brings that row of this window's menu up to date.
    void refreshRemoconPeersRow();
    // The remote control's connection messages, heard by every viewer.
    void remoconIsConnected();
    void remoconIsDisconnected();
    // 0 shows "Connected.", 1 "Disconnected.", other codes nothing; then ends the connecting state
    // and closes the connection overlay.
    void closeBTLoadingStatusView(int message);
    // Stops the remote control (a pending connection ends as a disconnection).
    void stopRemoteControl();
    bool isRemoconConnected() const { return m_isRemoconConnected; }
    void setIsRemoconConnected(bool value) { m_isRemoconConnected = value; }
    void setIsProgressConnection(bool value) { m_isProgressConnection = value; }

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
    // A fresh local book (one file, no history record, shown in the page view) starts its listing
    // before the window is built; the group listing it, or none when the book opens the usual way
    // after the window. Its first page is asked for at once, made for the screen's box
    // (firstPageAsked), unless there is no screen.
    std::shared_ptr<readItemSourceGroupInterface> listFreshBookBeforeWindow(
        const QVariantList& files, int openEvent, bool& firstPageAsked);
    // Before the window exists: tells the pages a draw box of the whole primary screen, at
    // the scaling option, marked as the screen's. False when there is no screen.
    bool expectScreenDrawBox();
    // Whether path, named alone, opens as a book afresh (not an image, no reading-history record), so
    // that it is listed before its window and its first page made for the screen.
    static bool opensAfresh(const QString& path, const viewerEnvironment& environment);
    // The draw box of the whole primary screen at a scaling option, marked as the screen's; none
    // without a screen.
    static std::optional<pageDrawBox> screenDrawBox(qint64 scalingOption);
    // The display view a scaling option shows in with an environment's displays: 0 the page view,
    // 1 the strip (the page view when no strip can be made).
    static int displayViewCategory(qint64 scalingOption, const viewerEnvironment& environment);
    // Asks the listing to make the first page as soon as it is listed. That page is made before the
    // opening completes, so the effects the user keeps as defaults are installed first: a fresh book
    // has no record of its own to install others, and its first page is drawn with them.
    void makeFirstPageWhenListed(readItemSourceGroupInterface& group);
    // openFile, adopting a listing already under way when one is given.
    void openFile(
        const QVariantList& files, int openEvent, const std::shared_ptr<readItemSourceGroupInterface>& listing);
    // The settings a listing and its pages read (sub-folders, sort order, display, trimming), without
    // touching a widget.
    void readListingSettings();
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
    // Display settings
    // value when it suits the setting key (scaling option, sort order, tolerance, interpolation),
    // else the key's registered default. Without a value, the stored setting is checked.
    static QVariant checkedSetting(const QString& key, const std::optional<QVariant>& value = std::nullopt);
    // A layout setting changed: the current page is shown again with transition.
    void reloadForLayoutChange(int transition);
    void followDirectionChange();
    // Window information
    struct titleParts {
        // The name part of the title ("New Viewer" without a named source).
        QString name;
        // The file the window represents; empty for FTP sources and without a source.
        QString representedPath;
        bool hasSource = false;
    };
    titleParts currentTitleParts() const;
    QString currentTitle() const;
    // Sets the native title from the kept one: empty while the title bar is hidden or in full screen.
    void applyWindowTitle();
    // The address box (and a shown loading overlay) get text on the main thread. A document's
    // progress message (isProgress) is dropped once its opening has failed.
    void showAddressText(const QString& text, bool isProgress);
    // Pages and navigation
    void endRunningTransition();
    // Transform, animation and slideshow
    const viewerAction* findViewerAction(const QString& name) const;
    bool validateTransformItem(QAction* item);
    bool validateAnimationPlayItem(QAction* item);
    bool validateAnimationFrameItem(QAction* item);
    bool validateAnimationHudItem(QAction* item);
    bool validateEffectsHudItem(QAction* item);
    bool validateSlideshowItem(QAction* item);
    bool validateSlideshowIntervalItem(QAction* item);
    bool validateSlideshowOtherItem(QAction* item);
    bool validateLoupeItem(QAction* item);
    bool validateMoveToPageItem(QAction* item);
    bool validateSkipPagesItem(QAction* item);
    bool validateSkipPagesOtherItem(QAction* item);
    // Shows, places and fills the loupe at the pointer, or hides it.
    void showLoupeAtPointer();
    void hideLoupe();
    // The viewer window becoming or ceasing to be active updates the loupe.
    void watchWindowActivation();
    // Asks for a whole number of type on the number sheet, starting at value; accepted gets it on OK
    // while the viewer lives.
    void beginIntervalSheet(int type, qint64 value, const std::function<void(viewerController&, qint64)>& accepted);
    bool validateThumbnailsItem(QAction* item);
    bool validateBarItem(QAction* item);
    // Menu validation (viewerControllerMenuValidation.cpp). The tag stage rewrites the rows whose
    // action follows the reading direction or the position bar; nothing for other tags.
    std::optional<bool> validateTaggedMenuItem(QAction* item, int tag);
    bool validateThumbnailsTaggedItem(QAction* item, int tag);
    bool validateMenuItemByAction(QAction* item, const QString& name, int tag);
    bool validatePageCommandItem(QAction* item);
    // A layout switch's row: checked while the field is on.
    template <bool viewerController::*on> bool validateDisplayToggleItem(QAction* item);
    bool validateAutoTrimItem(QAction* item);
    bool validateToleranceItem(QAction* item);
    bool validateToleranceOtherItem(QAction* item);
    bool validateZoomItem(QAction* item);
    bool validateSortOrderItem(QAction* item);
    bool validatePrintItem(QAction* item);
    bool validateFileItem(QAction* item);
    bool validateSubfileItem(QAction* item);
    // Shows the page again after a transformation: the strip's cell, or the current spread.
    void redisplayTransformedIndex(qint64 index);
    void redisplayCurrentPage();
    void registerTransformUndo(const QString& actionName, std::function<void()> undo);
    // Drops the undo actions of the document that was open and starts a fresh target.
    void renewUndoTarget();
    void showViewerMessage(const QString& text, int category);
    // The tag of a menu item or toolbar segment; 0 without a sender.
    static int senderTag(const QObject* sender);
    // A preset count row of a number menu (slideshow seconds, skipped pages): checked while the
    // setting holds its tag. The Other row: checked with the count in its title while the setting
    // holds none of the presets.
    static void validatePresetItem(QAction* item, const QString& key);
    static void validateOtherItem(
        QAction* item, const QString& key, std::span<const qint64> presets, const QString& unit);
    void setupNavigationInput();
    // Puts the window's own move pair in its Go menu in place of the shared rows, once the menus are filled.
    void placeMoveActionsInGoMenu();
    void validateMoveActions();

    QPointer<shellServices> m_owner;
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
    // The book was listed while the window was built: its listing may be placed before the window shows.
    bool m_placesListingBeforeShow = false;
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
    QPointer<QObject> m_toleranceSheet;
    QList<QPointer<QAction>> m_moveActions;
    std::shared_ptr<ReadItem> m_gifKeyItem;
    bool m_containsAnimationGif = false;
    bool m_isSlideshow = false;
    bool m_wasSlideshow = false;
    QPointer<commonIntervalController> m_intervalController;
    bool m_isLoupe = false;
    pageDrawBox m_pageDrawBox;
    // Stores the draw box pages read, with the pages on screen kept at full size while the loupe
    // is on or the page view draws them larger than its area, and has kept pages made again.
    void applyPageDrawBox();
    // Before the page view has said what it draws: the box it will draw at, from the window's layout
    // at the size the window opens at, the scaling option and the screen's pixel ratio.
    void expectPageDrawBox();
    // A page change is being put on screen and its preload follows: that pass makes the changed
    // pages again, so the draw box only notes that it changed.
    bool m_holdKeptRemake = false;
    bool m_keptRemakeHeld = false;
    std::unique_ptr<viewerLoupe> m_loupeCtr;
    // Hands the window's activation changes and pointer moves to the loupe while it is switched on.
    QPointer<QObject> m_loupeWatcher;
    QPointer<pageMoveController> m_pageMoveCtr;
    std::unique_ptr<platform::Coalescer> m_slideshowTimer;
    // The pending pointer hide on the timer clock, 0 when none.
    quint64 m_hideCursorTimer = 0;
    QPointer<QObject> m_undoTarget;
    QString m_lastViewerMessage;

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

    // Thumbnails area and position bar
    QPointer<thumbnailsController> m_thumbnailsCtr;
    std::optional<QList<layoutConstraint>> m_thumbnailsConstraints;
    bool m_isShownThumbnails = false;
    bool m_hadProgressBar = false;
    bool m_isProgressSwipeAnimationOfThumbnails = false;
    bool m_isProgressTransitionAnimationOfThumbnails = false;
    int m_thumbnailsAnimationCategory = 0;
    QPointF m_startThumbnailsOrigin;
    QPointer<QPropertyAnimation> m_thumbnailsAnimation;
    QPointer<progressBarController> m_progressBarCtr;
    QList<layoutConstraint> m_progressBarConstraints;
    void doChangeThumbnailsStyle(int style);
    void doChangeThumbnailsStyleWithAnimation();
    void setupThumbnailsWithAnimation(bool animated, bool onlyStart);
    void startSetupThumbnails(bool onlyStart);
    void setupThumbnailsConstraints();
    void pushAppearThumbnails(QWidget* view, double duration, int position);
    void removeThumbnailsWithAnimation(bool animated);
    void doRemoveThumbnailsWithAnimation(bool animated);
    void finishRemoveThumbnails();
    void cancelThumbnailsAnimation(int outcome);
    void finishCompleteAnimateThumbnails(int outcome);
    double getVerticalOriginOfThumbnails() const;
    // The area's frame from a y-up origin, in the main view's widget coordinates.
    void placeThumbnailsAtUpOrigin(const QPointF& origin);
    QPointF thumbnailsUpOrigin() const;
    // Runs an animation of the area's geometry to target; then is called with the viewer alive.
    void animateThumbnails(const QRect& target, int durationMs, QEasingCurve curve, std::function<void()> then);
    bool isProgressBarInMainView() const;
    bool m_isRemoconConnected = false;

    // Effects: the dictionaries live as long as the viewer; workers read only m_itemSettings.
    effectsDictionary* m_viewerEffects = nullptr;
    effectsDictionary* m_itemEffects = nullptr;
    bool m_hasViewerEffects = false;
    bool m_hasItemEffects = false;
    bool m_isRemakingEffects = false;
    bool m_wasLoupe = false;
    bool m_wasPauseAnimationGif = false;
    std::unique_ptr<platform::Coalescer> m_effectsDelay;
    std::unique_ptr<platform::Coalescer> m_colorMapDelay;
    void setupEffects();
    void installEffects(effectsDictionary* dict, bool& installed, const QVariantMap& effects, bool isItem);
    // Installs the user's default dictionaries where none is installed yet; whether both already were.
    bool installDefaultEffects();
    void effectDidChange(const QString& key);
    static bool isEffectKey(const QString& key);
    // Gives undo registration back a moment after a restore.
    void enableUndoAfterRestore();
    bool validateEffectItem(QAction* item);
    // Made once in the constructor and never swapped: page sources keep the one they got.
    const std::shared_ptr<viewerItemSettings> m_itemSettings;
    // Copies the effects and the trimming mode and tolerance into m_itemSettings.
    void publishItemSettings();

    // Window delegate
    bool m_statusBarIsHiddenInFullscreen = false;
    bool m_toolBarIsHiddenInFullscreen = false;
    std::unique_ptr<platform::Coalescer> m_windowStateSave;
    std::unique_ptr<platform::Coalescer> m_qualityRestore;
    std::unique_ptr<platform::Coalescer> m_thumbnailShortcutDelay;
    void restoreQualityAfterResize();

    // Window information
    QString m_windowTitle;
    QString m_representedPath;
    bool m_titleVisible = true;
    QPointer<introController> m_introCtr;
    int m_statusKind = -2;
    QString m_statusText;
    QString m_statusDetail; // why the last opening failed, when known
    bool m_indicatorOn = false;

    // Indicator, status line and overlays
    QPointer<QProgressBar> m_imageLoadingIndicator;
    std::unique_ptr<statusBarController> m_statusBarCtr;
    QPointer<loadingController> m_loadingCtr;
    QPointer<messageController> m_messageCtr;

    // Observation, delays, sheets
    std::unique_ptr<settingsRepeatFilter> m_repeatFilter;
    QList<platform::UserDefaults::Token> m_settingsTokens;
    QList<platform::NotificationCenter::Token> m_notificationTokens;
    std::unique_ptr<platform::Coalescer> m_historySaveDelay;
    struct pendingPassword;
    std::shared_ptr<pendingPassword> m_pendingPassword;
};
