/*
 * Exercises the browser's back and forward list against real folders, with user defaults held in
 * memory. Each test builds a historyFixture, feeds sidebar and tree items into a browserHistory,
 * and compares the list as one line of folder names together with the current index. The last two
 * tests turn to the stored last location: one window saves it, a second one built on the same
 * defaults loads it, and values that are no valid record must load as nothing. Folders are renamed
 * or removed halfway through, so the order of disk changes and history calls matters.
 */
#include "locations/browserHistory.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistoryItem.h"
#include "platform/KeyedArchiver.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Real folders: a sidebar entry "root" with sub-folders a, b, c, d.
struct historyFixture {
    // Declared first and so destroyed last: the folders on disk outlive the defaults and the
    // sidebar entry built on them.
    tavrintest::BuildTreeTempDir dir;
    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    QString root;
    std::shared_ptr<SidebarItem> side;

    historyFixture()
    {
        // The canonical path has symbolic links resolved, so paths built from root can be compared
        // as text with paths reported back for the same folders.
        root = QFileInfo(dir.path()).canonicalFilePath() + "/root";
        for (const char* name : { "a", "b", "c", "d" })
            QDir().mkpath(root + "/" + name);
        side = SidebarItem::initLocal(root);
    }
    ~historyFixture() { side->removeFilePresenter(); }

    // Makes a new item on each call, so two calls for one name give two objects with equal paths.
    // Recording "a" twice therefore tests that places are matched by location, not by pointer.
    std::shared_ptr<FileSystemItem> tree(const QString& name)
    {
        return FileSystemItem::initWithPath(root + "/" + name);
    }
};

// Gives one name per record, oldest first. A record without a tree item shows as "-", so it still
// takes up a position and the list lines up with the history's indexes.
QStringList treeNames(const browserHistory& history)
{
    QStringList names;
    for (const auto& record : history.lists()) {
        const auto tree = record->treeViewItem();
        names.append(tree ? QFileInfo(tree->fullPath()).fileName() : QStringLiteral("-"));
    }
    return names;
}

std::string text(const QStringList& list)
{
    return list.join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST(BrowserHistory, RecordsLocationsAsTheBrowserMoves)
{
    historyFixture f;
    browserHistory history(f.defaults.get());
    history.addSideViewItem(f.side, f.tree("a"));
    history.addSideViewItem(f.side, f.tree("a")); // the same place again
    history.addSideViewItem(f.side, f.tree("b"));
    history.addSideViewItem(f.side, f.tree("c"));
    EXPECT_EQ(text(treeNames(history)), "a b c");
    EXPECT_EQ(history.currentIndex(), 2);

    // Two steps back lead from index 2 to 0. Adding "d" there cuts off "b" and "c", which leaves
    // "a d" with the current index at 1.
    history.back();
    history.back();
    history.addSideViewItem(f.side, f.tree("d"));
    EXPECT_EQ(text(treeNames(history)), "a d");
    EXPECT_EQ(history.currentIndex(), 1);

    // The reading-history view: later records go, the new place comes last.
    const auto historyView = SidebarItem::initHistory();
    // Moves from "d" at index 1 to "a" at index 0, so that the history view replaces "d" instead
    // of following it.
    history.back();
    history.addHistoryViewItem(historyView);
    EXPECT_EQ(text(treeNames(history)), "a -");
    EXPECT_EQ(history.treeViewItemAtIndex(1), nullptr);
    EXPECT_EQ(history.sideViewItemAtIndex(1), historyView);
    history.addSideViewItem(f.side, f.tree("b"));
    EXPECT_EQ(text(treeNames(history)), "a - b");
    EXPECT_EQ(history.currentIndex(), 2);

    // A mounted AFP or SMB server and a folder outside the entry are not recorded; whole components decide.
    const auto smb = SidebarItem::initNetDrive(
        sidebarSmb, QStringLiteral("nas.local"), QStringLiteral("Comics"), QStringLiteral("NAS"), "", "", 0, false, 4);
    history.addSideViewItem(smb, nullptr);
    // The folder's path begins with the same characters as root, since "/root" is a text prefix of
    // "/rootx/c", but it is a sibling of the entry. A plain prefix comparison would wrongly record
    // it.
    QDir().mkpath(f.root + "x/c");
    history.addSideViewItem(f.side, FileSystemItem::initWithPath(f.root + "x/c"));
    EXPECT_EQ(text(treeNames(history)), "a - b");
    // Indexes past the end or below zero answer null, so callers can probe without checking the
    // range first.
    EXPECT_EQ(history.sideViewItemAtIndex(7), nullptr);
    EXPECT_EQ(history.treeViewItemAtIndex(-1), nullptr);
}

TEST(BrowserHistory, ALocationWithoutTreeItemIsReplacedByTheNextOne)
{
    historyFixture f;
    browserHistory history(f.defaults.get());
    history.addSideViewItem(f.side, f.tree("a"));
    history.addSideViewItem(f.side, nullptr);
    EXPECT_EQ(text(treeNames(history)), "a -");
    // The record for "a" stays, while the one without a tree item at index 1 is overwritten. The
    // list keeps its length of two and the current index stays at 1.
    history.addSideViewItem(f.side, f.tree("b"));
    EXPECT_EQ(text(treeNames(history)), "a b");
    EXPECT_EQ(history.currentIndex(), 1);
}

TEST(BrowserHistory, MovingSkipsRecordsWhoseFolderIsGone)
{
    struct Case {
        const char* name;
        qint64 current;
        int direction;
        // The list as it stands after the canMove query alone, before any move is made.
        QString after;
        qint64 currentAfter;
        QString reached;
    };
    // Both cases start from "a b c" with "b" deleted. Going back from "c", the index drops from 2
    // to 1 because a record before it went, and the move then reaches "a". Going forward from "a",
    // the index stays 0 and the move reaches "c".
    const Case cases[] = {
        { "back", 2, browserHistory::backDirection, "a c", 1, "a" },
        { "forward", 0, browserHistory::forwardDirection, "a c", 0, "c" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        historyFixture f;
        browserHistory history(f.defaults.get());
        for (const char* name : { "a", "b", "c" })
            history.addSideViewItem(f.side, f.tree(name));
        // The three additions leave the current index at 2, so the forward case has to be put back
        // to 0 explicitly.
        history.setCurrentIndex(c.current);
        ASSERT_TRUE(QDir(f.root + "/b").removeRecursively());
        if (c.direction == browserHistory::backDirection) {
            // The query itself drops records whose folder is gone, so it changes both the list and
            // the current index. Code that holds an index across this call must read it again.
            EXPECT_TRUE(history.canMoveBack());
            EXPECT_EQ(text(treeNames(history)), c.after.toStdString());
            EXPECT_EQ(history.currentIndex(), c.currentAfter);
            history.back();
        } else {
            EXPECT_TRUE(history.canMoveForward());
            EXPECT_EQ(text(treeNames(history)), c.after.toStdString());
            EXPECT_EQ(history.currentIndex(), c.currentAfter);
            history.forward();
        }
        EXPECT_EQ(QFileInfo(history.treeViewItemAtCurrentHistoryIndex()->fullPath()).fileName(), c.reached);
    }
}

TEST(BrowserHistory, TheLastLocationRestoresAndFollowsAMove)
{
    historyFixture f;
    {
        browserHistory first(f.defaults.get());
        EXPECT_TRUE(first.isFirstLaunched());
        first.saveLastHistoryItem(); // no current record: nothing written
        EXPECT_FALSE(f.defaults->objectForKey(lastSelectedItemDefaultsKey).isValid());
        const auto tree = f.tree("a");
        first.addSideViewItem(f.side, tree);
        // The bookmark is not there at once after the item is made. Saving before it arrives would
        // store a record without the data needed to find the folder after the move.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !tree->bookmark().isEmpty(); }));
        first.saveLastHistoryItem();
    }
    // Stops the entry from watching its folder before the rename, so the new location has to come
    // from the stored record and not from a live update.
    f.side->removeFilePresenter();
    // The entry's folder moves on the same disk; the next window finds it again.
    const QString moved = QFileInfo(f.dir.path()).canonicalFilePath() + "/moved";
    ASSERT_TRUE(QDir().rename(f.root, moved));
    browserHistory next(f.defaults.get());
    EXPECT_FALSE(next.isFirstLaunched());
    const auto last = next.loadLastHistoryItem();
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->sideViewItem());
    EXPECT_EQ(last->sideViewItem()->path(), moved);
    ASSERT_TRUE(last->treeViewItem());
    EXPECT_EQ(last->treeViewItem()->fullPath(), moved + "/a");
    // The loaded entry is a separate object from the fixture's, whose destructor does not reach
    // it, so its presenter is removed here.
    last->sideViewItem()->removeFilePresenter();
}

TEST(BrowserHistory, StoredFormsThatAreNotARecordGiveNoLastLocation)
{
    struct Case {
        const char* name;
        QVariant value;
        // Whether loading also deletes the stored value. The two dictionary forms are cleared from
        // the defaults, while the other unusable values are left in place.
        bool removed;
    };
    const Case cases[] = {
        { "older dictionary", QVariant(QVariantMap { { "sideViewItem", "x" } }), true },
        { "archived dictionary",
            QVariant(platform::KeyedArchiver::archivedDataWithRootObject(QVariantMap { { "a", 1 } })), true },
        { "random bytes", QVariant(QByteArray("\x01\x02junk", 6)), false },
        { "wrong class", QVariant(platform::KeyedArchiver::archivedDataWithRootObject(QStringList { "x" })), false },
        { "too large", QVariant(QByteArray(browserHistory::maxStoredArchiveSize + 1, 'x')), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = platform::UserDefaults::inMemory();
        defaults->setObject(c.value, lastSelectedItemDefaultsKey);
        browserHistory history(defaults.get());
        EXPECT_EQ(history.loadLastHistoryItem(), nullptr);
        // An unusable value counts as no value: the window still reports a first launch, even
        // where the bytes remain stored.
        EXPECT_TRUE(history.isFirstLaunched());
        EXPECT_EQ(!defaults->objectForKey(lastSelectedItemDefaultsKey).isValid(), c.removed);
    }
}
