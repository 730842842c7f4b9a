#pragma once

#include <QtGlobal>

namespace platform {

class CollectionView;
class CollectionViewItem;

// Where a collection view's items come from: their number and a cell for each, usually taken from
// the view's reuse pool with CollectionView::makeItem.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual qint64 numberOfItems(CollectionView& view) = 0;
    virtual CollectionViewItem* itemForIndex(CollectionView& view, qint64 index) = 0;
};

} // namespace platform
