/*
 * Lays a collection out as a grid of equal cells. prepare() reads the context and stores the item
 * count, columns, gap, first x and content size; later queries work frames out from these by
 * index. Line spacing and insets are also read directly by the queries, so a change to them needs
 * a new pass before frames and content size agree again.
 */
#include "platform/CollectionFlowLayout.h"

#include "platform/CollectionLayoutContext.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

void CollectionFlowLayout::prepare()
{
    const CollectionLayoutContext* ctx = context();
    m_count = ctx ? std::max<qint64>(0, ctx->numberOfItems()) : 0;
    m_width = ctx ? std::max(0.0, finiteOrZero(ctx->bounds().width())) : 0.0;
    const QSizeF size = itemSize();
    m_laidOutItemSize = QSizeF(std::max(0.0, finiteOrZero(size.width())), std::max(0.0, finiteOrZero(size.height())));
    const double iw = m_laidOutItemSize.width();
    const double sp = std::max(0.0, m_interitemSpacing);
    const double inner = m_width - m_inset.left() - m_inset.right();
    // One gap is added to the inner width because n items need only n - 1 gaps. With an inner
    // width of 340, items of 100 and spacing 10, 350 / 110 gives 3 columns, and the gap below
    // widens to (340 - 300) / 2 = 20.
    const double fit = iw + sp > 0 ? std::floor((inner + sp) / (iw + sp)) : 1.0;
    m_columns = int(std::clamp(fit, 1.0, 1.0e6));
    if (m_columns == 1) {
        m_gap = sp;
        // Centred in the whole width rather than between the insets, but never left of the left
        // inset.
        m_firstX = std::max(m_inset.left(), (m_width - iw) * 0.5);
    } else {
        m_gap = std::max(sp, (inner - m_columns * iw) / (m_columns - 1));
        m_firstX = m_inset.left();
    }
    if (m_count == 0) {
        m_contentSize = QSizeF(m_width, 0);
        return;
    }
    // Rounds up, so 7 items in 3 columns take 3 rows.
    const qint64 rows = (m_count + m_columns - 1) / m_columns;
    const double height = m_inset.top() + double(rows) * m_laidOutItemSize.height()
        + double(rows - 1) * std::max(0.0, m_lineSpacing) + m_inset.bottom();
    m_contentSize = QSizeF(m_width, height);
}

QRectF CollectionFlowLayout::flowFrameOfItem(qint64 index) const
{
    const qint64 row = index / m_columns;
    const qint64 column = index % m_columns;
    const double x = m_firstX + double(column) * (m_laidOutItemSize.width() + m_gap);
    const double y = m_inset.top() + double(row) * (m_laidOutItemSize.height() + std::max(0.0, m_lineSpacing));
    return QRectF(QPointF(x, y), m_laidOutItemSize);
}

CollectionLayoutAttributes CollectionFlowLayout::attributesForItem(qint64 index) const
{
    if (index < 0 || index >= m_count)
        return {};
    return CollectionLayoutAttributes { index, flowFrameOfItem(index), index };
}

const std::vector<CollectionLayoutAttributes>& CollectionFlowLayout::attributesForElementsInRect(const QRectF& rect)
{
    // The returned reference is to this shared buffer, so the next query overwrites an earlier
    // answer.
    m_answer.clear();
    if (m_count == 0 || !rect.isValid())
        return m_answer;
    const double rowStep = m_laidOutItemSize.height() + std::max(0.0, m_lineSpacing);
    const qint64 rows = (m_count + m_columns - 1) / m_columns;
    qint64 firstRow = 0;
    qint64 lastRow = rows - 1;
    if (rowStep > 0) {
        const double from = std::floor((rect.top() - m_inset.top()) / rowStep);
        const double to = std::floor((rect.bottom() - m_inset.top()) / rowStep);
        // Clamped before the cast, so a rect far outside the content still gives a valid row; the
        // frame test below then drops its items.
        firstRow = qint64(std::clamp(finiteOrZero(from), 0.0, double(rows - 1)));
        lastRow = qint64(std::clamp(finiteOrZero(to), 0.0, double(rows - 1)));
    }
    const qint64 first = firstRow * m_columns;
    const qint64 last = std::min(m_count - 1, (lastRow + 1) * m_columns - 1);
    for (qint64 i = first; i <= last; ++i) {
        CollectionLayoutAttributes a = attributesForItem(i);
        if (a.frame.intersects(rect))
            m_answer.push_back(a);
    }
    return m_answer;
}

} // namespace platform
