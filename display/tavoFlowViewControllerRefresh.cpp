// The strip's cell refresh, zoom, pinch and live resize: keeps the cells up to date and the reader's
// place while the geometry changes.
#include "display/tavoFlowViewController.h"

#include "display/displayViewerInterface.h"
#include "display/tavoCollectionFlow.h"
#include "display/tavoCollectionView.h"
#include "display/tavoFlowBaseView.h"
#include "display/tavoFlowViewItem.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/pageLayout.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double refreshDelaySeconds = 0.05;

} // namespace

// ---- reload and layout ----

void tavoFlowViewController::reload()
{
    m_lastRefresh.clear();
    if (tavoCollectionView* strip = collectionView())
        strip->setBackgroundColor(m_viewer ? m_viewer->viewerBackgroundColor() : QColor(Qt::black));
    updateCellSpacing();
    if (tavoCollectionView* strip = collectionView())
        strip->reloadData();
    if (m_isProgressInitialSetting)
        startHeaderSweep();
    m_restartGifCheck->restart();
    updateAnimationGifInfoWithDelay();
}

void tavoFlowViewController::invalidateLayout()
{
    tavoCollectionView* strip = collectionView();
    if (!strip)
        return;
    strip->invalidateLayout();
    updateCellSpacing();
}

void tavoFlowViewController::invalidateFrames()
{
    tavoCollectionView* strip = collectionView();
    tavoCollectionFlow* flow = flowLayout();
    if (!strip || !flow)
        return;
    flow->invalidateFrames();
    strip->tile();
    strip->update();
    updateCellSpacing();
}

void tavoFlowViewController::updateCellSpacing()
{
    const tavoCollectionFlow* flow = flowLayout();
    const tavoCollectionView* strip = collectionView();
    if (!flow || !strip)
        return;
    const double spacing = cellSpacing();
    for (platform::CollectionViewItem* cell : strip->visibleItems()) {
        if (auto* item = qobject_cast<tavoFlowViewItem*>(cell))
            item->baseView()->setBottomSpacing(spacing);
    }
}

double tavoFlowViewController::cellSpacing() const
{
    const tavoCollectionFlow* flow = flowLayout();
    return flow ? double(float(m_currentZoomFactor * flow->realLineSpacing())) : 0.0;
}

void tavoFlowViewController::reloadVisibleItems()
{
    if (tavoCollectionView* strip = collectionView()) {
        const QList<qint64> visible = strip->indexPathsForVisibleItems();
        if (!visible.isEmpty())
            strip->reloadItems(visible);
    }
}

void tavoFlowViewController::reloadViewItemWithItem(const std::shared_ptr<ReadItem>& item)
{
    tavoCollectionView* strip = collectionView();
    if (!strip || !item)
        return;
    for (qint64 index : strip->indexPathsForVisibleItems()) {
        const auto* cell = qobject_cast<const tavoFlowViewItem*>(strip->itemAtIndex(index));
        if (cell && cell->item() == item) {
            strip->reloadItems({ index });
            return;
        }
    }
}

void tavoFlowViewController::reloadViewItemWithIndex(qint64 index)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (group && index >= 0 && index < group->numberOfItems())
        reloadViewItemWithItem(group->itemAtIndex(index));
}

// ---- cell refresh ----

void tavoFlowViewController::updateItem(const std::shared_ptr<ReadItem>& item, bool forceReload)
{
    // Everything runs on the main thread: the index found here is still the page's when the cell is
    // touched, and the size check is a few operations of arithmetic.
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    tavoCollectionView* strip = collectionView();
    if (!item || m_willClose || !group || !strip)
        return;
    const qint64 index = group->indexOfItem(item.get());
    if (index < 0 || index >= group->numberOfItems())
        return;
    auto* cell = qobject_cast<tavoFlowViewItem*>(strip->itemAtIndex(index));
    if (!cell) {
        if (m_isProgressInitialSetting || m_isProgressInitialScroll)
            reload();
        return;
    }
    m_lastRefresh.insert(item.get(), ++m_refreshCount);
    // A page whose size changed moves every page below it. A page without a usable size (a corrupt
    // or empty file) has nothing to compare: its size would differ on every refresh.
    const tavoCollectionFlow* flow = flowLayout();
    if (flow && pageLayout::isUsablePageSize(item->imageSize())
        && flow->laidOutSizeAt(index) != layoutSizeOfItem(item.get()))
        invalidateLayout();
    const tavoPageView* page = cell->pageView();
    if (forceReload || !page || page->needsWaiting() || page->isUsingQuickLoadImage() || cell->item() != item)
        strip->reloadItems({ index });
    else
        cell->redraw();
}

void tavoFlowViewController::updateIndex(qint64 index, bool forceReload)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (group && index >= 0 && index < group->numberOfItems())
        updateItem(group->itemAtIndex(index), forceReload);
}

void tavoFlowViewController::updateVisibleItemsWithForceReload(bool forceReload)
{
    for (qint64 index : displayedIndexSet())
        updateIndex(index, forceReload);
}

void tavoFlowViewController::updateItemWithNotification(const platform::Notification& note)
{
    if (m_willClose)
        return;
    if (m_isProgressInitialSetting) {
        // A size may have arrived: the end of the set-up is asked again after the burst.
        m_finishDelay->restart();
        return;
    }
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!note.object() || !group)
        return;
    const qint64 index = group->indexOfItem(static_cast<const ReadItem*>(note.object()));
    if (index < 0 || index >= group->numberOfItems())
        return;
    const std::shared_ptr<ReadItem> item = group->itemAtIndex(index);
    // One delayed refresh per notification; the refresh finds the page's index again, so a page
    // removed meanwhile is left alone. A decode the strip asked for is also reported to it as soon as
    // it ends: a refresh of the page after the notification arrived saw the same data, and the cell
    // is not drawn a second time for it.
    QPointer<tavoFlowViewController> self(this);
    const quint64 heard = m_refreshCount;
    m_clock->startTimer(qint64(refreshDelaySeconds * 1000), [self, item, heard] {
        if (!self || self->m_willClose || self->m_lastRefresh.value(item.get(), 0) > heard)
            return;
        self->updateItem(item, false);
    });
}

// ---- zoom and pinch ----

void tavoFlowViewController::setCurrentZoomFactor(float zoom)
{
    if (zoom == m_currentZoomFactor || !(zoom > 0 && zoom <= 1))
        return;
    const float old = m_currentZoomFactor;
    const QPointF origin = m_scrollView ? m_scrollView->documentVisibleRect().topLeft() : QPointF();
    m_currentZoomFactor = zoom;
    // Every visible pixel changes: while zooms follow one another the cells draw fast, and once they
    // settle the visible cells draw once more at full quality, as at the end of a live resize.
    setIsQualityDown(true);
    m_qualityBack->restart();
    updateCollectionViewFrameWithLastZoomFactor(old, origin);
}

void tavoFlowViewController::updateCollectionViewFrameWithLastZoomFactor(float old, const QPointF& origin)
{
    if (!m_scrollView)
        return;
    m_scrollView->setMagnification(1.0);
    // The same part of the document stays at the top left.
    const bool keepsPoint = old > 0 && !(m_viewer && m_viewer->isRestoringHistory());
    layOutFramesAndScrollTo(
        keepsPoint ? origin * double(float(m_currentZoomFactor / old)) : m_scrollView->documentVisibleRect().topLeft());
}

void tavoFlowViewController::layOutFramesAndScrollTo(const QPointF& target)
{
    tavoCollectionFlow* flow = flowLayout();
    tavoCollectionView* strip = collectionView();
    if (!flow || !strip || !m_scrollView)
        return;
    // The frames for the new width or zoom are laid out before the offset moves and the cells are
    // placed once, at the new offset: placing them at the old one would make and drop cells for pages
    // the reader never sees (letting the shown pages go meanwhile) and draw the view twice.
    flow->invalidateFrames();
    flow->prepareIfNeeded();
    m_scrollView->scrollToPoint(target);
    m_scrollView->updateContentSize();
    strip->tile();
    // The pass ran before the tiling: whatever follows the frames (the selection box) hears of it here.
    Q_EMIT strip->layoutPassEnded();
    strip->update();
    updateCellSpacing();
}

void tavoFlowViewController::updateCollectionViewFrameWithResizeWindow()
{
    updateCollectionViewFrameWithLastZoomFactor(
        m_currentZoomFactor, m_scrollView ? m_scrollView->documentVisibleRect().topLeft() : QPointF());
}

void tavoFlowViewController::startMagnification()
{
    if (tavoCollectionView* strip = collectionView())
        strip->setIsLiveMagnification(true);
    // A pinch neither passes zoom 1 nor goes below the viewer's smallest zoom: showing hundreds of
    // pages at once would widen the preload window to half of them.
    if (m_scrollView && m_currentZoomFactor > 0) {
        m_scrollView->setMaxMagnification(1.0 / m_currentZoomFactor);
        m_scrollView->setMinMagnification(double(minimumZoomFactor) / m_currentZoomFactor);
    }
}

void tavoFlowViewController::endMagnification()
{
    tavoCollectionView* strip = collectionView();
    if (!m_scrollView || !strip)
        return;
    strip->setIsLiveMagnification(false);
    const float zoom = std::clamp(float(m_scrollView->magnification() * m_currentZoomFactor), minimumZoomFactor, 1.0f);
    if (zoom != m_currentZoomFactor)
        setCurrentZoomFactor(zoom);
    else
        m_scrollView->setMagnification(1.0);
    if (m_viewer) {
        m_viewer->setZoomFactor(m_currentZoomFactor);
        m_viewer->updateStatusBar();
    }
    checkVisibleItemsWithDelay();
}

float tavoFlowViewController::currentFlowViewItemZoomFactor() const
{
    const qint64 index = getCurrentDisplayedIndex();
    const tavoCollectionFlow* flow = flowLayout();
    const QWidget* own = view();
    if (index < 0 || !flow || !own || own->width() <= 0)
        return m_currentZoomFactor;
    return float(flow->frameAtIndex(index).width()) / float(own->width());
}

// ---- live resize and quality ----

void tavoFlowViewController::startWindowResize()
{
    if (const QWidget* own = view())
        m_lastViewFrameSize = QSizeF(own->size());
}

void tavoFlowViewController::progressWindowResize()
{
    const QWidget* own = view();
    if (!own || !collectionView())
        return;
    const double w = own->width();
    if (w == 0 || m_lastViewFrameSize.width() == 0)
        return;
    // Pages keep their width-to-view ratio, so scaling the point keeps the same page at the top.
    const float ratio = float(w / m_lastViewFrameSize.width());
    layOutFramesAndScrollTo(m_lastScrollPoint * double(ratio));
    m_lastScrollPoint = m_scrollView ? m_scrollView->documentVisibleRect().topLeft() : m_lastScrollPoint;
    m_lastViewFrameSize = QSizeF(own->size());
}

bool tavoFlowViewController::followViewResize()
{
    const QWidget* own = view();
    if (!own || m_willClose)
        return false;
    const QSizeF now(own->size());
    // Only a width change moves the pages; the first size seen is the start of every later resize.
    if (m_knownViewSize.width() <= 0 || now.width() <= 0 || now.width() == m_knownViewSize.width()) {
        m_knownViewSize = now;
        return false;
    }
    if (!m_isLiveResize) {
        m_isLiveResize = true;
        m_lastViewFrameSize = m_knownViewSize;
        setIsQualityDown(true);
    }
    progressWindowResize();
    m_knownViewSize = now;
    m_qualityBack->restart();
    return true;
}

bool tavoFlowViewController::isQualityDown() const
{
    const tavoCollectionView* strip = collectionView();
    return strip && strip->isQualityDown();
}

void tavoFlowViewController::setIsQualityDown(bool down)
{
    tavoCollectionView* strip = collectionView();
    if (!strip)
        return;
    const bool was = strip->isQualityDown();
    strip->setIsQualityDown(down);
    // Cells placed from now on take the strip's quality when they get their page.
    if (down && !was) {
        for (platform::CollectionViewItem* cell : strip->visibleItems()) {
            auto* item = qobject_cast<tavoFlowViewItem*>(cell);
            if (tavoPageView* page = item ? item->pageView() : nullptr)
                page->setIsQualityDown(true);
        }
    }
    // Back to full quality: the cells on screen are drawn once more, at full quality.
    if (was && !down) {
        for (qint64 index : displayedIndexSet())
            reloadViewItemWithIndex(index);
    }
}
