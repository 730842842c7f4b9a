/*
 * Checks the helpers that select items in a collection view and work out which ones are on
 * display, against a fake grid with simple arithmetic frames. The helpers see the grid through
 * collectionViewAccess alone: they read its count, selection, visible set and frames, and answer
 * by return value or by calling selectItems and scrollToItem, which the fake records.
 */
#include "ui/collectionViewExtendedIndexPaths.h"
#include "ui/tavoDefaultCollectionView.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A column of items 10 high; the platform's visible set is given, the visible rectangle and the
// frames answer as a grid would.
struct fakeGrid : collectionViewAccess {
    // With the default of 0 the grid is empty and no index has a frame.
    qint64 count = 0;
    QRectF visible { 0, 0, 100, 35 };
    QList<qint64> baseVisible;
    // Switches visibleIndexPaths from the inherited answer to the widening code of the real
    // collection view.
    bool widened = false;
    platform::IndexSet selection;
    QList<std::pair<qint64, scrollPosition>> scrolls;

    // Answers with nothing, so the paths that the tests expect cannot have come from here.
    platform::IndexSet displayedIndexes() const override { return {}; }
    platform::IndexSet visibleIndexes() const override
    {
        platform::IndexSet set;
        for (qint64 i : baseVisible)
            set.addIndex(i);
        return set;
    }
    void scrollToItem(qint64 index, scrollPosition position) override { scrolls.append({ index, position }); }
    qint64 numberOfItemsInSection() const override { return count; }
    platform::IndexSet selectedItems() const override { return selection; }
    void selectItems(const platform::IndexSet& indexes) override { selection = indexes; }
    QRectF visibleRect() const override { return visible; }
    QRectF frameOfItem(qint64 index) const override
    {
        // Item 3 covers y 30 to 40. An index outside the count gets a null rectangle, which in Qt
        // neither meets nor lies within another, so walks over the frames stop at the last item.
        return index >= 0 && index < count ? QRectF(0, 10.0 * index, 100, 10) : QRectF();
    }
    std::optional<QSet<IndexPath>> visibleIndexPaths() const override
    {
        if (!widened)
            return collectionViewAccess::visibleIndexPaths();
        // The real widening code runs on the fake's numbers; the callback tells it whether an
        // item's frame meets the visible rectangle.
        return tavoDefaultCollectionView::widenedVisibleIndexPaths(
            baseVisible, count, [this](qint64 i) { return frameOfItem(i).intersects(visible); });
    }
};

// Sorted because paths taken from a set have no fixed order. A missing list becomes an empty one
// here, so callers check for a value first.
QList<qint64> itemsOf(const std::optional<QList<IndexPath>>& paths)
{
    QList<qint64> items;
    for (const IndexPath& path : paths.value_or(QList<IndexPath>()))
        items.append(path.item);
    std::sort(items.begin(), items.end());
    return items;
}

using E = collectionViewExtendedIndexPaths;

} // namespace

TEST(collectionViewHelpers, selectionCommands)
{
    fakeGrid empty;
    // With no items there is nothing to select, and no scroll may be asked for either.
    E::selectTopItem(empty);
    E::selectBottomItem(empty);
    EXPECT_TRUE(empty.selection.isEmpty());
    EXPECT_TRUE(empty.scrolls.isEmpty());

    struct row {
        void (*command)(collectionViewAccess&);
        qint64 item;
        collectionViewAccess::scrollPosition position;
    };
    // Top and first pick the same item, as do bottom and last; the pairs differ in where the item
    // is scrolled to. The last of 10 items is 9.
    for (const row& c : QList<row> { { E::selectTopItem, 0, collectionViewAccess::scrollTop },
             { E::selectBottomItem, 9, collectionViewAccess::scrollBottom },
             { E::selectFirstItem, 0, collectionViewAccess::scrollCentre },
             { E::selectLastItem, 9, collectionViewAccess::scrollCentre } }) {
        fakeGrid grid;
        grid.count = 10;
        // An earlier selection that the command must replace, not extend.
        grid.selection = { 3, 5 };
        c.command(grid);
        EXPECT_EQ(grid.selection, platform::IndexSet(c.item));
        ASSERT_EQ(grid.scrolls.size(), 1);
        EXPECT_EQ(grid.scrolls.first(), std::make_pair(c.item, c.position));
    }
}

TEST(collectionViewHelpers, firstAndLastSelection)
{
    fakeGrid grid;
    grid.count = 10;
    EXPECT_FALSE(E::firstSelectionIndexPath(grid));
    EXPECT_FALSE(E::lastSelectionIndexPath(grid));
    // First and last go by index, not by the order given: 2 and 7, although 5 was added last.
    grid.selection = { 2, 7, 5 };
    EXPECT_EQ(E::firstSelectionIndexPath(grid), (IndexPath { 2, 0 }));
    EXPECT_EQ(E::lastSelectionIndexPath(grid), (IndexPath { 7, 0 }));
}

TEST(collectionViewHelpers, displayedIndexPaths)
{
    struct row {
        const char* name;
        qint64 count;
        QList<qint64> base;
        bool widened;
        std::optional<QList<qint64>> expected;
    };
    // The visible rectangle covers y 0 to 35 at first: items 0 to 3 meet it.
    const QList<row> cases = {
        { "plain grid, nothing visible, items: item 0", 10, {}, false, QList<qint64> { 0 } },
        { "plain grid, no items: empty", 0, {}, false, QList<qint64> {} },
        { "widened grid, nothing visible: none, not item 0", 10, {}, true, std::nullopt },
        { "walks both ends while the frames meet", 10, { 1, 2 }, false, QList<qint64> { 0, 1, 2, 3 } },
        { "widened grid, then walked on", 10, { 1 }, true, QList<qint64> { 0, 1, 2, 3 } },
        { "stops at the item count", 3, { 1 }, false, QList<qint64> { 0, 1, 2 } },
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        fakeGrid grid;
        grid.count = c.count;
        grid.baseVisible = c.base;
        grid.widened = c.widened;
        const auto paths = E::displayedIndexPaths(grid);
        // No list and an empty list are different answers, so this is compared before the
        // contents.
        ASSERT_EQ(paths.has_value(), c.expected.has_value());
        if (paths) {
            EXPECT_EQ(itemsOf(paths), *c.expected);
        }
    }
}

TEST(collectionViewHelpers, visibleRectTests)
{
    fakeGrid grid;
    grid.count = 10;
    // Item 3 (y 30 to 40) meets the rectangle (y 0 to 35) without lying inside it.
    EXPECT_TRUE(E::intersectVisibleRectAtIndex(grid, 3));
    EXPECT_FALSE(E::containsVisibleRectAtIndex(grid, 3));
    // Item 2 covers y 20 to 30 and lies wholly within the rectangle.
    EXPECT_TRUE(E::isInsideVisibleViewAtIndexPath(grid, { 2, 0 }));
    // Item 4 starts at y 40, below the edge at 35.
    EXPECT_FALSE(E::intersectVisibleRectAtIndex(grid, 4));
    // An item without a frame is neither.
    EXPECT_FALSE(E::intersectVisibleRectAtIndex(grid, 20));
    EXPECT_FALSE(E::containsVisibleRectAtIndex(grid, 20));
}
