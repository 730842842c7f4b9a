/*
 * Checks the folder tree built from FileSystemItem nodes: how a node lists its sub-folders, finds,
 * edits and archives them, and keeps its state right while a worker and the main thread both use
 * it. Most listing tests fill a temporary directory, call makeChildrenIsRoot() on a worker thread
 * through makeOnWorker(), and read the node once the final report has come. The tests of lookup,
 * renaming, sorting and archives build their nodes by hand from paths that need not exist. The
 * package hook and the alias resolver are global, so the tests that set them clear them at the
 * end.
 */
#include "items/FileSystemItem.h"

#include "access/VolumeURL.h"
#include "platform/Bookmark.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Plist.h"
#include "platform/SystemOnlyPaths.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// Written by the callback and polled by the test thread, hence the atomics. finals counts the
// closing reports, so that a second one would show up, which a plain flag would hide.
struct makingReport {
    std::atomic<bool> done { false };
    std::atomic<int> finals { 0 };
    std::atomic<qint32> result { 1 };
};

// Makes an empty file. A failed ASSERT in a helper returns from the helper only: the test is
// marked as failed but its caller runs on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Makes the node's children on a worker, as the making queue does, and waits for the final report.
void makeOnWorker(const std::shared_ptr<FileSystemItem>& node, makingReport& report)
{
    std::thread worker([&] {
        node->makeChildrenIsRoot(false, [&report](bool complete, qint32 result, bool, bool*) {
            // Progress reports are passed over, so that finals counts the closing report alone.
            if (!complete)
                return;
            report.result = result;
            ++report.finals;
            // Set last, because the waiting thread reads result and finals as soon as it sees
            // done.
            report.done = true;
        });
    });
    worker.join();
    // The wait after join() covers a final report that arrives later than the worker's own return.
    // The callback also refers to the caller's report, which must not go out of scope before that.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return report.done.load(); }));
}

// One folder layout and the state it must lead to. In numberOfChildren, -1 stands for a leaf,
// while 0 means the listing worked but found no sub-folder to show.
struct stateCase {
    const char* name;
    std::function<void(const QString& folder)> fill;
    qint64 numberOfChildren;
    qint32 result;
};

} // namespace

TEST(fileSystemItemTest, childrenStatesAfterLocalMaking)
{
    // Decides for the whole process which folders count as packages, so that the packages-only
    // case does not depend on the platform. It is taken away again after the loop.
    kindra::setPackagesHook([](const QString& path) { return path.endsWith(QStringLiteral(".pkg")); });
    const std::vector<stateCase> cases = {
        { "empty", [](const QString&) {}, -1, treeMakeResultFailed },
        { "hidden-only",
            [](const QString& f) {
                QDir(f).mkdir(QStringLiteral(".h"));
                touch(f + "/.x");
            },
            -1, treeMakeResultFailed },
        { "files-only", [](const QString& f) { touch(f + "/a.txt"); }, 0, treeMakeResultDone },
        { "packages-only", [](const QString& f) { QDir(f).mkdir(QStringLiteral("p.pkg")); }, 0, treeMakeResultDone },
        { "sub-folders and a link",
            [](const QString& f) {
                // Of these five entries a, b and the link to a are counted, which gives 3. The
                // hidden folder and the plain file are not.
                QDir(f).mkdir(QStringLiteral("b"));
                QDir(f).mkdir(QStringLiteral("a"));
                QDir(f).mkdir(QStringLiteral(".hidden"));
                touch(f + "/file");
                QFile::link(f + "/a", f + "/link");
            },
            3, treeMakeResultDone },
    };
    for (const stateCase& c : cases) {
        SCOPED_TRACE(c.name);
        tavrintest::ListedTempDir dir;
        c.fill(dir.path());
        auto parent = FileSystemItem::initWithPath(dir.path());
        auto node = FileSystemItem::initWithPath(dir.path(), parent);
        // A count of 0 alone does not tell a node that was never made from one made without
        // children. childrenIsNull() does: it is true here and must be false after the making,
        // also for a leaf.
        EXPECT_EQ(node->numberOfChildren(), 0);
        EXPECT_TRUE(node->childrenIsNull());
        EXPECT_TRUE(node->canMakeChildren());
        makingReport report;
        makeOnWorker(node, report);
        EXPECT_EQ(report.result.load(), c.result);
        EXPECT_EQ(report.finals.load(), 1);
        EXPECT_EQ(node->numberOfChildren(), c.numberOfChildren);
        EXPECT_EQ(node->isLeaf(), c.numberOfChildren == -1);
        EXPECT_FALSE(node->childrenIsNull());
        EXPECT_FALSE(node->isProgressMakingChildren());
    }
    kindra::setPackagesHook(nullptr);
}

TEST(fileSystemItemTest, systemOnlyPlacesAreTheKernelsNotTmpOrVar)
{
    // The text rule keeps its documented answers; what the browser may list and enter is the
    // platform's question, where /tmp, /var and /srv are ordinary places.
    const struct {
        const char* path;
        bool textHidden;
        bool systemOnly;
    } cases[] = {
        { "/tmp/x", true, false },
        { "/var/x", true, false },
        { "/srv/x", false, false },
        { "/home/u/.cache/x", true, false }, // hidden by its name: listings skip dot-files
        { "/proc/1", false, true },
        { "/sys/class", false, true },
        { "/dev/shm/x", false, true },
        { "/run/lock", false, true },
        { "/run/media/u/DISK", false, false },
        { "/run/user/1000/gvfs/smb-share:server=nas,share=c", false, false },
        { "/processes", false, false },
    };
    // Neither answer follows from the other, so each path is put to both rules: /tmp/x is hidden
    // by the text rule but not system-only, and /proc/1 is the reverse. /processes is neither,
    // because /proc must match as a whole component. Under /run, lock is system-only while the
    // media and gvfs places are not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(textController::containHiddenPropery(QString::fromLatin1(c.path)), c.textHidden);
        EXPECT_EQ(platform::isSystemOnlyPath(QString::fromLatin1(c.path)), c.systemOnly);
    }
}

TEST(fileSystemItemTest, foldersUnderTmpHaveChildrenAndDotFoldersStayHidden)
{
    // Placed under /tmp on purpose, since the path itself is what is being tested. Qt replaces the
    // six X characters to get an unused name.
    QTemporaryDir tmp(QStringLiteral("/tmp/tavrin-tree-XXXXXX"));
    if (!tmp.isValid())
        GTEST_SKIP() << "no writable /tmp";
    const QString books = tmp.path() + QStringLiteral("/books");
    ASSERT_TRUE(QDir().mkpath(books + QStringLiteral("/Series")));
    ASSERT_TRUE(QDir().mkpath(books + QStringLiteral("/.thumbs")));
    auto parent = FileSystemItem::initWithPath(tmp.path());
    auto node = FileSystemItem::initWithPath(books, parent);
    makingReport report;
    makeOnWorker(node, report);
    EXPECT_EQ(report.result.load(), treeMakeResultDone);
    // Series is the only child, as .thumbs is a dot-folder. ASSERT stops the test here, because
    // front() on an empty list would be undefined.
    ASSERT_EQ(node->numberOfChildren(), 1);
    EXPECT_EQ(node->children().front()->fullPath(), books + QStringLiteral("/Series"));
}

TEST(fileSystemItemTest, linkedFolderKeepsItsOwnPath)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    QFile::link(dir.filePath("real"), dir.filePath("zlink"));
    auto node = FileSystemItem::initWithPath(dir.path(), FileSystemItem::initWithPath(dir.path()));
    makingReport report;
    makeOnWorker(node, report);
    // The real folder and the link are two children, although both lead to the same place. The
    // link is found under its own path, not under that of its target.
    ASSERT_EQ(node->numberOfChildren(), 2);
    EXPECT_NE(node->indexOfPath(dir.filePath("zlink")), treeIndexNotFound);
    EXPECT_EQ(node->itemAtPath(dir.filePath("zlink"))->parentItem(), node);
}

// A bookmark made late (a history record makes its folder's in the background) after the folder was renamed
// finds nothing at the old path: the bookmark already held is kept, and still finds the folder.
TEST(fileSystemItemTest, aBookmarkRemadeAfterARenameKeepsTheOneThatFindsTheFolder)
{
    tavrintest::ListedTempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("First")));
    const auto folder = FileSystemItem::initWithPath(dir.filePath("First"));
    folder->makeBookmark();
    const QByteArray made = folder->bookmark();
    ASSERT_FALSE(made.isEmpty());
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("First"), QStringLiteral("Renamed")));
    // Nothing is left at the item's path now, so no new bookmark can be made. The call must leave
    // the old data as it is and not empty it.
    folder->makeBookmark();
    EXPECT_EQ(folder->bookmark(), made);
    // The expected side is made canonical, because the temporary directory may itself be reached
    // through a link.
    EXPECT_EQ(platform::Bookmark::shared()->resolveBookmarkDataFollowingMove(folder->bookmark()).path,
        QFileInfo(dir.filePath("Renamed")).canonicalFilePath());

    // A folder with none gets none where nothing is.
    const auto gone = FileSystemItem::initWithPath(dir.filePath("First"));
    gone->makeBookmark();
    EXPECT_TRUE(gone->bookmark().isEmpty());
}

TEST(fileSystemItemTest, unreadableFolderBecomesLeaf)
{
    // The super-user can read a folder whatever its permission bits say, so the failure this test
    // needs would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("closed"));
    QDir(dir.filePath("closed")).mkdir(QStringLiteral("inner"));
    QFile::setPermissions(dir.filePath("closed"), QFileDevice::Permissions());
    auto node = FileSystemItem::initWithPath(dir.filePath("closed"), FileSystemItem::initWithPath(dir.path()));
    makingReport report;
    makeOnWorker(node, report);
    // The rights are given back before the checks, so that the temporary directory can be removed
    // whatever their outcome.
    QFile::setPermissions(
        dir.filePath("closed"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(report.result.load(), treeMakeResultFailed);
    EXPECT_EQ(node->numberOfChildren(), -1);
}

TEST(fileSystemItemTest, abortedMakingReturnsToNotMade)
{
    tavrintest::ListedTempDir dir;
    // Twenty folders give the making something to report before it is complete. The stop flag can
    // only be set from such a progress report.
    for (int i = 0; i < 20; ++i)
        QDir(dir.path()).mkdir(QStringLiteral("f%1").arg(i));
    auto node = FileSystemItem::initWithPath(dir.path(), FileSystemItem::initWithPath(dir.path()));
    makingReport report;
    std::thread worker([&] {
        node->makeChildrenIsRoot(false, [&](bool complete, qint32 result, bool, bool* stop) {
            if (!complete) {
                *stop = true;
                return;
            }
            report.result = result;
            ++report.finals;
            report.done = true;
        });
    });
    worker.join();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return report.done.load(); }));
    EXPECT_EQ(report.result.load(), treeMakeResultAborted);
    EXPECT_EQ(report.finals.load(), 1);
    // An aborted making leaves no partial list behind. The node is back in its first state with
    // the abort flag cleared, so it can be made again.
    EXPECT_TRUE(node->childrenIsNull());
    EXPECT_FALSE(node->aborted());
    EXPECT_TRUE(node->canMakeChildren());
}

TEST(fileSystemItemTest, editsAndLookups)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("a"));
    QDir(dir.filePath("a")).mkdir(QStringLiteral("b"));
    auto root = FileSystemItem::initWithPath(dir.path());
    root->setIsRoot(true);

    // The main thread never lists: a node never made stays so.
    EXPECT_EQ(root->addChildItemAtPath(dir.filePath("a")), treeIndexNotFound);
    EXPECT_TRUE(root->children().empty());
    EXPECT_TRUE(root->childrenIsNull());

    makingReport report;
    makeOnWorker(root, report);
    ASSERT_EQ(root->numberOfChildren(), 1);
    auto a = root->itemAtIndex(0);
    // Indexes past the end or below zero give null and not an error; with one child, 0 is the only
    // valid index.
    EXPECT_EQ(root->itemAtIndex(1), nullptr);
    EXPECT_EQ(root->itemAtIndex(-1), nullptr);
    EXPECT_EQ(root->itemAtPath(dir.filePath("a")), a);
    // The folder a/b does exist, but itemAtPath() looks at direct children only. Deeper nodes are
    // found with itemInChildrenAtPath().
    EXPECT_EQ(root->itemAtPath(dir.filePath("a/b")), nullptr);
    // The path is already listed, so no second node is added and the answer is treeIndexNotFound.
    EXPECT_EQ(root->addChildItemAtPath(dir.filePath("a")), treeIndexNotFound);

    QDir(dir.path()).mkdir(QStringLiteral("c"));
    // Returns the place of the new child: c comes after a, so 1. Removing it below gives the same
    // index back.
    EXPECT_EQ(root->addChildItemAtPath(dir.filePath("c")), 1);
    EXPECT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->removeChildItemAtPath(dir.filePath("c")), 1);
    EXPECT_EQ(root->removeChildItem(a), 0);
    // With its last child gone the node does not stay at 0 but becomes a leaf, the same state an
    // empty folder gets from a making.
    EXPECT_EQ(root->numberOfChildren(), -1);
    EXPECT_TRUE(root->isLeaf());
}

TEST(fileSystemItemTest, pathLookupInALongLevelFollowsEditsAndRenames)
{
    // Long enough for the level's path table; the answers must be those of reading every child.
    auto root = FileSystemItem::initWithPath(QStringLiteral("/r"));
    root->setIsRoot(true);
    FileSystemItem::childList children;
    // The numbers are padded to three digits, so child 7 is /r/c007 and its index can be read from
    // its name.
    for (int i = 0; i < 300; ++i)
        children.push_back(FileSystemItem::initWithPath(QStringLiteral("/r/c%1").arg(i, 3, 10, QLatin1Char('0')), root));
    // A path listed twice answers its first place.
    children.push_back(FileSystemItem::initWithPath(QStringLiteral("/r/c007"), root));
    root->setChildren(children);

    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/c000")), 0);
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/c150")), 150);
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/c299")), 299);
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/c007")), 7);
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/none")), treeIndexNotFound);
    // The lookup must give back the very node that was put in, not just one with the same path.
    EXPECT_EQ(root->itemAtPath(QStringLiteral("/r/c150")), children[150]);

    // Renamed in place, after the table was made: found under its new path only.
    children[5]->FileListItem::setFullPath(QStringLiteral("/r/renamed"));
    // The list itself was not touched, only the path of one child. An answer taken from the old
    // table without a check would still find c005 and miss the new name.
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/renamed")), 5);
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/c005")), treeIndexNotFound);

    // A removal moves the later children up.
    EXPECT_EQ(root->removeChildItem(children[0]), 0);
    // Child 0 is gone, so the index made earlier, 299, must now be 298.
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/c299")), 298);
    EXPECT_EQ(root->indexOfPath(QStringLiteral("/r/c000")), treeIndexNotFound);
    // There were 301 children, the 300 numbered ones and the repeated c007, and one has been
    // removed.
    EXPECT_EQ(root->numberOfChildren(), 300);
}

TEST(fileSystemItemTest, findsNodesOnlyUnderTheRoot)
{
    auto root = FileSystemItem::initWithPath(QStringLiteral("/Users/a"));
    root->setIsRoot(true);
    auto b = FileSystemItem::initWithPath(QStringLiteral("/Users/a/b"), root);
    auto c = FileSystemItem::initWithPath(QStringLiteral("/Users/a/b/c"), b);
    // The parent given at creation only links upwards. The way down has to be set as well, since
    // the search goes from the root through the child lists.
    root->setChildren({ b });
    b->setChildren({ c });
    c->setChildren({});
    struct findCase {
        const char* path;
        std::shared_ptr<FileSystemItem> expected;
    };
    // The paths /Users/ab and /Users/ab/c begin with the same letters as the root but lie outside
    // it. /Users/a/x is under the root but has no node, and gives null too.
    const std::vector<findCase> cases = {
        { "/Users/a", root },
        { "/Users/a/b", b },
        { "/Users/a/b/c", c },
        { "/Users/ab/c", nullptr },
        { "/Users/ab", nullptr },
        { "/Other/a/b", nullptr },
        { "/Users/a/x", nullptr },
    };
    for (const findCase& fc : cases) {
        SCOPED_TRACE(fc.path);
        EXPECT_EQ(root->itemInChildrenAtPath(QString::fromUtf8(fc.path)), fc.expected);
    }
    EXPECT_TRUE(FileSystemItem::pathIsUnderRoot(QStringLiteral("ftp://h/d/x"), QStringLiteral("ftp://h/d")));
    EXPECT_FALSE(FileSystemItem::pathIsUnderRoot(QStringLiteral("ftp://h/dx"), QStringLiteral("ftp://h/d")));
    // A root of / already ends in the separator, so a check that simply adds another one before
    // comparing would miss /a.
    EXPECT_TRUE(FileSystemItem::pathIsUnderRoot(QStringLiteral("/a"), QStringLiteral("/")));
}

TEST(fileSystemItemTest, renameUpdatesChildPaths)
{
    auto root = FileSystemItem::initWithPath(QStringLiteral("/x/old"));
    root->setIsRoot(true);
    auto child = FileSystemItem::initWithPath(QStringLiteral("/x/old/c"), root);
    auto grandChild = FileSystemItem::initWithPath(QStringLiteral("/x/old/c/d"), child);
    root->setChildren({ child });
    child->setChildren({ grandChild });
    // The qualified name picks the base class's setter, which sets the path of this node.
    // updatePathOfChildren() then brings the nodes below into line at every level: /x/old/c/d
    // becomes /x/new/c/d.
    root->FileListItem::setFullPath(QStringLiteral("/x/new"));
    root->updatePathOfChildren();
    EXPECT_EQ(child->fullPath(), QStringLiteral("/x/new/c"));
    EXPECT_EQ(grandChild->fullPath(), QStringLiteral("/x/new/c/d"));
}

TEST(fileSystemItemTest, mainThreadReadsWhileWorkerMakesManyChildren)
{
    tavrintest::ListedTempDir dir;
    for (int i = 0; i < 5000; ++i)
        QDir(dir.path()).mkdir(QStringLiteral("d%1").arg(i));
    auto node = FileSystemItem::initWithPath(dir.path(), FileSystemItem::initWithPath(dir.path()));
    std::atomic<bool> done { false };
    std::thread worker([&] {
        node->makeChildrenIsRoot(false, [&](bool complete, qint32, bool, bool*) {
            if (complete)
                done = true;
        });
    });
    // Reads the node while the worker is still filling it. Children are only added during the
    // making, so an index below a count read a moment ago must still give a node.
    while (!done.load()) {
        const qint64 count = node->numberOfChildren();
        if (count > 0) {
            EXPECT_NE(node->itemAtIndex(count - 1), nullptr);
        }
        // Lets waiting events be handled, so that a report sent through the event loop can arrive
        // and end this loop.
        tavrintest::processEvents();
    }
    worker.join();
    EXPECT_EQ(node->numberOfChildren(), 5000);
}

TEST(fileSystemItemTest, archiveKeepsAncestorsOnlyWhileOwned)
{
    auto root = FileSystemItem::initWithPath(QStringLiteral("/r"));
    root->setIsRoot(true);
    root->setFileSortOrder(3);
    auto child = FileSystemItem::initWithPath(QStringLiteral("/r/c"), root);
    child->setIncludePackages(true);
    // Marks the child as made, so the childrenIsNull() check after decoding shows that this state
    // does not go through the archive.
    child->setChildren({});
    const QByteArray single = FileListItem::archivedData(child);
    ASSERT_FALSE(single.isEmpty());
    QString error;
    auto restored
        = std::dynamic_pointer_cast<FileSystemItem>(FileListItem::unarchivedItemFromUntrustedData(single, &error));
    ASSERT_TRUE(restored) << error.toStdString();
    EXPECT_EQ(restored->fullPath(), QStringLiteral("/r/c"));
    EXPECT_TRUE(restored->includePackages());
    EXPECT_TRUE(restored->childrenIsNull());
    // Nothing else owns the decoded parent, so the weak link has gone.
    EXPECT_EQ(restored->parentItem(), nullptr);

    // Archiving both in one list gives the decoded parent an owner: decoded holds it, so the
    // child's weak link stays alive, unlike in the single archive above.
    const QVariantList both { platform::keyedObjectVariant(child), platform::keyedObjectVariant(root) };
    const QByteArray pair = platform::KeyedArchiver::archivedDataWithRootObject(QVariant(both));
    const QVariantList decoded
        = platform::KeyedUnarchiver::unarchivedObjectOfClasses(FileListItem::allowedArchiveClasses(), pair, &error)
              .toList();
    ASSERT_EQ(decoded.size(), 2) << error.toStdString();
    auto restoredChild = platform::keyedObjectCast<FileSystemItem>(decoded[0]);
    auto restoredRoot = platform::keyedObjectCast<FileSystemItem>(decoded[1]);
    ASSERT_TRUE(restoredChild && restoredRoot);
    // Compares pointers: the parent named by the child and the second list entry must decode to
    // one object, not to two equal ones.
    EXPECT_EQ(restoredChild->parentItem(), restoredRoot);
    EXPECT_EQ(restoredChild->rootItem(), restoredRoot);
    EXPECT_EQ(restoredRoot->fileSortOrder(), 3);
}

TEST(fileSystemItemTest, archivedParentCycleIsAnError)
{
    auto a = FileSystemItem::initWithPath(QStringLiteral("/a"));
    auto b = FileSystemItem::initWithPath(QStringLiteral("/b"), a);
    // Closes the circle: a has b as its parent and b has a. Following the parents would never come
    // to an end.
    a->setParentItem(b);
    const QByteArray data = FileListItem::archivedData(a);
    a->setParentItem(nullptr);
    QString error;
    EXPECT_EQ(FileListItem::unarchivedItemFromUntrustedData(data, &error), nullptr);
    // Either the archive holds bytes or the decoder gives a reason; only both being empty is an
    // error.
    EXPECT_FALSE(data.isEmpty() && error.isEmpty());
}

TEST(fileSystemItemTest, archivedParentChainDeeperThanTheBoundIsAnError)
{
    // Our encoder refuses such a chain, so the archive of a child and its parent is stretched by hand:
    // 10,000 copies of the child's object, each naming the next as its parent.
    auto parent = FileSystemItem::initWithPath(QStringLiteral("/n"));
    auto child = FileSystemItem::initWithPath(QStringLiteral("/n/c"), parent);
    const std::optional<QVariant> plist = platform::readPlist(FileListItem::archivedData(child));
    ASSERT_TRUE(plist);
    QVariantMap archive = plist->toMap();
    QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    QVariantMap top = archive.value(QStringLiteral("$top")).toMap();
    // A keyed archive keeps its objects in one flat list and refers to them by index through a
    // CF$UID entry. This builds such a reference.
    const auto uid = [](qint64 index) { return QVariantMap { { QStringLiteral("CF$UID"), index } }; };
    const qint64 childIndex = top.value(QStringLiteral("root")).toMap().value(QStringLiteral("CF$UID")).toLongLong();
    const QVariantMap childObject = objects.value(childIndex).toMap();
    ASSERT_TRUE(childObject.contains(QStringLiteral("parentItem")));
    // The copies go after the existing objects, so the indexes already in use stay valid.
    const qint64 first = objects.size();
    constexpr qint64 chainLength = 10000;
    for (qint64 i = 0; i < chainLength; ++i) {
        QVariantMap node = childObject;
        // Each copy points to the one appended after it. If the archive had 10 objects, copy 0 at
        // index 10 names 11, and the last at index 10009 names 0, the place a keyed archive keeps
        // for null.
        node.insert(QStringLiteral("parentItem"), uid(i + 1 < chainLength ? first + i + 1 : 0));
        objects.append(node);
    }
    // Decoding now starts at the first copy and so has the whole chain of parents before it.
    top.insert(QStringLiteral("root"), uid(first));
    archive.insert(QStringLiteral("$objects"), objects);
    archive.insert(QStringLiteral("$top"), top);
    const QByteArray hostile = platform::writeBinaryPlist(archive);
    ASSERT_FALSE(hostile.isEmpty());
    QString error;
    EXPECT_EQ(FileListItem::unarchivedItemFromUntrustedData(hostile, &error), nullptr);
    // The depth has to be noticed and reported through error; running out of stack would end the
    // whole test program.
    EXPECT_FALSE(error.isEmpty());
}

TEST(fileSystemItemTest, workerSortsWhileMainThreadRemoves)
{
    auto root = FileSystemItem::initWithPath(QStringLiteral("/s"));
    root->setIsRoot(true);
    root->setFileSortOrder(sortOrderNameReverse);
    FileSystemItem::childList list;
    for (int i = 0; i < 200; ++i)
        list.push_back(FileSystemItem::initWithPath(QStringLiteral("/s/c%1").arg(i, 3, 10, QLatin1Char('0')), root));
    root->setChildren(list);
    std::atomic<bool> finished { false };
    // Sorts again and again until told to stop, so that the removals below meet a sort at many
    // different points.
    std::thread sorter([&] {
        while (!finished.load())
            root->sortChildrenInSelf();
    });
    // Children are removed by node and not by index, since the sort may move them at any time. The
    // local list also keeps the nodes alive.
    for (int i = 0; i < 199; ++i)
        EXPECT_NE(root->removeChildItem(list[size_t(i)]), treeIndexNotFound);
    // The sorter has to be stopped and joined before the checks: a failed ASSERT would otherwise
    // return with the thread still running, which ends the program.
    finished = true;
    sorter.join();
    ASSERT_EQ(root->numberOfChildren(), 1);
    // Of c000 to c199 the loop removes all but the last, so only c199 may remain. A sort that
    // wrote back an older list would bring removed nodes in again.
    EXPECT_EQ(root->itemAtIndex(0), list.back());
}

namespace {

// Alias files as the resolver reports them: alias path to target, an empty target when it no longer
// resolves.
class fakeAliasResolver : public VolumeURL::AliasResolver {
public:
    // A path listed here is an alias, whatever its target; all others are ordinary files. Fill it
    // before the making starts, because the worker reads it without a lock.
    QHash<QString, QString> targets;
    bool isAlias(const QUrl& url) override { return targets.contains(url.toLocalFile()); }
    QUrl aliasOriginalURL(const QUrl& url) override
    {
        const QString target = targets.value(url.toLocalFile());
        // The empty QUrl is how an alias that leads nowhere is reported.
        return target.isEmpty() ? QUrl() : QUrl::fromLocalFile(target);
    }
};

} // namespace

TEST(fileSystemItemTest, aliasToAFolderListsUnderItsOwnPath)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("listed"));
    QDir(dir.path()).mkpath(QStringLiteral("elsewhere/target/inner"));
    touch(dir.filePath("elsewhere/file"));
    auto resolver = std::make_shared<fakeAliasResolver>();
    struct aliasCase {
        const char* alias;
        const char* target;
    };
    // On disk all three are empty files; only the resolver makes them aliases. One leads to a
    // folder, one to a file and one to nothing, and only the first may become a child.
    for (const aliasCase& ac : { aliasCase { "toFolder", "elsewhere/target" }, aliasCase { "toFile", "elsewhere/file" },
             aliasCase { "broken", "" } }) {
        touch(dir.filePath(QStringLiteral("listed/") + ac.alias));
        resolver->targets.insert(dir.filePath(QStringLiteral("listed/") + ac.alias),
            *ac.target ? dir.filePath(QString::fromUtf8(ac.target)) : QString());
    }
    // The resolver is global and must be in place before the making, which asks it about the files
    // it meets.
    VolumeURL::setAliasResolver(resolver);
    auto node = FileSystemItem::initWithPath(dir.filePath("listed"), FileSystemItem::initWithPath(dir.path()));
    makingReport report;
    makeOnWorker(node, report);
    ASSERT_EQ(node->numberOfChildren(), 1);
    const auto alias = node->itemAtIndex(0);
    EXPECT_EQ(alias->fullPath(), dir.filePath("listed/toFolder"));
    EXPECT_EQ(alias->aliasOriginalPath(), dir.filePath("elsewhere/target"));

    // The alias node lists its target's folders.
    makingReport aliasReport;
    makeOnWorker(alias, aliasReport);
    EXPECT_EQ(aliasReport.result.load(), treeMakeResultDone);
    ASSERT_EQ(alias->numberOfChildren(), 1);
    // One level down the paths are those of the target: the alias keeps its own path, but its
    // children lie under elsewhere/target and not under listed/toFolder.
    EXPECT_EQ(alias->itemAtIndex(0)->fullPath(), dir.filePath("elsewhere/target/inner"));
    VolumeURL::setAliasResolver(nullptr);
}
