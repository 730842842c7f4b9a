#pragma once

#include "locations/locationsApplication.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/shellServices.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class QMainWindow;
class QMenu;
class QMimeData;
class QUrl;
class QWidget;
namespace platform {
class Clock;
class Coalescer;
class DockTile;
} // namespace platform
class aboutInfoPanelController;
class animationGifControllerInterface;
class effectsControllerInterface;
class windowOpacityController;
class browserControllerInterface;
class mainMenu;
class openPanelInterface;
class preferencesController;
class FBTaskWindowController;
class viewerControllerInterface;

// Tab modes of opening documents, as callers pass them.
enum openTabMode : int {
    openTabReuseEmptyViewer = 0, // the frontmost empty viewer, else a new window
    openTabAllInOneTab = 1, // all documents together in a new tab of the frontmost viewer
    openTabEachInOwnTab = 2, // every document in a tab of its own
};

// The application's delegate: start-up and quit, the viewer and browser window lists, and the
// routing of every request to open documents. It lives as long as the program; the controllers it
// makes are its QObject children and go (deleteLater) when released.
class AppDelegate : public shellServices, public locationsApplication {
    Q_OBJECT
public:
    // Makes a viewer controller: empty without files, else opening files with the open event.
    using ViewerFactory
        = std::function<viewerControllerInterface*(AppDelegate& owner, const QVariantList* files, int openEvent)>;
    using BrowserFactory = std::function<browserControllerInterface*(AppDelegate& owner)>;
    // Top-level windows, front to back.
    using WindowOrderProvider = std::function<QList<QWidget*>()>;
    // Monotonic clock in nanoseconds.
    using MonotonicClock = std::function<quint64()>;

    // The duplicate filter of open-file events: the same path again within this is ignored.
    static constexpr quint64 duplicateOpenIntervalNs = 850'000'000;
    // Accepted events closer than this keep the earlier one's time.
    static constexpr quint64 burstOpenIntervalNs = 30'000'000;

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // --- Replaceable parts (stand-ins and real clocks by default) ---
    void setViewerFactory(ViewerFactory factory);
    void setBrowserFactory(BrowserFactory factory);
    void setWindowOrderProvider(WindowOrderProvider provider);
    void setMonotonicClock(MonotonicClock clock);
    void setCurrentDateProvider(std::function<QDateTime()> now);
    void setOpenPanel(std::unique_ptr<openPanelInterface> panel);
    // What a confirmed quit does after applicationWillTerminate (the event loop's end by default).
    void setTerminateHandler(std::function<void()> handler);
    // Shows the paths a start could not open ("path: reason"), waiting for the user when wait is set
    // (refusedPathsAlert by default).
    using RefusalPresenter = std::function<void(const QStringList& refusals, bool wait)>;
    void setRefusalPresenter(RefusalPresenter presenter);
    void showRefusedPaths(const QStringList& refusals, bool wait);

    // --- Start and quit ---
    void awakeFromNib();
    void applicationDidFinishLaunching();
    // "defaultWindow": 0 a viewer, 1 a browser, anything else nothing.
    Q_INVOKABLE void launchDefaultWindow();
    // $XDG_DATA_HOME/tavrin; nothing is created. Callable from any thread.
    static QString tavoSupportDirectory();
    // Creates the support folder with its parents (mode 0700); false when it cannot be made.
    static bool makeSupportDirectory();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The quit question: true to terminate now, false to cancel.
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    void removeTemporaryFiles();
    // Asks to quit: the quit question, then applicationWillTerminate and the terminate handler.
    void terminate();
    // Quits when "quitWhenAllWindowsClosed" is on and no window but closingWindow is visible.
    void checkExit(QWidget* closingWindow) override;
    // The settings migration of older versions, by the stored "preferencesModDate".
    void migratePreferences();
    quint64 collision() const;
    void setCollision(quint64 value);
    // Sets the launcher badge to the front viewer's "page/pages", or clears it.
    void updateDockBadge() override;
    // One badge update 0.1 s after the last of a burst of calls; callable from any thread.
    void updateDockBadgeWithDelay();
    // The badge's tile and the clock of its delay (the launcher entry and the real clock by default).
    void setDockTile(std::shared_ptr<platform::DockTile> tile);
    void setBadgeClock(std::shared_ptr<platform::Clock> clock);
    // The launcher's menu, made anew for each request (the caller owns it): one checkable
    // "Display Page Information" that follows and switches "displayDockBadge".
    QMenu* applicationDockMenu();

    // --- Services: another program's files to open in the viewer or reveal in the browser ---
    // The answer to a request with no usable file.
    static QString servicesErrorText();
    // The file URLs of data a service accepts, in order: local books and images (by name), or else
    // existing folders; anything else is skipped.
    static QList<QUrl> allowedFilesFrom(const QMimeData& pasteboard);
    // Opens the accepted files together in one new tab of the front viewer (or a new viewer); false
    // with *error set when none is accepted. userData is ignored.
    bool openFilesUserDataError(const QMimeData& pasteboard, const QString& userData, QString* error);
    // Reveals the first accepted file in the front browser (or a new one); false with *error set when
    // none is accepted. userData is ignored.
    bool revealFiles(const QMimeData& pasteboard, const QString& userData, QString* error);

    // --- Window lists ---
    void newViewer();
    void newViewerWindow(const QVariant& sender = {});
    viewerControllerInterface* newViewerWithFiles(const QVariantList& files, int openEvent);
    viewerControllerInterface* getNewViewerWindowForTab() override;
    void releaseViewerController(viewerControllerInterface* viewer) override;
    const QList<viewerControllerInterface*>& viewerCtrs() const;
    void newBrowser();
    void newBrowserWindow(const QVariant& sender = {});
    browserControllerInterface* getNewBrowserWindowForTab() override;
    void releaseBrowserController(browserControllerInterface* browser) override;
    const QList<browserControllerInterface*>& browserCtrs() const;
    bool willOpenViewerInTab() const override;
    void setWillOpenViewerInTab(bool value) override;
    bool willOpenBrowserInTab() const override;
    void setWillOpenBrowserInTab(bool value) override;
    viewerControllerInterface* topViewer() const;
    viewerControllerInterface* topEmptyViewer() const;
    browserControllerInterface* topBrowser() const;
    viewerControllerInterface* viewerAtPath(const QString& path) const;
    void newWindowForTab(const QVariant& sender = {});
    void checkOpenInFullscreenOfViewer(viewerControllerInterface* viewer) override;

    // --- Opening ---
    QVariantList getUnopenedFileUrlsWithBringFrontOpenedFiles(const QVariantList& files);
    viewerControllerInterface* newViewerWindowWithItems(const QVariantList& files) override;

    // What the sidebar model and the reading history ask of the application.
    int browserWindowCount() const override;
    void openInViewer(const QList<QUrl>& urls) override;
    void openFilesWithOpenEventInTab(const QVariantList& files, int openEvent, int tabMode) override;
    void openFilesInSeparatedTabWithOpenEvent(
        const QVariantList& files, viewerControllerInterface* viewer, int openEvent);
    void openDocument(const QVariant& sender = {}) override;
    void openFilesInOpenWindowinTab(int tabMode) override;
    bool revealPathInBrowser(const QString& path) override;
    // The system's open-file event for one path.
    bool applicationOpenFile(const QString& path);
    bool isOpenByDragAndDrop() const;

    // The main menu's actions, shared by every window's menu bar (made by awakeFromNib).
    mainMenu* menu() const;
    void installMenuInto(QMainWindow* window) override;
    void installMenuTitlesInto(QMainWindow* window) override;
    void fillMenusOf(QMainWindow* window) override;
    menuResponder* shellResponder() const override;

    // --- Shared panels (AppDelegatePanels.cpp) ---
    using AnimationGifControllerFactory = std::function<animationGifControllerInterface*(AppDelegate& owner)>;
    void setAnimationGifControllerFactory(AnimationGifControllerFactory factory);
    // The animation panel, made on first use and kept until quit.
    animationGifControllerInterface* animationGifCtr();
    // Hides the animation panel when it is visible, else shows it.
    void toggleAnimationGifController(const QVariant& sender = {}) override;
    bool isAnimationGifHudIsVisible() const override;
    // Hands a closing viewer to each panel that exists, so none keeps following it.
    void updateHudWithResetViewer(viewerControllerInterface* viewer) override;
    using EffectsControllerFactory = std::function<effectsControllerInterface*(AppDelegate& owner)>;
    void setEffectsControllerFactory(EffectsControllerFactory factory);
    // The effects panel, made on first use and kept until quit.
    effectsControllerInterface* effectsCtr();
    // Hides the effects panel when it is visible, else shows it at its saved place.
    void toggleEffectsController(const QVariant& sender = {}) override;
    bool isEffectsHudIsVisible() const override;
    // The thumbnail-bar items keep their keys and take Shift while the front viewer shows the strip
    // or the thumbnail style 1, no modifier otherwise; nothing without a viewer.
    void updateThumbnailShortcut() override;
    // The about panel, made on first use and kept until quit.
    aboutInfoPanelController* aboutInfoCtr();
    void openAboutInfoPanel(const QVariant& sender = {});
    void visitTavrin(const QVariant& sender = {});
    // The Window menu's opacity control, shared by every window's menu bar.
    windowOpacityController* windowOpacityCtr();

    // Shows the preferences window, made on first use and kept for the rest of the run.
    void openPreferences(const QVariant& sender = {});
    // The preferences controller, or null before the window was first asked for.
    preferencesController* preferences() const;
    // The task window's controller, the delegate of every file task; made at launch.
    FBTaskWindowController* taskWindowController() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adopt(QObject* controller);
    void discard(QObject* controller);
    static void bringForward(QWidget* window);
    QList<QWidget*> windowsFrontToBack() const;

    ViewerFactory m_viewerFactory;
    BrowserFactory m_browserFactory;
    WindowOrderProvider m_windowOrder;
    MonotonicClock m_clock;
    std::function<QDateTime()> m_now;
    std::unique_ptr<openPanelInterface> m_openPanel;
    std::function<void()> m_terminateHandler;
    RefusalPresenter m_refusalPresenter;
    AnimationGifControllerFactory m_animationGifFactory;
    animationGifControllerInterface* m_animationGifCtr = nullptr;
    EffectsControllerFactory m_effectsFactory;
    effectsControllerInterface* m_effectsCtr = nullptr;
    aboutInfoPanelController* m_aboutInfoCtr = nullptr;
    windowOpacityController* m_windowOpacityCtr = nullptr;

    QList<browserControllerInterface*> m_browserCtrs;
    QList<viewerControllerInterface*> m_viewerCtrs;
    bool m_isOpenByDragAndDrop = false;
    quint64 m_newTime = 0;
    quint64 m_previousTime = 0;
    QString m_previousOpenPath;
    bool m_willOpenViewerInTab = false;
    bool m_willOpenBrowserInTab = false;
    quint64 m_collision = 0;

    mainMenu* m_menu = nullptr;
    QPointer<preferencesController> m_preferences;
    QPointer<FBTaskWindowController> m_taskWindowController;
    bool m_terminating = false;
    platform::UserDefaults::Token m_badgeObservation = 0;
    std::shared_ptr<platform::DockTile> m_dockTile;
    std::shared_ptr<platform::Clock> m_badgeClock;
    std::unique_ptr<platform::Coalescer> m_badgeUpdate;
    QList<platform::NotificationCenter::Token> m_windowObservations;
};
