// Speed and memory of the FTP library:
//  - parsing a 100,000-line Unix listing with EUC-KR names, against the floor "split the body into
//    lines and convert each name's bytes with the same converter";
//  - downloading a 256 MiB file into a folder, against curl_easy_perform of the same URL into a
//    file in the same folder (same run, same local server);
//  - resident memory growth of folder downloads (64 and 256 MiB) and of an in-memory download.
#include "benchGoals.h"
#include "ftpListingParser.h"
#include "ftpManager.h"
#include "ftpServer.h"
#include "requestFtpDownload.h"

#include "platform/StringEncoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::StringEncoding;

QByteArray listingBody(int lines)
{
    // The fixed part of the name is converted once. Each line then adds its own number, so no two
    // names in the listing are equal.
    const QByteArray korean = StringEncoding::encode(QStringLiteral("만화책 제"), StringEncoding::koreanEUC, false);
    QByteArray body;
    // The reservation is an estimate that keeps regrowth rare while appending. A longer line only
    // makes the array grow past it.
    body.reserve(lines * 72);
    for (int i = 0; i < lines; ++i)
        body += "-rw-r--r--   1 owner    group      1048576 Mar 14 12:34 " + korean + QByteArray::number(i)
            + "권.cbz\r\n";
    return body;
}

// Both sides parse once untimed first: the measured passes then compare steady-state work, not the
// first touch of the process's fresh heap (about 60 MB of entries here), which only the first
// listing of a process pays.
void BM_parseListing(benchmark::State& state)
{
    // The body is built before the loop, so the passes time parsing alone.
    const QByteArray body = listingBody(100000);
    benchmark::DoNotOptimize(
        ftpListingParser::parse(body, StringEncoding::koreanEUC, QStringLiteral("ftp://host/dir/")));
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so freeing the entries is timed too.
        // The floor does the same with its names.
        auto entries = ftpListingParser::parse(body, StringEncoding::koreanEUC, QStringLiteral("ftp://host/dir/"));
        benchmark::DoNotOptimize(entries);
    }
}

// The floor: lines split and every name's bytes converted, nothing else.
QList<QString> splitAndConvert(const QByteArray& body)
{
    QList<QString> names;
    // Matches the line count both benchmarks pass to listingBody, so the floor pays for no list
    // regrowth.
    names.reserve(100000);
    qsizetype offset = 0;
    while (offset < body.size()) {
        qsizetype end = body.indexOf('\n', offset);
        // A last line without a newline runs to the end of the body. The offset then becomes size
        // + 1, which ends the loop.
        if (end < 0)
            end = body.size();
        QByteArrayView line(body.constData() + offset, end - offset);
        offset = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // In the generated lines the colon of "12:34" is at index 52, so the name starts at 56.
        // This holds only while each line has a time and no name contains a colon, because the
        // search runs from the end.
        const qsizetype nameStart = line.lastIndexOf(':') + 4; // "hh:mm " precedes the name
        names.append(StringEncoding::decode(line.sliced(nameStart).toByteArray(), StringEncoding::koreanEUC));
    }
    return names;
}

void BM_parseListingFloor(benchmark::State& state)
{
    const QByteArray body = listingBody(100000);
    benchmark::DoNotOptimize(splitAndConvert(body));
    for (auto _ : state) {
        QList<QString> names = splitAndConvert(body);
        benchmark::DoNotOptimize(names);
    }
}

// The local server and the files it serves, for the whole run.
struct ServedFiles {
    // Members are destroyed after the destructor's body, so the server has been told to stop
    // before this folder and its files are removed.
    QTemporaryDir root { QDir::currentPath() + QStringLiteral("/ftp-bench-XXXXXX") };
    QProcess process;
    int port = 0;

    // Writes the files first and starts the server after them, then waits for the line that tells
    // its port. False means that no benchmark can run.
    bool start()
    {
        // The number in each name is its size in MiB, 321 MiB on disk in total. The benchmarks ask
        // for the files by these names.
        for (const auto& [name, mib] : { std::pair { "f1", 1 }, std::pair { "f64", 64 }, std::pair { "f256", 256 } }) {
            QFile file(root.filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            QByteArray block(1 << 20, 'x');
            for (int i = 0; i < mib; ++i) {
                // Changes one more byte per MiB, so successive blocks are not identical. With at
                // most 256 blocks the index stays far below the block size.
                block[i % block.size()] = char(i);
                file.write(block);
            }
        }
        process.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TAVRIN_FTP_SERVER_SCRIPT), QStringLiteral("--root"), root.path(),
                QStringLiteral("--anonymous") });
        QByteArray out;
        const QDeadlineTimer deadline(5000);
        // The output can arrive in pieces, so it is gathered until a whole line is there or five
        // seconds have passed.
        while (!deadline.hasExpired() && !out.contains('\n')) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        // "PORT 2121\n" gives 2121. Any other output gives 0, which start() reports as failure.
        port = out.startsWith("PORT ") ? out.mid(5).trimmed().toInt() : 0;
        return port > 0;
    }
    ~ServedFiles()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
    QString url(const char* name) const
    {
        return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(name));
    }
};

// Set by main before the benchmarks run and cleared after them. The download benchmarks use it
// without a null check, so they must not run outside that span.
ServedFiles* served = nullptr;

qint64 residentBytes()
{
    // The second number in statm is the resident size in pages, so 25600 pages of 4096 bytes are
    // 100 MiB. The result is 0 if the file cannot be read.
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

class waitingDelegate : public requestFtpOperationDelegate {
public:
    // The mask names exactly the three callbacks overridden below, so a new override needs its bit
    // here too.
    unsigned answeredOperations() const override
    {
        return didFinishDownloadWithSuccessOperation | didFinishDownloadWithDataTypeWithSuccessOperation
            | didProgressDownloadOperation;
    }
    // Memory is sampled at progress reports, so the peak of a folder download is the highest of
    // these samples and not a continuous maximum.
    void didProgressDownload(quint64, const QString&) override { peak = qMax(peak, residentBytes()); }
    void didFinishDownloadWithSuccess(const QString&, bool ok) override
    {
        success = ok;
        done = true;
    }
    void didFinishDownloadWithDataTypeWithSuccess(const ftpDownloadData& data, int32_t, bool ok) override
    {
        // A finished transfer without data counts as failed, even when ok is true.
        success = ok && data;
        size = data ? data->size() : 0;
        // Sampled while the data is still referenced, so the growth includes the downloaded bytes
        // themselves. The goal in main subtracts their size again.
        peak = qMax(peak, residentBytes());
        done = true;
    }
    // A plain flag, not an atomic one: it has to be set on the thread that runs the loop in
    // libraryDownload.
    bool done = false;
    bool success = false;
    qint64 size = 0;
    qint64 peak = 0;
};

// Downloads name with the library; returns the peak resident growth seen, or -1 on failure.
qint64 libraryDownload(const char* name, bool toData, const QString& folder, qint64* size = nullptr)
{
    auto client = ftpManager::create();
    auto delegate = std::make_shared<waitingDelegate>();
    const qint64 before = residentBytes();
    // Starting the peak at the base keeps the growth of a successful download at zero or more, so
    // -1 can only mean failure. Client and delegate exist before the base is read and are not
    // counted.
    delegate->peak = before;
    client->addFtpDownloadWithServer(ftpServer::setAnonymousAddress(served->url(name), 0, true, StringEncoding::UTF8),
        toData, folder, normalFileType, delegate);
    while (!delegate->done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // The size is filled in only by the in-memory callback; after a folder download it is 0.
    if (size)
        *size = delegate->size;
    return delegate->success ? delegate->peak - before : -1;
}

void BM_downloadToFolder(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/ftp-bench-dl-XXXXXX"));
    for (auto _ : state) {
        if (libraryDownload("f256", false, folder.path()) < 0)
            state.SkipWithError("download failed");
    }
    // Each pass moves 256 MiB, or 268,435,456 bytes, which gives the report its bytes per second.
    state.SetBytesProcessed(state.iterations() * (256LL << 20));
}

size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    // fwrite counts items and curl expects bytes. A short write returns less than curl passed in,
    // which makes curl abort the transfer with an error.
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_downloadToFolderCurlFloor(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/ftp-bench-dl-XXXXXX"));
    const QByteArray url = served->url("f256").toLatin1();
    for (auto _ : state) {
        // Opening with "wb" empties the file of the previous pass, so each pass writes the full
        // 256 MiB.
        FILE* file = std::fopen(QFile::encodeName(folder.filePath(QStringLiteral("f256"))).constData(), "wb");
        // A new handle per pass has no open connection to reuse, so connecting and logging in are
        // part of each timed pass.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 32768L);
        if (curl_easy_perform(easy) != CURLE_OK)
            state.SkipWithError("curl failed");
        curl_easy_cleanup(easy);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * (256LL << 20));
}

void BM_memoryGrowth(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/ftp-bench-mem-XXXXXX"));
    qint64 grow64 = 0, grow256 = 0, growData = 0, dataSize = 0;
    // The process's first transfer sets up curl and its libraries once; that is not per-file memory.
    libraryDownload("f1", false, folder.path());
    for (auto _ : state) {
        // Each call reads its own base, so memory kept from an earlier download is not charged to
        // the next one.
        grow64 = libraryDownload("f64", false, folder.path());
        grow256 = libraryDownload("f256", false, folder.path());
        growData = libraryDownload("f64", true, QString(), &dataSize);
    }
    // A failed download returns -1. Leaving here sets no counters, so a failure is never published
    // as a growth of -1 byte.
    if (grow64 < 0 || grow256 < 0 || growData < 0) {
        state.SkipWithError("a download failed");
        return;
    }
    state.counters["folder64_growth_MiB"] = double(grow64) / (1 << 20);
    state.counters["folder256_growth_MiB"] = double(grow256) / (1 << 20);
    state.counters["data64_growth_MiB"] = double(growData) / (1 << 20);
    state.counters["data64_size_MiB"] = double(dataSize) / (1 << 20);
}

} // namespace

// The parsing pair runs for at least two seconds each, while the downloads below have fixed counts
// because one pass already moves 256 MiB or more.
BENCHMARK(BM_parseListing)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_parseListingFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_downloadToFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_downloadToFolderCurlFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_memoryGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared after app, so the server process is stopped while the application object still
    // exists.
    ServedFiles files;
    if (!files.start()) {
        std::fprintf(stderr, "the FTP test server did not start\n");
        return 1;
    }
    served = &files;
    benchmark::Initialize(&argc, argv);
    // On a busy machine the processor-time ratio is the steadier figure; the wall-time one is the goal.
    benchGoalReporter reporter({
        { "BM_parseListing", "BM_parseListingFloor", 4.0 },
        { "BM_downloadToFolder", "BM_downloadToFolderCurlFloor", 1.15 },
    });
    const auto growth = [](const char* name) {
        // The lambda keeps only the pointer to the name, so growth must be given string literals
        // or other text that outlives the reporter.
        return [name](const benchGoalReporter& r) { return r.counter("BM_memoryGrowth", name); };
    };
    reporter.addGoal("folder download growth, 64 MiB file, MiB", growth("folder64_growth_MiB"), 4);
    reporter.addGoal("folder download growth, 256 MiB file, MiB", growth("folder256_growth_MiB"), 4);
    // Shows whether memory depends on the file's size: growths of 2.1 and 2.6 MiB give 0.5, within
    // the limit of 1, even though one file is four times the other.
    reporter.addGoal(
        "folder download growth, 256 MiB less 64 MiB file, MiB",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const auto small = r.counter("BM_memoryGrowth", "folder64_growth_MiB");
            const auto large = r.counter("BM_memoryGrowth", "folder256_growth_MiB");
            if (!small || !large)
                return std::nullopt;
            return std::abs(*large - *small);
        },
        1);
    reporter.addGoal(
        "in-memory download growth beyond the data's size, MiB",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const auto grown = r.counter("BM_memoryGrowth", "data64_growth_MiB");
            const auto size = r.counter("BM_memoryGrowth", "data64_size_MiB");
            // Without both counters there is no figure to compute, so the goal gets an empty value
            // and not a misleading zero.
            if (!grown || !size)
                return std::nullopt;
            // A growth of 64.5 MiB for 64 MiB of data gives 0.5, the overhead beyond the bytes
            // asked for.
            return *grown - *size;
        },
        1);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    served = nullptr;
    // This ratio is only printed and changes no goal here. The check on the floor avoids a
    // division by zero.
    if (const auto ours = reporter.figure("BM_parseListing", benchFigure::cpuTime),
        floor = reporter.figure("BM_parseListingFloor", benchFigure::cpuTime);
        ours && floor && *floor > 0)
        std::printf("listing parse / floor in processor time = %.3f\n", *ours / *floor);
    return reporter.exitCode();
}
