// The viewer's file actions on real books, offscreen: which file a page's reveal and Move to Trash
// concern, the question before trashing and its answers, undo and redo against the real Trash in the
// test's own data folder, the clipboard's page and the drag's promised file.
#include "access/AppSandboxFileAccess.h"
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/pageSaveData.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "documentFolderMaker.h"
#include "fakeShell.h"
#include "items/FileListItem.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedArchiver.h"
#include "platform/OperationQueue.h"
#include "platform/Pasteboard.h"
#include "platform/TempFolder.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/FileManagerReveal.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/viewerController.h"
#include "viewer/viewerPageDrag.h"
#include "viewer/viewerRules.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Upper bound in milliseconds for the wait in open(); the other waits in these tests use the
// default of waitUntil.
constexpr int fileActionsSettleMs = 60000;

// ---- pure rules ----

fileActionSource sourceOfKind(int kind, const QString& path, int enclosingKind = -2, const QString& enclosingPath = {})
{
    // Builds a source by hand, so that the rules can be tested without opening a book.
    fileActionSource value;
    value.kind = kind;
    value.fullPath = path;
    // An enclosing kind of -2 means no enclosing source: hasEnclosing keeps its default and
    // enclosingPath is ignored, even when one is given.
    if (enclosingKind != -2) {
        value.hasEnclosing = true;
        value.enclosingKind = enclosingKind;
        value.enclosingFullPath = enclosingPath;
    }
    return value;
}

// Every row passes the same page path, so a row that expects another answer shows that the kind of
// the source, not the page, decided it. An archive of kind 2 at /tmp/x/in.cbr inside a kind 1
// source must answer /books/outer.zip, because the inner path is not the user's own file.
TEST(viewerFileActionRulesTest, theRevealedFileFollowsTheKindOfTheCurrentSource)
{
    const QString page = QStringLiteral("/books/folder/p1.jpg");
    const struct {
        const char* what;
        fileActionSource current;
        QString expected;
    } rows[] = {
        { "a folder: the page's file", sourceOfKind(4, QStringLiteral("/books/folder")), page },
        { "an archive: the archive", sourceOfKind(1, QStringLiteral("/books/a.cbz")), QStringLiteral("/books/a.cbz") },
        { "an archive in an archive: the outer one",
            sourceOfKind(2, QStringLiteral("/tmp/x/in.cbr"), 1, QStringLiteral("/books/outer.zip")),
            QStringLiteral("/books/outer.zip") },
        { "a PDF in a zip: the zip",
            sourceOfKind(3, QStringLiteral("/tmp/x/doc.pdf"), 1, QStringLiteral("/books/d.zip")),
            QStringLiteral("/books/d.zip") },
        { "an FTP folder: nothing", sourceOfKind(5, QStringLiteral("ftp://h/books")), QString() },
        { "an FTP archive: nothing", sourceOfKind(6, QStringLiteral("ftp://h/a.cbz")), QString() },
        { "an archive downloaded from FTP: nothing",
            sourceOfKind(1, QStringLiteral("/tmp/dl/a.cbz"), 5, QStringLiteral("ftp://h/books")), QString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(fileActionOpenPath(row.current, page), row.expected);
    }
    // A folder without a page at the index reveals nothing.
    EXPECT_TRUE(fileActionOpenPath(sourceOfKind(4, QStringLiteral("/books/folder")), QString()).isNull());
}

// Each expected request reads as path, area, start, end. The rows vary the source, the view, the
// spread, the reading direction and the index, while the lambda below holds the rest still.
TEST(viewerFileActionRulesTest, eachDeleteRequestRow)
{
    const qint64 none = viewerNotFound;
    // Fills in a context whose fixed numbers tell the cases apart. The current index is 4, so
    // index 4 is the current page of a spread and 5 the other one. The document ends at 19 while
    // the source covers 10 to 14, so a strip request of 0 to 19 means all pages and 10 to 14 means
    // one source.
    const auto context = [](fileActionSource s, int display, bool spread, bool rtl, qint64 index) {
        deleteFileContext c;
        c.source = std::move(s);
        c.display = display;
        c.spread = spread;
        c.rtl = rtl;
        c.index = index;
        c.currentIndex = 4;
        c.pagePath = QStringLiteral("/f/p.jpg");
        c.lastIndex = 19;
        c.sourceFirstIndex = 10;
        c.sourceLastIndex = 14;
        return c;
    };
    const fileActionSource folder = sourceOfKind(4, QStringLiteral("/f"));
    const fileActionSource zip = sourceOfKind(1, QStringLiteral("/a.cbz"));
    // Its own path is a temporary one, so a request that carried /tmp/d.pdf instead of /d.zip
    // would concern the wrong file.
    const fileActionSource nested = sourceOfKind(3, QStringLiteral("/tmp/d.pdf"), 1, QStringLiteral("/d.zip"));
    const QString page = QStringLiteral("/f/p.jpg");
    const struct {
        const char* what;
        deleteFileContext context;
        qint64 sources;
        deleteFileRequest expected;
    } rows[] = {
        { "folder, one page", context(folder, fileActionPageView, false, false, 4), 1, { page, 0, none, none } },
        { "folder, spread, current page, left to right", context(folder, fileActionPageView, true, false, 4), 1,
            { page, 1, none, none } },
        { "folder, spread, other page, left to right", context(folder, fileActionPageView, true, false, 5), 1,
            { page, 2, none, none } },
        { "folder, spread, current page, right to left: the right page",
            context(folder, fileActionPageView, true, true, 4), 1, { page, 2, none, none } },
        { "folder, spread, other page, right to left: the left page",
            context(folder, fileActionPageView, true, true, 5), 1, { page, 1, none, none } },
        { "folder, strip", context(folder, fileActionFlowView, false, false, 7), 1, { page, 0, 7, none } },
        { "folder, no index", context(folder, fileActionPageView, false, false, none), 1,
            { QStringLiteral(""), 0, none, none } },
        { "archive, one page", context(zip, fileActionPageView, false, false, 4), 1,
            { QStringLiteral("/a.cbz"), 0, none, none } },
        { "archive, spread", context(zip, fileActionPageView, true, false, 4), 1,
            { QStringLiteral("/a.cbz"), 3, none, none } },
        { "nested PDF, page view: the outer zip", context(nested, fileActionPageView, false, false, 4), 1,
            { QStringLiteral("/d.zip"), 0, none, none } },
        { "archive, strip, one source: all pages", context(zip, fileActionFlowView, false, false, 4), 1,
            { QStringLiteral("/a.cbz"), 7, 0, 19 } },
        { "archive, strip, several sources: the source's pages", context(zip, fileActionFlowView, false, false, 4), 3,
            { QStringLiteral("/a.cbz"), 6, 10, 14 } },
        { "archive, neither view", context(zip, fileActionNoDisplay, false, false, 4), 1,
            { QStringLiteral("/a.cbz"), 0, none, none } },
    };
    // The row is taken by value because the table is const and the source count is filled in here,
    // just before the call.
    for (auto row : rows) {
        SCOPED_TRACE(row.what);
        row.context.sourceCount = row.sources;
        const deleteFileRequest got = deleteFileRequestFor(row.context);
        EXPECT_EQ(got.path, row.expected.path);
        // QString compares null and empty as equal, so the check on the path alone would let a
        // null path through in the row without an index. This line insists on an empty but
        // non-null string.
        EXPECT_FALSE(got.path.isNull());
        EXPECT_EQ(got.area, row.expected.area);
        EXPECT_EQ(got.start, row.expected.start);
        EXPECT_EQ(got.end, row.expected.end);
    }
}

// Start and end are treated separately: -3 to 40 with a last page of 9 becomes 0 to 9, while an
// end equal to viewerNotFound passes through unchanged and does not pull the other end with it.
TEST(viewerFileActionRulesTest, theStripHighlightIsClampedToThePages)
{
    const qint64 none = viewerNotFound;
    const struct {
        qint64 start, end, last;
        flowHighlightRange expected;
    } rows[] = {
        { 2, 5, 9, { 2, 5 } },
        { -3, 40, 9, { 0, 9 } },
        { 4, none, 9, { 4, none } },
        { none, 7, 9, { none, 7 } },
        { none, none, 9, { none, none } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(clampedFlowHighlight(row.start, row.end, row.last), row.expected) << row.start << " " << row.end;
}

// ---- on real books ----

// An access service that refuses every path.
class fileActionsRefusingAccess : public AppSandboxFileAccess {
public:
    // Returns false without running the callback, so work that a caller puts into that callback
    // never happens.
    bool accessFilePath(const QString&, bool, int, bool, const std::function<void()>&) override { return false; }
};

// Hidden entries count here, so a leftover temporary file would show up too. Sorting by name lets
// two listings of the same folder be compared as whole lists.
QStringList fileActionsEntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The entries a finished write leaves: its hidden temporary file does not count.
QStringList fileActionsVisibleEntriesOf(const QString& folder)
{
    // QDir leaves out links whose target does not exist unless System is given. The drop test has
    // such a link, and it has to be counted both before and after a write.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Gives each test a fresh temporary home with a folder book of three pages and an archive of two.
// A test picks its settings, calls open(), which returns once the first page is displayed, and
// then acts on the viewer. What would leave the program is recorded instead, in shell and in
// revealed.
class viewerFileActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        // The viewer writes this key itself when the question's box is ticked, so it changes
        // outside setAsking() as well.
        settings.touch(QStringLiteral("alertBeforeDeleteFileInViewer"));
        // Beside the test's data folder, so that the home Trash takes the files.
        ASSERT_TRUE(home.isValid());
        // The name holds an umlaut and spaces, so paths that travel as URLs have to survive
        // encoding and decoding.
        folder = home.filePath(QString::fromUtf8("Bände und Hefte"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Writes p01.png to p03.png, the number padded to two digits. Page indexes start at 0, so
        // index 1 is p02.png throughout these tests.
        for (int page = 1; page <= 3; ++page)
            ASSERT_TRUE(
                documentFolderMaker::writeBytes(folder + QStringLiteral("/p%1.png").arg(page, 2, 10, QLatin1Char('0')),
                    documentFolderMaker::pngBytes(QSize(60, 90), QColor(200, 60, 30))));
        // The pages in the archive share the names p01.png and p02.png with the folder's files,
        // but the archive has no third page.
        archive = home.filePath(QStringLiteral("book.cbz"));
        ASSERT_TRUE(documentFolderMaker::writeStoredZip(archive,
            { { QStringLiteral("p01.png"), documentFolderMaker::pngBytes(QSize(60, 90), Qt::blue) },
                { QStringLiteral("p02.png"), documentFolderMaker::pngBytes(QSize(60, 90), Qt::green) } }));
        platform::Pasteboard::named().clearContents();
        // The opener notes the URL instead of starting a file manager. It captures this, so
        // TearDown has to remove it before the fixture goes away.
        platform::FileManagerReveal::setFolderOpener([this](const QUrl& url) { revealed.append(url); });
    }

    void TearDown() override
    {
        // The viewer was given a pointer to shell and works on files in home, so it goes first,
        // while both still exist. The events it leaves behind are then run before the hooks below
        // are taken out.
        viewer.reset();
        tavrintest::processEvents();
        platform::Pasteboard::named().clearContents();
        platform::FileManagerReveal::setFolderOpener({});
        // The factory, the opener and the drag runner are set through static functions and would
        // otherwise stay in force for the next test. The runner may also refer to local variables
        // of a test that has ended.
        AppSandboxFileAccess::setFileAccessFactory(nullptr);
        viewerPageDrag::setRunner({});
    }

    void open(const QStringList& paths)
    {
        // A second call in the same test replaces the viewer, so pointers taken from the earlier
        // one must not be used afterwards.
        viewer = std::make_unique<viewerController>(&shell, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        QVariantList urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // Opening goes on after this call returns, which is why the wait below follows it.
        viewer->openFile(urls, openEventLocalFiles);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] {
                // The group and its first item are fetched anew on every poll, since either may
                // still be null while the book is opening.
                const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup();
                const std::shared_ptr<ReadItem> first = group ? group->itemAtIndex(0) : nullptr;
                // A displayed first page is not enough: loading, the progress display and the main
                // queue must also have come to rest, or late work could run in the middle of a
                // test's own steps.
                return viewer->hasPageView() && viewer->isCompleteLoading() && first
                    && viewer->pageViewCtr()->isDisplayedItem(first) && !viewer->isUpdateProgress()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            fileActionsSettleMs));
    }
    void open(const QString& path) { open(QStringList { path }); }

    // The question on screen; an answered one may linger hidden until it is deleted.
    QMessageBox* alert() const
    {
        // The box is found by its object name among the window's children, so renaming it in the
        // viewer would make every wait for the question time out. The viewer must exist when this
        // is called.
        for (QMessageBox* box : viewer->window()->findChildren<QMessageBox*>(QStringLiteral("deleteFileAlert"))) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
    // Waits for the question and answers it with key.
    void answer(Qt::Key key, bool tick = false)
    {
        ASSERT_TRUE(tavrintest::waitUntil([&] { return alert() && alert()->isVisible(); }));
        QMessageBox* box = alert();
        // The tick has to come before the key, because the key closes the question.
        if (tick)
            box->checkBox()->setChecked(true);
        // In these tests Return confirms the trashing and Escape declines it. From here on box may
        // be deleted, so the wait below asks alert() again instead of using the pointer.
        QTest::keyClick(box, key);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !alert() || !alert()->isVisible(); }));
        tavrintest::processEvents();
    }
    QString trashFiles() const { return platform::homeTrashFilesPath(); }
    // The Trash keeps its files and their records in sibling folders, files and info. Taking the
    // parent of the files path and adding /info leads from one to the other.
    QString trashInfo() const { return QFileInfo(trashFiles()).absolutePath() + QStringLiteral("/info"); }
    void setAsking(bool ask) { settings.set(QStringLiteral("alertBeforeDeleteFileInViewer"), ask); }

    // Members are destroyed in reverse order, so this folder, declared first, is removed last,
    // after the viewer and the shell.
    QTemporaryDir home { QDir::tempPath() + QStringLiteral("/tavrin-file-actions-XXXXXX") };
    QString folder;
    QString archive;
    QList<QUrl> revealed;
    fakeShell shell;
    std::unique_ptr<viewerController> viewer;
    settingsScope settings;
};

TEST_F(viewerFileActionsTest, revealShowsThePagesFileOrTheBookAndTheBrowserGetsTheSame)
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus would take the request; the fallback is what is observed here";
    open(folder);
    // The page at index 1 is p02.png, yet the URL expected below is that of the folder, because
    // the fallback opens the containing folder and not the file.
    viewer->revealInFinderAtIndex(1);
    // Without a file manager on the bus its folder opens, the one holding the file.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !revealed.isEmpty(); }));
    EXPECT_EQ(revealed, QList<QUrl> { QUrl::fromLocalFile(folder) });
    viewer->revealInBrowserAtIndex(1);
    EXPECT_EQ(shell.revealedInBrowser, QStringList { folder + QStringLiteral("/p02.png") });
    // An index without a page reveals nothing.
    viewer->revealInBrowserAtIndex(99);
    // The size is still 1 from the call before, so index 99 added no entry, not even an empty
    // path.
    EXPECT_EQ(shell.revealedInBrowser.size(), 1);
}

TEST_F(viewerFileActionsTest, withTwoBooksTheCurrentBookDecidesWhatIsRevealed)
{
    // The second book is a copy of the first, so only the path can tell which of the two was
    // answered.
    const QString second = home.filePath(QStringLiteral("second.cbz"));
    ASSERT_TRUE(QFile::copy(archive, second));
    open(QStringList { archive, second });
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup();
    if (group->numberOfItemSources() < 2)
        GTEST_SKIP() << "the two books did not open as one document";
    const qint64 last = group->numberOfItems() - 1;
    // Makes sure the case is a real one: the last page belongs to another book than the current
    // one. Otherwise the comparison below would hold whichever book decided.
    ASSERT_NE(group->itemSourceAtIndex(last), group->currentItemSource());
    EXPECT_EQ(viewer->getOpenPathAtIndex(last), group->currentItemSource()->fullPath());
}

// Follows one file through the whole cycle: question, Trash, undo, redo, question. The file and
// its record in the Trash must appear together and vanish together.
TEST_F(viewerFileActionsTest, trashingAsksThenUndoPutsTheFileBackAndRedoAsksAgain)
{
    setAsking(true);
    open(folder);
    const QString page = folder + QStringLiteral("/p02.png");
    viewer->doDeleteFileAtIndex(1);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return alert() && alert()->isVisible(); }));
    EXPECT_EQ(alert()->text(), QStringLiteral("Delete File"));
    // Only the end of the text is compared: a line break and the file's name in quotes.
    EXPECT_TRUE(alert()->informativeText().endsWith(QStringLiteral("\n\"p02.png\"")));
    EXPECT_EQ(alert()->icon(), QMessageBox::Warning);
    answer(Qt::Key_Return);
    EXPECT_FALSE(QFileInfo::exists(page));
    // The check expects the Trash to keep the name p02.png, which holds only while no other
    // p02.png lies there. The tests that really trash something each use a different name:
    // p01.png, p02.png, p03.png and book.cbz. A new test should pick its own too.
    ASSERT_TRUE(fileActionsEntriesOf(trashFiles()).contains(QStringLiteral("p02.png")))
        << fileActionsEntriesOf(trashFiles()).join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(trashInfo() + QStringLiteral("/p02.png.trashinfo")));

    platform::UndoManager* undo = viewer->undoManager();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete File"));
    undo->undo();
    EXPECT_TRUE(QFileInfo::exists(page));
    // Undo must also remove the record; one left behind would describe a file that is no longer in
    // the Trash.
    EXPECT_FALSE(QFileInfo::exists(trashInfo() + QStringLiteral("/p02.png.trashinfo")));
    ASSERT_TRUE(undo->canRedo());

    // Redo asks again; Escape keeps the file.
    undo->redo();
    answer(Qt::Key_Escape);
    EXPECT_TRUE(QFileInfo::exists(page));
}

TEST_F(viewerFileActionsTest, noWithTheBoxTickedKeepsTheFileAndStopsAsking)
{
    setAsking(true);
    open(folder);
    viewer->doDeleteFileAtIndex(0);
    // The tick counts even though the answer is no: the file stays, but the setting is switched
    // off.
    answer(Qt::Key_Escape, true);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/p01.png")));
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("alertBeforeDeleteFileInViewer")));
    // Nothing was trashed, so nothing may have been registered for undo.
    EXPECT_FALSE(viewer->undoManager()->canUndo());
    // The next one goes straight through.
    viewer->doDeleteFileAtIndex(0);
    // No wait is needed here: with the setting off no question appears, and the file is already
    // gone when the call returns.
    EXPECT_EQ(alert() && alert()->isVisible(), false);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/p01.png")));
}

TEST_F(viewerFileActionsTest, undoNeverReplacesAFileMadeSinceAndKeepsTheTrashEntry)
{
    setAsking(false);
    open(folder);
    const QString page = folder + QStringLiteral("/p03.png");
    // The bytes are read before trashing, so that the copy in the Trash can later be told from the
    // file written in its place.
    const QByteArray before = [&] {
        QFile f(page);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    viewer->doDeleteFileAtIndex(2);
    ASSERT_FALSE(QFileInfo::exists(page));
    // A new file takes the old path between the delete and the undo. Undo then has to give way:
    // the new file keeps its bytes, the trashed one stays with its record, and no redo is offered
    // for a step that did not happen.
    ASSERT_TRUE(documentFolderMaker::writeBytes(page, "made since"));
    viewer->undoManager()->undo();
    QFile kept(page);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("made since"));
    QFile trashed(trashFiles() + QStringLiteral("/p03.png"));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), before);
    EXPECT_TRUE(QFileInfo::exists(trashInfo() + QStringLiteral("/p03.png.trashinfo")));
    EXPECT_FALSE(viewer->undoManager()->canRedo());
}

TEST_F(viewerFileActionsTest, refusedAccessChangesNothing)
{
    setAsking(false);
    open(folder);
    // Installed only after the book is open, so that the refusal meets the delete and not the
    // opening. With asking off, the refusal is the one thing that can stop it.
    AppSandboxFileAccess::setFileAccessFactory([] { return std::make_shared<fileActionsRefusingAccess>(); });
    viewer->doDeleteFileAtIndex(0);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/p01.png")));
    EXPECT_FALSE(viewer->undoManager()->canUndo());
}

TEST_F(viewerFileActionsTest, aPageOfAnArchiveTrashesTheArchive)
{
    setAsking(false);
    open(archive);
    // The index names a page inside the archive, but that page is no file of its own, so the whole
    // book.cbz moves to the Trash.
    viewer->doDeleteFileAtIndex(1);
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_TRUE(fileActionsEntriesOf(trashFiles()).contains(QStringLiteral("book.cbz")));
}

TEST_F(viewerFileActionsTest, closingTheViewerWhileItAsksLeavesTheFile)
{
    setAsking(true);
    open(folder);
    viewer->doDeleteFileAtIndex(0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return alert() && alert()->isVisible(); }));
    // Destroys the viewer with the question still unanswered. The events run afterwards give a
    // late answer the chance to arrive, and it must not count as a yes.
    viewer.reset();
    tavrintest::processEvents();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/p01.png")));
}

TEST_F(viewerFileActionsTest, aCopiedPageOffersItsTypesAndMakesNothingUntilRead)
{
    const struct {
        const char* what;
        QString book;
        bool fileUrl;
    } rows[] = {
        { "an archive's page: no file URL", archive, false },
        { "a folder's file: its URL, also as a file to paste", folder, true },
    };
    // Each row opens its own book and ends without a viewer and with an empty clipboard, so the
    // formats seen in the second row cannot stem from the first.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        open(row.book);
        ASSERT_TRUE(viewer->canMovePage());
        viewer->copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        const QStringList formats = data->formats();
        EXPECT_TRUE(formats.contains(QStringLiteral("application/x-qt-image")));
        EXPECT_TRUE(formats.contains(fileListItemPasteboardType));
        // The type that carries a page's bytes for a drop is not offered on the clipboard; the
        // drop test further down supplies it by hand.
        EXPECT_FALSE(formats.contains(pageSaveData::pasteboardType));
        EXPECT_EQ(formats.contains(QStringLiteral("text/uri-list")), row.fileUrl);
        EXPECT_EQ(formats.contains(viewerClipboardMimeData::copiedFilesType), row.fileUrl);
        EXPECT_EQ(formats.contains(QStringLiteral("text/plain")), row.fileUrl);
        // A paste once the viewer is gone answers what can still be made, or nothing.
        viewer.reset();
        tavrintest::processEvents();
        const QImage pasted = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
        if (!pasted.isNull())
            EXPECT_EQ(pasted.size(), QSize(60, 90));
        if (row.fileUrl)
            EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
                QList<QUrl> { QUrl::fromLocalFile(folder + QStringLiteral("/p01.png")) });
        QGuiApplication::clipboard()->clear();
    }
}

TEST_F(viewerFileActionsTest, thePromisedFileIsWrittenOnTheFirstReadOnly)
{
    open(archive);
    const std::shared_ptr<ReadItem> page = viewer->readGroup()->itemAtIndex(0);
    // Promised files land in the run's temporary folder, or in the root while no run folder
    // exists. The path is settled before the listing, so that both listings look at the same
    // place.
    const QString run = platform::TempFolder::runPath().isEmpty() ? platform::TempFolder::rootPath()
                                                                  : platform::TempFolder::runPath();
    const QStringList before = fileActionsEntriesOf(run);
    const viewerPageDrag drag = viewerPageDrag::make(page);
    ASSERT_TRUE(drag);
    ASSERT_TRUE(drag.isPromise);
    // Two data objects from one drag stand for two readers. They must share a single written file:
    // the same URL from both, and one new entry in the folder however often it is read.
    const std::unique_ptr<QMimeData> first = drag.newMimeData();
    const std::unique_ptr<QMimeData> second = drag.newMimeData();
    EXPECT_TRUE(first->formats().contains(QStringLiteral("text/uri-list")));
    EXPECT_EQ(fileActionsEntriesOf(run), before) << "nothing written at drag start";
    // This first read of the URLs is what writes the file; asking for the formats above did not.
    const QList<QUrl> urls = first->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(second->urls(), urls);
    EXPECT_EQ(first->urls(), urls);
    EXPECT_EQ(fileActionsEntriesOf(run).size(), before.size() + 1) << "one folder for the drag";
    EXPECT_EQ(QFileInfo(urls.first().toLocalFile()).fileName(), QStringLiteral("p01.png"));
}

TEST_F(viewerFileActionsTest, aPageWithEffectsIsPromisedAsPng)
{
    const QString photos = home.filePath(QStringLiteral("photos.cbz"));
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(
        photos, { { QStringLiteral("p01.jpg"), documentFolderMaker::jpegBytes(QSize(60, 90), Qt::red) } }));
    open(photos);
    const std::shared_ptr<ReadItem> page = viewer->readGroup()->itemAtIndex(0);
    EXPECT_EQ(viewerPageDrag::promisedFileName(*page), QStringLiteral("p01.jpg"));
    // The same pixels are set as the effected image, so the picture does not change. The flag
    // alone turns the promised name from p01.jpg into p01.png, and the content has to follow the
    // name.
    page->setEffectedData(page->imageData(), true);
    const viewerPageDrag drag = viewerPageDrag::make(page);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag.promisedName, QStringLiteral("p01.png"));
    // The data object is gone at the end of this statement, yet the file is opened afterwards, so
    // the written file must not depend on that object's lifetime.
    const QList<QUrl> urls = drag.newMimeData()->urls();
    ASSERT_EQ(urls.size(), 1);
    QFile written(urls.first().toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // A PNG file begins with the byte 0x89 followed by the letters PNG, so this checks the content
    // and not just the extension.
    EXPECT_TRUE(written.readAll().startsWith("\x89PNG"));
    page->setEffectedData(QImage(), false);
}

TEST_F(viewerFileActionsTest, aReleasedFolderImageGoesAsAPromiseAndTheDragStartsOnlyForAPage)
{
    open(folder);
    // The third page is not decoded: it goes as a file written with saving's bytes.
    const std::shared_ptr<ReadItem> third = viewer->readGroup()->itemAtIndex(2);
    // Whether the third page is decoded by now depends on how far the viewer has read ahead, so
    // this part runs only when it is not.
    if (!third->hasImageData()) {
        const viewerPageDrag drag = viewerPageDrag::make(third);
        ASSERT_TRUE(drag);
        EXPECT_TRUE(drag.isPromise);
        const QList<QUrl> urls = drag.newMimeData()->urls();
        ASSERT_EQ(urls.size(), 1);
        QFile written(urls.first().toLocalFile());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        QFile own(folder + QStringLiteral("/p03.png"));
        ASSERT_TRUE(own.open(QIODevice::ReadOnly));
        // Equal bytes show that the page was passed on as it is in the folder and not encoded
        // again.
        EXPECT_EQ(written.readAll(), own.readAll());
    }
    int runs = 0;
    // Stands in for the real drag, which would wait for the mouse, and counts how often a drag
    // would have started.
    viewerPageDrag::setRunner([&](QDrag&) {
        ++runs;
        return Qt::CopyAction;
    });
    QWidget* view = viewer->pageViewCtr()->pageView();
    // The book has pages 0 to 2, so -1 and 3 lie just outside on either side, and viewerNotFound
    // stands for no page at all.
    for (const qint64 index : { qint64(-1), qint64(3), viewerNotFound })
        viewer->startDraggingAtView(view, QPointF(5, 5), index);
    EXPECT_EQ(runs, 0);
    viewer->startDraggingAtView(view, QPointF(5, 5), 0);
    EXPECT_EQ(runs, 1);
}

// Names that come with a dropped page are data: whatever they hold, the file lands in the folder
// as one new file.
TEST_F(viewerFileActionsTest, promisedFilesStayInTheDropFolderAndReplaceNothing)
{
    open(folder);
    const QString drop = home.filePath(QStringLiteral("drop"));
    const QString outside = home.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(drop));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(documentFolderMaker::writeBytes(drop + QStringLiteral("/taken.jpg"), "old"));
    // The target is never created, so the link dangles. A write that followed it would create
    // target.jpg in outside, which is why that folder must still be empty at the end.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target.jpg"), drop + QStringLiteral("/link.jpg")));
    // With its extension the name has 304 characters, more than the 255 bytes common file systems
    // allow for one name.
    const QString longName = QString(300, QLatin1Char('n')) + QStringLiteral(".jpg");
    const QString names[] = { QStringLiteral("../../x.jpg"), QStringLiteral("/etc/passwd"), QStringLiteral("a/b.png"),
        QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.jpg"),
        longName, QStringLiteral("taken.jpg"), QStringLiteral("link.jpg") };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto archived = std::make_shared<ReadItemArchive>();
        // The name is appended unchecked, so the path carries its dots, slashes or null character
        // into the archived item just as a foreign drop could.
        archived->fullPath = QStringLiteral("/books/") + name;
        archived->type = 4;
        auto data = std::make_unique<QMimeData>();
        // A dropped page comes as two entries: the archived item, which supplies the name, and the
        // page's bytes, which become the file's content.
        data->setData(fileListItemPasteboardType,
            platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(archived)));
        data->setData(pageSaveData::pasteboardType, QByteArray("bytes of ") + name.toUtf8());
        platform::Pasteboard::named().setMimeData(std::move(data));
        // Taken anew for each name, because the files from earlier rounds stay in the folder. The
        // answer can come before the file is complete, hence the wait for exactly one more visible
        // entry.
        const QStringList before = fileActionsVisibleEntriesOf(drop);
        const QStringList answered = viewer->getNamesOfPromisedFilesDroppedAtDestination(QUrl::fromLocalFile(drop));
        if (answered.isEmpty())
            continue; // no usable name: nothing promised, nothing written
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return fileActionsVisibleEntriesOf(drop).size() == before.size() + 1; }));
    }
    // Nothing left the folder, nothing was replaced, the link was not followed.
    EXPECT_TRUE(fileActionsEntriesOf(outside).isEmpty());
    EXPECT_TRUE(fileActionsEntriesOf(home.path()).contains(QStringLiteral("drop")));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("x.jpg"))));
    QFile taken(drop + QStringLiteral("/taken.jpg"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("old"));
    EXPECT_TRUE(QFileInfo(drop + QStringLiteral("/link.jpg")).isSymLink());
    // A clash is settled by a number before the extension: taken.jpg exists, so the new file
    // becomes taken 2.jpg and the old one keeps its bytes.
    EXPECT_TRUE(QFileInfo::exists(drop + QStringLiteral("/taken 2.jpg")));
    for (const QString& entry : fileActionsEntriesOf(drop))
        EXPECT_FALSE(entry.contains(QLatin1Char('/')));
}

} // namespace
