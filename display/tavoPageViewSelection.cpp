/*
 * Reads colours back from the displayed pages and keeps the selection band over them. A picked
 * point goes from the page rect under it, through zoom and orientation, to a pixel of the item's
 * picture, and its grey value is sent to the viewer. The band is driven by a remembered position
 * code: displaySelectionLayer() turns the code into a box, and later refreshes replay it, so they
 * follow the current image rects. Points and boxes are in the page's y-up coordinates until they
 * are converted for the widget or the picture.
 */
#include "display/tavoPageView.h"

#include "display/displayViewerInterface.h"
#include "display/selectionLayer.h"
#include "display/tavoScrollView.h"
#include "document/ReadItem.h"
#include "document/imaging/drawController.h"
#include "document/imaging/imageEffects.h"
#include "document/readItemCodes.h"
#include "ui/detectProgressBarAndThumbnailsArea.h"

#include <cmath>

// The point is relative to the lower left corner of the item's image rect. A missing item, an
// empty picture, an unusable scale or a point outside the picture gives a transparent colour.
QColor tavoPageView::getColorFromItem(ReadItem* item, const QPointF& point) const
{
    if (!item)
        return QColor(Qt::transparent);
    const int type = item->imageType();
    const bool isPdf = type == readItemPdfPage || type == readItemEpsOrAiImage;
    // A PDF picture is made unturned, as a decoded bitmap is, so that the table below turns it once.
    const QImage picture = isPdf ? drawController::newCGImageFromPDFItem(item, true, false)
                                 : drawController::newTrimmedImageFromItemByTrimmingOption(item);
    if (picture.isNull())
        return QColor(Qt::transparent);

    const tavoScrollView* scroll = enclosingScrollView();
    const QSizeF visible = scroll ? scroll->documentVisibleRect().size() : QSizeF();
    double z = m_currentZoomFactor;
    // In a spread both pages are brought to the taller height, so each has its own scale. With
    // heights 800 and 1000 at zoom 0.5, the shorter page gets 0.5 * 1000 / 800 = 0.625 and the
    // taller one keeps 0.5.
    if (m_isRenderSpread && (item == m_leftItem.get() || item == m_rightItem.get()) && m_leftItem && m_rightItem) {
        const QSizeF ld = m_leftItem->displayedImageSize();
        const QSizeF rd = m_rightItem->displayedImageSize();
        const double h = drawController::f32(std::max(ld.height(), rd.height()));
        double z0 = m_currentZoomFactor;
        if (type == readItemPdfPageWithEffects) {
            double total
                = drawController::f32(ld.width() * h / ld.height()) + drawController::f32(rd.width() * h / rd.height());
            if (m_showPageSpacing)
                total += m_pageSpacing;
            z0 = drawController::getScaleRatioFromSize(QSizeF(total, h), visible);
        }
        const double own = item->displayedImageSize().height();
        z = own > 0 ? z0 * h / own : 0;
    } else if (!m_isRenderSpread && item == m_centerItem.get() && type == readItemPdfPageWithEffects) {
        z = drawController::getScaleRatioFromSize(item->displayedImageSize(), visible);
    }
    // A PDF picture is rendered at the screen's size, not at one pixel per page point: z becomes
    // view points per picture pixel.
    if (isPdf) {
        const double pagePoints = drawController::getPDFRectWithAutoTrimFromItem(item).width();
        // A page 600 points wide rendered 1200 pixels wide at z = 1.5 gives 1.5 * 600 / 1200 =
        // 0.75 view points per pixel.
        z = pagePoints > 0 ? z * pagePoints / picture.width() : 0;
    }
    // Written as a negation so that NaN is rejected together with zero and negative values before
    // the divisions below.
    if (!(z > 0))
        return QColor(Qt::transparent);

    const double wI = picture.width();
    const double hI = picture.height();
    const double qx = point.x() / z;
    const double qy = point.y() / z;
    double x = 0;
    double y = 0;
    // Undoes the item's turn and changes from y-up to the picture's y-down rows. Cases 5 to 8 swap
    // the axes: for a 400 x 300 picture in case 6, the point (100, 50) reads x = 400 - 50 = 350
    // and y = 300 - 100 = 200.
    switch (item->transformation()) {
    case 1:
        x = qx;
        y = hI - qy;
        break;
    case 2:
        x = wI - qx;
        y = hI - qy;
        break;
    case 3:
        x = wI - qx;
        y = qy;
        break;
    case 4:
        x = qx;
        y = qy;
        break;
    case 5:
        x = wI - qy;
        y = qx;
        break;
    case 6:
        x = wI - qy;
        y = hI - qx;
        break;
    case 7:
        x = qy;
        y = hI - qx;
        break;
    case 8:
        x = qy;
        y = qx;
        break;
    default:
        break;
    }
    const int px = int(std::lround(x));
    const int py = int(std::lround(y));
    // Rounding can land one past the last pixel, as when qy = 0 gives y = hI in case 1, so the
    // upper bounds are exclusive.
    if (px < 0 || py < 0 || px >= picture.width() || py >= picture.height())
        return QColor(Qt::transparent);
    // Unpremultiplied, as the colour of the page itself.
    return picture.pixelColor(px, py);
}

double tavoPageView::getWhiteValueFromItem(ReadItem* item, const QPointF& point) const
{
    // Alpha is not weighed, so the transparent colour of a miss counts as black and gives 0.
    const QColor colour = getColorFromItem(item, point).toRgb();
    // The calibrated white of the colour, weighed as auto level weighs it.
    return imageEffects::grayWeightRed * colour.redF() + imageEffects::grayWeightGreen * colour.greenF()
        + imageEffects::grayWeightBlue * colour.blueF();
}

void tavoPageView::pickLevelAtPoint(const QPointF& point)
{
    displayViewerInterface* v = viewer();
    if (!v)
        return;
    ReadItem* item = nullptr;
    QRectF rect;
    if (m_isRenderSpread) {
        if (m_leftImageRect.contains(point)) {
            item = m_leftItem.get();
            rect = m_leftImageRect;
        } else if (m_rightImageRect.contains(point)) {
            item = m_rightItem.get();
            rect = m_rightImageRect;
        }
    } else if (m_centerImageRect.contains(point)) {
        item = m_centerItem.get();
        rect = m_centerImageRect;
    }
    if (!item)
        return;
    const double white = getWhiteValueFromItem(item, point - rect.topLeft());
    // The level is passed on a 0 to 255 scale; a white of 0.5 becomes 127.5 and rounds to 128.
    v->updateAutoLevelPoint(int(std::lround(float(white * 255))));
}

// The position is stored before the box is worked out, because updateLastSelectionLayer() replays
// it. An unknown code leaves the box empty, and nothing is drawn for it.
void tavoPageView::displaySelectionLayer(int position)
{
    m_selectionBox = QRectF();
    m_lastSelectedPosition = position;
    switch (position) {
    case 0:
        m_selectionBox = m_centerImageRect;
        break;
    case 1:
        m_selectionBox = m_leftImageRect;
        break;
    case 2:
        m_selectionBox = m_rightImageRect;
        break;
    case 3:
        // Spans both pages and the gap between them, taking y and height from the left page. Left
        // x = 10 and right x = 320 with width 280 give a width of 590.
        m_selectionBox = QRectF(m_leftImageRect.x(), m_leftImageRect.y(),
            drawController::f32(m_rightImageRect.x() + m_rightImageRect.width() - m_leftImageRect.x()),
            m_leftImageRect.height());
        break;
    case 4:
        m_selectionBox = m_selectedArea;
        break;
    default:
        break;
    }
    doDisplaySelectionLayer();
}

void tavoPageView::doDisplaySelectionLayer()
{
    if (!(m_selectionBox.width() > 0 && m_selectionBox.height() > 0))
        return;
    // The layer is created on first use as a child of this view, and its shape is registered with
    // drawController at that moment.
    if (!m_selectionLayer) {
        m_selectionLayer = new selectionLayer(this);
        drawController::setSelectionLayer(&m_selectionLayer->shape());
        m_selectionLayer->show();
    }
    m_selectionLayer->setGeometry(rect());
    const double mag = magnification();
    // Flips y-up page coordinates into widget pixels: with a frame height of 800 and magnification
    // 2, y = 100 maps to 1600 - 200 = 1400.
    m_selectionLayer->setViewTransform(QTransform(mag, 0, 0, -mag, 0, m_frameSize.height() * mag));
    drawController::displaySelection(&m_selectionLayer->shape(), m_selectionBox);
    m_selectionLayer->refresh();
}

void tavoPageView::updateLastSelectionLayer()
{
    displaySelectionLayer(m_lastSelectedPosition);
}

void tavoPageView::updateSelectionLayerWithResize()
{
    if (!m_selectionLayer)
        return;
    // A free selection is stored in coordinates of the old zoom, so it must be rescaled before the
    // redraw copies it into the box.
    if (m_lastSelectedPosition == 4)
        resizeSelectedArea();
    updateLastSelectionLayer();
}

void tavoPageView::resizeSelectedArea()
{
    if (m_selectedArea.isEmpty() || !(m_selectedZoomFactor > 0))
        return;
    const double k = double(m_currentZoomFactor) / m_selectedZoomFactor;
    // The offset must be taken before the stored origin is replaced below. Going from zoom 0.5 to
    // 1 gives k = 2, so an offset of (20, 30) becomes (40, 60) and a 100 x 50 area becomes 200 x
    // 100.
    const QPointF offset = (m_selectedArea.topLeft() - m_selectedCurrentImageRectOrigin) * k;
    const QSizeF size(
        drawController::f32(m_selectedArea.width() * k), drawController::f32(m_selectedArea.height() * k));
    m_selectedCurrentImageRectOrigin = currentImageRect().topLeft();
    m_selectedArea = QRectF(m_selectedCurrentImageRectOrigin + offset, size);
    // Origin, area and zoom are stored together as the base for the next resize; a stale one would
    // apply the change twice.
    m_selectedZoomFactor = m_currentZoomFactor;
}

void tavoPageView::hideSelectionLayer()
{
    delete m_selectionLayer.data();
    m_selectionLayer = nullptr;
}

QImage tavoPageView::getImageInRect(const QRectF& rect)
{
    // The band is no part of the picture.
    if (m_selectionLayer)
        m_selectionLayer->hide();
    // The rect is read here, before the redraw below, because it may refer to m_selectionBox
    // itself, which displaySelectionLayer() resets.
    const QByteArray jpeg = detectProgressBarAndThumbnailsArea::getJpegImageAtRect(this, toWidgetRect(rect));
    QImage image;
    if (!jpeg.isEmpty())
        image = QImage::fromData(jpeg, "JPEG");
    if (m_selectionLayer)
        m_selectionLayer->show();
    updateLastSelectionLayer();
    return image;
}

QImage tavoPageView::getImageFromSelectionBox()
{
    return getImageInRect(m_selectionBox);
}

QImage tavoPageView::newImageInDisplayRect()
{
    const QByteArray jpeg
        = detectProgressBarAndThumbnailsArea::getJpegImageAtRect(this, toWidgetRect(currentImageRect()));
    return jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
}
