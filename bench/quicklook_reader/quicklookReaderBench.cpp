/*
 * Times the thumbnail, listing and tree code of the quick-look reader against floors, which are
 * short loops doing comparable work directly with libzip, one solid-archive pass or plain Qt
 * strings. The main function runs a script that fills the data directory, then hands the goals
 * table to the runner, whose result becomes the exit code. The archive benchmarks find their books
 * through the shared directory name, so it has to be set before any of them runs. The tree
 * benchmarks need no files, as they build their entries in memory.
 */
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchSolidPass.h"

#include "QVPartialArchiveParser.h"
#include "platform/SystemLog.h"
#include "quicklook/archivedfile/archivedFile.h"
#include "quicklook/archivedfile/archivedFileKeys.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>

#include <zip.h>

#include <algorithm>
#include <clocale>
#include <vector>

namespace {

// Empty while the benchmarks are being registered, which happens before main; the bodies read it
// only when they run.
QString g_dataDir;

QString data(const char* name)
{
    return g_dataDir + u'/' + QLatin1String(name);
}

// libzip's open, raw names and stats of every entry, then the chosen entry read whole.
void floorCbzThumbnail(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(data("book.cbz"));
    for (auto _ : state) {
        zip_t* z = zip_open(path.constData(), ZIP_RDONLY, nullptr);
        const zip_int64_t n = zip_get_num_entries(z, 0);
        // The loop goes on after the match, so the floor pays for the name and stat of every
        // entry; the test for a negative value keeps the first match.
        zip_int64_t chosen = -1;
        zip_uint64_t chosenSize = 0;
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            zip_stat_t st;
            zip_stat_index(z, zip_uint64_t(i), 0, &st);
            if (chosen < 0 && name && std::strcmp(name, "cover.jpg") == 0) {
                chosen = i;
                chosenSize = st.size;
            }
        }
        QByteArray bytes;
        bytes.reserve(qsizetype(chosenSize));
        std::vector<char> chunk(1 << 20);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(chosen), 0);
        zip_int64_t got;
        // zip_fread gives 0 at the end and -1 on an error, and either one ends the loop.
        while ((got = zip_fread(f, chunk.data(), chunk.size())) > 0)
            bytes.append(chunk.data(), qsizetype(got));
        zip_fclose(f);
        zip_close(z);
        benchmark::DoNotOptimize(bytes.constData());
    }
}

void thumbnailCbz(benchmark::State& state)
{
    const QString path = data("book.cbz");
    for (auto _ : state) {
        const QVPartialArchiveParser parser(path, 0);
        // A result under 1,000,000 bytes counts as a failure, so a quick but truncated read cannot
        // pass for a good time.
        if (parser.searchResult().size() < 1000000)
            state.SkipWithError("no whole cover");
        benchmark::DoNotOptimize(parser.searchResult().constData());
    }
}

// libzip's open, raw names and stats, one collation key per name and a sort.
void floorListing(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(data("many.zip"));
    QCollator collator;
    // Numeric mode puts "page 2" before "page 10", which plain character order would reverse.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (auto _ : state) {
        zip_t* z = zip_open(path.constData(), ZIP_RDONLY, nullptr);
        const zip_int64_t n = zip_get_num_entries(z, 0);
        // Each name is converted once, and the sort then compares ready keys instead of collating
        // two strings at every comparison.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(n));
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            zip_stat_t st;
            zip_stat_index(z, zip_uint64_t(i), 0, &st);
            keys.push_back(collator.sortKey(QString::fromUtf8(name)));
        }
        std::sort(keys.begin(), keys.end(),
            [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
        zip_close(z);
        benchmark::DoNotOptimize(keys.data());
    }
}

void previewListing(benchmark::State& state)
{
    const QString path = data("many.zip");
    for (auto _ : state) {
        const auto parser = QVPartialArchiveParser::initForPreviewWithPath(path, 20);
        // The count must be the full 10000 even though 20 is passed to the parser.
        if (parser->numberOfFiles() != 10000)
            state.SkipWithError("wrong listing");
    }
}

// One libarchive pass that skips to the cover and reads it.
void floorSolid(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(data("book.cb7"));
    for (auto _ : state) {
        if (benchReadSolidEntry(path.constData(), "cover.jpg") == 0)
            state.SkipWithError("no cover");
    }
}

void thumbnailSolid(benchmark::State& state)
{
    const QString path = data("book.cb7");
    long growthKiB = 0;
    for (auto _ : state) {
        const long before = benchResidentKiB();
        const QVPartialArchiveParser parser(path, 0);
        // The parser is still alive here, so what it holds is counted along with what its pass
        // left resident. Taking the maximum keeps the worst iteration, since later ones may reuse
        // memory the heap already has.
        growthKiB = std::max(growthKiB, benchResidentKiB() - before);
        if (parser.searchResult().isEmpty())
            state.SkipWithError("no cover");
    }
    state.counters["rssGrowthMiB"] = double(growthKiB) / 1024;
    // The limit is 65536 KiB, or 64 MiB, and reaching it exactly already fails.
    if (growthKiB >= 64 * 1024)
        state.SkipWithError("the solid pass held too much memory");
}

QVariantList treeEntries(int count)
{
    QVariantList infos;
    for (int i = 0; i < count; ++i) {
        // Entries are spread over 50 folders and the running number keeps paths unique: i = 57
        // gives "folder7/page 57.jpg" with size 1057.
        infos.append(QVariantMap { { archivedFilePath, QStringLiteral("folder%1/page %2.jpg").arg(i % 50).arg(i) },
            { archivedFileOriginalSize, qint64(1000 + i) } });
    }
    return infos;
}

// A hash of the paths and 700 formatted lines joined.
void floorTree(benchmark::State& state)
{
    const QVariantList infos = treeEntries(700);
    for (auto _ : state) {
        QHash<QString, int> seen;
        QString html;
        for (const QVariant& v : infos) {
            const QString path = v.toMap().value(archivedFilePath).toString();
            seen.insert(path, 1);
            // The second arg call also scans the path just inserted, which works because generated
            // paths contain no percent sign.
            html += QStringLiteral("<li><div class = \"fileName\">%1</div><div class = \"fileSize\">%2</div></li>\n")
                        .arg(path)
                        .arg(v.toMap().value(archivedFileOriginalSize).toLongLong());
        }
        benchmark::DoNotOptimize(html.constData());
    }
}

void treeOf(benchmark::State& state, int count)
{
    // Built once outside the loop, so the time covers making the tree, its HTML and their
    // destruction, but not the input.
    const QVariantList infos = treeEntries(count);
    // The line that says the listing was cut costs a syslog call, the system's time rather than the tree's.
    const auto previous = platform::setSystemLogSink([](const QString&) {});
    for (auto _ : state) {
        const archivedFile tree(infos);
        QString html;
        for (const auto& item : tree.fileItems())
            item->appendHtml(html);
        benchmark::DoNotOptimize(html.constData());
    }
    platform::setSystemLogSink(previous);
}

void tree700(benchmark::State& state)
{
    treeOf(state, 700);
}

void tree10000(benchmark::State& state)
{
    treeOf(state, 10000);
}

// Each row names a benchmark, its baseline and the highest allowed ratio: if floorListing takes 10
// ms, previewListing may take 20. The last row compares two tree sizes, so about 14 times the
// entries may cost only a tenth more.
const std::vector<benchGoal> goals = {
    { "thumbnailCbz", "floorCbzThumbnail", 1.3 },
    { "previewListing", "floorListing", 2.0 },
    { "thumbnailSolid", "floorSolid", 1.1 },
    { "tree700", "floorTree", 3.0 },
    { "tree10000", "tree700", 1.1 },
};

} // namespace

// The function name becomes the benchmark's name, so renaming one means changing its string in the
// goals table too.
BENCHMARK(floorCbzThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbnailCbz)->Unit(benchmark::kMillisecond);
BENCHMARK(floorListing)->Unit(benchmark::kMillisecond);
BENCHMARK(previewListing)->Unit(benchmark::kMillisecond);
BENCHMARK(floorSolid)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbnailSolid)->Unit(benchmark::kMillisecond);
BENCHMARK(floorTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(tree700)->Unit(benchmark::kMicrosecond);
BENCHMARK(tree10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows from argv; whatever remains is reported and ends the
    // run before any data is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_dataDir = QDir::currentPath() + QStringLiteral("/quicklook-bench-data");
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(TAVRIN_SOURCE_DIR "/tools/make-quicklook-bench-data.py"), g_dataDir });
    // -1 waits without a limit, where the default would give up after 30 seconds.
    maker.waitForFinished(-1);
    if (maker.exitCode() != 0) {
        std::fprintf(stderr, "the data maker failed: %s\n", maker.readAllStandardError().constData());
        return 1;
    }
    return runBenchmarksAgainstGoals(goals);
}
