#pragma once

#include "display/thumbnailStandardFlowLayout.h"

// The thumbnail grid: cells (T - 20) × T in rows that scroll vertically, 10 points apart and from
// the sides; for right-to-left books each row fills from the right. T is read at every pass.
class thumbnailCollectionLayout : public thumbnailStandardFlowLayout {
public:
    thumbnailCollectionLayout();

    QSizeF itemSize() const override { return thumbnailItemSize(thumbnailSize()); }
    platform::CollectionLayoutAttributes attributesForItem(qint64 index) const override;
};
