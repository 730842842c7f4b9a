// 10,000 files moved on one device by a move task against a bare renameat2 loop of the same files.
// Goal: at most 1.3 times the loop. Each run moves the files from one folder to the other and back
// untimed.
#include "benchFileTask.h"
#include "benchGoals.h"

#include <QDir>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

constexpr int files = 10000;

// Folders a and b are both created below this one, which keeps the renames within a single file
// system.
std::string root()
{
    return benchFolder("move_same");
}

// The leading slash lets the result be appended straight to a folder: name(3) gives "/page3.jpg".
std::string name(int i)
{
    return "/page" + std::to_string(i) + ".jpg";
}

void makeFiles()
{
    // Clears what an earlier run left behind; files remaining in b would block the renames, which
    // refuse to replace an existing target.
    QDir(QString::fromStdString(root())).removeRecursively();
    QDir().mkpath(QString::fromStdString(root() + "/a"));
    QDir().mkpath(QString::fromStdString(root() + "/b"));
    for (int i = 0; i < files; ++i) {
        const int fd = ::open((root() + "/a" + name(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)!::write(fd, "page", 4);
        ::close(fd);
    }
}

void renameAll(const std::string& from, const std::string& to)
{
    for (int i = 0; i < files; ++i)
        ::renameat2(AT_FDCWD, (from + name(i)).c_str(), AT_FDCWD, (to + name(i)).c_str(), RENAME_NOREPLACE);
}

void BM_renameLoop(benchmark::State& state)
{
    for (auto _ : state) {
        renameAll(root() + "/a", root() + "/b");
        // The way back is not timed, yet it has to happen: the next iteration expects all the
        // files in a again.
        state.PauseTiming();
        renameAll(root() + "/b", root() + "/a");
        state.ResumeTiming();
    }
}

void BM_moveTask(benchmark::State& state)
{
    // Built once, outside the timing. The list stays valid for each iteration because the files
    // return to the same names.
    QStringList sources;
    for (int i = 0; i < files; ++i)
        sources.append(QString::fromStdString(root() + "/a" + name(i)));
    const QString target = QString::fromStdString(root() + "/b");
    for (auto _ : state) {
        // Eight is the only result accepted as a finished move.
        if (benchRunFileTask(FBTaskCategoryMove, sources, target) != 8)
            state.SkipWithError("the move task did not finish");
        state.PauseTiming();
        renameAll(root() + "/b", root() + "/a");
        state.ResumeTiming();
    }
}

// Three iterations in three repetitions make nine timed moves of 10,000 files for each side.
BENCHMARK(BM_renameLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_moveTask)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // Must run before the benchmarks, which both start with the files in a and put them back
    // there, so their order does not matter.
    makeFiles();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchGoalReporter reporter({ { "BM_moveTask", "BM_renameLoop", 1.3, benchFigure::fastestRealTime } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
