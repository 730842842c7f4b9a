// The intro panel of an empty viewer: the last books read, taken from the real reading history on a
// temporary file, their icons from a background probe, and reopening them through the shared opener
// (a fake mounter for shares). A real viewer window, offscreen.
#include "viewerFakes.h"

#include "fakeVolumeMounter.h"
#include "items/FileListItem.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "locations/historyItemOpener.h"
#include "platform/KeyedCoding.h"
#include "platform/VolumeMounter.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/progressIndicator.h"
#include "ui/settingsTable.h"
#include "viewer/introController.h"
#include "viewer/tavoViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

// The threads background steps ran on.
struct threadLog {
    // Guards the two lists, which background threads append to while the test reads them. The two
    // atomics below work without it.
    std::mutex mutex;
    QList<QThread*> probes;
    QList<QThread*> resolves;
    // Set by the test to let a deliberately blocked probe return.
    std::atomic<bool> release { false };
    std::atomic<int> calls { 0 };
    // Records the calling thread, so it has to be called from inside the step being observed. The
    // list must be one of this object's own, since the mutex covers no other.
    void note(QList<QThread*>& list)
    {
        std::lock_guard<std::mutex> guard(mutex);
        list.append(QThread::currentThread());
    }
    // The main thread is the one the application object lives in. An empty list gives false, so
    // tests pair this with a check that count() is at least 1.
    bool anyOnMainThread(QList<QThread*>& list)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return list.contains(QApplication::instance()->thread());
    }
    qsizetype count(QList<QThread*>& list)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return list.size();
    }
};

// One request to open a book, as the viewer passed it to its read group factory.
struct openCall {
    QVariantList items;
    int openEvent = -1;
};

// Gives the tests a real history on a temporary file, a fake mounter and viewers with scripted
// documents. Tests fill the history with record(), wait with deliver(), act on the panel that the
// viewer made for itself, and read the outcome from opens, from the mounter's calls or from a
// visible alert. Probe and resolver are wrapped so that the log shows which thread they ran on.
class introPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(QStringLiteral("restoreHistory"), 0);
        QDir().mkpath(books);
        QDir().mkpath(media);
        // Paths below this folder count as lying on volumes, which is how the tests tell an absent
        // disk or share from a deleted file.
        mounter->roots = { media };
        history = std::make_unique<defaultHistory>(dir.filePath(QStringLiteral("support/history.plist")));
        introController::Options options;
        // The options carry a plain pointer, so the history has to outlive every panel made from
        // them.
        options.history = history.get();
        options.mounter = mounter;
        // Background work may outlast the test: it holds the log, never the fixture.
        options.probe = [log = log](const QString& path) {
            log->note(log->probes);
            return historyRecordIcons::fileSystemProbe(path);
        };
        options.resolver = [log = log](defaultHistory& store, const std::shared_ptr<defaultHistoryItem>& item,
                               const QStringList& roots) {
            log->note(log->resolves);
            return historyItemOpener::resolve(store, item, roots);
        };
        // Panels that a viewer creates by itself take these options, so they must be in place
        // before makeViewer() is called.
        introController::setDefaultOptions(options);
        // Renewing the history at the panel's start sees the same volumes.
        platform::VolumeMounter::setShared(mounter);
        clock = std::make_shared<platform::ManualClock>();
    }
    void TearDown() override
    {
        // The viewers go first because their panels point into the history. The default options
        // holding that same pointer are cleared before the history itself is destroyed.
        viewers.clear();
        tavrintest::processEvents();
        introController::setDefaultOptions({});
        platform::VolumeMounter::setShared(nullptr);
        history.reset();
    }

    viewerController& makeViewer()
    {
        viewerEnvironment env = scriptedEnvironment(std::make_shared<fakeDisplayMaker>(),
            std::make_shared<fakeHistory>(), clock, [](fakeReadGroup& group) { group.pageCount = 5; });
        // The scripted factory is kept by value inside the new one, which notes the request and
        // then passes it on. Requests are therefore recorded and the viewer still gets a working
        // group of five pages.
        auto make = env.makeReadGroup;
        env.makeReadGroup = [this, make](const QVariantList& items, int openEvent, viewerController& owner) {
            opens.append({ items, openEvent });
            return make(items, openEvent, owner);
        };
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, env));
        viewerController& v = *viewers.back();
        v.showWindow();
        tavrintest::waitUntil([&] { return v.window()->isVisible(); });
        return v;
    }

    // Creates a small file so that the path exists, making missing parent folders on the way. The
    // content is no real archive; the tests need just the presence and the name.
    QString book(const QString& name, const QString& folder = QString())
    {
        const QString path = (folder.isEmpty() ? books : folder) + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("book");
        return path;
    }
    // The tests use -1 for local paths, 0 and 1 for shares with an address, and 2 for FTP. Saving
    // is queued, so deliver() has to run before the list or the history is read. The returned
    // pointer identifies the record in listed().
    std::shared_ptr<defaultHistoryItem> record(
        int networkType, const QString& path, const QUrl& url = {}, int category = 0)
    {
        auto item = defaultHistoryItem::create();
        item->setNetworkType(networkType);
        item->setFullPath(path);
        item->setFileURL(url);
        item->setCategory(category);
        item->setLastSavedDate(QDateTime::currentDateTimeUtc());
        history->saveHistoryItem(item);
        return item;
    }
    // The history applies its queue and posts its notice on the main queue.
    void deliver()
    {
        // The queue is drained before events run; the other way round, the notice posted by the
        // last change could still be waiting when the test reads the panel.
        history->waitUntilAllEventsApplied();
        tavrintest::processEvents();
    }
    // Compares shared pointers, so it asks for this very record and not for another one with the
    // same path.
    bool listed(const std::shared_ptr<defaultHistoryItem>& item) const
    {
        return history->getHistoryData().contains(item);
    }
    static QStringList shownNames(introController& panel)
    {
        QStringList names;
        for (int r = 0; r < panel.historyModel()->rowCount(); ++r)
            names.append(panel.historyModel()->item(r, 0)->text());
        return names;
    }
    QMessageBox* alertOn(viewerController& v) const
    {
        // Looks at visible boxes alone, as a closed one may still be a child of the window.
        for (QMessageBox* box : v.window()->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
    // Waits for the opener's answer and the opening it hands on.
    void settle(introController* panel)
    {
        if (panel) {
            // The panel can be deleted during the wait, once a book opens, so it is watched
            // through a QPointer and its disappearance ends the wait.
            QPointer<introController> held(panel);
            // A running mount also ends the wait: it finishes when the test calls finish() on the
            // mounter, so waiting for the opener to become idle would just time out.
            tavrintest::waitUntil([&] { return !held || !held->opener()->isBusy() || held->opener()->isMounting(); });
        }
        deliver();
    }

    tavrintest::BuildTreeTempDir dir;
    // The canonical path has symbolic links resolved, so paths built from it can be compared as
    // text with resolved ones. The temporary folder is declared above because this initialiser
    // reads it.
    QString books = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/books");
    QString media = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/media");
    std::unique_ptr<defaultHistory> history;
    std::shared_ptr<fakes::fakeVolumeMounter> mounter = std::make_shared<fakes::fakeVolumeMounter>();
    std::shared_ptr<platform::ManualClock> clock;
    settingsScope settings;
    QList<openCall> opens;
    std::shared_ptr<threadLog> log = std::make_shared<threadLog>();
    // Declared last and so destroyed first, before the history and the other members its viewers
    // use.
    std::vector<std::unique_ptr<viewerController>> viewers;
};

// ---- The list

TEST_F(introPanelTest, listsTheFirstTenImageRecordsUnderItsHeading)
{
    viewerController& v = makeViewer();
    introController* panel = v.introCtr();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(
        panel->string(), QStringLiteral("Drag and drop file onto viewer window,\nor double click file in history"));
    // An empty history shows its own message and gives the list no height at all.
    EXPECT_EQ(panel->historyMessageField()->text(), QStringLiteral("No history"));
    EXPECT_EQ(panel->historyListView()->height(), 0);
    EXPECT_EQ(panel->historyModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("FileName"));

    // A book read in another viewer shows at once.
    history->saveHistoryAtViewer([&] {
        // Describes a viewer two pages into a local book of ten, so the history is filled the way
        // reading fills it and not through record().
        viewerHistoryState state;
        state.hasReadGroup = true;
        state.numberOfItems = 10;
        state.currentItemSourcePath = book(QStringLiteral("first.cbz"));
        viewerHistorySourceState source;
        source.fullPath = state.currentItemSourcePath;
        source.type = 4;
        source.networkType = -1;
        state.currentSource = source;
        state.currentIndexForHistory = 2;
        state.totalPageNumberForHistory = 10;
        return state;
    }());
    deliver();
    EXPECT_EQ(panel->historyMessageField()->text(), QStringLiteral("Last open files..."));
    EXPECT_EQ(panel->historyListView()->height(), introController::rowHeight);
    EXPECT_EQ(shownNames(*panel), QStringList { QStringLiteral("first.cbz") });

    // Twelve image records and three movies: the ten newest images, in the history's order.
    for (int i = 0; i < 12; ++i) {
        // The number is padded to two digits, giving b00.cbz to b11.cbz. Movies, saved with
        // category 1, are added at 0, 4 and 8.
        record(-1, book(QStringLiteral("b%1.cbz").arg(i, 2, 10, QLatin1Char('0'))));
        if (i % 4 == 0)
            record(-1, book(QStringLiteral("m%1.mp4").arg(i)), {}, 1);
        deliver();
    }
    QStringList expected;
    // With the first book there are 13 image records, newest first, so the ten shown run from b11
    // down to b02, and b01, b00 and first.cbz drop out.
    for (const auto& item : history->getHistoryDataOfImages().mid(0, 10))
        expected.append(item->fileName());
    EXPECT_EQ(shownNames(*panel), expected);
    EXPECT_TRUE(expected.first().startsWith(QStringLiteral("b11")));
    EXPECT_EQ(panel->numberOfRows(), 10);
    // Ten rows in 210 means 21 for each, with no extra space for the header.
    EXPECT_EQ(panel->historyListView()->height(), 210);
    EXPECT_EQ(panel->historyListView()->rowHeight(0), introController::rowHeight);
}

TEST_F(introPanelTest, widthFollowsTheMainViewAndNeverFallsBelowTheLeast)
{
    // The expected width is 40% of the main view but at least 450: 1000 gives 400 and is raised,
    // 1125 gives exactly 450, 2000 gives 800, and 300 gives 120 and is raised.
    const struct {
        int mainWidth;
        float width;
    } cases[] = { { 1000, 450 }, { 1125, 450 }, { 2000, 800 }, { 300, 450 } };
    viewerController& v = makeViewer();
    QWidget main;
    main.show();
    // A second panel, placed in a plain widget, so that the test can choose the main view's width
    // freely.
    introController panel(&v);
    panel.getConstraintsForMainView(&main);
    panel.view()->setParent(&main);
    panel.view()->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mainWidth);
        main.resize(c.mainWidth, 700);
        tavrintest::processEvents();
        EXPECT_EQ(panel.width(), c.width);
        const QRect shown = panel.view()->geometry();
        EXPECT_EQ(shown.width(), int(c.width));
        EXPECT_EQ(shown.top(), introController::topMargin);
        // The panel stays centred even when it is wider than the view: at 300 the left edge is
        // (300 - 450) / 2 = -75, overhanging equally on both sides.
        EXPECT_EQ(shown.left(), (c.mainWidth - int(c.width)) / 2);
    }
    // The same width again changes nothing; a smaller one is raised to the least.
    panel.setWidth(100);
    EXPECT_EQ(panel.width(), introController::minimumWidth);
}

// ---- Off the main thread

TEST_F(introPanelTest, existenceIsAskedInTheBackgroundAndLateAnswersAreDropped)
{
    const QString here = book(QStringLiteral("here.cbz"));
    record(-1, here);
    deliver();
    // The first probe blocks until the test lets it go (at most 10 s): the panel stays responsive.
    introController::Options options;
    options.history = history.get();
    options.mounter = mounter;
    options.probe = [log = log](const QString& path) {
        // fetch_add returns the old value, so exactly one call sees 0 and blocks. The viewer's own
        // panel uses the default probe, which leaves this counter alone, so the blocked call
        // belongs to the panel under test.
        if (log->calls.fetch_add(1) == 0) {
            for (int waited = 0; waited < 10000 && !log->release; waited += 10)
                QThread::msleep(10);
            // A late, wrong answer: the path as a folder.
            return historyRecordIcons::presence { true, true };
        }
        log->note(log->probes);
        return historyRecordIcons::fileSystemProbe(path);
    };
    // Let go however the test ends.
    const std::unique_ptr<void, std::function<void(void*)>> letGo(this, [log = log](void*) { log->release = true; });
    viewerController& v = makeViewer();
    introController panel(&v, options);
    tavrintest::processEvents();
    EXPECT_EQ(shownNames(panel), QStringList { QStringLiteral("here.cbz") });
    EXPECT_FALSE(panel.icons()->isKnown(here)) << "the generic icon until the answer comes";

    // A second refresh asks again; the first one's answer is dropped when it comes.
    panel.updateHistory();
    // The first probe is still held here, so the answer that makes the path known comes from the
    // second request.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel.icons()->isKnown(here); }));
    log->release = true;
    // The condition is never true, so this simply runs the event loop for 200 ms, giving the late
    // answer time to arrive and do its damage if it were not dropped.
    tavrintest::waitUntil([&] { return false; }, 200);
    // The late answer claims a folder, so a true here would mean that it had replaced the right
    // one.
    EXPECT_FALSE(panel.icons()->answerFor(here).isDir);
    EXPECT_GE(log->count(log->probes), 1);
    EXPECT_FALSE(log->anyOnMainThread(log->probes));
}

// ---- Opening

TEST_F(introPanelTest, aBookReopensAtItsLastPageAndThePanelGoes)
{
    viewerController& v = makeViewer();
    const QString folder = books + QStringLiteral("/album");
    const QString page = book(QStringLiteral("p3.png"), folder);
    const auto atPage = record(-1, folder);
    // The record names the folder, while its key item names the page last read inside it;
    // reopening has to pick the page.
    atPage->setKeyItemPath(page);
    deliver();
    // Watched through a QPointer because opening the book deletes the panel, and the test waits
    // for exactly that.
    QPointer<introController> panel = v.introCtr();
    ASSERT_EQ(panel->numberOfRows(), 1);
    QTableView* list = panel->historyListView();
    list->setCurrentIndex(panel->historyModel()->index(0, 0));
    // Return on the current row has to act like a double-click. The event is sent straight to the
    // list, so neither needs the keyboard focus.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !opens.isEmpty(); }));
    EXPECT_EQ(opens.at(0).items, QVariantList { QUrl::fromLocalFile(page) });
    EXPECT_EQ(opens.at(0).openEvent, 0);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return panel.isNull(); })) << "released once a book opens";
    // Without at least one logged call, the thread check on the next line would pass with nothing
    // tested.
    EXPECT_GE(log->count(log->resolves), 1);
    EXPECT_FALSE(log->anyOnMainThread(log->resolves));
}

TEST_F(introPanelTest, clicksOutsideTheRowsDoNothing)
{
    viewerController& v = makeViewer();
    record(-1, book(QStringLiteral("a.cbz")));
    deliver();
    introController* panel = v.introCtr();
    ASSERT_EQ(panel->numberOfRows(), 1);
    // With one record, row 0 is the sole valid one: -1 stands for no row, 1 is just past the end
    // and 5 well past it.
    for (int row : { -1, 1, 5 })
        panel->doDoubleClick(row);
    // Other keys go on to the list.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(panel->historyListView(), &other);
    tavrintest::processEvents();
    EXPECT_FALSE(panel->opener()->isBusy());
    EXPECT_TRUE(opens.isEmpty());
    // The resolver was not even started, so a bad row is turned away before any background work
    // begins.
    EXPECT_EQ(log->count(log->resolves), 0);
}

TEST_F(introPanelTest, aDeletedBookLeavesTheListAndABookOnAnUnpluggedDiskStays)
{
    viewerController& v = makeViewer();
    // Neither file is created. The folder of this one exists, so the book counts as deleted; the
    // other lies on a volume missing below the media folder, so it may come back.
    const auto gone = record(-1, books + QStringLiteral("/gone.cbz"));
    const auto unplugged = record(-1, media + QStringLiteral("/USB-DISK/comics/away.cbz"));
    deliver();
    introController* panel = v.introCtr();
    ASSERT_EQ(shownNames(*panel), (QStringList { QStringLiteral("away.cbz"), QStringLiteral("gone.cbz") }));

    // The newest record is on top, which puts the deleted book in row 1. Its removal leaves the
    // other book at row 0 for the second half.
    panel->doDoubleClick(1);
    settle(panel);
    EXPECT_FALSE(listed(gone));
    EXPECT_EQ(shownNames(*panel), QStringList { QStringLiteral("away.cbz") });
    EXPECT_EQ(alertOn(v), nullptr);

    panel->doDoubleClick(0);
    settle(panel);
    EXPECT_TRUE(listed(unplugged));
    QMessageBox* alert = alertOn(v);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Failed to Find Volume"));
    // Window modality blocks this viewer's window and leaves other viewers usable.
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    alert->close();
    EXPECT_TRUE(opens.isEmpty());
    EXPECT_EQ(v.introCtr(), panel);
}

TEST_F(introPanelTest, aShareIsMountedInTheBackgroundWithTheSpinner)
{
    viewerController& v = makeViewer();
    const QString share = media + QStringLiteral("/smb-share:server=nas,share=s");
    const QString onShare = share + QStringLiteral("/book.cbz");
    // Saved first, so it ends up in row 1, below the newer record of the share that will fail.
    record(1, onShare, QUrl(QStringLiteral("smb://reader@nas/s/book.cbz")));
    const auto away = record(0, media + QStringLiteral("/afp/x.cbz"), QUrl(QStringLiteral("afp://mac/x")));
    deliver();
    QPointer<introController> panel = v.introCtr();
    ASSERT_EQ(panel->numberOfRows(), 2);

    // A share that cannot be mounted: the record stays and the user is told.
    panel->doDoubleClick(0);
    // Returns while the mount is still pending, so the spinner and the loading text can be checked
    // before the test supplies the answer.
    settle(panel);
    ASSERT_EQ(mounter->mounts.size(), 1);
    EXPECT_TRUE(panel->isLoading());
    EXPECT_EQ(panel->loadingField()->text(), QStringLiteral("Now Loading..."));
    EXPECT_EQ(panel->spinner()->width(), introController::spinnerSide);
    EXPECT_TRUE(panel->spinner()->isAnimating());
    mounter->finish(platform::VolumeMounter::mountFailed, QStringLiteral("no"));
    settle(panel);
    EXPECT_FALSE(panel->isLoading());
    EXPECT_TRUE(listed(away));
    QMessageBox* alert = alertOn(v);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Failed to Find Network Volume"));
    alert->close();

    // A second double-click cancels the first mount; the share mounted, the book opens.
    panel->doDoubleClick(1);
    settle(panel);
    // Repeats the double-click on the row whose mount is pending. That mount is cancelled and a
    // new one started, so three have been asked for in all: the failed one and two for this share.
    panel->doDoubleClick(1);
    settle(panel);
    EXPECT_EQ(mounter->cancels, 1);
    ASSERT_EQ(mounter->mounts.size(), 3);
    EXPECT_EQ(mounter->mounts.last().url, QUrl(QStringLiteral("smb://reader@nas/s/book.cbz")));
    // The user name is taken out of the address, where it stands before the @ sign.
    EXPECT_EQ(mounter->mounts.last().user, QStringLiteral("reader"));
    EXPECT_TRUE(opens.isEmpty()) << "the window is not held while the share mounts";
    // The book appears at its path before the mount reports success, as it would on a real share,
    // so the resolving that follows finds a file there.
    book(QStringLiteral("book.cbz"), share);
    mounter->finish(platform::VolumeMounter::mountSucceeded);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !opens.isEmpty(); }));
    EXPECT_EQ(opens.at(0).items, QVariantList { QUrl::fromLocalFile(onShare) });
}

TEST_F(introPanelTest, closingTheWindowMidMountCancelsIt)
{
    viewerController& v = makeViewer();
    record(1, media + QStringLiteral("/smb-share:server=nas,share=s/book.cbz"),
        QUrl(QStringLiteral("smb://nas/s/book.cbz")));
    deliver();
    v.introCtr()->doDoubleClick(0);
    settle(v.introCtr());
    ASSERT_TRUE(mounter->isMounting());
    v.window()->close();
    tavrintest::processEvents();
    EXPECT_EQ(mounter->cancels, 1);
    // A success that arrives after the cancel must be ignored, or a book would open in a window
    // already closed.
    mounter->finish(platform::VolumeMounter::mountSucceeded);
    tavrintest::processEvents();
    EXPECT_TRUE(opens.isEmpty());
}

TEST_F(introPanelTest, anFtpRecordReopensOnItsServerWithTheStoredLogin)
{
    viewerController& v = makeViewer();
    auto item = defaultHistoryItem::create();
    item->setNetworkType(2);
    item->setFullPath(QStringLiteral("ftp://127.0.0.1/books/a.zip"));
    // The record names an archive on the server and the key item a page inside it. The login, port
    // and mode are stored separately, in the file item set next.
    item->setKeyItemPath(QStringLiteral("ftp://127.0.0.1/books/a.zip/p1.png"));
    item->setFileItem(
        FileListItem::initWithFtp(item->fullPath(), QStringLiteral("reader"), QStringLiteral("pw"), 2121, true, 4));
    history->saveHistoryItem(item);
    deliver();
    ASSERT_EQ(v.introCtr()->numberOfRows(), 1);
    v.introCtr()->doDoubleClick(0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !opens.isEmpty(); }));
    // FTP books are opened with event 1 and a list item, where local books use event 0 and a file
    // URL.
    EXPECT_EQ(opens.at(0).openEvent, 1);
    // The item travels in the variant as its general keyed type, and the cast gives null if
    // anything else was handed over, which the next line catches.
    const auto handed = std::dynamic_pointer_cast<FileListItem>(opens.at(0).items.at(0).value<platform::KeyedObject>());
    ASSERT_TRUE(handed);
    // The path handed over is that of the page, while the login and port come from the stored file
    // item, so the two are combined on reopening.
    EXPECT_EQ(handed->fullPath(), QStringLiteral("ftp://127.0.0.1/books/a.zip/p1.png"));
    EXPECT_EQ(handed->idString(), QStringLiteral("reader"));
    EXPECT_EQ(handed->passwordString(), QStringLiteral("pw"));
    EXPECT_EQ(handed->portNumber(), 2121);
    EXPECT_TRUE(handed->passiveMode());
}

// ---- Bad input

TEST_F(introPanelTest, oddRecordsShowLiterallyAndOpenNothingHarmful)
{
    viewerController& v = makeViewer();
    // 10004 characters, far beyond the 255 or so that common file systems allow for a name, so no
    // such file can exist and the record has to survive on its text alone.
    const QString longName = QString(10000, QLatin1Char('n')) + QStringLiteral(".cbz");
    // Holds a tag, an entity and a line break; the list has to show them as typed, without
    // interpreting or cutting them.
    const QString markup = QStringLiteral("<b>bold &amp;\nline.cbz");
    record(-1, QString());
    record(-1, books + QLatin1Char('/') + longName);
    record(-1, books + QLatin1Char('/') + markup);
    record(1, media + QStringLiteral("/nowhere/x.cbz"), QUrl(QStringLiteral("smb://host/;rm -rf ~")));
    const auto odd = record(9, books + QStringLiteral("/missing.cbz"));
    deliver();
    introController* panel = v.introCtr();
    // A record without a path may not be kept by the history; every other one is listed.
    ASSERT_EQ(panel->numberOfRows(), history->getHistoryDataOfImages().size());
    ASSERT_GE(panel->numberOfRows(), 4);
    EXPECT_TRUE(shownNames(*panel).contains(longName));
    EXPECT_TRUE(shownNames(*panel).contains(QStringLiteral("<b>bold &amp;\nline.cbz")));
    EXPECT_EQ(panel->messageField()->textFormat(), Qt::PlainText);
    // The row count is read anew each round because opening a missing book can take its row away
    // and move the later ones up.
    for (int row = 0; row < panel->numberOfRows(); ++row) {
        panel->doDoubleClick(row);
        // The first wait stops at a pending mount, which is then failed, and the second lets the
        // opener deal with that answer. For rows without a mount the second wait has nothing left
        // to do.
        settle(panel);
        if (mounter->isMounting())
            mounter->finish(platform::VolumeMounter::mountFailed);
        settle(panel);
        // A box left open would be found again by alertOn() in the next round and would keep the
        // window blocked.
        if (QMessageBox* alert = alertOn(v))
            alert->close();
    }
    // The share's address goes to the mounter as it is: an argument, never a command.
    ASSERT_EQ(mounter->mounts.size(), 1);
    EXPECT_EQ(mounter->mounts.at(0).url.toString(), QStringLiteral("smb://host/;rm -rf ~"));
    // Network type 9 is neither local nor a share: the record stays.
    EXPECT_TRUE(listed(odd));
    EXPECT_TRUE(opens.isEmpty());
}

} // namespace
