// Dropping on the folder tree: where a point of a row proposes the drop, how the pane base's rules
// retarget it, and real drop events between rows, onto a row and onto the empty area.

#include "browser/content/FBDraggingInfos.h"
#include "browser/content/paneDragOperations.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/treeOutlineModel.h"
#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/treeItemCodes.h"
#include "testHelpers.h"
#include "treePaneFakes.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using treepanetest::treePaneRig;

namespace {

// The pane base's rules as the tree reaches them: an answer set by the test, and what was asked.
class treeDragRules : public paneDragOperations {
public:
    int operation = dragOperationCopy;
    bool dropOnItem = true;
    QStringList proposed;
    struct request {
        QString path;
        qint64 childIndex;
        bool isDropOn;
    };
    QList<request> drops;
    int writes = 0;

    bool writeItems(const QList<std::shared_ptr<FileListItem>>& items, QMimeData* mimeData) override
    {
        ++writes;
        QList<QUrl> urls;
        for (const auto& item : items)
            urls.append(QUrl::fromLocalFile(item->fullPath()));
        mimeData->setUrls(urls);
        return !items.isEmpty();
    }
    int determineDragOperation(const FBDraggingInfos& infos, bool* canDropOnItem) override
    {
        proposed.append(QStringLiteral("%1 %2")
                            .arg(infos.proposedItem.lock() ? infos.proposedItem.lock()->fullPath() : QString())
                            .arg(infos.proposedIndex));
        *canDropOnItem = dropOnItem;
        return operation;
    }
    bool acceptDrop(const QMimeData*, const std::shared_ptr<FileListItem>& item, qint64 childIndex,
        const std::shared_ptr<treeItemManager>&, bool isDropOn) override
    {
        drops.append({ item ? item->fullPath() : QString(), childIndex, isDropOn });
        return true;
    }
};

struct treeDragRig : treePaneRig {
    treeDragRules rules;
    bool ready = false;
    treeDragRig()
        : treePaneRig({ QStringLiteral("a"), QStringLiteral("b") })
    {
        pane->setDragOperations(&rules);
        setRoot(treeStatusRootFromSidebar);
        ready = waitRootShown() && waitHandOvers(1) && pane->findRowAtPath(path(QStringLiteral("b"))) > 0;
    }
    ~treeDragRig() { waitListingsEnded(); }
    QRect rowRect(const QString& relative) const
    {
        const int row = pane->findRowAtPath(path(relative));
        return pane->treeView()->visualRect(pane->outlineModel()->indexAtVisibleRow(row));
    }
    // Moves a drag of one file over the point and drops it there; whether the drop was taken.
    bool dropAt(const QPoint& point)
    {
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/elsewhere/a4.cbz")) });
        QWidget* viewport = pane->treeView()->viewport();
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }
};

} // namespace

TEST(treeDraggingTest, aPointOfARowProposesByItsQuarter)
{
    using zone = treeViewController::dropZone;
    struct zoneCase {
        int y;
        zone expected;
    };
    // A row from 20 to 39 (height 20): its top quarter ends before 25, its bottom quarter starts at 35.
    for (const zoneCase& c : { zoneCase { 20, zone::top }, zoneCase { 24, zone::top }, zoneCase { 25, zone::middle },
             zoneCase { 34, zone::middle }, zoneCase { 35, zone::bottom }, zoneCase { 39, zone::bottom } })
        EXPECT_EQ(treeViewController::dropZoneAt(c.y, 20, 20), c.expected) << c.y;

    const auto parent = FileSystemItem::initWithPath(QStringLiteral("/shelf"));
    const auto node = FileSystemItem::initWithPath(QStringLiteral("/shelf/b"), parent);
    struct proposalCase {
        zone where;
        bool expanded;
        std::shared_ptr<FileSystemItem> item;
        qint64 childIndex;
    };
    const proposalCase cases[] = {
        { zone::middle, false, node, -1 },
        { zone::top, false, parent, 3 },
        { zone::bottom, false, parent, 4 },
        { zone::bottom, true, node, 0 },
    };
    for (const proposalCase& c : cases) {
        const auto proposal = treeViewController::proposeDrop(c.where, node, parent, 3, c.expanded);
        EXPECT_EQ(proposal.item, c.item);
        EXPECT_EQ(proposal.childIndex, c.childIndex);
    }
    // The root row has no parent: every part of it proposes the root itself.
    for (const zone where : { zone::top, zone::middle, zone::bottom }) {
        const auto proposal = treeViewController::proposeDrop(where, parent, nullptr, -1, true);
        EXPECT_EQ(proposal.item, parent);
        EXPECT_EQ(proposal.childIndex, -1);
    }
}

TEST(treeDraggingTest, dropsGoIntoTheFolderThatHoldsTheRowsTheRowOrTheRoot)
{
    treeDragRig rig;
    ASSERT_TRUE(rig.ready);
    const QRect b = rig.rowRect(QStringLiteral("b"));
    struct dropCase {
        const char* what;
        QPoint point;
        QString into;
    };
    const dropCase cases[] = {
        { "between a and b", QPoint(b.center().x(), b.top() + 1), rig.path() },
        { "onto b", b.center(), rig.path(QStringLiteral("b")) },
        { "onto the empty area", QPoint(b.center().x(), rig.pane->treeView()->viewport()->height() - 4), rig.path() },
    };
    for (const dropCase& c : cases) {
        SCOPED_TRACE(c.what);
        rig.rules.drops.clear();
        EXPECT_TRUE(rig.dropAt(c.point));
        ASSERT_EQ(rig.rules.drops.size(), 1);
        EXPECT_EQ(rig.rules.drops[0].path, c.into);
        EXPECT_EQ(rig.rules.drops[0].childIndex, -1);
        EXPECT_TRUE(rig.rules.drops[0].isDropOn);
        EXPECT_EQ(rig.pane->treeView()->dropHighlightRow(), -1);
    }
    // The proposal between two rows names the parent and the place in it.
    rig.rules.proposed.clear();
    rig.dropAt(QPoint(b.center().x(), b.top() + 1));
    ASSERT_FALSE(rig.rules.proposed.isEmpty());
    EXPECT_EQ(rig.rules.proposed.first(), QStringLiteral("%1 1").arg(rig.path()));

    // Where the rules keep a drop off the item, it stays between the rows.
    rig.rules.dropOnItem = false;
    rig.rules.drops.clear();
    EXPECT_TRUE(rig.dropAt(QPoint(b.center().x(), b.top() + 1)));
    ASSERT_EQ(rig.rules.drops.size(), 1);
    EXPECT_EQ(rig.rules.drops[0].childIndex, 1);
}

TEST(treeDraggingTest, aDropTheRulesRefuseIsNotTakenAndNothingDragsWithoutThem)
{
    treeDragRig rig;
    ASSERT_TRUE(rig.ready);
    rig.rules.operation = paneDragOperations::dragOperationNone;
    EXPECT_FALSE(rig.dropAt(rig.rowRect(QStringLiteral("a")).center()));
    EXPECT_TRUE(rig.rules.drops.isEmpty());

    // Dragging a row out: the rules write its folder; without them nothing is dragged.
    browserTreeView* view = rig.pane->treeView();
    const QModelIndex a
        = rig.pane->outlineModel()->indexAtVisibleRow(rig.pane->findRowAtPath(rig.path(QStringLiteral("a"))));
    EXPECT_TRUE(a.flags() & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(a.flags() & Qt::ItemIsDropEnabled);
    std::unique_ptr<QMimeData> data(view->mimeDataForIndexes({ a }));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl> { QUrl::fromLocalFile(rig.path(QStringLiteral("a"))) });
    rig.pane->setDragOperations(nullptr);
    EXPECT_EQ(view->mimeDataForIndexes({ a }), nullptr);
    EXPECT_FALSE(rig.dropAt(rig.rowRect(QStringLiteral("a")).center()));
}
