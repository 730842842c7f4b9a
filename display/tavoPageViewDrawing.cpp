#include "display/tavoPageView.h"

#include "display/displayViewerInterface.h"
#include "display/nearestScaler.h"
#include "display/tavoCollectionView.h"
#include "display/tavoScrollView.h"
#include "document/ReadItem.h"
#include "document/firstPageStamp.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/compressedImage.h"
#include "document/imaging/drawController.h"
#include "document/imaging/interpolation.h"
#include "document/pageLayout.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QTransform>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

bool isPdfKind(const ReadItem* item)
{
    return item->imageType() == readItemPdfPage || item->imageType() == readItemEpsOrAiImage;
}

bool isStillBeingMade(const ReadItem* item, bool quick)
{
    // A page made again for a new window size is drawn from its old bitmap meanwhile.
    return quick ? item->isMakingThumbImageData() : item->isMakingImageData() && !item->isRemakingKeptBitmap();
}

// Draws image's source part at `at`. Where the pass's region is several rectangles (the page area
// around a bar laid over it) the painter clips the copy line by line and hands the lines out to the
// toolkit's drawing threads, waiting for them on every paint; clipped to one rectangle at a time the
// copy is a plain one. A painter with its own clip or a turning transform draws as it is.
void drawImageByRegionParts(QPainter& painter, const QPointF& at, const QImage& image, const QRectF& source)
{
    const QPaintEngine* engine = painter.paintEngine();
    const QRegion region = engine ? engine->systemClip() : QRegion();
    if (region.rectCount() <= 1 || painter.hasClipping() || painter.deviceTransform().type() > QTransform::TxScale) {
        painter.drawImage(at, image, source);
        return;
    }
    // The pass's region is in device pixels.
    const QTransform toPainter = painter.deviceTransform().inverted();
    for (const QRect& part : region) {
        painter.save();
        painter.setClipRect(toPainter.mapRect(QRectF(part)));
        painter.drawImage(at, image, source);
        painter.restore();
    }
}

constexpr int bandBufferKeepMilliseconds = 1000;

// The band a page beyond the picture bound is drawn into, before it is copied to the screen. Paints
// run on the main thread one at a time, so every page view shares one buffer, kept at the largest
// band drawn: a paint draws over memory already in use instead of faulting in a fresh view-sized
// bitmap each time (a strip scrolled or flung repaints whole views of such pages). It is let go a
// second after the last band. Null when the band cannot be had.
QImage bandOfSize(const QSize& size)
{
    static QImage buffer;
    static QPointer<QTimer> release;
    if (size.isEmpty() || qint64(size.width()) * size.height() > bitmapContext::maximumPixels)
        return QImage();
    if (buffer.width() < size.width() || buffer.height() < size.height()) {
        QSize grown(std::max(buffer.width(), size.width()), std::max(buffer.height(), size.height()));
        if (qint64(grown.width()) * grown.height() > bitmapContext::maximumPixels)
            grown = size;
        buffer = QImage(); // the old one goes before the larger one is taken
        buffer = QImage(grown, QImage::Format_ARGB32_Premultiplied);
    }
    if (buffer.isNull())
        return QImage();
    if (!release && QCoreApplication::instance()) {
        release = new QTimer(QCoreApplication::instance());
        release->setSingleShot(true);
        QObject::connect(release.data(), &QTimer::timeout, [] { buffer = QImage(); });
    }
    if (release)
        release->start(bandBufferKeepMilliseconds);
    // A view of the buffer's first rows and columns: drawing into it writes the shared pixels.
    return QImage(
        buffer.bits(), size.width(), size.height(), buffer.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
}

// The toolkit's page drawing into a y-up context; target and image rectangle in its user space.
} // namespace

bool tavoPageView::drawThroughToolkit(
    ReadItem* item, bool quick, const QRectF& target, const QRectF& imageRect, bitmapContext* ctx)
{
    if (isPdfKind(item))
        return drawController::renderPdfImageItem(item, quick, target, imageRect, ctx);
    return drawController::renderCgImageItem(item, quick, target, imageRect, ctx);
}

void tavoPageView::updateDisplay()
{
    if (!platform::isMainThread()) {
        QPointer<tavoPageView> self(this);
        platform::postToMainThread([self] {
            if (self)
                self->updateDisplay();
        });
        return;
    }
    m_wasMadeImageRects = false;
    // Marked before the update: a view no longer opaque has what lies under it painted again.
    updateOpaquePainting();
    // The view's first page is what a reader opening a book waits for: it is painted now, on a
    // window already on screen, not on the event loop's next pass behind the window's other work.
    const QWindow* shownIn = window()->windowHandle();
    if (!m_hasPaintedAPage && !m_inPaint && showsAPage() && isVisible() && shownIn && shownIn->isExposed())
        repaint();
    else
        update();
}

tavoPageView::contextQuality tavoPageView::setContextQuality() const
{
    const QVariant stored = platform::UserDefaults::standard().objectForKey(QStringLiteral("viewerIsFastResize"));
    const bool fast = stored.isValid() ? stored.toBool() : true;
    const bool reduced = m_isQualityDown;
    contextQuality quality;
    quality.antialias = !fast || !reduced;
    const displayViewerInterface* v = viewer();
    quality.interpolation = v ? v->interpolation() : 0;
    if (fast && m_isQualityDown)
        quality.interpolation = 1;
    if (v && v->showPixelsWhenZoomingIn() && m_currentZoomFactor > 1.0f)
        quality.interpolation = 1;
    return quality;
}

tavoPageView::pictureKey tavoPageView::keyFor(
    ReadItem* item, const QSize& deviceSize, const contextQuality& quality) const
{
    pictureKey key;
    key.item = item;
    key.imageIdentity = item->imageData().cacheKey();
    key.effectedIdentity = item->effectedData().cacheKey();
    // The kept thumbnail's serial names its picture without decoding it.
    if (m_isUsingQuickLoadImage) {
        const std::shared_ptr<const compressedImage> thumbnail = item->storedThumbnail();
        key.thumbIdentity = thumbnail ? qint64(thumbnail->serial()) : 0;
    }
    key.pdfPage = item->pdfPageData().get();
    key.imageType = item->imageType();
    key.transformation = item->transformation();
    key.trimmingMargin = item->trimmingMargin();
    const edgeInsets trim = item->autoTrim();
    key.trimTop = trim.top;
    key.trimLeft = trim.left;
    key.trimBottom = trim.bottom;
    key.trimRight = trim.right;
    key.deviceSize = deviceSize;
    key.interpolation = quality.interpolation;
    key.antialias = quality.antialias;
    key.quick = m_isUsingQuickLoadImage;
    return key;
}

void tavoPageView::dropPictures()
{
    m_pictures.clear();
}

int tavoPageView::cachedPictureCount() const
{
    return int(m_pictures.size());
}

QSize tavoPageView::cachedPictureSize(ReadItem* item) const
{
    const auto it = m_pictures.constFind(item);
    return it == m_pictures.constEnd() ? QSize() : it->image.size();
}

bool tavoPageView::isWithinPictureCacheBound(const QSize& deviceSize) const
{
    const double dpr = devicePixelRatioF();
    const tavoScrollView* scroll = enclosingScrollView();
    // A strip cell is seen through the window: a page many windows tall is drawn band by band.
    const QWidget* frame = m_flowViewItem && window() ? window() : nullptr;
    const QSizeF shown = scroll ? QSizeF(scroll->viewport()->size()) : frame ? QSizeF(frame->size()) : QSizeF(size());
    const double viewportArea = shown.width() * shown.height() * dpr * dpr;
    return double(deviceSize.width()) * deviceSize.height() <= pictureCacheViewportFactor * viewportArea;
}

bool tavoPageView::drawStraightFromBitmap(ReadItem* item, const contextQuality& quality, const QRectF& widgetTarget,
    const QRectF& widgetImage, QPainter* painter) const
{
    // Fast quality is nearest-pixel sampling without antialiasing, which the painter does itself.
    if (!m_flowViewItem || !m_isQualityDown || quality.interpolation != 1 || quality.antialias
        || m_isUsingQuickLoadImage || isPdfKind(item) || item->transformation() != transformationAsStored
        || item->trimmingMargin() != trimmingModeOff)
        return false;
    const QImage image = item->imageData();
    if (image.isNull() || widgetImage.width() <= 0 || widgetImage.height() <= 0)
        return false;
    const double sx = image.width() / widgetImage.width();
    const double sy = image.height() / widgetImage.height();
    const QRectF source((widgetTarget.x() - widgetImage.x()) * sx, (widgetTarget.y() - widgetImage.y()) * sy,
        widgetTarget.width() * sx, widgetTarget.height() * sy);
    if (nearestScaler::drawImage(*painter, widgetTarget, image, source))
        return true;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(widgetTarget, image, source);
    painter->restore();
    return true;
}

QImage tavoPageView::pictureFromBitmap(ReadItem* item, const QSize& deviceSize, const contextQuality& quality)
{
    if (!item || deviceSize.isEmpty() || !isPlainPage(item))
        return QImage();
    const QImage image = drawController::newTrimmedImageFromItemByTrimmingOption(item);
    // Formats the painter draws as they are; any other would be converted on every paint.
    if (image.isNull()
        || (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied))
        return QImage();
    if (image.size() == deviceSize)
        return image;
    // Only where the toolkit resamples ahead and copies the result on whole pixels: a page enlarged
    // or drawn with the painter's own filtering keeps the toolkit's drawing.
    if (!interpolation::resamplesAhead(image.size(), deviceSize, quality.interpolation))
        return QImage();
    const QImage resampled = interpolation::resampledForDrawing(image, deviceSize, quality.interpolation);
    if (resampled.size() != deviceSize
        || (resampled.format() != QImage::Format_RGB32
            && resampled.format() != QImage::Format_ARGB32_Premultiplied))
        return QImage();
    return resampled;
}

bool tavoPageView::isPlainPage(const ReadItem* item)
{
    return item && !isPdfKind(item) && !isStillBeingMade(item, false)
        && item->transformation() == transformationAsStored && item->trimmingMargin() == trimmingModeOff;
}

bool tavoPageView::coversViewOpaquely() const
{
    // Plain opaque pages whose rectangles fill the view: every pixel of the view is a page's.
    if (m_isSwipe || m_isUsingQuickLoadImage)
        return false;
    const auto opaque = [](ReadItem* item) {
        if (!isPlainPage(item) || !item->effectedData().isNull())
            return false;
        const QImage image = item->imageData();
        return !image.isNull() && !image.hasAlphaChannel();
    };
    // At a fractional device scale the page's edge pixels may be partly covered.
    const double dpr = devicePixelRatioF();
    if (dpr != std::round(dpr))
        return false;
    const QRectF view(QPointF(0, 0), QSizeF(size()));
    if (m_isRenderSpread) {
        // A strip cell shows one page; in the page area a spread covers its view when no gap parts it.
        ReadItem* left = m_leftItem.get();
        ReadItem* right = m_rightItem.get();
        QRectF leftRect;
        QRectF rightRect;
        if (m_flowViewItem || !opaque(left) || !opaque(right)
            || !imageRectsAtFrame(bounds(), left, &leftRect, right, &rightRect, nullptr))
            return false;
        QRectF a = toWidgetRect(leftRect);
        QRectF b = toWidgetRect(rightRect);
        if (b.left() < a.left())
            std::swap(a, b);
        const auto fullHeight = [&](const QRectF& r) { return r.top() <= view.top() && r.bottom() >= view.bottom(); };
        return fullHeight(a) && fullHeight(b) && a.left() <= view.left() && a.right() >= b.left()
            && b.right() >= view.right();
    }
    ReadItem* item = m_centerItem.get();
    QRectF rect;
    if (!opaque(item) || !imageRectAtFrame(bounds(), item, &rect, nullptr))
        return false;
    return toWidgetRect(rect).contains(view);
}

bool tavoPageView::updateOpaquePainting()
{
    const bool opaque = coversViewOpaquely();
    const bool was = testAttribute(Qt::WA_OpaquePaintEvent);
    if (opaque != was)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    return was && !opaque;
}

QColor tavoPageView::stripBackgroundColor() const
{
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto* strip = qobject_cast<const tavoCollectionView*>(w))
            return strip->backgroundColor();
    }
    return Qt::black;
}

bool tavoPageView::renderItem(ReadItem* item, const QRectF& rect, QPainter* painter)
{
    return renderItem(item, rect, rect, painter);
}

bool tavoPageView::renderItem(ReadItem* item, const QRectF& target, const QRectF& imageRect, QPainter* painter)
{
    if (!item || !painter)
        return false;
    const contextQuality quality = setContextQuality();
    const double dpr = devicePixelRatioF();
    const QRectF widgetImage = toWidgetRect(imageRect);
    const QRectF deviceImage(widgetImage.topLeft() * dpr, widgetImage.size() * dpr);
    const QSize deviceSize(int(std::lround(deviceImage.width())), int(std::lround(deviceImage.height())));
    if (deviceSize.isEmpty())
        return false;
    const QRectF widgetTarget = toWidgetRect(target).intersected(widgetImage);
    if (widgetTarget.isEmpty())
        return true;
    const bool quick = m_isUsingQuickLoadImage;
    if (drawStraightFromBitmap(item, quality, widgetTarget, widgetImage, painter))
        return true;

    if (!isWithinPictureCacheBound(deviceSize)) {
        // Beyond the cache bound the toolkit draws only the dirty part, straight from the page.
        m_pictures.remove(item);
        const QRect deviceTarget = QRectF(widgetTarget.topLeft() * dpr, widgetTarget.size() * dpr).toAlignedRect();
        // The shared band only for a painter that copies its pixels at once (a recording one keeps them).
        const QPaintEngine* engine = painter->paintEngine();
        std::unique_ptr<bitmapContext> ctx;
        if (engine && engine->type() == QPaintEngine::Raster)
            ctx = bitmapContext::createReusing(bandOfSize(deviceTarget.size()));
        if (!ctx)
            ctx = bitmapContext::create(deviceTarget.width(), deviceTarget.height());
        if (!ctx)
            return false;
        ctx->setInterpolationQuality(quality.interpolation);
        ctx->setShouldAntialias(quality.antialias);
        const QRectF placed(deviceImage.x() - deviceTarget.x(),
            deviceTarget.height() - (deviceImage.bottom() - deviceTarget.y()), deviceImage.width(),
            deviceImage.height());
        if (!drawThroughToolkit(item, quick, placed, placed, ctx.get()))
            return false;
        QImage part = ctx->takeImage();
        part.setDevicePixelRatio(dpr);
        painter->drawImage(QPointF(deviceTarget.topLeft()) / dpr, part);
        return true;
    }

    const pictureKey key = keyFor(item, deviceSize, quality);
    auto it = m_pictures.find(item);
    if ((it == m_pictures.end() || !(it->key == key)) && !quick) {
        // A plain page's picture is its bitmap resampled to the shown size, or the bitmap itself
        // when it is kept at that size: no surface is cleared and copied into for it.
        QImage straight = pictureFromBitmap(item, deviceSize, quality);
        if (!straight.isNull()) {
            straight.setDevicePixelRatio(dpr);
            it = m_pictures.insert(item, picture { key, straight });
        }
    }
    if (it == m_pictures.end() || !(it->key == key)) {
        // A new frame of an animated page (or any redraw at the same size) draws over the old
        // picture's pixels when nothing else holds them, instead of a fresh allocation per frame.
        std::unique_ptr<bitmapContext> ctx;
        if (it != m_pictures.end() && it->image.size() == deviceSize && it->image.isDetached())
            ctx = bitmapContext::createReusing(std::exchange(it->image, QImage()));
        if (!ctx)
            ctx = bitmapContext::create(deviceSize.width(), deviceSize.height());
        if (!ctx)
            return false;
        ctx->setInterpolationQuality(quality.interpolation);
        ctx->setShouldAntialias(quality.antialias);
        const QRectF whole(0, 0, deviceSize.width(), deviceSize.height());
        if (!drawThroughToolkit(item, quick, whole, whole, ctx.get())) {
            m_pictures.remove(item);
            return false;
        }
        QImage image = ctx->takeImage();
        image.setDevicePixelRatio(dpr);
        it = m_pictures.insert(item, picture { key, image });
    }
    const QRectF source((widgetTarget.topLeft() - widgetImage.topLeft()) * dpr, widgetTarget.size() * dpr);
    drawImageByRegionParts(*painter, widgetTarget.topLeft(), it->image, source);
    return true;
}

void tavoPageView::renderShadowInSpreadImageWithLeftRect(const QRectF& left, const QRectF& right, QPainter* painter)
{
    renderShadowInSpreadImageWithLeftRect(
        left, right, painter, [this](const QRectF& rect) { return toWidgetRect(rect); });
}

void tavoPageView::renderShadowInSpreadImageWithLeftRect(const QRectF& left, const QRectF& right, QPainter* painter,
    const std::function<QRectF(const QRectF&)>& toPainter) const
{
    const displayViewerInterface* v = viewer();
    if (!v || !v->isSpreadPageShadow() || !painter)
        return;
    QRectF sL;
    QRectF sR;
    makeShadowRectsWithLeftRect(left, &sL, right, &sR, v->spreadPageShadowWidth());
    const QGradientStops stops { { 0.0, QColor(0, 0, 0, 0) }, { 0.5, QColor::fromRgbF(0, 0, 0, 0.2f) },
        { 0.8, QColor::fromRgbF(0, 0, 0, 0.4f) }, { 1.0, QColor::fromRgbF(0, 0, 0, 0.55f) } };
    painter->save();
    painter->setClipRect(
        toPainter(QRectF(sL.x(), sL.y(), sR.x() + sR.width() - sL.x(), sL.height())), Qt::IntersectClip);
    const QRectF wl = toPainter(sL);
    const QRectF wr = toPainter(sR);
    QLinearGradient leftGradient(QPointF(wl.left(), wl.center().y()), QPointF(wl.right(), wl.center().y()));
    leftGradient.setStops(stops);
    painter->fillRect(wl, leftGradient);
    QLinearGradient rightGradient(QPointF(wr.right(), wr.center().y()), QPointF(wr.left(), wr.center().y()));
    rightGradient.setStops(stops);
    painter->fillRect(wr, rightGradient);
    painter->restore();
}

void tavoPageView::displaySingleImage(QPainter* painter, const QRectF& dirty)
{
    ReadItem* item = m_centerItem.get();
    if (!item || isStillBeingMade(item, m_isUsingQuickLoadImage) || !pageLayout::isUsablePageSize(item->imageSize())) {
        m_needsWaiting = true;
        return;
    }
    m_needsWaiting = false;
    makeImageRects();
    if (m_centerImageRect.isEmpty())
        return;
    if (m_isSwipe) {
        addSwipeLayerIsSpread(false);
        paintSwipeLayers(painter);
        return;
    }
    if (!renderItem(item, dirty.intersected(m_centerImageRect), m_centerImageRect, painter))
        m_needsWaiting = true;
}

void tavoPageView::displaySpreadImage(QPainter* painter, const QRectF& dirty)
{
    ReadItem* left = m_leftItem.get();
    ReadItem* right = m_rightItem.get();
    const bool quick = m_isUsingQuickLoadImage;
    if (!left || !right || isStillBeingMade(left, quick) || isStillBeingMade(right, quick)
        || !pageLayout::isUsablePageSize(left->imageSize()) || !pageLayout::isUsablePageSize(right->imageSize())) {
        m_needsWaiting = true;
        return;
    }
    m_needsWaiting = false;
    makeImageRects();
    if (m_leftImageRect.isEmpty() && m_rightImageRect.isEmpty())
        return;
    if (m_isSwipe) {
        addSwipeLayerIsSpread(true);
        paintSwipeLayers(painter);
        return;
    }
    const QRectF dL = dirty.intersected(m_leftImageRect);
    const QRectF dR = dirty.intersected(m_rightImageRect);
    if (dL.isEmpty() && dR.isEmpty())
        return;
    const bool leftDrawn = dL.isEmpty() || renderItem(left, dL, m_leftImageRect, painter);
    const bool rightDrawn = dR.isEmpty() || renderItem(right, dR, m_rightImageRect, painter);
    if (!leftDrawn && !rightDrawn)
        m_needsWaiting = true;
    renderShadowInSpreadImageWithLeftRect(m_leftImageRect, m_rightImageRect, painter);
}

QRectF tavoPageView::waitingBannerRect() const
{
    const double fw = m_frameSize.width();
    const double fh = m_frameSize.height();
    double w = 200;
    double h = 50;
    if (!(fw >= 200 && fh >= 50)) {
        if (fh > 0 && fw / fh > 4) {
            h = 0.2 * fh;
            w = 4 * h;
        } else {
            w = 0.6 * fw;
            h = 0.25 * w;
        }
    }
    return QRectF((fw - w) / 2, (fh - h) / 2, w, h);
}

void tavoPageView::displayWaitingMessage(QPainter* painter)
{
    const QRectF banner = waitingBannerRect();
    const QRectF widgetBanner = toWidgetRect(banner);
    const double dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(widgetBanner.width() * dpr)), int(std::ceil(widgetBanner.height() * dpr)));
    const QString text = QCoreApplication::translate("tavoPageView", "Wait...");
    // The banner's picture depends only on its size and text, and its shadowed text costs more than
    // the rest of a paint: it is made once, not on every paint of a page that waits (a fling through
    // the strip paints one on every step). Pages are painted on the main thread only.
    static QImage picture;
    static QString pictureText;
    if (picture.size() != pixels || picture.devicePixelRatio() != dpr || pictureText != text) {
        std::unique_ptr<bitmapContext> ctx = bitmapContext::create(pixels.width(), pixels.height());
        if (!ctx)
            return;
        drawController::renderBannerText(text, QRectF(0, 0, ctx->width(), ctx->height()), ctx.get());
        picture = ctx->takeImage();
        picture.setDevicePixelRatio(dpr);
        pictureText = text;
    }
    painter->drawImage(widgetBanner.topLeft(), picture);
}

bool tavoPageView::willUsingQuickLoadImage(ReadItem* item) const
{
    if (!item)
        return false;
    const bool quick
        = platform::UserDefaults::standard().boolForKey(QStringLiteral("isUsingQuickLoad")) || m_isUsingQuickLoadImage;
    return quick && item->hasThumbImage();
}

swipeLayer tavoPageView::makeSwipeLayer(ReadItem* item, const QRectF& frame) const
{
    // A swipe step only moves the scroll views, so each layer is made once as a picture of the
    // size it is shown at: its paints then copy pixels instead of scaling the whole page. The
    // page's cached picture serves when it has that size; a page beyond the cache bound keeps its
    // full image and is scaled as it is painted, so deep zoom allocates nothing giant.
    if (!item)
        return swipeLayer(frame, QImage());
    const double dpr = devicePixelRatioF();
    const QRectF widgetFrame = toWidgetRect(frame);
    const QSize deviceSize(int(std::lround(widgetFrame.width() * dpr)), int(std::lround(widgetFrame.height() * dpr)));
    const bool cacheable = !deviceSize.isEmpty() && isWithinPictureCacheBound(deviceSize);
    if (cacheable) {
        const auto it = m_pictures.constFind(item);
        if (it != m_pictures.constEnd() && it->key == keyFor(item, deviceSize, setContextQuality()))
            return swipeLayer(frame, it->image);
    }
    QImage image = drawController::newTransformedCgImageFromItem(item, willUsingQuickLoadImage(item));
    if (cacheable && !image.isNull()) {
        if (image.size() != deviceSize)
            image = image.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(dpr);
    }
    return swipeLayer(frame, image);
}

void tavoPageView::addSwipeLayerIsSpread(bool spread)
{
    if (!spread) {
        if (!m_centerLayer)
            m_centerLayer = makeSwipeLayer(m_centerItem.get(), m_centerImageRect);
        return;
    }
    if (m_leftLayer && m_rightLayer)
        return;
    m_leftLayer = makeSwipeLayer(m_leftItem.get(), m_leftImageRect);
    m_rightLayer = makeSwipeLayer(m_rightItem.get(), m_rightImageRect);
    const displayViewerInterface* v = viewer();
    if (v && v->isSpreadPageShadow() && !m_shadowLayer) {
        QRectF sL;
        QRectF sR;
        makeShadowRectsWithLeftRect(m_leftImageRect, &sL, m_rightImageRect, &sR, v->spreadPageShadowWidth());
        swipeLayer shadow(QRectF(sL.x(), sL.y(), sR.x() + sR.width() - sL.x(), sL.height()), QImage());
        auto black = [](double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); };
        shadow.setGradientStops({ { 0.0, black(0) }, { 0.25, black(0.2) }, { 0.4, black(0.4) }, { 0.5, black(0.55) },
            { 0.6, black(0.4) }, { 0.75, black(0.2) }, { 1.0, black(0) } });
        m_shadowLayer = shadow;
    }
}

bool tavoPageView::resetSubLayers()
{
    const bool any = m_centerLayer || m_leftLayer || m_rightLayer || m_shadowLayer;
    m_centerLayer.reset();
    m_leftLayer.reset();
    m_rightLayer.reset();
    m_shadowLayer.reset();
    return any;
}

void tavoPageView::paintSwipeLayers(QPainter* painter)
{
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double dpr = devicePixelRatioF();
    for (const std::optional<swipeLayer>* layer : { &m_centerLayer, &m_leftLayer, &m_rightLayer }) {
        if (!*layer || (*layer)->contents().isNull())
            continue;
        const QRectF target = toWidgetRect((*layer)->frame());
        const QImage& contents = (*layer)->contents();
        const QSize deviceSize(int(std::lround(target.width() * dpr)), int(std::lround(target.height() * dpr)));
        // A picture made at the shown size is copied as it is; any other is scaled into place.
        if (contents.size() == deviceSize && contents.devicePixelRatio() == dpr)
            painter->drawImage(target.topLeft(), contents);
        else
            painter->drawImage(target, contents);
    }
    if (m_shadowLayer) {
        const QRectF r = toWidgetRect(m_shadowLayer->frame());
        QLinearGradient gradient(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        gradient.setStops(m_shadowLayer->gradientStops());
        painter->fillRect(r, gradient);
    }
    painter->restore();
}

void tavoPageView::requestStatusBarUpdate()
{
    if (!m_inPaint) {
        if (displayViewerInterface* v = viewer())
            v->updateStatusBar();
        return;
    }
    if (m_statusBarQueued)
        return;
    m_statusBarQueued = true;
    QPointer<tavoPageView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->m_statusBarQueued = false;
            if (displayViewerInterface* v = self->viewer())
                v->updateStatusBar();
        },
        Qt::QueuedConnection);
}

void tavoPageView::queueWaitingFeedback(bool waiting)
{
    if (m_reportedWaiting == waiting)
        return;
    m_reportedWaiting = waiting;
    QPointer<tavoPageView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, waiting] {
            displayViewerInterface* v = self ? self->viewer() : nullptr;
            if (!v)
                return;
            if (waiting)
                v->addImageLoadingIndicator();
            else
                v->removeImageLoadingIndicator();
        },
        Qt::QueuedConnection);
}

void tavoPageView::stampFirstPage() const
{
    const displayViewerInterface* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    const std::shared_ptr<ReadItem> first = group && group->numberOfItems() > 0 ? group->itemAtIndex(0) : nullptr;
    if (!first)
        return;
    const bool drawn = m_isRenderSpread ? (m_leftItem.get() == first.get() || m_rightItem.get() == first.get())
                                        : m_centerItem.get() == first.get();
    if (drawn)
        firstPageStamp::pagePainted(0);
}

void tavoPageView::paintEvent(QPaintEvent* event)
{
    firstPageStamp::openingStep(m_centerItem ? "page view paint" : "empty page view paint");
    if (showsAPage())
        m_hasPaintedAPage = true;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_inPaint = true;
    if (updateOpaquePainting()) {
        // Nothing was painted under this view, which will not cover it now: the background stands
        // in for this pass and what lies under the view paints the place once more after it.
        const displayViewerInterface* v = m_flowViewItem ? nullptr : viewer();
        painter.fillRect(event->rect(), m_flowViewItem ? stripBackgroundColor() : v ? v->viewerBackgroundColor() : Qt::black);
        QPointer<QWidget> base(parentWidget());
        const QRect place = geometry();
        QMetaObject::invokeMethod(
            this,
            [base, place] {
                if (base)
                    base->update(place);
            },
            Qt::QueuedConnection);
    }
    const QRectF dirty = toViewRect(QRectF(event->rect()));
    if (m_isRenderSpread)
        displaySpreadImage(&painter, dirty);
    else
        displaySingleImage(&painter, dirty);
    if (m_flowViewItem) {
        const displayViewerInterface* v = viewer();
        if (m_needsWaiting && !(v && v->hasImageLoadingIndicator()))
            displayWaitingMessage(&painter);
    } else {
        queueWaitingFeedback(m_needsWaiting);
    }
    m_inPaint = false;
    if (!m_needsWaiting && firstPageStamp::isEnabled())
        stampFirstPage();
    if (m_wasMadeImageRects && !m_shadowPlacementQueued) {
        // The drop shadow follows the new page rectangles after this pass.
        m_shadowPlacementQueued = true;
        QPointer<tavoPageView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                self->m_shadowPlacementQueued = false;
                if (tavoScrollView* scroll = self->enclosingScrollView())
                    scroll->placeDocument();
            },
            Qt::QueuedConnection);
    }
    Q_EMIT drawingPassEnded(m_needsWaiting);
}
