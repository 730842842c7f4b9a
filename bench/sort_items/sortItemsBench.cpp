/*
 * Compares sorting file items by their descriptors with a bare stable sort of the same items'
 * collation keys. Both work on copies of one list that is built once and never reordered itself.
 * The registered benchmarks give mean times for information, while the verdict and exit code come
 * from a separate loop that times the two sorts in turn and keeps the best of each.
 */
#include "benchGoals.h"
#include "items/FileListItem.h"
#include "items/tavoSortDescriptor.h"

#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int itemCount = 100000;
// Largest accepted ratio of the two best times: with a key sort of 40 ms the re-sort may take 60
// ms.
constexpr double goal = 1.5;

struct benchData {
    QList<std::shared_ptr<FileListItem>> items;
    std::vector<QCollatorSortKey> keys;
};

// Paths as a large comic library lists them, one in ten a folder, in a fixed shuffled order.
const benchData& data()
{
    // Built on the first call and kept for the whole run, so all callers get the same items and
    // keys.
    static const benchData made = [] {
        benchData result;
        std::mt19937 random(7);
        result.items.reserve(itemCount);
        result.keys.reserve(itemCount);
        for (int i = 0; i < itemCount; ++i) {
            const int series = int(random() % 2000);
            // The first arg fills both %1 places. With series 150 and i 10 the path ends in
            // "Series 150/(Comics) [Writer 53] Title 150 vol 10", a folder without extension; i 11
            // would end in ".cbz". As i is part of the path, no two paths are equal.
            const QString path = QStringLiteral("/home/reader/Library/Series %1/(Comics) [Writer %2] Title %1 vol %3%4")
                                     .arg(series)
                                     .arg(series % 97)
                                     .arg(i)
                                     .arg(i % 10 == 0 ? QString() : QStringLiteral(".cbz"));
            auto item = std::make_shared<FileListItem>();
            item->setFullPath(path);
            item->setIsFolder(i % 10 == 0);
            result.items.append(item);
        }
        // The floor sorts the very keys the items keep, so both sorts read the same memory.
        for (const auto& item : std::as_const(result.items))
            result.keys.push_back(item->keyTitleSortKey(item->fullPath()));
        return result;
    }();
    return made;
}

void BM_stableSortOfCollationKeys(benchmark::State& state)
{
    const benchData& input = data();
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so each pass needs the unsorted keys again; the copy is made
        // while the clock is paused.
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

// Seconds of one sort of each kind, taken in alternation so both meet the same machine load.
std::pair<double, double> pairedMinimumTimes(int rounds)
{
    const benchData& input = data();
    const QList<sortDescriptor> descriptors = tavoSortDescriptor::makeDescriptors(sortOrderName, true);
    // Larger than any real time, so the first round replaces it.
    double floorBest = 1e9;
    double oursBest = 1e9;
    for (int round = 0; round < rounds; ++round) {
        std::vector<QCollatorSortKey> keys = input.keys;
        auto start = std::chrono::steady_clock::now();
        std::stable_sort(keys.begin(), keys.end(),
            [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
        // The two minima may come from different rounds: key sorts of 20, 18 and 19 ms with
        // re-sorts of 26, 27 and 25 ms give 18 and 25, a ratio of about 1.39.
        floorBest
            = std::min(floorBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        QList<std::shared_ptr<FileListItem>> items = input.items;
        // A copied QList shares its array until the first write; detaching here keeps that copying
        // out of the timed part.
        items.detach();
        start = std::chrono::steady_clock::now();
        sortUsingDescriptors(items, descriptors);
        oursBest = std::min(oursBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return { floorBest, oursBest };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    data();
    benchmark::Initialize(&argc, argv);
    benchGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printed only when both benchmarks have a figure, as one may have been filtered out, and the
    // divisor is above zero.
    if (const auto floor = reporter.figure("BM_stableSortOfCollationKeys"),
        ours = reporter.figure("BM_resortItemsFoldersFirst");
        floor && ours && *floor > 0)
        std::printf("mean times: re-sort / key sort = %.3f\n", *ours / *floor);
    // The goal is judged on the best of paired runs, which a busy machine disturbs least.
    const auto [floorBest, oursBest] = pairedMinimumTimes(25);
    std::printf("best of 25: key sort %.1f ms, re-sort %.1f ms\n", floorBest * 1000, oursBest * 1000);
    // The ratio must be judged before the exit code is read below.
    reporter.judge(
        "re-sort of " + std::to_string(itemCount) + " items / stable sort of their collation keys, best of 25",
        oursBest / floorBest, goal);
    return reporter.exitCode();
}
