#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

class folwenThumbnailRequest;
class folwenPreviewRequest;

// Thumbnails and previews of WebP files, and WebP data found in archives turned into PNG.
class drawWebpImage {
public:
    // Side of the square a WebP thumbnail is drawn in, in points.
    static constexpr int thumbnailSide = 256;
    // Largest WebP file read for a thumbnail or preview.
    static constexpr qint64 maxFileBytes = 104857600;

    // The image fitted (enlarged or reduced) and centred in the square, on a clear background.
    static void drawThumbnailAtPath(const QString& path, folwenThumbnailRequest& request);
    // The image at its own size.
    static void drawPreviewAtPath(const QString& path, folwenPreviewRequest& request);
    // PNG of the still image (an animation's first frame); null when the data does not decode.
    static QByteArray convertToPNGDataFromWebpData(const QByteArray& data);

    // Where an image of pixelSize lands in the thumbnail square: the scale in single precision, the
    // rectangle made integral outwards.
    static QRect thumbnailRectForSize(const QSize& pixelSize);
};
