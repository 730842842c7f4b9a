// folderSizeAtPath over a generated tree of 100,000 files in 2,000 folders, against a plain fts walk
// (physical, so each entry is lstat'ed) of the same tree. Goal: at most 1.3 times the fts walk, and a
// peak memory growth under 2 MB during the walk.
#include "access/CanAccessAtSourcePaths.h"
#include "benchGoals.h"
#include "benchMemory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <fts.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int topFolders = 40;
constexpr int subFolders = 50; // 40 × 50 = 2,000 folders
constexpr int filesPerFolder = 50; // 2,000 × 50 = 100,000 files

std::string treeRoot()
{
    const char* dir = std::getenv("TAVRIN_BENCH_DIR");
    const std::string base = dir ? dir : QDir::currentPath().toStdString();
    return base + "/folder_size_tree";
}

// Made once and kept: a marker file says the tree is complete.
void makeTree(const std::string& root)
{
    const std::string marker = root + "/.complete";
    if (::access(marker.c_str(), F_OK) == 0)
        return;
    QDir(QString::fromStdString(root)).removeRecursively();
    for (int t = 0; t < topFolders; ++t) {
        for (int s = 0; s < subFolders; ++s) {
            const std::string folder = root + "/t" + std::to_string(t) + "/s" + std::to_string(s);
            QDir().mkpath(QString::fromStdString(folder));
            for (int f = 0; f < filesPerFolder; ++f) {
                const std::string file = folder + "/page" + std::to_string(f) + ".jpg";
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    const char data[16] = "0123456789abcde";
                    (void)!::write(fd, data, size_t(1 + f % 15));
                    ::close(fd);
                }
            }
        }
    }
    std::ofstream(marker) << "done\n";
}

long long ftsWalk(const std::string& root)
{
    char* paths[] = { const_cast<char*>(root.c_str()), nullptr };
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    long long total = 0;
    while (FTSENT* e = ::fts_read(fts)) {
        if (e->fts_level == 0 || e->fts_info == FTS_DP)
            continue;
        if (e->fts_name[0] == '.') {
            ::fts_set(fts, e, FTS_SKIP);
            continue;
        }
        total += e->fts_statp->st_size;
    }
    ::fts_close(fts);
    return total;
}

long long folderSize(const QString& root)
{
    long long total = 0;
    CanAccessAtSourcePaths::folderSizeAtPath(root, [&](bool finished, bool succeeded, bool*, qint64 size) {
        if (finished && succeeded)
            total = size;
    });
    return total;
}

void BM_ftsWalk(benchmark::State& state)
{
    const std::string root = treeRoot();
    for (auto _ : state)
        benchmark::DoNotOptimize(ftsWalk(root));
}

void BM_folderSizeAtPath(benchmark::State& state)
{
    const QString root = QString::fromStdString(treeRoot());
    for (auto _ : state)
        benchmark::DoNotOptimize(folderSize(root));
}

BENCHMARK(BM_ftsWalk)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_folderSizeAtPath)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    const std::string root = treeRoot();
    makeTree(root);
    // Warm-up pass of both, so the measured runs meet the same cached tree.
    const long long expected = ftsWalk(root);
    const long long measured = folderSize(QString::fromStdString(root));
    std::printf("tree %s: fts total %lld, folderSizeAtPath total %lld\n", root.c_str(), expected, measured);

    // Peak memory of one walk: reset the high-water mark, then compare it with the resident size before.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = benchStatusKiB("VmRSS:");
    folderSize(QString::fromStdString(root));
    const long peak = benchStatusKiB("VmHWM:");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchGoalReporter reporter({ { "BM_folderSizeAtPath", "BM_ftsWalk", 1.3 } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.judge("peak resident growth during the walk, kB", double(peak - before), 2047);
    return reporter.exitCode();
}
