#include "benchGoals.h"
#include "benchSolidPass.h"

#include "document/imaging/pixelBuffer.h"
#include "document/imaging/pngEncoder.h"
#include "folwenPlugin.h"
#include "pixelCompositor.h"
#include "thumbnailerHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <turbojpeg.h>
#include <zip.h>

#include <clocale>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QString g_dataDir;
QString g_binDir;
long g_hostPeakKiB = -1;

QByteArray dataPath(const char* name)
{
    return QFile::encodeName(g_dataDir + u'/' + QLatin1String(name));
}

QByteArray outputPath()
{
    return QFile::encodeName(QDir::currentPath() + QStringLiteral("/folwen-bench-out.png"));
}

// Starts argv with stdin and stdout as given (-1 keeps the bench's own); the child's pid, or -1.
pid_t spawn(const std::vector<const char*>& argv, int in, int out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    std::vector<char*> args;
    for (const char* a : argv)
        args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for pid; its exit status, and its peak resident memory in KiB through peakKiB.
int waitFor(pid_t pid, long* peakKiB = nullptr)
{
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0)
        return -1;
    if (peakKiB)
        *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The floor a file manager could run instead: unzip | djpeg -scale 1/8 | pnmtopng, joined by pipes, no shell.
void floorProcessPipe(benchmark::State& state)
{
    const QByteArray book = dataPath("book.cbz");
    const QByteArray output = outputPath();
    for (auto _ : state) {
        int first[2], second[2];
        // Close-on-exec, so that no child keeps another's pipe end open (the readers would never see the end).
        if (pipe2(first, O_CLOEXEC) != 0 || pipe2(second, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipes");
            break;
        }
        const int out = open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t a = spawn({ "unzip", "-p", book.constData(), "cover.jpg" }, -1, first[1]);
        const pid_t b = spawn({ "djpeg", "-scale", "1/8" }, first[0], second[1]);
        const pid_t c = spawn({ "pnmtopng" }, second[0], out);
        for (int fd : { first[0], first[1], second[0], second[1], out })
            close(fd);
        const int ra = waitFor(a), rb = waitFor(b), rc = waitFor(c);
        if (a < 0 || b < 0 || c < 0 || ra != 0 || rb != 0 || rc != 0)
            state.SkipWithError("the floor's pipe failed (unzip, djpeg, pnmtopng)");
    }
}

void hostProcess(benchmark::State& state, const char* book)
{
    const QByteArray host = QFile::encodeName(g_binDir + QStringLiteral("/folwen-thumbnailer"));
    const QByteArray input = dataPath(book);
    const QByteArray output = outputPath();
    for (auto _ : state) {
        long peak = 0;
        const pid_t pid = spawn({ host.constData(), "-s", "256", input.constData(), output.constData() }, -1, -1);
        if (pid < 0 || waitFor(pid, &peak) != 0) {
            state.SkipWithError("the host made no thumbnail");
            break;
        }
        if (std::strcmp(book, "book.cbz") == 0)
            g_hostPeakKiB = std::max(g_hostPeakKiB, peak);
    }
}

void hostProcessCbz(benchmark::State& state)
{
    hostProcess(state, "book.cbz");
}

void hostProcessSolid(benchmark::State& state)
{
    hostProcess(state, "book.cb7");
}

// In process: libzip reads the cover, TurboJPEG decodes it at 1/8, the result fitted to 256 is PNG-encoded.
void floorInProcess(benchmark::State& state)
{
    const QByteArray book = dataPath("book.cbz");
    tjhandle decoder = tjInitDecompress();
    for (auto _ : state) {
        zip_t* z = zip_open(book.constData(), ZIP_RDONLY, nullptr);
        const zip_int64_t index = z ? zip_name_locate(z, "cover.jpg", 0) : -1;
        zip_stat_t st;
        if (index < 0 || zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0) {
            state.SkipWithError("no cover");
            break;
        }
        std::vector<unsigned char> bytes(st.size);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(index), 0);
        zip_fread(f, bytes.data(), bytes.size());
        zip_fclose(f);
        zip_close(z);
        int width = 0, height = 0, subsamp = 0, colorspace = 0;
        tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsamp, &colorspace);
        const tjscalingfactor eighth { 1, 8 };
        pixelBuffer decoded = pixelBuffer::cleared(TJSCALED(width, eighth), TJSCALED(height, eighth));
        tjDecompress2(decoder, bytes.data(), bytes.size(), decoded.bytes.data(), decoded.width, int(decoded.stride),
            decoded.height, TJPF_RGBA, 0);
        int fittedWidth = 0, fittedHeight = 0;
        double scale = 1;
        thumbnailerHost::fitCanvas(width, height, 256, fittedWidth, fittedHeight, scale);
        pixelBuffer fitted = pixelBuffer::cleared(fittedWidth, fittedHeight);
        pixelCompositor::drawScaled(fitted, decoded, QRectF(0, 0, fittedWidth, fittedHeight));
        const QByteArray png
            = pngEncoder::encodePremultiplied(fitted.bytes.data(), fitted.width, fitted.height, fitted.stride);
        benchmark::DoNotOptimize(png.constData());
    }
    tjDestroy(decoder);
}

// The handler in process, through the module's entry points, with a host-like request; the PNG encoded.
struct benchRequest {
    folwenThumbnailRequestHandle base;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    bool flushed = false;
};

uint8_t* benchCreateContext(void* request, double width, double height, int, int* pixelWidth, int* pixelHeight,
    ptrdiff_t* stride, double* scale)
{
    auto* self = static_cast<benchRequest*>(request);
    thumbnailerHost::fitCanvas(width, height, 256, self->width, self->height, *scale);
    self->pixels.assign(size_t(self->width) * size_t(self->height) * 4, 0);
    *pixelWidth = self->width;
    *pixelHeight = self->height;
    *stride = ptrdiff_t(self->width) * 4;
    return self->pixels.data();
}

void benchFlush(void* request)
{
    static_cast<benchRequest*>(request)->flushed = true;
}

int benchCancelled(void*)
{
    return 0;
}

const folwenThumbnailRequestTable benchTable = { &benchCreateContext, &benchFlush, &benchCancelled };

void handlerInProcess(benchmark::State& state)
{
    const QByteArray module = QFile::encodeName(g_binDir + QStringLiteral("/../lib/libFolwen.so"));
    void* handle = dlopen(module.constData(), RTLD_NOW | RTLD_LOCAL);
    using generate
        = folwenStatus (*)(void*, folwenThumbnailRequestHandle*, const char*, const char*, const void*, double, double);
    const auto call = handle ? reinterpret_cast<generate>(dlsym(handle, "GenerateThumbnailForURL")) : nullptr;
    if (!call) {
        state.SkipWithError("the module does not load");
        return;
    }
    const std::string uri = thumbnailerHost::fileUriOf(dataPath("book.cbz").toStdString());
    for (auto _ : state) {
        benchRequest request;
        request.base.table = &benchTable;
        call(nullptr, &request.base, uri.c_str(), nullptr, nullptr, 256, 256);
        if (!request.flushed) {
            state.SkipWithError("no thumbnail");
            break;
        }
        const QByteArray png
            = pngEncoder::encodePremultiplied(request.pixels.data(), request.width, request.height, request.width * 4);
        benchmark::DoNotOptimize(png.constData());
    }
}

// One libarchive pass that reads up to the cover, stored last, and reads it.
void floorSolid(benchmark::State& state)
{
    const QByteArray path = dataPath("book.cb7");
    for (auto _ : state) {
        if (benchReadSolidEntry(path.constData(), "cover.jpg") == 0)
            state.SkipWithError("no cover in the solid book");
    }
}

const std::vector<benchGoal> goals = {
    { "hostProcessCbz", "floorProcessPipe", 1.2 },
    { "handlerInProcess", "floorInProcess", 1.2 },
    { "hostProcessSolid", "floorSolid", 1.1 },
};

} // namespace

// The process benchmarks spend their time in children: their iterations are counted by the clock on the wall, not
// by this process's own CPU time, which would run each repetition for hundreds of iterations.
BENCHMARK(floorProcessPipe)->Unit(benchmark::kMillisecond)->Repetitions(40)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(hostProcessCbz)->Unit(benchmark::kMillisecond)->Repetitions(40)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(floorInProcess)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(handlerInProcess)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(floorSolid)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(hostProcessSolid)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_binDir = QCoreApplication::applicationDirPath();
    // The same books as the reader's benchmark: 200 noisy 2000×3000 pages, stored CBZ and solid 7z, cover last.
    g_dataDir = QDir::currentPath() + QStringLiteral("/quicklook-bench-data");
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(TAVRIN_SOURCE_DIR "/tools/make-quicklook-bench-data.py"), g_dataDir });
    maker.waitForFinished(-1);
    if (maker.exitCode() != 0) {
        std::fprintf(stderr, "the data maker failed: %s\n", maker.readAllStandardError().constData());
        return 1;
    }
    benchGoalReporter reporter(goals);
    reporter.addGoal(
        "host peak resident memory on the CBZ (MiB)",
        [](const benchGoalReporter&) -> std::optional<double> {
            if (g_hostPeakKiB < 0)
                return std::nullopt;
            return g_hostPeakKiB / 1024.0;
        },
        40.0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
