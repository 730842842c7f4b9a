#pragma once

#include "platform/IndexSet.h"
#include "ui/IndexPath.h"

#include <QRectF>
#include <QSet>

#include <optional>

// What shared helpers ask of a grid of items (the browser's thumbnail grid, the viewer's thumbnail
// bar and page strip): one section of items, their selection, the items drawn now and scrolling
// to one of them. Indexes are the grid's item numbers. The geometry answers default to "none", so
// a grid implements what its helpers need.
class collectionViewAccess {
public:
    enum scrollPosition : int { scrollNearest = 0, scrollTop = 1, scrollCentre = 2, scrollBottom = 3 };

    virtual ~collectionViewAccess() = default;
    // The items whose cells meet the visible area (the cells painted now).
    virtual platform::IndexSet displayedIndexes() const = 0;
    // The items whose cells lie wholly or partly inside the visible area.
    virtual platform::IndexSet visibleIndexes() const = 0;
    // Scrolls the item to the position; an index outside the grid does nothing.
    virtual void scrollToItem(qint64 index, scrollPosition position) = 0;

    // The number of items of the (single) section.
    virtual qint64 numberOfItemsInSection() const { return 0; }
    // The selected items; setting replaces the selection (the grid tells its listeners as for a click).
    virtual platform::IndexSet selectedItems() const { return {}; }
    virtual void selectItems(const platform::IndexSet& indexes) { (void)indexes; }
    // The visible rectangle and an item's frame, both in the grid's content coordinates; an item
    // without a frame answers an empty rectangle.
    virtual QRectF visibleRect() const { return {}; }
    virtual QRectF frameOfItem(qint64 index) const
    {
        (void)index;
        return {};
    }
    // The items the grid itself counts as visible. A grid that widens that set may also answer
    // none at all (nullopt) when nothing is visible, which is not the same as item 0.
    virtual std::optional<QSet<IndexPath>> visibleIndexPaths() const
    {
        QSet<IndexPath> paths;
        for (qint64 index : visibleIndexes())
            paths.insert(IndexPath { index, 0 });
        return paths;
    }
};
