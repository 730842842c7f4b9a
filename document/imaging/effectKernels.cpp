#include "document/imaging/effectKernels.h"

#include "document/imaging/sharpenRows.h"

#include <QThreadPool>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Byte offsets of the channels inside one Format_ARGB32_Premultiplied pixel (a native 0xAARRGGBB word).
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int blueByte = 0, greenByte = 1, redByte = 2, alphaByte = 3;
#else
constexpr int alphaByte = 0, redByte = 1, greenByte = 2, blueByte = 3;
#endif

bool usable(const QImage& image)
{
    return !image.isNull() && image.format() == QImage::Format_ARGB32_Premultiplied;
}

// Every rowsBetweenChecks rows (never before the first: the caller has just asked).
bool mayGoOn(const effectKernels::stopCheck& canContinue, int y)
{
    if (y == 0 || y % effectKernels::rowsBetweenChecks != 0 || !canContinue)
        return true;
    return canContinue();
}

// One pixel word 0xAARRGGBB with each colour value lowered to at most alpha.
inline quint32 clampedToAlpha(quint32 p, quint32 a)
{
    const quint32 r = std::min((p >> 16) & 0xffu, a), g = std::min((p >> 8) & 0xffu, a), b = std::min(p & 0xffu, a);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Keeps premultiplied colour valid after a per-channel change: no colour value above its alpha.
// Whole pixel words, so the loop vectorises.
void clampRowToAlpha(uchar* row, int width)
{
    quint32* px = reinterpret_cast<quint32*>(row);
    for (int x = 0; x < width; ++x)
        px[x] = clampedToAlpha(px[x], px[x] >> 24);
}

// Whether every pixel of the row is opaque. A neighbourhood of opaque pixels averages, sharpens or
// convolves to opaque pixels whose colour cannot pass their alpha, so the clamp can be skipped.
bool rowIsOpaque(const uchar* row, int width)
{
    const quint32* px = reinterpret_cast<const quint32*>(row);
    quint32 all = 0xff000000u;
    for (int x = 0; x < width; ++x)
        all &= px[x];
    return (all & 0xff000000u) == 0xff000000u;
}

// Puts back the alpha of the original row and clamps the colour to it.
void restoreAlphaAndClamp(uchar* row, const uchar* original, int width)
{
    quint32* px = reinterpret_cast<quint32*>(row);
    const quint32* before = reinterpret_cast<const quint32*>(original);
    for (int x = 0; x < width; ++x)
        px[x] = clampedToAlpha(px[x], before[x] >> 24);
}

// What an opaque RGB32 source word is ORed with to read as premultiplied colour; 0 for a
// premultiplied source.
quint32 opaqueFill(const QImage& source)
{
    return source.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
}

// Whether the rows written to image are the rows read from source: the same bitmap, or two sharing
// a buffer that writing does not copy first. image is detached here, so that the rows read after
// this stay where they are.
bool writesOverSource(const QImage& source, QImage& image)
{
    if (&source == &image)
        return true;
    return image.bits() == source.constBits();
}

// Rows y − 1 and y of a 3 × 3 filter: read where they lie when the output is another bitmap; a run
// in place keeps its own copies of them, since it writes over them.
class filterRows {
public:
    filterRows(const uchar* previous, const uchar* current, int count, bool inPlace)
        : m_kept(inPlace ? 2 * size_t(count) : 0)
        , m_count(count)
        , m_previous(previous)
        , m_current(current)
    {
        if (!inPlace)
            return;
        std::memcpy(m_kept.data(), previous, size_t(count));
        std::memcpy(m_kept.data() + count, current, size_t(count));
        m_previous = m_kept.data();
        m_current = m_kept.data() + count;
    }
    const uchar* previous() const { return m_previous; }
    const uchar* current() const { return m_current; }
    // Row y + 1 becomes row y; a kept copy goes to the row that leaves.
    void advance(const uchar* next)
    {
        if (m_kept.empty()) {
            m_previous = m_current;
            m_current = next;
            return;
        }
        uchar* leaving = m_kept.data() + (m_previous == m_kept.data() ? 0 : m_count);
        std::memcpy(leaving, next, size_t(m_count));
        m_previous = m_current;
        m_current = leaving;
    }

private:
    std::vector<uchar> m_kept;
    int m_count;
    const uchar* m_previous;
    const uchar* m_current;
};

// The rows [first, end) of a 3 × 3 filter over source, top to bottom: row(y, previous, current,
// next, opaque) for each, opaque telling whether all three rows are. Above the top the first row
// repeats, past the bottom the last. inPlace: the output is the source itself, whose rows are kept
// as filterRows keeps them. Asks check as mayGoOn does.
template <typename RowFn>
bool threeRowPass(
    const QImage& source, int first, int end, bool inPlace, const effectKernels::stopCheck& check, RowFn&& row)
{
    const int width = source.width(), height = source.height();
    const quint32 fill = opaqueFill(source);
    filterRows rows(source.constScanLine(std::max(first - 1, 0)), source.constScanLine(first), width * 4, inPlace);
    // An opaque RGB32 page is opaque whatever its unused byte holds: that byte only ever reaches the
    // alpha of the output, which is set to full instead.
    bool previousOpaque = fill != 0 || rowIsOpaque(rows.previous(), width);
    bool currentOpaque = fill != 0 || rowIsOpaque(rows.current(), width);
    for (int y = first; y < end; ++y) {
        if (!mayGoOn(check, y))
            return false;
        const uchar* current = rows.current();
        // Row y + 1 is not written yet.
        const uchar* next = y + 1 < height ? source.constScanLine(y + 1) : current;
        const bool nextOpaque = y + 1 < height ? fill != 0 || rowIsOpaque(next, width) : currentOpaque;
        row(y, rows.previous(), current, next, previousOpaque && currentOpaque && nextOpaque);
        previousOpaque = currentOpaque;
        currentOpaque = nextOpaque;
        rows.advance(next);
    }
    return true;
}

// Sets the alpha byte of every pixel of a row to alpha (already shifted to the top byte).
void setRowAlpha(uchar* row, int width, quint32 alpha)
{
    quint32* px = reinterpret_cast<quint32*>(row);
    for (int x = 0; x < width; ++x)
        px[x] = (px[x] & 0x00ffffffu) | alpha;
}

// width pixels of a source row into out (which may be the row itself), fill ORed in: an opaque RGB32
// row's unused byte read as full alpha.
void copyRowFilled(uchar* out, const uchar* in, int width, quint32 fill)
{
    quint32* to = reinterpret_cast<quint32*>(out);
    const quint32* from = reinterpret_cast<const quint32*>(in);
    for (int x = 0; x < width; ++x)
        to[x] = from[x] | fill;
}

// Runs rows(first, end, check) over the rows [first, end) of a bitmap written into another one, in
// chunks that this thread and up to two helpers from the shared pool (those free at once) take in
// turn: one page's effect is made by several threads, and a helper that wakes late only takes fewer
// chunks. A sleeping thread can take as long as the whole page's work to wake on a loaded or virtual
// machine: with two asked, one comes in time far more often. Only this thread asks canContinue; once
// told to stop, the chunks left are skipped. Every chunk taken has ended when this returns; a helper
// that comes later finds none left and touches nothing.
template <typename RowsFn> bool inChunks(int first, int end, const effectKernels::stopCheck& canContinue, RowsFn&& rows)
{
    constexpr int rowsPerChunk = 128;
    constexpr int helpers = 2;
    if (end - first < effectKernels::rowsForHelper)
        return rows(first, end, canContinue);
    struct chunkState {
        std::atomic<int> next;
        std::atomic<bool> stopped { false };
        std::mutex lock;
        std::condition_variable ended;
        int endedChunks = 0;
    };
    const int chunks = (end - first + rowsPerChunk - 1) / rowsPerChunk;
    const auto state = std::make_shared<chunkState>();
    state->next.store(first);
    auto take = [state, end, &rows](const effectKernels::stopCheck& check) {
        for (;;) {
            const int start = state->next.fetch_add(rowsPerChunk);
            if (start >= end)
                return;
            if (!state->stopped.load() && !rows(start, std::min(start + rowsPerChunk, end), check))
                state->stopped.store(true);
            {
                std::lock_guard<std::mutex> guard(state->lock);
                ++state->endedChunks;
            }
            state->ended.notify_all();
        }
    };
    for (int helper = 0; helper < helpers; ++helper)
        QThreadPool::globalInstance()->tryStart([take] { take(effectKernels::stopCheck()); });
    take(canContinue);
    std::unique_lock<std::mutex> guard(state->lock);
    state->ended.wait(guard, [&] { return state->endedChunks == chunks; });
    return !state->stopped.load();
}

// The rows of a bitmap for writing, taken once on the calling thread: taking a row for writing may
// detach the bitmap, which no other thread may do.
struct writableRows {
    explicit writableRows(QImage& image)
        : bits(image.bits())
        , stride(image.bytesPerLine())
    { }
    uchar* operator[](int y) const { return bits + y * stride; }

    uchar* bits;
    qsizetype stride;
};

// rows(first, end, check) over [first, end): in place in one pass, top to bottom, since a row is
// read after the rows above it are written over; into another bitmap shared out in chunks.
template <typename RowsFn>
bool overRows(bool inPlace, int first, int end, const effectKernels::stopCheck& canContinue, RowsFn&& rows)
{
    return inPlace ? rows(first, end, canContinue) : inChunks(first, end, canContinue, rows);
}

// One row of width pixel words through pixelFn, fill ORed into each source word. pixelFn is a copy
// of its own here, which no store into the row can change, so what it holds stays in registers.
template <typename PixelFn> void mapRow(quint32* out, const quint32* in, int width, quint32 fill, PixelFn pixelFn)
{
    for (int x = 0; x < width; ++x)
        out[x] = pixelFn(in[x] | fill);
}

// Runs pixelFn(word) → word from source into image row by row, asking canContinue as mayGoOn does.
// The output rows are taken before the source rows, so an in-place run detaches first.
template <typename PixelFn>
bool mapPixels(const QImage& source, QImage& image, const effectKernels::stopCheck& canContinue, PixelFn&& pixelFn)
{
    if (!effectKernels::readsAsSource(source, image))
        return true;
    const quint32 fill = opaqueFill(source);
    const int width = image.width();
    const writableRows rowsOut(image);
    auto rows = [&](int first, int end, const effectKernels::stopCheck& check) {
        for (int y = first; y < end; ++y) {
            if (!mayGoOn(check, y))
                return false;
            mapRow(reinterpret_cast<quint32*>(rowsOut[y]), reinterpret_cast<const quint32*>(source.constScanLine(y)),
                width, fill, pixelFn);
        }
        return true;
    };
    return overRows(writesOverSource(source, image), 0, image.height(), canContinue, rows);
}

int grayOf(int red, int green, int blue)
{
    return (30 * red + 59 * green + 11 * blue) / 100;
}

// Rounded v × a ÷ 255 for bytes.
inline uchar premultiply(int v, int a)
{
    const int t = v * a + 128;
    return uchar((t + (t >> 8)) >> 8);
}

// Sums three rows byte by byte: the vertical part of a 3 × 3 box.
void sumThreeRows(const uchar* a, const uchar* b, const uchar* c, quint16* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = quint16(a[i] + b[i] + c[i]);
}

// One row of the 3 × 3 box average from its rows' sums (count bytes), the edge pixels repeated.
void boxAverageRow(uchar* out, const quint16* sums, int count)
{
    // The sum times 1/9 as a float, truncated, is the integer quotient sum ÷ 9 for every sum nine
    // bytes can make (0 to 2295): the integer form gives the same bytes and vectorises.
    auto average = [](int sum) { return uchar(quint16(sum) / quint16(9)); };
    for (int i = 4; i < count - 4; ++i)
        out[i] = average(sums[i - 4] + sums[i] + sums[i + 4]);
    for (int i = 0; i < 4; ++i) {
        out[i] = average(2 * sums[i] + sums[i + 4]);
        out[count - 4 + i] = average(2 * sums[count - 4 + i] + sums[count - 8 + i]);
    }
}

// The inner pixels of one unsharp-mask row (count bytes) from the centre row and the rows' sums:
// 17 × centre − the eight neighbours = 18 × centre − the nine of the box, + bias, ÷ 9, clamped. The
// sum stays within 16 bits for bytes and the clamped bias.
void unsharpRow(uchar* out, const uchar* current, const quint16* sums, qint16* values, int count, qint16 bias)
{
    for (int i = 4; i < count - 4; ++i) {
        const qint16 s = qint16(18 * current[i] - (sums[i - 4] + sums[i] + sums[i + 4]) + bias);
        values[i] = qint16(s / 9);
    }
    for (int i = 4; i < count - 4; ++i)
        out[i] = uchar(std::clamp<qint16>(values[i], 0, 255));
}

} // namespace

bool effectKernels::readsAsSource(const QImage& source, const QImage& image)
{
    return usable(image) && source.size() == image.size()
        && (source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_RGB32);
}

void effectKernels::copyRows(const QImage& source, QImage& image)
{
    mapPixels(source, image, {}, [](quint32 p) { return p; });
}

bool effectKernels::grayscale(QImage& image, const stopCheck& canContinue)
{
    return grayscale(image, image, canContinue);
}

bool effectKernels::grayscale(const QImage& source, QImage& image, const stopCheck& canContinue)
{
    return mapPixels(source, image, canContinue, [](quint32 p) {
        const quint32 g
            = quint32(quint16(30 * ((p >> 16) & 0xffu) + 59 * ((p >> 8) & 0xffu) + 11 * (p & 0xffu)) / quint16(100));
        return (p & 0xff000000u) | (g * 0x010101u);
    });
}

bool effectKernels::invert(QImage& image, const stopCheck& canContinue)
{
    return invert(image, image, canContinue);
}

bool effectKernels::invert(const QImage& source, QImage& image, const stopCheck& canContinue)
{
    return mapPixels(source, image, canContinue, [](quint32 p) {
        const quint32 a = p >> 24;
        // Colour above alpha would underflow; valid input never has it, clamped input never will.
        const quint32 r = a - std::min((p >> 16) & 0xffu, a), g = a - std::min((p >> 8) & 0xffu, a),
                      b = a - std::min(p & 0xffu, a);
        return (a << 24) | (r << 16) | (g << 8) | b;
    });
}

bool effectKernels::colorize(QImage& image, const colorLookup& lookup, const stopCheck& canContinue)
{
    return colorize(image, image, lookup, canContinue);
}

bool effectKernels::colorize(
    const QImage& source, QImage& image, const colorLookup& lookup, const stopCheck& canContinue)
{
    // 255 × 2^16 ÷ a, rounded: unpremultiplies without a division per pixel.
    static const std::array<quint32, 256> reciprocal = [] {
        std::array<quint32, 256> r {};
        for (int a = 1; a < 256; ++a)
            r[a] = quint32((255u << 16) + a / 2) / quint32(a);
        return r;
    }();
    return mapPixels(source, image, canContinue, [&](quint32 p) {
        const int a = int(p >> 24);
        const int red = int((p >> 16) & 0xffu), green = int((p >> 8) & 0xffu), blue = int(p & 0xffu);
        if (a == 255) {
            const auto& c = lookup[grayOf(red, green, blue)];
            return 0xff000000u | (quint32(c[0]) << 16) | (quint32(c[1]) << 8) | quint32(c[2]);
        }
        if (a == 0)
            return p;
        const quint32 r = reciprocal[a];
        auto unpremultiplied = [&](int v) { return int(std::min<quint32>(255, (quint32(v) * r + 0x8000) >> 16)); };
        const auto& c = lookup[grayOf(unpremultiplied(red), unpremultiplied(green), unpremultiplied(blue))];
        return (quint32(a) << 24) | (quint32(premultiply(c[0], a)) << 16) | (quint32(premultiply(c[1], a)) << 8)
            | quint32(premultiply(c[2], a));
    });
}

float effectKernels::centreSaturation(const QImage& image)
{
    // An opaque RGB32 bitmap has the same bytes as its premultiplied form.
    if (!usable(image) && !(!image.isNull() && image.format() == QImage::Format_RGB32))
        return -1;
    const int w = image.width(), h = image.height();
    const int sampleWidth = int(std::floor(w * 0.25)), sampleHeight = int(std::floor(h * 0.25));
    if (sampleWidth <= smallestSampledSide || sampleHeight <= smallestSampledSide)
        return -1;
    const int x0 = int(std::floor((w - sampleWidth) * 0.5)), y0 = int(std::floor((h - sampleHeight) * 0.5));
    // The premultiplied sums are the unpremultiplied mean scaled by the summed alpha, and the
    // saturation is a ratio: the scale drops out.
    quint64 sum[3] = { 0, 0, 0 };
    for (int y = y0; y < y0 + sampleHeight; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = x0; x < x0 + sampleWidth; ++x) {
            const uchar* p = row + 4 * x;
            sum[0] += p[redByte];
            sum[1] += p[greenByte];
            sum[2] += p[blueByte];
        }
    }
    const float high = float(std::max({ sum[0], sum[1], sum[2] }));
    const float low = float(std::min({ sum[0], sum[1], sum[2] }));
    return high > 0 ? (high - low) / high : 0.0f;
}

bool effectKernels::boxBlur(QImage& image, const stopCheck& canContinue)
{
    return boxBlur(image, image, canContinue);
}

bool effectKernels::boxBlur(const QImage& source, QImage& image, const stopCheck& canContinue)
{
    if (!readsAsSource(source, image))
        return true;
    const int width = image.width(), height = image.height();
    if (width <= smallestBlurredSide || height <= smallestBlurredSide) {
        if (&source != &image)
            copyRows(source, image);
        return true;
    }
    const int count = width * 4;
    const quint32 fill = opaqueFill(source);
    const writableRows rowsOut(image);
    const bool inPlace = writesOverSource(source, image);
    auto blurRows = [&](int first, int end, const stopCheck& check) {
        std::vector<quint16> sums(count);
        return threeRowPass(source, first, end, inPlace, check,
            [&](int y, const uchar* previous, const uchar* current, const uchar* next, bool opaque) {
                uchar* out = rowsOut[y];
                sumThreeRows(previous, current, next, sums.data(), count);
                boxAverageRow(out, sums.data(), count);
                if (!opaque)
                    restoreAlphaAndClamp(out, current, width);
                else if (fill != 0)
                    copyRowFilled(out, out, width, fill);
            });
    };
    return overRows(inPlace, 0, height, canContinue, blurRows);
}

bool effectKernels::unsharpMask(QImage& image, int bias, const stopCheck& canContinue)
{
    return unsharpMask(image, image, bias, canContinue);
}

bool effectKernels::unsharpMask(const QImage& source, QImage& image, int bias, const stopCheck& canContinue)
{
    if (!readsAsSource(source, image))
        return true;
    const int width = image.width(), height = image.height();
    if (width < 3 || height < 3) {
        if (&source != &image)
            copyRows(source, image);
        return true;
    }
    const int count = width * 4;
    const qint16 b = qint16(std::clamp(bias, -maximumUnsharpenBias, maximumUnsharpenBias));
    const quint32 fill = opaqueFill(source);
    const writableRows rowsOut(image);
    const bool inPlace = writesOverSource(source, image);
    if (!inPlace)
        copyRowFilled(rowsOut[0], source.constScanLine(0), width, fill);
    // The alpha of an opaque RGB32 page reads as full, which the filter turns into this one value
    // whatever the unused byte holds: 17 × 255 − 8 × 255 + bias, ÷ 9 as below.
    const quint32 opaqueAlpha = quint32(std::clamp<qint16>(qint16(qint16(18 * 255 - 9 * 255 + b) / 9), 0, 255)) << 24;
    // Rows [first, end) of the rows 1 … height − 2 the filter covers.
    auto filterBand = [&](int first, int end, const stopCheck& check) {
        std::vector<quint16> sums(count);
        std::vector<qint16> values(count);
        return threeRowPass(source, first, end, inPlace, check,
            [&](int y, const uchar* previous, const uchar* current, const uchar* next, bool opaque) {
                uchar* out = rowsOut[y];
                sumThreeRows(previous, current, next, sums.data(), count);
                unsharpRow(out, current, sums.data(), values.data(), count, b);
                if (fill != 0)
                    setRowAlpha(out + 4, width - 2, opaqueAlpha);
                // The 1-pixel border keeps the row's own pixels.
                copyRowFilled(out, current, 1, fill);
                copyRowFilled(out + count - 4, current + count - 4, 1, fill);
                // Alpha takes part too: a negative bias can lower an opaque alpha below its colour.
                if (!(b >= 0 && opaque))
                    clampRowToAlpha(out + 4, width - 2);
            });
    };
    if (!overRows(inPlace, 1, height - 1, canContinue, filterBand))
        return false;
    if (!inPlace)
        copyRowFilled(rowsOut[height - 1], source.constScanLine(height - 1), width, fill);
    return true;
}

bool effectKernels::convolve3x3(
    QImage& image, const std::array<qint16, 9>& kernel, int divisor, int bias, const stopCheck& canContinue)
{
    if (!usable(image) || divisor == 0)
        return true;
    const int width = image.width(), height = image.height();
    if (width < 3 || height < 3)
        return true;
    const int count = width * 4;
    const qint64 b = std::clamp<qint64>(bias, -maximumUnsharpenBias, maximumUnsharpenBias);
    std::vector<uchar> previous(image.constScanLine(0), image.constScanLine(0) + count);
    std::vector<uchar> current(image.constScanLine(1), image.constScanLine(1) + count);
    for (int y = 1; y < height - 1; ++y) {
        if (!mayGoOn(canContinue, y))
            return false;
        const uchar* next = image.constScanLine(y + 1);
        const uchar* rows[3] = { previous.data(), current.data(), next };
        uchar* out = image.scanLine(y);
        for (int i = 4; i < count - 4; ++i) {
            qint64 s = b;
            for (int r = 0; r < 3; ++r)
                s += kernel[3 * r] * rows[r][i - 4] + kernel[3 * r + 1] * rows[r][i]
                    + kernel[3 * r + 2] * rows[r][i + 4];
            out[i] = uchar(std::clamp<qint64>(s / divisor, 0, 255));
        }
        clampRowToAlpha(out + 4, width - 2);
        previous.swap(current);
        std::memcpy(current.data(), next, count);
    }
    return true;
}

bool effectKernels::sharpen(QImage& image, float intensity, const stopCheck& canContinue)
{
    return sharpen(image, image, intensity, canContinue);
}

bool effectKernels::sharpen(const QImage& source, QImage& image, float intensity, const stopCheck& canContinue)
{
    if (!readsAsSource(source, image))
        return true;
    const float t
        = std::isfinite(intensity) ? std::clamp(intensity, -maximumSharpenIntensity, maximumSharpenIntensity) : 0.0f;
    const int width = image.width(), height = image.height();
    constexpr int half = sharpenRows::half;
    const qsizetype rowFloats = sharpenRows::floatsPerRow(width);
    const quint32 fill = opaqueFill(source);
    const sharpenRows::loops& loops = sharpenRows::fastest();
    const writableRows rowsOut(image);
    const bool inPlace = writesOverSource(source, image);
    auto sourceWords = [&](int y) { return reinterpret_cast<const quint32*>(source.constScanLine(y)); };
    auto sharpenBand = [&](int first, int end, const stopCheck& check) {
        // The horizontal passes of the rows y − 8 … y + 8 (edges replicated), slot (row + 8) mod 17.
        std::vector<float> ring(size_t(sharpenTaps * rowFloats)), scratch(size_t(sharpenRows::scratchFloats(width)));
        auto slot = [&](int virtualRow) { return ring.data() + ((virtualRow + half) % sharpenTaps) * rowFloats; };
        for (int v = first - half; v <= first + half; ++v)
            loops.horizontal(sourceWords(std::clamp(v, 0, height - 1)), width, scratch.data(), slot(v));
        for (int y = first; y < end; ++y) {
            if (!mayGoOn(check, y))
                return false;
            std::array<const float*, sharpenTaps> window {};
            for (int j = 0; j < sharpenTaps; ++j)
                window[j] = slot(y - half + j);
            loops.sharpen(window.data(), sourceWords(y), reinterpret_cast<quint32*>(rowsOut[y]), width, t, fill);
            // Row y + 9 is still unwritten; its horizontal pass takes the slot row y − 8 leaves.
            if (y + 1 < end)
                loops.horizontal(
                    sourceWords(std::min(y + half + 1, height - 1)), width, scratch.data(), slot(y + half + 1));
        }
        return true;
    };
    return overRows(inPlace, 0, height, canContinue, sharpenBand);
}

bool effectKernels::convolveFloat(
    QImage& image, const float* kernel, int rows, int columns, bool clip, const stopCheck& canContinue)
{
    if (!usable(image) || !kernel || rows < 1 || columns < 1 || rows % 2 == 0 || columns % 2 == 0)
        return true;
    const int width = image.width(), height = image.height();
    const int count = width * 4, halfRows = rows / 2, halfColumns = columns / 2;
    // Copies of the original rows y − halfRows … y + halfRows, slot (row + halfRows) mod rows.
    std::vector<uchar> ring(size_t(rows) * count);
    auto slot = [&](int virtualRow) { return ring.data() + size_t((virtualRow + halfRows) % rows) * count; };
    for (int v = -halfRows; v <= halfRows; ++v)
        std::memcpy(slot(v), image.constScanLine(std::clamp(v, 0, height - 1)), count);
    std::vector<uchar> original(count);
    for (int y = 0; y < height; ++y) {
        if (!mayGoOn(canContinue, y))
            return false;
        uchar* out = image.scanLine(y);
        std::memcpy(original.data(), slot(y), count);
        for (int x = 0; x < width; ++x) {
            for (const int c : { redByte, greenByte, blueByte }) {
                float s = 0;
                for (int r = -halfRows; r <= halfRows; ++r) {
                    const uchar* source = slot(y + r);
                    const float* k = kernel + (r + halfRows) * columns + halfColumns;
                    for (int q = -halfColumns; q <= halfColumns; ++q)
                        s += k[q] * source[4 * std::clamp(x + q, 0, width - 1) + c];
                }
                if (clip || !std::isfinite(s))
                    s = std::isfinite(s) ? std::clamp(s, 0.0f, 255.0f) : 0.0f;
                // Unclipped values wrap the way a truncating byte conversion does.
                out[4 * x + c] = uchar(int(std::clamp(s, -1.0e9f, 1.0e9f)));
            }
        }
        clampRowToAlpha(out, width);
        if (y + 1 < height)
            std::memcpy(slot(y + halfRows + 1), image.constScanLine(std::min(y + halfRows + 1, height - 1)), count);
    }
    return true;
}

effectKernels::histograms effectKernels::countHistograms(const QImage& image)
{
    histograms counts;
    if (!readsAsSource(image, image) && !(!image.isNull() && image.format() == QImage::Format_RGB32))
        return counts;
    // Two sets of bins, for even and odd pixels, so neighbouring pixels of one value do not wait
    // on each other's increments; added up at the end.
    std::array<std::array<quint32, 256>, 8> bins {};
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        int x = 0;
        for (; x + 1 < width; x += 2) {
            const uchar* p = row + 4 * x;
            ++bins[0][p[alphaByte]];
            ++bins[1][p[redByte]];
            ++bins[2][p[greenByte]];
            ++bins[3][p[blueByte]];
            ++bins[4][p[4 + alphaByte]];
            ++bins[5][p[4 + redByte]];
            ++bins[6][p[4 + greenByte]];
            ++bins[7][p[4 + blueByte]];
        }
        if (x < width) {
            const uchar* p = row + 4 * x;
            ++bins[0][p[alphaByte]];
            ++bins[1][p[redByte]];
            ++bins[2][p[greenByte]];
            ++bins[3][p[blueByte]];
        }
        // 32-bit bins cannot overflow within a row; fold them into the totals every 2^23 pixels.
        if ((y + 1) % std::max(1, (1 << 23) / std::max(width, 1)) == 0 || y + 1 == image.height()) {
            for (int c = 0; c < 4; ++c)
                for (int v = 0; v < 256; ++v) {
                    counts.bins[c][v] += quint64(bins[c][v]) + bins[c + 4][v];
                    bins[c][v] = 0;
                    bins[c + 4][v] = 0;
                }
        }
    }
    if (image.format() == QImage::Format_RGB32) {
        // The unused byte of an opaque bitmap counts as full alpha.
        counts.bins[0] = {};
        counts.bins[0][255] = quint64(image.width()) * quint64(image.height());
    }
    return counts;
}

bool effectKernels::endsInStretch(QImage& image, const histograms& counts, const std::array<float, 4>& lowPercent,
    const std::array<float, 4>& highPercent, const stopCheck& canContinue)
{
    return endsInStretch(image, image, counts, lowPercent, highPercent, canContinue);
}

bool effectKernels::endsInStretch(const QImage& source, QImage& image, const histograms& counts,
    const std::array<float, 4>& lowPercent, const std::array<float, 4>& highPercent, const stopCheck& canContinue)
{
    if (!readsAsSource(source, image))
        return true;
    // One lookup table per channel (alpha, red, green, blue).
    std::array<std::array<uchar, 256>, 4> tables {};
    for (int c = 0; c < 4; ++c) {
        const auto& bins = counts.bins[c];
        quint64 total = 0;
        for (quint64 n : bins)
            total += n;
        int low = 0, high = 255;
        const double lowCount = double(total) * std::clamp(double(lowPercent[c]), 0.0, 100.0) / 100.0;
        const double highCount = double(total) * std::clamp(double(highPercent[c]), 0.0, 100.0) / 100.0;
        if (lowPercent[c] > 0) {
            quint64 running = 0;
            for (low = 0; low < 255; ++low) {
                running += bins[low];
                if (double(running) > lowCount)
                    break;
            }
        }
        if (highPercent[c] > 0) {
            quint64 running = 0;
            for (high = 255; high > 0; --high) {
                running += bins[high];
                if (double(running) > highCount)
                    break;
            }
        }
        for (int v = 0; v < 256; ++v) {
            if (high <= low)
                tables[c][v] = uchar(v);
            else if (v <= low)
                tables[c][v] = 0;
            else if (v >= high)
                tables[c][v] = 255;
            else
                tables[c][v] = uchar(std::lround(double(v - low) * 255.0 / double(high - low)));
        }
    }
    return mapPixels(source, image, canContinue, [&](quint32 p) {
        const quint32 a = tables[0][p >> 24];
        const quint32 stretched = (a << 24) | (quint32(tables[1][(p >> 16) & 0xffu]) << 16)
            | (quint32(tables[2][(p >> 8) & 0xffu]) << 8) | quint32(tables[3][p & 0xffu]);
        return clampedToAlpha(stretched, a);
    });
}
