/*
 * Runs the application's start, settings migration and quit, and passes menu requests on to one
 * shared menu. Launching registers the badge observers, migrates settings, creates the support
 * folder and the task window, and opens a default window only if nothing is showing yet. Quitting
 * goes through terminate, which asks about running file tasks, then saves history and clears the
 * badge before calling the terminate handler. Factories, clocks and handlers are replaceable
 * members, with defaults for most set in the constructor.
 */
#include "app/AppDelegate.h"

#include "app/FBTaskWindowController.h"
#include "app/mainMenu.h"
#include "app/openPanel.h"
#include "app/preferences/preferencesController.h"
#include "app/refusedPathsAlert.h"
#include "app/standInViewer.h"
#include "browser/window/browserController.h"
#include "document/defaultHistoryInterface.h"
#include "document/viewerControllerInterface.h"
#include "items/browserControllerInterface.h"
#include "platform/Coalescer.h"
#include "platform/TempFolder.h"
#include "platform/XdgFolders.h"
#include "platform/desktop/DockTile.h"
#include "platform/desktop/WindowTabGroup.h"
#include "tasks/FBFileManager.h"
#include "tasks/FBFileManagerInterface.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>
#include <QWidget>

#include <time.h>

namespace {

const QString preferencesModDateKey = QStringLiteral("preferencesModDate");
const QString progressBarValueKey = QStringLiteral("progressBarValue");
const QString showWithMovePageKey = QStringLiteral("progressBarShouldShowWithMovePage");

// Settings written before these dates need the migration steps below.
QDateTime historyFormatChangeDate()
{
    return QDateTime(QDate(2017, 3, 12), QTime(0, 0), Qt::LocalTime);
}
QDateTime progressBarKeyAddedDate()
{
    return QDateTime(QDate(2017, 6, 27), QTime(0, 0), Qt::LocalTime);
}

quint64 monotonicNanoseconds()
{
    // A monotonic clock does not jump when the wall clock is changed. Seconds and nanoseconds join
    // into one count, so 2 s and 5 ns give 2'000'000'005.
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 1'000'000'000ull + quint64(ts.tv_nsec);
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : shellServices(parent)
    , m_viewerFactory([](AppDelegate& owner, const QVariantList* files, int openEvent) {
        return static_cast<viewerControllerInterface*>(new standInViewer(&owner, files, openEvent));
    })
    , m_browserFactory(
          [](AppDelegate& owner) { return static_cast<browserControllerInterface*>(new browserController(&owner)); })
    , m_clock(monotonicNanoseconds)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
    , m_openPanel(std::make_unique<fileDialogOpenPanel>())
    , m_terminateHandler([] { QCoreApplication::quit(); })
    , m_refusalPresenter(&refusedPathsAlert::show)
{
    // Both base classes keep their own shared pointer, so the object registers with each, and the
    // destructor withdraws from each.
    locationsApplication::setShared(this);
    shellServices::setShared(this);
}

AppDelegate::~AppDelegate()
{
    // Token 0 means that launching never registered the observers.
    if (m_badgeObservation)
        platform::UserDefaults::standard().removeObserver(m_badgeObservation);
    for (const auto token : std::as_const(m_windowObservations))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The pointer is cleared only while it still names this object, so a delegate registered later
    // keeps its place.
    if (locationsApplication::shared() == this)
        locationsApplication::setShared(nullptr);
    // The controllers this deletes as a QObject must find no shell while they go.
    if (shellServices::shared() == this)
        shellServices::setShared(nullptr);
}

void AppDelegate::setViewerFactory(ViewerFactory factory)
{
    m_viewerFactory = std::move(factory);
}

void AppDelegate::setBrowserFactory(BrowserFactory factory)
{
    m_browserFactory = std::move(factory);
}

void AppDelegate::setWindowOrderProvider(WindowOrderProvider provider)
{
    // The constructor sets no provider, so m_windowOrder stays empty until this is called.
    m_windowOrder = std::move(provider);
}

void AppDelegate::setMonotonicClock(MonotonicClock clock)
{
    m_clock = std::move(clock);
}

void AppDelegate::setCurrentDateProvider(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

void AppDelegate::setOpenPanel(std::unique_ptr<openPanelInterface> panel)
{
    // The delegate owns the panel, and the one it held before is destroyed here.
    m_openPanel = std::move(panel);
}

void AppDelegate::setTerminateHandler(std::function<void()> handler)
{
    m_terminateHandler = std::move(handler);
}

void AppDelegate::setRefusalPresenter(RefusalPresenter presenter)
{
    m_refusalPresenter = std::move(presenter);
}

void AppDelegate::showRefusedPaths(const QStringList& refusals, bool wait)
{
    // An empty list shows nothing, and an empty presenter turns the report off.
    if (!refusals.isEmpty() && m_refusalPresenter)
        m_refusalPresenter(refusals, wait);
}

void AppDelegate::awakeFromNib()
{
    // The menu is made once. Until then the install and fill calls below do nothing and
    // shellResponder returns null.
    if (!m_menu)
        m_menu = new mainMenu(this);
}

mainMenu* AppDelegate::menu() const
{
    return m_menu;
}

void AppDelegate::installMenuInto(QMainWindow* window)
{
    if (m_menu)
        m_menu->installInto(window);
}

void AppDelegate::installMenuTitlesInto(QMainWindow* window)
{
    if (m_menu)
        m_menu->installTitlesInto(window);
}

void AppDelegate::fillMenusOf(QMainWindow* window)
{
    if (m_menu)
        m_menu->fillMenusOf(window);
}

menuResponder* AppDelegate::shellResponder() const
{
    return m_menu ? m_menu->delegateResponder() : nullptr;
}

void AppDelegate::openPreferences(const QVariant&)
{
    // m_preferences is a QPointer, so it reads as null if the controller was destroyed, and a new
    // one is then made.
    if (!m_preferences)
        m_preferences = new preferencesController(platform::UserDefaults::standard(), this);
    m_preferences->showWindow();
}

FBTaskWindowController* AppDelegate::taskWindowController() const
{
    return m_taskWindowController;
}

preferencesController* AppDelegate::preferences() const
{
    return m_preferences;
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_collision = 0;
    // The stored token keeps a second call from registering the observers again.
    if (!m_badgeObservation) {
        // The callbacks hold a QPointer, so one that arrives after the delegate is gone does
        // nothing.
        QPointer<AppDelegate> self(this);
        m_badgeObservation = platform::UserDefaults::standard().observe(
            QStringLiteral("displayDockBadge"), [self](const QVariant&, const QVariant&) {
                if (self)
                    self->updateDockBadge();
            });
        // The callbacks keep the bare name pointer, which is sound because string literals live as
        // long as the program.
        for (const char* name : { "NSWindowDidBecomeKeyNotification", "NSWindowWillCloseNotification" }) {
            m_windowObservations.append(platform::NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), nullptr, [self, name](const platform::Notification&) {
                    if (!self)
                        return;
                    // Window changes can come in bursts, so they share one delayed update, while a
                    // change of the setting above updates the badge at once.
                    self->updateDockBadgeWithDelay();
                    // The thumbnail-bar keys follow the viewer that came to the front.
                    if (qstrcmp(name, "NSWindowDidBecomeKeyNotification") == 0)
                        self->updateThumbnailShortcut();
                }));
        }
    }
    migratePreferences();
    makeSupportDirectory();
    // File tasks show in the task window from the first one on.
    if (!m_taskWindowController) {
        m_taskWindowController = new FBTaskWindowController(FBFileManager::sharedInstance(), platform::Clock::system(), this);
        m_taskWindowController->install();
    }
    // Controllers already in the lists count as windows even if not visible yet, and so does any
    // visible top-level widget. Either one suppresses the default window.
    bool hasWindow = !m_viewerCtrs.isEmpty() || !m_browserCtrs.isEmpty();
    for (QWidget* widget : QApplication::topLevelWidgets())
        hasWindow = hasWindow || (widget->isWindow() && widget->isVisible());
    if (!hasWindow && !m_isOpenByDragAndDrop)
        launchDefaultWindow();
    if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance())
        history->renewHistory();
}

void AppDelegate::launchDefaultWindow()
{
    switch (platform::UserDefaults::standard().integerForKey(QStringLiteral("defaultWindow"))) {
    case 0:
        newViewerWindow();
        break;
    case 1:
        newBrowserWindow();
        break;
    default:
        break;
    }
}

QString AppDelegate::tavoSupportDirectory()
{
    return platform::applicationDataFolder();
}

bool AppDelegate::makeSupportDirectory()
{
    const QString path = tavoSupportDirectory();
    // An existing folder is accepted with the permissions it has; the owner-only mode is set just
    // on a folder made here.
    if (QFileInfo(path).isDir())
        return true;
    // A fresh account may lack the data folder itself, so the parents are made too.
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // The default window opens only when none is visible, but the answer is true in both cases.
    if (!hasVisibleWindows)
        launchDefaultWindow();
    return true;
}

bool AppDelegate::applicationShouldTerminate()
{
    FBFileManagerInterface* files = FBFileManagerInterface::sharedInstance();
    // With no file operation running there is nothing to ask. Otherwise the file manager's answer
    // decides, and false keeps the program running.
    if (!files || files->numberOfFBOperations() == 0)
        return true;
    return files->willStopFBOperations();
}

void AppDelegate::applicationWillTerminate()
{
    // Every viewer's waiting save reaches the history, and the history is on disk, before exit.
    // An open password sheet is answered first: the document worker waiting on it must end too.
    for (viewerControllerInterface* viewer : m_viewerCtrs) {
        viewer->cancelPendingPassword();
        viewer->flushPendingHistorySave();
    }
    // This wait must follow the flushes above, or the saves they hand over could be missed.
    if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance())
        history->waitUntilAllEventsApplied();
    // The launcher keeps a badge after the program has gone unless it is told.
    if (m_badgeUpdate)
        m_badgeUpdate->cancel();
    platform::DockTile& tile = m_dockTile ? *m_dockTile : platform::DockTile::shared();
    tile.setBadgeLabel(QString());
    removeTemporaryFiles();
}

void AppDelegate::removeTemporaryFiles()
{
    platform::TempFolder::endRun();
}

void AppDelegate::terminate()
{
    // A quit asked for while the question is open (a second Ctrl+Q, the last window closing) waits for it.
    if (m_terminating)
        return;
    // The flag covers only the question, during which events may still be handled and call
    // terminate again. It is reset before the answer is used, so a refused quit can be asked for
    // again later.
    m_terminating = true;
    const bool terminateNow = applicationShouldTerminate();
    m_terminating = false;
    if (!terminateNow)
        return;
    applicationWillTerminate();
    if (m_terminateHandler)
        m_terminateHandler();
}

void AppDelegate::checkExit(QWidget* closingWindow)
{
    if (!platform::UserDefaults::standard().boolForKey(QStringLiteral("quitWhenAllWindowsClosed")))
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The closing window may still be visible at this point, so it must not count as a reason
        // to stay.
        if (widget == closingWindow || !widget->isWindow())
            continue;
        // A window hidden as a tab behind a visible one still counts as open.
        if (widget->isVisible() || platform::WindowTabGroup::isVisibleOrTabbedBehindVisible(widget))
            return;
    }
    terminate();
}

void AppDelegate::migratePreferences()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(preferencesModDateKey);
    const QDateTime now = m_now();
    // With no valid date stored there is nothing to compare, so the current time is recorded and
    // no migration step runs.
    if (stored.metaType().id() != QMetaType::QDateTime || !stored.toDateTime().isValid()) {
        defaults.setObject(now, preferencesModDateKey);
        return;
    }
    const QDateTime date = stored.toDateTime();
    // Just one branch runs for a stored date: 1 January 2017 takes the history step, 1 May 2017
    // the progress bar step, and 1 July 2017 neither.
    if (date < historyFormatChangeDate()) {
        const QString history = tavoSupportDirectory() + QStringLiteral("/history.plist");
        // isFile follows links, so a link whose target is gone is caught only by isSymLink.
        // Removing a link leaves its target alone.
        if (QFileInfo(history).isFile() || QFileInfo(history).isSymLink()) {
            QFile::remove(history);
            // The new date keeps later launches from deleting the history file written since.
            defaults.setObject(now, preferencesModDateKey);
        }
    } else if (date < progressBarKeyAddedDate()) {
        QVariantMap progressBar = defaults.dictionaryForKey(progressBarValueKey);
        // The stored date is not renewed in this branch, so it runs again at each launch. Adding
        // the key only when it is absent keeps a value of false that was saved later.
        if (!progressBar.contains(showWithMovePageKey)) {
            progressBar.insert(showWithMovePageKey, true);
            defaults.setObject(progressBar, progressBarValueKey);
        }
    }
}

quint64 AppDelegate::collision() const
{
    return m_collision;
}

void AppDelegate::setCollision(quint64 value)
{
    m_collision = value;
}
