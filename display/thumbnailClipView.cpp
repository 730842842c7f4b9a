/*
 * Works out the bar's scroll origin for a page and applies it. barGeometry copies the measures of
 * the current layout into a plain struct, and the struct's methods calculate from those numbers
 * alone. documentLayoutChanged compares content sizes, so a layout pass that leaves the size as it
 * was does not disturb the scroll position.
 */
#include "display/thumbnailClipView.h"

#include "display/displayViewerInterface.h"
#include "display/thumbnailBarFlowLayout.h"
#include "display/thumbnailCollectionView.h"
#include "display/thumbnailScrollView.h"
#include "document/readItemSourceGroupInterface.h"

#include <algorithm>

double thumbnailBarGeometry::slotStart(qint64 index) const
{
    // A slot starts one spacing before its cell. With cells of 80, spacing and insets of 10 and 3
    // pages (width 280), page 0 starts at 280 - 90 - 10 = 180 and its cell at 190. The last page
    // can come out below 0, which the callers limit.
    if (rtl) {
        double x = documentWidth - double(index + 1) * step() - rightInset;
        if (index == lastIndex)
            x -= spacing + leftInset;
        return x;
    }
    return index <= 0 ? 0.0 : double(index) * step() + leftInset - spacing;
}

double thumbnailBarGeometry::centredOrigin(qint64 index) const
{
    // With steps of 90 and 400 visible, page 10 from the left starts at 900 and gives 900 - (200 -
    // 45) = 745. The upper limit is applied last, so it wins if the two conflict.
    double x = std::max(0.0, slotStart(index) - (visibleWidth * 0.5 - step() * 0.5));
    if (x > documentWidth - visibleWidth)
        x = documentWidth - visibleWidth;
    return x;
}

double thumbnailBarGeometry::originUnderPointer(qint64 index, double pointerX) const
{
    const double x = slotStart(index);
    // The slot's middle goes under the pointer: at pointerX 300, page 10 starting at 900 gives 900
    // - 255 = 645. Too near the left edge for that, the slot starts at the edge instead.
    const double anchor = pointerX - step() * 0.5;
    double s = anchor > 0 ? x - anchor : x;
    s = std::max(0.0, s);
    if (s > documentWidth - visibleWidth)
        s = documentWidth - visibleWidth;
    const double slotEnd = x + itemWidth + spacing;
    // The page at the row's right end also shows the inset after it. If the right edge r is out of
    // sight, the origin moves on: at pointerX 390 page 10 gives 555, but r = 1000 needs 600.
    const bool farEnd = rtl ? index == 0 : index == lastIndex;
    const double r = farEnd ? slotEnd + rightInset : slotEnd + spacing;
    if (s + visibleWidth < r)
        s = r - visibleWidth;
    return s;
}

thumbnailClipView::thumbnailClipView(thumbnailScrollView* scrollView)
    : QObject(scrollView)
    , m_scrollView(scrollView)
{ }

bool thumbnailClipView::barGeometry(const thumbnailScrollView& scrollView, thumbnailBarGeometry* geometry)
{
    platform::CollectionView* view = scrollView.collectionView();
    auto* layout = view ? dynamic_cast<thumbnailBarFlowLayout*>(view->collectionViewLayout()) : nullptr;
    if (!layout)
        return false;
    // The document width below comes from what prepare() stored, so the layout must be up to date
    // first.
    layout->prepareIfNeeded();
    const QMarginsF inset = layout->sectionInset();
    geometry->itemWidth = layout->estimatedItemSize().width();
    geometry->spacing = layout->minimumInteritemSpacing();
    geometry->leftInset = inset.left();
    geometry->rightInset = inset.right();
    geometry->documentWidth = layout->collectionViewWidth();
    geometry->visibleWidth = scrollView.documentVisibleRect().width();
    const displayViewerInterface* viewer = scrollView.viewer();
    geometry->rtl = viewer && viewer->isRtl();
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer ? viewer->readGroup() : nullptr;
    geometry->lastIndex = group ? group->lastIndex() : view->numberOfItems() - 1;
    return true;
}

void thumbnailClipView::documentLayoutChanged()
{
    if (!m_scrollView)
        return;
    const QSizeF content = m_scrollView->contentSize();
    if (content == m_lastContentSize)
        return;
    // Stored before scrolling, so a further pass with the same size returns above.
    m_lastContentSize = content;
    repositionToSelectedItem();
}

void thumbnailClipView::repositionToSelectedItem()
{
    if (!m_scrollView)
        return;
    thumbnailBarGeometry geometry;
    if (!barGeometry(*m_scrollView, &geometry))
        return;
    auto* view = qobject_cast<thumbnailCollectionView*>(m_scrollView->collectionView());
    // With nothing selected, selectedPath() is -1 and the first page is used.
    const qint64 selected = view ? std::max<qint64>(0, view->selectedPath()) : 0;
    const QRectF visible = m_scrollView->documentVisibleRect();
    m_scrollView->scrollToPoint(QPointF(geometry.centredOrigin(selected), visible.y()));
}
