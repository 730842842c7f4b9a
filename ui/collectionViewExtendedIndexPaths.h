#pragma once

#include "ui/IndexPath.h"
#include "ui/collectionViewAccess.h"

#include <QList>

#include <optional>

// Selection and visibility helpers shared by the single-section grids (browser grid, thumbnail bar).
class collectionViewExtendedIndexPaths {
public:
    // Scroll position codes as the callers pass them: 1 top, 4 bottom, 16 centred.
    static constexpr int scrollPositionTop = 1;
    static constexpr int scrollPositionBottom = 4;
    static constexpr int scrollPositionCentred = 16;
    static collectionViewAccess::scrollPosition scrollPositionOfCode(int code);

    static void selectTopItem(collectionViewAccess& view);
    static void selectBottomItem(collectionViewAccess& view);
    static void selectFirstItem(collectionViewAccess& view);
    static void selectLastItem(collectionViewAccess& view);
    // Nothing on an empty grid; otherwise the selection becomes that item alone and the grid
    // scrolls it to the position (a code above).
    static void selectIndex(collectionViewAccess& view, qint64 item, int scrollPosition);

    // The lowest and the highest selected item; none without a selection.
    static std::optional<IndexPath> firstSelectionIndexPath(const collectionViewAccess& view);
    static std::optional<IndexPath> lastSelectionIndexPath(const collectionViewAccess& view);

    // The grid's visible items, widened item by item at both ends while the neighbours still meet
    // the visible rectangle. Item 0 alone when the grid counts nothing visible but has items;
    // empty without items; none when the grid answered none (no visible item, as told apart from
    // item 0).
    static std::optional<QList<IndexPath>> displayedIndexPaths(const collectionViewAccess& view);

    static bool isInsideVisibleViewAtIndexPath(const collectionViewAccess& view, const IndexPath& indexPath);
    // Whether the item's frame meets the visible rectangle.
    static bool intersectVisibleRectAtIndex(const collectionViewAccess& view, qint64 item);
    // Whether the visible rectangle holds the item's frame whole.
    static bool containsVisibleRectAtIndex(const collectionViewAccess& view, qint64 item);
};
