/*
 * Changes bitmaps by way of a working copy in premultiplied 32-bit pixels, on which a kernel from
 * effectKernels then runs in place, so the input keeps its pixels. Working buffers come from a
 * process-wide pair of function pointers, and a bitmap keeps the release function that was in
 * force when it was made. Auto level first reads histograms to choose a black and a white point,
 * then turns these into the percentages the stretching kernel takes. Colorize needs two steps
 * before its kernel: the colour settings become a map, and the map's first row becomes a lookup
 * table. Failure travels upward as a null image or an empty optional.
 */
#include "document/imaging/imageEffects.h"

#include "document/imaging/effectKernels.h"
#include "platform/desktop/ArchivedColor.h"

#include <QPainter>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* allocateWithMalloc(std::size_t bytes)
{
    return std::malloc(bytes);
}

void releaseWithFree(void* buffer)
{
    std::free(buffer);
}

// Atomic, so one thread can read a pointer while another replaces it.
std::atomic<void* (*)(std::size_t)> allocateHook { &allocateWithMalloc };
std::atomic<void (*)(void*)> releaseHook { &releaseWithFree };

// The colour-map stops between black and white, with the registered defaults a colour falls back to.
struct mapStop {
    // The key under which the effects dictionary holds this colour in archived form.
    const char* key;
    platform::ArchivedColorComponents fallback;
};
// The order matters: entry i becomes stop i + 1 of the map, between black at stop 0 and white at
// stop 5, so the entries must run from darkest to lightest.
constexpr mapStop mapStops[] = {
    { "colorizeDarkestColor", { 0.098, 0.238, 0.418, 1 } },
    { "colorizeDarkColor", { 0.695, 0.258, 0.434, 1 } },
    { "colorizeLightColor", { 0.883, 0.5, 0.449, 1 } },
    { "colorizeLightestColor", { 0.965, 0.781, 0.609, 1 } },
};

// Copies a bitmap into a fresh working bitmap, or answers none.
QImage workingCopy(const QImage& image)
{
    return CreateRGBABitmapContext(image);
}

// A working copy with kernel(copy) run on it; none when the copy cannot be made.
template <typename Kernel> QImage copyThen(const QImage& image, Kernel&& kernel)
{
    // The kernel is skipped when the copy failed, so kernels passed here need no null check, and
    // the caller gets the null image as its failure sign.
    QImage working = workingCopy(image);
    if (!working.isNull())
        kernel(working);
    return working;
}

// The manual point of a [YES, value] array, clamped to a byte; nullopt when the point is to be found.
std::optional<int> manualPoint(const QVariantList& value)
{
    if (value.size() < 2 || !value.at(0).toBool())
        return std::nullopt;
    bool ok = false;
    const double v = value.at(1).toDouble(&ok);
    // A value that is not a finite number still counts as a manual point, at 0. Otherwise the
    // fraction is dropped after clamping, so 12.9 gives 12 and 300 gives 255.
    if (!ok || !std::isfinite(v))
        return 0;
    return int(std::clamp(v, 0.0, 255.0));
}

// Where the histogram of one channel starts rising out of its dark end (scan 1 … 63).
int findBlackPoint(const std::array<quint64, 256>& bins, float peak)
{
    // Bins are taken relative to the channel's peak, so peak must not be 0.
    auto f = [&](int i) { return float(bins[i]) / peak; };
    int rises = 0, falls = 0, start = 0;
    for (int i = 1; i <= 63; ++i) {
        // The change is measured against the current bin, and an empty bin counts as no change,
        // which avoids a division by zero. Going from 90 to 100 gives 0.1, a rise; from 98 to 100
        // gives 0.02, which counts as neither a rise nor a fall.
        const float d = f(i) == 0 ? 0.0f : (f(i) - f(i - 1)) / f(i);
        if (d > 0.05f) {
            if (rises == 0)
                start = i;
            ++rises;
        } else if (d < 0) {
            ++falls;
        }
        // Falls add up across the rises between them, so three falls cancel a run even when they
        // are not adjacent. The next rise then sets a new start.
        if (falls > 2)
            rises = 0;
        // Six rises confirm the slope, and the answer is the middle of the run: rises at 10 to 15
        // give 10 + 5 / 2 = 12.
        if (rises == 6)
            return start + (i - start) / 2;
        if (falls > 2)
            falls = 0;
    }
    // No slope was found, so black stays at the lowest level.
    return 0;
}

// Where the histogram of one channel starts rising toward its bright end (scan 254 … 192).
int findWhitePoint(const std::array<quint64, 256>& bins, float peak)
{
    auto f = [&](int i) { return float(bins[i]) / peak; };
    int drops = 0, others = 0, start = 0;
    for (int i = 254; i >= 192; --i) {
        // The neighbour here is the brighter bin i + 1, because the scan runs downward. A negative
        // result means this bin holds less than the one above it.
        const float d = f(i) == 0 ? 0.0f : (f(i) - f(i + 1)) / f(i);
        if (d < -0.05f) {
            if (drops == 0)
                start = i;
            ++drops;
        } else if (d > 0) {
            ++others;
        }
        if (others > 2)
            drops = 0;
        // The mirror of the dark end: six drops at 250 to 245 give 250 - 5 / 2 = 248.
        if (drops == 6)
            return start - (start - i) / 2;
        if (others > 2)
            others = 0;
    }
    // One past the last level, where the dark scan answers 0. If all three channels answer 256,
    // grayLevel clamps the result to 1, which becomes white point 255.
    return 256;
}

// Three channel levels (red, green, blue) as one device-gray level in 0–1.
float grayLevel(const int (&levels)[3])
{
    // The weights add up to 1, so equal channels keep their level. Levels 12, 20 and 8 give (3.6 +
    // 11.8 + 0.88) / 255, which auto level later rounds to point 16.
    const float gray = imageEffects::grayWeightRed * (float(levels[0]) / 255.0f)
        + imageEffects::grayWeightGreen * (float(levels[1]) / 255.0f)
        + imageEffects::grayWeightBlue * (float(levels[2]) / 255.0f);
    return std::clamp(gray, 0.0f, 1.0f);
}

} // namespace

effectBitmapAllocator currentEffectBitmapAllocator()
{
    return { allocateHook.load(), releaseHook.load() };
}

effectBitmapAllocator setEffectBitmapAllocator(const effectBitmapAllocator& allocator)
{
    const effectBitmapAllocator previous = currentEffectBitmapAllocator();
    // The two functions are accepted only as a pair. If either is missing both defaults return, so
    // that a buffer is not freed by a function that does not match its allocation.
    const bool custom = allocator.allocate && allocator.release;
    allocateHook.store(custom ? allocator.allocate : &allocateWithMalloc);
    releaseHook.store(custom ? allocator.release : &releaseWithFree);
    return previous;
}

// The pixels are left undefined: a new buffer is uninitialised and a reused spare still shows its
// old picture. The caller must write every pixel. To have a spare reused, move it in, because a
// copy kept by the caller makes it shared and forces a new allocation.
QImage newEffectBitmapLike(const QImage& source, QImage spare)
{
    const int width = source.width(), height = source.height();
    if (source.isNull() || width <= 0 || height <= 0)
        return QImage();
    QImage working;
    // isDetached() answers for the only holder: spare is ours, so nobody reads what is drawn over.
    if (spare.size() == source.size() && spare.format() == QImage::Format_ARGB32_Premultiplied
        && spare.bytesPerLine() == qsizetype(width) * 4 && spare.isDetached()
        && spare.constBits() != source.constBits()) {
        working = std::move(spare);
    } else {
        spare = QImage(); // given back before a new buffer is taken
        // This pointer is handed to the QImage as its cleanup function, so the buffer goes back to
        // the matching release even if the allocator is swapped while the bitmap lives.
        void (*release)(void*) = releaseHook.load();
        // Widened before multiplying: 30,000 × 4 × 30,000 is 3,600,000,000 bytes, more than an int
        // can hold.
        void* buffer = allocateHook.load()(std::size_t(width) * 4 * std::size_t(height));
        if (!buffer) {
            std::fputs("Context not created!\n", stderr);
            return QImage();
        }
        working = QImage(static_cast<uchar*>(buffer), width, height, qsizetype(width) * 4,
            QImage::Format_ARGB32_Premultiplied, release, buffer);
    }
    return working;
}

QImage CreateRGBABitmapContext(const QImage& source, QImage spare)
{
    QImage working = newEffectBitmapLike(source, std::move(spare));
    if (working.isNull())
        return QImage();
    const int width = source.width(), height = source.height();
    // Three common layouts are handled by direct loops, and each writes every pixel, as the
    // undefined buffer requires.
    switch (source.format()) {
    case QImage::Format_ARGB32_Premultiplied:
        // Copied by rows because the source may have a different row length in bytes, while the
        // working bitmap has no padding.
        for (int y = 0; y < height; ++y)
            std::memcpy(working.scanLine(y), source.constScanLine(y), std::size_t(width) * 4);
        break;
    case QImage::Format_RGB32:
        // The top byte of this format carries no alpha, so it is forced to 255 to make the pixel
        // opaque in the working format.
        for (int y = 0; y < height; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            QRgb* out = reinterpret_cast<QRgb*>(working.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = in[x] | 0xff000000u;
        }
        break;
    case QImage::Format_ARGB32:
        // Colour is scaled by alpha here, as the working format expects: red 255 at alpha 128 is
        // stored as 128.
        for (int y = 0; y < height; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            QRgb* out = reinterpret_cast<QRgb*>(working.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = qPremultiply(in[x]);
        }
        break;
    default: {
        // Other layouts are converted row by row by the painter, without a second full-size copy.
        working.fill(Qt::transparent);
        QPainter painter(&working);
        // Source mode replaces pixels together with their alpha instead of blending them with what
        // lies beneath.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, source);
        break;
    }
    }
    return working;
}

// ---- auto level ----

imageEffects::autoLevelOutcome imageEffects::autoLevelInPlace(QImage& image, const QVariantList& blackPointValue,
    const QVariantList& whitePointValue, int* black, int* white, const std::function<bool()>& canContinue)
{
    // Passing one object as both source and image is what tells autoLevel that it works in place.
    return autoLevel(image, image, blackPointValue, whitePointValue, black, white, canContinue);
}

// Counts the source, settles both points, then stretches. A manual point is used as given and a
// missing one is searched for in the histograms. black and white may be null.
imageEffects::autoLevelOutcome imageEffects::autoLevel(const QImage& source, QImage& image,
    const QVariantList& blackPointValue, const QVariantList& whitePointValue, int* black, int* white,
    const std::function<bool()>& canContinue)
{
    const std::optional<int> manualBlack = manualPoint(blackPointValue);
    const std::optional<int> manualWhite = manualPoint(whitePointValue);
    float blackLevel = manualBlack ? float(*manualBlack) / 255.0f : 0.0f;
    float whiteLevel = manualWhite ? float(*manualWhite) / 255.0f : 0.0f;

    const effectKernels::histograms counts = effectKernels::countHistograms(source);
    float totals[3] = {}, peaks[3] = {};
    bool hasRange = false;
    for (int c = 0; c < 3; ++c) {
        // Channels sit at bins 1 to 3 as red, green and blue, hence c + 1 here and below.
        const auto& bins = counts.bins[c + 1];
        quint64 total = 0, peak = 0;
        for (quint64 n : bins) {
            total += n;
            peak = std::max(peak, n);
        }
        totals[c] = float(total);
        peaks[c] = float(peak);
        // A channel has range when the pixels outside its fullest bin exceed 1% of that bin. With
        // 10,000 pixels, a peak of 9,950 gives about 0.005 and fails, while 9,800 gives about 0.02
        // and passes. One such channel is enough.
        if (peak > 0 && (totals[c] - peaks[c]) / peaks[c] > 0.01f)
            hasRange = true;
    }
    if (!hasRange) {
        // In place the image already holds the result. With a separate target the rows must be
        // copied, or it would keep whatever it held before.
        if (&source != &image)
            effectKernels::copyRows(source, image);
        return autoLevelOutcome::noRange;
    }
    // An empty function means there is no way to stop, and it is tested first because calling it
    // would throw. Stopping here leaves image unwritten.
    if (canContinue && !canContinue())
        return autoLevelOutcome::stopped;

    if (!manualBlack || !manualWhite) {
        int blacks[3], whites[3];
        for (int c = 0; c < 3; ++c) {
            // Keeps the divisor in the two searches above zero for a channel with no counts.
            const float peak = std::max(peaks[c], 1.0f);
            blacks[c] = findBlackPoint(counts.bins[c + 1], peak);
            whites[c] = findWhitePoint(counts.bins[c + 1], peak);
        }
        if (!manualBlack)
            blackLevel = grayLevel(blacks);
        if (!manualWhite)
            whiteLevel = grayLevel(whites);
    }

    // Entry 0 stays at 0 in both arrays, since the loop fills only the three colour channels.
    std::array<float, 4> low { 0, 0, 0, 0 }, high { 0, 0, 0, 0 };
    const long k = std::lround(blackLevel * 255.0f), m = std::lround(whiteLevel * 255.0f);
    for (int c = 0; c < 3; ++c) {
        const auto& bins = counts.bins[c + 1];
        float below = 0, above = 0;
        // Counts pixels strictly darker than the black point; the next loop counts those strictly
        // brighter than the white point. The points themselves belong to neither side.
        for (long i = 0; i < std::min<long>(k, 256); ++i)
            below = std::trunc(below + float(bins[i]));
        for (long i = std::max<long>(m + 1, 0); i < 256; ++i)
            above = std::trunc(above + float(bins[i]));
        // The share is rounded to a whole percent: 160 of 10,000 pixels is 1.6 and becomes 2,
        // while 140 becomes 1.
        low[c + 1] = float(std::lround(below / totals[c] * 100.0f));
        high[c + 1] = float(std::lround(above / totals[c] * 100.0f));
    }
    if (!effectKernels::endsInStretch(source, image, counts, low, high, canContinue))
        return autoLevelOutcome::stopped;
    // The points are written only after a finished stretch, so a stopped or rangeless pass leaves
    // the caller's values alone.
    if (black)
        *black = int(k);
    if (white)
        *white = int(m);
    return autoLevelOutcome::stretched;
}

std::optional<imageEffects::autoLevelResult> imageEffects::newAutoLevelImage(
    const QImage& image, const QVariantList& blackPointValue, const QVariantList& whitePointValue, float strength)
{
    Q_UNUSED(strength);
    autoLevelResult result;
    result.image = workingCopy(image);
    if (result.image.isNull())
        return std::nullopt;
    // The copy is dropped when there was nothing to stretch, and the caller then carries on with
    // its own image.
    if (autoLevelInPlace(result.image, blackPointValue, whitePointValue, &result.blackPoint, &result.whitePoint)
        != autoLevelOutcome::stretched)
        return std::nullopt;
    return result;
}

// ---- convolutions ----

QImage imageEffects::newUnsharpenImage(const QImage& image, int sharpenBias)
{
    // The weights add up to 17 - 8 = 9, the same as the divisor, so an evenly coloured area keeps
    // its level: 100 × 9 / 9 = 100.
    return newVimageSharpen(image, { -1, -1, -1, -1, 17, -1, -1, -1, -1 }, 9, sharpenBias);
}

QImage imageEffects::newVimageSharpen(
    const QImage& image, const std::array<qint16, 9>& kernel, int divisor, int sharpenBias)
{
    if (divisor == 0)
        return QImage();
    QImage working = workingCopy(image);
    if (working.isNull())
        return QImage();
    static constexpr std::array<qint16, 9> unsharp { -1, -1, -1, -1, 17, -1, -1, -1, -1 };
    // This exact kernel and divisor have a routine of their own; any other combination goes
    // through the general 3 × 3 convolution.
    if (kernel == unsharp && divisor == 9)
        effectKernels::unsharpMask(working, sharpenBias);
    else
        effectKernels::convolve3x3(working, kernel, divisor, sharpenBias);
    return working;
}

QImage imageEffects::newBlurImageVdsp(const QImage& image)
{
    // The answer here is the input itself, sharing its pixels and keeping its format, rather than
    // a working bitmap.
    if (image.width() <= effectKernels::smallestBlurredSide || image.height() <= effectKernels::smallestBlurredSide)
        return image;
    return copyThen(image, [](QImage& working) { effectKernels::boxBlur(working); });
}

QImage imageEffects::newIimageByApplyingMatrix(const float* kernel, int sizeCode, bool clipValues, const QImage& source)
{
    // Passes no usable dimensions, so sizeCode 2 gives a null image here unless the source is
    // small enough to be returned first.
    return newImageByApplyingMatrix(kernel, sizeCode, -1, -1, clipValues, source);
}

QImage imageEffects::newImageByApplyingMatrix(
    const float* kernel, int sizeCode, int matrixRows, int matrixCols, bool clipValues, const QImage& source)
{
    // Tested before the kernel, so a small source comes back even when the kernel or its size is
    // invalid.
    if (source.width() <= effectKernels::smallestBlurredSide || source.height() <= effectKernels::smallestBlurredSide)
        return source;
    int rows = 0, columns = 0;
    switch (sizeCode) {
    case 0:
        rows = columns = 3;
        break;
    case 1:
        rows = columns = 5;
        break;
    case 2:
        rows = matrixRows;
        columns = matrixCols;
        break;
    default:
        break;
    }
    // Both sides must be odd so that the matrix has a centre element to lie on the pixel. An
    // unknown sizeCode leaves the sides at 0 and is refused here too.
    if (!kernel || rows < 1 || columns < 1 || rows % 2 == 0 || columns % 2 == 0)
        return QImage();
    return copyThen(
        source, [&](QImage& working) { effectKernels::convolveFloat(working, kernel, rows, columns, clipValues); });
}

// ---- per-pixel effects ----

QImage imageEffects::newGrayscaleFromImage(const QImage& image)
{
    return copyThen(image, [&](QImage& working) { effectKernels::grayscale(working); });
}

QImage imageEffects::newSharpenImageCoreImageFilter(const QImage& image, float sharpenBias)
{
    return copyThen(image, [&](QImage& working) { effectKernels::sharpen(working, sharpenBias); });
}

QImage imageEffects::newInvertColorImage(const QImage& image)
{
    return copyThen(image, [&](QImage& working) { effectKernels::invert(working); });
}

QImage imageEffects::getMapImageWithDict(const QVariantMap& effects)
{
    // Stops at 0, 0.2 … 1: black, the four colours, white.
    platform::ArchivedColorComponents stops[6];
    stops[0] = { 0, 0, 0, 1 };
    stops[5] = { 1, 1, 1, 1 };
    for (int i = 0; i < 4; ++i) {
        // A missing key yields an empty byte array rather than an error, so absent and unreadable
        // colours share the same path to the fallback.
        const std::optional<platform::ArchivedColorComponents> stored = platform::colorComponentsFromArchivedData(
            effects.value(QString::fromLatin1(mapStops[i].key)).toByteArray());
        stops[i + 1] = stored.value_or(mapStops[i].fallback);
    }
    QImage map(256, 2, QImage::Format_ARGB32_Premultiplied);
    if (map.isNull())
        return map;
    QRgb* row = reinterpret_cast<QRgb*>(map.scanLine(0));
    for (int x = 0; x < 256; ++x) {
        const double t = x / 255.0;
        // At x = 255 the division reaches 5, so the index is capped at 4 to keep segment + 1
        // within the six stops.
        const int segment = std::min(int(t / 0.2), 4);
        // The position inside the segment: x = 64 gives t of about 0.251, segment 1 and f of about
        // 0.255. With the default colours red is then 0.098 + 0.597 × 0.255, or 64 as a byte.
        const double f = std::clamp((t - 0.2 * segment) / 0.2, 0.0, 1.0);
        const platform::ArchivedColorComponents& a = stops[segment];
        const platform::ArchivedColorComponents& b = stops[segment + 1];
        auto channel = [&](double from, double to) {
            return int(std::lround(std::clamp(from + (to - from) * f, 0.0, 1.0) * 255.0));
        };
        // qRgb sets full alpha, so the value is already valid as a premultiplied pixel.
        row[x] = qRgb(channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue));
    }
    std::memcpy(map.scanLine(1), map.constScanLine(0), 256 * sizeof(QRgb));
    return map;
}

std::array<std::array<quint8, 3>, 256> imageEffects::colorLookupOfMap(const QImage& colorizeMap)
{
    std::array<std::array<quint8, 3>, 256> lookup {};
    const QImage map = colorizeMap.format() == QImage::Format_ARGB32_Premultiplied
        ? colorizeMap
        : colorizeMap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A map that is too small yields a table of zeros, which is black throughout; newColorizeImage
    // refuses such maps before it gets here.
    if (map.width() < 256 || map.height() < 1)
        return lookup;
    const QRgb* row = reinterpret_cast<const QRgb*>(map.constScanLine(0));
    for (int x = 0; x < 256; ++x) {
        const QRgb c = qUnpremultiply(row[x]);
        lookup[x] = { quint8(qRed(c)), quint8(qGreen(c)), quint8(qBlue(c)) };
    }
    return lookup;
}

bool imageEffects::shouldSkipColorize(const QImage& image)
{
    const bool direct = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32;
    const float saturation
        = effectKernels::centreSaturation(direct ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // A negative saturation means the centre could not be judged and counts as a reason to skip.
    // The limit itself does not: exactly 0.02 is still colorized.
    return saturation < 0 || saturation > uncolouredSaturation;
}

QImage imageEffects::newColorizeImage(const QImage& image, const QImage& colorizeMap, bool skipColoredSource)
{
    if (colorizeMap.width() < 256 || colorizeMap.height() < 1)
        return QImage();
    QImage working = workingCopy(image);
    if (working.isNull())
        return QImage();
    // Must run before the kernel, which overwrites the colours being measured. The working copy
    // already has a directly readable format, so no conversion is needed. On a skip the original
    // is returned and the copy is discarded.
    if (skipColoredSource && shouldSkipColorize(working))
        return image;
    effectKernels::colorize(working, colorLookupOfMap(colorizeMap));
    return working;
}
