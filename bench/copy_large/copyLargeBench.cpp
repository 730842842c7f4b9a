// One 1 GiB file copied by a copy task (unnamed temporary file, metadata, link into place) against a
// plain copy_file_range loop of the same file into the same folder. Goals: at most 1.10 times the loop,
// and a resident growth under 8 MiB during one task copy.
#include "benchFileTask.h"
#include "benchGoals.h"
#include "benchMemory.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The 1LL makes the constant a long long, the type that also lets larger sizes be written here
// without overflowing an int.
constexpr long long fileBytes = 1LL << 30;
// One call moves at most 1 MiB, so the loop needs at least 1024 calls for the 1 GiB file.
constexpr size_t chunk = size_t(1) << 20;

std::string root()
{
    return benchFolder("copy_large");
}

void makeSource()
{
    benchMakeLargeFile(root() + "/source.bin", fileBytes);
}

void plainCopy(const std::string& target)
{
    const int in = ::open((root() + "/source.bin").c_str(), O_RDONLY);
    // O_EXCL makes the open fail when the target exists, so each round must start with the name
    // free.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // Null offsets make the kernel use and advance each descriptor's own position, so every call
    // continues where the last one stopped. A return of 0 at the end of the file stops the loop.
    while (::copy_file_range(in, nullptr, out, nullptr, chunk, 0) > 0) { }
    ::close(out);
    ::close(in);
}

void BM_copyFileRangeLoop(benchmark::State& state)
{
    const std::string target = root() + "/out/source.bin";
    QDir().mkpath(QString::fromStdString(root() + "/out"));
    for (auto _ : state) {
        plainCopy(target);
        // Deleting a file of this size takes time of its own, so it stays outside the measured
        // copy.
        state.PauseTiming();
        ::unlink(target.c_str());
        state.ResumeTiming();
    }
}

void BM_copyTask(benchmark::State& state)
{
    const QString out = QString::fromStdString(root() + "/out");
    QDir().mkpath(out);
    for (auto _ : state) {
        if (benchRunFileTask(FBTaskCategoryCopy, { QString::fromStdString(root() + "/source.bin") }, out) != 8)
            state.SkipWithError("the copy task did not finish");
        state.PauseTiming();
        QFile::remove(out + "/source.bin");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_copyFileRangeLoop)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_copyTask)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    makeSource();
    const QString out = QString::fromStdString(root() + "/out");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    // Writing 5 to clear_refs resets the peak resident size, VmHWM, to the present one; otherwise
    // an earlier peak could hide the growth of this copy. The unnamed stream closes at the end of
    // the statement, so the reset is done before VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = benchStatusKiB("VmRSS:");
    benchRunFileTask(FBTaskCategoryCopy, { QString::fromStdString(root() + "/source.bin") }, out);
    const long peak = benchStatusKiB("VmHWM:");
    // Leaves the name free for the first O_EXCL open of the plain loop.
    QFile::remove(out + "/source.bin");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchGoalReporter reporter({ { "BM_copyTask", "BM_copyFileRangeLoop", 1.10, benchFigure::fastestRealTime } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both readings are whole KiB, so a limit of 8191 stands for "under 8 MiB": growing from 40000
    // to 48191 still fits, 48192 does not.
    reporter.judge("resident growth during one task copy, KiB", double(peak - before), 8 * 1024 - 1);
    return reporter.exitCode();
}
