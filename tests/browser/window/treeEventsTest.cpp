#include "browser/window/treeViewController.h"

#include "browser/content/FBEventItem.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/treeEventCore.h"
#include "browser/window/treeOutlineModel.h"
#include "items/FileSystemItem.h"
#include "items/treeItemCodes.h"
#include "items/treeItemManager.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "platform/Trash.h"
#include "testHelpers.h"
#include "treePaneFakes.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>

using treepanetest::treePaneBrowser;
using treepanetest::treePaneContent;

namespace {

// A shown pane over a temp folder, its batches timed by a manual clock, its model checked by Qt's
// model tester, and its presenter watching.
struct treeEventsRig {
    tavrintest::ListedTempDir dir;
    treePaneBrowser browser;
    treePaneContent content;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<treeViewController> pane;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // withModelTester: Qt's model tester reads every level of the model, also those of collapsed
    // folders, which the window never reads until they are opened.
    explicit treeEventsRig(const QStringList& folders = {}, bool withModelTester = true)
    {
        for (const QString& folder : folders)
            QDir(dir.path()).mkpath(folder);
        pane = std::make_unique<treeViewController>(&browser);
        pane->setDelegate(&content);
        pane->setEventClock(clock);
        pane->view()->resize(320, 640);
        pane->view()->show();
        browser.sidebarPath = dir.path();
        pane->setRootItemWithItem(FileSystemItem::initWithPath(dir.path()), treeStatusRootFromSidebar, nullptr, {});
        if (withModelTester)
            tester = std::make_unique<QAbstractItemModelTester>(
                pane->outlineModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    ~treeEventsRig()
    {
        pane->abortMakeChildrenInItems();
        pane->setAbortOpenFolder(true);
        pane->prepareRemoveFromSuperView();
        tester.reset();
        pane.reset();
    }
    bool waitReady()
    {
        const bool shown = tavrintest::waitUntil([&] {
            const auto presenter = pane->eventCore()->presenter();
            return pane->outlineModel()->rootItem() && !pane->isProgressSetRootItem() && presenter
                && presenter->isWatching() && visiblePaths().size() > 0;
        });
        tavrintest::processEvents();
        return shown;
    }
    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? dir.path() : dir.filePath(relative);
    }
    std::shared_ptr<FileSystemItem> node(const QString& relative) const
    {
        return pane->itemManager()->itemInChildrenAtPath(path(relative));
    }
    // Expands a listed row and waits until its children are listed and watched.
    bool expand(const QString& relative)
    {
        if (!tavrintest::waitUntil([&] { return node(relative) != nullptr; }))
            return false;
        pane->treeView()->expandItem(node(relative));
        return tavrintest::waitUntil([&] {
            const auto n = node(relative);
            return n && n->state() != FileSystemItem::childrenState::notMade;
        }) && waitWatched(relative);
    }
    // Waits until the presenter's watch of a listed folder is in place (it is added on its queue).
    bool waitWatched(const QString& relative)
    {
        const auto core = pane->eventCore();
        return tavrintest::waitUntil([&] {
            const auto presenter = core->presenter();
            return presenter && core->isWatchedFolder(path(relative))
                && presenter->contentWatchCount() >= core->watchedFolderCount() + 1;
        });
    }
    void select(const QString& relative)
    {
        const int row = pane->treeView()->rowForItem(node(relative));
        pane->treeView()->selectRow(row, false);
        tavrintest::processEvents();
    }
    // Waits until at least count events wait, lets the quiet period pass and waits for the batch.
    bool applyAfter(qint64 count)
    {
        const auto core = pane->eventCore();
        if (!tavrintest::waitUntil([&] { return core->pendingEventCount() >= count; })) {
            ADD_FAILURE() << "events waiting: " << core->pendingEventCount();
            return false;
        }
        // Reports still on their way join the batch before the quiet period ends.
        tavrintest::processEvents();
        // A report that arrives meanwhile restarts the quiet period, which the clock then ends too.
        const bool done = tavrintest::waitUntil([&] {
            clock->advance(100);
            return !core->isAnimationInTreeViewUpdate.load();
        });
        if (!done)
            ADD_FAILURE() << "batch still open; registering " << core->isProgressRegisterAnimation.load() << " waiting "
                          << core->pendingEventCount();
        tavrintest::processEvents();
        return done;
    }
    // The rows once every report has been applied: under load the kernel's reports of one change (a
    // folder removed with its contents) can reach two batches, so the clock goes on ending quiet periods.
    bool settlesTo(const QStringList& rows)
    {
        const auto core = pane->eventCore();
        return tavrintest::waitUntil([&] {
            clock->advance(100);
            tavrintest::processEvents();
            return !core->isAnimationInTreeViewUpdate.load() && visiblePaths() == rows;
        });
    }
    QStringList visiblePaths() const
    {
        QStringList paths;
        for (int row = 0; row < pane->treeView()->numberOfRows(); ++row) {
            const auto item = pane->treeView()->itemAtRow(row);
            paths.append(item ? item->fullPath().mid(dir.path().size()) : QStringLiteral("?"));
        }
        return paths;
    }
    // The row the keys act on.
    QString currentRow() const
    {
        const auto item = pane->outlineModel()->itemAtIndex(pane->treeView()->currentIndex());
        return item ? item->fullPath().mid(dir.path().size()) : QStringLiteral("none");
    }
    QString selected() const
    {
        const auto item = pane->lastSelectedTreeItem();
        return item ? item->fullPath().mid(dir.path().size()) : QString();
    }
    // Every announced level of the outline equals its node's children.
    bool modelMatchesTree() const
    {
        std::vector<std::shared_ptr<FileSystemItem>> walk { pane->outlineModel()->rootItem() };
        while (!walk.empty()) {
            const auto n = walk.back();
            walk.pop_back();
            const int announced = pane->outlineModel()->announcedChildCount(n);
            if (announced < 0)
                continue;
            const auto children = n->childrenSnapshot();
            const int actual = children ? int(children->size()) : 0;
            if (announced != actual)
                return false;
            for (int i = 0; i < actual; ++i) {
                if (pane->outlineModel()->announcedChild(n, i) != (*children)[size_t(i)])
                    return false;
                walk.push_back((*children)[size_t(i)]);
            }
        }
        return true;
    }
};

bool treeMove(const QString& from, const QString& to)
{
    return QDir().rename(from, to);
}

// The changes a user makes outside the program, each applied in one batch.
struct treeEventCase {
    const char* name;
    QStringList folders;
    QStringList expanded;
    QString selected;
    std::function<void(treeEventsRig&)> change;
    qint64 events;
    QStringList rows;
    QString selectedAfter;
};

TEST(treeEventsTest, outsideChangesReachTheOutlineInOneBatch)
{
    const QStringList tenNames { "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9" };
    const std::vector<treeEventCase> cases {
        { "ten folders made together appear sorted", { "m" }, {}, QString(),
            [&](treeEventsRig& rig) {
                for (qsizetype i = tenNames.size() - 1; i >= 0; --i)
                    QDir(rig.path()).mkdir(tenNames[i]);
            },
            10, { "", "/f0", "/f1", "/f2", "/f3", "/f4", "/f5", "/f6", "/f7", "/f8", "/f9", "/m" }, QString() },
        { "a folder made and removed before its batch never shows", { "a" }, {}, QString(),
            [](treeEventsRig& rig) {
                QDir(rig.path()).mkdir("brief");
                QDir(rig.path()).rmdir("brief");
            },
            1, { "", "/a" }, QString() },
        { "a renamed folder keeps its place and shows its new name", { "a", "b", "c" }, {}, "b",
            [](treeEventsRig& rig) { treeMove(rig.path("b"), rig.path("zz")); }, 1, { "", "/a", "/zz", "/c" }, "/zz" },
        { "a folder moved into a collapsed empty folder gives it children", { "box", "item" }, {}, QString(),
            [](treeEventsRig& rig) { treeMove(rig.path("item"), rig.path("box/item")); }, 1, { "", "/box" },
            QString() },
        { "moving the last child out empties its folder", { "box/item", "other" }, { "box" }, QString(),
            [](treeEventsRig& rig) { treeMove(rig.path("box/item"), rig.path("item")); }, 1,
            { "", "/box", "/item", "/other" }, QString() },
        { "a folder moved out of the root leaves the tree", { "a", "keep" }, {}, QString(),
            [](treeEventsRig& rig) {
                treeMove(rig.path("a"), rig.path("../") + QFileInfo(rig.path()).fileName() + "-out");
            },
            1, { "", "/keep" }, QString() },
        { "a folder moved into a hidden Trash inside the root leaves the tree", { "a", ".Trash", "keep" }, {},
            QString(), [](treeEventsRig& rig) { treeMove(rig.path("a"), rig.path(".Trash/a")); }, 1, { "", "/keep" },
            QString() },
        { "a folder moved into an ordinary folder named My.Trash moves", { "a", "My.Trash/keep" }, { "My.Trash" },
            QString(), [](treeEventsRig& rig) { treeMove(rig.path("a"), rig.path("My.Trash/a")); }, 1,
            { "", "/My.Trash", "/My.Trash/a", "/My.Trash/keep" }, QString() },
        { "removing the selection's ancestor selects what is left above it", { "a/b/c", "x" }, { "a", "a/b" }, "a/b/c",
            [](treeEventsRig& rig) { QDir(rig.path("a")).removeRecursively(); }, 1, { "", "/x" }, "" },
        { "removing a folder whose name starts the selection's leaves the selection", { "b", "bc" }, {}, "bc",
            [](treeEventsRig& rig) { QDir(rig.path()).rmdir("b"); }, 1, { "", "/bc" }, "/bc" },
        { "a folder removed and made again within one batch stays", { "a", "again" }, {}, QString(),
            [](treeEventsRig& rig) {
                QDir(rig.path()).rmdir("again");
                QDir(rig.path()).mkdir("again");
            },
            1, { "", "/a", "/again" }, QString() },
    };
    for (const treeEventCase& c : cases) {
        SCOPED_TRACE(c.name);
        treeEventsRig rig(c.folders);
        ASSERT_TRUE(rig.waitReady());
        for (const QString& folder : c.expanded)
            ASSERT_TRUE(rig.expand(folder));
        tavrintest::processEvents();
        if (!c.selected.isEmpty()) {
            rig.select(c.selected);
            ASSERT_EQ(rig.selected(), "/" + c.selected);
        }
        c.change(rig);
        ASSERT_TRUE(rig.applyAfter(c.events));
        EXPECT_TRUE(rig.settlesTo(c.rows)) << rig.visiblePaths().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(rig.modelMatchesTree());
        if (!c.selectedAfter.isNull()) {
            EXPECT_TRUE(tavrintest::waitUntil([&] { return rig.selected() == c.selectedAfter; }))
                << rig.selected().toStdString();
        }
    }
}

// A collapsed, empty folder that gains a child from outside shows a disclosure triangle that the
// keys open, and loses it with its last child; the other rows stay as they were, open ones open.
// Without the model tester: the collapsed folder's rows stay unread, as in the window.
TEST(treeEventsTest, triangleFollowsTheChildrenMadeOrMovedInAndOut)
{
    struct row {
        const char* name;
        QStringList folders;
        std::function<void(treeEventsRig&)> in;
        std::function<void(treeEventsRig&)> out;
        QStringList rowsBefore;
    };
    const std::vector<row> rows {
        { "a folder moved in and out again", { "box", "item", "open/x", "other" },
            [](treeEventsRig& rig) { treeMove(rig.path("item"), rig.path("box/item")); },
            [](treeEventsRig& rig) { treeMove(rig.path("box/item"), rig.path("item")); },
            { "", "/box", "/item", "/open", "/open/x", "/other" } },
        { "a folder made inside and removed again", { "box", "open/x", "other" },
            [](treeEventsRig& rig) { QDir(rig.path()).mkdir("box/item"); },
            [](treeEventsRig& rig) { QDir(rig.path()).rmdir("box/item"); },
            { "", "/box", "/open", "/open/x", "/other" } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        treeEventsRig rig(r.folders, false);
        ASSERT_TRUE(rig.waitReady());
        ASSERT_TRUE(rig.expand("open"));
        treeOutlineModel* model = rig.pane->outlineModel();
        const auto boxHasTriangle = [&] { return model->hasChildren(model->indexOfItem(rig.node("box"))); };
        // The empty folder is listed (drawn), so its emptiness is known, and watched.
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            const auto box = rig.node("box");
            return box && box->state() != FileSystemItem::childrenState::notMade;
        }));
        ASSERT_TRUE(rig.waitWatched("box"));
        rig.select("other");
        ASSERT_EQ(rig.visiblePaths(), r.rowsBefore);
        EXPECT_FALSE(boxHasTriangle());

        r.in(rig);
        ASSERT_TRUE(rig.applyAfter(1));
        EXPECT_TRUE(rig.settlesTo({ "", "/box", "/open", "/open/x", "/other" }))
            << rig.visiblePaths().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(tavrintest::waitUntil(boxHasTriangle));
        EXPECT_TRUE(rig.modelMatchesTree());
        // As a user opens it: Right on the folder's row, then Down to its child.
        rig.select("box");
        EXPECT_EQ(rig.selected(), "/box");
        EXPECT_EQ(rig.currentRow(), "/box");
        QTest::keyClick(rig.pane->treeView(), Qt::Key_Right);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return rig.visiblePaths().contains("/box/item"); }))
            << rig.visiblePaths().join(QLatin1Char(',')).toStdString() << " current " << rig.currentRow().toStdString()
            << " box expanded " << rig.pane->treeView()->isItemExpanded(rig.node("box"));
        QTest::keyClick(rig.pane->treeView(), Qt::Key_Down);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return rig.selected() == "/box/item"; }))
            << rig.selected().toStdString();
        rig.select("other");

        r.out(rig);
        ASSERT_TRUE(rig.applyAfter(1));
        EXPECT_TRUE(rig.settlesTo(r.rowsBefore)) << rig.visiblePaths().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !boxHasTriangle(); }));
        EXPECT_TRUE(rig.modelMatchesTree());
        EXPECT_EQ(rig.selected(), "/other");
    }
}

TEST(treeEventsTest, renamingTheRootKeepsRowsAndMovesEveryPath)
{
    treeEventsRig rig({ "a/b", "c" });
    ASSERT_TRUE(rig.waitReady());
    ASSERT_TRUE(rig.expand("a"));
    const QString before = rig.path();
    const QString after = before + "-renamed";
    ASSERT_TRUE(treeMove(before, after));
    ASSERT_TRUE(rig.applyAfter(1));
    EXPECT_EQ(rig.pane->itemManager()->rootPath(), after);
    QStringList rows;
    for (int row = 0; row < rig.pane->treeView()->numberOfRows(); ++row)
        rows.append(rig.pane->treeView()->itemAtRow(row)->fullPath());
    EXPECT_EQ(rows, QStringList({ after, after + "/a", after + "/a/b", after + "/c" }));
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        const auto presenter = rig.pane->eventCore()->presenter();
        // Started on its own queue: a folder made before its watch would go unseen.
        return presenter && presenter->path() == after && presenter->isWatching();
    }));
    // The new place is watched: a folder made there shows.
    QDir(after).mkdir("d");
    ASSERT_TRUE(rig.applyAfter(1));
    EXPECT_TRUE(rig.pane->itemManager()->itemInChildrenAtPath(after + "/d"));
    QDir(after).removeRecursively();
}

// Reports called directly, as the presenter's queue would: what each one registers.
TEST(treeEventsTest, presenterReportsBecomeTheirEvents)
{
    treeEventsRig rig({ "a", "b", ".hidden", "My.Trash" });
    ASSERT_TRUE(rig.waitReady());
    QFile file(rig.path("plain.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // No batch runs meanwhile: only the clock would end it.
    const auto core = rig.pane->eventCore();
    rig.pane->eventCore()->presenter()->stop();
    // Reports already on their way (the folders just made, under load) land now, not in a row's batch.
    rig.pane->eventCore()->presenter()->queue()->sync([] {});
    tavrintest::processEvents();
    struct row {
        const char* name;
        std::function<void(treeEventCore&)> report;
        QList<int> categories;
    };
    const QString home = platform::homeTrashFilesPath();
    const std::vector<row> rows {
        { "a hidden entry changed", [&](treeEventCore& c) { c.presentedSubitemDidChangeAtURL(rig.path(".hidden")); },
            {} },
        { "a file changed", [&](treeEventCore& c) { c.presentedSubitemDidChangeAtURL(rig.path("plain.txt")); }, {} },
        { "a listed folder changed", [&](treeEventCore& c) { c.presentedSubitemDidChangeAtURL(rig.path("a")); },
            { FBEventItem::modifyCategory } },
        { "a listed folder gone", [&](treeEventCore& c) { c.presentedSubitemDidChangeAtURL(rig.path("gone")); }, {} },
        { "a folder appeared", [&](treeEventCore& c) { c.presentedSubitemDidAppearAtURL(rig.path("new")); },
            { FBEventItem::addCategory } },
        { "an entry of an unlisted folder",
            [&](treeEventCore& c) { c.presentedSubitemDidAppearAtURL(rig.path("zz/q")); }, {} },
        { "a move inside the root",
            [&](treeEventCore& c) { c.presentedSubitemAtURLDidMoveToURL(rig.path("a"), rig.path("My.Trash")); },
            { FBEventItem::moveCategory } },
        { "a move in from an unwatched place",
            [&](treeEventCore& c) { c.presentedSubitemAtURLDidMoveToURL(QString(), rig.path("b")); },
            { FBEventItem::addCategory } },
        { "a move to a hidden name",
            [&](treeEventCore& c) { c.presentedSubitemAtURLDidMoveToURL(rig.path("b"), rig.path(".hidden")); },
            { FBEventItem::removeCategory } },
        { "the root moved into the Trash", [&](treeEventCore& c) { c.presentedItemDidMoveToURL(home + "/x"); }, {} },
        { "the root moved", [&](treeEventCore& c) { c.presentedItemDidMoveToURL(rig.path() + "-moved"); },
            { FBEventItem::rootMovedCategory } },
        { "the root deleted", [&](treeEventCore& c) { c.accommodatePresentedItemDeletion(); }, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        core->dropProcessItems();
        r.report(*core);
        const auto taken = core->takeProcessItems();
        QList<int> categories;
        if (taken && taken->items()) {
            for (const FBEventItem& event : *taken->items())
                categories.append(event.eventCategory());
        }
        EXPECT_EQ(categories, r.categories);
    }
    tavrintest::processEvents();
    core->dropProcessItems();
}

TEST(treeEventsTest, anAbortEndsTheBatchWithOneStopAndNoLaterChange)
{
    for (const bool duringApply : { false, true }) {
        SCOPED_TRACE(duringApply ? "while applying" : "while gathering");
        treeEventsRig rig({ "a" });
        ASSERT_TRUE(rig.waitReady());
        const auto core = rig.pane->eventCore();
        int stops = 0;
        QDir(rig.path()).mkdir("b");
        ASSERT_TRUE(tavrintest::waitUntil([&] { return core->pendingEventCount() >= 1; }));
        if (duringApply) {
            // The first row edit of the batch asks for a new root.
            QObject::connect(
                rig.pane->outlineModel(), &QAbstractItemModel::rowsInserted, rig.pane.get(),
                [&] { rig.pane->stopAnimationWithHandler([&] { ++stops; }); }, Qt::SingleShotConnection);
        } else {
            rig.pane->stopAnimationWithHandler([&] { ++stops; });
        }
        tavrintest::processEvents();
        // The registration's end reaches the main thread from a worker and may start the quiet
        // period after a first step of the clock: the clock steps until the batch has ended.
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            rig.clock->advance(100);
            return !core->isAnimationInTreeViewUpdate.load();
        }));
        tavrintest::processEvents();
        EXPECT_EQ(stops, 1);
        EXPECT_TRUE(rig.modelMatchesTree());
        const QStringList rows = rig.visiblePaths();
        QDir(rig.path()).mkdir("c");
        rig.clock->advance(200);
        tavrintest::processEvents();
        EXPECT_EQ(rig.visiblePaths(), rows);
        EXPECT_EQ(stops, 1);
    }
}

TEST(treeEventsTest, selectionMovesAboveARemovedRow)
{
    treeEventsRig rig({ "a", "b", "c", "d", "e", "f" });
    ASSERT_TRUE(rig.waitReady());
    struct row {
        int removed;
        int selected;
    };
    // Row 0 is the root; rows 1..6 the folders.
    for (const row& r : { row { -1, 1 }, row { 0, 1 }, row { 1, 1 }, row { 2, 1 }, row { 5, 4 }, row { 40, 6 } }) {
        SCOPED_TRACE(r.removed);
        rig.pane->selectUpperItemAtIndex(r.removed);
        EXPECT_EQ(rig.pane->treeView()->selectedRow(), r.selected);
    }
}

TEST(treeEventsTest, badInputLeavesAConsistentTree)
{
    struct row {
        const char* name;
        std::function<void(treeEventsRig&)> change;
    };
    const std::vector<row> rows {
        { "the root deleted", [](treeEventsRig& rig) { QDir(rig.path()).removeRecursively(); } },
        { "a name with a newline", [](treeEventsRig& rig) { QDir(rig.path()).mkdir("line\nbreak"); } },
        { "a name that is not UTF-8",
            [](treeEventsRig& rig) {
                const QByteArray name = QFile::encodeName(rig.path()) + QByteArray("/bad\xff\xfe");
                ::mkdir(name.constData(), 0755);
            } },
        { "a link loop", [](treeEventsRig& rig) { QFile::link(rig.path("a"), rig.path("a/loop")); } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        treeEventsRig rig({ "a" });
        ASSERT_TRUE(rig.waitReady());
        ASSERT_TRUE(rig.expand("a"));
        r.change(rig);
        // Whatever arrives is applied; the tree and the outline agree afterwards.
        tavrintest::waitUntil([&] { return rig.pane->eventCore()->pendingEventCount() > 0; }, 1000);
        ASSERT_TRUE(rig.applyAfter(0));
        EXPECT_TRUE(rig.modelMatchesTree());
    }
}

TEST(treeEventsTest, manyFoldersMadeWhileRowsOpenEndInLine)
{
    // Without the model tester, which checks a whole level at each inserted row: thousands of rows
    // would cost it quadratic time. The outline is compared with the tree at the end.
    treeEventsRig rig({ "open/a", "open/b" }, false);
    ASSERT_TRUE(rig.waitReady());
    std::atomic<bool> done { false };
    std::thread maker([&] {
        for (int i = 0; i < 5000; ++i)
            QDir(rig.path()).mkdir(QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')));
        done = true;
    });
    // The main thread keeps opening and closing a row meanwhile, and ends a batch now and then.
    QElapsedTimer step;
    step.start();
    while (!done) {
        tavrintest::processEvents();
        if (step.elapsed() < 50)
            continue;
        step.restart();
        if (const auto open = rig.node("open")) {
            if (rig.pane->treeView()->isItemExpanded(open))
                rig.pane->treeView()->collapse(rig.pane->outlineModel()->indexOfItem(open));
            else
                rig.pane->treeView()->expandItem(open);
        }
        rig.clock->advance(100);
    }
    maker.join();
    // Every folder shows once the last reports have arrived and their batch is applied.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            tavrintest::processEvents();
            rig.clock->advance(100);
            const auto root = rig.pane->itemManager()->rootItem();
            return root && root->numberOfChildren() == 5001
                && !rig.pane->eventCore()->isAnimationInTreeViewUpdate.load();
        },
        30000));
    tavrintest::processEvents();
    EXPECT_TRUE(rig.modelMatchesTree());
}

} // namespace
