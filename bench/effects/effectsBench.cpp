// The image effects on the comic page: each kernel in place on a bitmap already touched, against
// a plain copy of the page's bytes (F1) and a plain separable 3 × 3 box blur (F2) measured in the
// same run; the whole pipeline with all seven effects against the sum of its kernels and one fresh
// full-size bitmap; and what one pipeline run allocates.
#include "benchBoxBlur.h"
#include "benchComicPage.h"
#include "benchGoals.h"

#include "document/ReadItem.h"
#include "document/imaging/drawController.h"
#include "document/imaging/effectKernels.h"
#include "document/imaging/imageEffects.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <vector>

// Heap use of the whole program, so a pipeline run's row buffers can be measured.
namespace {
// Bytes now held, in usable block sizes. Atomic, because the operators below serve every thread of
// the program.
std::atomic<long long> heapNow { 0 };
// The highest value heapNow has reached since allSeven last set it back.
std::atomic<long long> heapPeak { 0 };

// Adds the block and raises the peak if needed. A failed exchange loads the newer peak, so the
// loop ends once another thread has noted a higher one: with now = 500 and a peak that turns from
// 400 to 600, nothing is stored.
void noteAllocated(void* p)
{
    const long long now = heapNow += static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) { }
}

// Must run before the block is freed, since its size is read from the block. The usable size is
// taken both here and on allocation, so the two cancel out even when malloc gave more than was
// asked.
void noteReleased(void* p)
{
    heapNow -= static_cast<long long>(malloc_usable_size(p));
}
} // namespace

// Replaces the global operator for the whole program; the default array form calls it as well.
// Blocks taken straight from malloc are not seen here and count only where noteAllocated is called
// for them.
void* operator new(std::size_t bytes)
{
    // new must return a distinct address even for 0 bytes, while malloc(0) may return null, which
    // would be taken for a failure here.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        throw std::bad_alloc();
    noteAllocated(p);
    return p;
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    noteReleased(p);
    std::free(p);
}

// The compiler may call this sized form instead; it goes through the plain one so that the bytes
// are still taken off the count.
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

std::atomic<long long> bitmapsMade { 0 };

// The pipeline's bitmap allocator during allSeven. It calls malloc directly, so it has to note the
// block itself. A failure returns null and counts nothing.
void* countedBitmap(std::size_t bytes)
{
    void* p = std::malloc(bytes);
    if (p) {
        ++bitmapsMade;
        noteAllocated(p);
    }
    return p;
}

void releaseCountedBitmap(void* p)
{
    if (p)
        noteReleased(p);
    std::free(p);
}

struct pageData {
    QImage page; // the input, premultiplied
    QImage working; // a bitmap of the same size, already touched
    std::size_t bytes = 0;
};

pageData& data()
{
    // Built on the first call only. The copy has its own pixels, and writing them has already
    // brought its memory in, so the kernels do not pay for first touching it.
    static pageData d = [] {
        pageData made;
        made.page = drawComicPage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        made.working = made.page.copy();
        made.bytes = std::size_t(made.page.sizeInBytes());
        return made;
    }();
    return d;
}

void resetWorking()
{
    // One memcpy is enough because both images have the same size, format and row length. bits()
    // would copy an image that shares its pixels, but nothing else holds the working one.
    std::memcpy(data().working.bits(), data().page.constBits(), data().bytes);
}

void floorCopy(benchmark::State& state)
{
    pageData& d = data();
    for (auto _ : state) {
        std::memcpy(d.working.bits(), d.page.constBits(), d.bytes);
        // Makes the compiler treat the written pixels as used, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
}

// A plain separable box blur: 16-bit sums of three rows, then of three pixels, ÷ 9.
void floorBoxBlur(benchmark::State& state)
{
    pageData& d = data();
    // Lives outside the loop, so its storage can be kept from one round to the next.
    std::vector<quint16> sums;
    for (auto _ : state) {
        benchBoxBlur(d.page, d.working, sums);
        benchmark::ClobberMemory();
    }
}

// One kernel in place on the working bitmap, reset to the page between runs outside the timing.
template <typename Kernel> void runKernel(benchmark::State& state, Kernel kernel)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The kernels overwrite their input, so without the reset each round would work on the
        // last one's result: a second invert would give the page back, and a blur would find an
        // image already smooth.
        resetWorking();
        state.ResumeTiming();
        kernel(data().working);
        benchmark::ClobberMemory();
    }
}

void grayscale(benchmark::State& state)
{
    runKernel(state, [](QImage& image) { effectKernels::grayscale(image); });
}

void invert(benchmark::State& state)
{
    runKernel(state, [](QImage& image) { effectKernels::invert(image); });
}

void colorMap(benchmark::State& state)
{
    // The lookup is made once before the loop, so only applying it to the pixels is timed.
    const auto lookup = imageEffects::colorLookupOfMap(imageEffects::getMapImageWithDict({}));
    runKernel(state, [&](QImage& image) { effectKernels::colorize(image, lookup); });
}

void autoLevel(benchmark::State& state)
{
    runKernel(state, [](QImage& image) {
        int black = 0, white = 0;
        imageEffects::autoLevelInPlace(image, { false }, { false }, &black, &white);
    });
}

void blur(benchmark::State& state)
{
    runKernel(state, [](QImage& image) { effectKernels::boxBlur(image); });
}

void unsharpMask(benchmark::State& state)
{
    runKernel(state, [](QImage& image) { effectKernels::unsharpMask(image, 1); });
}

void sharpen(benchmark::State& state)
{
    runKernel(state, [](QImage& image) { effectKernels::sharpen(image, 0.5f); });
}

// The working bitmap of a run: a fresh full-size buffer with the page copied in.
void freshBitmap(benchmark::State& state)
{
    // The kernels are timed on a bitmap that already exists, so the cost of a new one is measured
    // by itself and added to their sum in the goal for allSeven.
    for (auto _ : state) {
        const QImage made = CreateRGBABitmapContext(data().page);
        benchmark::DoNotOptimize(made.constBits());
    }
}

void allSeven(benchmark::State& state)
{
    // The item serves only to carry the settings: the pixels come from data().page, which is
    // passed in directly.
    const std::shared_ptr<ReadItem> item = ReadItem::initWithPath(
        QStringLiteral("/bench/page.png"), QStringLiteral("/bench"), nullptr, readItemFileFacts {});
    viewerItemSettings::values values;
    // Switches on all seven effects. The amounts, 0.5 for sharpen and 1 for unsharp, are those of
    // the single kernel benchmarks, so the pipeline and the sum of its parts do the same work.
    values.itemEffects = { { "isAutoLevel", true }, { "isBlur", true }, { "isSharpen", true },
        { "coreSharpenBias", 0.5 }, { "isUnsharpen", true }, { "unsharpenBias", 1 }, { "isGrayscale", true },
        { "isInvertColor", true }, { "isColorize", true }, { "isColorizeAffectToColor", false } };
    values.colorMap = imageEffects::getMapImageWithDict(values.itemEffects);
    const auto settings = std::make_shared<viewerItemSettings>(values);
    item->setItemSettings(settings);
    // The pipeline's bitmaps go through the counting functions from here until the former
    // allocator is put back after the loop.
    const effectBitmapAllocator previous = setEffectBitmapAllocator({ &countedBitmap, &releaseCountedBitmap });
    // The library calls this function several times, for its trial runs and repetitions, so the
    // count restarts with each call and is divided by that call's own iterations.
    bitmapsMade = 0;
    long long rowBuffers = 0;
    for (auto _ : state) {
        const long long before = heapNow.load();
        // Lowers the peak to the present use, so that it shows this run alone. The result of the
        // round before is already released at this point.
        heapPeak = before;
        const QImage out
            = drawController::newEffectImage(data().page, item.get(), drawController::effectCategoryThumbnail);
        benchmark::DoNotOptimize(out.constBits());
        // What the peak holds beyond the start and one full bitmap. Starting at 50,000,000 with a
        // page of 24,000,000, a peak of 75,000,000 leaves 1,000,000 for the row buffers. The worst
        // round is kept.
        rowBuffers = std::max(rowBuffers, heapPeak.load() - before - static_cast<long long>(data().bytes));
    }
    setEffectBitmapAllocator(previous);
    state.counters["bitmapsPerRun"] = double(bitmapsMade.load()) / double(state.iterations());
    state.counters["rowBufferBytes"] = double(rowBuffers);
}

constexpr int repeats = 5;

} // namespace

BENCHMARK(floorCopy)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(floorBoxBlur)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(grayscale)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(invert)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(colorMap)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(autoLevel)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(blur)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(unsharpMask)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(sharpen)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(freshBitmap)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(allSeven)->Unit(benchmark::kMillisecond)->Repetitions(repeats);

int main(int argc, char** argv)
{
    // The platform is chosen when the application object is made, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Draws the page now, so that no benchmark has it in its time.
    data();
    constexpr benchFigure fastest = benchFigure::fastestRealTime;
    // Kernels that treat pixels one by one are held against the plain copy, those that read
    // neighbours against the plain blur. With a floorBoxBlur of 10 ms, blur may take 13 ms.
    benchGoalReporter reporter({
        { "grayscale", "floorCopy", 12, fastest },
        { "invert", "floorCopy", 12, fastest },
        { "colorMap", "floorCopy", 12, fastest },
        { "autoLevel", "floorCopy", 20, fastest },
        { "blur", "floorBoxBlur", 1.3, fastest },
        { "unsharpMask", "floorBoxBlur", 2, fastest },
        { "sharpen", "floorBoxBlur", 10, fastest },
    });
    reporter.addGoal(
        "allSeven / (the seven kernels + freshBitmap)",
        [](const benchGoalReporter& r) -> std::optional<double> {
            double parts = 0;
            for (const char* name :
                { "autoLevel", "blur", "sharpen", "unsharpMask", "grayscale", "invert", "colorMap", "freshBitmap" }) {
                // A part without a figure, for instance one left out by a filter, gives no result
                // at all, since a sum that lacks it would make the pipeline look too slow.
                const std::optional<double> t = r.figure(name, benchFigure::fastestRealTime);
                if (!t)
                    return std::nullopt;
                parts += *t;
            }
            const std::optional<double> whole = r.figure("allSeven", benchFigure::fastestRealTime);
            if (!whole || parts <= 0)
                return std::nullopt;
            // With parts adding up to 100 ms, a pipeline of 108 ms gives 1.08 and stays within
            // 1.1.
            return *whole / parts;
        },
        1.1);
    // Exactly one: the figure is how far the count is from one.
    reporter.addGoal(
        "|full-size bitmaps per pipeline run - 1|",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const std::optional<double> made = r.counter("allSeven", "bitmapsPerRun");
            if (!made)
                return std::nullopt;
            // The distance catches both directions: two bitmaps per run and none both give 1,
            // above the limit of 0.
            return std::abs(*made - 1.0);
        },
        0);
    // The limit is 2 MiB, or 2,097,152 bytes, for the worst round, whatever the size of the page,
    // whose own bitmap has been taken off already.
    reporter.addGoal(
        "row buffers of one pipeline run (bytes)",
        [](const benchGoalReporter& r) { return r.counter("allSeven", "rowBufferBytes"); }, 2.0 * 1024 * 1024);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
