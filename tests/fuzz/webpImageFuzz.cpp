// The WebP decoder on its own: still images and animations, the first frames composited in order and one
// step back (which starts the animation over).
#include "document/imaging/webpImage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto image = webpImage::initWithData(bytes);
    if (!image)
        return 0;
    // Canvases above a few million pixels are only parsed: the decoder's own cap is far higher, and compositing
    // such a canvas frame after frame would slow the fuzzer to a crawl.
    constexpr qint64 decodedPixels = 4LL * 1000 * 1000;
    if (qint64(image->canvasSize().width()) * image->canvasSize().height() > decodedPixels)
        return 0;
    (void)image->stillCGImage();
    const int frames = qMin(image->frameCount(), 4);
    for (int i = 0; i < frames; ++i) {
        (void)image->durationAtIndex(i);
        const QImage frame = image->CGImageFromIndex(i);
        // An animation's frames are composited on the whole canvas.
        if (image->isAnimated() && !frame.isNull() && frame.size() != image->canvasSize())
            std::abort();
    }
    if (frames > 1)
        (void)image->CGImageFromIndex(0);
    (void)image->durationAtIndex(image->frameCount());
    return 0;
}
