/*
 * Drives an AppDelegate, with fake controllers in place of real windows, through preference
 * migration, launch, reopening, quitting and the check made when a window closes. The fixture
 * swaps termination for a counter and the clock for a fixed time, so a quit shows up as a number
 * and a stored date can be compared exactly. Much of the state is shared by the whole process: the
 * standard defaults, the history file, the shared file manager and the temporary run folder. Tests
 * must therefore put back what they change, partly through TearDown() and partly in their own
 * bodies.
 */
#include "app/AppDelegate.h"
#include "fakeControllers.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowTabGroup.h"
#include "ui/settingsTable.h"

#include "testHelpers.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTime>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// TearDown() spells this key out again as a plain literal, so the two have to change together.
const QString modDateKey = QStringLiteral("preferencesModDate");

// Gives midnight in local time, while the fixed clock below is in UTC. QDateTime compares
// instants, so the two kinds can stand in the same table.
QDateTime localDate(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::LocalTime);
}

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        fakes::installFakeFactories(delegate);
        // Counts quits instead of ending the test process, so a quit that ran twice would show as
        // 2.
        delegate.setTerminateHandler([this] { ++terminated; });
        // MigrationByStoredDate repeats this instant as its "now"; a change here has to be made
        // there too.
        delegate.setCurrentDateProvider([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC); });
    }
    void TearDown() override
    {
        // The store outlives the test, so a key left behind would be seen by the next one. A test
        // that stores a further key has to add it to this list.
        for (const char* key :
            { "preferencesModDate", "progressBarValue", "defaultWindow", "quitWhenAllWindowsClosed" })
            defaults().removeObjectForKey(QString::fromLatin1(key));
        // The result is ignored because in many tests no history was written, and removing a
        // missing file just returns false.
        QFile::remove(historyPath());
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    static QString historyPath() { return AppDelegate::tavoSupportDirectory() + QStringLiteral("/history.plist"); }
    // Leaves a small history file for the migration to find. The folder is made first because
    // opening a file does not create its parents. A failed ASSERT in here returns from this helper
    // alone, and the calling test carries on.
    static void writeHistory()
    {
        ASSERT_TRUE(AppDelegate::makeSupportDirectory());
        QFile file(historyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("history");
    }

    AppDelegate delegate;
    int terminated = 0;
};

} // namespace

// The number in a row's name is the migration branch it takes. With no usable date, now is stored
// and an existing history stays. An old date with a history file loses the file and moves to now,
// but without a file the old date is kept. From 12 March 2017 on, a missing
// progressBarShouldShowWithMovePage is filled in as true and a present one is left alone. By 27
// June 2017 nothing is touched any more.
TEST_F(LifecycleTest, MigrationByStoredDate)
{
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QVariantMap progressWithout { { QStringLiteral("progressBarAlpha"), 0.5 } };
    const QVariantMap progressWith { { QStringLiteral("progressBarAlpha"), 0.5 },
        { QStringLiteral("progressBarShouldShowWithMovePage"), false } };
    struct Case {
        const char* name;
        QVariant stored;
        bool history;
        QVariant storedProgress;
        QVariant expectedDate;
        bool historyRemains;
        QVariant expectedProgress; // invalid: not stored
    };
    const Case cases[] = {
        { "1: nothing stored", QVariant(), false, QVariant(), now, false, QVariant() },
        { "1: not a date", QVariant(QStringLiteral("2017/01/01")), true, QVariant(), now, true, QVariant() },
        { "2: old, with history", localDate(2017, 1, 1), true, QVariant(), now, false, QVariant() },
        { "2: old, without history", localDate(2017, 1, 1), false, QVariant(), localDate(2017, 1, 1), false,
            QVariant() },
        { "3: sub-key added", localDate(2017, 4, 1), true, progressWithout, localDate(2017, 4, 1), true,
            QVariantMap { { QStringLiteral("progressBarAlpha"), 0.5 },
                { QStringLiteral("progressBarShouldShowWithMovePage"), true } } },
        { "3: from the threshold on", localDate(2017, 3, 12), false, progressWithout, localDate(2017, 3, 12), false,
            QVariantMap { { QStringLiteral("progressBarAlpha"), 0.5 },
                { QStringLiteral("progressBarShouldShowWithMovePage"), true } } },
        { "3: sub-key kept", localDate(2017, 4, 1), false, progressWith, localDate(2017, 4, 1), false, progressWith },
        { "4: recent", localDate(2017, 6, 27), true, progressWithout, localDate(2017, 6, 27), true, progressWithout },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run by hand between rows to drop the previous row's keys and history file. The delegate
        // is the same object for the whole table, so the stored state is what sets one row apart
        // from another.
        TearDown();
        // An invalid variant leaves the key unset, which is a different starting point from a
        // stored value that is not a date.
        if (c.stored.isValid())
            defaults().setObject(c.stored, modDateKey);
        if (c.storedProgress.isValid())
            defaults().setObject(c.storedProgress, QStringLiteral("progressBarValue"));
        if (c.history)
            writeHistory();
        delegate.migratePreferences();
        // For the "not a date" row this also shows that the stored text was replaced, since
        // 2017/01/01 has become the fixed now.
        EXPECT_EQ(defaults().objectForKey(modDateKey).toDateTime(), c.expectedDate.toDateTime());
        EXPECT_EQ(QFileInfo::exists(historyPath()), c.historyRemains);
        if (c.expectedProgress.isValid()) {
            EXPECT_EQ(defaults().dictionaryForKey(QStringLiteral("progressBarValue")), c.expectedProgress.toMap());
        }
    }
}

// Compares the whole store before and after launch. take() removes the date from the second
// snapshot while checking it, so the remaining maps are equal only if launching left no other
// setting changed.
TEST_F(LifecycleTest, FirstLaunchStoresOnlyTheModificationDateAndMakesTheSupportFolder)
{
    const QVariantMap before = defaults().dictionaryRepresentation();
    delegate.applicationDidFinishLaunching();
    QVariantMap after = defaults().dictionaryRepresentation();
    EXPECT_TRUE(after.take(modDateKey).toDateTime().isValid());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(QFileInfo(AppDelegate::tavoSupportDirectory()).isDir());
}

TEST_F(LifecycleTest, SupportFolderIsMadeWithItsParentsPrivately)
{
    tavrintest::BuildTreeTempDir dir;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // The temporary folder is new, so fresh, account and share are missing too and have to be
    // created along with tavrin itself.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("fresh/account/share"))));
    EXPECT_EQ(AppDelegate::tavoSupportDirectory(), dir.filePath(QStringLiteral("fresh/account/share/tavrin")));
    EXPECT_TRUE(AppDelegate::makeSupportDirectory());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(AppDelegate::tavoSupportDirectory()).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions; 0700 gives access
    // to the owner and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Put back before TearDown() runs, because historyPath() is built from the support folder and
    // would otherwise point into the temporary one.
    qputenv("XDG_DATA_HOME", old);
}

// Setting 0 opens a viewer, 1 a browser and 2 nothing. Reopening adds nothing while windows are
// visible and otherwise opens the same kind again, so setting 0 goes from one viewer to two and
// setting 2 stays at none.
TEST_F(LifecycleTest, DefaultWindowAtLaunchAndReopen)
{
    struct Case {
        qint64 setting;
        qsizetype viewers;
        qsizetype browsers;
    };
    for (const Case& c : { Case { 0, 1, 0 }, Case { 1, 0, 1 }, Case { 2, 0, 0 } }) {
        SCOPED_TRACE(c.setting);
        defaults().setInteger(c.setting, QStringLiteral("defaultWindow"));
        // A new delegate for each row lets the counts start from zero; the fixture's own delegate
        // would add up the windows of earlier rows.
        AppDelegate launched;
        fakes::installFakeFactories(launched);
        launched.setTerminateHandler([] {});
        launched.applicationDidFinishLaunching();
        EXPECT_EQ(launched.viewerCtrs().size(), c.viewers);
        EXPECT_EQ(launched.browserCtrs().size(), c.browsers);
        EXPECT_TRUE(launched.applicationShouldHandleReopen(true));
        EXPECT_EQ(launched.viewerCtrs().size(), c.viewers);
        EXPECT_TRUE(launched.applicationShouldHandleReopen(false));
        EXPECT_EQ(launched.viewerCtrs().size(), 2 * c.viewers);
        EXPECT_EQ(launched.browserCtrs().size(), 2 * c.browsers);
    }
}

TEST_F(LifecycleTest, LaunchWithADocumentOpensNoDefaultWindow)
{
    // Setting 1 asks for a browser, which opening a document does not create, so a default window
    // opened by mistake would show up in browserCtrs().
    defaults().setInteger(1, QStringLiteral("defaultWindow"));
    EXPECT_TRUE(delegate.applicationOpenFile(QStringLiteral("/books/a.cbz")));
    for (QWidget* w : { delegate.viewerCtrs().first()->window() })
        w->hide(); // even without a visible window, the open event decides
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.viewerCtrs().size(), 1);
    EXPECT_TRUE(delegate.browserCtrs().isEmpty());
}

// The question is asked once, and only when a file manager is present and has operations running.
// Cancelling it is the one outcome in the table that stops the quit.
TEST_F(LifecycleTest, QuitQuestion)
{
    struct Case {
        const char* name;
        bool service;
        qint64 operations;
        bool answer;
        bool terminates;
        int questions;
    };
    const Case cases[] = {
        { "no service", false, 0, false, true, 0 },
        { "no tasks", true, 0, false, true, 0 },
        { "tasks, OK", true, 2, true, true, 1 },
        { "tasks, Cancel", true, 2, false, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::fakeFileManager files;
        files.operations = c.operations;
        files.stopAnswer = c.answer;
        // The shared instance points at a local of this loop pass, so it has to be reset before
        // files goes out of scope.
        FBFileManagerInterface::setSharedInstance(c.service ? &files : nullptr);
        ASSERT_FALSE(platform::TempFolder::startRun().isNull());
        // Read before quitting, since a completed quit removes the folder and the test still needs
        // its path afterwards.
        const QString run = platform::TempFolder::runPath();
        terminated = 0;
        delegate.terminate();
        EXPECT_EQ(terminated, c.terminates ? 1 : 0);
        EXPECT_EQ(files.questionsAsked, c.questions);
        // Quitting removes the own run folder; a cancelled quit keeps it.
        EXPECT_EQ(QFileInfo::exists(run), !c.terminates);
        FBFileManagerInterface::setSharedInstance(nullptr);
        // Clears away the folder that the cancelled quit kept, so the next row starts a new run.
        // In the other rows the folder is already gone by now.
        platform::TempFolder::endRun();
    }
}

// Quitting answers every viewer's open password sheet, so that no document worker stays waiting on
// it; a quit the user cancels leaves the sheets open.
TEST_F(LifecycleTest, QuittingCancelsEveryViewersPasswordQuestion)
{
    delegate.newViewer();
    delegate.newViewer();
    ASSERT_EQ(delegate.viewerCtrs().size(), 2);
    fakes::fakeFileManager files;
    // One running operation and a refusing answer make the first quit a cancelled one, as in the
    // "tasks, Cancel" row of QuitQuestion.
    files.operations = 1;
    files.stopAnswer = false;
    FBFileManagerInterface::setSharedInstance(&files);
    delegate.terminate();
    for (viewerControllerInterface* viewer : delegate.viewerCtrs())
        EXPECT_FALSE(dynamic_cast<fakes::fakeViewer*>(viewer)->calls.contains(QStringLiteral("cancelPendingPassword")));
    // Without a file manager no question is asked, so the same call now goes through.
    FBFileManagerInterface::setSharedInstance(nullptr);
    delegate.terminate();
    EXPECT_EQ(terminated, 1);
    // The controllers are still listed after the quit because the termination handler merely
    // counts. Exactly one call is expected, so neither the cancelled quit nor a repeat may add
    // another.
    for (viewerControllerInterface* viewer : delegate.viewerCtrs())
        EXPECT_EQ(dynamic_cast<fakes::fakeViewer*>(viewer)->calls.count(QStringLiteral("cancelPendingPassword")), 1);
}

TEST_F(LifecycleTest, QuittingWithoutATemporaryFolderSucceeds)
{
    // Makes sure there is no run folder, so that removing one cannot be a condition for quitting.
    platform::TempFolder::endRun();
    delegate.terminate();
    EXPECT_EQ(terminated, 1);
}

TEST_F(LifecycleTest, CheckExitQuitsWhenNoOtherWindowIsShown)
{
    QMainWindow closing;
    // The window stays visible for the whole test, as it still is when a close is being handled.
    // That the last call quits shows that the window passed to checkExit() is left out of the
    // count.
    closing.show();
    QMainWindow hiddenPanel;
    hiddenPanel.setWindowFlag(Qt::Tool);

    // A value the user stored wins over the default.
    defaults().setString(QStringLiteral("NO"), QStringLiteral("quitWhenAllWindowsClosed"));
    // The setting is stored as the text "NO" and has to read as false. No other window is shown
    // here, so the setting alone prevents the quit.
    delegate.checkExit(&closing);
    EXPECT_EQ(terminated, 0);

    // Unset, closing the last window quits: nothing is left to quit a windowless program from.
    defaults().removeObjectForKey(QStringLiteral("quitWhenAllWindowsClosed"));
    {
        // Lives in its own block, so it is destroyed before the last check and no longer counts
        // there.
        QMainWindow other;
        other.show();
        delegate.checkExit(&closing);
        EXPECT_EQ(terminated, 0);
    }
    delegate.checkExit(&closing); // a panel that is not visible keeps nothing alive
    EXPECT_EQ(terminated, 1);
}

TEST_F(LifecycleTest, CheckExitCountsABackgroundTabAsShown)
{
    defaults().setBool(true, QStringLiteral("quitWhenAllWindowsClosed"));
    QMainWindow closing;
    closing.show();
    QMainWindow front;
    QMainWindow behind;
    for (QMainWindow* w : { &front, &behind })
        platform::WindowTabGroup::setTabbingIdentifier(w, QStringLiteral("tavoViewerWindow"));
    front.show();
    // Puts behind into the same group as a background tab. It is not visible itself, so a check
    // based on isVisible() alone would miss it.
    ASSERT_TRUE(platform::WindowTabGroup::addTabbedWindow(&front, &behind));
    ASSERT_FALSE(behind.isVisible());
    front.hide(); // the group is hidden: neither member keeps the application
    delegate.checkExit(&closing);
    EXPECT_EQ(terminated, 1);
    front.show();
    // Closed for good, so that in the next check the background tab is the one thing that can keep
    // the application running.
    closing.close();
    // Closing the shown tab: the tab behind it comes forward, so it counts as shown.
    delegate.checkExit(&front);
    // Still 1 from the hidden group above: this second check must not quit.
    EXPECT_EQ(terminated, 1);
}
