#include "items/FileListItem.h"
#include "items/tavoSortDescriptor.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int itemCount = 100000;
constexpr double goal = 1.5;

struct benchData {
    QList<std::shared_ptr<FileListItem>> items;
    std::vector<QCollatorSortKey> keys;
};

QCollator benchCollator()
{
    const QLocale system = QLocale::system();
    QCollator collator { system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system };
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Paths as a large comic library lists them, one in ten a folder, in a fixed shuffled order.
const benchData& data()
{
    static const benchData made = [] {
        benchData result;
        std::mt19937 random(7);
        const QCollator collator = benchCollator();
        result.items.reserve(itemCount);
        result.keys.reserve(itemCount);
        for (int i = 0; i < itemCount; ++i) {
            const int series = int(random() % 2000);
            const QString path = QStringLiteral("/home/reader/Library/Series %1/(Comics) [Writer %2] Title %1 vol %3%4")
                                     .arg(series)
                                     .arg(series % 97)
                                     .arg(i)
                                     .arg(i % 10 == 0 ? QString() : QStringLiteral(".cbz"));
            auto item = std::make_shared<FileListItem>();
            item->setFullPath(path);
            item->setIsFolder(i % 10 == 0);
            result.items.append(item);
            result.keys.push_back(collator.sortKey(path));
        }
        return result;
    }();
    return made;
}

void BM_stableSortOfCollationKeys(benchmark::State& state)
{
    const benchData& input = data();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QCollatorSortKey> keys = input.keys;
        state.ResumeTiming();
        std::stable_sort(keys.begin(), keys.end(),
            [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
        benchmark::DoNotOptimize(keys.data());
    }
}

void BM_resortItemsFoldersFirst(benchmark::State& state)
{
    const benchData& input = data();
    const QList<sortDescriptor> descriptors = tavoSortDescriptor::makeDescriptors(sortOrderName, true);
    {
        // The first sort makes the collation keys the items then keep.
        QList<std::shared_ptr<FileListItem>> warm = input.items;
        sortUsingDescriptors(warm, descriptors);
    }
    for (auto _ : state) {
        state.PauseTiming();
        QList<std::shared_ptr<FileListItem>> items = input.items;
        state.ResumeTiming();
        sortUsingDescriptors(items, descriptors);
        benchmark::DoNotOptimize(items.data());
    }
}

BENCHMARK(BM_stableSortOfCollationKeys)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_resortItemsFoldersFirst)->Unit(benchmark::kMillisecond)->MinTime(3.0);

class ratioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Names carry their options ("…/min_time:3.000"); the ratio needs the plain name.
        for (const Run& r : runs)
            times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    data();
    benchmark::Initialize(&argc, argv);
    ratioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double floor = reporter.times["BM_stableSortOfCollationKeys"];
    const double ours = reporter.times["BM_resortItemsFoldersFirst"];
    if (floor <= 0 || ours <= 0)
        return 0;
    const double ratio = ours / floor;
    std::printf(
        "re-sort of %d items / stable sort of their collation keys = %.3f (goal <= %.1f)\n", itemCount, ratio, goal);
    return ratio <= goal ? 0 : 1;
}
