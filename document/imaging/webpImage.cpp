/*
 * Reads a WebP from memory and hands out its still, or the composited frames of an animation, as
 * premultiplied ARGB32. initWithData checks the container and its measures before it creates a
 * decoder, and copies what the accessors answer from. A still is decoded anew at each call through
 * webpPixels. An animation keeps one libwebp decoder, and m_nextIndex and m_last record where it
 * stands, so frame calls change shared state and no lock guards them.
 */
#include "document/imaging/webpImage.h"

#include "document/imaging/describedMemory.h"
#include "document/imaging/imageProperties.h"
#include "document/imaging/largeImage.h"
#include "document/imaging/webpPixels.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>

std::unique_ptr<webpImage> webpImage::initWithData(const QByteArray& bytes)
{
    // A RIFF header takes 12 bytes: the tag, a four-byte size, then WEBP at offset 8.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WEBP")
        return nullptr;
    std::unique_ptr<webpImage> image(new webpImage);
    image->m_bytes = bytes;
    // Points into m_bytes, not the parameter: the animation decoder goes on reading this memory
    // after the return, so m_bytes must stay unchanged as long as m_decoder lives.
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
        // The demuxer numbers frames from 1, m_durations from 0. A still adds one zero, which
        // makes frameCount 1; if no frame is found the list stays empty and the file is refused.
        if (WebPDemuxGetFrame(demux, 1, &it)) {
            do {
                image->m_durations.append(image->m_animated ? qMax(0, it.duration) : 0);
            } while (WebPDemuxNextFrame(&it));
            WebPDemuxReleaseIterator(&it);
        }
        // The animation decoder keeps two canvases whole, whatever its frames reach, and WebP's codes can
        // spend no bits on a pixel: the canvases must fit the fixed ceiling its data are given.
        const qint64 budget = describedMemory::bytesFor(bytes.size(), describedMemory::unbounded, imagingMaxPixels * 4);
        // Two canvases at four bytes a pixel: 1000 × 1000 needs 8,000,000 bytes within the budget.
        ok = !image->m_durations.isEmpty() && (!image->m_animated || qint64(width) * height * 4 * 2 <= budget);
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
    // Runs before the members are destroyed, so the bytes the decoder reads are still there.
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
    // The two methods call each other on opposite values of m_animated, so the calls cannot go
    // round.
    if (m_animated)
        return CGImageFromIndex(0);
    return stillAt(0, 0);
}

QImage webpImage::stillImageCovering(int minLongSide)
{
    if (m_animated || minLongSide <= 0 || std::max(m_canvas.width(), m_canvas.height()) <= minLongSide)
        return stillCGImage();
    // Rounded up so the longer side does not fall short: 4000 × 3000 with minLongSide 1000 gives f
    // = 0.25 and 1000 × 750.
    const double f = double(minLongSide) / std::max(m_canvas.width(), m_canvas.height());
    return stillAt(std::max(1, int(std::ceil(m_canvas.width() * f))), std::max(1, int(std::ceil(m_canvas.height() * f))));
}

QImage webpImage::stillAt(int width, int height)
{
    const auto* data = reinterpret_cast<const uint8_t*>(m_bytes.constData());
    // Rewrites width and height in place; 0 × 0 comes back as the picture's own size or a reduced
    // one.
    if (!webpPixels::plannedSize(data, size_t(m_bytes.size()), width, height))
        return QImage();
    QImage out = largeImage::blank(QSize(width, height), QImage::Format_ARGB32_Premultiplied);
    // premultiplied BGRA: ARGB32 premultiplied in little-endian memory
    if (out.isNull()
        || !webpPixels::decodeInto(data, size_t(m_bytes.size()), width, height, true, out.bits(), out.bytesPerLine()))
        return QImage();
    return out;
}

QImage webpImage::CGImageFromIndex(int index)
{
    if (index < 0 || index >= frameCount())
        return QImage();
    if (!m_animated)
        return stillCGImage();
    if (index == m_nextIndex - 1 && !m_last.isNull())
        return m_last;
    // After frame 5 m_nextIndex is 6; asking for frame 2 resets the decoder and composes 0, 1 and
    // 2 again.
    if (index < m_nextIndex) {
        WebPAnimDecoderReset(m_decoder);
        m_nextIndex = 0;
    }
    // Dropped first, so that a failure below leaves no old picture paired with the new position.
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
            // The view borrows the decoder's own canvas, which the next step or reset reuses, so
            // m_last needs a deep copy.
            const QImage view(
                buffer, m_canvas.width(), m_canvas.height(), m_canvas.width() * 4, QImage::Format_ARGB32_Premultiplied);
            m_last = view.copy();
        }
    }
    return m_last;
}
