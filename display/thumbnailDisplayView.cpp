#include "display/thumbnailDisplayView.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

// Where a failed thumbnail's placeholder is drawn: the proportions of a portrait page.
const QSizeF brokenThumbnailProportions(1000, 1400);

} // namespace

thumbnailDisplayView::thumbnailDisplayView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void thumbnailDisplayView::setItem(const std::shared_ptr<ReadItem>& item)
{
    m_item = item;
    if (!item)
        m_heldThumbnail = QImage();
}

void thumbnailDisplayView::reload()
{
    const std::shared_ptr<ReadItem> page = item();
    m_heldThumbnail = page && m_canDrawn ? page->thumbCompressedImage() : QImage();
    update();
}

QColor thumbnailDisplayView::frameFillColour(bool canDrawn, bool selected, bool bookmarked)
{
    if (canDrawn && !selected && !bookmarked)
        return {};
    if (bookmarked)
        return QColor::fromRgbF(0.01f, 0.621f, 1.0f, selected ? 0.5f : 1.0f);
    const float v = selected ? 0.75f : 0.25f;
    return QColor::fromRgbF(v, v, v, 0.5f);
}

QSizeF thumbnailDisplayView::drawnThumbnailSize(const ReadItem& item)
{
    return item.thumbnailWasBroken() ? brokenThumbnailProportions : item.thumbnailSize();
}

void thumbnailDisplayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double radius = bounds.height() * cornerRadiusFactor;
    const std::shared_ptr<ReadItem> page = item();
    const QColor fill = frameFillColour(m_canDrawn, m_isSelected, page && page->isBookmarked());
    if (fill.isValid()) {
        painter.save();
        QPainterPath path;
        path.addRoundedRect(bounds, radius, radius);
        painter.setClipPath(path);
        painter.fillPath(path, fill);
        QPen pen(QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.3f), frameLineWidth);
        if (!m_canDrawn)
            pen.setDashPattern({ dashOn / frameLineWidth, dashOff / frameLineWidth });
        painter.strokePath(path, pen);
        painter.restore();
    }
    drawContent(painter, bounds, radius);
}

void thumbnailDisplayView::drawContent(QPainter& painter, const QRectF& bounds, double radius)
{
    const std::shared_ptr<ReadItem> page = item();
    std::unique_ptr<bitmapContext> context = bitmapContext::create(width(), height());
    if (!context)
        return;
    if (m_canDrawn && page) {
        if (!page->hasThumbImage())
            return;
        // The toolkit draws y-up: the rectangle is centred, so it is the same in both directions.
        const QRectF imageRect = drawController::getImageRectAtFrame(bounds, float(radius), drawnThumbnailSize(*page));
        drawController::renderThumbnailOfItem(page.get(), imageRect, context.get());
    } else {
        const QSizeF banner(bounds.width() * 0.6, bounds.height() * 0.2);
        const QRectF bannerRect(bounds.center() - QPointF(banner.width() / 2, banner.height() / 2), banner);
        drawController::renderBannerText(tr("Loading..."), bannerRect, context.get());
    }
    painter.drawImage(QPointF(0, 0), context->takeImage());
}
