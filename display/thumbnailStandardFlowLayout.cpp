/*
 * Turns the viewer's stored thumbnail size into the bounded cell size the layouts use, with a
 * fixed fallback when no viewer is found.
 */
#include "display/thumbnailStandardFlowLayout.h"

#include "display/displayViewerInterface.h"

#include <algorithm>
#include <cmath>

double thumbnailStandardFlowLayout::clampedThumbnailSize(double stored)
{
    // std::clamp hands a NaN straight back because its comparisons with the limits are false, so
    // anything not finite, infinities included, becomes 256 first.
    if (!std::isfinite(stored))
        return defaultThumbnailSize;
    return std::clamp(stored, minThumbnailSize, maxThumbnailSize);
}

QSizeF thumbnailStandardFlowLayout::thumbnailItemSize(double stored)
{
    const double t = clampedThumbnailSize(stored);
    // A stored 600 clamps to 512 and gives a cell 492 wide and 512 tall.
    return QSizeF(std::round(t - itemWidthReduction), std::round(t));
}

QRectF thumbnailStandardFlowLayout::rectOfIndexPath(qint64 index) const
{
    const platform::CollectionLayoutAttributes a = attributesForItem(index);
    return a.index < 0 ? QRectF() : a.frame;
}

double thumbnailStandardFlowLayout::thumbnailSize() const
{
    const displayViewerInterface* v = viewer();
    return clampedThumbnailSize(v ? v->thumbnailSize() : defaultThumbnailSize);
}

bool thumbnailStandardFlowLayout::isRtl() const
{
    const displayViewerInterface* v = viewer();
    return v && v->isRtl();
}
