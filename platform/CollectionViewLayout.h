#pragma once

#include <QRectF>
#include <QSizeF>
#include <QtGlobal>

#include <vector>

namespace platform {

class CollectionLayoutContext;

// Where one item of a collection lies: its frame in document coordinates (y down) and its stacking
// order (a higher zIndex lies above a lower one where two frames touch).
struct CollectionLayoutAttributes {
    qint64 index = -1;
    QRectF frame;
    qint64 zIndex = 0;
};

// The arrangement of a collection's items, kept apart from any widget: a layout reads the view
// through its context, computes its frames in prepare() and answers queries from them until it is
// invalidated. The view calls prepare() before its next query after an invalidation.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    void setContext(const CollectionLayoutContext* context) { m_context = context; }
    const CollectionLayoutContext* context() const { return m_context; }

    virtual void prepare() = 0;
    virtual QSizeF contentSize() const = 0;
    // The items whose frames meet rect, in ascending index order.
    virtual const std::vector<CollectionLayoutAttributes>& attributesForElementsInRect(const QRectF& rect) = 0;
    // The item's attributes; index -1 when the layout has none for it.
    virtual CollectionLayoutAttributes attributesForItem(qint64 index) const = 0;
    // Whether a bounds change needs a new pass. By default only a change of width does: moving the
    // origin is a plain scroll and lays nothing out.
    virtual bool shouldInvalidateForBoundsChange(const QRectF& oldBounds, const QRectF& newBounds) const
    {
        return oldBounds.width() != newBounds.width();
    }

    virtual void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }
    // Runs prepare() when the layout was invalidated since the last pass.
    void prepareIfNeeded()
    {
        if (m_valid)
            return;
        m_valid = true;
        prepare();
    }

private:
    const CollectionLayoutContext* m_context = nullptr;
    bool m_valid = false;
};

} // namespace platform
