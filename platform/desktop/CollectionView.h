#pragma once

#include "platform/CollectionLayoutContext.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace platform {

class CollectionScrollView;
class CollectionViewDataSource;
class CollectionViewItem;
class CollectionViewLayout;

// The items of a collection, laid out by a CollectionViewLayout and shown as the viewport of a
// CollectionScrollView. Cells exist exactly for the items whose frames meet the visible rectangle:
// a cell that leaves it is hidden, prepared for reuse and pooled under its identifier, and the data
// source asks the pool first for a new one. A scroll moves the cells with the viewport's pixels
// (QWidget::scroll) and only places the cells of newly exposed items; nothing is laid out again.
// At most maxPooledCells cells wait in each pool, so a view never holds many more cells than it shows.
class CollectionView : public QWidget, public CollectionLayoutContext {
    Q_OBJECT
public:
    // Where scrollToItem puts the item: 1 top, 4 bottom, 16 centred, 0 nearest edge.
    enum scrollPosition : int { scrollNearest = 0, scrollTop = 1, scrollBottom = 4, scrollCentred = 16 };
    // Cells kept for reuse per identifier beyond those on screen; more are deleted.
    static constexpr int maxPooledCells = 2;

    explicit CollectionView(QWidget* parent = nullptr);
    ~CollectionView() override;

    void setDataSource(CollectionViewDataSource* source) { m_dataSource = source; }
    CollectionViewDataSource* dataSource() const { return m_dataSource; }
    // The view keeps its layout; an owner that switches between layouts may keep them too.
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
    CollectionViewLayout* collectionViewLayout() const { return m_layout.get(); }
    CollectionScrollView* enclosingScrollView() const;

    // ---- cells ----
    void registerItemClass(const QString& identifier, std::function<CollectionViewItem*()> factory);
    // A pooled cell of the identifier, or a new one from its factory; null for an unknown identifier.
    CollectionViewItem* makeItem(const QString& identifier, qint64 index);
    // The cell shown for the index, or null when the item is off screen.
    CollectionViewItem* itemAtIndex(qint64 index) const;
    // The indexes of the cells on screen, ascending.
    QList<qint64> indexPathsForVisibleItems() const;
    QList<CollectionViewItem*> visibleItems() const;
    // Cells made so far, shown or pooled.
    int cellCount() const;
    // The index of the item whose frame holds the point (document coordinates), or -1.
    qint64 indexAtPoint(const QPointF& point) const;

    // ---- content changes ----
    void reloadData();
    void reloadItems(const QList<qint64>& indexes);
    void insertItems(const QList<qint64>& indexes);
    void deleteItems(const QList<qint64>& indexes);
    void moveItem(qint64 from, qint64 to);

    // ---- selection ----
    QList<qint64> selectionIndexes() const { return m_selection; }
    void setSelectionIndexes(const QList<qint64>& indexes);

    // ---- scrolling ----
    void scrollToItem(qint64 index, int position);
    // The visible rectangle in document coordinates (y down).
    QRectF documentVisibleRect() const;
    // Document coordinates ↔ the viewport's widget coordinates.
    QPointF documentPoint(const QPointF& widgetPoint) const;
    QRectF widgetRect(const QRectF& documentRect) const;

    // Lays out when the layout was invalidated and places the cells for the visible rectangle.
    void tile();
    // Invalidates the layout and tiles again (a width, zoom or item size change).
    void invalidateLayout();

    bool isLiveMagnification() const override { return m_isLiveMagnification; }
    void setIsLiveMagnification(bool live) { m_isLiveMagnification = live; }

    // ---- layout context ----
    QRectF bounds() const override;
    qint64 numberOfItems() const override { return m_count; }
    QRectF enclosingFrame() const override;

Q_SIGNALS:
    void didSelectItems(const QList<qint64>& indexes);
    // The frames were computed again (after an invalidation).
    void layoutPassEnded();

protected:
    // The platform's keys: an arrow selects the nearest item that way (by frames) and scrolls it into
    // view; Page Up and Page Down scroll by the visible height. Other keys go on to the parent.
    void keyPressEvent(QKeyEvent* event) override;
    // The item nearest to from in the direction of key (an arrow), or -1.
    qint64 nearestItemInDirection(qint64 from, int key);
    friend class CollectionScrollView;
    // The scroll view moved its offset: the cells and pixels move by the whole-pixel difference.
    void scrollContents(const QPoint& appliedOffset);
    void attachScrollView(CollectionScrollView* scrollView);

private:
    // hide = false keeps the cell's widget shown: tile() hides only the cells no new item took, so a cell that
    // moves to a newly exposed item is painted once there instead of hidden and shown again (each show posts a
    // repaint of the whole cell on top of the one the scroll already makes).
    void recycle(CollectionViewItem* cell, bool hide = true);
    void recycleAll();
    void place(CollectionViewItem* cell, const QRectF& frame);
    void refreshCount();
    void trimPools();

    QPointer<CollectionScrollView> m_scrollView;
    CollectionViewDataSource* m_dataSource = nullptr;
    std::shared_ptr<CollectionViewLayout> m_layout;
    std::map<qint64, CollectionViewItem*> m_visible;
    QHash<QString, std::function<CollectionViewItem*()>> m_factories;
    QHash<QString, QList<CollectionViewItem*>> m_pool;
    QList<qint64> m_selection;
    QPoint m_appliedOffset;
    qint64 m_count = 0;
    bool m_isLiveMagnification = false;
    bool m_tiling = false;
};

} // namespace platform
