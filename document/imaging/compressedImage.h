#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <QtGlobal>

#include <memory>

// A page thumbnail as it is kept between uses. An opaque picture is held as JPEG bytes (quality
// 90, no chroma subsampling, so lettering stays sharp): a raw 512 × 768 thumbnail takes 1.5 MB
// and a thousand of them would not fit in memory, where JPEG holds the same picture in a fifth of
// that or less. A picture with a transparent pixel inside stays a raw image, since JPEG has no
// alpha; a drawn thumbnail whose size was rounded up leaves its last row or column partly
// covered, and those edge pixels take their inner neighbour's colour instead.
// Immutable once made: readers on any thread share one object.
class compressedImage {
public:
    static constexpr int jpegQuality = 90;

    // Null for a null image; a picture TurboJPEG refuses stays raw.
    static std::shared_ptr<const compressedImage> fromImage(const QImage& image);

    // The picture again: the raw image, or the JPEG decoded (opaque, ARGB32 premultiplied).
    QImage decode() const;
    QSize size() const { return m_size; }
    bool isCompressed() const { return !m_jpeg.isEmpty(); }
    // The bytes this object holds for its picture.
    qint64 storedBytes() const;
    // A number no other thumbnail made by this process carries; the decoded-thumbnail cache keys on it.
    quint64 serial() const { return m_serial; }
    const QByteArray& jpegBytes() const { return m_jpeg; }

    // JPEG bytes of an opaque image; empty when TurboJPEG fails.
    static QByteArray encodeJpeg(const QImage& image, int quality);
    // True when some pixel is not fully opaque.
    static bool hasTransparentPixel(const QImage& image);
    // The image made opaque when only pixels of its outer frame are not (their inner neighbour's
    // colour fills them); null when a pixel inside is transparent.
    static QImage opaqueWithFilledFrame(const QImage& image);

private:
    compressedImage() = default;

    QByteArray m_jpeg;
    QImage m_raw;
    QSize m_size;
    quint64 m_serial = 0;
};
