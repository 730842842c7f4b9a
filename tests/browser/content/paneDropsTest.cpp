// The browser panes' drags and drops: validation on real folders (device numbers injected), drops and
// pastes seen by a recording file service, pages dropped from a viewer written into real folders,
// rows dragged out, and real drag events sent to the list's viewport.
#include "browser/content/paneDrops.h"
#include "browser/content/FBDraggingInfos.h"
#include "browser/content/browserListView.h"
#include "browser/content/listDropTarget.h"
#include "document/ReadItemArchive.h"
#include "document/readItemCodes.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "items/itemMimeData.h"
#include "platform/Coalescer.h"
#include "platform/KeyedArchiver.h"
#include "platform/Pasteboard.h"
#include "platform/PermissionTester.h"
#include "tasks/FBFileManagerInterface.h"

#include "contentTestFakes.h"

#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The file service as drops see it: every task asked for, as text.
class paneDropsFileService : public FBFileManagerInterface {
public:
    // Becomes the shared instance as well, because the list tests below hand no service to the
    // controller and still expect its drops to be recorded here. The destructor clears the
    // registration so that no pointer to a destroyed recorder stays behind. Two recorders alive at
    // once would replace each other.
    paneDropsFileService() { FBFileManagerInterface::setSharedInstance(this); }
    ~paneDropsFileService() override { FBFileManagerInterface::setSharedInstance(nullptr); }

    void addCopyFileFrom(const QStringList& sources, const QString& target) override
    {
        // One entry for each task, with the sources joined by commas in their given order, such as
        // "copy /t/a,/t/b -> /t/c". Comparing the whole list therefore checks the kind, the set,
        // the order and the number of tasks at once. The two-argument arg() fills both places in
        // one pass, so a percent sign in a path is not expanded again.
        calls.append(QStringLiteral("copy %1 -> %2").arg(sources.join(QLatin1Char(',')), target));
    }
    void addMoveFileFrom(const QStringList& sources, const QString& target) override
    {
        calls.append(QStringLiteral("move %1 -> %2").arg(sources.join(QLatin1Char(',')), target));
    }
    qint64 numberOfFBOperations() const override { return 0; }
    bool willStopFBOperations() override { return true; }
    // Removing and renaming answer false and leave no entry in calls, so an empty list says
    // nothing about these two.
    bool removeFiles(const QStringList&) override { return false; }
    bool renameFrom(const QString&, const QString&) override { return false; }
    void changeRatesAtItem(const std::shared_ptr<FileListItem>&, int) override { }
    void changeRatesAtPath(const QString&, int, int) override { }

    QStringList calls;
};

// Refuses writing under one folder; everything else as the system answers.
class paneDropsWriteRefusal : public platform::PermissionTester {
public:
    explicit paneDropsWriteRefusal(QString refused)
        : m_refused(std::move(refused))
    { }
    bool isReadableFileAtPath(const QString& path) override { return m_system.isReadableFileAtPath(path); }
    bool isWritableFileAtPath(const QString& path) override
    {
        // A plain comparison of the beginning of the path: refusing /t/shelf also refuses
        // /t/shelf/sub, and would refuse a neighbour called /t/shelf2. Reading and deleting still
        // go to the system, so a test that uses this changes a single answer.
        return !path.startsWith(m_refused) && m_system.isWritableFileAtPath(path);
    }
    bool isDeletableFileAtPath(const QString& path) override { return m_system.isDeletableFileAtPath(path); }

private:
    QString m_refused;
    platform::SystemPermissionTester m_system;
};

// The folder flag is passed on as given and not read from the disk, so a caller that means a
// folder has to say so.
std::shared_ptr<FileListItem> paneItem(const QString& path, bool folder = false)
{
    return FileListItem::initWithPath(path, -1, folder);
}

bool paneWriteFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing or unreadable file gives an empty array, which then fails the comparison with the
// expected bytes; no separate existence check is needed.
QByteArray paneReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<QMimeData> paneUrlData(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    // A string with :// is taken as a finished URL and anything else as a local path. This is how
    // one list can mix files with an http address that should yield no source.
    for (const QString& path : paths)
        urls.append(path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// A page as a viewer drags it out: its archive and the bytes saving writes.
std::unique_ptr<QMimeData> panePageData(const QString& pagePath, const QByteArray& bytes)
{
    auto page = std::make_shared<ReadItemArchive>();
    page->fullPath = pagePath;
    page->enclosingPath = QFileInfo(pagePath).path();
    page->type = readItemKindFolderFile;
    auto data = std::make_unique<QMimeData>();
    // The page travels in two formats: the archive, which carries its path and so its name, and
    // beside it the image bytes. The path need not exist on disk, since the written file gets its
    // content from the bytes.
    data->setData(fileListItemPasteboardType,
        platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(page)));
    data->setData(QStringLiteral("rupek.tavrin2.imageData"), bytes);
    return data;
}

// Real folders: root/shelf with a.png, b.png and sub/ (sub/deeper/), root/elsewhere with c.png and
// d.png, root/far (another device by the injected device function) with e.png.
class paneDropsFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders x/ab, x/abc/d, a and b/a/c serve the test of names that begin alike; the
        // others are the shelf and its surroundings.
        for (const char* folder : { "shelf/sub/deeper", "elsewhere", "far", "x/ab", "x/abc/d", "a", "b/a/c" })
            ASSERT_TRUE(QDir().mkpath(path(QLatin1String(folder))));
        for (const char* file : { "shelf/a.png", "shelf/b.png", "elsewhere/c.png", "elsewhere/d.png", "far/e.png" })
            ASSERT_TRUE(paneWriteFile(path(QLatin1String(file))));
        // What paneDrops remembers about a drag belongs to no object and outlives a test, so it is
        // cleared both before and after each one.
        paneDrops::resetDragCache();
    }
    void TearDown() override
    {
        paneDrops::resetDragCache();
        // The named pasteboard and the shared permission tester belong to the whole process. A
        // page left on the pasteboard would take precedence in the next test's drops, and a
        // leftover refusal would block its writes.
        platform::Pasteboard::named().clearContents();
        platform::PermissionTester::setShared(nullptr);
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    paneDrops::deviceFunction devices() const
    {
        // Captured by value because the returned function is kept in the context and called after
        // this method has ended. Paths under far are on device 2, the rest on device 1, so results
        // do not depend on the disks of the machine.
        const QString far = path(QStringLiteral("far"));
        return [far](const QString& p) -> std::optional<quint64> { return p.startsWith(far) ? 2 : 1; };
    }
    // The context of the list or grid showing shelf, the proposed item at relative (empty: shelf).
    paneDrops::validationContext listContext(const QString& proposed) const
    {
        paneDrops::validationContext context;
        const QString shelf = path(QStringLiteral("shelf"));
        // An empty proposal means the listed folder itself, as when a drag hovers below the rows.
        const QString proposedPath = proposed.isEmpty() ? shelf : path(proposed);
        context.proposedItem = paneItem(proposedPath, QFileInfo(proposedPath).isDir());
        // The target is always shelf here, even if a sub-folder is proposed; the validation has to
        // work out the final folder from proposedItem. The target path is normalized, while the
        // listed folder's path is given as it is.
        context.targetPath = paneDrops::normalizedPath(shelf);
        context.listedFolderPath = shelf;
        context.deviceOf = devices();
        return context;
    }

    tavrintest::ListedTempDir dir;
    paneDropsFileService files;
};

} // namespace

// ---- Validation

TEST_F(paneDropsFolders, validationDecidesByPlaceModifiersAndProposal)
{
    // The mask without modifier keys: with everything allowed, the devices decide between moving
    // and copying.
    const Qt::DropActions every = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // The expected answers are 0 for refused, 1 for copy and 16 for move. These are not Qt's
    // numbers, where MoveAction is 2, so an answer must not be cast to a Qt::DropAction.
    struct validationCase {
        const char* name;
        int category;
        QStringList sources; // relative to the temporary folder
        QString proposed; // relative; empty: the listed folder
        int dropOperation;
        Qt::DropActions mask;
        int expected;
        bool search = false;
    };
    const int table = FBDraggingInfos::tableViewCategory;
    const int grid = FBDraggingInfos::collectionViewCategory;
    // Example: elsewhere/c.png and shelf are both on device 1, so an open mask gives 16; far/e.png
    // is on device 2 and gives 1. A mask reduced to one action overrides this in both directions.
    // In the last case e.png alone would give 1, but c.png comes after it and the answer is 16.
    const validationCase cases[] = {
        { "between own rows", table, { "shelf/a.png" }, "shelf/sub", FBDraggingInfos::tableDropAbove, every, 0 },
        { "onto a sub-folder row", table, { "shelf/a.png" }, "shelf/sub", FBDraggingInfos::tableDropOn, every, 16 },
        { "onto an own file row", table, { "shelf/a.png" }, "shelf/b.png", FBDraggingInfos::tableDropOn, every, 0 },
        { "between own cells", grid, { "shelf/a.png" }, "", FBDraggingInfos::dropBefore, every, 0 },
        { "a folder onto itself", table, { "shelf/sub" }, "shelf/sub", FBDraggingInfos::tableDropOn, every, 0 },
        { "from elsewhere, same device", table, { "elsewhere/c.png" }, "", FBDraggingInfos::tableDropAbove, every, 16 },
        { "from another device", table, { "far/e.png" }, "", FBDraggingInfos::tableDropAbove, every, 1 },
        { "Ctrl on one device", table, { "elsewhere/c.png" }, "", FBDraggingInfos::tableDropAbove, Qt::CopyAction, 1 },
        { "Shift across devices", table, { "far/e.png" }, "", FBDraggingInfos::tableDropAbove, Qt::MoveAction, 16 },
        { "a search result shown", table, { "elsewhere/c.png" }, "", FBDraggingInfos::tableDropAbove, every, 0, true },
        { "a search result, Ctrl decides", table, { "elsewhere/c.png" }, "", FBDraggingInfos::tableDropAbove,
            Qt::CopyAction, 1, true },
        { "an http URL names no source", table, { "http://example.com/a.png" }, "", FBDraggingInfos::tableDropAbove,
            every, 0 },
        { "the last item decides", table, { "far/e.png", "elsewhere/c.png" }, "", FBDraggingInfos::tableDropAbove,
            every, 16 },
    };
    for (const validationCase& c : cases) {
        QStringList sources;
        for (const QString& source : c.sources)
            sources.append(source.contains(QLatin1String("://")) ? source : path(source));
        const auto data = paneUrlData(sources);
        paneDrops::validationContext context = listContext(c.proposed);
        context.isSearchShown = c.search;
        const FBDraggingInfos infos = c.category == table
            ? FBDraggingInfos::initTableView(data.get(), c.mask, 0, c.dropOperation)
            : FBDraggingInfos::initCollectionView(data.get(), c.mask, 0, c.dropOperation);
        bool canDropOnItem = true;
        // Starts at a value that is no valid answer, so the comparison below also proves that a
        // refusal writes its 0 instead of leaving the variable alone.
        int last = -1;
        // Without this, something remembered from the previous case could answer for the next one.
        paneDrops::resetDragCache();
        EXPECT_EQ(paneDrops::determineDragOperation(infos, context, &canDropOnItem, &last), c.expected) << c.name;
        EXPECT_EQ(last, c.expected) << c.name;
    }
}

TEST_F(paneDropsFolders, aFolderNeverGoesIntoItselfButANameThatBeginsAlikeIsAnotherFolder)
{
    struct treeCase {
        const char* name;
        const char* source;
        const char* target;
        int expected;
    };
    // The paths must be compared folder by folder. As plain text, x/ab is the beginning of
    // x/abc/d, and the name a appears again in the middle of b/a/c, yet neither target lies inside
    // its source. Both pairs are on one device with moving allowed, hence 16.
    const treeCase cases[] = {
        { "into its own sub-folder", "shelf/sub", "shelf/sub/deeper", 0 },
        { "onto itself", "shelf/sub", "shelf/sub", 0 },
        { "/x/ab onto /x/abc/d", "x/ab", "x/abc/d", 16 },
        { "/a onto /b/a/c", "a", "b/a/c", 16 },
    };
    for (const treeCase& c : cases) {
        const auto data = paneUrlData({ path(QLatin1String(c.source)) });
        // The dragging record refers to the tree node weakly, so this variable has to keep it
        // alive until the validation is done.
        const auto folder = FileSystemItem::initWithPath(path(QLatin1String(c.target)));
        paneDrops::validationContext context;
        context.proposedItem = folder;
        context.targetPath = paneDrops::normalizedPath(folder->fullPath());
        context.deviceOf = devices();
        const FBDraggingInfos infos
            = FBDraggingInfos::initOutlineView(data.get(), Qt::CopyAction | Qt::MoveAction, folder, -1);
        bool canDropOnItem = false;
        paneDrops::resetDragCache();
        EXPECT_EQ(paneDrops::determineDragOperation(infos, context, &canDropOnItem, nullptr), c.expected) << c.name;
    }
}

TEST_F(paneDropsFolders, aServerListingAnUnwritableFolderOrAViewerPageDecideFirst)
{
    const auto data = paneUrlData({ path(QStringLiteral("elsewhere/c.png")) });
    // By itself this drag would be a move into shelf: one device, moving allowed. Each step below
    // adds a single condition that overrides it. The cache is not reset in between, so each
    // condition must also win over whatever the call before left behind.
    const FBDraggingInfos infos = FBDraggingInfos::initTableView(data.get(), Qt::MoveAction, 0, 1);
    paneDrops::validationContext context = listContext(QString());
    context.listsFtp = true;
    EXPECT_EQ(paneDrops::determineDragOperation(infos, context, nullptr, nullptr), 0);

    // Switched off again so that the refusal that follows can come from the write permission
    // alone.
    context.listsFtp = false;
    platform::PermissionTester::setShared(std::make_shared<paneDropsWriteRefusal>(path(QStringLiteral("shelf"))));
    EXPECT_EQ(paneDrops::determineDragOperation(infos, context, nullptr, nullptr), 0);
    platform::PermissionTester::setShared(nullptr);

    // A page dragged out of a viewer is copied, whatever the keys; the drop's own operation stays none.
    platform::Pasteboard::named().setMimeData(panePageData(QStringLiteral("/books/p.jpg"), "jpeg"));
    int last = -1;
    // The mask in infos allows just a move, and its own data is an ordinary file; the page on the
    // named pasteboard still turns the answer into 1. The return value and last differ here, which
    // is why the page drops further down pass 0 as their operation.
    EXPECT_EQ(paneDrops::determineDragOperation(infos, context, nullptr, &last), 1);
    EXPECT_EQ(last, 0);
}

TEST_F(paneDropsFolders, sameDeviceByTheFolderNumbersOnARealSecondDisk)
{
    const QString shm = QStringLiteral("/dev/shm");
    const auto shmDevice = paneDrops::deviceOfPath(shm);
    const auto dirDevice = paneDrops::deviceOfPath(dir.path());
    // The check needs two real file systems. On a machine where /dev/shm is absent, not writable,
    // without a device number or on the temporary folder's own device, the test is skipped rather
    // than failed.
    if (!QFileInfo(shm).isDir() || !QFileInfo(shm).isWritable() || !shmDevice || shmDevice == dirDevice)
        GTEST_SKIP() << "no second file system at hand";
    tavrintest::BuildTreeTempDir shmDir(shm);
    ASSERT_TRUE(paneWriteFile(shmDir.filePath(QStringLiteral("z.png"))));
    const Qt::DropActions every = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    paneDrops::validationContext context = listContext(QString());
    // With no function injected, the real device numbers are used. The file under /dev/shm then
    // gives a copy and the one beside shelf a move. For elsewhere/gone/none.png neither the file
    // nor its folder exists, so elsewhere is asked and the answer is again a move.
    context.deviceOf = nullptr;
    for (const auto& [source, expected] : { std::pair { shmDir.filePath(QStringLiteral("z.png")), 1 },
             std::pair { path(QStringLiteral("elsewhere/c.png")), 16 },
             // A missing file counts by its nearest folder.
             std::pair { path(QStringLiteral("elsewhere/gone/none.png")), 16 } }) {
        const auto data = paneUrlData({ source });
        paneDrops::resetDragCache();
        EXPECT_EQ(paneDrops::determineDragOperation(
                      FBDraggingInfos::initTableView(data.get(), every, 0, 1), context, nullptr, nullptr),
            expected)
            << source.toStdString();
    }
}

TEST(paneDropsModifiers, theKeysLeaveTheSourceMask)
{
    const Qt::DropActions every = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    EXPECT_EQ(paneDrops::sourceOperationMask(Qt::ControlModifier), Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(paneDrops::sourceOperationMask(Qt::ShiftModifier), Qt::DropActions(Qt::MoveAction));
    EXPECT_EQ(paneDrops::sourceOperationMask(Qt::NoModifier), every);
    // Both keys together cancel each other and leave the full mask, as if none were held. The
    // keypad flag in the next check is ignored and must not stop Ctrl from being recognised.
    EXPECT_EQ(paneDrops::sourceOperationMask(Qt::ControlModifier | Qt::ShiftModifier), every);
    EXPECT_EQ(
        paneDrops::sourceOperationMask(Qt::ControlModifier | Qt::KeypadModifier), Qt::DropActions(Qt::CopyAction));
}

TEST(paneDropsRecord, fieldsOfAnotherViewKindStayNone)
{
    QMimeData data;
    auto folder = FileSystemItem::initWithPath(QStringLiteral("/t/f"));
    const FBDraggingInfos grid
        = FBDraggingInfos::initCollectionView(&data, Qt::CopyAction, 7, FBDraggingInfos::dropBefore);
    // A field that belongs to another kind of view reads as 0, which is also a valid first row.
    // Code that uses a row or an index therefore has to look at the category first.
    EXPECT_EQ(grid.proposedRow(), 0);
    EXPECT_EQ(grid.proposedChildIndex(), 0);
    EXPECT_FALSE(grid.proposedItem.lock());
    EXPECT_EQ(grid.proposedItemIndex(), 7);
    EXPECT_EQ(grid.proposedCollectionDropOperation(), FBDraggingInfos::dropBefore);
    const FBDraggingInfos table
        = FBDraggingInfos::initTableView(&data, Qt::CopyAction, 3, FBDraggingInfos::tableDropAbove);
    EXPECT_EQ(table.category, FBDraggingInfos::tableViewCategory);
    EXPECT_EQ(table.proposedRow(), 3);
    // Pins the number 1 for tableDropAbove; several tests in this file pass the bare 1 to
    // initTableView.
    EXPECT_EQ(table.proposedTableDropOperation(), 1);
    EXPECT_EQ(table.proposedItemIndex(), 0);
    const FBDraggingInfos tree = FBDraggingInfos::initOutlineView(&data, Qt::CopyAction, folder, -1);
    EXPECT_EQ(tree.proposedChildIndex(), -1);
    EXPECT_EQ(tree.proposedItem.lock(), folder);
    EXPECT_EQ(tree.proposedRow(), 0);
    // The record keeps no tree node alive.
    std::weak_ptr<FileSystemItem> held = tree.proposedItem;
    // Copied before the node is released, to show that a copy of the record holds the node just as
    // weakly as the record itself.
    FBDraggingInfos copy = tree;
    // Releases the last owner. If a record or its copy held the node strongly, lock() would still
    // return it below.
    folder.reset();
    EXPECT_FALSE(copy.proposedItem.lock());
    EXPECT_TRUE(held.expired());
}

// ---- Drops

TEST_F(paneDropsFolders, dropsBecomeOneTaskOfTheExactSet)
{
    const QString shelf = path(QStringLiteral("shelf"));
    const auto ftp = FileListItem::initWithFtp(
        QStringLiteral("ftp://host.example/d/f.cbz"), QStringLiteral("bob"), QStringLiteral(""), 21, false, 4);
    // One drop: the data, the operation the validation had settled on (1 copy, 16 move, 0 none),
    // the target folder and the tasks expected. The data is a function so that each case builds
    // its own object when its turn comes; the paths it captures by reference live until the end of
    // the test.
    struct dropCase {
        const char* name;
        std::function<std::unique_ptr<QMimeData>()> data;
        int last;
        QString target; // relative
        QStringList calls;
    };
    const auto c = path(QStringLiteral("elsewhere/c.png"));
    const auto d = path(QStringLiteral("elsewhere/d.png"));
    const auto a = path(QStringLiteral("shelf/a.png"));
    const dropCase cases[] = {
        { "items move",
            [&] {
                return paneDrops::writeItems({ paneItem(c), paneItem(d) });
            },
            16, "shelf", { QStringLiteral("move %1,%2 -> %3").arg(c, d, shelf) } },
        { "URLs copy, the http one skipped",
            [&] {
                // An address that is no local file drops out by itself and the files around it
                // still go, in their order, as one task.
                return paneUrlData({ c, QStringLiteral("http://example.com/x.png"), d });
            },
            1, "shelf", { QStringLiteral("copy %1,%2 -> %3").arg(c, d, shelf) } },
        { "a first FTP item refuses the rest",
            [&] {
                // Unlike the http address above, a server's item in first place decides for the
                // whole drop: the local c.png behind it is not taken either.
                return paneDrops::writeItems({ ftp, paneItem(c) });
            },
            1, "shelf", {} },
        { "a move into the own folder is skipped",
            [&] {
                // a.png already lies in shelf, so a move there would change nothing and c.png goes
                // alone. Copying into the same folder, the next case, is a real request and
                // becomes a task.
                return paneUrlData({ a, c });
            },
            16, "shelf", { QStringLiteral("move %1 -> %2").arg(c, shelf) } },
        { "a copy into the own folder is not", [&] { return paneUrlData({ a }); }, 1, "shelf",
            { QStringLiteral("copy %1 -> %2").arg(a, shelf) } },
        { "a folder into its own sub-folder", [&] { return paneUrlData({ path(QStringLiteral("shelf/sub")) }); }, 16,
            "shelf/sub/deeper", {} },
        { "undecided takes nothing", [&] { return paneUrlData({ c }); }, 0, "shelf", {} },
        { "a relative or NUL path is skipped",
            [&] {
                // A relative path would depend on the working directory. A path with a NUL would
                // be cut short by system calls that take C strings, so /t/a followed by NUL and b
                // would mean /t/a. Both are left out and d.png still goes.
                return paneDrops::writeItems({ paneItem(QStringLiteral("rel/x.png")),
                    paneItem(QStringLiteral("/t/a") + QChar(0) + QStringLiteral("b")), paneItem(d) });
            },
            1, "shelf", { QStringLiteral("copy %1 -> %2").arg(d, shelf) } },
    };
    for (const dropCase& dc : cases) {
        files.calls.clear();
        const auto data = dc.data();
        paneDrops::resetDragCache();
        const bool accepted
            = paneDrops::acceptDrop(data.get(), paneItem(path(dc.target), true), false, dc.last, &files);
        EXPECT_EQ(files.calls, dc.calls) << dc.name;
        // The answer has to match the work: true exactly when a task was handed over, so the
        // drag's source is not told of a success that did not happen.
        EXPECT_EQ(accepted, !dc.calls.isEmpty()) << dc.name;
    }
    // A target that is not a folder, or cannot be written, takes nothing.
    files.calls.clear();
    const auto data = paneUrlData({ c });
    EXPECT_FALSE(paneDrops::acceptDrop(data.get(), paneItem(a), false, 1, &files));
    // Installed after the check with the file as target, so that each of the two refusals has its
    // own cause. TearDown removes it.
    platform::PermissionTester::setShared(std::make_shared<paneDropsWriteRefusal>(shelf));
    EXPECT_FALSE(paneDrops::acceptDrop(data.get(), paneItem(shelf, true), false, 1, &files));
    EXPECT_TRUE(files.calls.isEmpty());
}

// ---- Pages from a viewer

TEST_F(paneDropsFolders, aDroppedPageIsWrittenUnderItsNameAndNeverOverwrites)
{
    const QString shelf = path(QStringLiteral("shelf"));
    const auto page = panePageData(QStringLiteral("/books/x.jpg"), "page-one");
    // The operation 0, which refuses ordinary files, is what the validation leaves for a page. The
    // page is written directly from its bytes, without the file service, so calls is still empty
    // at the end of this part.
    ASSERT_TRUE(paneDrops::acceptDrop(page.get(), paneItem(shelf, true), false, 0, &files));
    EXPECT_EQ(paneReadFile(path(QStringLiteral("shelf/x.jpg"))), QByteArray("page-one"));
    // The name is taken: a second file beside it.
    const auto again = panePageData(QStringLiteral("/books/x.jpg"), "page-two");
    paneDrops::resetDragCache();
    ASSERT_TRUE(paneDrops::acceptDrop(again.get(), paneItem(shelf, true), false, 0, &files));
    EXPECT_EQ(paneReadFile(path(QStringLiteral("shelf/x.jpg"))), QByteArray("page-one"));
    // The number goes in front of the extension, so the second file keeps its type. The first file
    // must still hold page-one.
    EXPECT_EQ(paneReadFile(path(QStringLiteral("shelf/x 2.jpg"))), QByteArray("page-two"));
    EXPECT_TRUE(files.calls.isEmpty());

    // Names from another program's data stay one name inside the target.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The names are a bare parent reference, a path that climbs two folders, and one of 304
    // characters, more than the 255 bytes that common Linux file systems allow for a name.
    const QStringList hostileNames { QStringLiteral("/books/.."), QStringLiteral("/books/../../escape.jpg"),
        QStringLiteral("/books/") + QString(300, QLatin1Char('n')) + QStringLiteral(".jpg") };
    for (const QString& hostile : hostileNames) {
        const auto data = panePageData(hostile, "hostile");
        paneDrops::resetDragCache();
        // The result is not checked, because such a page may be refused or written under another
        // name. What counts is where files appear, which the checks after the loop look at.
        paneDrops::acceptDrop(data.get(), paneItem(path(QStringLiteral("shelf/sub")), true), false, 0, &files);
    }
    // Two folders up from shelf/sub is the temporary folder itself, so an escaped file would show
    // up in this listing. The next check looks one level higher.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).dir().filePath(QStringLiteral("escape.jpg"))));
    for (const QFileInfo& written : QDir(path(QStringLiteral("shelf/sub"))).entryInfoList(QDir::Files))
        EXPECT_EQ(paneReadFile(written.filePath()), QByteArray("hostile")) << written.fileName().toStdString();

    // A folder that cannot be written gets nothing.
    platform::PermissionTester::setShared(std::make_shared<paneDropsWriteRefusal>(shelf));
    // A fresh name that is not taken yet, so the missing y.jpg can be explained by the refusal
    // alone.
    const auto third = panePageData(QStringLiteral("/books/y.jpg"), "page-three");
    paneDrops::resetDragCache();
    EXPECT_FALSE(paneDrops::acceptDrop(third.get(), paneItem(shelf, true), false, 0, &files));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shelf/y.jpg"))));
}

TEST_F(paneDropsFolders, theViewersPasteboardDecidesBeforeTheDragsOwnItems)
{
    const QString shelf = path(QStringLiteral("shelf"));
    // Both sources carry a complete page under different names, so the file that appears tells
    // which one was read. Exactly one page may be written.
    platform::Pasteboard::named().setMimeData(panePageData(QStringLiteral("/books/named.jpg"), "named"));
    const auto drag = panePageData(QStringLiteral("/books/dragged.jpg"), "dragged");
    ASSERT_TRUE(paneDrops::acceptDrop(drag.get(), paneItem(shelf, true), false, 0, &files));
    EXPECT_EQ(paneReadFile(path(QStringLiteral("shelf/named.jpg"))), QByteArray("named"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shelf/dragged.jpg"))));
}

// ---- Copy and Paste

TEST_F(paneDropsFolders, copyWritesTheFormatsAndPasteCopiesIntoTheFolder)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard);
    clipboard->setText(QStringLiteral("kept"));
    // Copying an empty selection must fail without clearing the clipboard, so the earlier text has
    // to survive.
    EXPECT_FALSE(paneDrops::copyItemsToClipboard({}));
    EXPECT_EQ(clipboard->text(), QStringLiteral("kept"));

    const auto c = path(QStringLiteral("elsewhere/c.png"));
    const auto d = path(QStringLiteral("elsewhere/d.png"));
    ASSERT_TRUE(paneDrops::copyItemsToClipboard({ paneItem(c), paneItem(d) }));
    // The clipboard owns this object and it is valid until the content changes, so nothing may be
    // copied again while the test still reads it.
    const QMimeData* copied = clipboard->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls(), QList<QUrl>({ QUrl::fromLocalFile(c), QUrl::fromLocalFile(d) }));
    EXPECT_EQ(copied->text(), QStringLiteral("c.png\nd.png"));
    // The form GNOME's file managers read: the word copy, then one encoded URL on each line, with
    // no line break at the end.
    EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")),
        "copy\n" + QUrl::fromLocalFile(c).toEncoded() + "\n" + QUrl::fromLocalFile(d).toEncoded());
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("rupek.tavrin2.item")));

    const QString shelf = path(QStringLiteral("shelf"));
    // Pasting takes no operation and makes a copy, also between folders on one device, where a
    // drag without keys would move.
    EXPECT_TRUE(paneDrops::pasteIntoFolder(FileSystemItem::initWithPath(shelf), copied, &files));
    EXPECT_EQ(files.calls, QStringList { QStringLiteral("copy %1,%2 -> %3").arg(c, d, shelf) });

    // A server folder, or a file, takes no paste; nor does a clipboard led by a server's item.
    files.calls.clear();
    const auto ftpFolder = FileListItem::initWithFtp(
        QStringLiteral("ftp://host.example/d"), QStringLiteral("bob"), QStringLiteral(""), 21, false, 4);
    // Marked as a folder so that the refusal is due to the server and not to the target being a
    // file; the file is the case after it.
    ftpFolder->setIsFolder(true);
    EXPECT_FALSE(paneDrops::pasteIntoFolder(ftpFolder, copied, &files));
    EXPECT_FALSE(paneDrops::pasteIntoFolder(paneItem(path(QStringLiteral("shelf/a.png"))), copied, &files));
    const auto ftpFile = FileListItem::initWithFtp(
        QStringLiteral("ftp://host.example/d/f.cbz"), QStringLiteral("bob"), QStringLiteral(""), 21, false, 4);
    const auto ledByServer = paneDrops::writeItems({ ftpFile, paneItem(c) }, true);
    // The same rule as for drops: a server's item in first place refuses the local file behind it
    // too.
    EXPECT_FALSE(paneDrops::pasteIntoFolder(FileSystemItem::initWithPath(shelf), ledByServer.get(), &files));
    EXPECT_TRUE(files.calls.isEmpty());
}

// ---- The list in a content area: real drag events on its viewport

namespace {

std::shared_ptr<platform::ManualClock> paneDropsClock()
{
    // One clock for all the list tests, which stands still until a test advances it. The drop
    // guard measures in milliseconds and would give chance results with real time.
    static const auto clock = std::make_shared<platform::ManualClock>();
    return clock;
}

class paneDropsListTest : public contenttest::contentAreaFixture<> {
protected:
    void SetUp() override
    {
        listViewController::setClock(paneDropsClock());
        // Puts all paths on one device, so a drag without keys is a move whatever disk holds the
        // temporary folder.
        baseViewController::setDropDeviceFunction([](const QString&) { return std::optional<quint64>(1); });
        for (const char* folder : { "shelf/sub", "elsewhere" })
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QLatin1String(folder))));
        for (const char* file : { "shelf/a.png", "shelf/b.png", "elsewhere/c.png" })
            ASSERT_TRUE(paneWriteFile(dir.filePath(QLatin1String(file))));
        makeContentArea(1);
        ASSERT_TRUE(tree);
        selectFolder(dir.filePath(QStringLiteral("shelf")));
        // The listing may arrive after the selection. The tests need all three rows, sub, a.png
        // and b.png, before they compute points from them.
        ASSERT_TRUE(listSelected([&] { return list() && list()->numberOfItems() == 3; }));
        content->view()->resize(700, 400);
        content->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content->view()));
    }
    void TearDown() override
    {
        // The content area goes first, while the clock and the device function it works with are
        // still set; after that the shared state is returned to its defaults.
        dropContentArea();
        baseViewController::setDropDeviceFunction(nullptr);
        listViewController::setClock(nullptr);
        paneDrops::resetDragCache();
    }
    QPoint centreOfRow(const QString& title) const
    {
        for (qint64 row = 0; row < list()->numberOfItems(); ++row) {
            // visualRect is given in the viewport's coordinates, the same ones the drag events
            // below use, so the point can be passed on unchanged. A title that is not listed gives
            // the point (0, 0) and no error, so a misspelt title would aim at the top left corner.
            if (list()->itemAtIndex(row)->title() == title)
                return list()->listView()->visualRect(list()->listModel()->index(int(row), 0)).center();
        }
        return {};
    }
    // Enters at point, moves there and drops; whether the drop was taken.
    bool dragAndDrop(QMimeData* data, const QPoint& point, Qt::KeyboardModifiers keys, Qt::DropAction* action)
    {
        // The events go to the viewport because that is the widget under the pointer in a
        // scrolling view, and its positions start below the header.
        QWidget* viewport = list()->listView()->viewport();
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &move);
        // As in a real drag, a refused move is not followed by a drop. The caller's action then
        // keeps the value it had.
        if (!move.isAccepted())
            return false;
        QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &drop);
        if (action)
            *action = drop.dropAction();
        return drop.isAccepted();
    }

    tavrintest::ListedTempDir dir;
    paneDropsFileService files;
};

} // namespace

TEST_F(paneDropsListTest, dragsOverTheListLandInARowsFolderOrTheShownOne)
{
    const QString shelf = dir.filePath(QStringLiteral("shelf"));
    const QString sub = dir.filePath(QStringLiteral("shelf/sub"));
    const QString c = dir.filePath(QStringLiteral("elsewhere/c.png"));
    const QString a = dir.filePath(QStringLiteral("shelf/a.png"));
    // Five pixels above the lower edge. With three rows in a view 400 high, this lies in the empty
    // space under them.
    const int below = list()->listView()->viewport()->height() - 5;
    struct listCase {
        const char* name;
        QString source;
        QPoint point;
        Qt::KeyboardModifiers keys;
        QString call; // empty: refused
        Qt::DropAction action;
    };
    // The points are computed once for all cases. That works because the recording service moves
    // nothing on disk, so the three rows stay where they are. A file row is no target of its own:
    // b.png leads to the shown folder, which refuses its own a.png but takes c.png from elsewhere.
    const listCase cases[] = {
        { "onto the sub row", c, centreOfRow(QStringLiteral("sub")), Qt::NoModifier,
            QStringLiteral("move %1 -> %2").arg(c, sub), Qt::MoveAction },
        { "onto the sub row with Ctrl", c, centreOfRow(QStringLiteral("sub")), Qt::ControlModifier,
            QStringLiteral("copy %1 -> %2").arg(c, sub), Qt::CopyAction },
        { "onto a file row: the shown folder", c, centreOfRow(QStringLiteral("b.png")), Qt::NoModifier,
            QStringLiteral("move %1 -> %2").arg(c, shelf), Qt::MoveAction },
        { "below the rows: the shown folder", c, QPoint(40, below), Qt::NoModifier,
            QStringLiteral("move %1 -> %2").arg(c, shelf), Qt::MoveAction },
        { "an own row onto the sub row", a, centreOfRow(QStringLiteral("sub")), Qt::NoModifier,
            QStringLiteral("move %1 -> %2").arg(a, sub), Qt::MoveAction },
        { "an own row below the rows", a, QPoint(40, below), Qt::NoModifier, QString(), Qt::IgnoreAction },
    };
    for (const listCase& lc : cases) {
        files.calls.clear();
        // Past the guard against the flicker between the row past the end and the last row.
        paneDropsClock()->advance(100);
        const auto data = paneDrops::writeItems({ paneItem(lc.source) });
        Qt::DropAction action = Qt::IgnoreAction;
        const bool taken = dragAndDrop(data.get(), lc.point, lc.keys, &action);
        EXPECT_EQ(taken, !lc.call.isEmpty()) << lc.name;
        EXPECT_EQ(files.calls, lc.call.isEmpty() ? QStringList() : QStringList { lc.call }) << lc.name;
        if (taken)
            EXPECT_EQ(action, lc.action) << lc.name;
        // The highlighted row must be cleared after a drop as well as after a refusal, otherwise
        // it would stay marked with no drag going on.
        EXPECT_EQ(list()->listView()->dropTargetRow(), -1) << lc.name;
    }
}

TEST_F(paneDropsListTest, aHoveredFolderRowIsHighlightedAndAFileRowIsNot)
{
    const auto data = paneUrlData({ dir.filePath(QStringLiteral("elsewhere/c.png")) });
    QWidget* viewport = list()->listView()->viewport();
    for (const auto& [title, highlighted] :
        { std::pair { QStringLiteral("sub"), true }, std::pair { QStringLiteral("a.png"), false } }) {
        const QPoint point = centreOfRow(title);
        QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        // Both rows accept the drag, since over a.png the file would go into the shown folder. The
        // highlight alone tells the user which folder is meant.
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(list()->listView()->dropTargetRow() >= 0, highlighted) << title.toStdString();
        // Leaving without a drop has to clear the highlight too; no later event would do it.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        EXPECT_EQ(list()->listView()->dropTargetRow(), -1);
    }
}

TEST_F(paneDropsListTest, rowsDragOutAsFileUrlsWithTheirArchive)
{
    const platform::IndexSet all { 0, 1, 2 };
    const std::unique_ptr<QMimeData> data = list()->writeItemsAtIndexes(all);
    ASSERT_TRUE(data);
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 3);
    for (const QUrl& url : urls)
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    EXPECT_TRUE(data->hasFormat(QStringLiteral("rupek.tavrin2.item")));
    // This format belongs to the clipboard: copying writes it, as tested above, while a drag
    // carries the URLs and the archive without it.
    EXPECT_FALSE(data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    // Indexes past the end are skipped; none at all writes nothing.
    EXPECT_EQ(list()->writeItemsAtIndexes(platform::IndexSet(7)), nullptr);
    EXPECT_EQ(list()->numberOfItems(), 3);
}

TEST_F(paneDropsListTest, theFlickerGuardRefusesTheLastRowWithin30Milliseconds)
{
    // A target of its own, apart from the one the list uses, so it starts without a remembered
    // proposal but shares the clock advanced below.
    listDropTarget target(list(), paneDropsClock());
    const auto data = paneUrlData({ dir.filePath(QStringLiteral("elsewhere/c.png")) });
    const qint64 count = list()->numberOfItems();
    struct guardCase {
        qint64 row;
        int operation;
        qint64 advance;
        bool refused;
    };
    // Times since the first case: the row past the end is accepted at 0 and remembered. The last
    // row is refused at 10 and at 20, but accepted at 35, more than 30 after the first. The row
    // past the end comes again at 40, and the last row at 71 is 31 later, so it is accepted.
    const guardCase cases[] = {
        { count, 1, 0, false },
        { count - 1, 0, 10, true },
        // The refused proposal is not remembered: still within the guard of the first.
        { count - 1, 0, 10, true },
        { count - 1, 0, 15, false },
        { count, 1, 5, false },
        { count - 1, 0, 31, false },
    };
    for (const guardCase& g : cases) {
        paneDropsClock()->advance(g.advance);
        qint64 row = g.row;
        int operation = g.operation;
        const int answer = target.validateDrop(data.get(), Qt::CopyAction | Qt::MoveAction, row, operation);
        // Just refusal or acceptance is compared, with 0 as the refusal; which operation an
        // accepted proposal gets is left to the validation tests above.
        EXPECT_EQ(answer == 0, g.refused) << g.row << " " << g.operation;
    }
}
