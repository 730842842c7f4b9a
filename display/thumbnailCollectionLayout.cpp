/*
 * Takes the frames of the base flow layout and mirrors them across the content width for
 * right-to-left books.
 */
#include "display/thumbnailCollectionLayout.h"

thumbnailCollectionLayout::thumbnailCollectionLayout()
{
    setMinimumInteritemSpacing(spacing);
    setMinimumLineSpacing(spacing);
    setSectionInset(QMarginsF(inset, inset, inset, inset));
}

platform::CollectionLayoutAttributes thumbnailCollectionLayout::attributesForItem(qint64 index) const
{
    platform::CollectionLayoutAttributes a = CollectionFlowLayout::attributesForItem(index);
    // A negative index marks no item. In content 400 wide, a cell of 80 at x = 10 moves to 310.
    if (a.index >= 0 && isRtl())
        a.frame.moveLeft(contentSize().width() - a.frame.x() - a.frame.width());
    return a;
}
