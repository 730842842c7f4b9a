#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>

// The pixel work of the image effects: plain loops over the bytes of rows, changing a bitmap of
// QImage::Format_ARGB32_Premultiplied in place. Every kernel keeps at most a few rows of its own, asks
// `canContinue` (when given) every `rowsBetweenChecks` rows on the calling thread and answers false
// when told to stop, leaving the bitmap part done. A kernel writing into another bitmap than its
// source may share a tall page's rows with free threads of the shared pool; it returns once every
// row is done. After each kernel every colour value is at most its pixel's alpha, so the data
// stays valid premultiplied colour.
class effectKernels {
public:
    effectKernels() = delete;

    using stopCheck = std::function<bool()>;
    static constexpr int rowsBetweenChecks = 256;
    // A page of fewer rows is written into another bitmap by the calling thread alone.
    static constexpr int rowsForHelper = 512;

    // Both sides of a bitmap must exceed this for the 3 × 3 box blur to touch it.
    static constexpr int smallestBlurredSide = 9;
    // The sharpen filter: a Gaussian of this sigma, in this many taps.
    static constexpr double sharpenSigma = 2.5;
    static constexpr int sharpenTaps = 17;
    // Bounds of the parameters a hand-edited settings file could push past what the kernels hold.
    static constexpr int maximumUnsharpenBias = 9 * 255 * 2;
    static constexpr float maximumSharpenIntensity = 100.0f;

    // Gray (30R + 59G + 11B) / 100 of the premultiplied colour in red, green and blue.
    static bool grayscale(QImage& image, const stopCheck& canContinue = {});
    // Each colour value c becomes alpha − c.
    static bool invert(QImage& image, const stopCheck& canContinue = {});
    // Each pixel takes lookup[(30R + 59G + 11B) / 100 of its unpremultiplied colour], premultiplied again.
    using colorLookup = std::array<std::array<quint8, 3>, 256>; // red, green, blue per level
    static bool colorize(QImage& image, const colorLookup& lookup, const stopCheck& canContinue = {});
    // Saturation (max − min) ÷ max of the mean unpremultiplied colour of the centred quarter (a
    // quarter of each side); −1 when a side of that quarter is 9 pixels or less, too small to judge.
    static constexpr int smallestSampledSide = 9;
    static float centreSaturation(const QImage& image);

    // 3 × 3 box blur of red, green and blue (sum × 1/9 as a float, truncated); edges replicated,
    // alpha kept; sides of 9 pixels or less are left as they are.
    static bool boxBlur(QImage& image, const stopCheck& canContinue = {});
    // Each channel, alpha included, becomes (17 centre − the 8 neighbours + bias) ÷ 9, truncated
    // toward zero and clamped to 0–255; the 1-pixel border is left as it is.
    static bool unsharpMask(QImage& image, int bias, const stopCheck& canContinue = {});
    // The general 3 × 3 convolution the unsharp mask is one case of.
    static bool convolve3x3(
        QImage& image, const std::array<qint16, 9>& kernel, int divisor, int bias, const stopCheck& canContinue = {});
    // out = in + intensity × (in − G(in)), G the Gaussian above with edges replicated; rounded and
    // clamped; alpha kept.
    static bool sharpen(QImage& image, float intensity, const stopCheck& canContinue = {});
    // A float kernel of rows × columns (odd sides) over red, green and blue, edges replicated, the
    // result truncated to bytes (clipped to 0–255 first when clip is set); alpha kept.
    static bool convolveFloat(
        QImage& image, const float* kernel, int rows, int columns, bool clip, const stopCheck& canContinue = {});

    // The kernels above from `source` into `image`, a bitmap of the same size whose earlier bytes
    // are never read: the copy an in-place run needs first is folded into the kernel's own pass over
    // the rows, so the page is read and written once. `source` is Format_ARGB32_Premultiplied or
    // Format_RGB32 (read as opaque), and may be `image` itself; see readsAsSource.
    static bool readsAsSource(const QImage& source, const QImage& image);
    static bool grayscale(const QImage& source, QImage& image, const stopCheck& canContinue = {});
    static bool invert(const QImage& source, QImage& image, const stopCheck& canContinue = {});
    static bool colorize(
        const QImage& source, QImage& image, const colorLookup& lookup, const stopCheck& canContinue = {});
    static bool boxBlur(const QImage& source, QImage& image, const stopCheck& canContinue = {});
    static bool unsharpMask(const QImage& source, QImage& image, int bias, const stopCheck& canContinue = {});
    static bool sharpen(const QImage& source, QImage& image, float intensity, const stopCheck& canContinue = {});
    // Every row of `source` into `image` as premultiplied colour, for a step that leaves the page as
    // it is after all.
    static void copyRows(const QImage& source, QImage& image);

    // Auto level: four histograms of 256 bins (alpha, red, green, blue).
    struct histograms {
        std::array<std::array<quint64, 256>, 4> bins {}; // alpha, red, green, blue
    };
    // Also of an opaque Format_RGB32 bitmap, its alpha counted as 255.
    static histograms countHistograms(const QImage& image);
    // Ends-in stretch: per channel (alpha, red, green, blue) L is the smallest value whose cumulative
    // count exceeds low %, H the largest whose count from it upward exceeds high %; values ≤ L become
    // 0, ≥ H become 255, the ones between round((v − L) × 255 ÷ (H − L)). A percentage of 0 leaves
    // its end in place; H ≤ L leaves the channel unchanged.
    static bool endsInStretch(QImage& image, const histograms& counts, const std::array<float, 4>& lowPercent,
        const std::array<float, 4>& highPercent, const stopCheck& canContinue = {});
    static bool endsInStretch(const QImage& source, QImage& image, const histograms& counts,
        const std::array<float, 4>& lowPercent, const std::array<float, 4>& highPercent,
        const stopCheck& canContinue = {});
};
