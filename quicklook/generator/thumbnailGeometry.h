#pragma once

#include <QRectF>
#include <QString>

// Where a cover thumbnail's parts go, in points with y growing downwards: the canvas held to a page-like
// aspect, the cover centred on it (overhanging the cropped sides), the banner strip along its bottom and
// the border. Both drawing paths (plain buffers and QPainter) place their pixels from this one computation.
struct thumbnailGeometry {
    // The side toward which small canvases are scaled up.
    static constexpr float defaultSize = 256.0f;

    QRectF canvas; // origin (0, 0), integral
    QRectF drawing; // integral; may reach outside the canvas
    QRectF banner; // integral strip at the canvas bottom; empty without a label
    QRectF border; // the canvas inset by 1.0, stroked at borderWidth
    float scale = 1.0f; // s: cover points per cover pixel
    float fontSize = 0.0f; // the label's size in points
    static constexpr double borderWidth = 0.5;

    // The layout for a cover of width × height pixels (or PDF points); an empty canvas when either is not
    // positive. The banner is laid out only when withLabel is true.
    static thumbnailGeometry forCover(double width, double height, bool withLabel);
    // Where a WebP file's image of width × height pixels lands in its thumbnail square of defaultSize: fitted
    // (enlarged or reduced) by a scale held in single precision and centred, made integral outwards; empty
    // when either side is not positive.
    static QRectF forWebp(int width, int height);
    // The banner label of a path: its extension in upper case, cut to four characters and "…" when it has
    // five or more; empty without an extension.
    static QString labelForPath(const QString& path);
    // The integral rectangle: origin rounded down, far sides rounded up.
    static QRectF integral(const QRectF& rect);
};
