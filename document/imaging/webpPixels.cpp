#include "document/imaging/webpPixels.h"

#include "document/imaging/imageProperties.h"

#include <webp/decode.h>

pixelBuffer webpPixels::decode(const std::uint8_t* data, std::size_t length, int width, int height)
{
    WebPDecoderConfig config;
    if (!data || !WebPInitDecoderConfig(&config) || WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK)
        return pixelBuffer();
    if (config.input.has_animation || config.input.width <= 0 || config.input.height <= 0
        || qint64(config.input.width) * config.input.height > imagingMaxPixels)
        return pixelBuffer();
    if (width <= 0 || height <= 0) {
        width = config.input.width;
        height = config.input.height;
    }
    pixelBuffer buffer = pixelBuffer::cleared(width, height);
    if (buffer.isNull())
        return pixelBuffer();
    if (width != config.input.width || height != config.input.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    config.output.colorspace = MODE_rgbA; // premultiplied
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = buffer.bytes.data();
    config.output.u.RGBA.stride = int(buffer.stride);
    config.output.u.RGBA.size = buffer.bytes.size();
    const VP8StatusCode status = WebPDecode(data, length, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? buffer : pixelBuffer();
}
