/*
 * Draws shapes, images and text into a premultiplied ARGB32 image through a QPainter, in user
 * coordinates that run upwards from the bottom-left corner. m_state holds the transform, clip and
 * drawing options; after a change that concerns the painter, applyState() sets the painter up from
 * it again, while shadow settings are read when something is drawn. Drawing goes through
 * paintShape(), which puts down the blurred shadow first and the shape over it. takeImage() ends
 * the painter and hands the pixels over, after which paintShape() returns at once.
 */
#include "document/imaging/bitmapContext.h"

#include "document/imaging/interpolation.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <QLineF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Gaussian blur of premultiplied pixels, separable, in place.
void blurImage(QImage& image, double sigma)
{
    if (sigma <= 0.0 || image.isNull())
        return;
    // The kernel reaches three sigmas each way, beyond which the weights are negligible: sigma 2
    // gives radius 6 and 13 weights.
    const int radius = std::max(1, int(std::ceil(sigma * 3.0)));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = float(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        sum += kernel[i + radius];
    }
    // The weights are scaled to a sum of 1, so that an even area keeps its value through the blur.
    for (float& k : kernel)
        k /= sum;

    const int w = image.width();
    const int h = image.height();
    // The horizontal pass goes into this float buffer and the vertical pass reads from it. The
    // image is therefore not overwritten while it is still being read, and values are rounded only
    // once, at the end.
    std::vector<float> tmp(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            float acc[4] = { 0, 0, 0, 0 };
            for (int k = -radius; k <= radius; ++k) {
                // Beyond the border the edge pixel is repeated, so the full set of weights applies
                // there too.
                const int sx = std::clamp(x + k, 0, w - 1);
                const float f = kernel[k + radius];
                for (int c = 0; c < 4; ++c)
                    acc[c] += f * row[sx * 4 + c];
            }
            std::copy(acc, acc + 4, &tmp[(size_t(y) * w + x) * 4]);
        }
    }
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            float acc[4] = { 0, 0, 0, 0 };
            for (int k = -radius; k <= radius; ++k) {
                const int sy = std::clamp(y + k, 0, h - 1);
                const float f = kernel[k + radius];
                const float* src = &tmp[(size_t(sy) * w + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += f * src[c];
            }
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] = uchar(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
}

// Whether transform puts target onto the device as a rectangle of exactly size pixels whose corners
// lie on whole pixels, unturned and unmirrored.
bool isWholePixelPlacement(const QTransform& transform, const QRectF& target, const QSize& size)
{
    // In drawImage() the flip of the rows cancels the one in deviceTransform(), so an unscaled and
    // unturned context arrives here as a plain translation.
    if (transform.type() > QTransform::TxTranslate)
        return false;
    const QRectF placed = transform.mapRect(target);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    return whole(placed.x()) && whole(placed.y()) && std::abs(placed.width() - size.width()) < 1e-6
        && std::abs(placed.height() - size.height()) < 1e-6;
}

} // namespace

std::unique_ptr<bitmapContext> bitmapContext::create(int width, int height)
{
    // The area is computed in 64 bits and checked before the constructor allocates anything.
    if (width <= 0 || height <= 0 || qint64(width) * height > maximumPixels)
        return nullptr;
    std::unique_ptr<bitmapContext> context(new bitmapContext(width, height));
    if (context->m_image.isNull() || !context->m_painter.isActive())
        return nullptr;
    return context;
}

std::unique_ptr<bitmapContext> bitmapContext::createReusing(QImage buffer)
{
    if (buffer.isNull() || buffer.format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    // The old pixels are cleared by begin(). If the caller still holds a QImage sharing them, the
    // clearing detaches first: the caller's pixels survive, but the memory is not reused.
    std::unique_ptr<bitmapContext> context(new bitmapContext(std::move(buffer)));
    if (!context->m_painter.isActive())
        return nullptr;
    return context;
}

bitmapContext::bitmapContext(int width, int height)
    : m_image(width, height, QImage::Format_ARGB32_Premultiplied)
{
    begin();
}

bitmapContext::bitmapContext(QImage buffer)
    : m_image(std::move(buffer))
{
    // The buffer's own scale is not the surface's: drawing is in pixels.
    m_image.setDevicePixelRatio(1.0);
    begin();
}

void bitmapContext::begin()
{
    if (m_image.isNull())
        return;
    m_image.fill(Qt::transparent);
    m_painter.begin(&m_image);
    // The clip is kept in surface pixels with y upwards, not in the coordinates of the current
    // transform.
    m_state.clip = QRectF(0, 0, m_image.width(), m_image.height());
    applyState();
}

bitmapContext::~bitmapContext()
{
    if (m_painter.isActive())
        m_painter.end();
}

QImage bitmapContext::takeImage()
{
    // The painter must be ended before its device is moved away.
    if (m_painter.isActive())
        m_painter.end();
    return std::move(m_image);
}

QImage bitmapContext::copyImage() const
{
    // A deep copy, as the painter goes on writing into m_image.
    return m_image.copy();
}

// The current transform applies first and the flip second: with an untouched transform and a
// height of 100, the point (10, 30) lands on pixel position (10, 70).
QTransform bitmapContext::deviceTransform() const
{
    // y-up user space onto the top-down rows of the image.
    return m_state.ctm * QTransform(1, 0, 0, -1, 0, m_image.height());
}

void bitmapContext::applyState()
{
    if (!m_painter.isActive())
        return;
    m_painter.setRenderHint(QPainter::Antialiasing, m_state.antialias);
    m_painter.setRenderHint(QPainter::TextAntialiasing, m_state.antialias);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, interpolation::usesSmoothPainting(m_state.interpolation));
    m_painter.setCompositionMode(
        m_state.copyBlend ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    // In upward coordinates bottom() is the upper edge of the clip: at height 100, a clip with y
    // 20 and height 30 starts at device row 50.
    const QRectF deviceClip(
        m_state.clip.x(), m_image.height() - m_state.clip.bottom(), m_state.clip.width(), m_state.clip.height());
    // The clip is given in pixels before the transform is set, so later transforms do not move it.
    m_painter.resetTransform();
    m_painter.setClipRect(deviceClip, Qt::ReplaceClip);
    m_painter.setWorldTransform(deviceTransform());
}

void bitmapContext::saveGState()
{
    m_saved.append(m_state);
}

void bitmapContext::restoreGState()
{
    // A restore without a matching save changes nothing.
    if (m_saved.isEmpty())
        return;
    m_state = m_saved.takeLast();
    applyState();
}

void bitmapContext::translateCTM(double dx, double dy)
{
    // The new step is multiplied on the left, so it acts on coordinates before the earlier ones
    // do: after a translation by 10 and then a scale by 2, x = 5 lands on 2 * 5 + 10 = 20.
    m_state.ctm = QTransform::fromTranslate(dx, dy) * m_state.ctm;
    applyState();
}

void bitmapContext::scaleCTM(double sx, double sy)
{
    m_state.ctm = QTransform::fromScale(sx, sy) * m_state.ctm;
    applyState();
}

void bitmapContext::rotateCTM(double radians)
{
    // With y upwards a positive angle turns counterclockwise: a quarter turn takes (1, 0) to (0,
    // 1).
    QTransform r;
    r.rotateRadians(radians);
    m_state.ctm = r * m_state.ctm;
    applyState();
}

void bitmapContext::clipToRect(const QRectF& rect)
{
    // The clip can only shrink until an earlier state is restored. Under a turned transform
    // mapRect() gives the bounding box, so the clip is then larger than the turned rectangle.
    m_state.clip = m_state.clip.intersected(m_state.ctm.mapRect(rect.normalized()));
    applyState();
}

// Offset and blur are in surface pixels and do not follow the transform; a positive y offset moves
// the shadow up.
void bitmapContext::setShadow(const QPointF& offset, double blur, const QColor& color)
{
    m_state.shadowOffset = offset;
    m_state.shadowBlur = blur;
    m_state.shadowColor = color;
}

void bitmapContext::clearShadow()
{
    // An invalid colour is enough for hasShadow() to answer no, whatever offset and blur remain.
    m_state.shadowColor = QColor();
}

void bitmapContext::setInterpolationQuality(int quality)
{
    m_state.interpolation = quality;
    applyState();
}

void bitmapContext::setShouldAntialias(bool on)
{
    m_state.antialias = on;
    applyState();
}

void bitmapContext::setBlendModeCopy(bool on)
{
    m_state.copyBlend = on;
    applyState();
}

// With a shadow, paint runs twice, once on a separate layer and once on the surface, so it must
// draw the same both times and leave the painter as it found it. userBounds must enclose what
// paint draws, or the shadow is cut off.
void bitmapContext::paintShape(const QRectF& userBounds, const std::function<void(QPainter&)>& paint)
{
    if (!m_painter.isActive())
        return;
    if (hasShadow()) {
        const double sigma = m_state.shadowBlur / 2.0;
        // Room for the full reach of the blur plus one pixel: a blur of 10 gives sigma 5 and a
        // margin of 16.
        const int margin = int(std::ceil(sigma * 3.0)) + 1;
        const QRect shapeRect = deviceTransform().mapRect(userBounds).toAlignedRect();
        const QRect layerRect = shapeRect.adjusted(-margin, -margin, margin, margin);
        // When the layer would be empty or too large the shadow is left out, and the shape is
        // still drawn.
        if (!layerRect.isEmpty() && qint64(layerRect.width()) * layerRect.height() <= maximumPixels) {
            QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter lp(&layer);
                lp.setRenderHints(m_painter.renderHints());
                // The extra shift puts the top-left corner of layerRect at the layer's pixel (0,
                // 0).
                lp.setWorldTransform(deviceTransform() * QTransform::fromTranslate(-layerRect.x(), -layerRect.y()));
                paint(lp);
                // SourceIn replaces the shape's colours with the shadow colour while keeping its
                // coverage as alpha.
                lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                lp.resetTransform();
                lp.fillRect(layer.rect(), m_state.shadowColor);
            }
            blurImage(layer, sigma);
            m_painter.save();
            m_painter.resetTransform();
            // The shadow is blended even in copy mode, where the transparent parts of the layer
            // would otherwise erase what lies under them.
            m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            m_painter.drawImage(
                QPointF(layerRect.x() + m_state.shadowOffset.x(), layerRect.y() - m_state.shadowOffset.y()), layer);
            m_painter.restore();
        }
    }
    paint(m_painter);
}

void bitmapContext::fillRect(const QRectF& rect, const QColor& color)
{
    paintShape(rect, [&](QPainter& p) { p.fillRect(rect, color); });
}

void bitmapContext::fillRoundedRect(const QRectF& rect, double radiusX, double radiusY, const QColor& color)
{
    paintShape(rect, [&](QPainter& p) {
        QPainterPath path;
        path.addRoundedRect(rect, radiusX, radiusY);
        p.fillPath(path, color);
    });
}

bool bitmapContext::hasShadow() const
{
    return m_state.shadowColor.isValid() && m_state.shadowColor.alpha() > 0;
}

QRect bitmapContext::visiblePartOfImage(const QRectF& rect, const QSize& imageSize) const
{
    // Image pixels (rows from the top) onto the rectangle in user space, then onto the surface.
    const QTransform toUser(rect.width() / imageSize.width(), 0, 0, -rect.height() / imageSize.height(), rect.x(),
        rect.y() + rect.height());
    const QTransform toDevice = toUser * deviceTransform();
    // A transform that flattens the image has no inverse to find the visible part with, so the
    // whole image is returned.
    if (!toDevice.isInvertible())
        return QRect(QPoint(0, 0), imageSize);
    const QRectF deviceClip(
        m_state.clip.x(), m_image.height() - m_state.clip.bottom(), m_state.clip.width(), m_state.clip.height());
    const QRectF imageBounds(QPointF(0, 0), QSizeF(imageSize));
    const QRectF visible
        = toDevice.mapRect(imageBounds).intersected(deviceClip).intersected(QRectF(m_image.rect()));
    if (visible.isEmpty())
        return QRect();
    // Each surface pixel averages the image pixels under it: keep those of the border pixels too.
    const QRectF unit = toDevice.inverted().mapRect(QRectF(0, 0, 1, 1));
    // The margin is the extent of one surface pixel in image pixels, rounded up, plus one: an
    // image shown at exactly a quarter of its size gets 4 + 1 = 5.
    const double margin = std::ceil(std::max(unit.width(), unit.height())) + 1;
    const QRectF part = toDevice.inverted().mapRect(visible).adjusted(-margin, -margin, margin, margin);
    return part.toAlignedRect().intersected(QRect(QPoint(0, 0), imageSize));
}

void bitmapContext::drawImage(const QRectF& rect, const QImage& image, bool resample)
{
    if (image.isNull() || rect.isEmpty())
        return;
    QImage source = image;
    QRectF drawn = rect;
    if (resample) {
        const QTransform device = deviceTransform();
        // Lengths are measured along the mapped sides, so a turned image still gets its true size
        // in surface pixels.
        const double along = QLineF(device.map(QPointF(0, 0)), device.map(QPointF(rect.width(), 0))).length();
        const double across = QLineF(device.map(QPointF(0, 0)), device.map(QPointF(0, rect.height()))).length();
        if (along < double(INT_MAX) && across < double(INT_MAX)) {
            QSize target(int(std::lround(along)), int(std::lround(across)));
            // Resampling ahead of the painter costs the whole image: when the clip shows only part
            // of it (a magnified spot, a band of a page), only that part is resampled and drawn.
            if (interpolation::resamplesAhead(image.size(), target, m_state.interpolation) && !hasShadow()) {
                // Images with a shadow do not come here, because a part outside the clip can still
                // cast its shadow inside it.
                const QRect part = visiblePartOfImage(rect, image.size());
                if (part.isEmpty())
                    return;
                if (part != image.rect()) {
                    const double xScale = rect.width() / image.width();
                    const double yScale = rect.height() / image.height();
                    // Image rows count from the top and user y from the bottom: with 100 rows at
                    // scale 1, a part at row 10 with height 20 starts 70 above the lower edge.
                    const QRectF partRect(rect.x() + part.x() * xScale,
                        rect.y() + (image.height() - part.y() - part.height()) * yScale, part.width() * xScale,
                        part.height() * yScale);
                    // The part lands on whole surface pixels (within half a pixel of its place), so
                    // the painter copies its resampled pixels instead of filtering them again.
                    const QRectF onSurface = device.mapRect(partRect);
                    const QRectF snapped(std::round(onSurface.left()), std::round(onSurface.top()),
                        std::round(onSurface.right()) - std::round(onSurface.left()),
                        std::round(onSurface.bottom()) - std::round(onSurface.top()));
                    const bool rightAngled = (qFuzzyIsNull(device.m12()) && qFuzzyIsNull(device.m21()))
                        || (qFuzzyIsNull(device.m11()) && qFuzzyIsNull(device.m22()));
                    // Only at right angles does the snapped rectangle map back to a true
                    // rectangle; at other angles mapRect() would enlarge it, so the unsnapped part
                    // is kept.
                    if (rightAngled && !snapped.isEmpty() && device.isInvertible())
                        drawn = device.inverted().mapRect(snapped);
                    else
                        drawn = partRect;
                    const double partAlong
                        = QLineF(device.map(QPointF(0, 0)), device.map(QPointF(drawn.width(), 0))).length();
                    const double partAcross
                        = QLineF(device.map(QPointF(0, 0)), device.map(QPointF(0, drawn.height()))).length();
                    // The target is measured again from the rectangle as it will be drawn, so the
                    // resampled pixels match its size on the surface.
                    target = QSize(int(std::lround(partAlong)), int(std::lround(partAcross)));
                    source = interpolation::sharedPart(image, part);
                }
            }
            source = interpolation::resampledForDrawing(source, target, m_state.interpolation);
        }
    }
    paintShape(drawn, [&](QPainter& p) {
        p.save();
        // The painter draws image rows downwards, so the origin moves to the rectangle's upper
        // edge and y is flipped back; without this the image would appear upside down.
        p.translate(drawn.x(), drawn.y() + drawn.height());
        p.scale(1, -1);
        const QRectF target(0, 0, drawn.width(), drawn.height());
        // An image already made at its pixel size, placed on whole pixels, is copied: smoothing
        // would sample every pixel at its own centre and give the same pixels, far more slowly.
        if (isWholePixelPlacement(p.combinedTransform(), target, source.size()))
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(target, source, QRectF(source.rect()));
        p.restore();
    });
}

void bitmapContext::drawText(const QRectF& pathRect, const QString& text, const QFont& font, const QColor& color)
{
    if (text.isEmpty())
        return;
    // The shape is the laid-out text, not its whole layout box: a shadow is blurred over the shape's
    // bounds, and a short line in a page-sized box would otherwise blur the whole page.
    const QRectF box(0, 0, pathRect.width(), pathRect.height());
    const QRectF laidOut
        = QFontMetricsF(font, m_painter.device()).boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text).intersected(box);
    if (laidOut.isEmpty())
        return;
    const QRectF textBounds = QRectF(pathRect.x() + laidOut.x(),
        pathRect.y() + pathRect.height() - laidOut.y() - laidOut.height(), laidOut.width(), laidOut.height())
                                  .adjusted(-2, -2, 2, 2);
    // The text is laid out in the full box with the same flags as in the measurement, so the lines
    // break in the same places; the tighter bounds serve only the shadow.
    paintShape(textBounds, [&](QPainter& p) {
        p.save();
        p.translate(pathRect.x(), pathRect.y() + pathRect.height());
        p.scale(1, -1);
        p.setFont(font);
        p.setPen(color);
        p.drawText(
            QRectF(0, 0, pathRect.width(), pathRect.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        p.restore();
    });
}
