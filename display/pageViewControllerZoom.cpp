// The page area's zoom and resize memory: the bounds and the end of a pinch, remembering the
// view point before the page changes size and bringing it back afterwards.
#include "display/pageViewController.h"

#include "display/displayViewerInterface.h"
#include "display/tavoPageView.h"
#include "display/viewPointMemory.h"
#include "document/imaging/drawController.h"
#include "document/imaging/keptBitmap.h"

#include <QCursor>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// How long a window's size must hold before pages are made again for it.
constexpr int drawBoxSettleMs = 250;

} // namespace

void pageViewController::resizePageView()
{
    if (!m_scrollView)
        return;
    const QSizeF size(m_scrollView->size());
    if (size == m_lastScrollViewSize)
        return;
    saveLastViewInformation(false);
    if (tavoPageView* page = pageView())
        page->resizePageViewFrame();
    const bool firstLayout = m_lastScrollViewSize.isEmpty() || m_publishedBox.isEmpty();
    m_lastScrollViewSize = size;
    if (firstLayout) {
        publishPageDrawBox();
        return;
    }
    if (!m_drawBoxSettle) {
        m_drawBoxSettle = new QTimer(this);
        m_drawBoxSettle->setSingleShot(true);
        m_drawBoxSettle->setInterval(drawBoxSettleMs);
        connect(m_drawBoxSettle, &QTimer::timeout, this, [this] { publishPageDrawBox(); });
    }
    m_drawBoxSettle->start();
}

void pageViewController::publishPageDrawBox()
{
    displayViewerInterface* v = viewer();
    // A page area placed in a window not shown yet has no size of its own until the window shows and
    // its resize arrives: it says nothing meanwhile, and the box the window's layout gave stays.
    if (!v || !m_scrollView || m_scrollView->testAttribute(Qt::WA_PendingResizeEvent))
        return;
    const int option = v->scalingOption();
    // Beyond fitting, the pages kept are those fitting the window would draw: the scrollers these
    // options show do not change them.
    const QSize area = option == 0 || option == 1 ? m_scrollView->viewport()->size() : m_scrollView->size();
    pageDrawBox draw = drawBoxForArea(option, area, m_scrollView->devicePixelRatioF());
    // While a resize settles, pages stay kept for the size last told.
    if (m_drawBoxSettle && m_drawBoxSettle->isActive() && !m_publishedBox.isEmpty())
        draw.box = m_publishedBox;
    // A chosen zoom draws the pages on screen larger than the area once it goes past fitting.
    if (option == 4)
        draw.shownAtFullSize = imageIsExceedVisibleRect();
    // A page area not laid out yet says nothing.
    if (draw.box.isEmpty())
        return;
    m_publishedBox = draw.box;
    v->setPageDrawBox(draw);
}

pageDrawBox pageViewController::drawBoxForArea(int option, const QSize& area, double devicePixelRatio)
{
    // Pages are kept for the page area as fitting the window (or its width) draws them. At actual
    // size (or a zoom past fitting, which only the page view can tell) the pages on screen are drawn
    // from more pixels than that: the viewer has those kept at full size.
    pageDrawBox draw;
    draw.box = QSize(int(std::ceil(area.width() * devicePixelRatio)), int(std::ceil(area.height() * devicePixelRatio)));
    draw.fitWidth = option == 1;
    draw.shownAtFullSize = option == 2;
    draw.neverEnlarge = platform::UserDefaults::standard().boolForKey(QStringLiteral("shrinkUnderWindowSize"));
    draw.devicePixelRatio = devicePixelRatio;
    return draw;
}

void pageViewController::saveLastViewInformation(bool inCursor)
{
    if (const tavoPageView* page = pageView())
        m_lastPageViewFrame = QRectF(QPointF(0, 0), page->frameSize());
    saveLastPoint(inCursor);
}

void pageViewController::saveLastPoint(bool inCursor)
{
    const tavoPageView* page = pageView();
    if (!page || !m_scrollView)
        return;
    const QRectF v = m_scrollView->documentVisibleRect();
    const QPointF centre(float(v.x() + v.width() / 2), float(v.y() + v.height() / 2));
    m_originalVisibleRect = v;
    m_changedSize = QSizeF(v.width() - m_lastScrollViewSize.width(), v.height() - m_lastScrollViewSize.height());
    const QPoint global = m_cursorPosition ? m_cursorPosition() : QCursor::pos();
    const QPointF mouse = page->toViewPoint(QPointF(page->mapFromGlobal(global)));
    m_canRepositionInCursor = false;
    if (inCursor && v.contains(mouse)) {
        m_lastDeltaPoint = QPointF(float(mouse.x()), float(mouse.y()));
        m_canRepositionInCursor = true;
    } else {
        m_lastDeltaPoint = centre;
    }
}

QPointF pageViewController::getRecenterScrollPoint() const
{
    const tavoPageView* page = pageView();
    const QSizeF frame = page ? page->frameSize() : QSizeF();
    const QRectF visible = m_scrollView ? m_scrollView->documentVisibleRect() : QRectF();
    return viewPointMemory::recenterPoint(
        m_lastPageViewFrame, m_lastDeltaPoint, frame, visible, m_originalVisibleRect, m_canRepositionInCursor);
}

void pageViewController::recenterPageView()
{
    const QPointF point = getRecenterScrollPoint();
    // The zero point stands for "nothing remembered".
    if (point == QPointF(0, 0) || !m_scrollView)
        return;
    m_scrollView->scrollToPoint(point);
}

void pageViewController::recenterPageViewAfterResize()
{
    const tavoPageView* page = pageView();
    if (!page || !m_scrollView)
        return;
    const std::optional<QPointF> point = viewPointMemory::resizeRecenterPoint(
        m_lastPageViewFrame, m_lastDeltaPoint, page->frameSize(), m_scrollView->documentVisibleRect(), m_changedSize);
    if (point)
        m_scrollView->scrollToPoint(*point);
}

bool pageViewController::imageIsExceedVisibleRect() const
{
    const tavoPageView* page = pageView();
    if (!page || !m_scrollView)
        return false;
    const QRectF visible = m_scrollView->documentVisibleRect();
    return page->frameSize().width() > visible.width() || page->frameSize().height() > visible.height();
}

// ---- pinch ----

void pageViewController::updateMagnification()
{
    const tavoPageView* page = pageView();
    if (!page || !m_scrollView)
        return;
    const bool shrink = platform::UserDefaults::standard().boolForKey(QStringLiteral("shrinkUnderWindowSize"));
    const std::optional<viewPointMemory::magnificationLimits> limits = viewPointMemory::limitsForPinch(
        page->imagesSize(), page->frameSize(), shrink, m_scrollView->minRatioFitToVisibleRect());
    if (!limits)
        return;
    m_scrollView->setMinMagnification(limits->lower);
    m_scrollView->setMaxMagnification(limits->upper);
}

void pageViewController::updatePageViewScaleFactor()
{
    tavoPageView* page = pageView();
    if (!page || !m_scrollView || !view())
        return;
    const float m = float(m_scrollView->magnification());
    const QRectF visible = m_scrollView->documentVisibleRect();
    const QPointF point(visible.x() * m, visible.y() * m);
    const QSizeF bounds(view()->size());
    const std::optional<viewPointMemory::pinchScale> scale = viewPointMemory::scaleAfterPinch(page->currentZoomFactor(),
        m, drawController::getScaleRatioFromSize(page->imagesSize(), bounds), page->frameSize().width(),
        bounds.width());
    // Back to 1 whatever the limits say, so the page is laid out again at its real size.
    m_scrollView->setMinMagnification(std::min(m_scrollView->minMagnification(), 1.0));
    m_scrollView->setMaxMagnification(std::max(m_scrollView->maxMagnification(), 1.0));
    const QSizeF images = page->imagesSize();
    if (!scale || !(images.width() > 0) || !(images.height() > 0)) {
        m_scrollView->setMagnification(1.0);
        return;
    }
    page->setCurrentZoomFactor(scale->zoomFactor);
    displayViewerInterface* v = viewer();
    if (v) {
        v->setZoomFactor(scale->zoomFactor);
        v->setScalingOption(scale->scalingOption);
    }
    m_scrollView->setMagnification(1.0);
    updatePageView(page, page->isRenderSpread());
    m_scrollView->scrollToPoint(point);
    if (v)
        v->updateStatusBar();
}
