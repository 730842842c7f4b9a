#pragma once

#include "platform/IndexSet.h"

// What shared helpers ask of a grid of items (the browser's thumbnail grid): the items drawn now and
// scrolling to one of them. Indexes are the grid's item numbers.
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
};
