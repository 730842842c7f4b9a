/*
 * Draws the status images from vector paths and keeps the finished pixmaps. A request is looked up
 * by name, colour and pixel ratio; on a miss the name is turned into a path, which is filled with
 * one colour on a transparent pixmap. An empty path is what marks a name as unknown, so a new
 * image needs a branch in pathOf that returns a non-empty one. The cache is a plain static without
 * a lock or a limit.
 */
#include "ui/templateImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// Each path fills a 12 × 12 box; outlines are filled rings so one fill draws them.
QPainterPath framedRect(const QRectF& outer, qreal stroke)
{
    QPainterPath path;
    path.addRect(outer);
    path.addRect(outer.adjusted(stroke, stroke, -stroke, -stroke));
    // A point within the inner rectangle lies in both, an even count, and stays clear. A 10 by 11
    // box with stroke 1.2 leaves an opening of 7.6 by 8.6.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath zoomPath()
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // Both circles are centred on (4.5, 4.5) with radii 4 and 2.5, which leaves a ring 1.5 thick.
    path.addEllipse(QRectF(0.5, 0.5, 8, 8));
    path.addEllipse(QRectF(2, 2, 5, 5));
    QPainterPath handle;
    handle.moveTo(6.8, 8.2);
    handle.lineTo(8.2, 6.8);
    handle.lineTo(11.6, 10.2);
    handle.lineTo(10.2, 11.6);
    handle.closeSubpath();
    return path.united(handle);
}

QPainterPath framePath()
{
    // A strip of film: a frame with sprocket holes along both long sides.
    QPainterPath path = framedRect(QRectF(1, 0.5, 10, 11), 1.2);
    // The squares lie in the frame's opening, where a point is already inside two rectangles; a
    // third makes the count odd, so they are filled. The last pair ends at y = 10.2, just within
    // the opening's edge at 10.3.
    for (int i = 0; i < 4; ++i) {
        path.addRect(QRectF(2.2, 1.8 + i * 2.4, 1.2, 1.2));
        path.addRect(QRectF(8.6, 1.8 + i * 2.4, 1.2, 1.2));
    }
    return path;
}

QPainterPath pagePath(const QRectF& box, bool filled)
{
    QPainterPath path;
    if (filled)
        path.addRect(box);
    else
        path = framedRect(box, 1.2);
    return path;
}

QPainterPath centrePath()
{
    return pagePath(QRectF(2.5, 0.5, 7, 11), false).united(pagePath(QRectF(4.5, 3, 3, 6), true));
}

QPainterPath spreadPath(bool leftFilled)
{
    // The pages span x 0.5 to 5.7 and 6.3 to 11.5, and exactly one of them is solid.
    return pagePath(QRectF(0.5, 1, 5.2, 10), leftFilled).united(pagePath(QRectF(6.3, 1, 5.2, 10), !leftFilled));
}

QPainterPath rotationPath()
{
    // Three quarters of a ring with an arrow head at its open end.
    QPainterPath ring;
    ring.arcMoveTo(QRectF(1, 1, 10, 10), 90);
    // Qt measures angles counter-clockwise from three o'clock: the arc starts at the top, runs
    // down the left side and ends at the right, leaving the top right quarter open. The arrow head
    // sits at the start and points into that gap.
    ring.arcTo(QRectF(1, 1, 10, 10), 90, 270);
    QPainterPathStroker stroker;
    stroker.setWidth(1.5);
    QPainterPath path = stroker.createStroke(ring);
    QPainterPath head;
    head.moveTo(6, 0);
    head.lineTo(9.5, 2.2);
    head.lineTo(6, 4.4);
    head.closeSubpath();
    return path.united(head);
}

QPainterPath pathOf(const QString& name)
{
    if (name == QLatin1String("zoomStatusTemplate"))
        return zoomPath();
    if (name == QLatin1String("frameStatusTemplate"))
        return framePath();
    if (name == QLatin1String("imageCenterTemplate"))
        return centrePath();
    if (name == QLatin1String("imageLeftStatusTemplate"))
        return spreadPath(true);
    if (name == QLatin1String("imageRightStatusTemplate"))
        return spreadPath(false);
    if (name == QLatin1String("rotationStatusTemplate"))
        return rotationPath();
    return {};
}

struct imageKey {
    QString name;
    QRgb colour;
    qreal ratio;
    bool operator==(const imageKey& other) const
    {
        return name == other.name && colour == other.colour && ratio == other.ratio;
    }
};

size_t qHash(const imageKey& key, size_t seed = 0)
{
    // Must hash no field that operator== leaves out, or equal keys could miss each other.
    return qHashMulti(seed, key.name, key.colour, key.ratio);
}

} // namespace

bool templateImages::isKnown(const QString& name)
{
    return !pathOf(name).isEmpty();
}

QPixmap templateImages::image(const QString& name, const QColor& colour, qreal devicePixelRatio)
{
    static QHash<imageKey, QPixmap> cache;
    // A ratio of zero or less shares the cache entries of ratio 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const imageKey key { name, colour.rgba(), ratio };
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const QPainterPath path = pathOf(name);
    if (path.isEmpty())
        return {};
    // Ratio 1.5 gives 18 pixels; a tiny ratio still gives one, since a pixmap of size 0 would be
    // null.
    const int pixels = qMax(1, qRound(side * ratio));
    QPixmap pixmap(pixels, pixels);
    // Set before painting, so that the painter scales the 12-unit paths up to the pixmap's real
    // pixels.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, colour);
    painter.end();
    cache.insert(key, pixmap);
    return pixmap;
}
