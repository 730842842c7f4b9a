/*
 * Turns page sizes into the view's frame and into the rectangles where a single page or a spread
 * is drawn. resizePageViewFrame sets the frame first, and makeImageRects then fits the images into
 * the resulting bounds. imageRectAtFrame and imageRectsAtFrame only calculate; their make
 * counterparts store the rectangles and update the zoom factor and status bar. A spread brings
 * both pages to one height and counts the gap in page units before scaling.
 */
#include "display/tavoPageView.h"

#include "display/displayViewerInterface.h"
#include "display/tavoScrollView.h"
#include "document/ReadItem.h"
#include "document/imaging/drawController.h"
#include "document/imaging/keptBitmap.h"
#include "document/pageLayout.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

double f32(double v)
{
    return drawController::f32(v);
}

QSizeF pageSize(const ReadItem* item)
{
    // A missing item gives Qt's invalid size, -1 by -1, so callers check isUsablePageSize before
    // dividing by a height.
    return item ? item->imageSize() : QSizeF();
}

} // namespace


// Ignores its arguments and reads the left and right items. The shorter page is scaled to the
// taller: 1000x1500 beside 800x1200 gives 1000 + 800 * 1500 / 1200 = 2000 wide, 1500 high.
QSizeF tavoPageView::unionWithLeft(const QSizeF&, const QSizeF&) const
{
    const QSizeF l = pageSize(m_leftItem.get());
    const QSizeF r = pageSize(m_rightItem.get());
    if (!pageLayout::isUsablePageSize(l) || !pageLayout::isUsablePageSize(r))
        return QSizeF(0, 0);
    const double h = f32(std::max(l.height(), r.height()));
    const double width = f32(l.width() * h / l.height()) + f32(r.width() * h / r.height());
    return QSizeF(std::round(width), std::round(h));
}

QSizeF tavoPageView::imagesSize() const
{
    if (m_isRenderSpread)
        return unionWithLeft(pageSize(m_leftItem.get()), pageSize(m_rightItem.get()));
    const QSizeF size = pageSize(m_centerItem.get());
    return pageLayout::isUsablePageSize(size) ? size : QSizeF(0, 0);
}

void tavoPageView::resizePageViewFrame()
{
    m_wasMadeImageRects = false;
    const QSizeF size = imagesSize();
    if (!pageLayout::isUsablePageSize(size)) {
        setFrameSize(QSizeF(0, 0));
        return;
    }
    const tavoScrollView* scroll = enclosingScrollView();
    const QRectF visible = scroll ? scroll->documentVisibleRect() : QRectF();
    double w = size.width();
    // The gap goes in unscaled, as in imageRectsAtFrame, so both work from the same spread width.
    if (m_isRenderSpread && m_showPageSpacing)
        w += m_pageSpacing;
    const displayViewerInterface* v = viewer();
    const int option = v ? v->scalingOption() : 0;
    // Pages smaller than the window keep their own size unless the reader asks for enlarging.
    const bool neverEnlarge
        = platform::UserDefaults::standard().boolForKey(QStringLiteral("shrinkUnderWindowSize"));
    // v needs no null test here: option stays 0 without a viewer, so 4 implies one.
    setFrameSize(pageLayout::frameSizeForPage(
        QSizeF(w, size.height()), visible.size(), option, option == 4 ? v->zoomFactor() : 1.0f, neverEnlarge));
}





bool tavoPageView::imageRectAtFrame(const QRectF& frame, ReadItem* item, QRectF* centerRect, float* zoom) const
{
    if (!item || !centerRect || frame.width() == 0 || frame.height() == 0)
        return false;
    const QSizeF page = pageSize(item);
    if (!pageLayout::isUsablePageSize(page))
        return false;
    const displayViewerInterface* v = viewer();
    const int option = v ? v->scalingOption() : 0;
    const float chosen = (option == 2 || option == 4) ? v->zoomFactor() : 1.0f;
    *centerRect = pageLayout::imageRectInFrame(page, frame.size(), option, chosen, zoom);
    return true;
}

// False means either that nothing could be computed or that the rectangle is unchanged; in the
// second case the zoom factor and status bar are still refreshed.
bool tavoPageView::makeImageRectAtFrame(const QRectF& frame, ReadItem* item, QRectF* centerRect)
{
    QRectF rect;
    float ratio = 0;
    if (!imageRectAtFrame(frame, item, &rect, &ratio))
        return false;
    setCurrentZoomFactor(ratio);
    requestStatusBarUpdate();
    if (rect == *centerRect)
        return false;
    *centerRect = rect;
    return true;
}

// Centres the scaled spread in the frame. For pages of 1000x1500 and 800x1200, a gap of 20, ratio
// 0.5 and a 1200x800 frame, total is 2020 and the block 1010x750 at (95, 25). The left page spans
// x 95 to 595, the gap takes 10, and the right page spans 605 to 1105.
bool tavoPageView::imageRectsAtFrame(const QRectF& frame, ReadItem* left, QRectF* leftRect, ReadItem* right,
    QRectF* rightRect, float* zoom) const
{
    if (!left || !right || !leftRect || !rightRect || frame.width() == 0 || frame.height() == 0)
        return false;
    const QSizeF l = pageSize(left);
    const QSizeF r = pageSize(right);
    if (!pageLayout::isUsablePageSize(l) || !pageLayout::isUsablePageSize(r))
        return false;
    const double h = std::max(l.height(), r.height());
    const double lw = f32(l.width() * h / l.height());
    const double rw = f32(r.width() * h / r.height());
    double total = lw + rw;
    if (m_showPageSpacing)
        total += m_pageSpacing;
    const displayViewerInterface* v = viewer();
    const int option = v ? v->scalingOption() : 0;
    const float ratio = (option == 2 || option == 4)
        ? v->zoomFactor()
        : drawController::getScaleRatioFromSize(QSizeF(total, h), frame.size());
    const double bw = f32(ratio * total);
    const double bh = f32(ratio * h);
    const QPointF o(f32((frame.width() - bw) / 2), f32((frame.height() - bh) / 2));
    *leftRect = drawController::integralRect(QRectF(o.x(), o.y(), f32(lw * ratio), bh));
    // The right page is placed from the left page's final, integral edge, so it follows any shift
    // that rounding caused.
    double x = leftRect->x() + leftRect->width();
    if (m_showPageSpacing)
        x += f32(m_pageSpacing * ratio);
    *rightRect = drawController::integralRect(QRectF(x, o.y(), f32(rw * ratio), bh));
    if (zoom)
        *zoom = ratio;
    return true;
}

bool tavoPageView::makeImageRectsAtFrame(
    const QRectF& frame, ReadItem* left, QRectF* leftRect, ReadItem* right, QRectF* rightRect)
{
    QRectF newLeft;
    QRectF newRight;
    float ratio = 0;
    if (!imageRectsAtFrame(frame, left, &newLeft, right, &newRight, &ratio))
        return false;
    setCurrentZoomFactor(ratio);
    requestStatusBarUpdate();
    bool changed = false;
    if (newLeft != *leftRect) {
        *leftRect = newLeft;
        changed = true;
    }
    if (newRight != *rightRect) {
        *rightRect = newRight;
        changed = true;
    }
    return changed;
}

// The flag and result report a change, not mere success: repeating the call with the same bounds
// and pages yields false. A spread needs both items.
bool tavoPageView::makeImageRects()
{
    const bool present = m_isRenderSpread ? (m_leftItem && m_rightItem) : bool(m_centerItem);
    if (!present) {
        m_wasMadeImageRects = false;
        return false;
    }
    if (m_isRenderSpread)
        m_wasMadeImageRects
            = makeImageRectsAtFrame(bounds(), m_leftItem.get(), &m_leftImageRect, m_rightItem.get(), &m_rightImageRect);
    else
        m_wasMadeImageRects = makeImageRectAtFrame(bounds(), m_centerItem.get(), &m_centerImageRect);
    return m_wasMadeImageRects;
}

QRectF tavoPageView::currentImageRect() const
{
    if (!m_isRenderSpread)
        return m_centerImageRect;
    const QRectF& l = m_leftImageRect;
    const QRectF& r = m_rightImageRect;
    // The width includes the gap. The left height serves both pages because imageRectsAtFrame
    // gives them the same y and height.
    return drawController::integralRect(QRectF(l.x(), l.y(), r.x() + r.width() - l.x(), l.height()));
}

// Each band lies at its page's inner edge and takes ratio of its width: at 0.1, a left page
// spanning 95 to 595 is shaded from 545 to 595. Either output may be null.
void tavoPageView::makeShadowRectsWithLeftRect(
    const QRectF& left, QRectF* leftShadow, const QRectF& right, QRectF* rightShadow, float ratio)
{
    if (leftShadow)
        *leftShadow = drawController::integralRect(
            QRectF(left.x() + left.width() - left.width() * ratio, left.y(), left.width() * ratio, left.height()));
    if (rightShadow)
        *rightShadow
            = drawController::integralRect(QRectF(right.x(), right.y(), right.width() * ratio, right.height()));
}
