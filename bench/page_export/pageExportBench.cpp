/*
 * Measures how a comic page is turned into data for saving or the pasteboard, with a separate
 * yardstick for each way. Rewriting the orientation of the JPEG bytes may take a tenth of a full
 * libjpeg-turbo decode, and a turned page written as PNG may take 1.15 times what Qt needs for the
 * same job. The last benchmark counts copies of the file's bytes and not time. All of them draw on
 * one shared page, made at first use and kept in a temporary folder.
 */
#include "benchComicPage.h"
#include "benchGoals.h"
#include "benchNoisyJpeg.h"

#include "document/ReadItem.h"
#include "document/imaging/drawController.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "document/pageMimeData.h"
#include "document/pageSaveData.h"
#include "document/readItemCodes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTransform>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>

namespace {

// The 2000 × 3000 page as a scan-sized JPEG (about 1.5 MB) in a folder of its own.
struct exportPage {
    // QTemporaryDir deletes the folder when this object goes, so the object must outlive the calls
    // to decoded(), which read the file again.
    QTemporaryDir dir;
    QByteArray jpeg;
    QString path;

    exportPage()
    {
        QImage page = drawComicPage();
        benchAddGrain(page, 7, 6);
        jpeg = benchEncodeJpeg(page, 90);
        path = dir.filePath(QStringLiteral("page.jpg"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(jpeg);
    }
    std::shared_ptr<ReadItem> decoded(int transformation) const
    {
        // Each call makes a new item, so a transformation set for one benchmark does not carry
        // over to another.
        auto item = ReadItem::initWithPath(path, dir.path(), nullptr, readItemFileFacts::read(path));
        item->makeImageDataWithReplace(true);
        item->setTransformation(transformation);
        return item;
    }
};

const exportPage& sharedPage()
{
    // Built at the first call, which comes from a running benchmark and therefore after main has
    // made its QGuiApplication.
    static const exportPage page;
    return page;
}

void BM_orientationRewrite(benchmark::State& state)
{
    const QByteArray& jpeg = sharedPage().jpeg;
    for (auto _ : state)
        benchmark::DoNotOptimize(pageSaveData::withOrientation(jpeg, transformationTurnClockwise));
    state.counters["bytes"] = double(jpeg.size());
}
BENCHMARK(BM_orientationRewrite)->Unit(benchmark::kMillisecond);

void BM_turboJpegDecode(benchmark::State& state)
{
    const QByteArray& jpeg = sharedPage().jpeg;
    tjhandle handle = tjInitDecompress();
    // Four bytes per pixel: 2000 × 3000 × 4 is 24,000,000 bytes. The size is fixed here, so it
    // must be changed along with the page's dimensions.
    std::vector<unsigned char> pixels(size_t(2000) * 3000 * 4);
    for (auto _ : state) {
        // A pitch of 0 means rows are packed without padding, 8,000 bytes each here.
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()), jpeg.size(), pixels.data(), 2000,
            0, 3000, TJPF_BGRX, 0);
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
}
BENCHMARK(BM_turboJpegDecode)->Unit(benchmark::kMillisecond);

void BM_pageAsPng(benchmark::State& state)
{
    // Decoding happens before the loop, leaving only the conversion to be timed. The turn is set
    // on the item, so it is part of that conversion.
    const std::shared_ptr<ReadItem> page = sharedPage().decoded(transformationTurnClockwise);
    for (auto _ : state)
        benchmark::DoNotOptimize(drawController::convertDataFromItem(page.get(), pngTypeIdentifier, {}, {}));
}
BENCHMARK(BM_pageAsPng)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

void BM_qtTurnAndPng(benchmark::State& state)
{
    // Left as stored, because the quarter turn is done with Qt inside the timed loop to match the
    // work of BM_pageAsPng.
    const std::shared_ptr<ReadItem> page = sharedPage().decoded(transformationAsStored);
    const QImage image = page->imageData();
    for (auto _ : state) {
        const QImage turned = image.transformed(QTransform().rotate(90));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(turned);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_qtTurnAndPng)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// Every type of a folder JPEG answered: the page keeps no copy, and the pasteboard data one, shared by
// every read.
void BM_everyTypeOfAFolderJpeg(benchmark::State& state)
{
    double copies = 0;
    for (auto _ : state) {
        const std::shared_ptr<ReadItem> page = sharedPage().decoded(transformationAsStored);
        pageMimeData data(page);
        for (const QString& type : data.formats())
            benchmark::DoNotOptimize(data.data(type));
        // Both results are held at once, so equal addresses below prove a shared buffer and not a
        // freed one used again.
        const QByteArray first = data.data(pageSaveData::pasteboardType);
        const QByteArray second = data.data(pageSaveData::pasteboardType);
        // Starts at one for the pasteboard data, adds one if the page still holds the file's bytes
        // and one if the two reads have different buffers. The goal of 1 is met only when neither
        // is added; the worst result is 3.
        copies = 1 + (page->originalFileData().isEmpty() ? 0 : 1) + (first.constData() == second.constData() ? 0 : 1);
    }
    state.counters["copies"] = copies;
}
BENCHMARK(BM_everyTypeOfAFolderJpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The names include the iteration and repetition suffixes that Google Benchmark appends, so
    // they must follow the registrations above.
    benchGoalReporter reporter({
        { "BM_orientationRewrite", "BM_turboJpegDecode", 0.1, benchFigure::fastestRealTime },
        { "BM_pageAsPng/iterations:3/repeats:3", "BM_qtTurnAndPng/iterations:3/repeats:3", 1.15,
            benchFigure::fastestRealTime },
    });
    // An absolute limit on a counter, with no second benchmark to compare against.
    reporter.addGoal(
        "copies of a folder JPEG's bytes",
        [](const benchGoalReporter& r) { return r.counter("BM_everyTypeOfAFolderJpeg/iterations:1", "copies"); }, 1);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
