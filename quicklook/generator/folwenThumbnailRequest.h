#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

// What a thumbnail request offers the plug-in: a drawing context, cancellation and the plug-in's
// bundle. The host implements it; tests use a recording fake.
class folwenThumbnailRequest {
public:
    // A context to draw in: image is cleared, ARGB32 premultiplied, sized in pixels; the plug-in paints
    // in points through QPainter::scale(scale, scale). A null image means the host refused.
    struct context {
        QImage* image = nullptr;
        qreal scale = 1.0;
    };

    virtual ~folwenThumbnailRequest() = default;

    // isBitmap: the size is already in pixels (scale 1); otherwise it is in points.
    virtual context createContext(const QSizeF& sizeInPoints, bool isBitmap) = 0;
    // Hands the context's drawing to the host as the thumbnail.
    virtual void flush() = 0;
    virtual bool isCancelled() const = 0;
    virtual QString bundleIdentifier() const = 0;
    // The bytes of a resource shipped with the plug-in; null when there is none of that name.
    virtual QByteArray resource(const QString& name) const = 0;
};
