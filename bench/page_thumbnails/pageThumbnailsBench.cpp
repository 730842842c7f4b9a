// Page thumbnails as the viewer makes them, against the decoder's own floor in the same run.
#include "benchComicPage.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchReadGroup.h"

#include "document/ReadItem.h"
#include "document/imaging/compressedImage.h"
#include "document/imaging/jpegDecoder.h"
#include "document/imaging/thumbnailCache.h"
#include "document/makeThumbnailer.h"
#include "document/readItemSourceGroup.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QBuffer>
#include <QDateTime>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <zip.h>

#include <sched.h>

#include <atomic>

namespace {

// Encodes into memory through a buffer that has to be open for writing before save can use it. A
// different quality gives different bytes for the same picture, which makeBook uses to vary its
// pages.
QByteArray jpegOf(const QImage& image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Drawn and encoded on the first call, then kept, so the thumbnail benchmarks and their floors
// decode exactly the same bytes.
const QByteArray& comicJpeg()
{
    static const QByteArray bytes = jpegOf(drawComicPage());
    return bytes;
}

// An archive page whose source hands over fixed bytes.
class fixedEntry : public ReadItemDelegate {
public:
    explicit fixedEntry(QByteArray bytes)
        : m_bytes(std::move(bytes))
    { }
    // The bytes are handed over before the call returns, so the caller's timing includes their
    // processing. Every make type other than readItemMakeThumbnail is treated as a request for the
    // page image.
    bool makeDataFromArchiveItem(ReadItem* item, int makeType) override
    {
        if (makeType == readItemMakeThumbnail)
            item->processThumbImageFromData(m_bytes);
        else
            item->processImageData(m_bytes);
        return true;
    }

private:
    QByteArray m_bytes;
};

// Holds the delegate and the settings next to the page, so both outlive the benchmark loop
// whatever the page itself keeps of them.
struct benchPage {
    std::shared_ptr<fixedEntry> entry;
    std::shared_ptr<ReadItem> page;
    std::shared_ptr<viewerItemSettings> settings;
};

benchPage makePage(int transformation, int trimming)
{
    benchPage made;
    made.entry = std::make_shared<fixedEntry>(comicJpeg());
    made.page = ReadItem::initWithPath(QStringLiteral("001.jpg"), 0, comicJpeg().size(),
        QDateTime::currentDateTimeUtc(), QStringLiteral("/bench.cbz"), nullptr, QString());
    // The trimming mode goes into the values before the settings object is built from them, and
    // the page has its settings, delegate and transformation before anything is made from it.
    viewerItemSettings::values values;
    values.trimmingMargin = trimming;
    made.settings = std::make_shared<viewerItemSettings>(values);
    made.page->setItemSettings(made.settings);
    made.page->setDelegate(made.entry);
    made.page->setTransformation(transformation);
    return made;
}

void runPageThumbnail(benchmark::State& state, int transformation, int trimming)
{
    benchPage made = makePage(transformation, trimming);
    for (auto _ : state) {
        // The last round's thumbnail is dropped first, so that each round has one to make. The
        // removal is part of the measured time.
        made.page->removeThumbImage();
        // Both outcomes count as failure, a refused make and a thumbnail marked broken; timing
        // either would report a figure for work that was not done.
        if (!made.page->makeThumbImageData() || made.page->thumbnailWasBroken())
            state.SkipWithError("no thumbnail");
    }
}

void BM_plainThumbnail(benchmark::State& state)
{
    runPageThumbnail(state, transformationAsStored, trimmingModeOff);
}

// Shares its floor with the plain thumbnail but has the wider limit in main: 1.5 times the scaled
// decode instead of 1.35.
void BM_pageAwareThumbnail(benchmark::State& state)
{
    runPageThumbnail(state, 6, trimmingModeOff);
}

// Measured against the full decode rather than the scaled one, with a limit of 1.6.
void BM_trimmedThumbnail(benchmark::State& state)
{
    runPageThumbnail(state, transformationAsStored, trimmingModeWhiteBorders);
}

// The floor of the plain and page-aware thumbnails: decode at the smallest DCT scale whose long side
// is still 512 or more, then scale smoothly to the thumbnail's size.
void BM_floorScaledDecode(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage decoded = jpegDecoder::decodeScaled(comicJpeg(), 512);
        // DoNotOptimize keeps the compiler from dropping a scaled picture that nothing else reads.
        benchmark::DoNotOptimize(decoded.scaled(QSize(512, 512), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

// The floor of the trimmed thumbnail: a full decode, then a smooth scale.
void BM_floorFullDecode(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage decoded = jpegDecoder::decode(comicJpeg());
        benchmark::DoNotOptimize(decoded.scaled(QSize(512, 512), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

// ---- the maker over a 200-page book ----

constexpr int bookPages = 200;

// Returns the archive's path, or an empty string when it could not be opened, filled or written,
// which openBook::open takes as failure.
QString makeBook(const QString& folder)
{
    const QString path = folder + QStringLiteral("/book.cbz");
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return QString();
    // Pages of 1000 × 1500: one comic page scaled, each saved on its own so that none share bytes.
    const QImage page = drawComicPage().scaled(1000, 1500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // libzip does not copy these buffers, and the 0 passed to zip_source_buffer leaves their
    // ownership here. They must stay unchanged until zip_close has read them.
    static std::vector<QByteArray> keep;
    keep.clear();
    // The quality runs from 80 to 89 and starts again every ten pages: page 0 is saved at 80, page
    // 9 at 89 and page 10 at 80.
    for (int i = 0; i < bookPages; ++i)
        keep.push_back(jpegOf(page, 80 + i % 10));
    for (int i = 0; i < bookPages; ++i) {
        zip_source_t* source
            = zip_source_buffer(archive, keep[size_t(i)].constData(), zip_uint64_t(keep[size_t(i)].size()), 0);
        // Three digits with leading zeros, p000.jpg to p199.jpg, so that sorting by name gives the
        // page order.
        const QByteArray name = QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE);
        // The archive takes over the source only when the add succeeds, so after a failure the
        // source is freed here. zip_discard then drops the archive without writing it.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return QString();
        }
        // Stored without compression, so reading a page from the archive costs no inflating and
        // the JPEG work dominates.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The file is written only now, from the kept buffers, so the path is good only if closing
    // succeeds.
    return zip_close(archive) == 0 ? path : QString();
}

// The folder is declared first and therefore destroyed last, after the group that reads the book
// from it. The completion count is atomic, so it can be raised and read from different threads.
struct openBook {
    QTemporaryDir dir;
    benchOpeningViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;
    std::atomic<int> completions { 0 };
    platform::NotificationCenter::Token token = 0;

    bool open()
    {
        const QString path = makeBook(dir.path());
        if (path.isEmpty())
            return false;
        group = openBenchGroup({ path }, viewer);
        // Counts every notification of this name; BM_makerAllPages resets the count and waits on
        // it. The observer captures this, so the book must not move or go away while it is
        // registered.
        token = platform::NotificationCenter::defaultCenter().addObserver(QStringLiteral("completeMakingThumbnail"),
            nullptr, [this](const platform::Notification&) { ++completions; });
        // True only when the viewer reports ready, all 200 pages were found and there is a
        // thumbnailer, so the benchmarks can use the group without checking again.
        return viewer.status == loadingStatusReady && group->numberOfItems() == bookPages && group->thumbnailer();
    }
    ~openBook()
    {
        // The observer goes first because it writes to this object, and the group is prepared for
        // removal before it is closed.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        if (group) {
            group->prepareRemove();
            closeBenchGroup(group);
        }
    }
};

// Opens the book on the first call and gives the same one to every later caller. A failed open
// ends the process in qFatal, so what is returned is an open book.
openBook& sharedBook()
{
    static openBook* book = [] {
        auto* made = new openBook();
        if (!made->open())
            qFatal("the benchmark book could not be made");
        return made;
    }();
    return *book;
}

// With the process held to two cores, an even split would take 0.5 of the time of
// BM_oneByOneOnOneThread; the goal in main is 0.6.
void BM_makerAllPages(benchmark::State& state)
{
    openBook& book = sharedBook();
    for (auto _ : state) {
        // Reset before the remake starts, or the 200 completions of the round before would end the
        // wait at once.
        book.completions = 0;
        book.group->thumbnailer()->remakeAllThumbnailsFromIndex(0);
        // Sleeps until events arrive instead of spinning, which would take processor time from the
        // maker, and checks the count again after each pass.
        while (book.completions.load() < bookPages)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The baseline for the maker: the same 200 pages made in order on the calling thread, each
// thumbnail removed first so that it has to be made again.
void BM_oneByOneOnOneThread(benchmark::State& state)
{
    openBook& book = sharedBook();
    for (auto _ : state) {
        for (qint64 i = 0; i < bookPages; ++i) {
            const std::shared_ptr<ReadItem> page = book.group->itemAtIndex(i);
            page->removeThumbImage();
            page->makeThumbImageData();
        }
    }
}

// ---- the page the reader waits for, with and without the maker at work ----

void decodeColdPage(benchmark::State& state, bool makerBusy)
{
    openBook& book = sharedBook();
    // This page is not part of the book, so the maker never works on it; the two compete for the
    // processor, not for the same item.
    benchPage cold = makePage(transformationAsStored, trimmingModeOff);
    const std::shared_ptr<makeThumbnailer> maker = book.group->thumbnailer();
    for (auto _ : state) {
        state.PauseTiming();
        // Tops up the maker's work while the clock is stopped: with 19 operations left the whole
        // book is started again, with 20 the queue is left as it is. The timed decode then meets a
        // maker that still has work.
        if (makerBusy && maker->makingQueue()->operationCount() < 20)
            maker->remakeAllThumbnailsFromIndex(0);
        // Events that piled up are handled while the clock is stopped, so they are not charged to
        // the decode.
        QCoreApplication::processEvents();
        // Without this the page would still hold the picture from the last round and the decode
        // would not be cold.
        cold.page->removeOnlyImageData();
        state.ResumeTiming();
        cold.page->makeImageDataWithReplace(true);
        if (!cold.page->hasImageData())
            state.SkipWithError("the page did not decode");
    }
    // Cancelled before waiting, so the wait covers what is still running rather than the rest of
    // the book. Work left over would slow the benchmarks that follow.
    maker->cancelMakeAllThumbnails();
    maker->makingQueue()->waitUntilAllOperationsAreFinished();
}

void BM_coldDecodeAlone(benchmark::State& state)
{
    decodeColdPage(state, false);
}

void BM_coldDecodeWhileMaking(benchmark::State& state)
{
    decodeColdPage(state, true);
}

// ---- memory of 1,000 kept thumbnails ----

void BM_thousandThumbnails(benchmark::State& state)
{
    const QImage thumbnail = drawComicPage().scaled(512, 768, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double rawBytes = double(thumbnail.sizeInBytes()) * 1000;
    for (auto _ : state) {
        // The cache is emptied and free heap memory returned to the system before the first
        // reading, so that leftovers of earlier benchmarks do not hide the growth.
        thumbnailCache::sharedInstance().clear();
        malloc_trim(0);
        const long before = benchResidentKiB();
        std::vector<std::shared_ptr<ReadItem>> pages;
        double stored = 0;
        for (int i = 0; i < 1000; ++i) {
            std::shared_ptr<ReadItem> page = ReadItem::initWithPath(QStringLiteral("%1.jpg").arg(i), i, 1,
                QDateTime::currentDateTimeUtc(), QStringLiteral("/memory.cbz"), nullptr, QString());
            // A deep copy for each page, with one pixel changed at a position that does not repeat
            // within the 1,000. For i = 700 that is x = 188, y = 700 with red 188.
            QImage varied = thumbnail.copy();
            varied.setPixel(i % 512, i % 768, qRgb(i % 256, 0, 0));
            page->setThumbCompressedImage(varied);
            stored += double(page->storedThumbnail()->storedBytes());
            pages.push_back(std::move(page));
        }
        // Every thumbnail drawn once, as a bar scrolled through the book would.
        for (const std::shared_ptr<ReadItem>& page : pages)
            benchmark::DoNotOptimize(page->thumbCompressedImage().constBits());
        // Trimmed again so that memory already freed while storing and drawing does not count as
        // growth.
        malloc_trim(0);
        const double growth = double(benchResidentKiB() - before) * 1024;
        // The pages may hold their stored bytes and the cache may be full; a tenth on top covers
        // everything else. A growthToAllowed of 1.0 means exactly that much was used.
        const double allowed = (stored + double(thumbnailCache::defaultCapacityBytes)) * 1.1;
        state.counters["storedToRaw"] = stored / rawBytes;
        state.counters["growthToAllowed"] = growth / allowed;
        pages.clear();
        thumbnailCache::sharedInstance().clear();
    }
}

} // namespace

BENCHMARK(BM_floorScaledDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_plainThumbnail)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_pageAwareThumbnail)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_floorFullDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_trimmedThumbnail)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// One iteration already makes 200 thumbnails, so each repetition is a single pass, here and for
// the maker.
BENCHMARK(BM_oneByOneOnOneThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_makerAllPages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
// A fixed count, the same for both cold decodes. The time spent paused does not count as measured
// time, so an automatic count could run far longer than it reports.
BENCHMARK(BM_coldDecodeAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_coldDecodeWhileMaking)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_thousandThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Two cores for the whole process: every thread made later inherits the mask.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // With fewer than two cores available the mask is left alone.
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 2) {
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        // Takes the first two cores the process may already use: from 2, 5 and 7 it picks 2 and 5.
        // Fixed numbers could name a core outside the allowed set.
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &cores)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof two, &two);
    }
    // Must be set before the application object is built, which picks its platform plugin then.
    // Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each row names the measured benchmark, its floor, the limit for their ratio and the figure
    // compared.
    benchGoalReporter reporter({
        { "BM_plainThumbnail", "BM_floorScaledDecode", 1.35, benchFigure::fastestRealTime },
        { "BM_pageAwareThumbnail", "BM_floorScaledDecode", 1.5, benchFigure::fastestRealTime },
        { "BM_trimmedThumbnail", "BM_floorFullDecode", 1.6, benchFigure::fastestRealTime },
        { "BM_makerAllPages", "BM_oneByOneOnOneThread", 0.6, benchFigure::fastestRealTime },
        { "BM_coldDecodeWhileMaking", "BM_coldDecodeAlone", 1.25, benchFigure::fastestRealTime },
    });
    reporter.addGoal(
        "1,000 thumbnails: stored bytes / raw",
        [](const benchGoalReporter& r) { return r.counter("BM_thousandThumbnails", "storedToRaw"); }, 0.3);
    reporter.addGoal(
        "1,000 thumbnails: resident growth / (stored + cache + 10 %)",
        [](const benchGoalReporter& r) { return r.counter("BM_thousandThumbnails", "growthToAllowed"); }, 1.0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
