#include "document/imaging/largeImage.h"

#include <cstdint>
#include <limits>

#include <sys/mman.h>

namespace {

// The size from which the allocator maps blocks on its own (set at start-up with the decoders).
constexpr std::size_t mappedFrom = std::size_t(16) << 20;
constexpr std::size_t hugePage = std::size_t(2) << 20;

struct mapping {
    void* start;
    std::size_t length;
};

void unmap(void* info)
{
    auto* block = static_cast<mapping*>(info);
    munmap(block->start, block->length);
    delete block;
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
    // One huge page more than needed, so the pixels can start on a huge-page boundary.
    const std::size_t length = bytes + hugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return QImage();
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* pixels = reinterpret_cast<uchar*>((address + hugePage - 1) & ~(hugePage - 1));
    // Only advice: where huge pages are off, the block is filled a small page at a time as before.
    madvise(pixels, bytes, MADV_HUGEPAGE);
    auto* block = new mapping { start, length };
    QImage image(pixels, size.width(), size.height(), qsizetype(stride), format, &unmap, block);
    if (image.isNull())
        unmap(block);
    return image;
}
