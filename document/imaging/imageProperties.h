#pragma once

#include <QtGlobal>

#include <optional>

// The most pixels one decoded image may hold; every decoder checks this from the header before it allocates.
constexpr qint64 imagingMaxPixels = 256LL * 1000 * 1000;
// The most frames an animated source may declare.
constexpr int imagingMaxFrames = 10000;

// What the file itself says about one image (or the whole container); a field is absent when the file does not say it.
struct imageProperties {
    std::optional<int> pixelWidth;
    std::optional<int> pixelHeight;
    // Orientation code 1 to 8 of image metadata, 1 as stored.
    std::optional<int> orientation;
    // GIF: the frame's delay in seconds as written (unclamped); absent without a Graphic Control Extension.
    std::optional<double> gifDelayTime;
    // GIF: the NETSCAPE loop count (0 = endless).
    std::optional<int> gifLoopCount;
    // APNG: the frame's delay in seconds (num / den, den 0 meaning 100).
    std::optional<double> apngDelayTime;
    // APNG: the plays of acTL (0 = endless).
    std::optional<int> apngLoopCount;
    // WebP: the frame's duration in seconds.
    std::optional<double> webpDuration;
    // WebP: the loop count (0 = endless).
    std::optional<int> webpLoopCount;
};
