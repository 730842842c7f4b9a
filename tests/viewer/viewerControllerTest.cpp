/*
 * Drives a viewerController through openings, failures, alerts, history saves and FTP hand-overs,
 * with fakes standing in for its read groups, display maker and history. The fixture hands those
 * fakes over in a viewerEnvironment, whose factory records each read group it makes, so a test can
 * look at a group even after the viewer has let it go. Time stands still unless a test moves the
 * shared manual clock, while queued work runs when the test processes events or waits. Hence the
 * usual order: store settings and script, make the viewer, open, wait for a shown index, then move
 * the clock to reach completion.
 */
#include "viewerFakes.h"

#include "fakeShell.h"
#include "viewer/introController.h"
#include "ftpManager.h"
#include "ftpServer.h"
#include "ftpTestServer.h"
#include "items/FileListItem.h"
#include "platform/Coalescer.h"
#include "platform/KeyedCoding.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "requestFtp.h"
#include "requestFtpOperationDelegate.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/viewerAlerts.h"
#include "viewer/viewerRules.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <atomic>

namespace {

const QString folder = QStringLiteral("/books/folder");

// The number counts from 1 and is padded to two digits: page(3) is /books/folder/p03.png. The fake
// group lists page(1) first, so page(n) sits at index n - 1.
QString page(int number)
{
    return folder + QStringLiteral("/p%1.png").arg(number, 2, 10, QLatin1Char('0'));
}

// Holds what a viewer borrows for its lifetime. The viewer is declared after the clock, fakes,
// script and groups, so even plain member destruction takes it down before them.
class viewerControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        history = std::make_shared<fakeHistory>();
        maker = std::make_shared<fakeDisplayMaker>();
    }

    void TearDown() override
    {
        // The viewer goes before its settings are removed, so it can't react to the removal, and
        // pending events are run while the fakes still exist.
        viewer.reset();
        tavrintest::processEvents();
        for (const QString& key : touched)
            platform::UserDefaults::standard().removeObjectForKey(key);
    }

    // Stores a setting and notes its key for TearDown. A key set in several loop rounds is noted
    // several times and simply removed as often. Keys that a test doesn't pass through here are
    // not cleaned up.
    void set(const QString& key, const QVariant& value)
    {
        touched.append(key);
        platform::UserDefaults::standard().setObject(value, key);
    }

    // Builds a fresh environment around the fixture's shared fakes. The factory captures this
    // fixture, so a viewer using it must not outlive the fixture.
    viewerEnvironment environment()
    {
        viewerEnvironment env;
        env.displayMaker = maker;
        env.history = history;
        env.timerClock = clock;
        // The viewer's time and its timers come from the same manual clock, so one advance moves
        // both. The reading is scaled by a million: 10 on the clock is 10,000,000 here.
        env.now = [clock = clock] { return static_cast<quint64>(clock->now()) * 1'000'000ull; };
        env.makeReadGroup = [this](const QVariantList& items, int, viewerController& owner) {
            auto group = std::make_shared<fakeReadGroup>();
            group->viewer = &owner;
            group->items = items;
            group->source->m_title = QStringLiteral("folder");
            group->source->m_fullPath = folder;
            for (int i = 1; i <= group->pageCount; ++i)
                group->pagePaths.append(page(i));
            // Runs after the defaults are filled in and before the viewer sees the group, so a
            // script can override the title, path, pages or status.
            if (script)
                script(*group);
            // Sharing ownership here keeps the group alive after the viewer drops it, which is
            // what lets tests read flags such as released afterwards.
            groups.append(group);
            return group;
        };
        return env;
    }

    // Replaces the current viewer. The new one is fully built before the assignment destroys the
    // old one, and a reference returned by an earlier call dangles from then on.
    viewerController& makeViewer()
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment());
        return *viewer;
    }

    // Needs a viewer from makeViewer. The read group is made within this call, so groups can be
    // read straight after it, but the first page shows later and has to be waited for.
    void open(const QStringList& paths)
    {
        QVariantList urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        viewer->openFile(urls, openEventLocalFiles);
    }

    // Gives the first message box among the window's sheets, or null when there is none. Other
    // kinds of sheet, such as one that isn't a QMessageBox, are passed over.
    QMessageBox* alert() const
    {
        for (QDialog* sheet : viewer->window()->sheets()) {
            if (auto* box = qobject_cast<QMessageBox*>(sheet))
                return box;
        }
        return nullptr;
    }

    // Moves the manual clock on until pred holds.
    bool advanceUntil(const std::function<bool()>& pred)
    {
        // The clock moves before the condition is tested, so it advances by at least 10 even when
        // the condition already holds. Tests that depend on an exact time use clock->advance
        // instead.
        return tavrintest::waitUntil([&] {
            clock->advance(10);
            return pred();
        });
    }

    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeHistory> history;
    std::shared_ptr<fakeDisplayMaker> maker;
    // Applied to each group made while it is set, and it stays set until a test assigns another or
    // null. Scripts that capture by reference must not be run after their loop round.
    std::function<void(fakeReadGroup&)> script;
    // In order of creation: first() is the oldest opening since the list was last cleared, last()
    // the newest.
    QList<std::shared_ptr<fakeReadGroup>> groups;
    std::unique_ptr<viewerController> viewer;
    QStringList touched;
};

TEST_F(viewerControllerTest, setupFollowsDefaultPageOrder)
{
    // Order 0 takes the isRTL setting, 1 forces left to right, 2 forces right to left, and 3
    // leaves the direction alone. The starting direction is chosen to differ from the result for
    // 0, 1 and 2, so doing nothing would fail there, while for 3 the setting is the opposite of
    // the expected result.
    const struct {
        int order;
        bool isRtlSetting;
        bool before;
        bool after;
    } cases[] = { { 0, true, false, true }, { 0, false, true, false }, { 1, true, true, false },
        { 2, false, false, true }, { 3, true, false, false }, { 3, false, true, true } };
    viewerController& v = makeViewer();
    for (const auto& c : cases) {
        // The direction's setter keeps "isRTL" itself: the setting is stored after it.
        v.setIsRtl(c.before);
        set(QStringLiteral("defaultPageOrder"), c.order);
        set(QStringLiteral("isRTL"), c.isRtlSetting);
        v.setupPageOrder();
        EXPECT_EQ(v.isRtl(), c.after) << c.order;
    }
}

TEST_F(viewerControllerTest, emptyViewerHasItsPageViewOutsideTheWindow)
{
    viewerController& v = makeViewer();
    // Having a page view and having placed it are separate states: the interface is already there
    // while hasPageView is still false, so neither check can replace the other.
    EXPECT_NE(v.pageViewInterface(), nullptr);
    EXPECT_FALSE(v.hasPageView());
    EXPECT_FALSE(v.hasFlowView());
    EXPECT_TRUE(v.canUndo());
    EXPECT_EQ(v.window()->windowTitle(), QStringLiteral("New Viewer"));
    EXPECT_EQ(v.readGroup(), nullptr);
}

TEST_F(viewerControllerTest, openingShowsTheFirstPageAndCompletesLater)
{
    set(QStringLiteral("restoreHistory"), 0);
    viewerController& v = makeViewer();
    open({ folder });
    // Checked before any event runs: the overlay, the indicator and the status of -1 are set by
    // the opening call itself, not by the loading that follows.
    EXPECT_TRUE(v.isDisplayLoadingStatusView());
    EXPECT_TRUE(v.isIndicatorOn());
    EXPECT_EQ(v.statusKind(), -1);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.first()->shownIndexes.isEmpty(); }));
    EXPECT_EQ(groups.first()->shownIndexes.first(), 0);
    EXPECT_TRUE(v.hasPageView());
    EXPECT_FALSE(v.isDisplayLoadingStatusView());
    // Showing the first page removes the overlay but doesn't complete the book. Completion waits
    // for the clock, which has not moved yet.
    EXPECT_FALSE(v.isCompleteLoading());
    EXPECT_TRUE(advanceUntil([&] { return v.isCompleteLoading(); }));
    EXPECT_FALSE(v.isIndicatorOn());
    EXPECT_EQ(v.window()->windowTitle(), QStringLiteral("folder"));
    // The cast holds because the page view came from the fake display maker.
    EXPECT_GE(static_cast<fakePageView*>(v.pageViewInterface())->renders, 1);
}

// A viewer made with one fresh book asks for the book's listing before its window is built, in the
// sort order of the settings, and for its first page with it, which the pages make (a PDF's page
// renders) for the screen's box. A book with a history record, an image (whose folder opens on it)
// and two books are listed the usual way, once the window exists. Each shows its loading overlay
// once made and opens on its start page.
TEST_F(viewerControllerTest, freshBookIsListedBeforeTheWindowIsBuilt)
{
    // Never read from disk: the read group is a fake, so only the path matters, here for matching
    // the history record and for telling a book from an image.
    const QString book = QStringLiteral("/books/book.cbz");
    const struct {
        const char* name;
        QStringList paths;
        bool recorded;
        bool beforeWindow;
        bool pageBeforeWindow;
        qint64 start;
    } cases[] = {
        { "fresh book", { book }, false, true, true, 0 },
        { "fresh PDF", { QStringLiteral("/books/book.pdf") }, false, true, true, 0 },
        { "book with a record", { book }, true, false, false, 0 },
        { "an image", { page(3) }, false, false, false, 2 },
        { "two books", { book, QStringLiteral("/books/other.cbz") }, false, false, false, 0 },
    };
    set(QStringLiteral("restoreHistory"), 0);
    set(QStringLiteral("viewerFileSortOrder"), 2);
    set(QStringLiteral("isOpenSubFolders"), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The viewer is dropped before the list is cleared, so the groups of the last round are
        // not pulled away under a living viewer.
        viewer.reset();
        groups.clear();
        history->records.clear();
        if (c.recorded) {
            viewerHistoryRecord record;
            record.fullPath = book;
            // With restoreHistory at 0 this index isn't used for the start page, so the recorded
            // book still opens at 0. The record matters here because its presence moves the
            // listing to after the window.
            record.currentIndex = 3;
            history->records.insert(book, record);
        }
        QVariantList urls;
        for (const QString& path : c.paths)
            urls.append(QUrl::fromLocalFile(path));
        // The items go to the constructor instead of through open(), since listing ahead of the
        // window can only happen while the viewer is being built.
        viewer = std::make_unique<viewerController>(nullptr, &urls, openEventLocalFiles, environment());
        ASSERT_EQ(groups.size(), 1);
        fakeReadGroup& group = *groups.first();
        EXPECT_EQ(group.makeCalls, 1);
        EXPECT_EQ(group.listedBeforeWindow, c.beforeWindow);
        EXPECT_EQ(group.makesFirstPageWhenListed, c.beforeWindow);
        EXPECT_EQ(group.firstPageAskedBeforeWindow, c.pageBeforeWindow);
        EXPECT_EQ(group.firstPageAskedForTheScreen, c.pageBeforeWindow);
        // Once the window is built the pages read the page area's box.
        EXPECT_FALSE(viewer->itemSettings()->current().drawBox.provisional);
        if (!c.recorded) {
            // Looks at the first order stored, so a right value set later can't hide a listing
            // that began with the wrong one.
            ASSERT_FALSE(group.sortOrderStores.isEmpty());
            EXPECT_EQ(group.sortOrderStores.first(), 2);
        }
        EXPECT_TRUE(viewer->isDisplayLoadingStatusView());
        EXPECT_TRUE(viewer->isIndicatorOn());
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !group.shownIndexes.isEmpty(); }));
        EXPECT_EQ(group.shownIndexes.first(), c.start);
        EXPECT_TRUE(viewer->hasPageView());
        EXPECT_FALSE(viewer->isDisplayLoadingStatusView());
    }
}

// The opening's edge cases: the start page and the settings of the history record, by the restore
// setting and the answer to the last-page sheet.
TEST_F(viewerControllerTest, startPageAndRecordSettings)
{
    enum answer { none, yes, no };
    // A missing recordedIndex means no record at all, while -1 is a record without a page. Zero
    // sheetButtons means that no sheet is expected and the loop doesn't wait for one.
    const struct {
        const char* name;
        int restore;
        QStringList paths;
        std::optional<qint64> recordedIndex;
        int sheetButtons;
        answer reply;
        qint64 start;
        bool recordApplied;
    } cases[] = {
        { "one image opens its folder at that image", 0, { page(3) }, 4, 0, none, 2, false },
        { "several items start at page 0", 1, { folder, QStringLiteral("/books/other") }, std::nullopt, 0, none, 0,
            false },
        { "silent restore", 1, { folder }, 3, 0, none, 3, true },
        { "recorded page beyond the list", 1, { folder }, 10, 0, none, 0, true },
        { "sheet answered Yes", 2, { folder }, 3, 2, yes, 3, true },
        { "sheet answered No", 2, { folder }, 3, 2, no, 0, true },
        { "no recorded page: Yes alone", 2, { folder }, -1, 1, yes, 0, true },
        { "recorded page is the one that opens: no sheet", 2, { folder }, 0, 0, none, 0, true },
        { "no record: no sheet", 2, { folder }, std::nullopt, 0, none, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        groups.clear();
        history->records.clear();
        set(QStringLiteral("restoreHistory"), c.restore);
        set(QStringLiteral("isSpread"), false);
        // A restored record keeps its sub-folder choice for the next viewer: each case starts afresh.
        set(QStringLiteral("isOpenSubFolders"), true);
        if (c.recordedIndex) {
            viewerHistoryRecord record;
            record.fullPath = folder;
            record.currentIndex = *c.recordedIndex;
            // The record's values are the opposite of the settings stored above, so spread shows
            // whether the record was applied and the sub-folder choice whether it was read.
            record.isSpread = true;
            record.openSubFolder = false;
            record.bookmarkedItems
                = QVariantList { QVariantMap { { QStringLiteral("normalizedKeyTitle"), "p02.png" } } };
            history->records.insert(folder, record);
        }
        viewerController& v = makeViewer();
        open(c.paths);
        // The folder's settings come before loading, whatever the restore setting.
        EXPECT_EQ(v.isOpenSubFolders(), !c.recordedIndex.has_value());
        // The record is filed under the folder, yet it is also found when the opened item is an
        // image inside that folder, as the first case shows.
        EXPECT_EQ(v.hadInitialHistory(), c.recordedIndex.has_value());
        if (c.sheetButtons) {
            // The sheet doesn't come up within the opening call, so it has to be waited for.
            ASSERT_TRUE(tavrintest::waitUntil([&] { return alert() != nullptr; }));
            QMessageBox* box = alert();
            EXPECT_EQ(box->text(), QStringLiteral("Open Last Page"));
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->buttons().size(), c.sheetButtons);
            // Escape answers No and Return answers Yes, also when Yes is the sole button.
            QTest::keyClick(box, c.reply == no ? Qt::Key_Escape : Qt::Key_Return);
        }
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.first()->shownIndexes.isEmpty(); }));
        EXPECT_EQ(groups.first()->shownIndexes.first(), c.start);
        // Answering No turns down just the recorded page. Spread and bookmarks still come from the
        // record, so that case starts at 0 with recordApplied true.
        EXPECT_EQ(v.isSpread(), c.recordApplied);
        EXPECT_EQ(!groups.first()->restoredBookmarks.isEmpty(), c.recordApplied);
        // The key item is the image that was opened. For a folder or for several items it stays
        // empty.
        EXPECT_EQ(
            v.keyItemPath(), c.paths.size() == 1 && c.paths.first().endsWith(".png") ? c.paths.first() : QString());
        viewer.reset();
    }
}

TEST_F(viewerControllerTest, failureStatuses)
{
    // Status 0 is otherwise the readable case. It ends in an error here because the display maker
    // is told to make no page view.
    const struct {
        int status;
        bool makesPageView;
        QString text;
        QString intro;
    } cases[] = {
        { 1, true, QStringLiteral("locked.cbz: Loading failed"),
            QStringLiteral("Failed to load file \"locked.cbz\"\nWrong password") },
        { 2, true, QStringLiteral("Loading aborted"), QStringLiteral("Loading aborted") },
        { 0, false, QStringLiteral("Error was occurred"), QStringLiteral("Error was occurred") }, // no view placed
        { 5, true, QStringLiteral("Network error was occurred"), QStringLiteral("Network error was occurred") },
    };
    set(QStringLiteral("restoreHistory"), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        groups.clear();
        maker->makesPageView = c.makesPageView;
        // Has to be set before open(), which makes the group. The reason and title are filled in
        // for all four cases, but just status 1 is expected to show them.
        script = [&](fakeReadGroup& group) {
            group.status = c.status;
            group.failureReason = QStringLiteral("Wrong password");
            group.failureTitle = QStringLiteral("locked.cbz");
        };
        viewerController& v = makeViewer();
        open({ folder });
        // A failed opening also ends as complete, so waiting for completion works for both
        // outcomes.
        ASSERT_TRUE(advanceUntil([&] { return v.isCompleteLoading(); }));
        EXPECT_EQ(v.statusText(), c.text);
        ASSERT_TRUE(v.isDisplayIntroView());
        EXPECT_EQ(v.introCtr()->string(), c.intro);
        // The book that failed names the window, not "New Viewer".
        if (c.status == 1) {
            EXPECT_EQ(v.window()->windowTitle(), QStringLiteral("locked.cbz"));
        }
        EXPECT_FALSE(v.hasPageView());
        EXPECT_FALSE(v.isDisplayLoadingStatusView());
        EXPECT_FALSE(v.isIndicatorOn());
        EXPECT_TRUE(groups.first()->shownIndexes.isEmpty());
        // The abort flag on the group's progress is reset after an abort (status 2) and left alone
        // for the other failures.
        EXPECT_EQ(groups.first()->progressAbortCleared, c.status == 2);
        // The same viewer then opens another book.
        script = nullptr;
        maker->makesPageView = true;
        open({ folder });
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.last()->shownIndexes.isEmpty(); }));
        EXPECT_TRUE(v.hasPageView());
        // The failed group stays in the list at first() and is released once the second opening
        // has taken its place.
        EXPECT_TRUE(groups.first()->released);
        viewer.reset();
    }
}

TEST_F(viewerControllerTest, unknownOpenEventMakesNothingAndSaysSo)
{
    viewerController& v = makeViewer();
    open({ folder });
    // An event number the viewer doesn't handle still ends the opening before it: the first group
    // is released, no second one is made, and the overlay of the first opening goes away.
    v.openFile({ QUrl::fromLocalFile(folder) }, 7);
    EXPECT_EQ(v.readGroup(), nullptr);
    EXPECT_EQ(groups.size(), 1);
    EXPECT_TRUE(groups.first()->released);
    EXPECT_FALSE(v.isDisplayLoadingStatusView());
    EXPECT_EQ(v.statusKind(), 4);
}

// A page of book A shown just before book B is opened: A's delayed completion must not mark B complete.
TEST_F(viewerControllerTest, staleCompletionDoesNotCompleteTheNextOpening)
{
    set(QStringLiteral("restoreHistory"), 0);
    viewerController& v = makeViewer();
    open({ folder });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.first()->shownIndexes.isEmpty(); }));
    tavrintest::processEvents();
    // Lets part of book A's completion delay pass, so that its timer is already running when B is
    // opened.
    clock->advance(100);
    // B never reports its first image, so it can't complete by itself here. A completion seen
    // below could only have come from A.
    script = [](fakeReadGroup& group) { group.reportsFirstImage = false; };
    open({ QStringLiteral("/books/b") });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.last()->shownIndexes.isEmpty(); }));
    // Brings the clock to 500 past A's shown page, as the waits in between don't move it.
    clock->advance(400);
    tavrintest::processEvents();
    EXPECT_FALSE(v.isCompleteLoading());
}

TEST_F(viewerControllerTest, landscapeRatioReloadsOnlyACompleteBook)
{
    set(QStringLiteral("restoreHistory"), 0);
    viewerController& v = makeViewer();
    open({ folder });
    set(QStringLiteral("landscapeRatio"), 1.5);
    // The ratio was first changed while the book was still loading. That must not cause a reload
    // then, nor make one up once loading completes.
    ASSERT_TRUE(advanceUntil([&] { return v.isCompleteLoading(); }));
    EXPECT_EQ(groups.first()->reloads, 0);
    clock->advance(100);
    set(QStringLiteral("landscapeRatio"), 1.7);
    // Read without processing events: the reload follows directly from storing the setting. The
    // new value differs from 1.5, so it counts as a change.
    EXPECT_EQ(groups.first()->reloads, 1);
}

TEST_F(viewerControllerTest, burstOfPagesSavesOnceWithASnapshot)
{
    set(QStringLiteral("restoreHistory"), 0);
    viewerController& v = makeViewer();
    open({ page(2) });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.first()->shownIndexes.isEmpty(); }));
    // Ten showings, 10 apart, run through indexes 0 to 4 twice. The last is 9 % 5 = 4, the index
    // the saved state must hold.
    for (int i = 0; i < 10; ++i) {
        // The group's own position is moved along with the viewer's, since the fake doesn't follow
        // by itself and the saved state has to match the page shown.
        groups.first()->current = i % 5;
        v.setViewerWithIndex(i % 5, false, 3, 0, true, false);
        clock->advance(10);
    }
    clock->advance(60);
    // Writes out a save that may still be waiting, so the count below doesn't depend on when it
    // would have run.
    v.flushPendingHistorySave();
    const QList<viewerHistoryState> saved = history->savedStates();
    ASSERT_EQ(saved.size(), 1);
    const viewerHistoryState& state = saved.first();
    EXPECT_EQ(state.currentIndexForHistory, 4);
    EXPECT_EQ(state.numberOfItems, 5);
    EXPECT_EQ(state.currentItemSourcePath, folder);
    // The key item remains the image that was opened, even though the viewer has moved on to index
    // 4.
    EXPECT_EQ(state.keyItemPath, page(2));
    // The stored defaults, completed with the keys they lack.
    QVariantMap defaults = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("viewerItemEffects"));
    defaults.insert(QStringLiteral("isInvertColor"), false);
    EXPECT_EQ(state.itemEffects, defaults);
    ASSERT_TRUE(state.currentSource.has_value());
    EXPECT_EQ(state.currentSource->fullPath, folder);
}

// The listing an FTP opening's document queues on the viewer's client, as the test stands in for it.
class listingDelegate : public requestFtpOperationDelegate {
public:
    // Names the three callbacks overridden below. A callback added here needs its flag in this
    // mask as well.
    unsigned answeredOperations() const override
    {
        return processWithListForItemSourceOperation | didProgressDownloadOperation | didDropRequestOperation;
    }
    void didProgressDownload(quint64, const QString&) override { ++progress; }
    void processWithListForItemSource(const ftpListingResult&) override { ++ends; }
    void didDropRequest(const std::shared_ptr<requestFtp>&) override { ++ends; }
    // Atomic, so the test can poll the counts while callbacks are still raising them.
    std::atomic<int> progress { 0 };
    std::atomic<int> ends { 0 };
};

// A request that ignores its stop and runs until the test ends it: a server that holds a request
// beyond any cancel.
class stubbornRequest : public requestFtp {
public:
    stubbornRequest()
        : requestFtp(nullptr, ftpActionListForItemSource)
    { }
    // Sets the flags of a running request without opening any connection, so it stays in progress
    // until finish() is called.
    void start() override
    {
        m_isStarted = true;
        m_isProgress = true;
    }
    void stop() override { }
    // The flags change before the completion handler is called, so whoever the handler reaches
    // already sees an ended request. It ends as unsuccessful.
    void finish()
    {
        m_isProgress = false;
        m_isCompleted = true;
        returnCompletionHandlerWithSuccess(false);
    }

protected:
    QString logClassName() const override { return QStringLiteral("stubbornRequest"); }
    void handleStreamEvent(ftpReadStream::Event, QByteArrayView) override { }
};

// Wraps one FTP folder as the item list that openFile expects, with an empty user name and
// password.
QVariantList ftpItems(const QString& address)
{
    return { QVariant::fromValue(
        platform::KeyedObject(FileListItem::initWithFtp(address, QString(""), QString(""), 0, true, 4))) };
}

// A second FTP opening while the first one's listing hangs on a stalled server returns within
// about a second, with a client that is free for its own requests.
TEST_F(viewerControllerTest, ftpOpeningWhileTheLastListingStallsGoesOnWithAFreeClient)
{
    tavrintest::ftpTestServer server;
    // A hundred names from page-000.png to page-099.png. At 12 characters each they come to 1200
    // bytes, so the listing is sure to be cut off by the stall at 200.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(server.writeFile(QStringLiteral("books/page-%1.png").arg(i, 3, 10, QLatin1Char('0')), "x"));
    // The listing's data connection goes silent after its first 200 bytes.
    ASSERT_TRUE(
        server.start({ QStringLiteral("--anonymous"), QStringLiteral("--stall-after"), QStringLiteral("200") }));
    viewerController& v = makeViewer();
    v.openFile(ftpItems(server.url(QStringLiteral("books/"))), openEventFtpItems);
    // The test keeps its own hold on the first client, so it stays valid after the viewer has
    // turned to another opening.
    const std::shared_ptr<ftpManager> client = v.ftpQueueManager();
    ASSERT_TRUE(client);
    auto delegate = std::make_shared<listingDelegate>();
    client->addFtpListWithServer(
        ftpServer::setFtpAddress(server.url(QStringLiteral("books/")), QString(""), QString(""), 0, true, 4),
        ftpActionListForItemSource, delegate);
    // Progress proves the listing has really begun, and ends at 0 that it is still hanging.
    // Without both, the second opening might meet an idle client and prove nothing.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->progress > 0; }, 20000));
    ASSERT_EQ(delegate->ends, 0);

    QElapsedTimer took;
    took.start();
    v.openFile(ftpItems(server.url(QStringLiteral("books/"))), openEventFtpItems);
    // Generous: the wait itself is bounded at a second.
    EXPECT_LT(took.elapsed(), 10000);
    ASSERT_TRUE(v.ftpQueueManager());
    EXPECT_TRUE(v.ftpQueueManager()->isCompleted()) << "the new opening shares a queue with the stalled listing";
    // The hanging request has been answered by the time openFile returns. The second check, after
    // events have run, catches a late duplicate.
    EXPECT_EQ(delegate->ends, 1);
    tavrintest::processEvents();
    EXPECT_EQ(delegate->ends, 1);
}

// A request that outlives the wait does not hold the window: the viewer goes on with a new client,
// and the old one lives on until its request has ended.
TEST_F(viewerControllerTest, ftpClientStillBusyAfterTheWaitEndsInTheBackground)
{
    viewerController& v = makeViewer();
    const QVariantList items = ftpItems(QStringLiteral("ftp://127.0.0.1/books/"));
    v.openFile(items, openEventFtpItems);
    // Held weakly, so the test itself doesn't keep the old client alive and expired() tells
    // whether anything else does.
    std::weak_ptr<ftpManager> first = v.ftpQueueManager();
    ASSERT_FALSE(first.expired());
    auto request = std::make_shared<stubbornRequest>();
    first.lock()->addRequestQueue(request);
    // The request must be running before the second opening, or there would be nothing to wait
    // for.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return request->isStarted(); }, 20000));

    QElapsedTimer took;
    took.start();
    v.openFile(items, openEventFtpItems);
    EXPECT_LT(took.elapsed(), 10000);
    ASSERT_TRUE(v.ftpQueueManager());
    EXPECT_NE(v.ftpQueueManager(), first.lock());
    EXPECT_TRUE(v.ftpQueueManager()->isCompleted());
    // Held by nothing of the viewer's, the old client still lives while its request runs.
    tavrintest::processEvents();
    EXPECT_FALSE(first.expired());
    request->finish();
    // The old client goes some time after its request has ended, not within finish(), hence the
    // wait.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return first.expired(); }, 20000));
}

// The password handler runs exactly once, with the text only after OK.
TEST_F(viewerControllerTest, passwordHandlerAnsweredOnce)
{
    // Ways a password sheet can end. Just ok delivers the typed text; the other five must answer
    // with false and an empty text.
    enum ending { ok, escape, windowClosed, newOpening, quitting, viewerGone };
    const struct {
        ending how;
        bool accepted;
    } cases[] = { { ok, true }, { escape, false }, { windowClosed, false }, { newOpening, false }, { quitting, false },
        { viewerGone, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        viewerController& v = makeViewer();
        v.showWindow();
        int calls = 0;
        bool accepted = false;
        // Differs from both expected results, so a handler that never ran can't pass for one that
        // got an empty text.
        QString text = QStringLiteral("unset");
        // Captures the locals of this round by reference. The viewer is reset before the round
        // ends, so even a late call would still find them and be counted.
        v.showPasswordAlert(QStringLiteral("/books/locked.cbz"), [&](bool isOk, const QString& password) {
            ++calls;
            accepted = isOk;
            text = password;
        });
        auto* field = v.window()->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->size(), QSize(295, 24));
        QTest::keyClicks(field, QStringLiteral("secret"));
        switch (c.how) {
        case ok:
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case escape:
            QTest::keyClick(field, Qt::Key_Escape);
            break;
        case windowClosed:
            v.window()->close();
            break;
        case newOpening:
            open({ folder });
            break;
        case quitting:
            // What the application asks of every viewer when it quits.
            static_cast<viewerControllerInterface&>(v).cancelPendingPassword();
            break;
        case viewerGone:
            // From here v dangles, which is why the code after the switch goes through the viewer
            // pointer and tests it for null.
            viewer.reset();
            break;
        }
        // Checked before events run: the answer must come within the action itself and not be
        // queued.
        EXPECT_EQ(calls, 1) << "answered at once";
        tavrintest::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(accepted, c.accepted);
        // The sheet went with its answer.
        const QLineEdit* shown
            = viewer ? viewer->window()->findChild<QLineEdit*>(QStringLiteral("passwordField")) : nullptr;
        EXPECT_TRUE(!shown || !shown->isVisible());
        EXPECT_EQ(text, c.accepted ? QStringLiteral("secret") : QString());
        viewer.reset();
        tavrintest::processEvents();
        EXPECT_EQ(calls, 1);
    }
}

// Closing saves a readable book, and drops a record only for a local book that is gone.
TEST_F(viewerControllerTest, closingKeepsRecordsOfBooksThatExist)
{
    tavrintest::BuildTreeTempDir temp;
    const QString existing = temp.filePath(QStringLiteral("book"));
    ASSERT_TRUE(QDir().mkpath(existing));
    // The second and third cases fail in the same way and differ only in whether the path exists,
    // so the removal must depend on the disk and not on the failure.
    const struct {
        int status;
        QString path;
        bool saved;
        bool removed;
    } cases[] = {
        { 0, existing, true, false },
        { 1, existing, false, false }, // a cancelled password or a bad page keeps the record
        { 1, temp.filePath(QStringLiteral("gone")), false, true },
    };
    set(QStringLiteral("restoreHistory"), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        history->saved.clear();
        history->removed.clear();
        // The group's source gets the path of the case, since the fixture would otherwise report
        // the shared folder for each book.
        script = [&](fakeReadGroup& group) {
            group.status = c.status;
            group.source->m_fullPath = c.path;
        };
        viewerController& v = makeViewer();
        v.showWindow();
        open({ c.path });
        ASSERT_TRUE(advanceUntil([&] { return v.isCompleteLoading(); }));
        // Pending saves are written before counting, so the difference taken after close() holds
        // just the save made by closing.
        v.flushPendingHistorySave();
        const qsizetype before = history->savedStates().size();
        v.window()->close();
        EXPECT_EQ(history->savedStates().size() - before, c.saved ? 1 : 0);
        EXPECT_EQ(history->removed, c.removed ? QStringList { c.path } : QStringList());
        EXPECT_TRUE(groups.last()->released);
        viewer.reset();
    }
}

// A viewer reaches the shell only through its services: its window gets the shared menu bar, and its
// close hands it to the panels and to the window list, in that order.
TEST_F(viewerControllerTest, aViewerReachesTheShellThroughItsServices)
{
    fakeShell shell;
    viewer = std::make_unique<viewerController>(&shell, nullptr, openEventLocalFiles, environment());
    EXPECT_EQ(shell.calls, QStringList({ "installMenuTitlesInto", "fillMenusOf" }));
    // Drops the calls made during construction, so the next comparison covers showing and closing
    // alone.
    shell.calls.clear();
    viewer->showWindow();
    viewer->window()->close();
    EXPECT_EQ(shell.calls, QStringList({ "updateHudWithResetViewer", "releaseViewerController" }));
    // The viewer is the shell's child, as in the program: it goes before the shell does.
    viewer.reset();
}

TEST_F(viewerControllerTest, vanishedFilesAlertOffersNeighboursOnlyWithBoth)
{
    viewerController& v = makeViewer();
    v.showWindow();
    // With just one neighbour given, the alert offers a single button and the viewer is set to
    // close.
    v.shouldCloseViewerForReason(0, QVariant(), QUrl::fromLocalFile(QStringLiteral("/books/next")));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->text(), QStringLiteral("File Was Deleted"));
    EXPECT_EQ(alert()->buttons().size(), 1);
    EXPECT_TRUE(v.willClose());
    // Ends the alert with the code for a sheet ended by its window, so none of its buttons is
    // chosen.
    alert()->done(alertEndedByWindow);
    tavrintest::processEvents();

    // Destroys the first viewer, so v must not be used below.
    viewerController& w = makeViewer();
    w.showWindow();
    w.shouldCloseViewerForReason(
        1, QUrl::fromLocalFile(QStringLiteral("/books/prev")), QUrl::fromLocalFile(QStringLiteral("/books/next")));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->buttons().size(), 3);
    // Return takes the default button, which opens the next file and not the previous one. The
    // viewer then stays open with a group for /books/next.
    QTest::keyClick(alert(), Qt::Key_Return);
    tavrintest::processEvents();
    EXPECT_FALSE(w.willClose());
    // A single group proves that the first viewer, whose alert offered no neighbour, opened
    // nothing.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first()->items.first().toUrl().toLocalFile(), QStringLiteral("/books/next"));
}

} // namespace

// The settings the pages read: filled from "viewerItemEffects" at opening, with the colour map when
// colorize is on; later changes replace the values of the same object.
TEST_F(viewerControllerTest, itemSettingsFollowTheEffectsAndStayOneObject)
{
    set(QStringLiteral("restoreHistory"), 0);
    // Starts from the effects already stored and changes two switches, so the rest keep their
    // values.
    QVariantMap effects = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("viewerItemEffects"));
    effects.insert(QStringLiteral("isColorize"), true);
    effects.insert(QStringLiteral("isGrayscale"), true);
    set(QStringLiteral("viewerItemEffects"), effects);
    viewerController& v = makeViewer();
    // Kept across the opening and the later change to compare identity: a holder of this pointer
    // has to see new values without fetching the object again.
    const std::shared_ptr<viewerItemSettings> settings = v.itemSettings();
    ASSERT_NE(settings, nullptr);
    open({ folder });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !groups.first()->shownIndexes.isEmpty(); }));
    EXPECT_EQ(v.itemSettings(), settings);
    // A copy of the values at this moment. It doesn't follow later changes, so it is read again
    // after setItemEffects.
    viewerItemSettings::values values = settings->current();
    // The pages read the switches as stored (checked and completed).
    EXPECT_TRUE(values.itemEffects.value(QStringLiteral("isColorize")).toBool());
    EXPECT_TRUE(values.itemEffects.value(QStringLiteral("isGrayscale")).toBool());
    // This switch was not set above, so it reads as off, either as stored or filled in.
    EXPECT_FALSE(values.itemEffects.value(QStringLiteral("isInvertColor")).toBool());
    EXPECT_EQ(values.colorMap.size(), QSize(256, 2));
    EXPECT_EQ(values.trimmingMargin, v.trimmingMargin());

    // Colorize stays on in the changed set, so the colour map must still be there after the values
    // are replaced.
    QVariantMap changed = effects;
    changed.insert(QStringLiteral("isInvertColor"), true);
    v.setItemEffects(changed);
    EXPECT_EQ(v.itemSettings(), settings);
    values = settings->current();
    EXPECT_TRUE(values.itemEffects.value(QStringLiteral("isInvertColor")).toBool());
    EXPECT_TRUE(values.itemEffects.value(QStringLiteral("isGrayscale")).toBool());
    EXPECT_FALSE(values.colorMap.isNull());
}
