/*
 * Scales an image by looking up source pixels and writing them straight into the memory behind a
 * raster painter. drawImage first turns down any painter state that plain copying could not
 * reproduce. For each rectangle it may paint, it then works out the source columns once in a
 * rowPlan and uses them for all rows of that rectangle. scaleRow follows the plan with AVX2 where
 * blocks fit and the processor has it, and pixel by pixel otherwise, with the same result.
 */
#include "display/nearestScaler.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVO_NEAREST_PERMUTE 1
#endif

namespace nearestScaler {
namespace {

constexpr int window = 8; // source pixels one permute reads

// The source column of every output pixel of a span, and the span cut into blocks of `block` output
// pixels that each read one window of source pixels from `bases[b]`, picking `lanes[b]` in it. A
// block of 0 means no block fits (the reduction is too strong, or the row too narrow).
struct rowPlan {
    std::vector<int> columns;
    std::vector<int> bases;
    std::vector<std::array<int, window>> lanes;
    int block = 0;

    // Expects columns to be filled in and never decreasing: the test below compares only the first
    // and last column of a block and relies on the others lying between them.
    void make(int sourceWidth)
    {
        block = 0;
        bases.clear();
        lanes.clear();
        const int count = int(columns.size());
        if (sourceWidth < window)
            return;
        // The widest block that fits everywhere wins. At a reduction of 3 to 1, eight pixels span
        // 21 columns and four span 9, both too many, but two span 3, so the block is 2.
        for (const int size : { 8, 4, 2 }) {
            bool fits = true;
            for (int i = 0; i + size <= count && fits; i += size)
                fits = columns[size_t(i + size - 1)] - columns[size_t(i)] < window;
            if (!fits)
                continue;
            // A span shorter than the block also gets here, with no bases at all; the plain loop
            // then draws all of it.
            block = size;
            for (int i = 0; i + size <= count; i += size) {
                // Near the right edge the window is pulled back so that the load stays within the
                // row: with 100 source pixels and column 97, the base is 92 and the lane 5.
                const int base = std::min(columns[size_t(i)], sourceWidth - window);
                std::array<int, window> lane {};
                for (int j = 0; j < size; ++j)
                    lane[size_t(j)] = columns[size_t(i + j)] - base;
                bases.push_back(base);
                lanes.push_back(lane);
            }
            return;
        }
    }
};

void scaleRowPlain(const quint32* in, quint32* out, const rowPlan& plan, int from)
{
    const int count = int(plan.columns.size());
    for (int i = from; i < count; ++i)
        out[i] = in[plan.columns[size_t(i)]];
}

#ifdef TAVO_NEAREST_PERMUTE
// Compiled for AVX2 whatever the rest of the program targets, so it may run only after
// canPermute() has said yes.
__attribute__((target("avx2"))) void scaleRowPermute(const quint32* in, quint32* out, const rowPlan& plan)
{
    const int size = plan.block;
    const int blocks = int(plan.bases.size());
    for (int b = 0; b < blocks; ++b) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + plan.bases[size_t(b)]));
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.lanes[size_t(b)].data()));
        const __m256i picked = _mm256_permutevar8x32_epi32(pixels, lanes);
        quint32* to = out + b * size;
        // Stores exactly one block. A full store of eight for a smaller block would write beyond
        // it, and at the end of the span beyond the area to be painted.
        if (size == 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), picked);
        else if (size == 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(picked));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(picked));
    }
    // The pixels left after the last whole block: of 21 pixels in blocks of 8, those from index 16
    // on.
    scaleRowPlain(in, out, plan, blocks * size);
}

bool canPermute()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

void scaleRow(const quint32* in, quint32* out, const rowPlan& plan)
{
#ifdef TAVO_NEAREST_PERMUTE
    if (plan.block > 0 && canPermute()) {
        scaleRowPermute(in, out, plan);
        return;
    }
#endif
    scaleRowPlain(in, out, plan, 0);
}

// The source index an output pixel's centre falls on, kept inside the image.
int sourceIndex(double origin, double outputPixel, double start, double step, int size)
{
    // With a step of 0.5 and a target starting at 10, output pixel 13 gives (13.5 - 10) * 0.5 =
    // 1.75, so index 1.
    const double at = origin + (outputPixel + 0.5 - start) * step;
    return std::clamp(int(std::floor(at)), 0, size - 1);
}

} // namespace

bool drawImage(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source)
{
    QPaintEngine* engine = painter.paintEngine();
    // The size test is written as a negation so that a NaN is refused too.
    if (!engine || engine->type() != QPaintEngine::Raster || image.isNull()
        || image.format() != QImage::Format_RGB32 || !(source.width() > 0 && source.height() > 0))
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto* canvas = static_cast<const QImage*>(device);
    // An RGB32 pixel has its alpha byte set to full, so it can be copied unchanged into a
    // premultiplied canvas. For such opaque pixels SourceOver and Source also come to the same
    // thing.
    if (canvas->format() != QImage::Format_RGB32 && canvas->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (painter.opacity() != 1.0 || painter.hasClipping()
        || (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source))
        return false;
    const QTransform toDevice = painter.deviceTransform();
    // Rotation, shear and mirroring are refused; a positive scale is what keeps the columns in
    // rising order for rowPlan.
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0)
        return false;
    const QRectF area = toDevice.mapRect(target);
    if (!(area.width() > 0 && area.height() > 0))
        return true;
    // The output pixels whose centres lie in the target, as the painter picks them.
    const QRect covered(QPoint(qRound(area.left()), qRound(area.top())),
        QPoint(qRound(area.right()) - 1, qRound(area.bottom()) - 1));
    // Keeps the writes below inside the canvas. The corners of a QRect are inclusive, hence the -1
    // above: a target from 10.4 to 20.6 covers pixels 10 to 20.
    const QRect bounds = covered.intersected(canvas->rect());
    if (bounds.isEmpty())
        return true;
    // The device's own clip: the part of the widget this paint may change.
    const QRegion allowed = engine->systemClip();
    // An empty system clip means that there is none, not that nothing may be painted.
    const QRegion parts = allowed.isEmpty() ? QRegion(bounds) : allowed.intersected(bounds);
    const double stepX = source.width() / area.width();
    const double stepY = source.height() / area.height();
    rowPlan plan;
    for (const QRect& part : parts) {
        plan.columns.resize(size_t(part.width()));
        // Measured from the left of the whole target, not of this part, so that neighbouring parts
        // sample the same grid and join without a seam.
        for (int i = 0; i < part.width(); ++i)
            plan.columns[size_t(i)] = sourceIndex(source.x(), part.left() + i, area.left(), stepX, image.width());
        plan.make(image.width());
        // Starts afresh for each part, because lastOut points at this part's columns; -1 matches
        // no row.
        int lastRow = -1;
        const quint32* lastOut = nullptr;
        const size_t rowBytes = size_t(part.width()) * sizeof(quint32);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const int row = sourceIndex(source.y(), y, area.top(), stepY, image.height());
            // The painter writes the device's pixels the same way, without detaching them.
            auto* out = reinterpret_cast<quint32*>(const_cast<uchar*>(canvas->constScanLine(y))) + part.left();
            // Rows never decrease, so repeats follow one another: at threefold enlargement a row
            // is sampled once and copied twice.
            if (row == lastRow) {
                std::memcpy(out, lastOut, rowBytes);
                continue;
            }
            scaleRow(reinterpret_cast<const quint32*>(image.constScanLine(row)), out, plan);
            lastRow = row;
            lastOut = out;
        }
    }
    return true;
}

} // namespace nearestScaler
