// 10,000 files of 4 KiB in 100 folders copied by a copy task against a loop of mkdir, open(O_EXCL),
// copy_file_range, fchmod, futimens and close over the same tree. Goal: at most 1.6 times the loop.
#include "benchFileTask.h"
#include "benchGoals.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int folders = 100;
constexpr int filesPerFolder = 100;

std::string root()
{
    return benchFolder("copy_many");
}

void makeTree()
{
    // The marker is written after the last file, so a tree left half made by an interrupted run
    // has none and is built again from nothing. Later runs that find it reuse the tree.
    const std::string marker = root() + "/.complete";
    if (::access(marker.c_str(), F_OK) == 0)
        return;
    QDir(QString::fromStdString(root())).removeRecursively();
    // One block of 4096 bytes serves all 10,000 files.
    const std::string data(4096, 'x');
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root() + "/tree/f" + std::to_string(f);
        QDir().mkpath(QString::fromStdString(folder));
        for (int i = 0; i < filesPerFolder; ++i) {
            const int fd = ::open((folder + "/p" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            (void)!::write(fd, data.data(), data.size());
            ::close(fd);
        }
    }
    std::ofstream(marker) << "done\n";
}

// Copies the tree level by level with bare system calls. mkdir makes only the last part of a path,
// so the parent of the target must exist already, and the target must not hold files of these
// names because they are opened with O_EXCL.
void plainCopyTree(const std::string& from, const std::string& to)
{
    ::mkdir(to.c_str(), 0755);
    for (int f = 0; f < folders; ++f) {
        const std::string in = from + "/f" + std::to_string(f);
        const std::string out = to + "/f" + std::to_string(f);
        ::mkdir(out.c_str(), 0755);
        for (int i = 0; i < filesPerFolder; ++i) {
            const std::string name = "/p" + std::to_string(i);
            const int src = ::open((in + name).c_str(), O_RDONLY);
            // The source's mode and times are read once here and put on the copy after its data.
            struct stat st { };
            ::fstat(src, &st);
            // The file is created for its owner alone and gets the source's permissions from
            // fchmod, which the umask does not reduce as it would the mode given to open.
            const int dst = ::open((out + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            // A file of 4 KiB normally takes two calls: the first returns 4096, the second 0,
            // which ends the loop.
            while (::copy_file_range(src, nullptr, dst, nullptr, 1 << 20, 0) > 0) { }
            ::fchmod(dst, st.st_mode & 07777);
            // The times come last because writing the data would change the modification time
            // again. futimens expects access time first, then modification time.
            const struct timespec times[2] = { st.st_atim, st.st_mtim };
            ::futimens(dst, times);
            ::close(dst);
            ::close(src);
        }
    }
}

void BM_plainTreeCopy(benchmark::State& state)
{
    const QString out = QString::fromStdString(root() + "/out");
    for (auto _ : state) {
        plainCopyTree(root() + "/tree", root() + "/out/tree");
        state.PauseTiming();
        // Only the tree goes; the out folder stays, since plainCopyTree could not make its own
        // target without it. The removal of 10,000 files is not timed.
        QDir(out + "/tree").removeRecursively();
        state.ResumeTiming();
    }
}

void BM_copyTask(benchmark::State& state)
{
    const QString out = QString::fromStdString(root() + "/out");
    for (auto _ : state) {
        if (benchRunFileTask(FBTaskCategoryCopy, { QString::fromStdString(root() + "/tree") }, out) != 8)
            state.SkipWithError("the copy task did not finish");
        state.PauseTiming();
        QDir(out + "/tree").removeRecursively();
        state.ResumeTiming();
    }
}

// The fixed count gives three copies in each of three repetitions, nine trees in all, instead of
// letting the library choose how many to run.
BENCHMARK(BM_plainTreeCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_copyTask)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    makeTree();
    // A run that was stopped midway may have left a tree here, which would make the O_EXCL opens
    // fail.
    QDir(QString::fromStdString(root() + "/out")).removeRecursively();
    QDir().mkpath(QString::fromStdString(root() + "/out"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchGoalReporter reporter({ { "BM_copyTask", "BM_plainTreeCopy", 1.6, benchFigure::fastestRealTime } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
