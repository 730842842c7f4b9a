/*
 * Adapts the platform collection view to index sets and index paths. Visible items are reported in
 * two ways: visibleIndexes() passes on the base view's list, while visibleIndexPaths(), and
 * displayedIndexes() built on it, may add one neighbour at either end. Whether a neighbour is
 * added depends on its layout frame meeting the visible rectangle.
 */
#include "ui/tavoDefaultCollectionView.h"

#include "platform/CollectionViewLayout.h"

#include <algorithm>

tavoDefaultCollectionView::tavoDefaultCollectionView(QWidget* parent)
    : platform::CollectionView(parent)
{ }

// Works from its arguments alone. With 3, 4 and 5 visible and a count of 7, items 2 and 6 are
// tested; with a count of 6, only item 2 is. No visible items gives nullopt, not an empty set.
std::optional<QSet<IndexPath>> tavoDefaultCollectionView::widenedVisibleIndexPaths(
    const QList<qint64>& baseVisible, qint64 count, const std::function<bool(qint64)>& intersectsVisibleRect)
{
    if (baseVisible.isEmpty())
        return std::nullopt;
    QSet<IndexPath> paths;
    for (qint64 index : baseVisible)
        paths.insert(IndexPath { index, 0 });
    // The list need not be sorted, but it must not be empty, which the early return ensures.
    const auto [lowest, highest] = std::minmax_element(baseVisible.begin(), baseVisible.end());
    if (*lowest > 0 && intersectsVisibleRect(*lowest - 1))
        paths.insert(IndexPath { *lowest - 1, 0 });
    if (*highest + 1 < count && intersectsVisibleRect(*highest + 1))
        paths.insert(IndexPath { *highest + 1, 0 });
    return paths;
}

platform::IndexSet tavoDefaultCollectionView::displayedIndexes() const
{
    platform::IndexSet set;
    // value_or() returns the set by value, so the loop keeps it alive after the temporary optional
    // is gone.
    for (const IndexPath& path : visibleIndexPaths().value_or(QSet<IndexPath>()))
        set.addIndex(path.item);
    return set;
}

platform::IndexSet tavoDefaultCollectionView::visibleIndexes() const
{
    platform::IndexSet set;
    for (qint64 index : indexPathsForVisibleItems())
        set.addIndex(index);
    return set;
}

void tavoDefaultCollectionView::scrollToItem(qint64 index, collectionViewAccess::scrollPosition position)
{
    // Indexed by the numeric value of scrollPosition, so the order must match that enum; a value
    // outside 0 to 3 falls back to scrollNearest.
    static constexpr int positions[] = { platform::CollectionView::scrollNearest, platform::CollectionView::scrollTop,
        platform::CollectionView::scrollCentred, platform::CollectionView::scrollBottom };
    const int which = int(position) >= 0 && int(position) <= 3 ? int(position) : 0;
    if (index >= 0 && index < numberOfItems())
        platform::CollectionView::scrollToItem(index, positions[which]);
}

platform::IndexSet tavoDefaultCollectionView::selectedItems() const
{
    platform::IndexSet set;
    for (qint64 index : selectionIndexes())
        set.addIndex(index);
    return set;
}

void tavoDefaultCollectionView::selectItems(const platform::IndexSet& indexes)
{
    QList<qint64> list;
    for (qint64 index : indexes)
        list.append(index);
    setSelectionIndexes(list);
}

QRectF tavoDefaultCollectionView::frameOfItem(qint64 index) const
{
    platform::CollectionViewLayout* layout = collectionViewLayout();
    if (!layout || index < 0 || index >= numberOfItems())
        return {};
    layout->prepareIfNeeded();
    return layout->attributesForItem(index).frame;
}

bool tavoDefaultCollectionView::intersectVisibleRectAtIndex(qint64 index) const
{
    // A missing layout or an index out of range gives a null rectangle, which intersects nothing.
    // Frames that merely touch the visible edge do not count either.
    return frameOfItem(index).intersects(documentVisibleRect());
}

std::optional<QSet<IndexPath>> tavoDefaultCollectionView::visibleIndexPaths() const
{
    return widenedVisibleIndexPaths(indexPathsForVisibleItems(), numberOfItems(),
        [this](qint64 index) { return intersectVisibleRectAtIndex(index); });
}
