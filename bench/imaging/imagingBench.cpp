/*
 * Measures full decoding and thumbnailing of a JPEG through imageSource against direct TurboJPEG
 * calls on the same bytes, and provides main for the imaging benchmarks. Speed goals and counter
 * goals collect in two lists during static initialisation, before main starts. main passes the
 * speed goals to the reporter, adds a lambda for each counter goal that looks up its counter, and
 * then runs the registered benchmarks. The page is encoded once and shared.
 */
#include "imagingBenchGoals.h"

#include "benchComicPage.h"

#include "document/imaging/imageSource.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <memory>

std::vector<imagingBenchGoal>& imagingBenchGoals()
{
    // A local static is built on first call. Goals are registered from the static initialisers of
    // several source files, whose order is not fixed, so a plain global vector could be used
    // before it was constructed.
    static std::vector<imagingBenchGoal> goals;
    return goals;
}

bool addImagingBenchGoal(const std::string& measured, const std::string& floor, double maxRatio)
{
    imagingBenchGoals().push_back({ measured, floor, maxRatio });
    return true;
}

std::vector<imagingCounterGoal>& imagingCounterGoals()
{
    static std::vector<imagingCounterGoal> goals;
    return goals;
}

bool addImagingCounterGoal(
    const std::string& what, const std::string& benchmark, const std::string& counter, double limit)
{
    imagingCounterGoals().push_back({ what, benchmark, counter, limit });
    return true;
}

namespace {

std::string encodePage()
{
    const QImage page = drawComicPage();
    tjhandle h = tjInitCompress();
    // A null buffer lets TurboJPEG allocate the output itself and report its length in size. Such
    // a buffer must be released with tjFree, after the bytes have been copied out.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(h, page.constBits(), page.width(), int(page.bytesPerLine()), page.height(), TJPF_BGRX, &jpeg, &size,
        TJSAMP_420, 90, 0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(h);
    // APP1 "Exif" with IFD0 orientation 6, right after SOI, so thumbnails must turn the page.
    static const unsigned char app1[] = { 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0,
        0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0 };
    // Offset 2 skips the two-byte start-of-image marker, which has to stay first in the file.
    bytes.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
    return bytes;
}

QByteArray pageBytes()
{
    return QByteArray::fromStdString(benchPageJpeg());
}

// The handle is made once, but reading the header, allocating the buffer and decoding are timed on
// each pass. The buffer for 2000 x 3000 pixels takes 24,000,000 bytes and is not zeroed, so the
// floor has no clearing cost.
void floorTjDecompressFull(benchmark::State& state)
{
    const std::string& jpeg = benchPageJpeg();
    tjhandle h = tjInitDecompress();
    for (auto _ : state) {
        int w = 0, ht = 0, sub = 0, cs = 0;
        tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &ht, &sub, &cs);
        // The size_t cast comes first so that the whole product is computed in the wider type.
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(w) * ht * 4]);
        tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), buffer.get(), w, w * 4, ht,
            TJPF_BGRA, 0);
        benchmark::DoNotOptimize(buffer.get());
    }
    tjDestroy(h);
}

void imageSourceFullDecode(benchmark::State& state)
{
    const QByteArray bytes = pageBytes();
    for (auto _ : state) {
        // A new source on each pass keeps anything one source may cache from shortening the next
        // decode.
        const auto source = imageSource::create(bytes, QStringLiteral("public.jpeg"));
        const QImage image = source ? source->imageAt(0) : QImage();
        // The size is that of the stored pixels, not turned by the EXIF orientation. A source that
        // could not be created gives a null image, which fails here too.
        if (image.size() != QSize(2000, 3000)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

void floorTjDecompressEighth(benchmark::State& state)
{
    const std::string& jpeg = benchPageJpeg();
    tjhandle h = tjInitDecompress();
    const tjscalingfactor eighth { 1, 8 };
    for (auto _ : state) {
        int w = 0, ht = 0, sub = 0, cs = 0;
        tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &ht, &sub, &cs);
        // TJSCALED rounds up; here 2000 x 3000 becomes exactly 250 x 375. The buffer and the row
        // length must use these scaled sizes, because the decoder picks its scale from them.
        const int sw = TJSCALED(w, eighth), sh = TJSCALED(ht, eighth);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(sw) * sh * 4]);
        tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), buffer.get(), sw, sw * 4, sh,
            TJPF_BGRA, 0);
        benchmark::DoNotOptimize(buffer.get());
    }
    tjDestroy(h);
}

void imageSourceThumbnail256(benchmark::State& state)
{
    const QByteArray bytes = pageBytes();
    for (auto _ : state) {
        const auto source = imageSource::create(bytes, QStringLiteral("public.jpeg"));
        // Turned on its side the page is 3000 x 2000, so a width of 256 gives a height of 170.67.
        // Either rounding, 170 or 171, is accepted.
        const QImage thumb = source ? source->thumbnailAt(0, 256, true) : QImage();
        // Orientation 6 turns the 2:3 page on its side.
        if (thumb.width() != 256 || thumb.height() < 170 || thumb.height() > 171) {
            state.SkipWithError("thumbnail failed");
            break;
        }
        benchmark::DoNotOptimize(thumb.constBits());
    }
}

// The first call returns true, so && goes on to the second and both goals are registered. The
// names must match the benchmark functions; a ratio of 1.15 lets a 20 ms floor become 23 ms.
const bool decodeGoals = addImagingBenchGoal("imageSourceFullDecode", "floorTjDecompressFull", 1.15)
    && addImagingBenchGoal("imageSourceThumbnail256", "floorTjDecompressEighth", 1.15);

} // namespace

const std::string& benchPageJpeg()
{
    // Encoded on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string bytes = encodePage();
    return bytes;
}

BENCHMARK(floorTjDecompressFull)->Unit(benchmark::kMillisecond);
BENCHMARK(imageSourceFullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(floorTjDecompressEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(imageSourceThumbnail256)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    (void)decodeGoals;
    // Printing the size also forces the page to be encoded before any benchmark starts.
    std::printf("page JPEG: %zu bytes\n", benchPageJpeg().size());
    benchGoalReporter reporter(imagingBenchGoals());
    for (const imagingCounterGoal& goal : imagingCounterGoals()) {
        // The lambda copies the goal and reads the counter from the reporter it is given, since no
        // counter has a value yet at this point.
        reporter.addGoal(
            goal.what, [goal](const benchGoalReporter& r) { return r.counter(goal.benchmark, goal.counter); },
            goal.limit);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
