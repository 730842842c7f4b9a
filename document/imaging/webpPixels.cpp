/*
 * Plans the output size of a WebP still from its header, then lets libwebp decode and scale in one
 * pass. plannedSize bounds both what libwebp holds and what is written; decodeInto fills rows the
 * caller owns, and decode joins the two over a fresh buffer. decodeInto checks no pixel cap, so a
 * size must be planned first.
 */
#include "document/imaging/webpPixels.h"

#include "document/imaging/describedMemory.h"
#include "document/imaging/imageProperties.h"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <limits>

bool webpPixels::plannedSize(const std::uint8_t* data, std::size_t length, int& width, int& height)
{
    WebPBitstreamFeatures features;
    if (!data || WebPGetFeatures(data, length, &features) != VP8_STATUS_OK || features.has_animation
        || features.width <= 0 || features.height <= 0)
        return false;
    const qint64 pixels = qint64(features.width) * features.height;
    if (pixels > imagingMaxPixels)
        return false;
    const qint64 budget = describedMemory::bytesFor(qint64(length), describedMemory::unbounded, imagingMaxPixels * 4);
    // What libwebp keeps whole, whatever the output's size.
    const bool lossless = features.format == 2;
    // For 1000 × 1000 pixels: 4,000,000 bytes when lossless, 1,000,000 for lossy with alpha, 0 for
    // plain lossy.
    const qint64 held = lossless ? pixels * 4 : features.has_alpha ? pixels : 0;
    if (held > budget)
        return false;
    // One side asked larger than the picture is enough to fall back to its own size on both, so
    // nothing is scaled up.
    if (width <= 0 || height <= 0 || width > features.width || height > features.height) {
        width = features.width;
        height = features.height;
    }
    const qint64 out = qint64(width) * height * 4;
    if (out > budget) {
        // The square root splits the cut between both sides: output at four times the budget gives
        // f = 0.5, so 2000 × 1000 becomes 1000 × 500.
        const double f = std::sqrt(double(budget) / double(out));
        width = std::max(1, int(width * f));
        height = std::max(1, int(height * f));
    }
    return true;
}

bool webpPixels::decodeInto(const std::uint8_t* data, std::size_t length, int width, int height, bool bgra,
    std::uint8_t* rows, std::ptrdiff_t stride)
{
    WebPDecoderConfig config;
    if (!data || !rows || width <= 0 || height <= 0 || stride < std::ptrdiff_t(width) * 4
        || stride > std::numeric_limits<int>::max() || !WebPInitDecoderConfig(&config)
        || WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK)
        return false;
    if (width != config.input.width || height != config.input.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    config.output.colorspace = bgra ? MODE_bgrA : MODE_rgbA; // premultiplied
    // libwebp writes straight into the caller's rows, and WebPFreeDecBuffer below leaves them
    // alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rows;
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = size_t(stride) * size_t(height);
    const VP8StatusCode status = WebPDecode(data, length, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK;
}

pixelBuffer webpPixels::decode(const std::uint8_t* data, std::size_t length, int width, int height)
{
    if (!plannedSize(data, length, width, height))
        return pixelBuffer();
    pixelBuffer buffer = pixelBuffer::cleared(width, height);
    if (buffer.isNull() || !decodeInto(data, length, width, height, false, buffer.bytes.data(), buffer.stride))
        return pixelBuffer();
    return buffer;
}
