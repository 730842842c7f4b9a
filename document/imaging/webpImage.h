#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <memory>

struct WebPDemuxer;
struct WebPAnimDecoder;

// A decoder of one WebP file, still or animated, over libwebp and libwebpdemux. Frames of an animation are
// composited by libwebp's animation decoder on demand: forward steps cost one frame, going back starts over.
class webpImage {
public:
    // A decoder over the bytes (kept), or null when they are not a WebP the decoder accepts or the canvas is
    // over the pixel cap.
    static std::unique_ptr<webpImage> initWithData(const QByteArray& bytes);
    ~webpImage();
    webpImage(const webpImage&) = delete;
    webpImage& operator=(const webpImage&) = delete;

    int frameCount() const { return int(m_durations.size()); }
    QSize canvasSize() const { return m_canvas; }
    // The loop count of an animation (0 = endless); 0 for a still image.
    int loopCount() const { return m_loopCount; }
    bool isAnimated() const { return m_animated; }
    // The duration of a frame in seconds (the difference of its timestamp and the previous one).
    double durationAtIndex(int index) const;
    // The still image (the first frame of an animation), ARGB32 premultiplied; null when it does not decode.
    // A still larger than its data justify is decoded scaled down to what they do.
    QImage stillCGImage();
    // The still decoded at the smallest size whose longer side is still at least minLongSide (scaled while
    // decoding); an animation's first frame at its size.
    QImage stillImageCovering(int minLongSide);
    // The full canvas after frame index, ARGB32 premultiplied; null when it does not decode.
    QImage CGImageFromIndex(int index);

private:
    webpImage() = default;
    QImage stillAt(int width, int height);
    QByteArray m_bytes;
    QSize m_canvas;
    bool m_animated = false;
    int m_loopCount = 0;
    QList<int> m_durations; // milliseconds
    WebPAnimDecoder* m_decoder = nullptr;
    int m_nextIndex = 0;
    QImage m_last;
};
