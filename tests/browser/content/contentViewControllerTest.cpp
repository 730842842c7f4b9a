/*
 * Drives a real content area between the fake window and the fake tree pane, and checks what it
 * tells them and what its item view then holds. Most tests follow one path: make files in a
 * temporary folder, point window and tree at it with selectFolder, start a listing, wait for it to
 * end, then read rows, status texts and addresses. The wait has to come first, because a listing
 * finishes while the event loop runs. Opened files land in the fixture's opened list through a
 * handler, while folders being entered show up in the tree's call log. The tests of message texts
 * need neither window nor tree.
 */
#include "contentTestFakes.h"

#include "browser/content/baseViewController.h"
#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "ftp/ftpManager.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "platform/PermissionTester.h"
#include "support/textcontroller/textController.h"
#include "ftpTestServer.h"
#include "platform/KeyedCoding.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSplitter>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace contenttest;

namespace {

// One opening handed to the application delegate.
struct contentOpenCall {
    // Holds local file URLs for files on disk and a platform::KeyedObject for an item of an FTP
    // folder, so a test has to convert an entry according to the listing it came from.
    QVariantList files;
    // In the tests below 0 comes with local files and 1 with an item of an FTP folder.
    int openEvent = -1;
    int inTab = -1;
};

// True only when the file opened and took its one byte. WriteOnly empties a file that already has
// the name, and the QFile closes itself on leaving the function.
bool contentMakeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Makes a file from raw name bytes, for names that are not UTF-8.
bool contentMakeRawFile(const QByteArray& folder, const QByteArray& name)
{
    // The path is joined as bytes, with folder already encoded by the caller. A QString could not
    // carry bytes such as 0xff through to the file system unchanged.
    const QByteArray path = folder + '/' + name;
    // Without O_EXCL or O_TRUNC a file that already exists is left as it is and counts as made.
    // O_CLOEXEC keeps the descriptor out of processes started meanwhile.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Refuses reading one folder, as a permission the test cannot take away from root would.
class contentRefusingTester : public platform::PermissionTester {
public:
    // The path has to be spelled exactly as the content area will ask for it, since it is matched
    // as a plain string.
    explicit contentRefusingTester(QString refused)
        : m_refused(std::move(refused))
    {
    }
    bool isReadableFileAtPath(const QString& path) override
    {
        // The refused path is answered without asking the system. Other paths, including files
        // inside the refused folder, get the system's real answer.
        return path != m_refused && m_system.isReadableFileAtPath(path);
    }
    // Writing and deleting keep their real answers even for the refused folder, so a test changes
    // nothing but readability.
    bool isWritableFileAtPath(const QString& path) override { return m_system.isWritableFileAtPath(path); }
    bool isDeletableFileAtPath(const QString& path) override { return m_system.isDeletableFileAtPath(path); }

private:
    QString m_refused;
    platform::SystemPermissionTester m_system;
};

class contentAreaTest : public contentAreaFixture<> {
protected:
    void SetUp() override
    {
        // The handler belongs to the class, not to one controller, and captures this fixture.
        // TearDown therefore has to take it away before the fixture is gone.
        baseViewController::setOpenFilesHandler([this](const QVariantList& files, int openEvent, int inTab) {
            opened.append({ files, openEvent, inTab });
        });
        makeContentArea();
        // The factory sets tree only if the area asks for a tree pane while it is being made. A
        // fatal failure here keeps the test body from running, so the tests can use tree without
        // checking it.
        ASSERT_TRUE(tree);
    }

    void TearDown() override
    {
        // Runs after a failed assertion too. The area goes first, then the shared tester and the
        // handler are cleared, so that neither reaches into the next test.
        dropContentArea();
        platform::PermissionTester::setShared(nullptr);
        baseViewController::setOpenFilesHandler(nullptr);
    }






    // Gives the first row with exactly this title, or -1 when there is none, so a caller has to
    // check before making a model index from it.
    qint64 rowOfTitle(const QString& title) const { return rowTitles().indexOf(title); }

    // One entry per call of the handler, in order. It grows through a whole test, so a test either
    // compares its size before and after a step or clears it.
    QList<contentOpenCall> opened;
};

} // namespace

TEST_F(contentAreaTest, splitViewHoldsTreeAndListWithTheirMinimumWidths)
{
    QSplitter* split = content->view();
    ASSERT_EQ(split->count(), 2);
    EXPECT_EQ(split->widget(0)->minimumWidth(), contentViewController::minimumTreePaneWidth);
    EXPECT_EQ(split->widget(1)->minimumWidth(), contentViewController::minimumItemViewWidth);
    // Asks for an ancestor rather than the same widget, because the pane may wrap the tree's view
    // in a container.
    EXPECT_TRUE(split->widget(0)->isAncestorOf(tree->view()));
    ASSERT_NE(list(), nullptr);
    EXPECT_TRUE(split->widget(1)->isAncestorOf(list()->view()));
    EXPECT_EQ(list()->view()->objectName(), QStringLiteral("listView"));
    // The area has to register itself with the tree. The test of failed listings later sends the
    // tree's report through this same pointer.
    EXPECT_EQ(tree->delegate, static_cast<contentViewControllerInterface*>(content.data()));
    // Dragging the divider cannot squeeze either side below its minimum.
    split->resize(700, 400);
    split->show();
    // The sizes add up to the splitter's width of 700, and 10 is far below the minimum, so the
    // result shows the limit at work. A size of 0 would not do, since QSplitter takes that as a
    // request to collapse the pane.
    split->setSizes({ 10, 690 });
    EXPECT_GE(split->sizes().at(0), contentViewController::minimumTreePaneWidth);
    split->setSizes({ 690, 10 });
    EXPECT_GE(split->sizes().at(1), contentViewController::minimumItemViewWidth);
    split->hide();
    // The grid category shows the list until the grid exists.
    EXPECT_EQ(content->getCurrentItemViewCategory(), 1);
    EXPECT_EQ(content->currentViewCtr()->currentItemViewCategory(), 1);
}

TEST_F(contentAreaTest, sidebarRootByStatusForTheSameAndAnotherRoot)
{
    tavrintest::BuildTreeTempDir dir;
    const QString root = dir.path();
    const QString sub = dir.filePath(QStringLiteral("Sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    struct rootCase {
        const char* name;
        // When true the tree already has the root being set; otherwise it holds an unrelated path.
        bool sameRoot;
        bool sidebarShowsIt;
        int status;
        QStringList calls; // "ROOT" and "SUB" stand for the paths
        // The arguments updateHistoryWithHistoryMove should receive, in order. Empty means that it
        // must not be called.
        std::vector<bool> historyMoves;
    };
    // The status goes in as 1 but has to reach the tree as 3, because the root itself stays the
    // same. In the other resets of the table the status passes through unchanged.
    const QStringList fullReset3 = { "chooseTitle Vol 1.cbz", "removePresenter", "abortChildren", "dropChildren",
        "setRoot ROOT 3 SUB" };
    // For the same root the title to choose is set first and the status decides what follows; for
    // another root the tree is emptied and set anew whatever the status. The order within each
    // list matters: children are aborted and dropped before the new root is set.
    const rootCase cases[] = {
        { "same root, new root: rebuilt as status 3", true, true, 1, fullReset3, {} },
        { "same root, remembered folder: nothing more", true, true, 2, { "chooseTitle Vol 1.cbz" }, {} },
        { "same root, history move: recorded, open only", true, true, 4,
            { "chooseTitle Vol 1.cbz", "abortOpen 1", "open SUB 0 1" }, { true } },
        { "same root, reveal: open only without history move", true, true, 8,
            { "chooseTitle Vol 1.cbz", "abortOpen 1", "open SUB 0 0" }, {} },
        { "same root, stop indicator: full reset unchanged", true, true, 5,
            { "chooseTitle Vol 1.cbz", "removePresenter", "abortChildren", "dropChildren", "setRoot ROOT 5 SUB" },
            {} },
        { "other root, new root", false, true, 1,
            { "removePresenter", "abortChildren", "dropChildren", "setRoot ROOT 1 SUB" }, {} },
        { "other root, remembered folder", false, true, 2,
            { "removePresenter", "abortChildren", "dropChildren", "setRoot ROOT 2 SUB" }, {} },
        { "other root, history move", false, true, 4,
            { "removePresenter", "abortChildren", "dropChildren", "setRoot ROOT 4 SUB" }, {} },
        { "other root, reveal", false, true, 8,
            { "removePresenter", "abortChildren", "dropChildren", "setRoot ROOT 8 SUB" }, {} },
        { "a location the sidebar no longer shows is ignored", true, false, 1, {}, {} },
        { "ignored for another root too", false, false, 3, {}, {} },
    };
    for (const rootCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Tree and window live through all the cases, so both logs have to start empty for each
        // one.
        tree->calls.clear();
        browser.historyMoves.clear();
        // The tree's root gets a trailing slash while the item is made without one. "/x/" and "/x"
        // must count as the same root, which a plain comparison of the strings would deny.
        tree->root = c.sameRoot ? root + QStringLiteral("/") : QStringLiteral("/elsewhere");
        browser.sidebarPath = c.sidebarShowsIt ? root : QStringLiteral("/another/place");
        // This file is never created. Only its title is needed, which comes back in "chooseTitle
        // Vol 1.cbz".
        const auto contentItem = FileListItem::initWithPath(sub + QStringLiteral("/Vol 1.cbz"), -1, false);
        content->setRootItemWithItem(SidebarItem::initLocal(root), c.status, FileSystemItem::initWithPath(sub),
            contentItem);
        QStringList expected;
        // Each call is taken as a copy, because QString::replace changes the string in place and
        // the table is const.
        for (QString call : c.calls)
            expected.append(call.replace(QStringLiteral("ROOT"), root).replace(QStringLiteral("SUB"), sub));
        EXPECT_EQ(tree->calls, expected);
        EXPECT_EQ(browser.historyMoves, c.historyMoves);
    }
}

TEST_F(contentAreaTest, listingFillsTheListAndTheStatusBar)
{
    tavrintest::BuildTreeTempDir dir;
    for (const char* name : { "Vol 1.cbz", "Vol 2.zip", "notes.txt" })
        ASSERT_TRUE(contentMakeFile(dir.filePath(QString::fromUtf8(name))));
    selectFolder(dir.path());
    ASSERT_TRUE(listSelected());
    // listSelected waits for the indicator and the manager, not for the rows, so the rows get a
    // wait of their own.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return list()->numberOfItems() == 3; }));
    EXPECT_TRUE(rowTitles().contains(QStringLiteral("Vol 1.cbz")));
    // The controller and the model behind the view must agree on the count, and notes.txt is part
    // of it although it is no book.
    EXPECT_EQ(list()->listModel()->rowCount(), 3);
    // "n items, x available" on a local folder.
    const QString status = browser.lastStatus();
    EXPECT_TRUE(status.startsWith(QStringLiteral("3 items, "))) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(" available"))) << status.toStdString();
    EXPECT_EQ(browser.indicator, 0);
    EXPECT_FALSE(content->isProgressSearching());
    EXPECT_FALSE(content->isProgressContentsSetting());
    // The hand-over records the place in the window's history.
    EXPECT_EQ(browser.savedHistoryMoves, std::vector<bool>({ false }));
    // The address shows the folder.
    EXPECT_TRUE(browser.titles.contains(QFileInfo(dir.path()).fileName()));
    // Selecting rows updates the status bar with the selection.
    list()->chooseFileWithIndexSet({ 0, 1 }, baseViewController::selectWithoutScroll);
    EXPECT_TRUE(browser.lastStatus().startsWith(QStringLiteral("2/3 selected"))) << browser.lastStatus().toStdString();
}

TEST_F(contentAreaTest, theAddressFollowsTheListedFolderNotAnEarlierSelection)
{
    tavrintest::BuildTreeTempDir dir;
    const QString sub = dir.filePath(QStringLiteral("Series"));
    ASSERT_TRUE(QDir().mkpath(sub));
    ASSERT_TRUE(contentMakeFile(sub + QStringLiteral("/Vol 1.cbz")));
    ASSERT_TRUE(contentMakeFile(dir.filePath(QStringLiteral("Other.cbz"))));
    // The tree's root and the sidebar stay at the parent; only the selected folder is Series.
    selectFolder(sub, dir.path());
    ASSERT_TRUE(listSelected([&] { return list()->numberOfItems() == 1; }));
    list()->chooseFileWithIndexSet({ 0 }, baseViewController::selectWithoutScroll);
    // The expected path goes through checkRoot as well, so the comparison does not depend on how
    // that function writes a path.
    ASSERT_EQ(browser.lastAddress(), textController::checkRoot(sub + QStringLiteral("/Vol 1.cbz")));

    // The parent chosen in the tree: the address names it, not the file selected in the folder left.
    selectFolder(dir.path());
    // Drops the address of the file selected above, which would otherwise fail the loops below.
    browser.addresses.clear();
    content->setItemViewWithItem(tree->selected, false, false, QString(), false);
    // Checked once right after the call and again after the listing, so an address shown only for
    // a moment is caught too. The prefix sub matches Series and its files but not the parent,
    // whose path is shorter.
    for (const QString& address : std::as_const(browser.addresses))
        EXPECT_FALSE(address.startsWith(sub)) << address.toStdString();
    // The indicator may still be 0 from the first listing, as nothing here resets it, so idle
    // alone could hold too early. Waiting for Other.cbz ties the wait to the new listing.
    ASSERT_TRUE(waitForIdle(20000, [&] { return rowTitles().contains(QStringLiteral("Other.cbz")); }));
    for (const QString& address : std::as_const(browser.addresses))
        EXPECT_FALSE(address.startsWith(sub)) << address.toStdString();
    EXPECT_EQ(browser.lastAddress(), textController::checkRoot(dir.path()));
    // A row of the folder now listed names the address again.
    list()->chooseFileWithIndexSet(
        { qint64(rowTitles().indexOf(QStringLiteral("Other.cbz"))) }, baseViewController::selectWithoutScroll);
    EXPECT_EQ(browser.lastAddress(), textController::checkRoot(dir.filePath(QStringLiteral("Other.cbz"))));
}

TEST_F(contentAreaTest, aHandOverForAFolderNoLongerSelectedOnlyStopsTheIndicator)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(contentMakeFile(dir.filePath(QStringLiteral("a.cbz"))));
    selectFolder(dir.path());
    // Any folder other than the one selected in the tree will do; its contents play no part.
    const auto other = FileSystemItem::initWithPath(QDir::homePath());
    // Starts at 1 so that the 0 awaited below can only come from a call made by the area.
    browser.indicator = 1;
    content->setItemViewWithItem(other, true, false, QString(), true);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.indicator == 0; }));
    // The selected folder does hold a file, so zero rows show that neither folder was listed.
    EXPECT_EQ(list()->numberOfItems(), 0);
    EXPECT_TRUE(browser.savedHistoryMoves.empty());
}

TEST_F(contentAreaTest, aStaleResultLeavesTheViewAndItsRowsOpenTheirOwnFiles)
{
    tavrintest::BuildTreeTempDir first;
    tavrintest::BuildTreeTempDir second;
    ASSERT_TRUE(contentMakeFile(first.filePath(QStringLiteral("First.cbz"))));
    for (const char* name : { "Second A.cbz", "Second B.cbz", "Second C.cbz" })
        ASSERT_TRUE(contentMakeFile(second.filePath(QString::fromUtf8(name))));
    selectFolder(first.path());
    ASSERT_TRUE(listSelected());
    ASSERT_EQ(rowTitles(), QStringList({ QStringLiteral("First.cbz") }));

    // The second folder's listing starts, then the tree moves on before its result arrives.
    const auto secondFolder = selectFolder(second.path());
    content->selectItemView(1, secondFolder, true, QString(), false);
    tree->selected = FileSystemItem::initWithPath(first.path());
    ASSERT_TRUE(waitForIdle());
    // Lets queued events run before the rows are read, so a result delivered late would show up in
    // them.
    tavrintest::processEvents();
    // The listing itself ran to its end: the manager holds the 3 files of the second folder while
    // the view still shows the 1 of the first. The two counts differ on purpose.
    EXPECT_EQ(content->itemSourceManager()->numberOfItems(), 3);
    EXPECT_EQ(rowTitles(), QStringList({ QStringLiteral("First.cbz") }));
    EXPECT_EQ(browser.indicator, 0);
    // Its row still names the file it shows, though the manager's list is now the other folder's.
    list()->doDoubleClick(list()->listModel()->index(0, 0));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().files,
        QVariantList({ QUrl::fromLocalFile(first.filePath(QStringLiteral("First.cbz"))) }));
}

TEST_F(contentAreaTest, failedListingsShowTheirMessageAndBlankTheView)
{
    // A closed port on this machine: bound, then released.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free one. The probe closes at the end of this block,
        // after which nothing listens there and a connection is refused.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    tavrintest::BuildTreeTempDir dir;
    const QString refused = dir.filePath(QStringLiteral("Refused"));
    const QString missing = dir.filePath(QStringLiteral("Missing"));
    ASSERT_TRUE(QDir().mkpath(refused));
    ASSERT_TRUE(contentMakeFile(refused + QStringLiteral("/a.cbz")));
    ASSERT_TRUE(contentMakeFile(dir.filePath(QStringLiteral("listed.cbz"))));
    // Stays in place for all the cases, as only one path is refused. TearDown removes it.
    platform::PermissionTester::setShared(std::make_shared<contentRefusingTester>(refused));

    struct failureCase {
        const char* name;
        // A function rather than an item, so the folder is made only when its case runs, after the
        // tester is in place.
        std::function<std::shared_ptr<FileSystemItem>()> folder;
        QString message;
        // The tree pane's report of a root it could not list, instead of a listing of the folder.
        int treeReport = 0;
    };
    // A listing through the item source on a closed port ends as an empty folder today, so the server
    // failure reaches the content area as the tree pane's report of the root it could not list.
    const failureCase cases[] = {
        { "FTP server connection failure reported by the tree pane",
            [&] {
                return FileSystemItem::initWithFtp(QStringLiteral("ftp://127.0.0.1:%1/").arg(closedPort),
                    QStringLiteral("tester"), QStringLiteral("pw"), closedPort, true, utf8ItemEncoding);
            },
            QStringLiteral("FTP Server connection failed. Please check server."), 14 },
        { "local folder that may not be read", [&] { return FileSystemItem::initWithPath(refused); },
            QStringLiteral("Can't read files. Please check Disk status.") },
        { "local folder that is gone", [&] { return FileSystemItem::initWithPath(missing); },
            QStringLiteral("Can't read files. Please check Disk status.") },
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Something listed first, so the failure has a view to blank.
        selectFolder(dir.path());
        ASSERT_TRUE(listSelected());
        ASSERT_GT(list()->numberOfItems(), 0);
        // Two of the cases expect the same message, so without this the text of the earlier one
        // would satisfy the wait of the later one.
        browser.addresses.clear();
        browser.titles.clear();
        const auto folder = c.folder();
        // Sidebar, tree root and selection all have to name this folder, or the area could take
        // the failure for one of a place no longer shown.
        browser.sidebarPath = tree->root = folder->fullPath();
        tree->selected = folder;
        if (c.treeReport)
            tree->delegate->processFailed(c.treeReport, folder);
        else
            content->selectItemView(1, folder, true, QString(), true);
        // The failure text is looked for among the addresses because it is shown in the place of
        // the path. The streamed values describe the state if the wait runs out.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.addresses.contains(c.message); }, 30000))
            << browser.addresses.join(QLatin1Char('|')).toStdString() << " rows " << list()->numberOfItems()
            << " making " << content->itemSourceManager()->isProgressMaking() << " source "
            << (content->itemSourceManager()->itemSource() != nullptr) << " status "
            << browser.statusTexts.join(QLatin1Char('|')).toStdString();
        // Tests for a null QString, not just an empty one: a title set to "" would not pass.
        EXPECT_TRUE(browser.titles.last().isNull());
        EXPECT_EQ(list()->numberOfItems(), 0);
        // Blanking has to reach the manager as well as the view, so that nothing of the earlier
        // listing is left to work with.
        EXPECT_EQ(content->itemSourceManager()->itemSource(), nullptr);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return browser.indicator == 0; }));
        EXPECT_FALSE(content->isProgressContentsSetting());
    }
}

TEST(contentAreaTexts, failureMessagesByStatus)
{
    // 12, 13 and 14 each name their kind of server. 11, 16 and the negative -3 stand for values
    // outside that range, which share the general disk message.
    const std::pair<int, const char*> cases[] = {
        { 12, "AFP Server connection failed. Please check server." },
        { 13, "SMB Server connection failed. Please check server." },
        { 14, "FTP Server connection failed. Please check server." },
        { 11, "Can't read files. Please check Disk status." },
        { 16, "Can't read files. Please check Disk status." },
        { -3, "Can't read files. Please check Disk status." },
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(contentViewController::failureMessageForStatus(status), QString::fromUtf8(text)) << status;
}

TEST(contentAreaTexts, statusTextForSelectionsAndFreeSpace)
{
    struct statusCase {
        qint64 selected;
        qint64 count;
        const char* size;
        const char* free;
        const char* text;
    };
    // An empty size or free space drops out together with its punctuation. For 3 of 120 with no
    // size the text is "3/120 selected, 2.0 GB available", without empty brackets, and with
    // nothing selected the count stands alone as "5 items".
    const statusCase cases[] = {
        { 0, 5, "", "", "5 items" },
        { 0, 5, "", "2.0 GB", "5 items, 2.0 GB available" },
        { 3, 120, "1.5 KB", "2.0 GB", "3/120 selected (1.5 KB), 2.0 GB available" },
        { 3, 120, "", "2.0 GB", "3/120 selected, 2.0 GB available" },
        { 3, 120, "1.5 KB", "", "3/120 selected (1.5 KB)" },
        { 0, 0, "", "", "0 items" },
    };
    for (const statusCase& c : cases) {
        EXPECT_EQ(baseViewController::statusText(
                      c.selected, c.count, QString::fromUtf8(c.size), QString::fromUtf8(c.free)),
            QString::fromUtf8(c.text));
    }
}

TEST_F(contentAreaTest, indexesPastTheEndNameNoItem)
{
    tavrintest::BuildTreeTempDir dir;
    for (const char* name : { "a.cbz", "b.cbz", "c.cbz" })
        ASSERT_TRUE(contentMakeFile(dir.filePath(QString::fromUtf8(name))));
    selectFolder(dir.path());
    ASSERT_TRUE(listSelected());
    ASSERT_EQ(list()->numberOfItems(), 3);
    // Three items give the indexes 0 to 2, so of 1, 3 and 9 only 1 yields an item. The others are
    // skipped without an empty entry in the result.
    const auto items = list()->makeItemsFromIndexSet({ 1, 3, 9 });
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first(), list()->itemAtIndex(1));
    EXPECT_EQ(list()->getItemsFromIndexes({ 0, 7 }).size(), 1);
    // 3 equals the count and is the first index past the end, the one an off-by-one comparison
    // would let through.
    EXPECT_TRUE(list()->makeItemsFromIndexSet({ 3 }).isEmpty());
    // Opening an index past the end opens nothing.
    EXPECT_FALSE(list()->openItemsAtIndexes({ 5 }, false, 0));
    EXPECT_TRUE(opened.isEmpty());
    // Items map back to their rows by path; unknown items add nothing.
    const auto stranger = FileListItem::initWithPath(dir.filePath(QStringLiteral("z.cbz")), -1, false);
    // The item of row 2 gives the index 2. The stranger lies in the same folder but was never
    // listed, so it adds no index.
    EXPECT_EQ(list()->makeIndexSetFromItems({ list()->itemAtIndex(2), stranger }), platform::IndexSet({ 2 }));
}

TEST_F(contentAreaTest, doubleClickAndReturnOpenBooksAndEnterFolders)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(contentMakeFile(dir.filePath(QStringLiteral("Vol 1.cbz"))));
    ASSERT_TRUE(contentMakeFile(dir.filePath(QStringLiteral("notes.txt"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Sub"))));
    selectFolder(dir.path());
    ASSERT_TRUE(listSelected());
    ASSERT_EQ(list()->numberOfItems(), 3);

    QSplitter* split = content->view();
    split->resize(800, 500);
    split->show();
    // Real mouse events need a view that is laid out and on screen; before that, the rectangles of
    // the rows cannot be relied on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(split));
    browserListView* view = list()->listView();
    // Clicks the row once and returns its centre. As an argument of mouseDClick it is evaluated
    // before that call, so the single click comes first.
    const auto rowCenter = [&](const QString& title) {
        const qint64 row = rowOfTitle(title);
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value, which a lambda
        // that returns a point cannot do.
        EXPECT_GE(row, 0) << title.toStdString();
        const QPoint center = view->visualRect(list()->listModel()->index(int(row), 0)).center();
        // The press of the first click arms the view's double click on the same row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, center);
        return center;
    };

    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(QStringLiteral("Vol 1.cbz")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].files, QVariantList({ QUrl::fromLocalFile(dir.filePath(QStringLiteral("Vol 1.cbz"))) }));
    EXPECT_EQ(opened[0].openEvent, 0);
    EXPECT_EQ(opened[0].inTab, 0);

    // A folder is entered through the tree, not opened.
    tree->calls.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(QStringLiteral("Sub")));
    EXPECT_EQ(opened.size(), 1);
    // The two zeros are the fake's log of isExpand and withHistoryMove: entering a folder from the
    // list asks for neither.
    EXPECT_EQ(tree->calls, QStringList({ QStringLiteral("open %1 0 0").arg(dir.filePath(QStringLiteral("Sub"))) }));

    // A file that is no book opens nothing.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(QStringLiteral("notes.txt")));
    EXPECT_EQ(opened.size(), 1);

    // Return on the selection opens it in the viewer window.
    list()->chooseFileWithIndexSet(platform::IndexSet(rowOfTitle(QStringLiteral("Vol 1.cbz"))), -1);
    // The last click was on notes.txt. Resetting the clicked row makes Return go by the selection
    // instead, which is Vol 1.cbz.
    list()->setClickedRow(-1);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].files, opened[0].files);
    EXPECT_EQ(opened[1].inTab, 0);

    // With the tree focused, Return opens the tree's selection.
    tree->calls.clear();
    content->openSelectedItemInPane(1);
    // In the fake's log the 1 is fromContextMenu and the 0 is inTab.
    EXPECT_EQ(tree->calls, QStringList({ QStringLiteral("openSelected 1 0") }));
    // With no pane focused nothing happens.
    content->openSelectedItemInPane(0);
    EXPECT_EQ(opened.size(), 2);
    split->hide();
}

TEST_F(contentAreaTest, namesAreData)
{
    tavrintest::BuildTreeTempDir dir;
    // An e followed by the combining accent U+0301, which the composed form below writes as one
    // character. The two look alike but differ as strings and as file names.
    const QString nfd = QStringLiteral("Cafe\u0301.cbz");
    const QString nfc = nfd.normalized(QString::NormalizationForm_C);
    // 251 letters and the 4 characters of ".cbz" make 255, the usual limit for one file name on
    // Linux.
    const QString longName = QString(251, QLatin1Char('a')) + QStringLiteral(".cbz");
    const QStringList names = { nfd, QStringLiteral("line\nbreak.cbz"), QStringLiteral("-dash.cbz"), longName };
    for (const QString& name : names)
        ASSERT_TRUE(contentMakeFile(dir.filePath(name))) << name.toStdString();
    // The limit counts bytes, not characters, so the encoded length is what is checked.
    ASSERT_EQ(QFile::encodeName(longName).size(), 255);
    // The bytes 0xff and 0xfe never occur in UTF-8, so this name cannot be decoded without loss.
    ASSERT_TRUE(contentMakeRawFile(QFile::encodeName(dir.path()), QByteArray("bad \xff\xfe name.cbz")));
    selectFolder(dir.path());
    ASSERT_TRUE(listSelected());
    // The four names and the raw one. A name that cannot be decoded must still get its row.
    ASSERT_EQ(list()->numberOfItems(), 5);

    // Each row opens the file it names; every name but the one that is not UTF-8 reaches an existing file.
    for (qint64 row = 0; row < 5; ++row) {
        opened.clear();
        list()->doDoubleClick(list()->listModel()->index(int(row), 0));
        const QString title = list()->itemAtIndex(row)->title();
        SCOPED_TRACE(title.toStdString());
        ASSERT_EQ(opened.size(), 1);
        // value(0) gives an invalid QVariant for an empty list, which ends as an empty path
        // instead of an access out of range.
        const QString path = opened[0].files.value(0).toUrl().toLocalFile();
        // For this name only the single opening is checked, as its decoded path need not lead back
        // to the bytes on disk.
        if (title.startsWith(QStringLiteral("bad ")))
            continue;
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(list()->listModel()->data(list()->listModel()->index(int(row), 0)).toString(),
            list()->itemAtIndex(row)->imageTitle());
    }
    // The decomposed name is found by its composed form.
    list()->chooseFile(textController::normalizeString(nfc));
    const auto selected = list()->currentSelectedItems();
    ASSERT_EQ(selected.size(), 1);
    // The file was created with the decomposed name, so a match here shows that the search
    // compares normalized titles.
    EXPECT_EQ(selected.first()->normalizedTitle(), nfc);
}

TEST_F(contentAreaTest, closingMidListingLeavesNoLateCallback)
{
    tavrintest::BuildTreeTempDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // So many files keep the listing running long enough for the area to be deleted in the middle
    // of it.
    for (int i = 0; i < 100000; ++i)
        ASSERT_TRUE(contentMakeRawFile(folder, QByteArray("book ") + QByteArray::number(i) + ".cbz"));
    for (const bool abortFirst : { true, false }) {
        SCOPED_TRACE(abortFirst ? "window closing, then release" : "release alone");
        // The first round deletes the area, which sets the QPointer to null. The tree factory is
        // still installed, so making the controller again also gives a fresh tree.
        if (!content) {
            content = new contentViewController(1, &browser);
            browser.content = content.data();
            content->view();
        }
        // Reset only after the new area is built, since closed is still set from the round before
        // and calls made while building would be counted.
        browser.closed = false;
        browser.touchesAfterClose = 0;
        selectFolder(dir.path());
        content->selectItemView(1, tree->selected, true, QString(), true);
        // A weak pointer, because a strong one held by the test would keep the manager alive and
        // expired() would never become true.
        const std::weak_ptr<fileItemSourceManager> manager = content->itemSourceManager();
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            // The strong reference from lock() lasts for a single poll, so it does not hold the
            // manager back later on.
            const auto alive = manager.lock();
            return alive && alive->isProgressMaking();
        }));
        if (abortFirst)
            content->abortItemProcesses();
        // Set after the abort, so the window may still be called by the abort itself. From here
        // on, calls made during the deletion count as well.
        browser.closed = true;
        delete content.data();
        EXPECT_TRUE(content.isNull());
        // The manager winds down and goes on the main thread; nothing reaches the window meanwhile.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return manager.expired(); }, 60000));
        // Runs what is still queued after the manager has gone, so a callback posted at the very
        // end is counted too.
        tavrintest::processEvents();
        EXPECT_EQ(browser.touchesAfterClose, 0);
    }
}

TEST_F(contentAreaTest, switchingViewsKeepsTheSelection)
{
    tavrintest::BuildTreeTempDir dir;
    for (const char* name : { "a.cbz", "b.cbz", "c.cbz", "d.cbz" })
        ASSERT_TRUE(contentMakeFile(dir.filePath(QString::fromUtf8(name))));
    selectFolder(dir.path());
    ASSERT_TRUE(listSelected());
    list()->chooseFileWithIndexSet({ 1, 3 }, -1);
    const auto before = list()->currentSelectedItems();
    ASSERT_EQ(before.size(), 2);
    // A QPointer turns null when its controller is deleted, which is how the loop sees that the
    // old view is really gone.
    QPointer<baseViewController> old = list();
    // The list is already showing, so the first round asks for the category in place. Even that
    // must bring a new controller.
    for (const int category : { 1, 0, 1 }) {
        SCOPED_TRACE(category);
        content->switchView(category);
        // A new controller of the category shows the same list with the same items selected.
        EXPECT_TRUE(old.isNull());
        baseViewController* front = content->currentBaseViewCtr();
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(content->getCurrentItemViewCategory(), category);
        EXPECT_EQ(front->currentItemViewCategory(), category);
        // The accessor of the category must return the very controller in front. The cast gives
        // both branches of the conditional a common type.
        EXPECT_EQ(category == 0 ? static_cast<baseViewController*>(grid()) : list(), front);
        EXPECT_TRUE(front->isFront());
        EXPECT_EQ(front->numberOfItems(), 4);
        // The same indexes are proof of the same items only because the order is kept from one
        // controller to the next.
        EXPECT_EQ(front->getCurrentSelectedIndexSet(), platform::IndexSet({ 1, 3 }));
        EXPECT_TRUE(content->view()->widget(1)->isAncestorOf(front->view()));
        // The controller in front becomes the one that the next switch has to delete.
        old = front;
    }
    // Any other category shows no item view.
    content->switchView(7);
    EXPECT_EQ(content->currentViewCtr(), nullptr);
    EXPECT_EQ(content->currentItemView(), nullptr);
}

TEST_F(contentAreaTest, anFtpFolderListsThroughTheServerAndOpensItsItems)
{
    tavrintest::ftpTestServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("shelf/Vol 1.cbz"), "PK\x03\x04 data"));
    ASSERT_TRUE(server.makeFolder(QStringLiteral("shelf/Sub")));
    ASSERT_TRUE(server.start({ QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"),
        QStringLiteral("pw") }));
    auto folder = FileSystemItem::initWithFtp(
        server.url(QStringLiteral("shelf")), QStringLiteral("tester"), QStringLiteral("pw"), 0, true, utf8ItemEncoding);
    folder->setIsRoot(true);
    // One client is shared by the window and the folder, so contentFtpManager() answers with the
    // one the folder uses.
    browser.ftpClient = ftpManager::create();
    folder->setContentFtpManager(browser.ftpClient);
    browser.sidebarPath = tree->root = folder->fullPath();
    tree->selected = folder;
    // The listing is started directly here and not through listSelected, so the indicator has to
    // be reset by hand; -1 cannot be taken for the 0 that waitForIdle looks for.
    browser.indicator = -1;
    content->selectItemView(1, folder, true, QString(), true);
    ASSERT_TRUE(waitForIdle(60000));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return list()->numberOfItems() == 2; }))
        << rowTitles().join(QLatin1Char('|')).toStdString() << " status " << browser.lastStatus().toStdString()
        << " address " << browser.lastAddress().toStdString();
    // No free space on a server: counts only.
    EXPECT_EQ(browser.lastStatus(), QStringLiteral("2 items"));
    const qint64 book = rowOfTitle(QStringLiteral("Vol 1.cbz"));
    // A row of -1 would make an invalid model index, so the test stops here when the book was not
    // listed.
    ASSERT_GE(book, 0);
    list()->doDoubleClick(list()->listModel()->index(int(book), 0));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].openEvent, 1);
    EXPECT_EQ(opened[0].inTab, 0);
    ASSERT_EQ(opened[0].files.size(), 1);
    // Unlike a local file, an FTP item is handed over as the object itself and not as a URL. The
    // cast gives null for any other kind of object, which the assertion below catches.
    const auto keyed = opened[0].files[0].value<platform::KeyedObject>();
    const auto item = std::dynamic_pointer_cast<FileListItem>(keyed);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->networkType(), 2);
    EXPECT_EQ(item->title(), QStringLiteral("Vol 1.cbz"));
    // The folder is entered through the tree.
    tree->calls.clear();
    list()->doDoubleClick(list()->listModel()->index(int(rowOfTitle(QStringLiteral("Sub"))), 0));
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(tree->calls.size(), 1);
    // Only the start of the entry and the folder's name are compared, which leaves open how the
    // item writes its full path on the server.
    EXPECT_TRUE(tree->calls.first().startsWith(QStringLiteral("open "))) << tree->calls.first().toStdString();
    EXPECT_TRUE(tree->calls.first().contains(QStringLiteral("Sub"))) << tree->calls.first().toStdString();
}
