// The running instance is this test process (an application delegate with fake controllers); the
// built program is started as the second process and hands its files over.
#include "platform/desktop/SingleInstance.h"
#include "app/AppDelegate.h"
#include "app/instanceRequests.h"
#include "fakeControllers.h"
#include "platform/UserDefaults.h"
#include "secondStart.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using secondStart::programPath;
using secondStart::runResult;

// Makes this process the running instance, with a fresh directory of sample files. A started
// program sends its request over the channel, handleInstanceRequest passes it to the delegate, and
// the delegate's viewers and the collected alerts then show what arrived.
class SingleInstanceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion ends the setup here, with the path in the output, rather than letting
        // every later start of the program fail for a less obvious reason.
        ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
        for (const char* name : { "a.cbz", "b.zip", "rel.cbr", "uri.pdf", "notes.txt" }) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // One byte is enough, since the tests look at paths and not at content.
            file.write("x");
        }
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
        // A named pipe with a book's extension: the name alone would pass, so the refusal has to
        // come from the kind of file. Opening it for reading could block, as nothing ever writes
        // to it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.cbz"))).constData(), 0600), 0);
        fakes::installFakeFactories(delegate);
        // An empty handler, so that a request to terminate the application does not end the test
        // process.
        delegate.setTerminateHandler([] {});
        delegate.setRefusalPresenter([this](const QStringList& refusals, bool wait) {
            alerts.append(refusals);
            // A hand-over is answered at once: its alert never waits.
            EXPECT_FALSE(wait);
        });
        // If the instance cannot be taken, the error text goes into the test output. The handler
        // is in place before a test starts its first program.
        ASSERT_TRUE(instance.becomeInstance()) << instance.error().toStdString();
        instance.setHandler([this](const platform::SingleInstanceRequest& request) {
            return handleInstanceRequest(delegate, request);
        });
    }
    // StartWithoutFilesReopens stores this default; left in place, it would reach the tests that
    // follow in the same process.
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultWindow")); }

    // Resolves symbolic links on the way to the file. For a file that does not exist Qt returns an
    // empty string, so use it only for the files made in SetUp.
    QString canonical(const char* name) const
    {
        return QFileInfo(dir.filePath(QString::fromLatin1(name))).canonicalFilePath();
    }

    // Runs the program to its end while this process serves the channel.
    runResult run(const QStringList& arguments) { return secondStart::run(arguments, dir.path()); }

    QStringList openedPaths() const { return secondStart::openedPaths(delegate); }

    tavrintest::BuildTreeTempDir dir;
    AppDelegate delegate;
    // Declared after the delegate and so destroyed before it: the handler refers to the delegate
    // and must not outlive it.
    platform::SingleInstance instance;
    // One entry for each call of the refusal presenter, holding the refusals that were shown
    // together.
    QList<QStringList> alerts;
};

} // namespace

TEST_F(SingleInstanceEndToEnd, FilesArriveAsOpenFileEventsInOrder)
{
    // Mixes absolute paths, a folder, a file URL and a relative name. What follows "--" is still
    // understood as a path or URL, and rel.cbr is found because the program is started in the
    // sample directory.
    const runResult result = run({ dir.filePath(QStringLiteral("a.cbz")), QStringLiteral("--"),
        dir.filePath(QStringLiteral("b.zip")), dir.filePath(QStringLiteral("folder")),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("uri.pdf"))).toString(), QStringLiteral("rel.cbr") });
    EXPECT_EQ(result.exitCode, 0) << result.stderrText.toStdString();
    EXPECT_EQ(openedPaths(),
        (QStringList {
            canonical("a.cbz"), canonical("b.zip"), canonical("folder"), canonical("uri.pdf"), canonical("rel.cbr") }));
    // Files handed over set the same flag as files dropped on the application.
    EXPECT_TRUE(delegate.isOpenByDragAndDrop());

    // The same book again brings its viewer forward instead of opening a second one.
    tavrintest::waitUntil([] { return false; }, 900); // past the duplicate filter's 0.85 s
    EXPECT_EQ(run({ dir.filePath(QStringLiteral("a.cbz")) }).exitCode, 0);
    // The first run opened five; a second viewer for a.cbz would make it six.
    EXPECT_EQ(delegate.viewerCtrs().size(), 5);
}

TEST_F(SingleInstanceEndToEnd, RefusedRequestsOpenNothingAndTheInstanceKeepsRunning)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
    };
    // A file that cannot be opened ends the second process with 1, a wrong command line with 2.
    const Case cases[] = {
        { "ftp URL", { QStringLiteral("ftp://example.invalid/book.cbz") }, 1 },
        { "missing file", { QStringLiteral("missing.cbz") }, 1 },
        { "text file", { QStringLiteral("notes.txt") }, 1 },
        { "pipe named like a book", { QStringLiteral("pipe.cbz") }, 1 },
        { "unknown option", { QStringLiteral("--frobnicate") }, 2 },
    };
    // The cases share one running instance, so a refusal that left it broken would also spoil the
    // ones after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const runResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_FALSE(result.stderrText.isEmpty());
        EXPECT_TRUE(delegate.viewerCtrs().isEmpty());
    }
    // A good file at the end proves that the channel still works after the refusals.
    EXPECT_EQ(run({ QStringLiteral("a.cbz") }).exitCode, 0);
    EXPECT_EQ(openedPaths(), QStringList { canonical("a.cbz") });
}

TEST_F(SingleInstanceEndToEnd, RefusedFilesOfAHandOverAreShownInOneAlert)
{
    const runResult result = run({ QStringLiteral("notes.txt"), QStringLiteral("nope.cbz"), QStringLiteral("a.cbz") });
    // One refused file is enough for exit code 1, even though a.cbz was opened.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(openedPaths(), QStringList { canonical("a.cbz") });
    ASSERT_EQ(alerts.size(), 1);
    const QStringList& shown = alerts.first();
    // The entries keep the order of the arguments. Only their ends are compared, because a
    // directory may stand before the name.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.at(0).endsWith(QStringLiteral("notes.txt: not a book, image or folder")))
        << shown.at(0).toStdString();
    EXPECT_TRUE(shown.at(1).endsWith(QStringLiteral("nope.cbz: no such file or folder"))) << shown.at(1).toStdString();
    // Nothing refused, nothing shown.
    EXPECT_EQ(run({ QStringLiteral("b.zip") }).exitCode, 0);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(SingleInstanceEndToEnd, StartWithoutFilesReopens)
{
    // With the value 1 a start without files opens a browser window and no viewer.
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("defaultWindow"));
    EXPECT_EQ(run({}).exitCode, 0);
    EXPECT_EQ(delegate.browserCtrs().size(), 1);
    EXPECT_TRUE(delegate.viewerCtrs().isEmpty());
    // With a window shown, a reopen brings it forward and opens nothing more.
    EXPECT_EQ(run({}).exitCode, 0);
    EXPECT_EQ(delegate.browserCtrs().size(), 1);
}

TEST(SingleInstanceStarters, HelpAndVersionPrintAndEndWithoutADisplay)
{
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable());
    // A runtime directory of its own keeps the started program apart from an instance that may
    // already be running, and gives the lock file a known place.
    tavrintest::BuildTreeTempDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // A terminal without a display: answering must not need one.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    struct Case {
        QStringList arguments;
        const char* startsWith;
    };
    // The last case also names a book: the version is printed and the program ends without handing
    // the book over.
    const Case cases[] = {
        { { QStringLiteral("--help") }, "usage: tavrin" },
        { { QStringLiteral("-h") }, "usage: tavrin" },
        { { QStringLiteral("--version") }, "tavrin " },
        { { QStringLiteral("--version"), QStringLiteral("book.cbz") }, "tavrin " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(programPath(), c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        // The wait is limited to 30 seconds, so a program that does not end fails the test instead
        // of hanging it.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QLatin1String(c.startsWith))) << out.toStdString();
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
        // Nothing became the running instance.
        EXPECT_FALSE(QFileInfo::exists(runtime.path() + QStringLiteral("/tavrin/instance.lock")));
    }
    // After "--" a name that looks like an option is a file, not a request for help.
    const commandLine command
        = parseCommandLine({ QStringLiteral("--"), QStringLiteral("--help") }, QStringLiteral("/b"));
    EXPECT_FALSE(command.showHelp);
    // A relative name is completed with the directory passed in, so "--help" becomes "/b/--help".
    EXPECT_EQ(command.paths, QStringList { QStringLiteral("/b/--help") });
}

TEST(SingleInstanceStarters, TwoStartersAtOnceLeaveOneInstance)
{
    ASSERT_TRUE(QFileInfo(programPath()).isExecutable());
    tavrintest::BuildTreeTempDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess first;
    QProcess second;
    // Started back to back, without waiting for the first, so that both compete for the same
    // runtime directory.
    for (QProcess* process : { &first, &second }) {
        process->setProcessEnvironment(env);
        process->start(programPath(), {});
    }
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(second.waitForStarted(10000));
    // One hands its reopen to the other and ends; the other keeps running as the instance.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning; }, 30000));
    // Either process may win, so the roles are told apart by state; references are needed because
    // a QProcess cannot be copied. Should both have ended, first counts as the ended one and the
    // check for a running survivor fails.
    QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
    QProcess& running = &ended == &first ? second : first;
    EXPECT_EQ(ended.exitCode(), 0) << ended.readAllStandardError().toStdString();
    // The condition is never true, so this just spends 300 ms, in which a survivor about to end as
    // well would be caught.
    tavrintest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(runtime.path() + QStringLiteral("/tavrin/instance.lock")));
    // Asks politely first and kills after ten seconds, so that the instance does not stay behind
    // when the test is over.
    running.terminate();
    if (!running.waitForFinished(10000))
        running.kill();
    running.waitForFinished(10000);
}
