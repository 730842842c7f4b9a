/*
 * Prints by building a separate page view that holds the same items as the one on screen, then
 * drawing it into a bitmap fitted to the paper. print() creates that view and gives the print
 * panel a callback, which runs paintForPrinting() on it. The runner passed to the panel is one
 * static object shared by the page views, so it must be set before print() is called.
 */
#include "display/tavoPageView.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"

#include "document/pageLayout.h"
#include "platform/desktop/PrintPanels.h"

#include <QDebug>
#include <QPainter>

#include <cmath>

namespace {

tavoPageView::printRunner& currentPrintRunner()
{
    static tavoPageView::printRunner runner; // empty: the print panel
    return runner;
}

} // namespace

void tavoPageView::setPrintRunner(printRunner runner)
{
    currentPrintRunner() = std::move(runner);
}

// Brings both pages to the taller height and adds their widths: 600 x 800 beside 500 x 1000 gives
// h = 1000 and widths 750 + 500, so 1250 x 1000. An unusable left size yields an invalid size; an
// unusable right one yields the left size unscaled.
QSizeF tavoPageView::printFrameSize(const QSizeF& left, const QSizeF& right)
{
    if (!pageLayout::isUsablePageSize(left))
        return QSizeF();
    if (!pageLayout::isUsablePageSize(right))
        return left;
    const double h = drawController::f32(std::max(left.height(), right.height()));
    return QSizeF(
        drawController::f32(left.width() * h / left.height()) + drawController::f32(right.width() * h / right.height()),
        h);
}

std::unique_ptr<tavoPageView> tavoPageView::newPrintView() const
{
    auto printed = std::make_unique<tavoPageView>(QRect());
    if (m_isRenderSpread && m_leftItem && m_rightItem) {
        printed->setFrameSize(printFrameSize(m_leftItem->imageSize(), m_rightItem->imageSize()));
        printed->setLeftItem(m_leftItem);
        printed->setRightItem(m_rightItem);
        printed->setIsRenderSpread(true);
    } else if (m_centerItem) {
        printed->setFrameSize(m_centerItem->imageSize());
        printed->setCenterItem(m_centerItem);
        printed->setIsRenderSpread(false);
    } else {
        return nullptr;
    }
    printed->updateDisplay();
    return printed;
}

bool tavoPageView::paintForPrinting(QPainter* painter, const QRectF& paper)
{
    const QSizeF frame = m_frameSize;
    if (!painter || !pageLayout::isUsablePageSize(frame) || paper.isEmpty())
        return false;
    // Fitted to the paper both ways and centred on it.
    const double scale = std::min(paper.width() / frame.width(), paper.height() / frame.height());
    const QSizeF fitted(frame.width() * scale, frame.height() * scale);
    const QRectF target(paper.x() + (paper.width() - fitted.width()) / 2,
        paper.y() + (paper.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    // Drawn at the paper's resolution, but never larger than the toolkit accepts.
    double pixelScale = 1;
    const double pixels = target.width() * target.height();
    // The square root is needed because the pixel count grows with the square of the scale: four
    // times the limit gives 0.5 per side.
    if (pixels > double(bitmapContext::maximumPixels) / 2)
        pixelScale = std::sqrt(double(bitmapContext::maximumPixels) / 2 / pixels);
    const QSize device(int(std::lround(target.width() * pixelScale)), int(std::lround(target.height() * pixelScale)));
    std::unique_ptr<bitmapContext> ctx = bitmapContext::create(device.width(), device.height());
    if (!ctx)
        return false;
    ctx->setInterpolationQuality(3);
    // The scale is taken per axis from the rounded device size, so the frame fills the bitmap
    // exactly.
    ctx->scaleCTM(device.width() / frame.width(), device.height() / frame.height());
    makeImageRects();
    bool drawn = false;
    if (m_isRenderSpread) {
        drawn = drawThroughToolkit(m_leftItem.get(), false, m_leftImageRect, m_leftImageRect, ctx.get());
        // The call stands before "&& drawn" so that the right page is drawn even if the left one
        // failed; one failure still makes the result false and leaves the painter untouched.
        drawn = drawThroughToolkit(m_rightItem.get(), false, m_rightImageRect, m_rightImageRect, ctx.get()) && drawn;
    } else {
        drawn = drawThroughToolkit(m_centerItem.get(), false, m_centerImageRect, m_centerImageRect, ctx.get());
    }
    if (!drawn)
        return false;
    painter->drawImage(target, ctx->takeImage());
    return true;
}

void tavoPageView::print()
{
    // The callback captures this pointer by value, so the view lives as long as a copy of the
    // callback does.
    std::shared_ptr<tavoPageView> printed(newPrintView().release());
    if (!printed)
        return;
    QString error;
    if (!platform::PrintPanels::print(window(), currentPrintRunner(),
            [printed](QPainter* painter, const QRectF& printable) { printed->paintForPrinting(painter, printable); },
            &error))
        qWarning("tavrin: printing is not available: %s", qPrintable(error));
}

void tavoPageView::runPageLayout()
{
    QString error;
    if (!platform::PrintPanels::runPageLayout(window(), &error))
        qWarning("tavrin: printing is not available: %s", qPrintable(error));
}
