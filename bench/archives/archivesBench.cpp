// Speed and memory goals of the archive readers; floors are measured in the same run, and the program
// exits non-zero when a goal is missed.
#include "document/ReadItem.h"
#include "document/archives/nestedEntryWriter.h"
#include "document/archives/tavoNormalArchiver.h"
#include "document/archives/tavoZipArchiver.h"
#include "document/archives/zipArchive.h"
#include "platform/TempFolder.h"
#include "viewer/inertViewerController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "benchGoals.h"
#include <archive.h>
#include <archive_entry.h>

#include <benchmark/benchmark.h>
#include <uchardet/uchardet.h>
#include <zip.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

// Both fixture archives hold this many pages, and the benchmarks check it and the sizes below.
// makeData reuses archives left by an earlier run, so after changing one of these values delete
// the data folder, or the checks compare new numbers with old files.
constexpr int entryCount = 1000;
// 1,000 entries of 50,000 bytes, stored uncompressed, make the CBZ about 50 MB.
constexpr int zipEntryBytes = 50 * 1000;
constexpr int solidEntryBytes = 20 * 1000;

// main sets the folder and makeData the two archive paths; the benchmarks only read them, so both
// steps must come before the run.
QString g_dataDir;
QString g_cbz;
QString g_solid;

// A viewer with no window that ignores requests to open files. Each benchmark declares it before
// its readers, which hold its address, so it is destroyed after them.
class benchViewer : public QObject, public inertViewerController {
public:
    QWidget* window() const override { return nullptr; }
    void showWindow() override { }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }
};

// Keeps the pages in the order the reader reports them. The benchmarks use the list to check the
// count and to ask for pages again in that same order.
class collectingDelegate : public tavoArchiverDelegate {
public:
    QList<std::shared_ptr<ReadItem>> pages;
    bool success = false;
    void addReadItem(const std::shared_ptr<ReadItem>& item) override { pages.append(item); }
    qint64 numberOfItems() const override { return pages.size(); }
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override
    {
        return index >= 0 && index < pages.size() ? pages[index] : nullptr;
    }
    void completeMakeArchiverWithSuccess(bool ok) override { success = ok; }
};

// The seed depends on the index alone, so a page has the same bytes in every run while different
// pages differ. Compressible pages draw from eight letters, 3 bits of information per byte, so
// 20,000 bytes can shrink to about 7,500; the others use all 256 values and hardly shrink.
QByteArray pageBytes(int index, int size, bool compressible)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(quint32(index + 1));
    for (int i = 0; i < size; ++i)
        bytes[i] = compressible ? char("ABCDEFGH"[random.bounded(8)]) : char(random.bounded(256));
    return bytes;
}

QString entryName(int index)
{
    // Padding to four digits makes name order equal page order: index 7 gives book/0007.jpg, which
    // sorts before book/0010.jpg.
    return QStringLiteral("book/%1.jpg").arg(index, 4, 10, QLatin1Char('0'));
}

void makeData()
{
    g_cbz = g_dataDir + QStringLiteral("/book.cbz");
    g_solid = g_dataDir + QStringLiteral("/solid.cb7");
    if (!QFile::exists(g_cbz)) {
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(g_cbz).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // libzip does not copy these buffers and reads them only in zip_close, so every page must
        // stay alive until then. The list may move its QByteArray objects as it grows, but their
        // heap data stays where it is.
        QList<QByteArray> keep;
        for (int i = 0; i < entryCount; ++i) {
            keep.append(pageBytes(i, zipEntryBytes, false));
            zip_source_t* source = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
            const zip_int64_t index = zip_file_add(z, entryName(i).toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
            // Stored entries keep inflating out of the fetch times, which then show the cost of
            // finding and reading an entry.
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        zip_close(z);
    }
    if (!QFile::exists(g_solid)) {
        QDir(g_dataDir).mkpath(QStringLiteral("solid/book"));
        for (int i = 0; i < entryCount; ++i) {
            // The entry name already starts with "book/", so the files land in the folder made
            // above, and 7z, started in "solid", records the same names.
            QFile file(g_dataDir + QStringLiteral("/solid/") + entryName(i));
            file.open(QIODevice::WriteOnly);
            file.write(pageBytes(i, solidEntryBytes, true));
        }
        QProcess p;
        p.setWorkingDirectory(g_dataDir + QStringLiteral("/solid"));
        // Solid mode packs the files into shared compressed streams, so reaching a late entry
        // means decoding those before it in its block.
        p.start(QStringLiteral("7z"), { "a", "-ms=on", "-mx=1", g_solid, "book" });
        p.waitForFinished(-1);
    }
}

// The second field of statm is the resident size in pages: 2,500 pages of 4,096 bytes give
// 10,240,000. Returns 0 if the file cannot be read.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// ---- listing a CBZ ----

void floorZipListing(benchmark::State& state)
{
    for (auto _ : state) {
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(g_cbz).constData(), ZIP_RDONLY, &error);
        const zip_int64_t n = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            // The raw flag returns the name's bytes unconverted, which is what the charset
            // detector has to see.
            const char* raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            zip_stat_t st;
            zip_stat_index(z, zip_uint64_t(i), 0, &st);
            uchardet_t detector = uchardet_new();
            uchardet_handle_data(detector, raw, strlen(raw));
            uchardet_data_end(detector);
            benchmark::DoNotOptimize(uchardet_get_charset(detector));
            uchardet_delete(detector);
        }
        zip_discard(z);
    }
}

void zipArchiverListing(benchmark::State& state)
{
    benchViewer viewer;
    qint64 growth = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        auto delegate = std::make_shared<collectingDelegate>();
        auto reader = tavoZipArchiver::initWithPath(g_cbz, &viewer);
        reader->setDelegate(delegate);
        reader->start();
        if (delegate->pages.size() != entryCount)
            state.SkipWithError("wrong page count");
        // Taken while the reader and its pages are still alive, so whatever the listing keeps is
        // counted; the largest growth of all iterations is reported.
        growth = std::max(growth, residentBytes() - before);
    }
    // Listing holds no entry bytes: far below the archive's 50 MB.
    state.counters["listingRssGrowthMB"] = double(growth) / 1e6;
    if (growth > 16 * 1000 * 1000)
        state.SkipWithError("listing held entry bytes");
}

// ---- fetching entry k of the CBZ ----

void zipFetch(benchmark::State& state, int index)
{
    // The reader is made once, outside the timed loop, so only the fetch is measured. The goal
    // compares the last entry with the first: a search that slowed with position would show up
    // there.
    benchViewer viewer;
    auto reader = tavoZipArchiver::initWithPath(g_cbz, &viewer);
    for (auto _ : state) {
        const QByteArray bytes = reader->getDataAtArchiveIndex(index);
        if (bytes.size() != zipEntryBytes)
            state.SkipWithError("wrong entry size");
        benchmark::DoNotOptimize(bytes.constData());
    }
}
void zipFetchFirst(benchmark::State& state)
{
    zipFetch(state, 0);
}
void zipFetchLast(benchmark::State& state)
{
    zipFetch(state, entryCount - 1);
}

// ---- solid 7z in page order ----

void floorSequentialExtraction(benchmark::State& state)
{
    for (auto _ : state) {
        archive* a = archive_read_new();
        archive_read_support_format_all(a);
        archive_read_support_filter_all(a);
        archive_read_open_filename(a, QFile::encodeName(g_solid).constData(), 64 * 1024);
        archive_entry* e = nullptr;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        // One forward pass decodes each entry once, the least work for reading the whole archive
        // in order. Any result but ARCHIVE_OK, the end of the archive included, stops it.
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            QByteArray entry;
            for (la_ssize_t got; (got = archive_read_data(a, buffer.data(), size_t(buffer.size()))) > 0;)
                entry.append(buffer.constData(), qsizetype(got));
            benchmark::DoNotOptimize(entry.constData());
        }
        archive_read_free(a);
    }
}

// Listing happens before the timed loop. A reader that started over for every page would decode up
// to 1 + 2 + ... + 1,000 = 500,500 entries instead of 1,000, far beyond the goal's ratio.
void normalArchiverPageOrder(benchmark::State& state)
{
    benchViewer viewer;
    auto delegate = std::make_shared<collectingDelegate>();
    auto reader = tavoNormalArchiver::initWithPath(g_solid, &viewer);
    reader->setDelegate(delegate);
    reader->start();
    if (delegate->pages.size() != entryCount) {
        state.SkipWithError("wrong page count");
        return;
    }
    for (auto _ : state) {
        for (const auto& page : delegate->pages) {
            const QByteArray bytes = reader->getDataFromItem(page);
            if (bytes.size() != solidEntryBytes)
                state.SkipWithError("wrong entry size");
            benchmark::DoNotOptimize(bytes.constData());
        }
    }
}

// A new reader for each iteration has no position or data left from an earlier fetch, so this
// shows the cost of jumping straight to the end. It is reported without a goal.
void normalArchiverColdLastEntry(benchmark::State& state)
{
    benchViewer viewer;
    auto delegate = std::make_shared<collectingDelegate>();
    auto lister = tavoNormalArchiver::initWithPath(g_solid, &viewer);
    lister->setDelegate(delegate);
    lister->start();
    if (delegate->pages.isEmpty()) {
        state.SkipWithError("no pages");
        return;
    }
    const auto last = delegate->pages.last();
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = tavoNormalArchiver::initWithPath(g_solid, &viewer);
        state.ResumeTiming();
        const QByteArray bytes = reader->getDataFromItem(last);
        if (bytes.size() != solidEntryBytes)
            state.SkipWithError("wrong entry size");
        benchmark::DoNotOptimize(bytes.constData());
    }
}

// ---- a 1 GiB nested entry ----

void nestedEntryResidentMemory(benchmark::State& state)
{
    const QString big = g_dataDir + QStringLiteral("/inflate-1g.cbz");
    if (!QFile::exists(big)) {
        QProcess maker;
        maker.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TAVRIN_SOURCE_DIR "/tools/make-archive-fixtures.py"), g_dataDir,
                QStringLiteral("--big") });
        maker.waitForFinished(-1);
    }
    auto zip = zipArchive::open(big);
    if (!zip) {
        state.SkipWithError("no 1 GiB fixture");
        return;
    }
    qint64 growth = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        const QString path = nestedEntryWriter::write(
            [&zip](qint64 maxBytes, const archiveChunkSink& sink) {
                return zip->read(1, {}, maxBytes, sink) == zipArchive::readError::none;
            },
            qint64(1) << 30, QStringLiteral("huge.cbz"));
        // Measured before the written file is removed. The limit below is 64 MiB, a sixteenth of
        // the entry, so holding the entry whole in memory would fail.
        growth = residentBytes() - before;
        if (path.isEmpty() || QFileInfo(path).size() != (qint64(1) << 30))
            state.SkipWithError("the nested entry was not written whole");
        platform::TempFolder::remove(QFileInfo(path).absolutePath());
    }
    state.counters["rssGrowthMiB"] = double(growth) / (1 << 20);
    if (growth >= qint64(64) << 20)
        state.SkipWithError("writing the nested entry held too much memory");
}

// Benchmark, its floor and the largest allowed ratio: with a floor of 10 ms the benchmark may take
// 15 ms. The names must match the functions registered below.
const std::vector<benchGoal> goals = {
    { "zipArchiverListing", "floorZipListing", 1.5 },
    { "zipFetchLast", "zipFetchFirst", 1.5 },
    { "normalArchiverPageOrder", "floorSequentialExtraction", 1.5 },
};

} // namespace

BENCHMARK(floorZipListing)->Unit(benchmark::kMillisecond);
BENCHMARK(zipArchiverListing)->Unit(benchmark::kMillisecond);
BENCHMARK(zipFetchFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(zipFetchLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(floorSequentialExtraction)->Unit(benchmark::kMillisecond);
BENCHMARK(normalArchiverPageOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(normalArchiverColdLastEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedEntryResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Qt reads the platform name when the application object is constructed, so this has to be set
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_dataDir = QDir::currentPath() + QStringLiteral("/archives-bench-data");
    QDir().mkpath(g_dataDir);
    // Making the archives here keeps that work out of every measured time.
    makeData();
    return runBenchmarksAgainstGoals(goals);
}
