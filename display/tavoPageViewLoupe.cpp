/*
 * Renders the magnified image for the loupe, with the given view point at its centre. The page
 * rectangles are recomputed from the current bounds, scaled by the stored loupe factor and drawn
 * into a fresh bitmap context; a spread also gets its shadow painted on top. Failures along the
 * way return a null image.
 */
#include "display/tavoPageView.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"
#include "platform/UserDefaults.h"

#include <QPainter>

#include <cmath>

std::unique_ptr<bitmapContext> tavoPageView::newContextWithSize(const QSizeF& size) const
{
    std::unique_ptr<bitmapContext> ctx
        = bitmapContext::create(int(std::lround(size.width())), int(std::lround(size.height())));
    if (!ctx)
        return nullptr;
    const contextQuality quality = setContextQuality();
    ctx->setInterpolationQuality(quality.interpolation);
    ctx->setShouldAntialias(quality.antialias);
    ctx->clipToRect(QRectF(0, 0, ctx->width(), ctx->height()));
    return ctx;
}

QImage tavoPageView::newLoupeImageWithSize(const QSizeF& size, const QPointF& point)
{
    // Written as a negated test so that NaN sizes are rejected along with small ones.
    if (!(size.width() >= 1 && size.height() >= 1))
        return {};
    const float z = float(platform::UserDefaults::standard().doubleForKey(QStringLiteral("loupeZoomScale")));
    if (!(z > 0))
        return {};
    std::unique_ptr<bitmapContext> ctx = newContextWithSize(size);
    if (!ctx)
        return {};
    const double halfW = size.width() / 2;
    const double halfH = size.height() / 2;
    const bool quick = m_isUsingQuickLoadImage;

    if (m_isRenderSpread) {
        ReadItem* left = m_leftItem.get();
        ReadItem* right = m_rightItem.get();
        QRectF lr;
        QRectF rr;
        float zoom = 0;
        // Read without laying the view out again: a pointer move changes neither the zoom factor
        // nor the status line.
        if (!imageRectsAtFrame(bounds(), left, &lr, right, &rr, &zoom) || lr.isEmpty() || rr.isEmpty())
            return {};
        // Puts point at the loupe's centre. With halfW 100, z 2, the page at x 95 and point at
        // 300, the origin is 100 - 205 * 2 = -310, and the pointed spot lands at -310 + 410 = 100.
        const QPointF o(halfW - (point.x() - lr.x()) * z, halfH - (point.y() - lr.y()) * z);
        const QRectF leftTarget = drawController::integralRect(QRectF(o, lr.size() * z));
        double rightX = o.x() + lr.width() * z;
        // The gap is in page units: zoom converts it to view units and z to loupe units.
        if (m_showPageSpacing)
            rightX += m_pageSpacing * z * zoom;
        const QRectF rightTarget = drawController::integralRect(QRectF(rightX, o.y(), rr.width() * z, rr.height() * z));
        drawThroughToolkit(left, quick, leftTarget, leftTarget, ctx.get());
        drawThroughToolkit(right, quick, rightTarget, rightTarget, ctx.get());
        QImage image = ctx->takeImage();
        QPainter painter(&image);
        const double height = image.height();
        // The targets count y upwards but QPainter counts it downwards, so rectangles are flipped:
        // in a 200-high image, y 30 with height 50 becomes 120.
        renderShadowInSpreadImageWithLeftRect(leftTarget, rightTarget, &painter,
            [height](const QRectF& r) { return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height()); });
        return image;
    }

    ReadItem* item = m_centerItem.get();
    QRectF cr;
    if (!imageRectAtFrame(bounds(), item, &cr, nullptr) || cr.isEmpty())
        return {};
    const QRectF target = drawController::integralRect(
        QRectF(halfW - (point.x() - cr.x()) * z, halfH - (point.y() - cr.y()) * z, cr.width() * z, cr.height() * z));
    drawThroughToolkit(item, quick, target, target, ctx.get());
    return ctx->takeImage();
}
