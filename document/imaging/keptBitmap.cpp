#include "document/imaging/keptBitmap.h"

#include <algorithm>
#include <cmath>

#include <malloc.h>

namespace {

// Page bitmaps are large and short-lived, made and freed on many worker threads. Blocks from 1 MiB
// up are mapped on their own, so a freed bitmap goes back to the system at once instead of staying
// in a thread's arena (the allocator would otherwise raise that limit as bitmaps come and go).
[[maybe_unused]] const bool bitmapsReturnToTheSystem = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;

} // namespace

QSize keptBitmap::sizeFor(const QSize& storedSize, bool turned, const pageDrawBox& draw)
{
    if (storedSize.isEmpty() || draw.box.isEmpty())
        return storedSize;
    const QSize shown = turned ? storedSize.transposed() : storedSize;
    const double across = double(draw.box.width()) / shown.width();
    const double scale = draw.fitWidth ? across : std::min(across, double(draw.box.height()) / shown.height());
    if (!(scale < 1.0))
        return storedSize;
    // Rounded up, so the page is never drawn from fewer pixels than it covers.
    return QSize(std::clamp(int(std::ceil(storedSize.width() * scale)), 1, storedSize.width()),
        std::clamp(int(std::ceil(storedSize.height() * scale)), 1, storedSize.height()));
}

QImage keptBitmap::reducedTo(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty() || (image.width() <= size.width() && image.height() <= size.height()))
        return image;
    QImage reduced = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (reduced.format() != QImage::Format_ARGB32_Premultiplied)
        reduced.convertTo(QImage::Format_ARGB32_Premultiplied);
    return reduced;
}
