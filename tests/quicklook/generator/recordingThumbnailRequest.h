/*
 * Stands in for the host in thumbnail tests, recording each context asked for and keeping the last
 * image drawn.
 */
#pragma once

#include "folwenThumbnailRequest.h"

#include <QList>

// A thumbnail request that keeps what the plug-in drew and asked for.
class recordingThumbnailRequest : public folwenThumbnailRequest {
public:
    qreal hostScale = 1.0;
    bool refuseContext = false;
    bool cancelled = false;

    QList<QSizeF> contextSizes;
    QList<bool> contextIsBitmap;
    QImage image;
    int flushes = 0;

    context createContext(const QSizeF& sizeInPoints, bool isBitmap) override
    {
        contextSizes.append(sizeInPoints);
        contextIsBitmap.append(isBitmap);
        if (refuseContext)
            return {};
        // A bitmap context counts in pixels and ignores hostScale. With hostScale 2, a size of 100
        // x 50 gives a 200 x 100 image otherwise, and 100 x 50 for a bitmap.
        const qreal scale = isBitmap ? 1.0 : hostScale;
        image = QImage((sizeInPoints * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return { &image, scale };
    }
    void flush() override { ++flushes; }
    bool isCancelled() const override { return cancelled; }
    QString bundleIdentifier() const override { return QStringLiteral("rupek.folwen"); }
    QByteArray resource(const QString&) const override { return {}; }
};
