#include "document/imaging/largeImage.h"

#include "document/imaging/hugePageBlock.h"

#include <limits>

namespace {

// The size from which the allocator maps blocks on its own (set at start-up with the decoders).
constexpr std::size_t mappedFrom = std::size_t(16) << 20;

void release(void* block)
{
    delete static_cast<hugePageBlock*>(block);
}

} // namespace

QImage largeImage::blank(const QSize& size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows aligned to 4 bytes, as QImage lays them out.
    const std::size_t stride = ((std::size_t(size.width()) * std::size_t(depth) + 31) / 32) * 4;
    if (stride > std::size_t(std::numeric_limits<int>::max()) / 2 || depth <= 0)
        return QImage();
    const std::size_t bytes = stride * std::size_t(size.height());
    if (bytes < mappedFrom)
        return QImage(size, format);
    std::unique_ptr<hugePageBlock> block = hugePageBlock::make(bytes);
    if (!block)
        return QImage();
    QImage image(reinterpret_cast<uchar*>(block->data()), size.width(), size.height(), qsizetype(stride), format,
        &release, block.get());
    if (image.isNull())
        return QImage();
    block.release();
    return image;
}
