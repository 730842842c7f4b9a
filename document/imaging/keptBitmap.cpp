#include "document/imaging/keptBitmap.h"

#include <algorithm>
#include <cmath>

#include <malloc.h>

namespace {

// Full-size page decodes are large and short-lived, made and freed on many worker threads. Blocks
// from 16 MiB up are mapped on their own, so a freed full-size bitmap goes back to the system at once
// instead of staying in a thread's arena (the allocator would otherwise raise that limit as bitmaps
// come and go). Smaller blocks - kept pages, and the pictures a page turn scales and draws - stay in
// the heap: mapping those afresh would make every turn pay for touching new memory. Fixing the limit
// stops the allocator from tuning its trim limit too: a heap keeps up to 4 MiB free at its top, so a
// turn's scaled picture at a usual window size is not given back and faulted in again each time,
// while the worker threads' heaps still give back what a reading session frees.
// Every thread that allocates while no heap is free gets a heap of its own, up to eight per core, and a
// heap only gives back the free memory at its top beyond that 4 MiB (trimming the process leaves the
// top of a thread's heap alone). Pages are decoded one after another on whichever pool thread is free,
// so over a book each of some thirty heaps ended up holding a released page bitmap at its top: 30 MiB
// and more resident for nothing. A few heaps shared by all threads bound that; page decodes allocate
// seldom and in large blocks, so sharing costs them nothing measurable. Set here, as the library loads
// and before any thread starts, so the program and every benchmark run with the same allocator.
constexpr int sharedHeaps = 4;
[[maybe_unused]] const bool bitmapsReturnToTheSystem = mallopt(M_MMAP_THRESHOLD, 16 << 20) == 1
    && mallopt(M_TRIM_THRESHOLD, 4 << 20) == 1 && mallopt(M_ARENA_MAX, sharedHeaps) == 1;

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
