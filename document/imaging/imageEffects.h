#pragma once

#include <QImage>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

// Where the working bitmaps of the effects get their memory. Tests and benchmarks swap it to refuse
// or count allocations; release must free what allocate gave.
struct effectBitmapAllocator {
    void* (*allocate)(std::size_t bytes) = nullptr;
    void (*release)(void* buffer) = nullptr;
};

// The allocator in use; the default is malloc and free.
effectBitmapAllocator currentEffectBitmapAllocator();
// Installs allocator (nullptr functions restore the default) and answers the one it replaced.
effectBitmapAllocator setEffectBitmapAllocator(const effectBitmapAllocator& allocator);

// A working bitmap of source's pixel size (Format_ARGB32_Premultiplied, rows of width × 4 bytes)
// over one buffer from the effects allocator, with source drawn into it. A null image when a side
// is zero, or when the buffer is refused: then "Context not created!" goes to the standard error stream.
// A spare bitmap of the same layout that nothing else shares is drawn over instead of taking a new
// buffer: pages re-made over and over keep their memory warm rather than touching fresh pages.
QImage CreateRGBABitmapContext(const QImage& source, QImage spare = QImage());
// The same bitmap with nothing drawn into it yet, for a kernel that writes every pixel from source.
QImage newEffectBitmapLike(const QImage& source, QImage spare = QImage());

// The image effects as operations on whole bitmaps: each answers a new bitmap and leaves its input
// alone (the pipeline in drawController runs the same kernels in place on one working bitmap).
// A null image means none.
class imageEffects {
public:
    imageEffects() = delete;

    // The result of auto level: the new bitmap and the black and white points used (0–255).
    struct autoLevelResult {
        QImage image;
        int blackPoint = 0;
        int whitePoint = 255;
    };
    // How an auto-level pass on a working bitmap ended.
    enum class autoLevelOutcome { stretched, noRange, stopped };

    // blackPointValue / whitePointValue: [true, value] for a manual point, [false] to find it.
    // strength is accepted and not used. None when the image has no range to stretch.
    static std::optional<autoLevelResult> newAutoLevelImage(
        const QImage& image, const QVariantList& blackPointValue, const QVariantList& whitePointValue, float strength);
    // The same on a working bitmap in place; black and white receive the points used when stretched.
    static autoLevelOutcome autoLevelInPlace(QImage& image, const QVariantList& blackPointValue,
        const QVariantList& whitePointValue, int* black, int* white, const std::function<bool()>& canContinue = {});
    // The same from source into image as the source forms of effectKernels do; a source with no
    // range is copied over unchanged.
    static autoLevelOutcome autoLevel(const QImage& source, QImage& image, const QVariantList& blackPointValue,
        const QVariantList& whitePointValue, int* black, int* white, const std::function<bool()>& canContinue = {});

    static QImage newUnsharpenImage(const QImage& image, int sharpenBias);
    static QImage newVimageSharpen(
        const QImage& image, const std::array<qint16, 9>& kernel, int divisor, int sharpenBias);
    static QImage newBlurImageVdsp(const QImage& image);
    // sizeCode 0: 3 × 3; 1: 5 × 5; 2: rows × columns. Bitmaps with a side of 9 pixels or less come back unchanged.
    static QImage newIimageByApplyingMatrix(const float* kernel, int sizeCode, bool clipValues, const QImage& source);
    static QImage newImageByApplyingMatrix(
        const float* kernel, int sizeCode, int matrixRows, int matrixCols, bool clipValues, const QImage& source);
    static QImage newGrayscaleFromImage(const QImage& image);
    static QImage newSharpenImageCoreImageFilter(const QImage& image, float sharpenBias);
    static QImage newInvertColorImage(const QImage& image);
    // The 256 × 2 colour map of the colorize colours in effects: column x is t = x ÷ 255 along
    // black, the four colours and white at 0, 0.2, 0.4, 0.6, 0.8 and 1. A colour that does not
    // unarchive takes its key's registered default.
    static QImage getMapImageWithDict(const QVariantMap& effects);
    // skipColoredSource: a page whose centre is coloured (or too small to judge) comes back as it is.
    static QImage newColorizeImage(const QImage& image, const QImage& colorizeMap, bool skipColoredSource);

    // Whether colorize with the skip flag leaves image as it is.
    static bool shouldSkipColorize(const QImage& image);
    // The first row of a colour map as the lookup table of the colorize kernel.
    static std::array<std::array<quint8, 3>, 256> colorLookupOfMap(const QImage& colorizeMap);
    // Saturation at or below this counts as an uncoloured page.
    static constexpr float uncolouredSaturation = 0.02f;
    // The weights of red, green and blue in a gray level: auto level measures with them, and a
    // black or white point picked on a page reads its level with them, so the two agree.
    static constexpr float grayWeightRed = 0.30f;
    static constexpr float grayWeightGreen = 0.59f;
    static constexpr float grayWeightBlue = 0.11f;
};
