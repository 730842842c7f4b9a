// A browser window's back and forward moves and menus, the history pane toggle, the search text the
// pane filters by, and the movie hand-off to an external player (a test script standing in for it).
#include "../../locations/historyTestSupport.h"
#include "browser/content/contentViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/browserController.h"
#include "browser/window/historySnapshotModel.h"
#include "browser/window/historyViewController.h"
#include "browser/window/sideViewController.h"
#include "browser/window/treeViewController.h"
#include "browserWindowTest.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/defaultHistory.h"
#include "locations/sideViewItems.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "ui/shellServices.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Keeps the menu's own order, so comparing the result with a list checks the order of the entries
// as well as their titles.
QStringList menuTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->text());
    return titles;
}

// Windows are built inside the test bodies, so SetUp can put the stored settings in order before a
// window reads them. browserWindowTest defines no SetUp or TearDown, which is why these two
// overrides call no base version.
class historyMovesTest : public browserWindowTest {
protected:
    // A selection left in the defaults by an earlier test has to be gone before windowShown()
    // builds a window, or the window could start at another place than the test expects.
    void SetUp() override
    {
        registerSettingsTable();
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("lastSelectedItem"));
    }
    // The defaults outlive the fixture, so the keys the movie tests write are taken out here, also
    // when a test stops early at a failed ASSERT.
    void TearDown() override
    {
        for (const char* key : { "lastSelectedItem", "moviePlayerPath", "alertDefaultMoviePlayer" })
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
    }
    // Waits until the main queue has run what was queued for after seconds.
    static void letDelayedCallsRun(double seconds)
    {
        bool done = false;
        // The flag is set from the main queue itself, so it can change only while waitUntil lets
        // that queue run.
        platform::after(seconds, platform::mainQueue(), [&done] { done = true; });
        tavrintest::waitUntil([&] { return done; });
    }
};

// Adds five places behind whatever the window has recorded already, stands on the middle one, and
// checks both menus, a jump through a menu item, the two ends of the history and the Go menu's
// renamed actions.
TEST_F(historyMovesTest, menusListThePlacesAroundTheCurrentOneAndMoveAtOnce)
{
    auto controller = windowShown();
    browserHistory* history = controller->history();
    tavrintest::ListedTempDir root;
    // A new window may already hold entries. The added places take the indexes from base on, so
    // place0 is at base and place4 at base + 4, and the checks below count from there.
    const qint64 base = history->numberOfItems();
    QStringList titles;
    for (int i = 0; i < 5; ++i) {
        const QString path = root.filePath(QStringLiteral("place%1").arg(i));
        QDir().mkpath(path);
        history->addSideViewItem(SidebarItem::initLocal(path), FileSystemItem::initWithPath(path));
        titles.append(QStringLiteral("place%1").arg(i));
    }
    // base + 2 is place2, which leaves two added places on either side of it.
    history->setCurrentIndex(base + 2);
    // The index was set on the history directly, so the test builds both menus itself. After the
    // moves further down it does not, and so checks that the window rebuilds them.
    controller->makeBackwardHistoryMenu();
    controller->makeForwardHistoryMenu();
    // The forward menu lists the farthest place first: from place2 that is place4, then place3.
    EXPECT_EQ(menuTitles(controller->forwardHistoryMenu()), QStringList({ titles[4], titles[3] }));
    const QStringList back = menuTitles(controller->backwardHistoryMenu());
    ASSERT_GE(back.size(), 2);
    // The backward menu lists the nearest place first: place1, then place0. Entries older than
    // base may follow, so only the first two titles are compared.
    EXPECT_EQ(back.mid(0, 2), QStringList({ titles[1], titles[0] }));
    EXPECT_TRUE(controller->canMoveBackwardHistory());
    EXPECT_TRUE(controller->canMoveForwardHistory());

    // A menu item moves there at once, and the menus follow.
    controller->forwardHistoryMenu()->actions().constFirst()->trigger();
    // The first forward item was place4, so one trigger goes from base + 2 to base + 4 without
    // stopping at place3.
    EXPECT_EQ(history->currentIndex(), base + 4);
    EXPECT_TRUE(controller->forwardHistoryMenu()->actions().isEmpty());
    EXPECT_FALSE(controller->canMoveForwardHistory());
    controller->moveForwardHistory(); // at the last entry: nothing
    EXPECT_EQ(history->currentIndex(), base + 4);
    controller->moveBackwardHistory();
    EXPECT_EQ(history->currentIndex(), base + 3);
    // One step back from place4 stands on place3, with place4 as the single place ahead.
    EXPECT_EQ(menuTitles(controller->forwardHistoryMenu()), QStringList { titles[4] });

    // Index 0 is the oldest entry of the whole history, which is place0 only when base is 0.
    history->setCurrentIndex(0);
    controller->moveBackwardHistory(); // at the first entry: nothing
    EXPECT_EQ(history->currentIndex(), 0);

    // The Go menu's page moves are the window's back and forward moves here.
    QAction previous;
    // Validation reads the action's name and tag from these properties and may write a new name
    // back, so the checks below read the property again afterwards.
    previous.setProperty(responderChain::actionNameProperty, QStringLiteral("movePrevious:"));
    previous.setProperty(responderChain::tagProperty, menuTags::movePreviousTag);
    QAction next;
    next.setProperty(responderChain::actionNameProperty, QStringLiteral("moveNext:"));
    next.setProperty(responderChain::tagProperty, menuTags::moveNextTag);
    ASSERT_TRUE(controller->respondsToAction(QStringLiteral("movePrevious:")));
    // The false result speaks of the enabled state alone. The action is still renamed and
    // retitled, as the next two checks show.
    EXPECT_FALSE(controller->validateMenuItem(&previous)); // at the first entry
    EXPECT_EQ(previous.property(responderChain::actionNameProperty).toString(), QStringLiteral("moveBackwardHistory:"));
    EXPECT_EQ(previous.text(), QStringLiteral("Move Back"));
    // From index 0 the added places lie ahead, so the forward action is enabled.
    EXPECT_TRUE(controller->validateMenuItem(&next));
    EXPECT_EQ(next.property(responderChain::actionNameProperty).toString(), QStringLiteral("moveForwardHistory:"));
    EXPECT_EQ(next.text(), QStringLiteral("Move Forward"));
    // Performs the name that validation wrote into the action, which is what choosing the menu
    // item would do, and moves one step from 0 to 1.
    controller->performAction(QStringLiteral("moveForwardHistory:"), &next);
    EXPECT_EQ(history->currentIndex(), 1);
}

// Sets the tree's progress flag by hand instead of opening a folder, so the refusal can be checked
// without depending on timing.
TEST_F(historyMovesTest, noMoveWhileTheTreeOpensAFolder)
{
    auto controller = windowShown();
    browserHistory* history = controller->history();
    tavrintest::ListedTempDir root;
    const qint64 base = history->numberOfItems();
    for (int i = 0; i < 3; ++i) {
        const QString path = root.filePath(QStringLiteral("place%1").arg(i));
        QDir().mkpath(path);
        history->addSideViewItem(SidebarItem::initLocal(path), FileSystemItem::initWithPath(path));
    }
    // The middle of three places has a neighbour on both sides, so a refusal below can come from
    // the flag and not from an end of the history.
    history->setCurrentIndex(base + 1);
    // The content view hands out a more general type, and the progress flag belongs to
    // treeViewController. The ASSERT stops the test if another kind of view is there.
    auto* tree = dynamic_cast<treeViewController*>(controller->contentViewCtrl()->treeViewCtr());
    ASSERT_NE(tree, nullptr);

    // A step now would replace the folder being opened under the tree's feet.
    tree->setIsProgressOpenFolder(true);
    EXPECT_FALSE(controller->canMoveBackwardHistory());
    EXPECT_FALSE(controller->canMoveForwardHistory());
    // The moves are called directly as well: they have to refuse by themselves, not merely through
    // a disabled menu item or button.
    controller->moveBackwardHistory();
    controller->moveForwardHistory();
    EXPECT_EQ(history->currentIndex(), base + 1);

    // Clearing the flag is enough to allow moves again. The refused ones were not kept for later,
    // or the index would not go exactly to base + 2 and back to base + 1.
    tree->setIsProgressOpenFolder(false);
    controller->moveForwardHistory();
    EXPECT_EQ(history->currentIndex(), base + 2);
    controller->moveBackwardHistory();
    EXPECT_EQ(history->currentIndex(), base + 1);
}

// Destroys the window while the work queued by a move is still waiting, then lets the queue run.
TEST_F(historyMovesTest, theReopenAfterAMoveIsDroppedWithTheWindow)
{
    auto controller = windowShown();
    browserHistory* history = controller->history();
    tavrintest::ListedTempDir root;
    for (int i = 0; i < 2; ++i) {
        const QString path = root.filePath(QStringLiteral("p%1").arg(i));
        QDir().mkpath(path);
        history->addSideViewItem(SidebarItem::initLocal(path), FileSystemItem::initWithPath(path));
    }
    controller->moveBackwardHistory();
    // A QPointer turns null when its object is destroyed, so it shows at the end whether something
    // queued has kept the side view alive.
    QPointer<QObject> side = controller->sideViewCtr();
    // The window has to go before the event loop runs again. Waiting first would let the reopen
    // finish normally and the test would prove nothing.
    controller.reset();
    // A reopen that still held on to the window would run here, against objects that are already
    // destroyed.
    letDelayedCallsRun(0.05);
    EXPECT_TRUE(side.isNull());
}

// Toggling the history pane on and off has to end at the folder that was shown before, with both
// the sidebar selection and the content area restored.
TEST_F(historyMovesTest, historyTwiceReturnsToThePlaceBefore)
{
    auto controller = windowShown();
    tavrintest::ListedTempDir folder;
    sideViewController* side = controller->sideViewCtr();
    auto entry = SidebarItem::initLocal(folder.path());
    side->addSidebarItem(entry);
    const qint64 row = side->indexOfItemAtPath(folder.path(), nullptr, false);
    // A negative row means that the entry was not found, and selectRow must not be given one.
    ASSERT_GE(row, 0);
    side->selectRow(row);
    // The selection takes effect in two stages: first the sidebar reports the new path, then the
    // tree gets its item. Toggling before both are in would leave no settled place to return to.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->currentSelectedSidebarItemPath() == folder.path(); }));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->currentSelectedItemInTreeView() != nullptr; }, 10000));
    // Puts the folder into the window's history, where the backward menu is expected to list it
    // once the pane is shown.
    controller->updateHistoryWithHistoryMove(false);
    ASSERT_TRUE(controller->respondsToAction(QStringLiteral("toggleHistoryView:")));

    controller->performAction(QStringLiteral("toggleHistoryView:"), nullptr);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->currentRightPaneCateogry() == rightPaneHistory; }));
    ASSERT_NE(controller->historyViewCtrl(), nullptr);
    // value(0) gives an empty string for an empty menu, so a missing entry fails the comparison
    // instead of reading past the end of the list.
    EXPECT_EQ(menuTitles(controller->backwardHistoryMenu()).value(0), QFileInfo(folder.path()).fileName());

    controller->performAction(QStringLiteral("toggleHistoryView:"), nullptr);
    // Both conditions have to hold at the same moment, because the pane can change back before the
    // sidebar selection has returned.
    EXPECT_TRUE(tavrintest::waitUntil([&] {
        return controller->currentRightPaneCateogry() == rightPaneContentArea
            && controller->currentSelectedSidebarItemPath() == folder.path();
    }));
    // The pane's controller is gone after the way back, so a pointer to it must not be kept across
    // a toggle.
    EXPECT_EQ(controller->historyViewCtrl(), nullptr);
    // The entry went straight to the side view and not through openEntry(), so the fixture's own
    // list does not know it and the test removes it here.
    sideViewItems::sharedInstance().deleteFavoriteItem(entry);
}

// Matching ignores case and accents but does not spell letters out: "arger" finds "Ärger.cbz" and
// "Arger-2.cbz", while "aerger.cbz" stays hidden.
TEST_F(historyMovesTest, theSearchTextFiltersTheShownPane)
{
    tavrintest::BuildTreeTempDir dir;
    defaultHistory& shared = defaultHistory::sharedInstance();
    for (const char* name : { "Ärger.cbz", "aerger.cbz", "Arger-2.cbz", "other.cbz" })
        shared.saveHistoryAtViewer(
            historytest::localBookState(historytest::makeBook(dir.filePath(QString::fromUtf8(name)))));
    // The history applies saves on a queue of its own. Waiting for it and then running the events
    // gets the four books in before the window reads the list.
    shared.waitUntilAllEventsApplied();
    tavrintest::processEvents();
    auto controller = windowShown();
    controller->setupRightPaneToHistoryView();
    historyViewController* pane = controller->historyViewCtrl();
    ASSERT_NE(pane, nullptr);
    // The shared history may hold more than these four books, so the full count is taken from the
    // pane instead of being written as 4.
    const int all = pane->model()->rowCount();
    controller->setSearchString(QStringLiteral("arger"));
    EXPECT_EQ(controller->searchString(), QStringLiteral("arger"));
    // The window passes its text on to the shared history, which numbers its change notices by the
    // last search.
    EXPECT_EQ(shared.lastSearchText(), QStringLiteral("arger"));
    QStringList names;
    for (int r = 0; r < pane->model()->rowCount(); ++r)
        names.append(pane->model()->rowAt(r)->name);
    // The plain sort goes by character code, which puts "A" before "Ä", so the expected order does
    // not depend on when the books were saved.
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("Arger-2.cbz"), QString::fromUtf8("Ärger.cbz") }));
    controller->setSearchString(QStringLiteral(""));
    EXPECT_EQ(pane->model()->rowCount(), all);
    // The history is shared by the whole process, so the books are removed for the tests that
    // follow. The events run while the window still exists.
    shared.removeHistoryFile();
    tavrintest::processEvents();
}

// ---- Movies

class moviePlayerTest : public historyMovesTest {
protected:
    // Has to stay above out, whose initial value is built from this folder.
    tavrintest::BuildTreeTempDir dir;
    QString out = dir.filePath(QStringLiteral("args.txt"));

    // Writes a shell script that puts down one argument per line. The quoted "$@" keeps an
    // argument with spaces, such as "my film.mkv", on a single line.
    QString writePlayer(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The script fills a ".part" file and renames it when done. A rename within one folder
        // happens in one step, so handedOver() cannot read a half-written list.
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.toUtf8() + ".part\"\nmv \""
            + out.toUtf8() + ".part\" \"" + out.toUtf8() + "\"\n");
        // Linux refuses to execute a file that is still open for writing, so it is closed before
        // the path is handed out.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Writes a minimal desktop entry in which %U stands for the URLs to open. The program path
    // goes in unquoted, so it must not contain spaces.
    QString writeEntry(const QString& name, const QString& exec)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("[Desktop Entry]\nType=Application\nName=Player\nExec=" + exec.toUtf8() + " %U\n");
        return path;
    }
    // Returns the arguments of the latest hand-off and consumes them. If no player shows up within
    // 10 seconds, a marker comes back, so the comparison fails with a readable value.
    QStringList handedOver()
    {
        if (!tavrintest::waitUntil([&] { return QFileInfo::exists(out); }, 10000))
            return { QStringLiteral("<not started>") };
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        // The last argument ends with a newline as well, and the empty part behind it is skipped.
        // An empty argument would disappear in the same way.
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Without the removal the next call would find this file at once and return the old
        // arguments.
        QFile::remove(out);
        return lines;
    }
    // Host and path are fixed, so the tests vary the login and port alone. The space in the file
    // name shows whether the path gets encoded where it has to be.
    static std::shared_ptr<FileListItem> ftpMovie(const QString& user, const QString& password, qint32 port)
    {
        return FileListItem::initWithFtp(QStringLiteral("ftp://server/films/a b.mkv"), user, password, port, true, 4);
    }
    // A record is added through the history's queue, so the queue is waited for before the lookup.
    // The result is null when nothing was recorded, which the tests use as a condition.
    static std::shared_ptr<defaultHistoryItem> recorded(const QString& path)
    {
        defaultHistory::sharedInstance().waitUntilAllEventsApplied();
        return defaultHistory::sharedInstance().getHistoryItemAtPath(path, QStringLiteral(""));
    }
};

// Tries a setting that is not there and one that points to a missing file. Both have to bring up
// the alert, until its check box is ticked.
TEST_F(moviePlayerTest, withoutAPlayerTheUserIsAskedUntilTheyOptOut)
{
    auto controller = windowShown();
    const QString film = historytest::makeBook(dir.filePath(QStringLiteral("film.mkv")));
    for (const QString& player : { QString(), dir.filePath(QStringLiteral("moved-away")) }) {
        platform::UserDefaults::standard().setString(player, QStringLiteral("moviePlayerPath"));
        controller->openMovie(FileListItem::initWithPath(film, -1, false), false);
        QMessageBox* alert = controller->moviePlayerAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Please Select Movie Player"));
        EXPECT_EQ(alert->informativeText(),
            QStringLiteral("Can't find default Movie Player.\nPlease set default movie "
                           "player in \"Preferences>Movie\"."));
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        ASSERT_NE(alert->checkBox(), nullptr);
        EXPECT_EQ(alert->checkBox()->text(), QStringLiteral("Do not show this message again"));
        EXPECT_FALSE(alert->checkBox()->isChecked());
        // The first round, with the null player, leaves the box empty so that the alert appears
        // again. The second round ticks it.
        alert->checkBox()->setChecked(player.isNull() ? false : true);
        alert->buttons().constFirst()->click();
        tavrintest::processEvents();
    }
    // The stored key says whether to show the alert, so ticking "Do not show" turns it to false.
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("alertDefaultMoviePlayer")));
    // The setting still names the missing player, so it is the opt-out that keeps the alert away
    // here.
    controller->openMovie(FileListItem::initWithPath(film, -1, false), false);
    EXPECT_EQ(controller->moviePlayerAlert(), nullptr);
    EXPECT_FALSE(recorded(film)) << "nothing played, nothing recorded";
}

// Sends the same film once to the script itself and once to a desktop entry that starts that
// script.
TEST_F(moviePlayerTest, localMoviesGoToAnExecutableOrADesktopEntry)
{
    auto controller = windowShown();
    const QString player = writePlayer(QStringLiteral("player"));
    const QString entry = writeEntry(QStringLiteral("player.desktop"), player);
    const QString film = historytest::makeBook(dir.filePath(QStringLiteral("my film.mkv")));
    for (const QString& chosen : { player, entry }) {
        platform::UserDefaults::standard().setString(chosen, QStringLiteral("moviePlayerPath"));
        controller->openMovie(FileListItem::initWithPath(film, -1, false), false);
        // GIO gives a desktop entry's program the file's URI as a path or as the URI.
        const QStringList args = handedOver();
        // One argument shows that the space in "my film.mkv" did not split the path.
        ASSERT_EQ(args.size(), 1) << chosen.toStdString();
        EXPECT_TRUE(args.at(0) == film || QUrl(args.at(0)).toLocalFile() == film) << args.at(0).toStdString();
    }
    EXPECT_TRUE(recorded(film));
    // A movie deleted since it was listed: nothing happens.
    const QString gone = dir.filePath(QStringLiteral("gone.mkv"));
    controller->openMovie(FileListItem::initWithPath(gone, -1, false), false);
    EXPECT_FALSE(recorded(gone));
    defaultHistory::sharedInstance().removeHistoryFile();
}

// Goes through the listing in order and takes the first movie whose name fits the subtitle's
// title.
TEST_F(moviePlayerTest, subtitlesFindTheirMovieInTheListing)
{
    struct Case {
        const char* name;
        QString subtitle;
        QStringList listing;
        QString expected;
    };
    // "Film.txt" has the right title but is no movie, so "Film Part 2.mp4" is the first hit for
    // "film". Case is ignored, and a movie's name may go on after the title.
    const QList<Case> cases {
        { "same title", QStringLiteral("Show.S01E02.srt"), { "notes.txt", "Show.S01E02.srt", "Show.S01E02.mkv" },
            QStringLiteral("Show.S01E02.mkv") },
        { "first of several", QStringLiteral("film.ass"), { "Film.txt", "Film Part 2.mp4", "film part 1.avi" },
            QStringLiteral("Film Part 2.mp4") },
        { "accents ignored", QStringLiteral("Amelie.srt"), { QString::fromUtf8("Am\u00e9lie.mkv") },
            QString::fromUtf8("Am\u00e9lie.mkv") },
        { "none", QStringLiteral("film.srt"), { "Other.mkv", "film.srt", "Film.txt" }, QString() },
    };
    for (const Case& c : cases) {
        const QString title = browserController::subtitleTitle(
            *FileListItem::initWithPath(QStringLiteral("/films/") + c.subtitle, -1, false));
        // Stays null when nothing fits, which equals the QString() expected by the last case.
        QString found;
        for (const QString& name : c.listing) {
            if (browserController::isMovieOfSubtitle(
                    title, *FileListItem::initWithPath(QStringLiteral("/films/") + name, -1, false))) {
                found = name;
                break;
            }
        }
        EXPECT_EQ(found, c.expected) << c.name;
    }
    // Just the last suffix is cut. Cutting at the first dot would leave "Show", which would fit
    // other episodes as well.
    EXPECT_EQ(
        browserController::subtitleTitle(*FileListItem::initWithPath(QStringLiteral("/f/Show.S01E02.srt"), -1, false)),
        QStringLiteral("Show.S01E02"));
}

TEST_F(moviePlayerTest, ftpMoviesGoOnlyToThePlayerThatOpensFtpUrls)
{
    // The program is recognised by its file name without folder, suffix or case. The whole name
    // has to fit, which is why "mpv2" is refused below.
    EXPECT_TRUE(browserController::playerOpensFtpUrls(QStringLiteral("/usr/share/applications/MPV.desktop")));
    EXPECT_TRUE(browserController::playerOpensFtpUrls(QStringLiteral("/usr/bin/mpv")));
    EXPECT_FALSE(browserController::playerOpensFtpUrls(QStringLiteral("/usr/bin/mpv2")));

    // The login contains "@", "/" and ":", which separate the parts of a URL, and port 0 stands
    // for the FTP default, 21.
    const QUrl url = browserController::ftpMovieUrl(*ftpMovie(QStringLiteral("a@b"), QStringLiteral("p/q:r"), 0));
    EXPECT_EQ(url.host(), QStringLiteral("server"));
    EXPECT_EQ(url.port(), 21);
    EXPECT_EQ(url.userName(), QStringLiteral("a@b"));
    EXPECT_EQ(url.password(), QStringLiteral("p/q:r"));
    EXPECT_EQ(url.path(), QStringLiteral("/films/a b.mkv"));
    // Encodes the URL and reads it back. An unescaped "/" or "@" from the login would move the
    // point where the host begins.
    EXPECT_EQ(QUrl(QString::fromUtf8(url.toEncoded())).host(), QStringLiteral("server"));

    auto controller = windowShown();
    // The playlist's lifetime is measured on this clock, so the test can step through it without
    // waiting. It is set before the first movie is opened.
    auto clock = std::make_shared<platform::ManualClock>();
    controller->setClock(clock);
    // Opens the temporary area in which the playlist is expected, and endRun() at the end of the
    // test closes it again.
    platform::TempFolder::startRun();

    // Another player: recorded, nothing opened.
    const QString other = writePlayer(QStringLiteral("vlc"));
    platform::UserDefaults::standard().setString(other, QStringLiteral("moviePlayerPath"));
    controller->openMovie(ftpMovie(QStringLiteral("a@b"), QString(), 0), true);
    EXPECT_TRUE(recorded(QStringLiteral("ftp://server/films/a b.mkv")));
    EXPECT_FALSE(QFileInfo::exists(out));

    // The script behind it is the same as for the other player. The name alone makes the window
    // hand it an FTP URL.
    const QString mpv = writePlayer(QStringLiteral("mpv"));
    platform::UserDefaults::standard().setString(mpv, QStringLiteral("moviePlayerPath"));
    // Without a password the URL itself is the argument.
    controller->openMovie(ftpMovie(QStringLiteral("reader"), QString(), 2121), true);
    // Port 2121 stays in the URL because it is not the default, and the space in the file name
    // arrives as %20.
    EXPECT_EQ(handedOver(), QStringList { QStringLiteral("ftp://reader@server:2121/films/a%20b.mkv") });

    // With one, a private playlist holds it, and goes 30 s later.
    controller->openMovie(ftpMovie(QStringLiteral("a@b"), QStringLiteral("p/q:r"), 0), true);
    const QStringList args = handedOver();
    ASSERT_EQ(args.size(), 1);
    // Other users of a machine can usually read a process's arguments, so the password may appear
    // there neither as it is nor percent-encoded.
    EXPECT_FALSE(args.at(0).contains(QStringLiteral("p/q")));
    EXPECT_FALSE(args.at(0).contains(QStringLiteral("p%2Fq")));
    const QString playlist = args.at(0);
    EXPECT_TRUE(platform::TempFolder::isInsideRoot(playlist)) << playlist.toStdString();
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(playlist).constData(), &info), 0);
    // The mask takes the file type bits out of st_mode. 0600 lets the owner read and write and
    // gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile file(playlist);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The playlist holds a single URL. trimmed() removes the line end, which would otherwise
    // become part of it.
    const QUrl listed(QString::fromUtf8(file.readAll().trimmed()));
    EXPECT_EQ(listed.host(), QStringLiteral("server"));
    EXPECT_EQ(listed.password(), QStringLiteral("p/q:r"));
    file.close();
    // One millisecond before the lifetime ends the playlist must still be there for a player that
    // starts slowly. The next step reaches the limit exactly.
    clock->advance(browserController::moviePlaylistLifetimeMs - 1);
    EXPECT_TRUE(QFileInfo::exists(playlist));
    clock->advance(1);
    EXPECT_FALSE(QFileInfo::exists(playlist));
    // The folder made for the playlist goes with it, so no empty folders pile up during a run.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(playlist).path()));
    defaultHistory::sharedInstance().removeHistoryFile();
    platform::TempFolder::endRun();
}

} // namespace
