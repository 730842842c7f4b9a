// Speed and memory of the FTP library:
//  - parsing a 100,000-line Unix listing with EUC-KR names, against the floor "split the body into
//    lines and convert each name's bytes with the same converter";
//  - downloading a 256 MiB file into a folder, against curl_easy_perform of the same URL into a
//    file in the same folder (same run, same local server);
//  - resident memory growth of folder downloads (64 and 256 MiB) and of an in-memory download.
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
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::StringEncoding;

QByteArray listingBody(int lines)
{
    const QByteArray korean = StringEncoding::encode(QStringLiteral("만화책 제"), StringEncoding::koreanEUC, false);
    QByteArray body;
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
    const QByteArray body = listingBody(100000);
    benchmark::DoNotOptimize(
        ftpListingParser::parse(body, StringEncoding::koreanEUC, QStringLiteral("ftp://host/dir/")));
    for (auto _ : state) {
        auto entries = ftpListingParser::parse(body, StringEncoding::koreanEUC, QStringLiteral("ftp://host/dir/"));
        benchmark::DoNotOptimize(entries);
    }
}

// The floor: lines split and every name's bytes converted, nothing else.
QList<QString> splitAndConvert(const QByteArray& body)
{
    QList<QString> names;
    names.reserve(100000);
    qsizetype offset = 0;
    while (offset < body.size()) {
        qsizetype end = body.indexOf('\n', offset);
        if (end < 0)
            end = body.size();
        QByteArrayView line(body.constData() + offset, end - offset);
        offset = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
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
    QTemporaryDir root { QDir::currentPath() + QStringLiteral("/ftp-bench-XXXXXX") };
    QProcess process;
    int port = 0;

    bool start()
    {
        for (const auto& [name, mib] : { std::pair { "f1", 1 }, std::pair { "f64", 64 }, std::pair { "f256", 256 } }) {
            QFile file(root.filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            QByteArray block(1 << 20, 'x');
            for (int i = 0; i < mib; ++i) {
                block[i % block.size()] = char(i);
                file.write(block);
            }
        }
        process.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TAVRIN_FTP_SERVER_SCRIPT), QStringLiteral("--root"), root.path(),
                QStringLiteral("--anonymous") });
        QByteArray out;
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && !out.contains('\n')) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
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

ServedFiles* served = nullptr;

qint64 residentBytes()
{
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
    unsigned answeredOperations() const override
    {
        return didFinishDownloadWithSuccessOperation | didFinishDownloadWithDataTypeWithSuccessOperation
            | didProgressDownloadOperation;
    }
    void didProgressDownload(quint64, const QString&) override { peak = qMax(peak, residentBytes()); }
    void didFinishDownloadWithSuccess(const QString&, bool ok) override
    {
        success = ok;
        done = true;
    }
    void didFinishDownloadWithDataTypeWithSuccess(const ftpDownloadData& data, int32_t, bool ok) override
    {
        success = ok && data;
        size = data ? data->size() : 0;
        peak = qMax(peak, residentBytes());
        done = true;
    }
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
    delegate->peak = before;
    client->addFtpDownloadWithServer(ftpServer::setAnonymousAddress(served->url(name), 0, true, StringEncoding::UTF8),
        toData, folder, normalFileType, delegate);
    while (!delegate->done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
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
    state.SetBytesProcessed(state.iterations() * (256LL << 20));
}

size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_downloadToFolderCurlFloor(benchmark::State& state)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/ftp-bench-dl-XXXXXX"));
    const QByteArray url = served->url("f256").toLatin1();
    for (auto _ : state) {
        FILE* file = std::fopen(QFile::encodeName(folder.filePath(QStringLiteral("f256"))).constData(), "wb");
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
        grow64 = libraryDownload("f64", false, folder.path());
        grow256 = libraryDownload("f256", false, folder.path());
        growData = libraryDownload("f64", true, QString(), &dataSize);
    }
    state.counters["folder64_growth_MiB"] = double(grow64) / (1 << 20);
    state.counters["folder256_growth_MiB"] = double(grow256) / (1 << 20);
    state.counters["data64_growth_MiB"] = double(growData) / (1 << 20);
    state.counters["data64_size_MiB"] = double(dataSize) / (1 << 20);
}

// Collects the measured times and counters so the run ends with its goals checked.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
    std::map<std::string, double> counters;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            times[r.run_name.function_name] = r.GetAdjustedRealTime();
            cpuTimes[r.run_name.function_name] = r.GetAdjustedCPUTime();
            for (const auto& [name, counter] : r.counters)
                counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints each goal; false when one is missed.
    bool summarise()
    {
        bool met = true;
        auto ratio = [&](const char* what, const char* ours, const char* floor, double goal) {
            if (!times.count(ours) || !times.count(floor) || times[floor] <= 0)
                return;
            const double r = times[ours] / times[floor];
            // On a busy machine the processor-time ratio is the steadier figure; both are shown.
            std::printf("%s = %.3f wall, %.3f processor time (goal <= %.2f)\n", what, r,
                cpuTimes[ours] / cpuTimes[floor], goal);
            met = met && r <= goal;
        };
        ratio("listing parse / floor", "BM_parseListing", "BM_parseListingFloor", 4.0);
        ratio("folder download / curl", "BM_downloadToFolder", "BM_downloadToFolderCurlFloor", 1.15);
        if (counters.count("folder64_growth_MiB")) {
            const double g64 = counters["folder64_growth_MiB"], g256 = counters["folder256_growth_MiB"];
            const double data = counters["data64_growth_MiB"], size = counters["data64_size_MiB"];
            std::printf("folder download growth: %.2f MiB (64 MiB file), %.2f MiB (256 MiB file), goal < 4 and "
                        "equal within 1 MiB\n",
                g64, g256);
            std::printf("in-memory download growth: %.2f MiB for %.2f MiB, goal <= size + 1\n", data, size);
            met = met && g64 >= 0 && g256 >= 0 && g64 < 4 && g256 < 4 && std::abs(g256 - g64) <= 1 && data >= 0
                && data <= size + 1;
        }
        return met;
    }
};

} // namespace

BENCHMARK(BM_parseListing)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_parseListingFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_downloadToFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_downloadToFolderCurlFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_memoryGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ServedFiles files;
    if (!files.start()) {
        std::fprintf(stderr, "the FTP test server did not start\n");
        return 1;
    }
    served = &files;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    served = nullptr;
    return reporter.summarise() ? 0 : 1;
}
