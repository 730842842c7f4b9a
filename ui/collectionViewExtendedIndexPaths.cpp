/*
 * Selection and visibility rules for a grid, built only on the questions and commands of
 * collectionViewAccess. The selecting methods all end in selectIndex, which replaces the selection
 * before it scrolls. The visibility methods compare item frames with the visible rectangle, and
 * displayedIndexPaths uses that test to extend the grid's own visible set. Nothing is stored
 * between calls, so an answer holds only until the grid scrolls or changes.
 */
#include "ui/collectionViewExtendedIndexPaths.h"

#include <algorithm>

// The codes are not the enum's values, so a cast would not do: code 4 becomes scrollBottom, which
// is 3. A code outside the three, such as 0 or 5, gives scrollNearest.
collectionViewAccess::scrollPosition collectionViewExtendedIndexPaths::scrollPositionOfCode(int code)
{
    switch (code) {
    case scrollPositionTop:
        return collectionViewAccess::scrollTop;
    case scrollPositionBottom:
        return collectionViewAccess::scrollBottom;
    case scrollPositionCentred:
        return collectionViewAccess::scrollCentre;
    default:
        return collectionViewAccess::scrollNearest;
    }
}

void collectionViewExtendedIndexPaths::selectTopItem(collectionViewAccess& view)
{
    selectIndex(view, 0, scrollPositionTop);
}

void collectionViewExtendedIndexPaths::selectBottomItem(collectionViewAccess& view)
{
    // On an empty grid this passes -1, which selectIndex turns away.
    selectIndex(view, view.numberOfItemsInSection() - 1, scrollPositionBottom);
}

void collectionViewExtendedIndexPaths::selectFirstItem(collectionViewAccess& view)
{
    selectIndex(view, 0, scrollPositionCentred);
}

void collectionViewExtendedIndexPaths::selectLastItem(collectionViewAccess& view)
{
    selectIndex(view, view.numberOfItemsInSection() - 1, scrollPositionCentred);
}

void collectionViewExtendedIndexPaths::selectIndex(collectionViewAccess& view, qint64 item, int scrollPosition)
{
    if (view.numberOfItemsInSection() <= 0 || item < 0)
        return;
    view.selectItems(platform::IndexSet(item));
    view.scrollToItem(item, scrollPositionOfCode(scrollPosition));
}

std::optional<IndexPath> collectionViewExtendedIndexPaths::firstSelectionIndexPath(const collectionViewAccess& view)
{
    const platform::IndexSet selection = view.selectedItems();
    if (selection.isEmpty())
        return std::nullopt;
    // An IndexSet holds bare item numbers, so the section is filled in as 0.
    return IndexPath { selection.firstIndex(), 0 };
}

std::optional<IndexPath> collectionViewExtendedIndexPaths::lastSelectionIndexPath(const collectionViewAccess& view)
{
    const platform::IndexSet selection = view.selectedItems();
    if (selection.isEmpty())
        return std::nullopt;
    return IndexPath { selection.lastIndex(), 0 };
}

std::optional<QList<IndexPath>> collectionViewExtendedIndexPaths::displayedIndexPaths(const collectionViewAccess& view)
{
    const std::optional<QSet<IndexPath>> visible = view.visibleIndexPaths();
    if (!visible)
        return std::nullopt;
    const qint64 count = view.numberOfItemsInSection();
    // An empty set must return here, since the lowest and highest items below are dereferenced.
    if (visible->isEmpty()) {
        if (count > 0)
            return QList<IndexPath> { IndexPath { 0, 0 } };
        return QList<IndexPath>();
    }
    QList<IndexPath> paths(visible->begin(), visible->end());
    const auto [lowest, highest] = std::minmax_element(paths.begin(), paths.end());
    // Copied out before the loops, because append can reallocate the list and invalidate both
    // iterators.
    const qint64 low = lowest->item, high = highest->item;
    // Only the neighbours are asked for their frames: the cost follows what is on screen, not the
    // number of items.
    for (qint64 item = low - 1; item >= 0 && intersectVisibleRectAtIndex(view, item); --item)
        paths.append(IndexPath { item, 0 });
    // The result is not sorted: with 5 and 6 visible and 4 and 7 also meeting the rectangle, 4 and
    // then 7 follow the set's unordered items.
    for (qint64 item = high + 1; item < count && intersectVisibleRectAtIndex(view, item); ++item)
        paths.append(IndexPath { item, 0 });
    return paths;
}

bool collectionViewExtendedIndexPaths::isInsideVisibleViewAtIndexPath(
    const collectionViewAccess& view, const IndexPath& indexPath)
{
    return containsVisibleRectAtIndex(view, indexPath.item);
}

bool collectionViewExtendedIndexPaths::intersectVisibleRectAtIndex(const collectionViewAccess& view, qint64 item)
{
    // Frames that merely touch the edge do not intersect, and neither does an empty one, so a
    // missing frame ends the widening.
    return view.frameOfItem(item).intersects(view.visibleRect());
}

bool collectionViewExtendedIndexPaths::containsVisibleRectAtIndex(const collectionViewAccess& view, qint64 item)
{
    const QRectF frame = view.frameOfItem(item);
    // A zero frame (no layout answer) lies in no rectangle, as the platform's containment says.
    return !frame.isEmpty() && view.visibleRect().contains(frame);
}
