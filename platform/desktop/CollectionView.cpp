/*
 * Shows the items of a layout as child widgets, with cells only for those in the visible
 * rectangle. The work meets in tile: it prepares an invalid layout, moves cells that left the view
 * to a pool per identifier, asks the data source for missing ones and places them all. m_visible
 * maps an item's index to its cell. tile does not read the item count itself, so a change in the
 * number of items has to go through reloadData, directly or by the insert and delete calls. Arrow
 * keys pick the next item by geometry, select it and scroll to it.
 */
#include "platform/desktop/CollectionView.h"

#include "platform/CollectionViewDataSource.h"
#include "platform/CollectionViewLayout.h"
#include "platform/desktop/CollectionScrollView.h"
#include "platform/desktop/CollectionViewItem.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace platform {

CollectionView::CollectionView(QWidget* parent)
    : QWidget(parent)
{ }

CollectionView::~CollectionView() = default;

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout)
{
    m_layout = std::move(layout);
    // The context is set before invalidateLayout, whose tile may already prepare the layout.
    if (m_layout)
        m_layout->setContext(this);
    invalidateLayout();
}

CollectionScrollView* CollectionView::enclosingScrollView() const
{
    return m_scrollView;
}

void CollectionView::attachScrollView(CollectionScrollView* scrollView)
{
    m_scrollView = scrollView;
}

void CollectionView::registerItemClass(const QString& identifier, std::function<CollectionViewItem*()> factory)
{
    // A replaced factory serves new cells only; cells already pooled under the identifier are
    // still handed out first.
    m_factories.insert(identifier, std::move(factory));
}

CollectionViewItem* CollectionView::makeItem(const QString& identifier, qint64 index)
{
    CollectionViewItem* cell = nullptr;
    QList<CollectionViewItem*>& pool = m_pool[identifier];
    if (!pool.isEmpty()) {
        // Last in, first out: during tile this prefers a cell that has just left the view and is
        // still showing.
        cell = pool.takeLast();
    } else {
        const auto factory = m_factories.constFind(identifier);
        if (factory == m_factories.cend() || !*factory)
            return nullptr;
        cell = (*factory)();
        if (!cell)
            return nullptr;
        cell->setParent(this);
        cell->setReuseIdentifier(identifier);
        if (QWidget* view = cell->view()) {
            view->setParent(this);
            // Hidden until place has given it its geometry.
            view->hide();
        }
    }
    cell->setIndex(index);
    return cell;
}

CollectionViewItem* CollectionView::itemAtIndex(qint64 index) const
{
    const auto found = m_visible.find(index);
    return found == m_visible.end() ? nullptr : found->second;
}

QList<qint64> CollectionView::indexPathsForVisibleItems() const
{
    QList<qint64> indexes;
    indexes.reserve(qsizetype(m_visible.size()));
    for (const auto& [index, cell] : m_visible)
        indexes.append(index);
    return indexes;
}

QList<CollectionViewItem*> CollectionView::visibleItems() const
{
    QList<CollectionViewItem*> cells;
    for (const auto& [index, cell] : m_visible)
        cells.append(cell);
    return cells;
}

int CollectionView::cellCount() const
{
    int count = int(m_visible.size());
    for (const QList<CollectionViewItem*>& pool : m_pool)
        count += int(pool.size());
    return count;
}

qint64 CollectionView::indexAtPoint(const QPointF& point) const
{
    if (!m_layout)
        return -1;
    const std::vector<CollectionLayoutAttributes>& hits
        = m_layout->attributesForElementsInRect(QRectF(point, QSizeF(1, 1)));
    for (const CollectionLayoutAttributes& a : hits) {
        // The layout answers for a rectangle, so the point itself is tested against each frame.
        // The first match wins, and a gap between items ends in -1.
        if (a.frame.contains(point))
            return a.index;
    }
    return -1;
}

void CollectionView::recycle(CollectionViewItem* cell, bool hide)
{
    if (QWidget* view = cell->view(); view && hide)
        view->hide();
    cell->prepareForReuse();
    // -1 marks a pooled cell; tile relies on it to tell which departed cells were not taken again.
    cell->setIndex(-1);
    m_pool[cell->reuseIdentifier()].append(cell);
}

void CollectionView::recycleAll()
{
    // m_visible is emptied first, so code run by prepareForReuse does not find these cells as
    // visible.
    for (const auto& [index, cell] : std::exchange(m_visible, {}))
        recycle(cell);
}

void CollectionView::place(CollectionViewItem* cell, const QRectF& frame)
{
    QWidget* view = cell->view();
    if (!view)
        return;
    // The offset inside widgetRect is a whole number, so rounding agrees with the pixels moved by
    // scroll(): a top of 100.4 lands at 70 for offset 30 and at 69 for offset 31, exactly one
    // pixel apart.
    const QRect target = widgetRect(frame).toRect();
    if (view->geometry() != target)
        view->setGeometry(target);
    // isHidden reads the view's own state; isVisible would also be false under a hidden parent.
    if (view->isHidden())
        view->show();
}

void CollectionView::refreshCount()
{
    m_count = m_dataSource ? std::max<qint64>(0, m_dataSource->numberOfItems(*this)) : 0;
}

void CollectionView::tile()
{
    // Updating the content size or making a cell can lead back here; the nested call returns and
    // the running pass goes on.
    if (m_tiling || !m_layout || !m_dataSource)
        return;
    m_tiling = true;
    const bool laidOut = !m_layout->isValid();
    m_layout->prepareIfNeeded();
    // Must come before the visible rectangle is read: shrunken content may pull the offset back,
    // and the cells are then chosen for the corrected place. The tile that this scroll triggers is
    // stopped by m_tiling.
    if (laidOut && m_scrollView)
        m_scrollView->updateContentSize();
    const std::vector<CollectionLayoutAttributes>& wanted
        = m_layout->attributesForElementsInRect(documentVisibleRect());
    // Both lists are sorted by index: one merge walk finds the cells that leave.
    auto w = wanted.begin();
    QList<CollectionViewItem*> left;
    // With cells 3, 4, 5, 6 and 5, 6, 7 wanted, 3 and 4 leave and 5 and 6 stay; 7 gets its cell in
    // the loop further down.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        while (w != wanted.end() && w->index < it->first)
            ++w;
        if (w != wanted.end() && w->index == it->first) {
            ++it;
            continue;
        }
        // Left showing on purpose: a cell taken again in this pass only moves, without a hide and
        // a show.
        recycle(it->second, false);
        left.append(it->second);
        it = m_visible.erase(it);
    }
    // The data source may reload or scroll while making a cell: work on a copy of the answer.
    const std::vector<CollectionLayoutAttributes> shown = wanted;
    for (const CollectionLayoutAttributes& a : shown) {
        // Tested on every turn, since a reload inside itemForIndex can change m_count.
        if (a.index < 0 || a.index >= m_count)
            continue;
        CollectionViewItem* cell = itemAtIndex(a.index);
        if (!cell) {
            cell = m_dataSource->itemForIndex(*this, a.index);
            // Without a cell the item's place stays empty, and the next tile asks for it again.
            if (!cell)
                continue;
            // A cell reused from the pool must not keep -1, or the loop over the departed cells
            // would hide it.
            cell->setIndex(a.index);
            m_visible[a.index] = cell;
        }
        place(cell, a.frame);
    }
    // The cells that left and were not taken again stay in the pool: hidden now, before trimPools may delete them.
    for (CollectionViewItem* cell : std::as_const(left)) {
        if (cell->index() < 0) {
            if (QWidget* view = cell->view())
                view->hide();
        }
    }
    trimPools();
    m_tiling = false;
    // Emitted after m_tiling is cleared, so a receiver can scroll or tile again.
    if (laidOut)
        Q_EMIT layoutPassEnded();
}

void CollectionView::trimPools()
{
    for (QList<CollectionViewItem*>& pool : m_pool) {
        // Drops the cells that have been pooled longest; makeItem takes from the other end. The
        // limit holds for each identifier separately.
        while (pool.size() > maxPooledCells)
            delete pool.takeFirst();
    }
}

void CollectionView::invalidateLayout()
{
    if (m_layout)
        m_layout->invalidate();
    tile();
    update();
}

void CollectionView::reloadData()
{
    // Recycling first makes tile ask the source for every cell again, and the count must be fresh
    // before tile uses it as the upper bound.
    recycleAll();
    refreshCount();
    invalidateLayout();
}

void CollectionView::reloadItems(const QList<qint64>& indexes)
{
    if (!m_dataSource)
        return;
    for (qint64 index : indexes) {
        // An item out of view needs nothing, as its cell is requested anew when it scrolls in. A
        // repeated index is already erased and is skipped. Neither the layout nor the count is
        // refreshed here.
        const auto found = m_visible.find(index);
        if (found == m_visible.end())
            continue;
        recycle(found->second);
        m_visible.erase(found);
    }
    tile();
}

// The indexes are only tested for emptiness. The new count comes from the data source, which must
// already hold the change when this is called.
void CollectionView::insertItems(const QList<qint64>& indexes)
{
    if (indexes.isEmpty())
        return;
    // Every index after the first insert moves: the cells are made again for their new items.
    reloadData();
}

void CollectionView::deleteItems(const QList<qint64>& indexes)
{
    if (indexes.isEmpty())
        return;
    reloadData();
}

void CollectionView::moveItem(qint64 from, qint64 to)
{
    if (from == to)
        return;
    reloadData();
}

void CollectionView::setSelectionIndexes(const QList<qint64>& indexes)
{
    // {5, 2, 5} becomes {2, 5}. Sorting lets the comparison ignore order and duplicates, and gives
    // keyPressEvent the lowest index as first() and the highest as last().
    QList<qint64> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted == m_selection)
        return;
    m_selection = sorted;
    Q_EMIT didSelectItems(m_selection);
}

void CollectionView::scrollToItem(qint64 index, int position)
{
    if (!m_layout || !m_scrollView || index < 0 || index >= m_count)
        return;
    // A pending layout pass runs first, so the item's frame and the content size are current.
    tile();
    const CollectionLayoutAttributes a = m_layout->attributesForItem(index);
    if (a.index < 0)
        return;
    const QRectF visible = documentVisibleRect();
    double y = visible.y();
    switch (position) {
    case scrollTop:
        y = a.frame.top();
        break;
    case scrollBottom:
        y = a.frame.bottom() - visible.height();
        break;
    case scrollCentred:
        y = a.frame.center().y() - visible.height() / 2;
        break;
    default:
        // Moves as little as possible. With 100 to 700 visible, an item at 680 to 760 gives y =
        // 760 - 600 = 160, one at 50 to 130 gives 50, and one fully inside leaves y alone. An item
        // taller than the view shows its top.
        if (a.frame.top() < visible.top() || a.frame.height() > visible.height())
            y = a.frame.top();
        else if (a.frame.bottom() > visible.bottom())
            y = a.frame.bottom() - visible.height();
        break;
    }
    // scrollToPoint clamps, so centring the first item may ask for a negative y and still ends at
    // 0.
    m_scrollView->scrollToPoint(QPointF(visible.x(), y));
}

QRectF CollectionView::documentVisibleRect() const
{
    return m_scrollView ? m_scrollView->documentVisibleRect() : QRectF(QPointF(0, 0), QSizeF(size()));
}

QPointF CollectionView::documentPoint(const QPointF& widgetPoint) const
{
    const double m = m_scrollView ? m_scrollView->magnification() : 1.0;
    // At magnification 0.5 with the origin at (100, 300), widget point (10, 20) is document point
    // (120, 340).
    return documentVisibleRect().topLeft() + widgetPoint / m;
}

QRectF CollectionView::widgetRect(const QRectF& documentRect) const
{
    return documentRect.translated(-QPointF(m_appliedOffset));
}

void CollectionView::scrollContents(const QPoint& appliedOffset)
{
    // Old minus new: going from 30 to 50 gives -20, so the picture moves up. QWidget::scroll moves
    // the child widgets too, so cells that stay in view already have the geometry that place
    // computes.
    const QPoint delta = m_appliedOffset - appliedOffset;
    m_appliedOffset = appliedOffset;
    if (!delta.isNull())
        scroll(delta.x(), delta.y());
    // Runs even without a whole-pixel move, since a fractional change can still bring an item into
    // the visible rectangle.
    tile();
}

QRectF CollectionView::bounds() const
{
    return documentVisibleRect();
}

QRectF CollectionView::enclosingFrame() const
{
    if (m_scrollView)
        return QRectF(m_scrollView->geometry());
    return QRectF(geometry());
}

qint64 CollectionView::nearestItemInDirection(qint64 from, int key)
{
    if (!m_layout)
        return -1;
    const CollectionLayoutAttributes start = m_layout->attributesForItem(from);
    if (start.index < 0)
        return -1;
    const QRectF f = start.frame;
    // Only the band next to the item in that direction is asked for, a few frames deep.
    const double reachX = std::max(1.0, f.width() * 3);
    // At least 1, so that an item with an empty frame still searches a band with some depth.
    const double reachY = std::max(1.0, f.height() * 3);
    QRectF band;
    switch (key) {
    case Qt::Key_Left:
        band = QRectF(f.left() - reachX, f.top(), reachX, f.height());
        break;
    case Qt::Key_Right:
        band = QRectF(f.right(), f.top(), reachX, f.height());
        break;
    case Qt::Key_Up:
        // Up and down look three widths to either side, because the next row may not line up. Left
        // and right keep to the item's own height and so to its row.
        band = QRectF(f.left() - reachX, f.top() - reachY, f.width() + 2 * reachX, reachY);
        break;
    default:
        band = QRectF(f.left() - reachX, f.bottom(), f.width() + 2 * reachX, reachY);
        break;
    }
    const QPointF c = f.center();
    qint64 best = -1;
    double bestDistance = 0;
    for (const CollectionLayoutAttributes& a :
        std::vector<CollectionLayoutAttributes>(m_layout->attributesForElementsInRect(band))) {
        if (a.index == from)
            continue;
        const QPointF d = a.frame.center() - c;
        double along = 0;
        double across = 0;
        switch (key) {
        case Qt::Key_Left:
            along = -d.x();
            across = d.y();
            break;
        case Qt::Key_Right:
            along = d.x();
            across = d.y();
            break;
        case Qt::Key_Up:
            along = -d.y();
            across = d.x();
            break;
        default:
            along = d.y();
            across = d.x();
            break;
        }
        // along is the distance between centres in the key's direction; items level with the start
        // or behind it are skipped.
        if (along <= 0.5)
            continue;
        // Sideways distance counts double: 100 ahead and in line scores 100 and beats 60 ahead but
        // 30 aside, which scores 120. On a tie the earlier item stays.
        const double distance = along + 2 * std::abs(across);
        if (best < 0 || distance < bestDistance) {
            best = a.index;
            bestDistance = distance;
        }
    }
    return best;
}

void CollectionView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (m_count <= 0)
            break;
        qint64 target = 0;
        if (!m_selection.isEmpty()) {
            // With several items selected, left and up start from the lowest index, right and down
            // from the highest. Without a selection the target is item 0.
            const qint64 from = (key == Qt::Key_Left || key == Qt::Key_Up) ? m_selection.first() : m_selection.last();
            target = nearestItemInDirection(from, key);
        }
        // At an edge the target is -1: the selection stays, but the key is still accepted and does
        // not travel on to the parent.
        if (target >= 0) {
            setSelectionIndexes({ target });
            scrollToItem(target, scrollNearest);
        }
        event->accept();
        return;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (m_scrollView) {
            const QRectF visible = documentVisibleRect();
            const double step = key == Qt::Key_PageUp ? -visible.height() : visible.height();
            // One visible height per key press; scrollToPoint stops it at the ends of the content.
            m_scrollView->scrollToPoint(visible.topLeft() + QPointF(0, step));
        }
        event->accept();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace platform
