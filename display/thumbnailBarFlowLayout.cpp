/*
 * Computes the frames of a row of equal cells. prepare() stores the count, the cell size and the
 * row's size, and the frame, centring and rectangle queries work from these, so it has to run
 * again after any of them changes. Frames are placed by slot, counted from the left, and a page's
 * index is turned into a slot only at the edges of the calculation.
 */
#include "display/thumbnailBarFlowLayout.h"

#include "platform/CollectionLayoutContext.h"

#include <algorithm>
#include <cmath>

thumbnailBarFlowLayout::thumbnailBarFlowLayout()
{
    setMinimumInteritemSpacing(spacing);
    setSectionInset(QMarginsF(inset, inset, inset, inset));
}

QSizeF thumbnailBarFlowLayout::estimatedItemSize() const
{
    // Without a context there is no view height to measure, so T decides here too. Otherwise a
    // view 120 high with insets of 10 gives cells 100 high and, less the reduction of 20, 80 wide.
    if (isChanging() || !context())
        return thumbnailItemSize(thumbnailSize());
    const QMarginsF in = sectionInset();
    const double h = context()->enclosingFrame().height() - in.top() - in.bottom();
    if (!std::isfinite(h))
        return thumbnailItemSize(thumbnailSize());
    // A bar squeezed below its cells' margin keeps empty cells rather than negative ones.
    return QSizeF(std::max(0.0, std::round(h - itemWidthReduction)), std::max(0.0, std::round(h)));
}

double thumbnailBarFlowLayout::getEstimatedThumbnailBarHeight() const
{
    const QMarginsF in = sectionInset();
    return estimatedItemSize().height() + in.top() + in.bottom();
}

double thumbnailBarFlowLayout::collectionViewWidth() const
{
    const double viewWidth = context() ? context()->enclosingFrame().width() : 0.0;
    return viewWidth > m_barContentSize.width() ? viewWidth : m_barContentSize.width();
}

double thumbnailBarFlowLayout::centringOffset() const
{
    const double frameWidth = collectionViewWidth();
    return frameWidth > m_barContentSize.width() ? (frameWidth - m_barContentSize.width()) * 0.5 : 0.0;
}

void thumbnailBarFlowLayout::prepare()
{
    m_barCount = context() ? std::max<qint64>(0, context()->numberOfItems()) : 0;
    m_barItemSize = estimatedItemSize();
    const QMarginsF in = sectionInset();
    const double sp = minimumInteritemSpacing();
    // n cells have n - 1 gaps, hence one spacing is taken off: 3 cells of 80 with spacing and
    // insets of 10 make 90 × 3 - 10 + 20 = 280. An empty bar has width 0, without its insets.
    const double w
        = m_barCount == 0 ? 0.0 : (m_barItemSize.width() + sp) * double(m_barCount) - sp + in.left() + in.right();
    m_barContentSize = QSizeF(w, m_barItemSize.height() + in.top() + in.bottom());
}

platform::CollectionLayoutAttributes thumbnailBarFlowLayout::attributesForItem(qint64 index) const
{
    if (index < 0 || index >= m_barCount)
        return {};
    // Right to left, index 0 of 3 goes to slot 2, the rightmost.
    const qint64 slot = isRtl() ? m_barCount - 1 - index : index;
    const double x
        = (m_barItemSize.width() + minimumInteritemSpacing()) * double(slot) + centringOffset() + sectionInset().left();
    return { index, QRectF(QPointF(x, sectionInset().top()), m_barItemSize), index };
}

const std::vector<platform::CollectionLayoutAttributes>& thumbnailBarFlowLayout::attributesForElementsInRect(
    const QRectF& rect)
{
    // The answer is a member reused by each call, so the returned reference holds its contents
    // only until the next one.
    m_answer.clear();
    if (m_barCount == 0 || !rect.isValid())
        return m_answer;
    QRectF area = rect;
    const double o = centringOffset();
    if (o > 0)
        area.moveLeft(o);
    // The slots the rectangle spans, from its sides; only those are tested.
    const double step = m_barItemSize.width() + minimumInteritemSpacing();
    qint64 firstSlot = 0;
    qint64 lastSlot = m_barCount - 1;
    // A step of 0 would divide by zero; then, and for sides that are not finite, the full range is
    // tested.
    if (step > 0) {
        const double base = o + sectionInset().left();
        // With a step of 90 and a base of 10, an area from 200 to 500 spans slots 2 to 5. A slot
        // includes the gap after its cell, and clamping can pick an end slot for an area beyond
        // the row, so the intersection test below still drops cells that are not touched.
        const double from = std::floor((area.left() - base) / step);
        const double to = std::floor((area.right() - base) / step);
        if (std::isfinite(from) && std::isfinite(to)) {
            firstSlot = qint64(std::clamp(from, 0.0, double(m_barCount - 1)));
            lastSlot = qint64(std::clamp(to, 0.0, double(m_barCount - 1)));
        }
    }
    const bool rtl = isRtl();
    // Mirroring swaps the ends of the range: slots 2 to 5 of 10 are indexes 4 to 7.
    qint64 first = rtl ? m_barCount - 1 - lastSlot : firstSlot;
    qint64 last = rtl ? m_barCount - 1 - firstSlot : lastSlot;
    for (qint64 i = first; i <= last; ++i) {
        platform::CollectionLayoutAttributes a = attributesForItem(i);
        if (a.frame.intersects(area))
            m_answer.push_back(a);
    }
    return m_answer;
}

bool thumbnailBarFlowLayout::shouldInvalidateForBoundsChange(const QRectF& oldBounds, const QRectF& newBounds) const
{
    return oldBounds.size() != newBounds.size();
}
