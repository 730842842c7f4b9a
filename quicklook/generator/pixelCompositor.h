#pragma once

#include "document/imaging/pixelBuffer.h"

#include <QRectF>

#include <cstdint>

// The few drawing operations a cover thumbnail needs, on plain premultiplied RGBA buffers, so the
// thumbnailer's common path draws without Qt Gui. Rectangles are in the target's pixels and may be
// fractional: edge pixels are blended by the share of their area covered.
class pixelCompositor {
public:
    // A premultiplied colour from straight components in 0…1.
    struct colour {
        float r = 0, g = 0, b = 0, a = 0;
    };

    // Draws source scaled into target (clipped to the buffer): areas averaged when shrinking, bilinear when
    // enlarging (the high interpolation quality).
    static void drawScaled(pixelBuffer& target, const pixelBuffer& source, const QRectF& targetRect);
    // Blends a colour over rect.
    static void fillRect(pixelBuffer& target, const QRectF& rect, colour c);
    // Blends a colour over the outline of rect, lineWidth wide and centred on its edges.
    static void strokeRect(pixelBuffer& target, const QRectF& rect, double lineWidth, colour c);
    // Blends a colour through an 8-bit coverage mask whose top-left pixel lands at (left, top).
    static void blendMask(pixelBuffer& target, const std::uint8_t* mask, int width, int height, std::ptrdiff_t pitch,
        int left, int top, colour c);
};
