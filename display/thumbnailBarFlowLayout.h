#pragma once

#include "display/thumbnailStandardFlowLayout.h"

// The thumbnail bar: one horizontal row of cells (T - 20) × T at 10 points from each other and
// from the bar's sides, the first page rightmost for right-to-left books, and the row centred when
// it is shorter than the view. While isChanging() the cells take their size from T; otherwise from
// the scroll view's height, which equals T + 20 once the bar is in place.
class thumbnailBarFlowLayout : public thumbnailStandardFlowLayout {
public:
    thumbnailBarFlowLayout();

    QSizeF itemSize() const override { return estimatedItemSize(); }
    QSizeF estimatedItemSize() const;
    double getEstimatedThumbnailBarHeight() const;
    // The width of the document the row lies in: the view's when the row is shorter, else the row's.
    double collectionViewWidth() const;
    // The centring offset: half the spare width when the row is shorter than the view, else 0.
    double centringOffset() const;

    void prepare() override;
    QSizeF contentSize() const override { return m_barContentSize; }
    const std::vector<platform::CollectionLayoutAttributes>& attributesForElementsInRect(const QRectF& rect) override;
    platform::CollectionLayoutAttributes attributesForItem(qint64 index) const override;
    // The cell size follows the scroll view's height, so a change of either side lays out again.
    bool shouldInvalidateForBoundsChange(const QRectF& oldBounds, const QRectF& newBounds) const override;

private:
    QSizeF m_barContentSize;
    QSizeF m_barItemSize;
    qint64 m_barCount = 0;
};
