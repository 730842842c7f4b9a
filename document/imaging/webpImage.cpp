#include "document/imaging/webpImage.h"

#include "document/imaging/canvasBounds.h"
#include "document/imaging/imageProperties.h"
#include "document/imaging/largeImage.h"

#include <webp/decode.h>
#include <webp/demux.h>

std::unique_ptr<webpImage> webpImage::initWithData(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WEBP")
        return nullptr;
    std::unique_ptr<webpImage> image(new webpImage);
    image->m_bytes = bytes;
    WebPData data { reinterpret_cast<const uint8_t*>(image->m_bytes.constData()), size_t(image->m_bytes.size()) };
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return nullptr;
    const quint32 width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const quint32 height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    const quint32 flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    const quint32 frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    bool ok = width > 0 && height > 0 && qint64(width) * height <= imagingMaxPixels && frames >= 1
        && frames <= quint32(imagingMaxFrames);
    if (ok) {
        image->m_canvas = QSize(int(width), int(height));
        image->m_animated = (flags & ANIMATION_FLAG) != 0;
        image->m_loopCount = image->m_animated ? int(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT)) : 0;
        WebPIterator it;
        QList<QRect> frameRects;
        if (WebPDemuxGetFrame(demux, 1, &it)) {
            do {
                image->m_durations.append(image->m_animated ? qMax(0, it.duration) : 0);
                frameRects.append(QRect(it.x_offset, it.y_offset, it.width, it.height));
            } while (WebPDemuxNextFrame(&it));
            WebPDemuxReleaseIterator(&it);
        }
        // The animation decoder keeps two canvases: a huge one that no frame comes near fills nothing.
        ok = !image->m_durations.isEmpty()
            && (!image->m_animated || describedCanvas(image->m_canvas, frameRects) == image->m_canvas);
    }
    WebPDemuxDelete(demux);
    if (!ok)
        return nullptr;
    if (image->m_animated) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            return nullptr;
        options.color_mode = MODE_bgrA; // premultiplied BGRA: ARGB32 premultiplied in little-endian memory
        options.use_threads = 0;
        image->m_decoder = WebPAnimDecoderNew(&data, &options);
        if (!image->m_decoder)
            return nullptr;
    }
    return image;
}

webpImage::~webpImage()
{
    if (m_decoder)
        WebPAnimDecoderDelete(m_decoder);
}

double webpImage::durationAtIndex(int index) const
{
    if (index < 0 || index >= m_durations.size())
        return 0.0;
    return m_durations.at(index) / 1000.0;
}

QImage webpImage::stillCGImage()
{
    if (m_animated)
        return CGImageFromIndex(0);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return QImage();
    const auto* data = reinterpret_cast<const uint8_t*>(m_bytes.constData());
    if (WebPGetFeatures(data, size_t(m_bytes.size()), &config.input) != VP8_STATUS_OK
        || qint64(config.input.width) * config.input.height > imagingMaxPixels || config.input.width <= 0
        || config.input.height <= 0)
        return QImage();
    QImage out = largeImage::blank(QSize(config.input.width, config.input.height), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    config.output.colorspace = MODE_bgrA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.bits();
    config.output.u.RGBA.stride = int(out.bytesPerLine());
    config.output.u.RGBA.size = size_t(out.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, size_t(m_bytes.size()), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? out : QImage();
}

QImage webpImage::CGImageFromIndex(int index)
{
    if (index < 0 || index >= frameCount())
        return QImage();
    if (!m_animated)
        return stillCGImage();
    if (index == m_nextIndex - 1 && !m_last.isNull())
        return m_last;
    if (index < m_nextIndex) {
        WebPAnimDecoderReset(m_decoder);
        m_nextIndex = 0;
    }
    m_last = QImage();
    while (m_nextIndex <= index) {
        uint8_t* buffer = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(m_decoder, &buffer, &timestamp)) {
            WebPAnimDecoderReset(m_decoder);
            m_nextIndex = 0;
            return QImage();
        }
        ++m_nextIndex;
        if (m_nextIndex > index) {
            const QImage view(
                buffer, m_canvas.width(), m_canvas.height(), m_canvas.width() * 4, QImage::Format_ARGB32_Premultiplied);
            m_last = view.copy();
        }
    }
    return m_last;
}
