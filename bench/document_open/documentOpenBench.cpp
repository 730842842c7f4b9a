/*
 * Measures the opening of documents against floors taken in the same run: a page decode against
 * bare TurboJPEG, a PDF of 1000 pages against Poppler's load alone, and a folder of 10,000 images
 * against one of 1000. It also measures the heap an opened folder holds per page. The input files
 * come from the shared documentOpenData; the page and the PDF are made before the benchmarks
 * start, and a folder before the timed loop that first needs it. The opening benchmarks build a
 * group through openBenchGroup, check the viewer's status and the item count, and close the group
 * untimed. main passes the ratios and the heap limit to one reporter, whose result becomes the
 * exit code.
 */
#include "benchGoals.h"
#include "benchReadGroup.h"
#include "documentOpenData.h"

#include "document/ReadItem.h"
#include "document/documentViewerInterface.h"
#include "document/readItemSourceGroup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poppler-qt6.h>
#include <turbojpeg.h>

#include <cstdio>
#include <vector>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void floorTjDecompress(benchmark::State& state)
{
    // The path is fetched and the decoder made once, while the file is read again in each round,
    // so the floor is a read plus a decompression.
    const QString path = documentOpenData::shared().pageJpeg();
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        const QByteArray bytes = readFile(path);
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), &width,
            &height, &subsampling, &colorspace);
        // Four bytes per BGRA pixel: 2000 x 3000 x 4 is 24,000,000 bytes. The cast makes the whole
        // product a size_t. The buffer is new and zero-filled in each round, so that cost is part
        // of the floor. The pitch of 0 below means rows packed without gaps.
        std::vector<unsigned char> pixels(size_t(width) * height * 4);
        if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(),
                pixels.data(), width, 0, height, TJPF_BGRA, 0)
            != 0)
            state.SkipWithError("tjDecompress2 failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
}

void pageDecode(benchmark::State& state)
{
    const QString path = documentOpenData::shared().pageJpeg();
    std::shared_ptr<ReadItem> page
        = ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
    for (auto _ : state) {
        page->makeImageDataWithReplace(true);
        // 2000 x 3000 is the size at which the page was drawn, so an empty or scaled-down image
        // stops the benchmark instead of passing as a fast decode.
        if (page->imageData().size() != QSize(2000, 3000))
            state.SkipWithError("the page did not decode");
    }
}

void floorPopplerLoad(benchmark::State& state)
{
    const QString path = documentOpenData::shared().pdf1000();
    for (auto _ : state) {
        // The document is destroyed at the end of each round with the clock running, so the floor
        // holds the load and the release.
        std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
        if (!document || document->numPages() != 1000)
            state.SkipWithError("Poppler could not load the document");
    }
}

void openPdf1000(benchmark::State& state)
{
    const QString path = documentOpenData::shared().pdf1000();
    // Declared before the loop, the viewer serves every round and outlives the groups opened with
    // it.
    benchOpeningViewer viewer;
    for (auto _ : state) {
        std::shared_ptr<readItemSourceGroup> group = openBenchGroup({ path }, viewer);
        if (viewer.status != loadingStatusReady || group->numberOfItems() != 1000)
            state.SkipWithError("the PDF did not open");
        state.PauseTiming();
        closeBenchGroup(group);
        state.ResumeTiming();
    }
}

void openFolder(benchmark::State& state)
{
    // The argument given at registration, 1000 or 10000, which also becomes the part of the name
    // after the slash in the goals.
    const int images = int(state.range(0));
    // A folder asked for the first time is written here, before the loop, so making its files is
    // not timed.
    const QString folder = documentOpenData::shared().folderOf(images);
    benchOpeningViewer viewer;
    for (auto _ : state) {
        std::shared_ptr<readItemSourceGroup> group = openBenchGroup({ folder }, viewer);
        if (viewer.status != loadingStatusReady || group->numberOfItems() != images)
            state.SkipWithError("the folder did not open");
        state.PauseTiming();
        closeBenchGroup(group);
        state.ResumeTiming();
    }
}

// Heap held per page of an opened folder of 10,000 images; no page may hold image data.
void heldBytesPerPage(benchmark::State& state)
{
    constexpr int images = 10000;
    const QString folder = documentOpenData::shared().folderOf(images);
    benchOpeningViewer viewer;
    openBenchGroup({ folder }, viewer).reset(); // warm the allocator and the caches
    for (auto _ : state) {
        malloc_trim(0);
        // uordblks counts the bytes in blocks now handed out, so freed memory that malloc keeps
        // for later does not show as growth.
        const size_t before = mallinfo2().uordblks;
        std::shared_ptr<readItemSourceGroup> group = openBenchGroup({ folder }, viewer);
        // Lets work queued during the opening run first, so what it allocates is counted too.
        QCoreApplication::processEvents();
        const size_t after = mallinfo2().uordblks;
        // The values are made double before subtracting because a size_t difference would wrap if
        // the heap had shrunk. A growth of 15,000,000 bytes over 10,000 images gives 1500 per
        // page, within the limit of 2000.
        const double perPage = (double(after) - double(before)) / images;
        state.counters["bytesPerPage"] = perPage;
        for (qint64 i = 0; i < group->numberOfItems(); ++i) {
            if (group->itemAtIndex(i)->hasImageData()) {
                state.SkipWithError("a page holds image data after opening");
                break;
            }
        }
    }
}

// Each entry names a benchmark, the one it is measured against and the highest ratio. Ten times
// the images may take 12 times as long, which allows nearly linear growth: quadratic work would
// come out near 100.
const std::vector<benchGoal> goals = {
    { "pageDecode", "floorTjDecompress", 1.2 },
    { "openPdf1000", "floorPopplerLoad", 1.5 },
    { "openFolder/10000", "openFolder/1000", 12.0 },
};

} // namespace

// The short runs are repeated and compared by their medians, which a busy machine disturbs least.
BENCHMARK(floorTjDecompress)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(pageDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(floorPopplerLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openPdf1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openFolder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The result is a heap size and not a time, so one round is enough.
BENCHMARK(heldBytesPerPage)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Must be set before the application object is made, which picks its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Makes the page and the PDF now, outside all timing. It has to follow the application object,
    // since drawing text needs one.
    documentOpenData::shared();
    benchGoalReporter reporter(goals);
    // The heap figure is a counter and not a ratio of times, so it is looked up by benchmark and
    // counter name; both must match the strings used in heldBytesPerPage.
    reporter.addGoal(
        "heap per page of an opened book, bytes",
        [](const benchGoalReporter& r) { return r.counter("heldBytesPerPage", "bytesPerPage"); }, 2000);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
