#include "document/imaging/sharpenRows.h"

#include <algorithm>
#include <array>
#include <cmath>

// The same loop bodies are built twice: for the baseline instruction set and for AVX2. AVX2 brings no
// fused multiply-add and no sum is reordered without -ffast-math, so both builds round alike.
#if defined(__x86_64__)
#define TAVRIN_SHARPEN_AVX2 1
#endif

namespace {

// The row arithmetic of the sharpen filter, named apart from the other kernels' helpers that may
// share a translation unit with it.
struct sharpenLoops {
    static constexpr int taps = sharpenRows::taps;
    static constexpr int half = sharpenRows::half;
    static constexpr int colours = sharpenRows::colours;
    // Pixels of a row sharpened at a time: their blurred floats stay in the first-level cache
    // between the pass that makes them and the one that reads them.
    static constexpr int tilePixels = 256;

    // The sharpened value below is truncated to an int, which this bound keeps it within.
    static_assert(effectKernels::maximumSharpenIntensity <= 1.0e6f);

    static const float* weights()
    {
        static const std::array<float, taps> w = [] {
            std::array<float, taps> made {};
            const double sigma = effectKernels::sharpenSigma;
            double total = 0;
            for (int k = -half; k <= half; ++k)
                total += std::exp(-double(k * k) / (2 * sigma * sigma));
            for (int k = -half; k <= half; ++k)
                made[k + half] = float(std::exp(-double(k * k) / (2 * sigma * sigma)) / total);
            return made;
        }();
        return w.data();
    }

    // The symmetric 17-tap sum down a column: out[i] = w[8]·c[i] + Σ w[8 + k]·(above[k − 1][i] +
    // below[k − 1][i]), k = 1 … 8, added in that order, from rows k above and below the centre row c.
    [[gnu::always_inline]] static inline void tapsAcross(float* __restrict out, const float* __restrict c,
        const float* const* above, const float* const* below, const float* w, int count)
    {
        const float* __restrict n1 = above[0];
        const float* __restrict n2 = above[1];
        const float* __restrict n3 = above[2];
        const float* __restrict n4 = above[3];
        const float* __restrict n5 = above[4];
        const float* __restrict n6 = above[5];
        const float* __restrict n7 = above[6];
        const float* __restrict n8 = above[7];
        const float* __restrict f1 = below[0];
        const float* __restrict f2 = below[1];
        const float* __restrict f3 = below[2];
        const float* __restrict f4 = below[3];
        const float* __restrict f5 = below[4];
        const float* __restrict f6 = below[5];
        const float* __restrict f7 = below[6];
        const float* __restrict f8 = below[7];
        const float w0 = w[8], w1 = w[9], w2 = w[10], w3 = w[11], w4 = w[12], w5 = w[13], w6 = w[14], w7 = w[15],
                    w8 = w[16];
        for (int i = 0; i < count; ++i)
            out[i] = w0 * c[i] + w1 * (n1[i] + f1[i]) + w2 * (n2[i] + f2[i]) + w3 * (n3[i] + f3[i])
                + w4 * (n4[i] + f4[i]) + w5 * (n5[i] + f5[i]) + w6 * (n6[i] + f6[i]) + w7 * (n7[i] + f7[i])
                + w8 * (n8[i] + f8[i]);
    }

    // The same sum along a row of one colour: the neighbours k to the left and right of c[i].
    [[gnu::always_inline]] static inline void tapsAlong(
        float* __restrict out, const float* __restrict c, const float* w, int count)
    {
        const float w0 = w[8], w1 = w[9], w2 = w[10], w3 = w[11], w4 = w[12], w5 = w[13], w6 = w[14], w7 = w[15],
                    w8 = w[16];
        for (int i = 0; i < count; ++i)
            out[i] = w0 * c[i] + w1 * (c[i - 1] + c[i + 1]) + w2 * (c[i - 2] + c[i + 2]) + w3 * (c[i - 3] + c[i + 3])
                + w4 * (c[i - 4] + c[i + 4]) + w5 * (c[i - 5] + c[i + 5]) + w6 * (c[i - 6] + c[i + 6])
                + w7 * (c[i - 7] + c[i + 7]) + w8 * (c[i - 8] + c[i + 8]);
    }

    // The pixels of one colour within half of a row's end, where the window passes the end: the plain
    // sum Σ w[k]·padded[x + k], k = 0 … 16, from 0 upward, for count (at most half) pixels from x.
    [[gnu::always_inline]] static inline void tapsAtEnd(
        float* __restrict out, const float* __restrict padded, const float* w, int x, int count)
    {
        float sums[half] = {};
        for (int k = 0; k < taps; ++k) {
            const float wk = w[k];
            for (int p = 0; p < count; ++p)
                sums[p] += wk * padded[x + p + k];
        }
        for (int p = 0; p < count; ++p)
            out[x + p] = sums[p];
    }

    // The Gaussian along a row, one colour plane after the other.
    [[gnu::always_inline]] static inline void horizontal(
        const quint32* __restrict row, int width, float* __restrict padded, float* __restrict out, const float* w)
    {
        const int inner0 = std::min(half, width), inner1 = std::max(inner0, width - half);
        for (int c = 0; c < colours; ++c) {
            // The colour as floats, with the end pixels repeated half times past each end.
            const int shift = 8 * c;
            float* const values = padded + half;
            for (int x = 0; x < width; ++x)
                values[x] = float(int((row[x] >> shift) & 0xffu));
            for (int k = 1; k <= half; ++k) {
                values[-k] = values[0];
                values[width - 1 + k] = values[width - 1];
            }
            float* const plane = out + qsizetype(c) * width;
            tapsAlong(plane + inner0, values + inner0, w, inner1 - inner0);
            tapsAtEnd(plane, padded, w, 0, inner0);
            tapsAtEnd(plane, padded, w, inner1, width - inner1);
        }
    }

    // count pixels: in + intensity × (in − blurred) for each colour, rounded and clamped, then
    // lowered to the pixel's alpha, which is kept. in may be out itself: each pixel is read before
    // it is written, and the compiler's overlap check lets the vector loop take that case.
    [[gnu::always_inline]] static inline void sharpened(
        quint32* out, const quint32* in, const float* __restrict blurred, int count, float intensity, quint32 fill)
    {
        const float* __restrict b0 = blurred;
        const float* __restrict b1 = blurred + tilePixels;
        const float* __restrict b2 = blurred + 2 * tilePixels;
        // Truncated first and clamped as an int, which gives the byte clamping the float would and
        // vectorises to integer minimum and maximum.
        auto colour = [intensity](int value, float blurredValue) {
            const float v = float(value) + intensity * (float(value) - blurredValue) + 0.5f;
            return quint32(std::clamp(int(v), 0, 255));
        };
        for (int x = 0; x < count; ++x) {
            const quint32 p = in[x] | fill, a = p >> 24;
            const quint32 blue = std::min(colour(int(p & 0xffu), b0[x]), a);
            const quint32 green = std::min(colour(int((p >> 8) & 0xffu), b1[x]), a);
            const quint32 red = std::min(colour(int((p >> 16) & 0xffu), b2[x]), a);
            out[x] = (a << 24) | (red << 16) | (green << 8) | blue;
        }
    }

    // The Gaussian down the window and the sharpened row, a tile of pixels at a time.
    [[gnu::always_inline]] static inline void sharpen(const float* const* window, const quint32* in, quint32* out,
        int width, float intensity, quint32 fill, const float* w)
    {
        alignas(32) float blurred[colours * tilePixels];
        for (int begin = 0; begin < width; begin += tilePixels) {
            const int n = std::min(tilePixels, width - begin);
            for (int c = 0; c < colours; ++c) {
                const qsizetype at = qsizetype(c) * width + begin;
                std::array<const float*, half> above {}, below {};
                for (int k = 1; k <= half; ++k) {
                    above[k - 1] = window[half - k] + at;
                    below[k - 1] = window[half + k] + at;
                }
                tapsAcross(blurred + c * tilePixels, window[half] + at, above.data(), below.data(), w, n);
            }
            sharpened(out + begin, in + begin, blurred, n, intensity, fill);
        }
    }

    static void horizontalBaseline(const quint32* row, int width, float* scratch, float* out)
    {
        horizontal(row, width, scratch, out, weights());
    }
    static void sharpenBaseline(
        const float* const* window, const quint32* in, quint32* out, int width, float intensity, quint32 fill)
    {
        sharpen(window, in, out, width, intensity, fill, weights());
    }
#ifdef TAVRIN_SHARPEN_AVX2
    [[gnu::target("avx2")]] static void horizontalAvx2(const quint32* row, int width, float* scratch, float* out)
    {
        horizontal(row, width, scratch, out, weights());
    }
    [[gnu::target("avx2")]] static void sharpenAvx2(
        const float* const* window, const quint32* in, quint32* out, int width, float intensity, quint32 fill)
    {
        sharpen(window, in, out, width, intensity, fill, weights());
    }
#endif
};

} // namespace

const sharpenRows::loops& sharpenRows::baseline()
{
    static const loops plain { &sharpenLoops::horizontalBaseline, &sharpenLoops::sharpenBaseline };
    return plain;
}

const sharpenRows::loops& sharpenRows::fastest()
{
    static const loops& chosen = []() -> const loops& {
#ifdef TAVRIN_SHARPEN_AVX2
        static const loops avx2 { &sharpenLoops::horizontalAvx2, &sharpenLoops::sharpenAvx2 };
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return avx2;
#endif
        return baseline();
    }();
    return chosen;
}
