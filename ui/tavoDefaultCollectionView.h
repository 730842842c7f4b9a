#pragma once

#include "platform/desktop/CollectionView.h"
#include "ui/collectionViewAccess.h"

#include <functional>

// A collection view whose visible items reach one item further at each end when that neighbour
// still meets the visible rectangle (a cell half scrolled in counts as shown), and which answers
// no set at all when nothing is visible.
class tavoDefaultCollectionView : public platform::CollectionView, public collectionViewAccess {
    Q_OBJECT
public:
    explicit tavoDefaultCollectionView(QWidget* parent = nullptr);

    // The widening on its own: the base set, the item count and the frame test.
    static std::optional<QSet<IndexPath>> widenedVisibleIndexPaths(
        const QList<qint64>& baseVisible, qint64 count, const std::function<bool(qint64)>& intersectsVisibleRect);

    // collectionViewAccess
    platform::IndexSet displayedIndexes() const override;
    platform::IndexSet visibleIndexes() const override;
    void scrollToItem(qint64 index, collectionViewAccess::scrollPosition position) override;
    qint64 numberOfItemsInSection() const override { return numberOfItems(); }
    platform::IndexSet selectedItems() const override;
    void selectItems(const platform::IndexSet& indexes) override;
    QRectF visibleRect() const override { return documentVisibleRect(); }
    QRectF frameOfItem(qint64 index) const override;
    std::optional<QSet<IndexPath>> visibleIndexPaths() const override;
    bool intersectVisibleRectAtIndex(qint64 index) const;
};
