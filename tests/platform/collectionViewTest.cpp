/*
 * Drives a collection view in a 300 by 400 scroll view through scrolls, inserts, deletes, moves
 * and item placement, and compares the cells it keeps with a one-column layout. The source's
 * heights feed the layout, and the frames of its latest pass then serve as the expected answer.
 * Tests change the source's lists first and tell the view afterwards, because layout and cells
 * read those lists by index. Heights and random offsets come from fixed seeds, so a failing step
 * repeats on the next run.
 */
#include "platform/desktop/CollectionView.h"
#include "platform/CollectionLayoutContext.h"
#include "platform/desktop/CollectionScrollView.h"
#include "platform/CollectionViewDataSource.h"
#include "platform/desktop/CollectionViewItem.h"
#include "platform/CollectionViewLayout.h"
#include "testHelpers.h"

#include <QEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace platform;

namespace {

// One column of rows whose heights come from the data source's list.
class columnLayout : public CollectionViewLayout {
public:
    // Points at a list owned by the data source, which must outlive this layout and be set before
    // a pass that has items.
    const std::vector<int>* heights = nullptr;
    std::vector<QRectF> frames;
    // Kept as a member because attributesForElementsInRect returns a reference to it; the next
    // call overwrites the result.
    std::vector<CollectionLayoutAttributes> found;
    // Counts layout passes, so a test can show that scrolling alone starts none.
    int passes = 0;

    // Stacks rows without gaps: heights 50, 30 and 20 give tops 0, 50 and 80. The list needs at
    // least as many heights as the source reports items.
    void prepare() override
    {
        ++passes;
        frames.clear();
        const qint64 n = context()->numberOfItems();
        const double width = context()->bounds().width();
        double y = 0;
        for (qint64 i = 0; i < n; ++i) {
            frames.emplace_back(0, y, width, (*heights)[size_t(i)]);
            y += (*heights)[size_t(i)];
        }
    }
    QSizeF contentSize() const override
    {
        // With no gaps, the last bottom is the whole height. An empty layout has no back() to read
        // and gives an invalid size.
        return frames.empty() ? QSizeF() : QSizeF(frames.back().width(), frames.back().bottom());
    }
    const std::vector<CollectionLayoutAttributes>& attributesForElementsInRect(const QRectF& rect) override
    {
        found.clear();
        for (size_t i = 0; i < frames.size(); ++i) {
            // Rows that only touch the rectangle's edge do not count: a row ending at 400 is left
            // out when the rectangle starts at 400.
            if (frames[i].intersects(rect))
                found.push_back({ qint64(i), frames[i], qint64(i) });
        }
        return found;
    }
    CollectionLayoutAttributes attributesForItem(qint64 index) const override
    {
        if (index < 0 || index >= qint64(frames.size()))
            return {};
        return { index, frames[size_t(index)], index };
    }
};

// Items named by an id, so a cell can be checked against the item it shows after inserts and moves.
struct rowSource : CollectionViewDataSource {
    std::vector<int> ids;
    std::vector<int> heights;
    qint64 numberOfItems(CollectionView&) override { return qint64(ids.size()); }
    CollectionViewItem* itemForIndex(CollectionView& view, qint64 index) override
    {
        // The property is set again on each request, so a cell that showed another row before
        // carries the id of its new one.
        CollectionViewItem* cell = view.makeItem(QStringLiteral("row"), index);
        if (cell)
            cell->setProperty("shows", ids[size_t(index)]);
        return cell;
    }
};

// The source is declared before the scroll view and so is destroyed after it, which keeps the
// lists alive while the view is torn down.
struct collection {
    rowSource source;
    CollectionScrollView scroll;
    CollectionView* view = new CollectionView;
    columnLayout* layout = new columnLayout;

    explicit collection(int count)
    {
        // The fixed seed repeats the same heights, from 20 to 199, since bounded(180) gives 0 to
        // 179.
        QRandomGenerator random(7);
        for (int i = 0; i < count; ++i) {
            source.ids.push_back(i);
            source.heights.push_back(20 + int(random.bounded(180)));
        }
        layout->heights = &source.heights;
        // Ownership goes to the view here; the raw pointer is kept only to read frames and passes.
        view->setCollectionViewLayout(std::unique_ptr<CollectionViewLayout>(layout));
        view->setDataSource(&source);
        view->registerItemClass(QStringLiteral("row"), [] {
            auto* cell = new CollectionViewItem;
            cell->setView(new QWidget);
            return cell;
        });
        scroll.setCollectionView(view);
        scroll.resize(300, 400);
        scroll.show();
        view->reloadData();
    }

    // Cells exist exactly for the items meeting the visible rectangle, each over its frame.
    void expectConsistent(const char* when)
    {
        SCOPED_TRACE(when);
        const QRectF visible = scroll.documentVisibleRect();
        // Built in ascending order from the frames alone, so the comparison below checks the
        // view's order as well as its choice of items.
        QList<qint64> expected;
        for (size_t i = 0; i < layout->frames.size(); ++i) {
            if (layout->frames[i].intersects(visible))
                expected.append(qint64(i));
        }
        // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
        ASSERT_EQ(view->indexPathsForVisibleItems(), expected);
        // Two spare cells are allowed: with six rows visible up to eight may exist. Cells piling
        // up during scrolling would break this.
        EXPECT_LE(view->cellCount(), expected.size() + 2);
        // Pooled cells are hidden: the only cell widgets shown are the visible items'.
        qsizetype shown = 0;
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            shown += child->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, expected.size());
        for (qint64 index : expected) {
            CollectionViewItem* cell = view->itemAtIndex(index);
            ASSERT_TRUE(cell);
            EXPECT_TRUE(cell->view()->isVisible());
            EXPECT_EQ(cell->property("shows").toInt(), source.ids[size_t(index)]);
            EXPECT_EQ(QRectF(cell->view()->geometry()), view->widgetRect(layout->frames[size_t(index)]));
        }
    }
};

} // namespace

TEST(collectionView, randomScrollsKeepExactlyTheVisibleCells)
{
    collection c(1000);
    c.expectConsistent("start");
    const int passes = c.layout->passes;
    QRandomGenerator random(11);
    const double height = c.scroll.contentSize().height();
    for (int step = 0; step < 300; ++step) {
        // Ranges from 400 above the content to 400 below it, so some steps ask for offsets that
        // must be clamped.
        const double y = random.bounded(height + 800.0) - 400.0;
        c.scroll.scrollToPoint(QPointF(0, y));
        const double top = c.scroll.documentVisibleRect().top();
        ASSERT_GE(top, 0);
        // The lowest offset shows the last 400 of the content; max covers content shorter than the
        // view.
        ASSERT_LE(top, std::max(0.0, height - 400));
        c.expectConsistent("scroll");
    }
    // A plain scroll lays nothing out again.
    EXPECT_EQ(c.layout->passes, passes);
}

namespace {

// Records which cell widgets were hidden during one step.
struct hideRecorder : QObject {
    // QPointer turns null when a widget is deleted, so the list can be read after the scroll.
    QList<QPointer<QWidget>> hidden;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType())
            hidden.append(static_cast<QWidget*>(watched));
        // Returning false lets the event go on to the widget.
        return false;
    }
};

} // namespace

// A cell that leaves as a scroll exposes new items is moved to one of them while staying shown: a show would
// post a repaint of the whole cell on top of the scroll's own, so a new item would be painted twice.
TEST(collectionView, scrollKeepsReusedCellsShown)
{
    collection c(1000);
    hideRecorder recorder;
    // Steps of 57 keep most of the 400 high view in place. The last offset, 11400, is never
    // clamped, since 1000 rows of at least 20 reach 20000.
    for (int step = 1; step <= 200; ++step) {
        // Installing again only moves the filter to the front: new cells are watched too.
        for (QWidget* child : c.view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->installEventFilter(&recorder);
        recorder.hidden.clear();
        c.scroll.scrollToPoint(QPointF(0, step * 57.0));
        c.expectConsistent("scroll");
        for (const QPointer<QWidget>& widget : std::as_const(recorder.hidden)) {
            // A hidden cell may stay hidden in the pool; one that was hidden and is visible now
            // has been shown again.
            if (widget)
                EXPECT_TRUE(widget->isHidden()) << "a cell was hidden and shown again in scroll step " << step;
        }
    }
}

TEST(collectionView, insertDeleteAndMoveStayConsistent)
{
    collection c(1000);
    c.scroll.scrollToPoint(QPointF(0, 5000));
    // Id 5000 is outside the initial 0 to 999, so the new row cannot be mistaken for an old one.
    c.source.ids.insert(c.source.ids.begin() + 40, 5000);
    c.source.heights.insert(c.source.heights.begin() + 40, 150);
    c.view->insertItems({ 40 });
    c.expectConsistent("insert");
    // These rows lie above the offset of 5000: six rows of at most 199 end by 1194. Deleting them
    // shifts the visible rows' indexes and frames.
    c.source.ids.erase(c.source.ids.begin() + 3, c.source.ids.begin() + 6);
    c.source.heights.erase(c.source.heights.begin() + 3, c.source.heights.begin() + 6);
    c.view->deleteItems({ 3, 4, 5 });
    c.expectConsistent("delete");
    std::swap(c.source.ids[10], c.source.ids[900]);
    std::swap(c.source.heights[10], c.source.heights[900]);
    c.view->moveItem(10, 900);
    c.expectConsistent("move");
    c.source.ids.clear();
    c.source.heights.clear();
    c.view->reloadData();
    EXPECT_TRUE(c.view->indexPathsForVisibleItems().isEmpty());
}

TEST(collectionView, scrollToItemPlacesTheItem)
{
    collection c(200);
    struct row {
        int position;
        double expectedTop;
    };
    const QRectF frame = c.layout->frames[100];
    // For a row from 11000 to 11100 the tops are 11000, 10700 and 10850. Row 100 has at least 1980
    // of rows on either side, so clamping does not disturb them.
    for (const row& r :
        { row { CollectionView::scrollTop, frame.top() }, row { CollectionView::scrollBottom, frame.bottom() - 400 },
            row { CollectionView::scrollCentred, frame.center().y() - 200 } }) {
        c.scroll.scrollToPoint(QPointF(0, 0));
        c.view->scrollToItem(100, r.position);
        EXPECT_EQ(c.scroll.documentVisibleRect().top(), r.expectedTop);
    }
    // Nearest: an item already shown stays where it is.
    c.scroll.scrollToPoint(QPointF(0, frame.top() - 10));
    // The row starts 10 below the top and is at most 199 high, so it is wholly visible.
    c.view->scrollToItem(100, CollectionView::scrollNearest);
    EXPECT_EQ(c.scroll.documentVisibleRect().top(), frame.top() - 10);
    // Out of range: nothing moves.
    c.view->scrollToItem(5000, CollectionView::scrollTop);
    EXPECT_EQ(c.scroll.documentVisibleRect().top(), frame.top() - 10);
}
