// The history pane over a real reading history in private folders: the list and its texts, the
// batches of changes it applies, the row numbers it must not trust, selection, removal, clearing
// and opening records (local, unplugged, network shares through a fake mounter, FTP, movies).
#include "../../locations/historyTestSupport.h"
#include "browser/window/historyButtonBar.h"
#include "browser/window/historySnapshotModel.h"
#include "browser/window/historyViewController.h"
#include "browser/window/tavoHistoryListView.h"
#include "historyPaneFakes.h"
#include "sidebarPaneFakes.h"

#include "items/FileListItem.h"
#include "locations/defaultHistory.h"
#include "locations/historyItemOpener.h"
#include "platform/Coalescer.h"
#include "platform/IndexSet.h"
#include "platform/KeyedCoding.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/textcontroller/textController.h"
#include "testHelpers.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using historypanetest::recordingBrowser;
using historytest::localBookState;
using historytest::makeBook;
using sidebartest::sidebarFakeMounter;

namespace {

// One call of the pane's openFiles callback. The numbers start at -1, which is none of the values
// the tests expect, so an unset one would be noticed.
struct openCall {
    QVariantList files;
    int openEvent = -1;
    int tab = -1;
};

// Puts a pane together from parts the test controls: a private history file, a fake mounter, a
// stepped clock and a recording browser. A test saves books, calls deliver() and then makePane()
// to get a filled list. For later changes it calls settle(), which also lets the pane's batch run.
class historyPaneTest : public ::testing::Test {
protected:
    tavrintest::BuildTreeTempDir dir;
    // The temporary folder's path is resolved once, so symbolic links in it cannot make equal
    // paths look different. The subfolder is appended afterwards because canonicalFilePath()
    // returns an empty string for something that does not exist yet.
    QString books = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/books");
    QString media = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/media");
    std::unique_ptr<defaultHistory> history;
    std::shared_ptr<sidebarFakeMounter> mounter = std::make_shared<sidebarFakeMounter>();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    recordingBrowser browser;
    QList<openCall> opens;
    int recentCleared = 0;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<historyViewController> pane;

    // Prepares everything but the pane, so a test can fill the history or set a search text before
    // the pane loads its first list.
    void SetUp() override
    {
        QDir().mkpath(books);
        QDir().mkpath(media);
        // Whatever lies below media counts as being on a mounted volume, whereas books is on a
        // disk that is present. The opening tests depend on this difference.
        mounter->roots = { media };
        history = std::make_unique<defaultHistory>(dir.filePath(QStringLiteral("support/history.plist")));
        window = std::make_unique<QWidget>();
        window->resize(700, 500);
        new QVBoxLayout(window.get());
        browser.shownWindow = window.get();
    }
    // The pane holds plain pointers to the history and the browser, and its view sits in the
    // window, so it goes first, then the window and then the history.
    void TearDown() override
    {
        pane.reset();
        window.reset();
        history.reset();
        // The save limit lives in the defaults of the whole process and would otherwise cut the
        // lists of later tests.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("historySaveLimitNumber"));
    }

    void makePane()
    {
        historyViewController::Options options;
        options.history = history.get();
        options.mounter = mounter;
        options.clock = clock;
        // The callbacks capture the fixture itself, which is fine because TearDown destroys the
        // pane before the fixture's members go.
        options.openFiles = [this](const QVariantList& files, int openEvent, int tab) {
            opens.append({ files, openEvent, tab });
        };
        options.clearRecentDocuments = [this] { ++recentCleared; };
        pane = std::make_unique<historyViewController>(&browser, options);
        window->layout()->addWidget(pane->view());
        // The window has to be visible before key presses and clicks are sent, since the rows get
        // their positions when the list is laid out.
        window->show();
        tavrintest::waitUntil([&] { return window->isVisible(); });
    }
    QString book(const QString& name) { return makeBook(books + QLatin1Char('/') + name); }
    // The index counts pages from zero, so the default 3 is shown as "p.4".
    void save(const QString& path, qint64 index = 3) { history->saveHistoryAtViewer(localBookState(path, index)); }
    // The history applies its queue and posts; the pane's batch waits on the stepped clock.
    void deliver()
    {
        // The wait comes first so that the notices are already posted when the events run. The
        // other way round they would stay queued.
        history->waitUntilAllEventsApplied();
        tavrintest::processEvents();
    }
    // The clock is moved after the delivery, because the pane starts its batch delay when a notice
    // arrives. The delay is given in seconds and the clock counts in milliseconds.
    void settle()
    {
        deliver();
        clock->advance(qint64(historyViewController::batchDelaySeconds * 1000));
    }
    // The rows as the pane has them. Compared with liveNames(), which asks the history afresh,
    // this shows whether the changes applied row by row have drifted from the real list.
    QStringList shownNames() const
    {
        QStringList names;
        for (int r = 0; r < pane->model()->rowCount(); ++r)
            names.append(pane->model()->rowAt(r)->name);
        return names;
    }
    QStringList liveNames(const QString& search = QStringLiteral("")) const
    {
        QStringList names;
        for (const auto& item : history->getHistoryDataWithSearchText(search))
            names.append(item->fileName());
        return names;
    }
    // Sends a notice under the history's identity without changing the history, so a test can
    // choose result codes and row numbers that would not come up otherwise.
    void post(const QVariantMap& info)
    {
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(viewerHistoryUpdateNotification), history.get(), info);
    }
    // Selects the whole row but leaves the current index alone, as the selection model treats the
    // two separately.
    void select(int row)
    {
        pane->historyListView()->selectionModel()->select(
            pane->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Sends the event straight to the viewport, in whose coordinates visualRect() is given. The
    // menu is hidden again so that the open popup does not catch the input that follows.
    void rightClick(int row)
    {
        tavoHistoryListView* list = pane->historyListView();
        const QRect rect = list->visualRect(pane->model()->index(row, 0));
        QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), list->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(list->viewport(), &event);
        if (QMenu* menu = pane->contextMenu())
            menu->hide();
    }
    // Looks for a visible box, because one that was closed may still exist as a child of the
    // window.
    QMessageBox* alertInWindow() const
    {
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
};

// Loads a finished history and checks the texts of the cells, the column names, the status and
// title bars and the header's behaviour.
TEST_F(historyPaneTest, listsNewestFirstWithPageDateLocationAndCount)
{
    save(book(QStringLiteral("a.cbz")), 4);
    save(book(QStringLiteral("b.cbz")), 0);
    deliver();
    makePane();
    // The tester checks the model's consistency at each change it signals and aborts on the first
    // violation, so wrong row signals show up even where the test itself does not look.
    QAbstractItemModelTester tester(pane->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // b.cbz was saved last and therefore comes first.
    ASSERT_EQ(shownNames(), QStringList({ QStringLiteral("b.cbz"), QStringLiteral("a.cbz") }));
    const historySnapshotModel* model = pane->model();
    // The page text is the saved index plus one: 0 gives "p.1" and 4 gives "p.5".
    EXPECT_EQ(model->index(0, historySnapshotModel::lastPageColumn).data().toString(), QStringLiteral("p.1"));
    EXPECT_EQ(model->index(1, historySnapshotModel::lastPageColumn).data().toString(), QStringLiteral("p.5"));
    EXPECT_EQ(model->index(0, historySnapshotModel::lastOpenDateColumn).data().toString(),
        QDateTime::currentDateTime().date().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(model->index(1, 0).data(historySnapshotModel::locationRole).toString(), books + QStringLiteral("/a.cbz"));
    EXPECT_EQ(historySnapshotModel::columnIdentifiers(),
        QStringList({ QStringLiteral("FileName"), QStringLiteral("LastPage"), QStringLiteral("LastOpenDate") }));
    EXPECT_EQ(browser.statuses.constLast(), QStringLiteral("2 items"));
    EXPECT_EQ(browser.titles.constLast(), QStringLiteral("History"));
    EXPECT_TRUE(pane->clearHistoryButton()->isEnabled());
    EXPECT_EQ(pane->view()->objectName(), QStringLiteral("historyView"));
    EXPECT_EQ(pane->historyListView()->objectName(), QStringLiteral("historyListView"));
    // Only the name column follows the pane's width.
    EXPECT_EQ(pane->historyListView()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(pane->historyListView()->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    select(1);
    // Selecting a row sends its file name to the window's address text.
    EXPECT_EQ(browser.addresses.constLast(), QStringLiteral("a.cbz"));
}

// The text is put together from two sources: the server and share from the record's URL, and the
// rest from the part of the path below the mount folder.
TEST_F(historyPaneTest, locationOfShareRecordsNamesTheServerAndTheShare)
{
    struct Case {
        int networkType;
        QString path;
        QString url;
        QString expected;
    };
    const QString gvfs = media + QStringLiteral("/smb-share:server=nas,share=comics");
    const QList<Case> cases {
        { 1, gvfs + QStringLiteral("/manga/a.cbz"), QStringLiteral("smb://nas/comics/manga/a.cbz"),
            QStringLiteral("smb://nas/comics/manga/a.cbz") },
        { 0, gvfs + QStringLiteral("/b.cbz"), QStringLiteral("afp://mac.local/comics"),
            QStringLiteral("afp://mac.local/comics/b.cbz") },
        // Not below a mount root: the whole path follows the host.
        { 1, QStringLiteral("/srv/c.cbz"), QStringLiteral("smb://nas/x"), QStringLiteral("smb://nas/srv/c.cbz") },
        // Without a file URL, and for local records: the path.
        { 1, gvfs + QStringLiteral("/d.cbz"), QString(), gvfs + QStringLiteral("/d.cbz") },
        { -1, books + QStringLiteral("/e.cbz"), QStringLiteral("smb://nas/x"), books + QStringLiteral("/e.cbz") },
    };
    for (const Case& c : cases) {
        auto item = defaultHistoryItem::create();
        item->setNetworkType(c.networkType);
        item->setFullPath(c.path);
        // A null string leaves the record without a file URL, which is a case of its own here.
        if (!c.url.isNull())
            item->setFileURL(QUrl(c.url));
        EXPECT_EQ(historySnapshotModel::locationText(*item, { media }), c.expected) << c.path.toStdString();
    }
    auto movie = defaultHistoryItem::create();
    movie->setFullPath(books + QStringLiteral("/f.mkv"));
    movie->setCurrentIndex(4);
    // The index 4 would give "p.5" for a book. A movie has no pages, so the text stays empty.
    EXPECT_EQ(historySnapshotModel::lastPageText(*movie), QStringLiteral(""));
}

// Changes are collected and applied together after a delay. A moved row is redrawn later still, so
// the test steps the clock through both times.
TEST_F(historyPaneTest, aBurstIsOneBatchAndAnUpdateMovesItsRowToTheTop)
{
    QStringList paths;
    // Prepending and then walking backwards saves b0 first and b9 last, so paths is in the order
    // the rows are shown in.
    for (int i = 0; i < 10; ++i)
        paths.prepend(book(QStringLiteral("b%1.cbz").arg(i)));
    for (auto it = paths.crbegin(); it != paths.crend(); ++it)
        save(*it);
    deliver();
    makePane();
    QAbstractItemModelTester tester(pane->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(pane->model()->rowCount(), 10);
    // Rows count from zero, so row 5 is b4.cbz, with b9.cbz in row 0.
    const QString fifth = pane->model()->rowAt(5)->fullPath;
    select(7);
    const auto selected = pane->model()->itemAt(7);

    // Three changes: a new book, the fifth read again, another new one.
    save(book(QStringLiteral("new1.cbz")));
    save(fifth, 8);
    save(book(QStringLiteral("new2.cbz")));
    deliver();
    EXPECT_EQ(pane->model()->rowCount(), 10) << "nothing applies before the batch delay";
    // Half of the batch delay: the rows still have to be as they were.
    clock->advance(5);
    EXPECT_EQ(pane->model()->rowCount(), 10);
    // Created after the first load, so it counts the resets caused by this batch alone.
    QSignalSpy resets(pane->model(), &QAbstractItemModel::modelReset);
    clock->advance(5);
    // Ten rows and two new ones make twelve. The book read again moves and adds none.
    EXPECT_EQ(pane->model()->rowCount(), 12);
    EXPECT_EQ(resets.count(), 0) << "applied row by row, not reloaded";
    EXPECT_EQ(shownNames(), liveNames());
    // The selection follows its record.
    EXPECT_EQ(pane->getSelectedHistoryItem(), selected);

    clock->advance(historyViewController::movedRowRedrawMs); // the burst's own redraw

    // Reading row 5 of 10 again: the row moves to the top now and is redrawn 0.1 s later.
    const auto rowFive = pane->model()->itemAt(5);
    save(rowFive->fullPath(), 2);
    settle();
    EXPECT_EQ(pane->model()->itemAt(0), rowFive);
    // The row was saved with index 3 and now with 2. It still shows "p.4" after the move and
    // changes to "p.3" with the redraw.
    EXPECT_EQ(pane->model()->index(0, 1).data().toString(), QStringLiteral("p.4")) << "texts of before the redraw";
    QSignalSpy redraws(pane->model(), &QAbstractItemModel::dataChanged);
    // The redraw delay starts when the batch is applied, which settle() has just done. One
    // millisecond less than the full delay must not redraw anything.
    clock->advance(historyViewController::movedRowRedrawMs - 1);
    EXPECT_EQ(redraws.count(), 0);
    clock->advance(1);
    // A single signal for row 0 shows that just the moved row is redrawn.
    ASSERT_EQ(redraws.count(), 1);
    EXPECT_EQ(redraws.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(pane->model()->index(0, 1).data().toString(), QStringLiteral("p.3"));
}

// Invented notices go to a list of four rows, 0 to 3. As the history itself does not change, the
// pane has to show the same names after each of them, whether it reloads or not.
TEST_F(historyPaneTest, rowNumbersThatDoNotFitReloadAndResultFiveChangesNothing)
{
    for (int i = 0; i < 4; ++i)
        save(book(QStringLiteral("r%1.cbz").arg(i)));
    deliver();
    makePane();
    QAbstractItemModelTester tester(pane->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        const char* name;
        QVariantMap info;
        bool reloads;
    };
    // Row 4 is the first that does not exist. In the list { 1, 50 } one number fits and one does
    // not, and the whole removal has to be turned down: taking out row 1 first would lose a record
    // that still exists.
    const QList<Case> cases {
        { "update past the end", { { "historySaveResult", 4 }, { "fileUpdateIndex", 4 } }, true },
        { "rename past the end", { { "historySaveResult", 3 }, { "fileUpdateIndex", 99 } }, true },
        { "negative update", { { "historySaveResult", 4 }, { "fileUpdateIndex", -1 } }, true },
        { "removal past the end",
            { { "historySaveResult", 2 }, { "fileRemoveIndexes", QVariant::fromValue(platform::IndexSet(qint64(9))) } },
            true },
        { "removal of a list of numbers",
            { { "historySaveResult", 2 }, { "fileRemoveIndexes", QVariantList { 1, 50 } } }, true },
        { "read marks reset", { { "historySaveResult", 5 }, { "fileRemovePaths", QStringList { books } } }, false },
        { "update of row 0", { { "historySaveResult", 4 }, { "fileUpdateIndex", 0 } }, false },
    };
    for (const Case& c : cases) {
        // The spies are made anew for each case, so the counts need no resetting.
        QSignalSpy resets(pane->model(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(pane->model(), &QAbstractItemModel::rowsRemoved);
        post(c.info);
        settle();
        EXPECT_EQ(resets.count(), c.reloads ? 1 : 0) << c.name;
        // A number that does not fit leads to one reload, with no rows removed on the way to it.
        EXPECT_EQ(removed.count(), 0) << c.name;
        EXPECT_EQ(shownNames(), liveNames()) << c.name;
    }
    // A notice without user information is not one.
    QSignalSpy resets(pane->model(), &QAbstractItemModel::modelReset);
    // An empty map has neither a result code nor a row, so there is nothing to apply and no reason
    // to reload.
    post({});
    settle();
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(historyPaneTest, noticesNumberedForOtherListsEndEqualToTheFilteredHistory)
{
    // The history numbers its notices by its one shared search text and its save limit by date over
    // all records; the pane shows its own window's search. Whatever arrives, the rows end equal.
    for (const char* name : { "x-old.cbz", "plain1.cbz", "x-mid.cbz", "plain2.cbz", "x-new.cbz" })
        save(book(QString::fromLatin1(name)));
    deliver();
    // The pane reads the search text when it loads, so it is set before makePane(). Upper case is
    // used on purpose, as the match ignores case.
    browser.search = QStringLiteral("X-");
    // Differs from the pane's own search, so row numbers in the history's notices do not fit the
    // rows of this pane.
    history->setLastSearchText(QStringLiteral("plain"));
    makePane();
    QAbstractItemModelTester tester(pane->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(shownNames(), liveNames(QStringLiteral("X-")));

    // A new book beyond the save limit: its notice removes whole-list rows by date.
    platform::UserDefaults::standard().setInteger(5, QStringLiteral("historySaveLimitNumber"));
    // With an empty search the notice counts rows of the full list, while the pane shows a
    // filtered one.
    history->setLastSearchText(QStringLiteral(""));
    save(book(QStringLiteral("x-newest.cbz")));
    settle();
    EXPECT_EQ(shownNames(), liveNames(QStringLiteral("X-")));

    // A rename posted before a new record in one batch.
    const QString renamed = books + QStringLiteral("/x-renamed.cbz");
    // The file is renamed on disk first, so the new path exists when the history takes it over.
    ASSERT_TRUE(QFile::rename(books + QStringLiteral("/x-mid.cbz"), renamed));
    history->renameHistoryItemAtOldPath(books + QStringLiteral("/x-mid.cbz"), renamed);
    // The rename is applied here, but the pane's clock stands still until settle(), so the rename
    // and the next save end up in the same batch.
    history->waitUntilAllEventsApplied();
    save(book(QStringLiteral("x-last.cbz")));
    settle();
    EXPECT_EQ(shownNames(), liveNames(QStringLiteral("X-")));
    // The comparison with the live list would also hold if the rename had not reached either side,
    // so the new name is checked by itself.
    EXPECT_TRUE(shownNames().contains(QStringLiteral("x-renamed.cbz")));

    // Removals numbered in another window's search.
    history->setLastSearchText(QStringLiteral("plain"));
    // plain2.cbz is in the history's search but not in this pane, and x-new.cbz is in this pane
    // but not in that search. Neither number may remove a wrong row.
    history->removeHistoryItemAtPath(
        books + QStringLiteral("/plain2.cbz"), historyViewController::removeCategoryRecord);
    history->removeHistoryItemAtPath(books + QStringLiteral("/x-new.cbz"), historyViewController::removeCategoryRecord);
    settle();
    EXPECT_EQ(shownNames(), liveNames(QStringLiteral("X-")));
}

// Starts with two rows selected and right-clicks a third, then checks that the deletion reaches
// the clicked row and spares the two.
TEST_F(historyPaneTest, rightClickSelectsThatRowAloneAndDeleteRemovesOnlyIt)
{
    for (int i = 0; i < 4; ++i)
        save(book(QStringLiteral("d%1.cbz").arg(i)));
    deliver();
    makePane();
    // Columns 0 to 2 of rows 0 and 1 are taken together, so both rows count as fully selected.
    pane->historyListView()->selectionModel()->select(
        QItemSelection(pane->model()->index(0, 0), pane->model()->index(1, 2)), QItemSelectionModel::ClearAndSelect);
    rightClick(2);
    const QModelIndexList rows = pane->historyListView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.constFirst().row(), 2);
    // The name is kept before the deletion, because afterwards row 2 is another record.
    const QString doomed = pane->model()->rowAt(2)->name;
    ASSERT_TRUE(pane->validateAction(QStringLiteral("delete:")));
    pane->performAction(QStringLiteral("delete:"), nullptr);
    // The row is not taken out directly. The history removes the record and posts a notice, and
    // the pane follows with its next batch.
    settle();
    EXPECT_EQ(pane->model()->rowCount(), 3);
    EXPECT_FALSE(shownNames().contains(doomed));
    EXPECT_EQ(shownNames(), liveNames());

    // A right click below the rows empties the selection.
    tavoHistoryListView* list = pane->historyListView();
    // Three rows do not fill the list, so a point two pixels above the lower edge lies below the
    // last one.
    const QPoint below(5, list->viewport()->height() - 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, list->viewport()->mapToGlobal(below));
    QApplication::sendEvent(list->viewport(), &event);
    pane->contextMenu()->hide();
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    // Printing needs a selected record, whereas copying stays available without one.
    EXPECT_FALSE(list->validateAction(QStringLiteral("print:")));
    EXPECT_TRUE(list->validateAction(QStringLiteral("copy:")));
}

// Checks the ways of opening first without a selection and then with the single row selected.
TEST_F(historyPaneTest, nothingSelectedOpensNothing)
{
    save(book(QStringLiteral("only.cbz")));
    deliver();
    makePane();
    pane->historyListView()->setFocus();
    pane->doDoubleClick(QModelIndex()); // the header's double click has no row
    QTest::keyClick(pane->historyListView(), Qt::Key_Return);
    // Records are resolved in the background, so an empty list of calls could just mean that the
    // answer is still to come. The opener not being busy shows that nothing was started.
    EXPECT_FALSE(pane->opener()->isBusy());
    EXPECT_TRUE(opens.isEmpty());
    for (const char* action : { "openDocument:", "openDocumentInTab:", "revealInFinder:", "delete:" })
        EXPECT_FALSE(pane->validateAction(QString::fromLatin1(action))) << action;
    // Clearing concerns the whole list and needs no selection, just something to clear.
    EXPECT_TRUE(pane->validateAction(QStringLiteral("clearHistory:")));
    EXPECT_FALSE(pane->validateAction(QStringLiteral("print:")));

    select(0);
    QTest::keyClick(pane->historyListView(), Qt::Key_Return);
    // The record is resolved on a background queue.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return opens.size() == 1; }));
    // The Return key opens in the window that is there, and the tab action passes the other value.
    EXPECT_EQ(opens.at(0).tab, historyViewController::openHere);
    pane->performAction(QStringLiteral("openDocumentInTab:"), nullptr);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return opens.size() == 2; }));
    EXPECT_EQ(opens.at(1).tab, historyViewController::openInTab);
    // Revealing uses the record's path without resolving it first, so the result is there at once
    // and needs no waiting.
    pane->performAction(QStringLiteral("revealInFinder:"), nullptr);
    EXPECT_EQ(browser.reveals, QStringList { books + QStringLiteral("/only.cbz") });
}

// The rows are new, mid and old from top to bottom. Down has to begin at the top and Up at the
// bottom when nothing is selected.
TEST_F(historyPaneTest, arrowsWithNothingSelectedStartAtAnEnd)
{
    save(book(QStringLiteral("old.cbz")));
    save(book(QStringLiteral("mid.cbz")));
    save(book(QStringLiteral("new.cbz")));
    deliver();
    makePane();
    tavoHistoryListView* list = pane->historyListView();
    // Gives an empty name unless exactly one row is selected, so a key press that extends the
    // selection fails the comparison too.
    const auto selectedName = [&] {
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        return rows.size() == 1 ? pane->model()->rowAt(rows.constFirst().row())->name : QString();
    };
    // Taking focus makes a row current without selecting it; the first Down must not step past it.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    // The event is sent by hand because real focus depends on the window being active, which a
    // test cannot rely on.
    QApplication::sendEvent(list, &focusIn);
    // This is the situation the test is about: a current row without a selection. Without it the
    // next check would pass for the wrong reason.
    ASSERT_TRUE(list->currentIndex().isValid());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selectedName(), QStringLiteral("new.cbz"));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selectedName(), QStringLiteral("mid.cbz"));
    // Return opens the row the arrows have reached, so a selection made by keyboard counts like
    // one made by mouse.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return opens.size() == 1; }));

    // Clearing the selection leaves mid.cbz as the current row. Up still has to start at the last
    // row instead of stepping from there to new.cbz.
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(selectedName(), QStringLiteral("old.cbz"));
}

// "elan" finds both "Élan.cbz" and "ELAN-two.cbz", since case and accents are ignored.
TEST_F(historyPaneTest, searchTextFiltersAndTheSelectionSurvivesReloads)
{
    for (const char* name : { "Élan.cbz", "ELAN-two.cbz", "other.cbz" })
        save(book(QString::fromUtf8(name)));
    deliver();
    makePane();
    select(1); // ELAN-two
    const auto chosen = pane->getSelectedHistoryItem();
    // Changing the text in the fake tells the pane nothing. The new text is read by
    // updateHistoryListView().
    browser.search = QStringLiteral("elan");
    pane->updateHistoryListView();
    EXPECT_EQ(shownNames(), QStringList({ QStringLiteral("ELAN-two.cbz"), QString::fromUtf8("Élan.cbz") }));
    EXPECT_EQ(browser.statuses.constLast(), QStringLiteral("2 items"));
    // ELAN-two.cbz goes from row 1 to row 0 when other.cbz is filtered out, so the selection has
    // to be found again by record and not by row number.
    EXPECT_EQ(pane->getSelectedHistoryItem(), chosen);
    EXPECT_EQ(pane->lastSelectedItem(), chosen);
}

// Declines first and accepts afterwards on the same pane, so the second round also shows that a
// declined question can be asked again.
TEST_F(historyPaneTest, clearingAsksFirst)
{
    for (int i = 0; i < 3; ++i)
        save(book(QStringLiteral("c%1.cbz").arg(i)));
    deliver();
    const QString file = history->historyPath();
    // The file has to exist at this point, otherwise its absence after clearing would prove
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(file));
    makePane();
    struct Case {
        bool accept;
        int rowsAfter;
    };
    for (const Case c : { Case { false, 3 }, Case { true, 0 } }) {
        QTest::mouseClick(pane->clearHistoryButton(), Qt::LeftButton);
        QMessageBox* alert = pane->shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->text(), QStringLiteral("Do you want clear all of history?"));
        for (QAbstractButton* button : alert->buttons()) {
            // Picks the accepting button when the case accepts and the first button of another
            // role when it does not, without depending on their order or titles.
            if ((alert->buttonRole(button) == QMessageBox::AcceptRole) == c.accept) {
                button->click();
                break;
            }
        }
        tavrintest::processEvents();
        EXPECT_EQ(pane->model()->rowCount(), c.rowsAfter);
        EXPECT_EQ(history->numberOfHistory(), c.rowsAfter);
        // Accepting deletes the history file as well as the records, and declining leaves both
        // alone.
        EXPECT_EQ(QFileInfo::exists(file), !c.accept);
        EXPECT_EQ(recentCleared, c.accept ? 1 : 0);
        // Clearing also empties the recent documents and asks the window for one reload that keeps
        // the view point. The recorded list is empty after a refusal.
        EXPECT_EQ(browser.reloads, c.accept ? QList<bool> { false } : QList<bool> {});
    }
    // With no records left there is nothing to clear, so the button is disabled.
    EXPECT_FALSE(pane->clearHistoryButton()->isEnabled());
    EXPECT_EQ(browser.statuses.constLast(), QStringLiteral("0 items"));
}

TEST_F(historyPaneTest, buttonBarOutline)
{
    // The rectangle reaches from -0.5 to 200 across and from -0.5 to 28.5 down. A line one pixel
    // wide centred on 28.5 covers the pixel row from 28 to 29, while the top line is centred just
    // outside the bar.
    EXPECT_EQ(historyButtonBar::outlineRect(QSize(200, 30)), QRectF(-0.5, -0.5, 200.5, 29.0));
}

// ---- Opening

class historyOpeningTest : public historyPaneTest {
protected:
    // Stores a record of the given kind in the private history. In these tests -1 is a local file,
    // 0 an AFP share, 1 an SMB share and 2 an FTP server.
    std::shared_ptr<defaultHistoryItem> record(int networkType, const QString& path, const QUrl& url = {})
    {
        return historytest::saveRecord(*history, networkType, path, url);
    }
    // Looks for this very record object, so another record with the same path would not count.
    bool listed(const std::shared_ptr<defaultHistoryItem>& item) const
    {
        return history->getHistoryData().contains(item);
    }
    // Records are resolved on a background queue: waits for the answer (or for the mount it starts).
    void open(const std::shared_ptr<defaultHistoryItem>& item, int tab)
    {
        pane->openHistoryItem(item, tab);
        answered();
    }
    void answered()
    {
        // A mount ends only when the test calls finish() on the fake, so waiting for the opener to
        // become idle would time out there. A running mount therefore counts as an answer too.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !pane->opener()->isBusy() || pane->isMounting(); }));
    }
};

// Four local records: a file that exists, a folder with a remembered page, a file missing from a
// present disk and a file on a disk that is away.
TEST_F(historyOpeningTest, localRecords)
{
    const QString present = book(QStringLiteral("here.cbz"));
    QDir().mkpath(books + QStringLiteral("/folder/inner"));
    const auto here = record(-1, present);
    const auto atPage = record(-1, books + QStringLiteral("/folder"));
    // The record is for the folder, but the key item names a page two levels down, and that page
    // is what gets opened.
    atPage->setKeyItemPath(makeBook(books + QStringLiteral("/folder/inner/p4.png")));
    // Gone from a disk that is here (not below a mount root): removed without a word.
    const auto gone = record(-1, books + QStringLiteral("/gone.cbz"));
    // Gone with its whole disk: kept, and the user is told.
    const auto unplugged = record(-1, media + QStringLiteral("/USB-DISK/comics/away.cbz"));
    makePane();

    open(here, historyViewController::openInTab);
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(opens.at(0).files, QVariantList { QUrl::fromLocalFile(present) });
    // Local files are handed over with event 0 and FTP items with 1.
    EXPECT_EQ(opens.at(0).openEvent, 0);
    EXPECT_EQ(opens.at(0).tab, historyViewController::openInTab);
    open(atPage, historyViewController::openHere);
    ASSERT_EQ(opens.size(), 2);
    EXPECT_EQ(opens.at(1).files, QVariantList { QUrl::fromLocalFile(books + QStringLiteral("/folder/inner/p4.png")) });

    open(gone, historyViewController::openHere);
    // The removal comes back to the pane as a notice, so it is settled before the alert is
    // checked.
    settle();
    EXPECT_FALSE(listed(gone));
    EXPECT_EQ(pane->shownAlert(), nullptr);

    open(unplugged, historyViewController::openHere);
    settle();
    EXPECT_TRUE(listed(unplugged));
    QMessageBox* alert = pane->shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Failed to Find Volume"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("\"away.cbz\" is on a volume that is not mounted."));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    // Neither of the missing files was handed to a viewer.
    EXPECT_EQ(opens.size(), 2);

    // Renewing the history at launch keeps it too.
    platform::VolumeMounter::setShared(mounter);
    history->renewHistory();
    // The renewal works on the history's queue. It has to be finished before the shared mounter is
    // taken away again.
    history->waitUntilAllEventsApplied();
    platform::VolumeMounter::setShared(nullptr);
    EXPECT_TRUE(listed(unplugged));
}

// The fake mounter holds each request until finish() is called, so the test can look at the pane
// while a mount is running and then choose how it ends.
TEST_F(historyOpeningTest, sharesAreMountedInTheBackground)
{
    const QString share = media + QStringLiteral("/smb-share:server=nas,share=s");
    const QString onShare = share + QStringLiteral("/book.cbz");
    // Neither the share's folder nor the book exists yet, so opening this record has to begin with
    // a mount.
    const auto mounted = record(1, onShare, QUrl(QStringLiteral("smb://reader@nas/s/book.cbz")));
    makePane();

    open(mounted, historyViewController::openHere);
    ASSERT_EQ(mounter->mounts.size(), 1);
    EXPECT_EQ(mounter->mounts.at(0).url, QUrl(QStringLiteral("smb://reader@nas/s/book.cbz")));
    // The user name comes from the record's URL, where it stands before the "@".
    EXPECT_EQ(mounter->mounts.at(0).user, QStringLiteral("reader"));
    EXPECT_TRUE(pane->isMounting());
    EXPECT_EQ(browser.indicators, QList<int> { 1 });
    EXPECT_TRUE(opens.isEmpty()) << "the window is not held while the share mounts";
    // The folder and the book are created before finish(), as a real mount would make them appear.
    // The pane looks for the file once the mount has succeeded.
    QDir().mkpath(share);
    makeBook(onShare);
    mounter->finish(platform::VolumeMounter::mountSucceeded);
    answered();
    // The indicator is switched on when the mount starts and off when it ends, once each.
    EXPECT_EQ(browser.indicators, QList<int>({ 1, 0 }));
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(opens.at(0).files, QVariantList { QUrl::fromLocalFile(onShare) });

    // A mount that fails: the record goes when its volume is here, else the user is told.
    const QString presentVolume = books;
    // The URL names the existing books folder, so the volume counts as present although the book
    // is missing, and the record is dropped.
    const auto volumeHere = record(1, share + QStringLiteral("/gone.cbz"), QUrl::fromLocalFile(presentVolume));
    open(volumeHere, historyViewController::openHere);
    mounter->finish(platform::VolumeMounter::mountFailed, QStringLiteral("no"));
    answered();
    settle();
    EXPECT_FALSE(listed(volumeHere));
    // The URL leads to no local folder, so the book may come back with its volume and the record
    // is kept.
    const auto volumeAway = record(0, media + QStringLiteral("/afp/x.cbz"), QUrl(QStringLiteral("afp://mac/x")));
    open(volumeAway, historyViewController::openHere);
    mounter->finish(platform::VolumeMounter::mountFailed, QStringLiteral("no"));
    answered();
    settle();
    EXPECT_TRUE(listed(volumeAway));
    QMessageBox* alert = alertInWindow();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Failed to Find Network Volume"));
    // Closed so that it is not left open in front of the requests that follow.
    alert->close();
    // The one call is still the successful mount from the beginning. Neither failure opened
    // anything.
    EXPECT_EQ(opens.size(), 1);

    // A new request cancels the mount still running; so does the pane going.
    open(volumeAway, historyViewController::openHere);
    // The first of the two mounts has not been answered, so the second request cancels it and the
    // count goes to 1.
    open(volumeAway, historyViewController::openHere);
    EXPECT_EQ(mounter->cancels, 1);
    // Destroying the pane cancels the second mount, which makes 2. TearDown resets the pointer
    // again, which does nothing on an empty one.
    pane.reset();
    EXPECT_EQ(mounter->cancels, 2);
}

// FTP records are answered within the call, so this part calls openHistoryItem() directly and
// checks the result without waiting.
TEST_F(historyOpeningTest, ftpRecordsAndMovies)
{
    struct Case {
        const char* name;
        QString itemPath;
        QString keyPath;
        QString opened; // the FTP item's path handed to the viewer; empty: a movie
    };
    const QList<Case> cases {
        { "key page", QStringLiteral("ftp://server/books/a.zip"), QStringLiteral("ftp://server/books/a.zip/p4.png"),
            QStringLiteral("ftp://server/books/a.zip/p4.png") },
        { "no key page", QStringLiteral("ftp://server/books/b.zip"), QString(),
            QStringLiteral("ftp://server/books/b.zip") },
        { "movie", QStringLiteral("ftp://server/films/m.mkv"), QString(), QString() },
    };
    makePane();
    for (const Case& c : cases) {
        opens.clear();
        browser.movies.clear();
        // The record is not saved in the history: opening works on the object it is given.
        auto item = defaultHistoryItem::create();
        item->setNetworkType(2);
        item->setFullPath(c.itemPath);
        item->setKeyItemPath(c.keyPath);
        auto ftpItem
            = FileListItem::initWithFtp(c.itemPath, QStringLiteral("reader"), QStringLiteral("pw"), 2121, true, 4);
        // The login, port and passive mode come from this item. The record itself has just the
        // paths.
        item->setFileItem(ftpItem);
        pane->openHistoryItem(item, historyViewController::openInTab);
        // An empty path marks the movie case, where the browser's player gets the item and the
        // viewer callback must not be called.
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(opens.isEmpty()) << c.name;
            EXPECT_EQ(browser.movies, QStringList { c.itemPath + QStringLiteral(" ftp") }) << c.name;
            continue;
        }
        ASSERT_EQ(opens.size(), 1) << c.name;
        EXPECT_EQ(opens.at(0).openEvent, 1) << c.name;
        EXPECT_EQ(opens.at(0).tab, historyViewController::openInTab) << c.name;
        // The viewer's list holds the item as a general keyed object, so it is cast back here. The
        // result is null if something else, such as a plain URL, was handed over.
        const auto handed
            = std::dynamic_pointer_cast<FileListItem>(opens.at(0).files.at(0).value<platform::KeyedObject>());
        ASSERT_TRUE(handed) << c.name;
        // With a key page the path changes from a.zip to a.zip/p4.png, while the login, port 2121
        // and passive mode have to be carried over from the original item.
        EXPECT_EQ(handed->fullPath(), c.opened) << c.name;
        EXPECT_EQ(handed->idString(), QStringLiteral("reader")) << c.name;
        EXPECT_EQ(handed->passwordString(), QStringLiteral("pw")) << c.name;
        EXPECT_EQ(handed->portNumber(), 2121) << c.name;
        EXPECT_TRUE(handed->passiveMode()) << c.name;
    }
    // Without its FTP item a record opens nothing.
    opens.clear();
    // No file item is set, so there is no login or server data to open the path with.
    auto bare = defaultHistoryItem::create();
    bare->setNetworkType(2);
    bare->setFullPath(QStringLiteral("ftp://server/x.zip"));
    pane->openHistoryItem(bare, historyViewController::openHere);
    EXPECT_TRUE(opens.isEmpty());

    // A local movie goes to the player, not to a viewer.
    browser.movies.clear();
    const QString film = book(QStringLiteral("film.mp4"));
    const auto movie = record(-1, film);
    // A local record is resolved in the background, unlike the FTP ones above, so it goes through
    // open(), which waits for the answer.
    open(movie, historyViewController::openHere);
    EXPECT_TRUE(opens.isEmpty());
    EXPECT_EQ(browser.movies, QStringList { film + QStringLiteral(" local") });
}

} // namespace
