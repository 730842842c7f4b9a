#pragma once

#include "document/imaging/imageProperties.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

class imageSourceBackend;

// A decodable image file held in memory: its frames, their properties and thumbnails.
// The decoder is chosen by the file's magic bytes; the type identifier hint decides only when they say
// nothing (TGA). Safe to use from one thread at a time per call; calls are serialised internally.
class imageSource {
public:
    // A source over the bytes, or null when no decoder takes them (unknown, unsupported or hostile data).
    static std::shared_ptr<imageSource> create(const QByteArray& bytes, const QString& typeIdentifierHint = QString());
    ~imageSource();
    imageSource(const imageSource&) = delete;
    imageSource& operator=(const imageSource&) = delete;

    // The type identifier of the decoder that took the bytes ("public.jpeg", "public.png" …).
    QString type() const;
    // Number of images (frames or pages); at least 1.
    int count() const;
    // The full, composited image at index, ARGB32 premultiplied; null when it cannot be decoded.
    QImage imageAt(int index);
    // Header facts of the image at index (pixel size, orientation, frame delay and loop count).
    imageProperties propertiesAt(int index) const;
    // Facts of the whole file (loop count of an animation, canvas size).
    imageProperties containerProperties() const;
    // The image at index scaled so its longer side is at most maxSide (never enlarged), decoded at a reduced
    // size where the format allows; with applyOrientation the file's orientation is applied. Null on failure.
    QImage thumbnailAt(int index, int maxSide, bool applyOrientation);
    // The image at index as stored (no orientation applied), brought down to size: decoded at the smallest
    // reduced size still covering it where the format allows (JPEG's DCT scaling), then resampled once. The
    // full image when size is empty or not smaller. Null when it cannot be decoded.
    QImage keptImageAt(int index, const QSize& size);
    // keptImageAt before its resampling: the image at index as stored, decoded at the smallest reduced size
    // still covering size where the format allows, else whole. Null when it cannot be decoded.
    QImage coveringImageAt(int index, const QSize& size);
    // Whether other decodes the same bytes with the same decoder, so that every image it gives equals
    // the one this source gives for the same request.
    bool decodesAs(const imageSource& other) const;

private:
    imageSource(std::unique_ptr<imageSourceBackend> backend, const QByteArray& bytes);
    struct state;
    std::unique_ptr<state> d;
};
