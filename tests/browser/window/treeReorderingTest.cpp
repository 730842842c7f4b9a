/*
 * Checks that a before-and-after pair of child lists turns into the right row edits in an outline.
 * The reordering code is run first against a recorder that logs the edits it accepts, then against
 * the real model and view with Qt's model tester attached. In most cases the node tree is given
 * its target children before the outline is told, so a test has to read the outline's own rows to
 * see whether they followed. The last test saves expanded rows as paths and restores them, where
 * the order of the paths matters.
 */
#include "browser/window/browserTreeView.h"
#include "browser/window/treeOutlineModel.h"

#include "items/FileSystemItem.h"
#include "testHelpers.h"

#include <QAbstractItemModelTester>
#include <QDir>

#include <gtest/gtest.h>

namespace {

using treeNodeList = QList<std::shared_ptr<FileSystemItem>>;

// Folders made on disk once per test (nodes need real paths), wired into a tree by hand.
struct treeReorderNodes {
    // Declared before root, so it is destroyed after root has been released.
    tavrintest::ListedTempDir dir;
    std::shared_ptr<FileSystemItem> root;

    treeReorderNodes() { root = FileSystemItem::initWithPath(dir.path()); }
    // The name is relative to the temporary directory, not to parent, so a nested node needs the
    // full "P/A" and a parent that matches it. The tests set the child lists themselves with
    // setChildren.
    std::shared_ptr<FileSystemItem> make(const QString& name, const std::shared_ptr<FileSystemItem>& parent)
    {
        QDir(dir.path()).mkpath(name);
        return FileSystemItem::initWithPath(dir.filePath(name), parent);
    }
};

// Joins the last path components in list order, with "-" for a null item, so comparing two results
// checks order as well as membership.
QString treeReorderNames(const treeNodeList& items)
{
    QStringList names;
    for (const auto& item : items)
        names.append(item ? item->fullPath().section(QLatin1Char('/'), -1) : QStringLiteral("-"));
    return names.join(QLatin1Char(','));
}

// Records each row edit the reordering asks for and keeps its own rows per parent, refusing the
// edits a real outline would refuse.
class treeReorderRecorder : public outlineReorderingView {
public:
    QStringList log;
    // Keyed by the parent's raw pointer, which the map does not own. Looking up a parent that has
    // no entry yet creates an empty list.
    std::map<FileSystemItem*, treeNodeList> rows;

    void beginUpdates() override { log.append(QStringLiteral("begin")); }
    void endUpdates() override { log.append(QStringLiteral("end")); }
    bool insertItemAtIndex(const std::shared_ptr<FileSystemItem>& item, int index,
        const std::shared_ptr<FileSystemItem>& parent) override
    {
        treeNodeList& list = rows[parent.get()];
        // An index equal to the size is accepted and appends. A refused edit returns before
        // logging, so the log holds successful edits only.
        if (index > list.size())
            return false;
        list.insert(index, item);
        log.append(QStringLiteral("insert %1 %2").arg(name(item)).arg(index));
        return true;
    }
    bool moveItemAtIndex(int fromIndex, const std::shared_ptr<FileSystemItem>& fromParent, int toIndex,
        const std::shared_ptr<FileSystemItem>& toParent) override
    {
        treeNodeList& from = rows[fromParent.get()];
        treeNodeList& to = rows[toParent.get()];
        // The target index counts rows after the item has been taken out. Within one parent of
        // three rows the highest target is therefore 2, while moving into another parent with
        // three rows may use 3.
        const qsizetype room = &from == &to ? to.size() - 1 : to.size();
        if (fromIndex >= from.size() || toIndex > room)
            return false;
        // The item is taken out before it is inserted, since both references may name the same
        // list. Both stay valid because adding a key to a std::map does not move its other values.
        const auto item = from.takeAt(fromIndex);
        to.insert(toIndex, item);
        log.append(QStringLiteral("move %1 %2:%3 -> %4:%5")
                       .arg(name(item), name(fromParent))
                       .arg(fromIndex)
                       .arg(name(toParent))
                       .arg(toIndex));
        return true;
    }
    bool removeItemAtIndex(int index, const std::shared_ptr<FileSystemItem>& parent) override
    {
        treeNodeList& list = rows[parent.get()];
        if (index >= list.size())
            return false;
        log.append(QStringLiteral("remove %1 %2").arg(name(list.takeAt(index))).arg(index));
        return true;
    }
    void reloadItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren) override
    {
        // A trailing "+" marks a reload that includes children. The recorded rows are left as they
        // were, so after a reload they still show the state before it.
        log.append(QStringLiteral("reload %1%2").arg(name(item), reloadChildren ? QStringLiteral("+") : QString()));
    }

    static QString name(const std::shared_ptr<FileSystemItem>& item)
    {
        return item ? item->fullPath().section(QLatin1Char('/'), -1) : QStringLiteral("-");
    }
};

// The rows the model announces under parent, by name.
QString treeReorderRows(const treeOutlineModel& model, const std::shared_ptr<FileSystemItem>& parent)
{
    treeNodeList rows;
    // Counts and reads through the model, not the node's children, which may already hold the
    // target state while the rows lag behind.
    for (int i = 0; i < model.announcedChildCount(parent); ++i)
        rows.append(model.announcedChild(parent, i));
    return treeReorderNames(rows);
}

// The real model under the model tester, in an outline on screen with the root and the given rows open.
struct treeReorderShownOutline {
    treeOutlineModel model;
    // Members are destroyed in reverse order, so the view and then the tester go before the model
    // they point to. In Fatal mode an inconsistent model signal ends the test program at once.
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::Fatal };
    browserTreeView view;

    treeReorderShownOutline(const std::shared_ptr<FileSystemItem>& root, const treeNodeList& open)
    {
        view.setOutlineModel(&model);
        view.resize(300, 400);
        view.show();
        model.setRootItem(root);
        view.expandItem(root);
        tavrintest::processEvents();
        // Callers list a parent before its child, as in { P, B }, so the child's row is already
        // showing when its turn comes.
        for (const auto& item : open)
            view.expandItem(item);
        tavrintest::processEvents();
    }
};

} // namespace

TEST(treeReorderingTest, setsBecomeMovesInsertionsAndRemovalsOnARecordingOutline)
{
    treeReorderNodes nodes;
    const auto P = nodes.make(QStringLiteral("P"), nodes.root);
    const auto Q = nodes.make(QStringLiteral("Q"), nodes.root);
    const auto A = nodes.make(QStringLiteral("P/A"), P);
    const auto B = nodes.make(QStringLiteral("P/B"), P);
    const auto C = nodes.make(QStringLiteral("P/C"), P);
    const auto Q1 = nodes.make(QStringLiteral("Q/Q1"), Q);

    struct reorderCase {
        const char* name;
        treeNodeList origin;
        std::shared_ptr<FileSystemItem> originParent;
        treeNodeList target;
        std::shared_ptr<FileSystemItem> targetParent;
        treeNodeList targetRowsBefore;
        QStringList log;
    };
    // In "drop the middle", A is already in place, C moves from 2 to 1 and gives A,C,B, so B is
    // removed at 2 and not at its old row 1. In "across parents", B is missing from the target but
    // gets no removal, because its parent P is not the target parent.
    const reorderCase cases[] = {
        { "rotate", { A, B, C }, P, { C, A, B }, P, {}, { "begin", "move C P:2 -> P:0", "end" } },
        { "drop the middle", { A, B, C }, P, { A, C }, P, {}, { "begin", "move C P:2 -> P:1", "remove B 2", "end" } },
        { "insert in the middle", { A, C }, P, { A, B, C }, P, {}, { "begin", "insert B 1", "end" } },
        { "across parents", { A, B }, P, { Q1, A }, Q, { Q1 }, { "begin", "move A P:0 -> Q:1", "end" } },
    };
    for (const reorderCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        // The tree already holds the target state, as it does when the outline is told.
        rc.targetParent->setChildren(std::vector<std::shared_ptr<FileSystemItem>>(rc.target.begin(), rc.target.end()));
        treeReorderRecorder outline;
        outline.rows[rc.originParent.get()] = rc.origin;
        // With a single parent this assignment would replace the origin rows just stored with the
        // empty targetRowsBefore.
        if (rc.originParent != rc.targetParent)
            outline.rows[rc.targetParent.get()] = rc.targetRowsBefore;
        StateSavingExtensions::reorderingWithItemSets(outline,
            { FBOutlineViewItemSet { rc.originParent, rc.origin, rc.targetParent, rc.target, {} } }, nullptr);
        EXPECT_EQ(outline.log, rc.log);
        EXPECT_EQ(treeReorderNames(outline.rows[rc.targetParent.get()]), treeReorderNames(rc.target));
    }

    // Reload items get their rows reloaded with children; a missing parent does nothing.
    {
        treeReorderRecorder outline;
        outline.rows[P.get()] = { A, B };
        StateSavingExtensions::reorderingWithOriginItems(outline, { A, B }, P, { A, B }, P, { B }, nullptr);
        // Equal origin and target lists give no row edits, so the reload is the whole log. This
        // call, unlike the one taking item sets, adds no begin and end.
        EXPECT_EQ(outline.log, QStringList { "reload B+" });
        outline.log.clear();
        StateSavingExtensions::reorderingWithOriginItems(outline, { A }, nullptr, { A }, P, {}, nullptr);
        StateSavingExtensions::reorderingWithItemSets(outline, {}, nullptr);
        EXPECT_TRUE(outline.log.isEmpty());
    }

    // An outline that disagrees with the description: the step is skipped and the parents' rows
    // follow their nodes, each once.
    {
        treeReorderRecorder outline;
        outline.rows[P.get()] = { A };
        StateSavingExtensions::reorderingWithOriginItems(outline, { A, C }, P, { C, A }, P, {}, nullptr);
        // The first step wants C from row 1, but the recorder has one row, so the move is refused
        // and P is reloaded at the end.
        EXPECT_EQ(outline.log.last(), QStringLiteral("reload P+"));
        outline.log.clear();
        outline.rows[P.get()] = {};
        StateSavingExtensions::reorderingWithOriginItems(outline, { C }, P, { C }, Q, {}, nullptr);
        // P has no rows, so moving C out of row 0 is refused. Both parents are then reloaded,
        // origin first.
        EXPECT_EQ(outline.log, (QStringList { "reload P+", "reload Q+" }));
    }

    // The handler is asked before every step; a stop ends the set, and the group still closes once.
    {
        treeReorderRecorder outline;
        outline.rows[P.get()] = { A, B, C };
        int asked = 0;
        StateSavingExtensions::reorderingWithItemSets(outline, { FBOutlineViewItemSet { P, { A, B, C }, P, { C, B }, {} } },
            [&](const std::shared_ptr<FileSystemItem>& object, qint64 index, bool enumerationStop, bool* stop) {
                EXPECT_EQ(object, nullptr);
                // The index is 0 on both calls, so it does not count steps.
                EXPECT_EQ(index, 0);
                EXPECT_FALSE(enumerationStop);
                *stop = ++asked == 2;
            });
        // The first step gives C,A,B. The second question stops the set, so B is not moved up and
        // A is not removed.
        EXPECT_EQ(outline.log, (QStringList { "begin", "move C P:2 -> P:0", "end" }));
        EXPECT_EQ(asked, 2);
    }
}

TEST(treeReorderingTest, theRealModelFollowsTheSameSetsUnderTheModelTester)
{
    treeReorderNodes nodes;
    const auto P = nodes.make(QStringLiteral("P"), nodes.root);
    const auto Q = nodes.make(QStringLiteral("Q"), nodes.root);
    const auto A = nodes.make(QStringLiteral("P/A"), P);
    const auto B = nodes.make(QStringLiteral("P/B"), P);
    const auto C = nodes.make(QStringLiteral("P/C"), P);
    const auto Q1 = nodes.make(QStringLiteral("Q/Q1"), Q);
    nodes.root->setChildren({ P, Q });
    P->setChildren({ A, B, C });
    Q->setChildren({ Q1 });

    treeReorderShownOutline shown(nodes.root, { P, Q });
    treeOutlineModel& model = shown.model;
    browserTreeView& view = shown.view;
    const auto rowsOf = [&](const std::shared_ptr<FileSystemItem>& parent) { return treeReorderRows(model, parent); };
    ASSERT_EQ(rowsOf(P), QStringLiteral("A,B,C"));
    // A persistent index follows B while its row is moved, but would turn invalid if the row were
    // removed and inserted again. It starts at row 1.
    const QPersistentModelIndex bIndex(model.indexOfItem(B));

    // Sets the children of the target parent only. When the parents differ, the caller must first
    // update the origin parent's children.
    const auto apply = [&](const treeNodeList& origin, const std::shared_ptr<FileSystemItem>& originParent,
                           const treeNodeList& target, const std::shared_ptr<FileSystemItem>& targetParent) {
        targetParent->setChildren(std::vector<std::shared_ptr<FileSystemItem>>(target.begin(), target.end()));
        StateSavingExtensions::reorderingWithItemSets(
            view, { FBOutlineViewItemSet { originParent, origin, targetParent, target, {} } }, nullptr);
        tavrintest::processEvents();
    };
    apply({ A, B, C }, P, { C, A, B }, P);
    EXPECT_EQ(rowsOf(P), QStringLiteral("C,A,B"));
    EXPECT_EQ(bIndex.row(), 2);
    // Starts from the rows the previous call left, as do the calls after it. B goes from row 2 to
    // 1, then A is removed.
    apply({ C, A, B }, P, { C, B }, P);
    EXPECT_EQ(rowsOf(P), QStringLiteral("C,B"));
    EXPECT_EQ(bIndex.row(), 1);
    apply({ C, B }, P, { C, A, B }, P);
    EXPECT_EQ(rowsOf(P), QStringLiteral("C,A,B"));
    // A leaves P in the tree here, because the next call gives new children to Q alone.
    P->setChildren({ C, B });
    apply({ C, A, B }, P, { Q1, A }, Q);
    EXPECT_EQ(rowsOf(P), QStringLiteral("C,B"));
    EXPECT_EQ(rowsOf(Q), QStringLiteral("Q1,A"));
    EXPECT_EQ(model.parent(model.indexOfItem(A)), model.indexOfItem(Q));

    // A listing that changed a folder's children: rows follow with inserts, removals and a re-order.
    const auto D = nodes.make(QStringLiteral("Q/D"), Q);
    Q->setChildren({ D, A });
    // No before-and-after lists are passed here: the model has to bring its rows from Q1,A to D,A
    // from the node's children alone.
    model.reloadItem(Q, true);
    EXPECT_EQ(rowsOf(Q), QStringLiteral("D,A"));
    Q->setChildren({ A, Q1, D });
    model.reloadItem(Q, true);
    EXPECT_EQ(rowsOf(Q), QStringLiteral("A,Q1,D"));

    // A folder whose children appear gets its disclosure triangle through the reload with children.
    EXPECT_FALSE(model.hasChildren(model.indexOfItem(Q1)) && model.rowCount(model.indexOfItem(Q1)) > 0);
    // The check above fails only if Q1 reports children and also has rows, so a folder may claim
    // children before they are listed.
    const auto deep = nodes.make(QStringLiteral("Q/Q1/deep"), Q1);
    Q1->setChildren({ deep });
    model.reloadItem(Q1, true);
    EXPECT_TRUE(model.hasChildren(model.indexOfItem(Q1)));

    // The out-of-range fallback leaves the outline showing the tree.
    StateSavingExtensions::reorderingWithOriginItems(view, { A }, P, { A, B, C, D }, P, {}, nullptr);
    // P's children in the tree are still C,B, so the lists passed above match neither the tree nor
    // the rows. What must survive is the root and its two rows, P and Q.
    EXPECT_EQ(model.rootItem(), nodes.root);
    EXPECT_EQ(model.rowCount(model.indexOfItem(nodes.root)), 2);
}

TEST(treeReorderingTest, anEditTheOutlineRefusesKeepsOpenRowsOpen)
{
    treeReorderNodes nodes;
    const auto P = nodes.make(QStringLiteral("P"), nodes.root);
    const auto Q = nodes.make(QStringLiteral("Q"), nodes.root);
    // P's folders A, B, C and D; B holds a folder of its own.
    treeNodeList level;
    for (const char* name : { "A", "B", "C", "D" })
        level.append(nodes.make(QStringLiteral("P/") + QLatin1String(name), P));
    const auto B = level[1];
    const auto inner = nodes.make(QStringLiteral("P/B/inner"), B);
    nodes.root->setChildren({ P, Q });
    // C and D exist on disk but are left out of P at first, so the outline opens with A and B.
    P->setChildren({ level[0], B });
    B->setChildren({ inner });

    treeReorderShownOutline shown(nodes.root, { P, B });
    treeOutlineModel& model = shown.model;
    browserTreeView& view = shown.view;
    // Turns invalid if the row of inner is ever removed or the model is reset, so the later
    // comparison shows that the row survived the refused edits.
    const QPersistentModelIndex innerIndex(model.indexOfItem(inner));
    ASSERT_TRUE(innerIndex.isValid());

    // The tree gained C and D, and the description leaves out B, which the outline shows: its
    // insertion is refused, and so are those after it, beyond the rows the description knows.
    P->setChildren(std::vector<std::shared_ptr<FileSystemItem>>(level.begin(), level.end()));
    StateSavingExtensions::reorderingWithOriginItems(view, { level[0] }, P, level, P, {}, nullptr);
    tavrintest::processEvents();
    EXPECT_EQ(treeReorderRows(model, P), QStringLiteral("A,B,C,D"));
    for (const auto& open : { nodes.root, P, B }) {
        SCOPED_TRACE(treeReorderNames({ open }).toStdString());
        // Expansion is asked for by index and by item, and the two answers must agree.
        EXPECT_TRUE(view.isExpanded(model.indexOfItem(open)));
        EXPECT_TRUE(view.isItemExpanded(open));
    }
    EXPECT_EQ(innerIndex, model.indexOfItem(inner));
    // With everything open the rows are root 0, P 1, A 2, B 3, inner 4, C 5, D 6 and Q 7. If B had
    // closed, inner would have no row and Q would be at 6.
    EXPECT_EQ(view.rowForItem(inner), 4);
    EXPECT_EQ(view.itemAtRow(7), Q);
}

TEST(treeReorderingTest, expandedRowsAreSavedAsPathsAndRestoredParentsFirst)
{
    treeReorderNodes nodes;
    const auto P = nodes.make(QStringLiteral("P"), nodes.root);
    const auto A = nodes.make(QStringLiteral("P/A"), P);
    const auto inner = nodes.make(QStringLiteral("P/A/inner"), A);
    const auto Z = nodes.make(QStringLiteral("Z"), nodes.root);
    nodes.root->setChildren({ P, Z });
    P->setChildren({ A });
    A->setChildren({ inner });

    treeOutlineModel model;
    browserTreeView view;
    view.setOutlineModel(&model);
    model.setRootItem(nodes.root);
    view.expandItem(nodes.root);
    tavrintest::processEvents();
    EXPECT_EQ(StateSavingExtensions::expandedItems(view), QStringList { nodes.root->fullPath() });

    // Only P has a row: expanding it reveals A, which the next path then finds.
    StateSavingExtensions::restoreExpandedStateWithArray(
        view, { P->fullPath(), A->fullPath(), nodes.dir.filePath(QStringLiteral("nowhere")) });
    // The saved paths come out parents first, the order restoring needs. The path that matches no
    // node is passed over without disturbing the others.
    EXPECT_EQ(StateSavingExtensions::expandedItems(view), (QStringList { nodes.root->fullPath(), P->fullPath(), A->fullPath() }));
    // The rows are root, P, A, inner and Z.
    EXPECT_EQ(view.numberOfRows(), 5);
    EXPECT_EQ(view.rowForItem(inner), 3);
    EXPECT_EQ(view.itemAtRow(4), Z);

    // A child listed before its parent is expanded only if its row exists at that moment.
    view.collapse(model.indexOfItem(A));
    // A was collapsed as well, since a tree view remembers open rows inside a closed parent and A
    // would come back open with P.
    view.collapse(model.indexOfItem(P));
    StateSavingExtensions::restoreExpandedStateWithArray(view, { A->fullPath(), P->fullPath() });
    // A's path came while P was closed, so it had no row and was skipped. It is not tried again
    // once P opens, so A shows but stays closed.
    EXPECT_EQ(StateSavingExtensions::expandedItems(view), (QStringList { nodes.root->fullPath(), P->fullPath() }));
}
