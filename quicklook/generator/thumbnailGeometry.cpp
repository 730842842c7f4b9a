/*
 * Computes where a thumbnail's parts go, without drawing anything. forCover() crops the canvas to
 * a height-to-width ratio between 0.8 and 1.6, picks a scale, then centres the cover and derives
 * banner and border from the rounded canvas. Rectangles pass through integral(), so edges land on
 * whole points.
 */
#include "thumbnailGeometry.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

QRectF thumbnailGeometry::integral(const QRectF& rect)
{
    // Normalizing first turns negative sizes positive, so floor and ceil act on the true near and
    // far sides. A span from 0.4 to 1.6 becomes 0 to 2.
    const QRectF r = rect.normalized();
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    const double right = std::ceil(r.left() + r.width());
    const double bottom = std::ceil(r.top() + r.height());
    return QRectF(left, top, right - left, bottom - top);
}

thumbnailGeometry thumbnailGeometry::forCover(double width, double height, bool withLabel)
{
    // The negated tests also catch NaN; the default layout with its empty canvas is returned.
    thumbnailGeometry g;
    if (!(width > 0) || !(height > 0))
        return g;
    // The aspect, taken in double and held in single precision, decides the crop.
    const float ratio = float(height / width);
    float cw = float(width);
    float ch = float(height);
    if (ratio > 1.6f) {
        // A 128 × 256 cover has ratio 2, so ch becomes 204.8. The scale is then 2, the canvas 256
        // × 410 and the drawing 256 × 512 at y = -51.
        ch = float(1.6 * width);
    } else if (ratio < 0.8f) {
        // A 640 × 320 cover has ratio 0.5, so cw becomes 400. The scale stays 1 and the drawing
        // starts at x = -120.
        cw = float(height / 0.8);
    }
    // Small canvases grow until their shorter side reaches the default size; large ones are left as they are.
    const float sx = defaultSize / cw;
    const float sy = defaultSize / ch;
    g.scale = (sx > 1.0f || sy > 1.0f) ? std::max(sx, sy) : 1.0f;
    const double s = g.scale;
    g.canvas = integral(QRectF(0, 0, s * cw, s * ch));
    const double canvasWidth = g.canvas.width();
    const double canvasHeight = g.canvas.height();
    g.drawing
        = integral(QRectF((canvasWidth - s * width) / 2.0, (canvasHeight - s * height) / 2.0, s * width, s * height));
    if (withLabel) {
        // With a canvas 410 high, 61.5 rounds up to 62, the banner starts at 348 and the font size
        // is 49.6.
        const QRectF strip = integral(QRectF(0, 0, canvasWidth, 0.15 * canvasHeight));
        // The strip runs along the bottom: flip it into y-down coordinates.
        g.banner = QRectF(strip.left(), canvasHeight - strip.bottom(), strip.width(), strip.height());
        g.fontSize = float(0.8 * strip.height());
    }
    g.border = g.canvas.adjusted(1.0, 1.0, -1.0, -1.0);
    return g;
}

QString thumbnailGeometry::labelForPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toUpper();
    // "XHTML" becomes "XHTM…", while "JPEG" stays whole.
    if (extension.size() >= 5)
        return extension.left(4) + QChar(0x2026);
    return extension;
}

QRectF thumbnailGeometry::forWebp(int width, int height)
{
    const float w = float(width);
    const float h = float(height);
    if (!(w > 0) || !(h > 0))
        return {};
    // The smaller factor makes both sides fit: 512 × 256 gives 0.5, so 256 × 128 drawn at y = 64.
    const float s = float(std::min(double(defaultSize) / double(w), double(defaultSize) / double(h)));
    const double drawnWidth = double(s) * double(w);
    const double drawnHeight = double(s) * double(h);
    return integral(
        QRectF((defaultSize - drawnWidth) / 2.0, (defaultSize - drawnHeight) / 2.0, drawnWidth, drawnHeight));
}
