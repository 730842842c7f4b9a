/*
 * Holds the page view at the top of a strip cell and keeps its size in step with the cell, leaving
 * a band clear below it. A resize and a new band height both go through placePageView. A right
 * click is offered to the cell first, and the selection box is raised through the nearest strip up
 * the parent chain.
 */
#include "display/tavoFlowBaseView.h"

#include "display/tavoCollectionView.h"
#include "display/tavoFlowViewItem.h"
#include "display/tavoPageView.h"

#include <QContextMenuEvent>
#include <QResizeEvent>

#include <algorithm>

tavoFlowBaseView::tavoFlowBaseView(QWidget* parent)
    : tavoDefaultBaseView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* page = new tavoPageView(QRect(), this);
    page->setFlowViewItem(this);
    m_pageView = page;
}

tavoFlowBaseView::~tavoFlowBaseView() = default;

tavoPageView* tavoFlowBaseView::pageView() const
{
    return m_pageView;
}

void tavoFlowBaseView::setBottomSpacing(double spacing)
{
    spacing = std::max(0.0, spacing);
    if (spacing == m_bottomSpacing)
        return;
    m_bottomSpacing = spacing;
    placePageView();
}

void tavoFlowBaseView::resizeEvent(QResizeEvent* event)
{
    tavoDefaultBaseView::resizeEvent(event);
    placePageView();
}

void tavoFlowBaseView::placePageView()
{
    if (!m_pageView)
        return;
    // The cast drops the fraction: a cell 310 high with a band of 10.5 leaves a page of 300. A
    // band taller than the cell gives height 0.
    const QSize page(width(), std::max(0, height() - int(m_bottomSpacing)));
    m_pageView->move(0, 0);
    m_pageView->setFrameSize(QSizeF(page));
}

void tavoFlowBaseView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_viewItem && m_viewItem->showContextMenuAt(event->globalPos())) {
        event->accept();
        return;
    }
    tavoDefaultBaseView::contextMenuEvent(event);
}

void tavoFlowBaseView::bringSelectionLayerToFront()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* strip = qobject_cast<tavoCollectionView*>(w)) {
            strip->bringSelectionLayerToFront();
            return;
        }
    }
}
