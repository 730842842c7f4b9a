#include "document/imaging/imageSource.h"

#include "document/imaging/apngReader.h"
#include "document/imaging/bandReduction.h"
#include "document/imaging/describedMemory.h"
#include "document/imaging/exifReader.h"
#include "document/imaging/gifReader.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "document/imaging/jpegDecoder.h"
#include "document/imaging/keptBitmap.h"
#include "document/imaging/webpImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

// One decoder behind an image source.
class imageSourceBackend {
public:
    virtual ~imageSourceBackend() = default;
    virtual QString type() const = 0;
    virtual int count() const = 0;
    virtual QImage imageAt(int index) = 0;
    virtual imageProperties propertiesAt(int index) const = 0;
    virtual imageProperties containerProperties() const = 0;
    // The image decoded at a reduced size whose longer side is still at least minLongSide, where the format
    // allows; the full image otherwise.
    virtual QImage reducedImageAt(int index, int minLongSide)
    {
        Q_UNUSED(minLongSide);
        return imageAt(index);
    }
};

namespace {

bool withinPixelCap(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= imagingMaxPixels;
}

imageProperties sizeProperties(const QSize& size)
{
    imageProperties p;
    p.pixelWidth = size.width();
    p.pixelHeight = size.height();
    return p;
}

// The image as the orientation code says it is to be shown.
QImage orientedImage(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

// Frames of an animation composited onto one canvas. Only the canvas and the region a "previous" disposal
// restores are kept; stepping forward draws one frame, going back starts over from the last full frame.
class animationCompositor {
public:
    struct layout {
        QRect region;
        int dispose = 0; // 0 none, 1 background, 2 previous
        bool blendOver = true;
    };

    animationCompositor(const QSize& canvas, QList<layout> frames, std::function<QImage(int)> decode)
        : m_canvasSize(canvas)
        , m_frames(std::move(frames))
        , m_decode(std::move(decode))
    {
        const QRect whole(QPoint(0, 0), canvas);
        m_full.resize(m_frames.size());
        for (int i = 0; i < m_frames.size(); ++i) {
            const layout& f = m_frames.at(i);
            const bool covers = f.region == whole && !f.blendOver;
            const bool afterClear = i > 0 && m_frames.at(i - 1).dispose == 1 && m_frames.at(i - 1).region == whole;
            m_full[i] = i == 0 || ((covers || afterClear) && f.dispose != 2);
        }
    }

    QImage frameAt(int index)
    {
        if (index < 0 || index >= m_frames.size())
            return QImage();
        if (index == m_current)
            return m_currentOk ? m_canvas : QImage();
        if (index < m_current || m_current < 0) {
            int start = index;
            while (start > 0 && !m_full.at(start))
                --start;
            m_canvas = QImage(m_canvasSize, QImage::Format_ARGB32_Premultiplied);
            if (m_canvas.isNull())
                return QImage();
            m_canvas.fill(Qt::transparent);
            m_saved = QImage();
            m_current = start - 1;
        }
        while (m_current < index)
            step();
        return m_currentOk ? m_canvas : QImage();
    }

private:
    void step()
    {
        if (m_current >= 0) {
            const layout& done = m_frames.at(m_current);
            if (done.dispose == 1)
                paint(done.region, QImage());
            else if (done.dispose == 2 && !m_saved.isNull())
                paint(done.region, m_saved);
        }
        ++m_current;
        const layout& f = m_frames.at(m_current);
        m_saved = f.dispose == 2 ? m_canvas.copy(f.region) : QImage();
        const QImage pixels = f.region.isEmpty() ? QImage() : m_decode(m_current);
        m_currentOk = f.region.isEmpty() || !pixels.isNull();
        if (!pixels.isNull()) {
            QPainter painter(&m_canvas);
            painter.setCompositionMode(
                f.blendOver ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
            painter.drawImage(f.region.topLeft(), pixels);
        }
    }

    // Replaces a region of the canvas with pixels, or with transparency when there are none.
    void paint(const QRect& region, const QImage& pixels)
    {
        QPainter painter(&m_canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (pixels.isNull())
            painter.fillRect(region, Qt::transparent);
        else
            painter.drawImage(region.topLeft(), pixels);
    }

    QSize m_canvasSize;
    QList<layout> m_frames;
    QList<bool> m_full;
    std::function<QImage(int)> m_decode;
    QImage m_canvas;
    QImage m_saved;
    int m_current = -1;
    bool m_currentOk = false;
};

class jpegBackend : public imageSourceBackend {
public:
    jpegBackend(const QByteArray& bytes, const QSize& size)
        : m_bytes(bytes)
        , m_size(size)
    {
        m_orientation
            = exifReader::orientationFromJpeg(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    }
    QString type() const override { return jpegTypeIdentifier; }
    int count() const override { return 1; }
    QImage imageAt(int index) override { return index == 0 ? jpegDecoder::decode(m_bytes) : QImage(); }
    QImage reducedImageAt(int index, int minLongSide) override
    {
        return index == 0 ? jpegDecoder::decodeScaled(m_bytes, minLongSide) : QImage();
    }
    imageProperties propertiesAt(int index) const override
    {
        if (index != 0)
            return {};
        imageProperties p = sizeProperties(m_size);
        p.orientation = m_orientation;
        return p;
    }
    imageProperties containerProperties() const override { return {}; }

private:
    QByteArray m_bytes;
    QSize m_size;
    std::optional<int> m_orientation;
};

class pngBackend : public imageSourceBackend {
public:
    explicit pngBackend(std::unique_ptr<apngReader> reader)
        : m_reader(std::move(reader))
    {
        QList<animationCompositor::layout> frames;
        for (int i = 0; i < m_reader->frameCount(); ++i) {
            const apngReader::frameRecord& r = m_reader->frameAt(i);
            frames.append({ r.region, r.dispose, r.blendOver });
        }
        apngReader* frameReader = m_reader.get();
        m_compositor = std::make_unique<animationCompositor>(
            m_reader->canvasSize(), frames, [frameReader](int i) { return frameReader->decodeFrame(i); });
    }
    QString type() const override { return pngTypeIdentifier; }
    int count() const override { return m_reader->frameCount(); }
    QImage imageAt(int index) override
    {
        if (!m_reader->isAnimated())
            return index == 0 ? m_reader->decodeFrame(0) : QImage();
        return m_compositor->frameAt(index);
    }
    imageProperties propertiesAt(int index) const override
    {
        if (index < 0 || index >= count())
            return {};
        imageProperties p = sizeProperties(m_reader->canvasSize());
        if (m_reader->isAnimated()) {
            p.apngDelayTime = m_reader->frameAt(index).delay();
            p.apngLoopCount = m_reader->plays();
        }
        return p;
    }
    imageProperties containerProperties() const override
    {
        imageProperties p = sizeProperties(m_reader->canvasSize());
        p.apngLoopCount = m_reader->plays();
        return p;
    }

private:
    std::unique_ptr<apngReader> m_reader;
    std::unique_ptr<animationCompositor> m_compositor;
};

class gifBackend : public imageSourceBackend {
public:
    explicit gifBackend(std::unique_ptr<gifReader> reader)
        : m_reader(std::move(reader))
    {
        QList<animationCompositor::layout> frames;
        for (int i = 0; i < m_reader->frameCount(); ++i) {
            const gifReader::frameRecord& r = m_reader->frameAt(i);
            frames.append({ r.region, r.dispose, true });
        }
        gifReader* frameReader = m_reader.get();
        m_compositor = std::make_unique<animationCompositor>(
            m_reader->canvasSize(), frames, [frameReader](int i) { return frameReader->decodeFrame(i); });
    }
    QString type() const override { return gifTypeIdentifier; }
    int count() const override { return m_reader->frameCount(); }
    QImage imageAt(int index) override { return m_compositor->frameAt(index); }
    imageProperties propertiesAt(int index) const override
    {
        if (index < 0 || index >= count())
            return {};
        imageProperties p = sizeProperties(m_reader->canvasSize());
        p.gifDelayTime = m_reader->frameAt(index).delay;
        p.gifLoopCount = m_reader->loopCount();
        return p;
    }
    imageProperties containerProperties() const override
    {
        imageProperties p = sizeProperties(m_reader->canvasSize());
        p.gifLoopCount = m_reader->loopCount();
        return p;
    }

private:
    std::unique_ptr<gifReader> m_reader;
    std::unique_ptr<animationCompositor> m_compositor;
};

class webpBackend : public imageSourceBackend {
public:
    explicit webpBackend(std::unique_ptr<webpImage> image)
        : m_image(std::move(image))
    { }
    QString type() const override { return webpTypeIdentifier; }
    int count() const override { return m_image->frameCount(); }
    QImage imageAt(int index) override { return m_image->CGImageFromIndex(index); }
    QImage reducedImageAt(int index, int minLongSide) override
    {
        if (m_image->isAnimated())
            return imageAt(index);
        return index == 0 ? m_image->stillImageCovering(minLongSide) : QImage();
    }
    imageProperties propertiesAt(int index) const override
    {
        if (index < 0 || index >= count())
            return {};
        imageProperties p = sizeProperties(m_image->canvasSize());
        if (m_image->isAnimated()) {
            p.webpDuration = m_image->durationAtIndex(index);
            p.webpLoopCount = m_image->loopCount();
        }
        return p;
    }
    imageProperties containerProperties() const override
    {
        imageProperties p = sizeProperties(m_image->canvasSize());
        if (m_image->isAnimated())
            p.webpLoopCount = m_image->loopCount();
        return p;
    }

private:
    std::unique_ptr<webpImage> m_image;
};

int orientationFromTransformation(QImageIOHandler::Transformations t)
{
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

// The most a format read through Qt's plug-ins expands its data into the image Qt gives.
qint64 qtFormatRatio(const QByteArray& bytes, const QByteArray& format)
{
    if (format == "bmp") {
        // Rows as stored (one to four bytes a pixel become at most two bytes of Qt's image for one byte);
        // run-length rows and embedded codecs can spend no bits on a pixel.
        const auto* u = reinterpret_cast<const uchar*>(bytes.constData());
        const quint32 headerSize = bytes.size() >= 18 ? (u[14] | (u[15] << 8) | (u[16] << 16) | (quint32(u[17]) << 24)) : 0;
        if (headerSize < 40)
            return 2;
        const quint32 compression = bytes.size() >= 34 ? (u[30] | (u[31] << 8) | (u[32] << 16) | (quint32(u[33]) << 24)) : 1;
        return compression == 0 || compression == 3 || compression == 6 ? 2 : describedMemory::unbounded;
    }
    if (format == "jpeg")
        return describedMemory::jpegRatio;
    // TIFF's LZW, deflate, JPEG and PackBits, TGA's runs, an icon's PNG or bitmap: at most LZW's ratio, in
    // rows Qt may widen to twice their bytes.
    return describedMemory::lzwRatio * 2;
}

// The bytes of Qt's own image of size in format.
qint64 qtImageBytes(const QSize& size, QImage::Format format)
{
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return (qint64(size.width()) * std::max(1, depth) + 31) / 32 * 4 * size.height();
}

// Formats read through Qt's image plug-ins (BMP, TIFF, TGA, ICO, ICNS, CMYK JPEG). Qt decodes a page whole in
// its own format; the page is then converted, or brought down a band of rows at a time when its four-byte
// form is more than the data justify.
class qtBackend : public imageSourceBackend {
public:
    struct pageInfo {
        QSize size;
        int orientation = 1;
    };

    static std::unique_ptr<qtBackend> create(const QByteArray& bytes, const QByteArray& format, const QString& type)
    {
        std::unique_ptr<qtBackend> backend(new qtBackend(bytes, format, type));
        QBuffer buffer(&backend->m_bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        if (!reader.canRead())
            return nullptr;
        const int images = qBound(1, reader.imageCount(), imagingMaxFrames);
        for (int i = 0; i < images; ++i) {
            if (i > 0 && !reader.jumpToImage(i))
                break;
            const QSize size = reader.size();
            // A page whose size the header does not give is measured when decoded, under the allocation limit.
            if (size.isValid() && (!withinPixelCap(size) || qtImageBytes(size, reader.imageFormat()) > backend->m_budget))
                return nullptr;
            backend->m_pages.append({ size, orientationFromTransformation(reader.transformation()) });
        }
        if (backend->m_pages.isEmpty())
            return nullptr;
        return backend;
    }

    QString type() const override { return m_type; }
    int count() const override { return int(m_pages.size()); }
    QImage imageAt(int index) override { return reducedImageAt(index, 0); }
    QImage reducedImageAt(int index, int minLongSide) override
    {
        QImage image = read(index);
        if (image.isNull())
            return QImage();
        const int longSide = std::max(image.width(), image.height());
        int factor = minLongSide > 0 ? std::max(1, longSide / minLongSide) : 1;
        // Never more in four bytes a pixel than the data justify.
        while (qtImageBytes(QSize((image.width() + factor - 1) / factor, (image.height() + factor - 1) / factor),
                   QImage::Format_ARGB32)
            > m_budget)
            ++factor;
        if (factor > 1)
            return reducedByBands(image, factor);
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return image;
    }
    imageProperties propertiesAt(int index) const override
    {
        if (index < 0 || index >= count())
            return {};
        const pageInfo& page = m_pages.at(index);
        imageProperties p;
        if (page.size.isValid())
            p = sizeProperties(page.size);
        p.orientation = page.orientation;
        return p;
    }
    imageProperties containerProperties() const override { return {}; }

private:
    qtBackend(const QByteArray& bytes, const QByteArray& format, const QString& type)
        : m_bytes(bytes)
        , m_format(format)
        , m_type(type)
        , m_budget(describedMemory::bytesFor(bytes.size(), qtFormatRatio(bytes, format), imagingMaxPixels * 4))
    { }

    // The page as Qt decodes it, in Qt's own format; null when it does not decode or is more than the data
    // justify.
    QImage read(int index)
    {
        if (index < 0 || index >= count())
            return QImage();
        QBuffer buffer(&m_bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, m_format);
        reader.setAutoTransform(false);
        reader.setAllocationLimit(int((imagingMaxPixels * 4) >> 20) + 1);
        if (index > 0 && !reader.jumpToImage(index))
            return QImage();
        const QSize size = reader.size();
        if (size.isValid() && (!withinPixelCap(size) || qtImageBytes(size, reader.imageFormat()) > m_budget))
            return QImage();
        QImage image = reader.read();
        if (image.isNull() || !withinPixelCap(image.size()))
            return QImage();
        if (!m_pages.at(index).size.isValid())
            m_pages[index].size = image.size();
        return image;
    }

    QByteArray m_bytes;
    QByteArray m_format;
    QString m_type;
    qint64 m_budget;
    QList<pageInfo> m_pages;
};

enum class magicKind { none, jpeg, png, gif, webp, tiff, bmp, ico, icns, refused };

bool startsWith(const QByteArray& bytes, const char* magic, int length, int at = 0)
{
    return bytes.size() >= at + length && std::memcmp(bytes.constData() + at, magic, size_t(length)) == 0;
}

// ICO and CUR start with only four bytes that a TGA header can also have, so the directory is checked too.
bool looksLikeIconDirectory(const QByteArray& b)
{
    if (!(startsWith(b, "\0\0\1\0", 4) || startsWith(b, "\0\0\2\0", 4)) || b.size() < 6 + 16)
        return false;
    const auto* u = reinterpret_cast<const uchar*>(b.constData());
    const int count = u[4] | (u[5] << 8);
    if (count < 1 || 6 + 16 * qint64(count) > b.size() || u[6 + 3] != 0)
        return false;
    const quint32 offset = u[18] | (u[19] << 8) | (u[20] << 16) | (quint32(u[21]) << 24);
    return offset >= quint32(6 + 16 * count) && offset < quint64(b.size());
}

magicKind kindFromMagic(const QByteArray& b)
{
    if (startsWith(b, "\xFF\xD8\xFF", 3))
        return magicKind::jpeg;
    if (startsWith(b, "\x89PNG\r\n\x1A\n", 8))
        return magicKind::png;
    if (startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6))
        return magicKind::gif;
    if (startsWith(b, "RIFF", 4) && startsWith(b, "WEBP", 4, 8))
        return magicKind::webp;
    if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4))
        return magicKind::tiff;
    if (startsWith(b, "BM", 2) && b.size() >= 26)
        return magicKind::bmp;
    if (looksLikeIconDirectory(b))
        return magicKind::ico;
    if (startsWith(b, "icns", 4))
        return magicKind::icns;
    // Formats with no decoder here: Photoshop, JPEG 2000 (box and codestream), OpenEXR, HEIF/AVIF, PDF.
    if (startsWith(b, "8BPS", 4) || startsWith(b, "\0\0\0\x0CjP  ", 8) || startsWith(b, "\xFF\x4F\xFF\x51", 4)
        || startsWith(b, "\x76\x2F\x31\x01", 4) || startsWith(b, "ftyp", 4, 4) || startsWith(b, "%PDF", 4))
        return magicKind::refused;
    return magicKind::none;
}

std::unique_ptr<imageSourceBackend> makeBackend(const QByteArray& bytes, const QString& hint)
{
    switch (kindFromMagic(bytes)) {
    case magicKind::jpeg: {
        const auto header = jpegDecoder::readHeader(bytes);
        if (!header || !withinPixelCap(header->size))
            return nullptr;
        if (header->isCmyk) {
            auto backend = qtBackend::create(bytes, "jpeg", jpegTypeIdentifier);
            return backend;
        }
        return std::make_unique<jpegBackend>(bytes, header->size);
    }
    case magicKind::png:
        if (auto reader = apngReader::open(bytes))
            return std::make_unique<pngBackend>(std::move(reader));
        return nullptr;
    case magicKind::gif:
        if (auto reader = gifReader::open(bytes))
            return std::make_unique<gifBackend>(std::move(reader));
        return nullptr;
    case magicKind::webp:
        if (auto image = webpImage::initWithData(bytes))
            return std::make_unique<webpBackend>(std::move(image));
        return nullptr;
    case magicKind::tiff:
        // Camera-raw files are TIFF inside; their embedded previews are not the picture.
        if (imageTypeIdentifiers::isCameraRaw(hint))
            return nullptr;
        return qtBackend::create(bytes, "tiff", tiffTypeIdentifier);
    case magicKind::bmp:
        return qtBackend::create(bytes, "bmp", bmpTypeIdentifier);
    case magicKind::ico:
        return qtBackend::create(bytes, "ico", icoTypeIdentifier);
    case magicKind::icns:
        return qtBackend::create(bytes, "icns", icnsTypeIdentifier);
    case magicKind::refused:
        return nullptr;
    case magicKind::none:
        break;
    }
    // Only a format without a signature is taken on the word of its name.
    if (hint == tgaTypeIdentifier)
        return qtBackend::create(bytes, "tga", tgaTypeIdentifier);
    return nullptr;
}

} // namespace

struct imageSource::state {
    std::mutex mutex;
    std::unique_ptr<imageSourceBackend> backend;
    QByteArray bytes;
};

imageSource::imageSource(std::unique_ptr<imageSourceBackend> backend, const QByteArray& bytes)
    : d(std::make_unique<state>())
{
    d->backend = std::move(backend);
    d->bytes = bytes;
}

imageSource::~imageSource() = default;

std::shared_ptr<imageSource> imageSource::create(const QByteArray& bytes, const QString& typeIdentifierHint)
{
    if (bytes.isEmpty())
        return nullptr;
    std::unique_ptr<imageSourceBackend> backend = makeBackend(bytes, typeIdentifierHint);
    if (!backend || backend->count() < 1)
        return nullptr;
    return std::shared_ptr<imageSource>(new imageSource(std::move(backend), bytes));
}

bool imageSource::decodesAs(const imageSource& other) const
{
    if (&other == this)
        return true;
    // The decoder is chosen by the bytes and the hint; the same decoder over the same bytes decodes alike.
    // Neither the bytes nor the decoder's type change after the source is made: no lock is needed, and a
    // decode running on the other source is not waited for.
    return d->backend->type() == other.d->backend->type() && d->bytes == other.d->bytes;
}

QString imageSource::type() const
{
    std::lock_guard lock(d->mutex);
    return d->backend->type();
}

int imageSource::count() const
{
    std::lock_guard lock(d->mutex);
    return d->backend->count();
}

QImage imageSource::imageAt(int index)
{
    std::lock_guard lock(d->mutex);
    return d->backend->imageAt(index);
}

imageProperties imageSource::propertiesAt(int index) const
{
    std::lock_guard lock(d->mutex);
    return d->backend->propertiesAt(index);
}

imageProperties imageSource::containerProperties() const
{
    std::lock_guard lock(d->mutex);
    return d->backend->containerProperties();
}

QImage imageSource::thumbnailAt(int index, int maxSide, bool applyOrientation)
{
    if (maxSide < 1)
        return QImage();
    std::lock_guard lock(d->mutex);
    QImage image = d->backend->reducedImageAt(index, maxSide);
    if (image.isNull())
        return QImage();
    if (qMax(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (applyOrientation) {
        const imageProperties p = d->backend->propertiesAt(index);
        image = orientedImage(image, p.orientation.value_or(1));
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

QImage imageSource::keptImageAt(int index, const QSize& size)
{
    if (size.isEmpty())
        return imageAt(index);
    return keptBitmap::reducedTo(coveringImageAt(index, size), size);
}

QImage imageSource::coveringImageAt(int index, const QSize& size)
{
    std::lock_guard lock(d->mutex);
    if (size.isEmpty())
        return d->backend->imageAt(index);
    return d->backend->reducedImageAt(index, std::max(size.width(), size.height()));
}
