// 100,000 getNetworkType calls on existing paths against 100,000 plain stat() calls on the same
// paths. Goal: at most 1.3 times the stat calls (one stat and a search of the cached mount table).
#include "app/UndoStringOfEffect.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int callsPerRun = 100000;
constexpr int pathCount = 1000;

struct Paths {
    QStringList qt;
    std::vector<std::string> encoded;
};

const Paths& paths()
{
    static const Paths p = [] {
        Paths made;
        const QString dir = QDir::currentPath() + QStringLiteral("/network_type_paths");
        QDir().mkpath(dir);
        for (int i = 0; i < pathCount; ++i) {
            const QString path = dir + QStringLiteral("/file") + QString::number(i) + QStringLiteral(".cbz");
            QFile f(path);
            if (!f.exists() && f.open(QIODevice::WriteOnly))
                f.close();
            made.qt.append(path);
            made.encoded.push_back(QFile::encodeName(path).toStdString());
        }
        return made;
    }();
    return p;
}

void BM_stat(benchmark::State& state)
{
    const Paths& p = paths();
    for (auto _ : state) {
        for (int i = 0; i < callsPerRun; ++i) {
            struct stat st { };
            benchmark::DoNotOptimize(::stat(p.encoded[size_t(i % pathCount)].c_str(), &st));
        }
    }
}

void BM_getNetworkType(benchmark::State& state)
{
    const Paths& p = paths();
    for (auto _ : state) {
        for (int i = 0; i < callsPerRun; ++i)
            benchmark::DoNotOptimize(UndoStringOfEffect::getNetworkType(p.qt.at(i % pathCount)));
    }
}

BENCHMARK(BM_stat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_getNetworkType)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Warm-up: the paths exist and the mount table is loaded before anything is measured.
    for (const QString& path : paths().qt)
        UndoStringOfEffect::getNetworkType(path);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.times["BM_stat"];
    const double ours = reporter.times["BM_getNetworkType"];
    if (plain > 0)
        std::printf("getNetworkType / stat = %.3f (goal <= 1.3)\n", ours / plain);
    benchmark::Shutdown();
    return 0;
}
