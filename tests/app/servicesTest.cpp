// The services other programs reach (open in the viewer, reveal in the browser), the launcher badge
// and the launcher menu; the command-line verbs are tried with the built program as a second start.
#include "app/AppDelegate.h"
#include "app/instanceRequests.h"
#include "fakeControllers.h"
#include "platform/Coalescer.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/DockTile.h"
#include "platform/desktop/SingleInstance.h"
#include "secondStart.h"
#include "viewer/inertViewerController.h"

#include "testHelpers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// The setting lives in the standard defaults, which the whole test process shares, so the fixtures
// that change it remove it again in TearDown.
const QString badgeKey = QStringLiteral("displayDockBadge");

// Every file gets the same single byte, so a book and a text file differ here by name alone.
void writeServiceFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// The caller owns the result; the tests hold it in a unique_ptr.
QMimeData* pasteboardOf(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// A folder of books, a text file, a folder and a link to it.
class servicesFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "a.cbz", "b.zip", "notes.txt", "with space é.cbr" })
            writeServiceFile(path(name));
        // The folder must be there before the link, so that the link has an existing target and
        // counts as a folder too.
        ASSERT_TRUE(QDir().mkpath(path("Series")));
        ASSERT_TRUE(QFile::link(path("Series"), path("link")));
        fakes::installFakeFactories(delegate);
        delegate.setTerminateHandler([] {});
        // An empty window list means that no viewer is in front, so opening files has to create a
        // new one.
        delegate.setWindowOrderProvider([] { return QList<QWidget*>(); });
    }

    // The names are UTF-8 literals; decoding them as such keeps the accented one intact on its way
    // to the file system.
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(path(name)); }

    QStringList openedPaths() const { return secondStart::openedPaths(delegate); }

    // Declared before the delegate, so the files outlast it.
    tavrintest::BuildTreeTempDir dir;
    AppDelegate delegate;
};

} // namespace

TEST_F(servicesFiles, allowedFilesKeepOrderAndSkipWhatCannotOpen)
{
    struct Case {
        const char* name;
        QList<QUrl> given;
        QList<QUrl> allowed;
    };
    // Usable entries keep the order they were given in, and an unusable one drops out without
    // spoiling the rest. The link comes back as the link itself, not as the folder it points to.
    const Case cases[] = {
        { "books in order", { url("b.zip"), url("a.cbz") }, { url("b.zip"), url("a.cbz") } },
        { "a text file skipped", { url("notes.txt"), url("a.cbz") }, { url("a.cbz") } },
        { "a missing book skipped", { url("gone.cbz"), url("b.zip") }, { url("b.zip") } },
        { "an ftp URL skipped", { QUrl(QStringLiteral("ftp://example.invalid/a.cbz")), url("a.cbz") },
            { url("a.cbz") } },
        { "a folder and a link to one", { url("Series"), url("link") }, { url("Series"), url("link") } },
        { "a name with a space and an accent", { url("with space é.cbr") }, { url("with space é.cbr") } },
        { "nothing usable", { url("notes.txt"), url("gone") }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QMimeData> data(pasteboardOf(c.given));
        EXPECT_EQ(AppDelegate::allowedFilesFrom(*data), c.allowed);
    }
    // Text that is not a list of URLs gives nothing.
    QMimeData text;
    text.setText(path("a.cbz"));
    EXPECT_TRUE(AppDelegate::allowedFilesFrom(text).isEmpty());
}

TEST_F(servicesFiles, openServiceOpensTheBooksTogetherOrAnswersTheError)
{
    QString error;
    const std::unique_ptr<QMimeData> onlyText(pasteboardOf({ url("notes.txt") }));
    // The text file exists, so it is refused for its kind and not for being missing. No viewer may
    // be created before the files are known to be usable.
    EXPECT_FALSE(delegate.openFilesUserDataError(*onlyText, QString(), &error));
    EXPECT_EQ(error, QStringLiteral("Error: can't found files"));
    EXPECT_TRUE(delegate.viewerCtrs().isEmpty());

    error.clear();
    const std::unique_ptr<QMimeData> books(pasteboardOf({ url("a.cbz"), url("notes.txt"), url("b.zip") }));
    EXPECT_TRUE(delegate.openFilesUserDataError(*books, QStringLiteral("ignored"), &error));
    EXPECT_TRUE(error.isEmpty());
    // One new viewer (no viewer was in front) with both books, as the open event of local files.
    ASSERT_EQ(delegate.viewerCtrs().size(), 1);
    // openedPaths joins the lists of all viewers, so it is the count of one above that shows both
    // books went to the same viewer.
    EXPECT_EQ(openedPaths(), (QStringList { path("a.cbz"), path("b.zip") }));
    EXPECT_EQ(dynamic_cast<fakes::fakeViewer*>(delegate.viewerCtrs().first())->lastOpenEvent, 0);
}

TEST_F(servicesFiles, revealServiceRevealsTheFirstAllowedFile)
{
    QString error;
    const std::unique_ptr<QMimeData> nothing(pasteboardOf({ url("notes.txt") }));
    EXPECT_FALSE(delegate.revealFiles(*nothing, QString(), &error));
    EXPECT_EQ(error, AppDelegate::servicesErrorText());
    EXPECT_TRUE(delegate.browserCtrs().isEmpty());

    // The first entry is not allowed and the second is, so the folder is revealed; the book after
    // it is allowed as well but must be left alone, since only one item is revealed.
    const std::unique_ptr<QMimeData> several(pasteboardOf({ url("notes.txt"), url("Series"), url("a.cbz") }));
    EXPECT_TRUE(delegate.revealFiles(*several, QString(), &error));
    ASSERT_EQ(delegate.browserCtrs().size(), 1);
    auto* browser = dynamic_cast<fakes::fakeBrowser*>(delegate.browserCtrs().first());
    EXPECT_TRUE(browser->calls.contains(QStringLiteral("revealPath ") + path("Series")))
        << browser->calls.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(browser->calls.join(QLatin1Char(',')).contains(QStringLiteral("a.cbz")));
}

TEST_F(servicesFiles, requestsOfTheServiceVerbsFilterPathsLikeThePasteboard)
{
    // Relative, unclean and missing paths are left out; what remains is opened in order.
    const platform::SingleInstanceReply opened = handleInstanceRequest(delegate,
        { QStringLiteral("openFiles"),
            { QStringLiteral("a.cbz"), dir.path() + QStringLiteral("/./b.zip"), path("gone.cbz"), path("b.zip"),
                path("a.cbz") },
            QString() });
    EXPECT_TRUE(opened.ok) << opened.error.toStdString();
    // Of the five paths only the last two pass. Had "/./b.zip" been cleaned up instead of dropped,
    // b.zip would be listed twice. The paths arrive in canonical form, so the expected ones are
    // made canonical too.
    EXPECT_EQ(openedPaths(),
        (QStringList { QFileInfo(path("b.zip")).canonicalFilePath(), QFileInfo(path("a.cbz")).canonicalFilePath() }));

    const platform::SingleInstanceReply refused
        = handleInstanceRequest(delegate, { QStringLiteral("revealFiles"), { path("notes.txt") }, QString() });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, AppDelegate::servicesErrorText());

    // The path is one that can be opened, so the refusal can only come from the verb.
    const platform::SingleInstanceReply unknown
        = handleInstanceRequest(delegate, { QStringLiteral("runCommand"), { path("a.cbz") }, QString() });
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(unknown.error.startsWith(QStringLiteral("unknown verb")));
}

TEST(servicesCommandLine, verbOptionsAndTheirMistakes)
{
    struct Case {
        const char* name;
        QStringList arguments;
        QString verb;
        bool usageError;
        qsizetype paths;
    };
    // After "--" an argument that starts with dashes is a path, so "--odd.cbz" counts as one. With
    // two actions the first verb is kept and the file after the second is not collected, hence
    // zero paths, while the toggle with a file reports its mistake and still counts that path.
    const Case cases[] = {
        { "plain files", { QStringLiteral("a.cbz") }, QStringLiteral("open"), false, 1 },
        { "open in viewer", { QStringLiteral("--open-in-viewer"), QStringLiteral("a.cbz"), QStringLiteral("b.cbz") },
            QStringLiteral("openFiles"), false, 2 },
        { "reveal, after the end of options",
            { QStringLiteral("--reveal-in-browser"), QStringLiteral("--"), QStringLiteral("--odd.cbz") },
            QStringLiteral("revealFiles"), false, 1 },
        { "toggle", { QStringLiteral("--toggle-page-information") }, QStringLiteral("toggleDockBadge"), false, 0 },
        { "toggle with a file", { QStringLiteral("--toggle-page-information"), QStringLiteral("a.cbz") },
            QStringLiteral("toggleDockBadge"), true, 1 },
        { "two actions",
            { QStringLiteral("--open-in-viewer"), QStringLiteral("--reveal-in-browser"), QStringLiteral("a.cbz") },
            QStringLiteral("openFiles"), true, 0 },
        { "a service without files", { QStringLiteral("--open-in-viewer") }, QStringLiteral("openFiles"), true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This only parses: the verb, the error flag and the number of paths are checked, and none
        // of the files named exist.
        const commandLine parsed = parseCommandLine(c.arguments, QStringLiteral("/books"));
        EXPECT_EQ(parsed.verb, c.verb);
        EXPECT_EQ(parsed.usageError, c.usageError);
        EXPECT_EQ(parsed.paths.size(), c.paths);
    }
}

// ---- Launcher badge ----

namespace {

class loadableDocument : public fakes::fakeDocument {
public:
    using fakes::fakeDocument::fakeDocument;
    bool isProgressLoading() const override { return loading; }
    // Set directly by a test to put the document into its loading state.
    bool loading = false;
};

// The least a viewer needs for the badge: a window that can be found in the window order, and a
// document that tells its page. Opening and showing do nothing.
class badgeViewer : public QObject, public inertViewerController {
public:
    // The interface hands out a changeable widget from a const method, while the window is held by
    // value, hence the cast.
    QWidget* window() const override { return const_cast<QMainWindow*>(&m_window); }
    void showWindow() override { }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return document; }

    // Replaced by the tests while the viewer lives; null stands for a viewer without a document.
    std::shared_ptr<loadableDocument> document;

private:
    QMainWindow m_window;
};

class dockBadgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::standard().setBool(true, badgeKey);
        delegate.setDockTile(tile);
        // Time on this clock moves only when a test advances it, so the delays are exact and cost
        // no waiting.
        delegate.setBadgeClock(clock);
        delegate.setTerminateHandler([] {});
        // The list is read anew at each call, so a test changes which window is in front just by
        // assigning to front.
        delegate.setWindowOrderProvider([this] { return front; });
        delegate.setViewerFactory([](AppDelegate&, const QVariantList*, int) {
            return static_cast<viewerControllerInterface*>(new badgeViewer);
        });
        delegate.newViewer();
        // The delegate holds viewers by their interface, so the concrete type has to be recovered
        // to reach its document.
        viewer = dynamic_cast<badgeViewer*>(delegate.viewerCtrs().first());
        // The index counts from zero and the badge from one: index 11 of 240 pages shows as
        // "12/240".
        viewer->document = std::make_shared<loadableDocument>(QStringLiteral("book"), 240, 11);
        front = { viewer->window(), &browserWindow };
    }
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey(badgeKey); }

    std::shared_ptr<platform::RecordingDockTile> tile = std::make_shared<platform::RecordingDockTile>();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    AppDelegate delegate;
    badgeViewer* viewer = nullptr;
    // A plain widget that belongs to no viewer, which is what makes it pass for a browser window.
    QWidget browserWindow;
    QList<QWidget*> front;
};

} // namespace

TEST_F(dockBadgeTest, frontViewerPageThenABrowserInFrontClearsAfterTheDelay)
{
    delegate.updateDockBadge();
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("12/240"));
    viewer->document->setCurrentIndex(12);
    delegate.updateDockBadge();
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("13/240"));

    front = { &browserWindow, viewer->window() };
    // The delay is 100 ms: after 99 the old page is still shown, and one more clears it.
    delegate.updateDockBadgeWithDelay();
    clock->advance(99);
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("13/240"));
    clock->advance(1);
    EXPECT_EQ(tile->badgeLabel(), QString());
    // The tile records each label it is given, so this also shows that no label was set twice on
    // the way.
    EXPECT_EQ(tile->labels, (QStringList { "12/240", "13/240", "" }));
}

TEST_F(dockBadgeTest, noBadgeWhileLoadingWithoutPagesOrWithoutAViewer)
{
    struct Case {
        const char* name;
        bool loading;
        qint64 pages;
        bool hasDocument;
        bool viewerInFront;
    };
    const Case cases[] = {
        { "loading", true, 240, true, true },
        { "no pages", false, 0, true, true },
        { "no document", false, 240, false, true },
        { "a browser in front", false, 240, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer->document = std::make_shared<loadableDocument>(QStringLiteral("book"), 240, 0);
        delegate.updateDockBadge();
        // Each case starts from a visible badge, so the empty label at its end proves that the
        // update cleared it and not merely that nothing had been set.
        ASSERT_EQ(tile->badgeLabel(), QStringLiteral("1/240"));
        viewer->document
            = c.hasDocument ? std::make_shared<loadableDocument>(QStringLiteral("book"), c.pages, 0) : nullptr;
        // The flag goes on the replacement document, as the first one had to be loaded to show its
        // page.
        if (viewer->document)
            viewer->document->loading = c.loading;
        front = c.viewerInFront ? QList<QWidget*> { viewer->window() } : QList<QWidget*> { &browserWindow };
        delegate.updateDockBadge();
        EXPECT_EQ(tile->badgeLabel(), QString());
        // The case with the browser in front would otherwise leave the viewer behind it and fail
        // the next case's starting check.
        front = { viewer->window() };
    }
    // No window at all.
    viewer->document = std::make_shared<loadableDocument>(QStringLiteral("book"), 20, 4);
    delegate.updateDockBadge();
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("5/20"));
    // An empty list differs from a browser in front: there is no first window to look at, and the
    // badge must still be cleared.
    front.clear();
    delegate.updateDockBadge();
    EXPECT_EQ(tile->badgeLabel(), QString());
}

TEST_F(dockBadgeTest, aBurstGivesOneUpdateAndAnEqualLabelIsNotSetAgain)
{
    delegate.updateDockBadge();
    // Forgets the label set just above, so that whatever is recorded from here on comes from the
    // delayed updates.
    tile->labels.clear();
    for (int i = 0; i < 10; ++i) {
        delegate.updateDockBadgeWithDelay();
        // Ten steps of 9 ms end at 90 ms, inside the 100 ms delay even when it is counted from the
        // first call, so the single timer must still be pending.
        clock->advance(9);
    }
    EXPECT_EQ(clock->pendingTimers(), 1);
    // A full delay more is enough even if the last call had started it again.
    clock->advance(100);
    EXPECT_EQ(clock->pendingTimers(), 0);
    // The label was already 12/240: nothing was set.
    EXPECT_TRUE(tile->labels.isEmpty());

    // A call from another thread schedules on the main thread.
    viewer->document->setCurrentIndex(1);
    QThread* worker = QThread::create([this] { delegate.updateDockBadgeWithDelay(); });
    worker->start();
    // The main thread is blocked here, so the worker's call must return without waiting for it.
    // The timer can appear only once events are processed again, which is why the next check
    // polls.
    worker->wait();
    delete worker;
    ASSERT_TRUE(tavrintest::waitUntil([this] { return clock->pendingTimers() == 1; }, 5000));
    clock->advance(100);
    // Index 1 is page 2. Exactly one label is recorded, so the call from the worker led to a
    // single update.
    EXPECT_EQ(tile->labels, QStringList { "2/240" });
}

TEST_F(dockBadgeTest, settingOffClearsAtOnceAndWindowNotificationsScheduleNothing)
{
    delegate.applicationDidFinishLaunching();
    delegate.updateDockBadge();
    ASSERT_EQ(tile->badgeLabel(), QStringLiteral("12/240"));
    platform::UserDefaults::standard().setBool(false, badgeKey);
    // The clock was not advanced, so the change of the setting must clear the badge directly and
    // not through the delayed update.
    EXPECT_EQ(tile->badgeLabel(), QString());
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NSWindowDidBecomeKeyNotification"), nullptr, {});
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NSWindowWillCloseNotification"), nullptr, {});
    // With the setting off there is nothing to refresh, so neither notification may leave a timer
    // behind.
    EXPECT_EQ(clock->pendingTimers(), 0);

    // On again: the observer shows the page at once, and a window notification schedules an update.
    platform::UserDefaults::standard().setBool(true, badgeKey);
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("12/240"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NSWindowWillCloseNotification"), nullptr, {});
    EXPECT_EQ(clock->pendingTimers(), 1);

    // Quitting clears it.
    delegate.applicationWillTerminate();
    // The timer left by the last window notification must go as well, or it could put the label
    // back after it was cleared.
    EXPECT_EQ(tile->badgeLabel(), QString());
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(dockBadgeTest, launcherMenuFollowsAndSwitchesTheSetting)
{
    for (const bool on : { true, false }) {
        SCOPED_TRACE(on);
        platform::UserDefaults::standard().setBool(on, badgeKey);
        // The caller owns the menu. It is built anew for each value because its check mark is
        // compared with the setting as it stands at that moment.
        const std::unique_ptr<QMenu> menu(delegate.applicationDockMenu());
        ASSERT_EQ(menu->actions().size(), 1);
        QAction* item = menu->actions().first();
        EXPECT_EQ(item->text(), QStringLiteral("Display Page Information"));
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), on);
        // Triggering flips the setting from either side: on becomes off in the first round, and
        // off becomes on in the second.
        item->trigger();
        EXPECT_EQ(platform::UserDefaults::standard().boolForKey(badgeKey), !on);
    }
    // The verb of the desktop's launcher menu does the same.
    platform::UserDefaults::standard().setBool(true, badgeKey);
    EXPECT_TRUE(handleInstanceRequest(delegate, { QStringLiteral("toggleDockBadge"), {}, QString() }).ok);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(badgeKey));
    // The toggle takes no paths. A request that carries one is refused before anything changes, so
    // the setting stays off, as the first request left it.
    EXPECT_FALSE(
        handleInstanceRequest(delegate, { QStringLiteral("toggleDockBadge"), { QStringLiteral("/a.cbz") }, QString() })
            .ok);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(badgeKey));
}

// ---- The verbs through the built program, this process being the running instance ----

namespace {

// Adds a live instance to the files and the delegate of the base fixture, so that a started
// program hands its request to this process.
class serviceVerbsEndToEnd : public servicesFiles {
protected:
    void SetUp() override
    {
        servicesFiles::SetUp();
        ASSERT_TRUE(QFileInfo(program()).isExecutable());
        // Has to happen before any program is started, as the program looks for a running instance
        // to pass its verb to.
        ASSERT_TRUE(instance.becomeInstance()) << instance.error().toStdString();
        // Requests go to the same function that the tests above call directly, so what differs
        // here is the program's command line and the channel.
        instance.setHandler([this](const platform::SingleInstanceRequest& request) {
            return handleInstanceRequest(delegate, request);
        });
    }
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey(badgeKey); }

    static QString program() { return secondStart::programPath(); }
    // The program runs in the folder of the test files, so bare names such as "a.cbz" can be given
    // as arguments.
    secondStart::runResult run(const QStringList& arguments) { return secondStart::run(arguments, dir.path()); }

    // A member of the derived fixture, so it is destroyed before the base's delegate, which its
    // handler uses.
    platform::SingleInstance instance;
};

} // namespace

TEST_F(serviceVerbsEndToEnd, openAndRevealReachTheRunningInstance)
{
    // The text file in the middle is skipped without an error: the exit code is 0 as long as
    // something could be opened.
    const secondStart::runResult opened = run({ QStringLiteral("--open-in-viewer"), QStringLiteral("a.cbz"),
        QStringLiteral("notes.txt"), QStringLiteral("with space é.cbr") });
    EXPECT_EQ(opened.exitCode, 0) << opened.stderrText.toStdString();
    ASSERT_EQ(delegate.viewerCtrs().size(), 1);
    EXPECT_EQ(openedPaths(),
        (QStringList {
            QFileInfo(path("a.cbz")).canonicalFilePath(), QFileInfo(path("with space é.cbr")).canonicalFilePath() }));

    // The folder is given as a file URL, which has to work like a path. It comes second, after a
    // file that is not allowed.
    const secondStart::runResult revealed = run({ QStringLiteral("--reveal-in-browser"), QStringLiteral("notes.txt"),
        QUrl::fromLocalFile(path("Series")).toString() });
    EXPECT_EQ(revealed.exitCode, 0) << revealed.stderrText.toStdString();
    ASSERT_EQ(delegate.browserCtrs().size(), 1);
    EXPECT_TRUE(dynamic_cast<fakes::fakeBrowser*>(delegate.browserCtrs().first())
                    ->calls.contains(QStringLiteral("revealPath ") + QFileInfo(path("Series")).canonicalFilePath()));
}

TEST_F(serviceVerbsEndToEnd, badRequestsAreRefusedClearlyAndOpenNothing)
{
    // One name repeated is enough, as the limit is on the number of arguments: 5,000 is above the
    // 4,096 that the message allows.
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many.append(QStringLiteral("a.cbz"));
    struct Case {
        const char* name;
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        { "only a text file", { QStringLiteral("--open-in-viewer"), QStringLiteral("notes.txt") },
            "Error: can't found files" },
        { "reveal of a missing file", { QStringLiteral("--reveal-in-browser"), QStringLiteral("gone") },
            "Error: can't found files" },
        { "5,000 paths", QStringList { QStringLiteral("--open-in-viewer") } + many, "at most 4096" },
        { "an smb URL", { QStringLiteral("--open-in-viewer"), QStringLiteral("smb://server/share/a.cbz") },
            "only local files" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const secondStart::runResult result = run(c.arguments);
        // run() gives -1 for a program that crashed, so exactly 1 means that it ended by itself
        // and reported a refusal.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.stderrText.contains(QString::fromLatin1(c.message))) << result.stderrText.toStdString();
        // The same delegate serves every case, so a window opened by one wrong request would show
        // up here.
        EXPECT_TRUE(delegate.viewerCtrs().isEmpty());
        EXPECT_TRUE(delegate.browserCtrs().isEmpty());
    }
    // A book whose name is not UTF-8, named with its own bytes.
    {
        // The bytes ff and fe cannot occur in UTF-8, so the name is put together as bytes and the
        // file made with fopen, without passing through a QString.
        const QByteArray name = QFile::encodeName(dir.path()) + QByteArray("/bad-\xff\xfe.cbz");
        FILE* raw = std::fopen(name.constData(), "w");
        ASSERT_NE(raw, nullptr);
        std::fclose(raw);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // QProcess takes its arguments as QString, which cannot carry these bytes either, so the
        // shell makes them: octal 377 and 376 are ff and fe. The program's path arrives as $0, and
        // exec puts the program in the shell's place, so the exit code and error text are its own.
        process.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("exec \"$0\" --open-in-viewer \"$(printf 'bad-\\377\\376.cbz')\""),
                program() });
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("Error: can't found files"));
        EXPECT_TRUE(delegate.viewerCtrs().isEmpty());
    }
    // The instance still answers.
    EXPECT_EQ(run({ QStringLiteral("--open-in-viewer"), QStringLiteral("b.zip") }).exitCode, 0);
    // Just this one book is listed, so none of the refused requests was opened late.
    EXPECT_EQ(openedPaths(), QStringList { QFileInfo(path("b.zip")).canonicalFilePath() });
}

TEST_F(serviceVerbsEndToEnd, togglePageInformationFlipsTheRunningInstancesSetting)
{
    platform::UserDefaults::standard().setBool(true, badgeKey);
    // The verb is sent without files, so it must change the setting and open neither a viewer nor
    // a browser.
    const secondStart::runResult result = run({ QStringLiteral("--toggle-page-information") });
    EXPECT_EQ(result.exitCode, 0) << result.stderrText.toStdString();
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(badgeKey));
    EXPECT_TRUE(delegate.viewerCtrs().isEmpty());
    EXPECT_TRUE(delegate.browserCtrs().isEmpty());
}
