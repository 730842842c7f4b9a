/*
 * Works out where a page lands in a visible area, keeping no state of its own. The frame is sized
 * first from the scaling option, then the page is scaled and centred inside that frame. The size
 * for a draw box takes the same path and ends in device pixels.
 */
#include "document/pageLayout.h"

#include "document/imaging/drawController.h"
#include "document/imaging/keptBitmap.h"

#include <algorithm>
#include <cmath>

namespace pageLayout {

namespace {

double f32(double v)
{
    return drawController::f32(v);
}

} // namespace

bool isUsablePageSize(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

// Divides by the page size untested, so callers check it first, as singlePageRect does. A 1000 x
// 2000 page in an 800 x 600 area gets ratio 0.8 and an 800 x 1600 frame with option 1, but 0.3 and
// 300 x 600 with option 0.
QSizeF frameSizeForPage(const QSizeF& size, const QSizeF& visible, int option, float zoom, bool neverEnlarge)
{
    float ratio = 1.0f;
    switch (option) {
    case 4:
        ratio = zoom;
        break;
    case 1:
        ratio = float(visible.width() / size.width());
        break;
    case 0:
        ratio = float(std::min(visible.width() / size.width(), visible.height() / size.height()));
        break;
    default:
        break;
    }
    if (neverEnlarge && (option == 0 || option == 1))
        ratio = std::min(ratio, 1.0f);
    return QSizeF(std::round(size.width() * ratio), std::round(size.height() * ratio));
}

QRectF imageRectInFrame(const QSizeF& page, const QSizeF& frame, int option, float zoom, float* ratio)
{
    if (!isUsablePageSize(page) || frame.width() == 0 || frame.height() == 0)
        return QRectF();
    const float r = (option == 2 || option == 4) ? zoom : drawController::getScaleRatioFromSize(page, frame);
    const QSizeF size(f32(page.width() * r), f32(page.height() * r));
    const QPointF origin(f32((frame.width() - size.width()) / 2), f32((frame.height() - size.height()) / 2));
    if (ratio)
        *ratio = r;
    return drawController::integralRect(QRectF(origin, size));
}

QRectF singlePageRect(const QSizeF& page, const QSizeF& visible, int option, float zoom, bool neverEnlarge)
{
    if (!isUsablePageSize(page))
        return QRectF();
    return imageRectInFrame(page, frameSizeForPage(page, visible, option, zoom, neverEnlarge), option, zoom, nullptr);
}

QSize pictureSizeForDrawBox(const QSizeF& page, const pageDrawBox& draw)
{
    const double dpr = draw.devicePixelRatio;
    // Written as a negated comparison so that a NaN ratio is turned away along with zero and
    // negative ones.
    if (draw.box.isEmpty() || draw.shownAtFullSize || !(dpr > 0))
        return QSize();
    // Layout runs in the box divided by the pixel ratio: 1600 x 1200 at ratio 2 is laid out as 800
    // x 600.
    const QRectF rect = singlePageRect(page, QSizeF(draw.box) / dpr, draw.fitWidth ? 1 : 0, 1.0f, draw.neverEnlarge);
    // As renderItem sizes the picture it caches.
    return QSize(int(std::lround(rect.width() * dpr)), int(std::lround(rect.height() * dpr)));
}

} // namespace pageLayout
