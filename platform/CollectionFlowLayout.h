#pragma once

#include "platform/CollectionViewLayout.h"

#include <QMarginsF>
#include <QSizeF>

#include <vector>

namespace platform {

// The platform's flow arrangement of one section, top to bottom: rows of itemSize() inside the
// section insets, at least minimumInteritemSpacing apart. A full row's spare width is spread evenly
// between its items and the last row keeps the same gaps, so the columns align; when only one
// column fits, it is centred. Rows are minimumLineSpacing apart. The width laid out is the view's
// (its bounds), so the content is as wide as the view and as tall as its rows.
//
// Frames are computed arithmetically from an index, so element queries cost what they return, and a
// pass keeps no per-item state.
class CollectionFlowLayout : public CollectionViewLayout {
public:
    // The item size; subclasses may compute it on every call.
    virtual QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF& size) { m_itemSize = size; }
    double minimumInteritemSpacing() const { return m_interitemSpacing; }
    void setMinimumInteritemSpacing(double spacing) { m_interitemSpacing = spacing; }
    double minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(double spacing) { m_lineSpacing = spacing; }
    // left, top, right, bottom.
    QMarginsF sectionInset() const { return m_inset; }
    void setSectionInset(const QMarginsF& inset) { m_inset = inset; }

    void prepare() override;
    QSizeF contentSize() const override { return m_contentSize; }
    const std::vector<CollectionLayoutAttributes>& attributesForElementsInRect(const QRectF& rect) override;
    CollectionLayoutAttributes attributesForItem(qint64 index) const override;

    // The arrangement of the last pass.
    int columns() const { return m_columns; }
    // The horizontal gap between the items of a row.
    double columnGap() const { return m_gap; }

protected:
    // The flow frame of the item (no mirroring), for subclasses that adjust it.
    QRectF flowFrameOfItem(qint64 index) const;
    qint64 itemCount() const { return m_count; }
    std::vector<CollectionLayoutAttributes> m_answer;

private:
    QSizeF m_itemSize { 50, 50 };
    double m_interitemSpacing = 10;
    double m_lineSpacing = 10;
    QMarginsF m_inset;
    QSizeF m_contentSize;
    QSizeF m_laidOutItemSize;
    double m_width = 0;
    double m_gap = 0;
    double m_firstX = 0;
    qint64 m_count = 0;
    int m_columns = 1;
};

} // namespace platform
