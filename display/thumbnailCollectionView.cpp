/*
 * Connects the keys, presses and selection of the thumbnail cells with the viewer. The layout's
 * class decides the style at each call, and the key, scroll and selection paths branch on it, so
 * swapping the layout is enough to change the behaviour. The viewer is fetched through a function
 * at each use and may be null. The selection itself is kept by the base collection view;
 * updateCellSelection copies it to the visible cells.
 */
#include "display/thumbnailCollectionView.h"

#include "display/displayViewerInterface.h"
#include "display/thumbnailBarFlowLayout.h"
#include "display/thumbnailCollectionLayout.h"
#include "display/thumbnailItem.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/CollectionScrollView.h"
#include "ui/collectionViewExtendedIndexPaths.h"
#include "ui/hideApplication.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Used when the stored alpha is absent or not a finite number.
constexpr double defaultProgressBarAlpha = 0.7;

} // namespace

thumbnailCollectionView::thumbnailCollectionView(QWidget* parent)
    : tavoDefaultCollectionView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The background replaces what lies under it (see paintEvent): nothing behind the strip shows, so the
    // page area repainting under it does not repaint the strip and its cells.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &platform::CollectionView::didSelectItems, this, [this] { updateCellSelection(); });
    // A layout pass can bring other cells into view, so they are marked again after it.
    connect(this, &platform::CollectionView::layoutPassEnded, this, [this] { updateCellSelection(); });
    updateBackgrounds();
}

// Having no layout also gives -1, since both casts of a null pointer fail.
int thumbnailCollectionView::currentStyle() const
{
    platform::CollectionViewLayout* layout = collectionViewLayout();
    if (dynamic_cast<thumbnailCollectionLayout*>(layout))
        return 1;
    if (dynamic_cast<thumbnailBarFlowLayout*>(layout))
        return 0;
    return -1;
}

void thumbnailCollectionView::updateBackgrounds()
{
    const QVariant alpha = platform::UserDefaults::standard()
                               .dictionaryForKey(QStringLiteral("progressBarValue"))
                               .value(QStringLiteral("progressBarAlpha"));
    bool ok = false;
    double a = alpha.toDouble(&ok);
    // NaN must be caught here because clamping would not remove it. Finite values are then limited
    // to the range fromRgbF accepts, so 1.4 becomes 1.
    if (!ok || !std::isfinite(a))
        a = defaultProgressBarAlpha;
    m_background = QColor::fromRgbF(
        float(backgroundGrey), float(backgroundGrey), float(backgroundGrey), float(std::clamp(a, 0.0, 1.0)));
    update();
}

void thumbnailCollectionView::paintEvent(QPaintEvent* event)
{
    // Every pixel of the rectangle is laid down as it is, its alpha included, whatever was under it.
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), m_background);
}

void thumbnailCollectionView::hideThumbnailsByEscapeKey()
{
    // With this setting on, Escape calls hideApplication and the thumbnails stay as they are.
    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("escToHide"))) {
        hideApplication();
        return;
    }
    if (displayViewerInterface* v = viewer())
        v->hideThumbnails(this);
}

void thumbnailCollectionView::openSelectedItem()
{
    const qint64 index = selectedPath();
    displayViewerInterface* v = viewer();
    if (index >= 0 && v)
        v->moveAtThumbnailsTo(index);
}

qint64 thumbnailCollectionView::selectedPath() const
{
    const QList<qint64> selection = selectionIndexes();
    return selection.isEmpty() ? -1 : selection.first();
}

void thumbnailCollectionView::setSelectionIndexPaths(const QList<qint64>& indexes)
{
    setSelectionIndexes(indexes);
}

// Only the grid scrolls here, and just far enough to show the item. The qualified call picks the
// base class's scrollToItem rather than the override below.
void thumbnailCollectionView::selectIndexPath(qint64 index)
{
    setSelectionIndexPaths({ index });
    if (currentStyle() == 1)
        platform::CollectionView::scrollToItem(index, platform::CollectionView::scrollNearest);
}

// Steps back from the first selected item and leaves a single one selected. With no selection it
// enters from the far end, and at item 0 the selection stays unchanged.
void thumbnailCollectionView::selectPreviousItem()
{
    const std::optional<IndexPath> first = collectionViewExtendedIndexPaths::firstSelectionIndexPath(*this);
    if (!first) {
        if (currentStyle() == 1)
            collectionViewExtendedIndexPaths::selectBottomItem(*this);
        else
            collectionViewExtendedIndexPaths::selectLastItem(*this);
        return;
    }
    if (first->item <= 0)
        return;
    selectIndexPath(first->item - 1);
}

// The mirror of selectPreviousItem: it steps on from the last selected item, enters at the
// beginning when nothing is selected, and stays put at the final item, such as 9 of 10.
void thumbnailCollectionView::selectNextItem()
{
    const std::optional<IndexPath> last = collectionViewExtendedIndexPaths::lastSelectionIndexPath(*this);
    if (!last) {
        if (currentStyle() == 1)
            collectionViewExtendedIndexPaths::selectTopItem(*this);
        else
            collectionViewExtendedIndexPaths::selectFirstItem(*this);
        return;
    }
    if (last->item >= numberOfItems() - 1)
        return;
    selectIndexPath(last->item + 1);
}

QPointF thumbnailCollectionView::lastScrollPoint() const
{
    platform::CollectionScrollView* scroll = enclosingScrollView();
    if (!scroll)
        return {};
    const QSizeF content = scroll->contentSize();
    const QRectF visible = documentVisibleRect();
    switch (currentStyle()) {
    case 1:
        // Content 1000 high in a view of 600 gives 400; content shorter than the view gives 0,
        // never a negative origin.
        return QPointF(0, std::max(content.height(), visible.height()) - visible.height());
    case 0:
        return QPointF(std::max(content.width(), visible.width()) - visible.width(), 0);
    default:
        return {};
    }
}

void thumbnailCollectionView::scrollToPointInDocument(const QPointF& point)
{
    if (platform::CollectionScrollView* scroll = enclosingScrollView())
        scroll->scrollToPoint(point);
}

void thumbnailCollectionView::scrollItemHorizontally(qint64 index, bool centred)
{
    const QRectF frame = frameOfItem(index);
    if (frame.isNull())
        return;
    const QRectF visible = documentVisibleRect();
    // A cell already wholly visible keeps the present x. With 200 to 600 visible, a cell from 580
    // to 660 moves the origin to 660 - 400 = 260.
    double x = visible.x();
    if (centred)
        x = frame.center().x() - visible.width() / 2;
    else if (frame.left() < visible.left())
        x = frame.left();
    else if (frame.right() > visible.right())
        x = frame.right() - visible.width();
    scrollToPointInDocument(QPointF(x, visible.y()));
}

void thumbnailCollectionView::selectCellView(QWidget* cellView)
{
    // Cells are matched by widget, so the caller has to pass the cell's root view, as
    // thumbnailBackgroundView does with itself. Without a match the selection is left alone.
    for (platform::CollectionViewItem* cell : visibleItems()) {
        if (cell->view() == cellView) {
            setSelectionIndexPaths({ cell->index() });
            return;
        }
    }
}

void thumbnailCollectionView::keyPressEvent(QKeyEvent* event)
{
    const int style = currentStyle();
    const displayViewerInterface* v = viewer();
    const bool rtl = v && v->isRtl();
    switch (event->key()) {
    case Qt::Key_Home:
        // In a right-to-left bar the first page lies at the right end, so Home and End trade
        // places. The grid begins at the top in either direction.
        scrollToPointInDocument(style == 0 && rtl ? lastScrollPoint() : QPointF(0, 0));
        break;
    case Qt::Key_End:
        scrollToPointInDocument(style == 0 && rtl ? QPointF(0, 0) : lastScrollPoint());
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Outside the grid the base class handles the arrows; the bar then scrolls sideways to
        // whatever is selected afterwards. Returning here leaves the event accepted or ignored as
        // the base class set it.
        if (style != 1) {
            platform::CollectionView::keyPressEvent(event);
            if (style == 0 && selectedPath() >= 0)
                scrollItemHorizontally(selectedPath(), false);
            return;
        }
        // Left means previous in left-to-right books and next in right-to-left ones; the
        // comparison flips Right in the same way.
        if ((event->key() == Qt::Key_Left) != rtl)
            selectPreviousItem();
        else
            selectNextItem();
        break;
    case Qt::Key_Escape:
        hideThumbnailsByEscapeKey();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openSelectedItem();
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        // The bar under the page takes the focus when it opens, yet the reader still turns pages with
        // these keys: they go on to the viewer, and the bar follows the page shown.
        if (style == 0) {
            event->ignore();
            return;
        }
        [[fallthrough]];
    default:
        platform::CollectionView::keyPressEvent(event);
        return;
    }
    // Reached by the keys handled above with a break, so that they do not go on to the parent
    // widget.
    event->accept();
}

void thumbnailCollectionView::mousePressEvent(QMouseEvent* event)
{
    // Ignoring the press lets the parent widget have it; elsewhere the view takes the focus and
    // keeps the press.
    if (isResizeProgressBarAtPoint(event->position()) || isExistInResizeAreaAtPoint(event->position())) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

bool thumbnailCollectionView::resizeAreaIsAtBottom(int style, int position)
{
    // Bottom for the grid with position 1 and for the bar with position 0; other pairs, an unknown
    // style included, give the top.
    return (position == 1 && style == 1) || (position == 0 && style == 0);
}

QRectF thumbnailCollectionView::stripRect(bool atBottom, const QSizeF& viewSize)
{
    // The y axis points down, so in a view 120 high the bottom strip runs from 115 to 120.
    const double y = atBottom ? viewSize.height() - resizeStripHeight : 0.0;
    return QRectF(0, y, viewSize.width(), resizeStripHeight);
}

QRectF thumbnailCollectionView::resizeArea() const
{
    const displayViewerInterface* v = viewer();
    // Without a viewer the layout supplies the style and position 1 is assumed, which puts the
    // strip at the bottom for the grid and at the top for the bar.
    const int style = v ? v->thumbnailsStyle() : currentStyle();
    const int position = v ? v->progressBarPosition() : 1;
    return stripRect(resizeAreaIsAtBottom(style, position), QSizeF(size()));
}

// For positions 0 and 1 this strip coincides with resizeArea in the grid and lies on the opposite
// edge in the bar. An empty rectangle means there is no strip.
QRectF thumbnailCollectionView::resizeProgressBarArea() const
{
    const displayViewerInterface* v = viewer();
    const int position = v ? v->progressBarPosition() : 1;
    if (position != 0 && position != 1)
        return {};
    return stripRect(position == 1, QSizeF(size()));
}

bool thumbnailCollectionView::isExistInResizeAreaAtPoint(const QPointF& point) const
{
    return resizeArea().contains(point);
}

bool thumbnailCollectionView::isResizeProgressBarAtPoint(const QPointF& point) const
{
    const QRectF area = resizeProgressBarArea();
    return !area.isEmpty() && area.contains(point);
}

void thumbnailCollectionView::updateCellSelection()
{
    const QList<qint64> selection = selectionIndexes();
    // Cells no longer in the selection are visited too, so their mark is cleared as well as set.
    for (platform::CollectionViewItem* cell : visibleItems()) {
        if (auto* thumb = qobject_cast<thumbnailItem*>(cell))
            thumb->setSelected(selection.contains(cell->index()));
    }
}

void thumbnailCollectionView::scrollToItem(qint64 index, collectionViewAccess::scrollPosition position)
{
    // In the bar, a position other than scrollCentre scrolls only as far as needed to show the
    // item.
    if (currentStyle() == 0)
        scrollItemHorizontally(index, position == collectionViewAccess::scrollCentre);
    else
        tavoDefaultCollectionView::scrollToItem(index, position);
}
