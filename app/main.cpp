// Program entry: the single-instance hand-off, the settings, the application delegate, the
// command-line documents, then the event loop.
#include "access/AppSandboxFileAccess.h"
#include "app/AppDelegate.h"
#include "app/deferredIconStyle.h"
#include "app/fileNoticeAlert.h"
#include "app/instanceRequests.h"
#include "browser/content/previewRenderer.h"
#include "document/firstPageAhead.h"
#include "document/firstPageStamp.h"
#include "platform/FileChooser.h"
#include "platform/MainThread.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ScreenBeforeToolkit.h"
#include "platform/desktop/SessionBus.h"
#include "platform/desktop/SingleInstance.h"
#include "remote/remoconController.h"
#include "ui/folwenThumbnailMaker.h"
#include "ui/settingsTable.h"
#include "ui/themeIconsMeanwhile.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QSessionManager>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <clocale>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include <fontconfig/fontconfig.h>

namespace {

void printError(const QString& text)
{
    std::fputs(qPrintable(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n')), stderr);
}

QString activationToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

// The first text the first window measures has the toolkit read the system's font configuration and
// list its fonts: about 10 ms, most of it the configuration's files. Workers do both while the start goes
// on: the configuration from the top of main (it needs no application object), the toolkit's list once
// the application object exists. The window's first text then finds them, or waits for them under the
// toolkit's own lock, instead of doing the work itself.
class fontsReadMeanwhile {
public:
    fontsReadMeanwhile()
    {
        m_configuration = started([] { FcInit(); });
    }
    fontsReadMeanwhile(const fontsReadMeanwhile&) = delete;
    fontsReadMeanwhile& operator=(const fontsReadMeanwhile&) = delete;
    ~fontsReadMeanwhile() { finish(); }

    void listOnceApplicationExists()
    {
        m_list = started([] { QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("0123456789")); });
    }

    // The application object takes the toolkit's fonts with it: they are done before it goes.
    void finish()
    {
        for (std::thread* worker : { &m_configuration, &m_list })
            if (worker->joinable())
                worker->join();
    }

private:
    // A process out of threads reads its fonts when it first needs them, as without this.
    template <typename Work> static std::thread started(Work work)
    {
        try {
            return std::thread(std::move(work));
        } catch (const std::system_error&) {
            return {};
        }
    }

    std::thread m_configuration;
    std::thread m_list;
};

// Finishes the font reading when it goes; made after the application object, so it goes first.
struct fontsFinishedFirst {
    fontsReadMeanwhile& fonts;
    ~fontsFinishedFirst() { fonts.finish(); }
};

} // namespace

int main(int argc, char** argv)
{
    // libarchive returns no names for UTF-8 zip entries under the "C" locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // The usage and the version are answered before any display is opened, so they work in a terminal
    // without one.
    QStringList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    const commandLine early = parseCommandLine(rawArguments, QDir::currentPath());
    if (early.showHelp || early.showVersion) {
        const QString text = early.showHelp ? commandLineUsage() : QStringLiteral("tavrin " TAVRIN_VERSION "\n");
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    firstPageStamp::openingStep("main");
    // The toolkit takes the first thread that makes one of its objects for the main thread. Workers
    // start below before the application object (the first page read ahead opens a file), so this
    // thread makes itself known first: otherwise a worker could be taken for the main thread, and the
    // windows' events and timers would run against the wrong one (menus that stop answering keys).
    (void)QThread::currentThread();
    // A desktop without a session bus (a bare window manager, ssh -X, a container): no bus is started
    // through the X server behind the menu bar's or the accessibility bridge's back.
    platform::SessionBus::refuseAutolaunch();
    // Before the first thread: the screen is asked of the X server while the toolkit connects too.
    platform::nameDefaultXAuthorityFile();
    fontsReadMeanwhile fonts;
    // A book named alone has its first page read while the application starts, and decoded for the
    // screen the X server tells of, or once the toolkit knows the screen.
    const bool opensOneBook = early.paths.size() == 1 && early.verb != QLatin1String("revealFiles");
    const firstPageAhead ahead(
        opensOneBook ? early.paths.first() : QString(), [] { return viewerController::guessedScreenDrawBox(); });
    QApplication app(argc, argv);
    platform::toolkitHasConnected();
    const fontsFinishedFirst fontsBeforeApplication { fonts };
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    QApplication::setOrganizationDomain(QStringLiteral("rupek"));

    const commandLine command = parseCommandLine(app.arguments().mid(1), QDir::currentPath());
    if (command.usageError) {
        printError(command.message);
        return 2;
    }
    if (!command.message.isEmpty())
        printError(command.message);
    const int refusedStatus = command.refused.isEmpty() ? 0 : 1;
    const bool serviceVerb = isServiceVerb(command.verb);
    const bool toggleVerb = command.verb == QLatin1String("toggleDockBadge");
    if (serviceVerb) {
        // Every named file was refused: nothing is left to hand over.
        if (command.paths.isEmpty())
            return refusedStatus;
        // The channel takes no more in one request, and a start on its own takes no more either.
        if (command.paths.size() > platform::SingleInstance::maxPaths) {
            printError(QStringLiteral("tavrin: %1 files named; at most %2 can be handed over at once")
                           .arg(command.paths.size())
                           .arg(platform::SingleInstance::maxPaths));
            return 1;
        }
    }

    platform::SingleInstance instance;
    if (!instance.becomeInstance()) {
        if (!QFileInfo::exists(instance.lockPath())) {
            // No channel can be made here: this process runs on its own.
            printError(QStringLiteral("tavrin: %1").arg(instance.error()));
        } else {
            if (command.paths.isEmpty() && refusedStatus != 0)
                return refusedStatus;
            const QString verb = command.verb == QLatin1String("open") && command.paths.isEmpty()
                ? QStringLiteral("reopen")
                : command.verb;
            const platform::SingleInstanceRequest request { verb, command.paths, activationToken() };
            const platform::SingleInstanceReply reply
                = platform::SingleInstance::send(platform::SingleInstance::defaultFolder(), request,
                    platform::SingleInstance::connectTimeoutMs, platform::SingleInstance::handOffReplyTimeoutMs);
            if (reply.ok)
                return refusedStatus;
            if (reply.answered) {
                // The services' own answer is shown as it is, as a service's error would be.
                printError(serviceVerb && reply.error == AppDelegate::servicesErrorText()
                        ? reply.error
                        : QStringLiteral("tavrin: %1").arg(reply.error));
                return 1;
            }
            // The running instance is stopped, hung or gone: this process opens the files itself, and
            // takes the instance's place when it has gone (its request is dropped if it comes back).
            printError(QStringLiteral("tavrin: %1; opening here").arg(reply.error));
            instance.becomeInstance();
        }
    }

    // With no instance running the switch is made in the settings file, and nothing else starts.
    if (toggleVerb) {
        registerSettingsTable();
        toggleDockBadge();
        platform::UserDefaults::standard().synchronize();
        return 0;
    }

    firstPageStamp::openingStep("application made");
    // This instance's folder of temporary files, with its lock, is made on a worker: nothing before the
    // first window needs it, and the lock is written through to the disk.
    platform::TempFolder::startRunMeanwhile();
    // Only the instance that shows windows lists the fonts and reads the icon theme.
    fonts.listOnceApplicationExists();
    themeIconsMeanwhile::start();
    // Before any window: the bars' extension icon is read when it is drawn, not when a bar is made.
    deferredIconStyle::install();
    // The first window's widgets have the toolkit connect to the session bus; that connection is
    // made meanwhile, while the settings are read and the book is listed.
    platform::SessionBus::connectInBackground();
    registerSettingsTable();
    // Quitting when the last window closes is the delegate's decision (checkExit), not Qt's.
    QApplication::setQuitOnLastWindowClosed(false);
    installViewerEnvironment();
    if (opensOneBook)
        viewerController::decodeFirstPageAhead(early.paths.first());
    // Folder questions (the first favourite, added folders, access grants) use the widget chooser.
    platform::FileChooser::setShared(AppSandboxFileAccess::widgetFileChooser());
    AppDelegate delegate;
    // Off until the viewer's menu switches it on: nothing listens and nothing is published before.
    remoconController remote;
    remoconControllerInterface::setSharedInstance(&remote);
    delegate.setViewerFactory(&makeViewerController);
    delegate.awakeFromNib();
    instance.setHandler([&delegate](const platform::SingleInstanceRequest& request) {
        return handleInstanceRequest(delegate, request);
    });
    firstPageStamp::openingStep("delegate ready");
    QStringList refusals = command.refusals;
    if (serviceVerb) {
        // A start for a service does its request here, like a later start would in the running
        // instance; a request with nothing usable ends the start after its message.
        const platform::SingleInstanceReply reply
            = handleInstanceRequest(delegate, { command.verb, command.paths, activationToken() });
        if (!reply.ok) {
            printError(reply.error == AppDelegate::servicesErrorText() ? reply.error
                                                                       : QStringLiteral("tavrin: %1").arg(reply.error));
            // No window was made, so the icon theme's reader may still be at work: it ends first.
            themeIconsMeanwhile::wait();
            delegate.removeTemporaryFiles();
            platform::endSharedWork(2000);
            return 1;
        }
        refusals.clear();
    } else if (!command.paths.isEmpty()) {
        const platform::SingleInstanceReply reply
            = handleInstanceRequest(delegate, { QStringLiteral("open"), command.paths, QString() }, &refusals);
        if (!reply.ok)
            printError(QStringLiteral("tavrin: %1").arg(reply.error));
    }
    // A page read ahead for a book that opens at another page, or not at all, is let go.
    firstPageAhead::abandonUntold();
    // Archive covers in the browser's lists come from the thumbnailer host, through the shared cache;
    // the browser's preview panel draws images and PDFs here and everything else through the host.
    // Both are installed after the books on the command line are opened, as no browser exists before
    // this point. The thumbnailer lists the kinds its makers take (every image format plug-in, the
    // type database) when it is first asked, not here, so a book's first page does not wait for it.
    folwenThumbnailMaker::registerWithThumbnailer();
    previewRenderer::install();
    // A start from a file manager has nobody reading its error output: the refusals are shown before
    // the start goes on.
    delegate.showRefusedPaths(refusals, true);
    // Files were named and none of them could be opened: nothing is left to show, so the start ends
    // after the message instead of going on to an empty first start.
    const qsizetype refusedHere = refusals.size() - command.refusals.size();
    if (!refusals.isEmpty() && refusedHere >= command.paths.size()) {
        delegate.removeTemporaryFiles();
        platform::endSharedWork(2000);
        return 1;
    }
    delegate.applicationDidFinishLaunching();
    // What happened to the settings or the history (damaged and set aside, not saved) is told in a
    // window from now on, once the first windows are up.
    fileNoticeAlert::install();

    // The desktop's logout asks the same question as Quit.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager& manager) {
        if (manager.allowsInteraction() && !delegate.applicationShouldTerminate())
            manager.cancel();
    });
    // However the loop ends, the own run folder goes.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.removeTemporaryFiles(); });
    firstPageStamp::openingStep("event loop");
    themeIconsMeanwhile::wait();
    const int status = app.exec();
    // Thumbnails and reads under way end while the application and its windows still exist.
    platform::endSharedWork(2000);
    return status;
}
