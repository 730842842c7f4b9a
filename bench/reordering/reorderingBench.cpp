/*
 * Measures how the list and grid reordering scale when a long list of items changes in a few
 * places. The lists are built before the clock runs, then each pass hands them to the reordering
 * code with a view that adds up the steps it is given, reported as a counter beside the time.
 * Hashing the target list once serves as a yardstick for both.
 */
#include "benchGoals.h"

#include "ui/collectionViewReordering.h"
#include "ui/tableViewReordering.h"

#include <QCoreApplication>

#include <memory>
#include <random>
#include <unordered_set>

namespace {

using Item = std::shared_ptr<int>;

// Views that only count the steps they are given.
struct countingList : listReorderingView<Item> {
    qint64 steps = 0;
    void reloadRow(qint64) override { ++steps; }
    void insertRow(qint64, const Item&) override { ++steps; }
    void moveRow(qint64, qint64) override { ++steps; }
    void removeRow(qint64) override { ++steps; }
    void reloadAll() override { ++steps; }
};

struct countingGrid : gridReorderingView<Item> {
    qint64 steps = 0;
    // Runs both parts before returning, so the steps made in body are in the total as soon as the
    // batch call ends.
    void performBatch(const std::function<void()>& body, std::function<void()> completion) override
    {
        body();
        completion();
    }
    // Counts paths, not calls: one set of three paths adds 3.
    void deleteItems(const QSet<IndexPath>& paths) override { steps += paths.size(); }
    void insertItems(const QSet<IndexPath>& paths, const QList<Item>&) override { steps += paths.size(); }
    void moveItem(const IndexPath&, const IndexPath&) override { ++steps; }
    void reloadItems(const QSet<IndexPath>& paths) override { steps += paths.size(); }
    void reloadAll() override { ++steps; }
};

// A folder of n items and the same folder after ten changes spread over it: three removals, three
// new items, two items moved elsewhere and two redrawn.
struct change {
    QList<Item> origin, target, reload;
};

// The fixed seed gives the same numbers on each run. n must be at least 4, since removing three of
// 3 items would leave a modulo by zero below; the target ends with n items again.
change tenChanges(qsizetype n)
{
    std::mt19937 random(7);
    change c;
    c.origin.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        c.origin.append(std::make_shared<int>(int(i)));
    // Both lists hold the same pointers, so a kept item is the same object in each; QList copies
    // its array on the first write, which leaves origin as it was.
    c.target = c.origin;
    for (int i = 0; i < 3; ++i)
        c.target.removeAt(qsizetype(random() % c.target.size()));
    for (int i = 0; i < 3; ++i)
        c.target.insert(qsizetype(random() % c.target.size()), std::make_shared<int>(-1 - i));
    for (int i = 0; i < 2; ++i)
        c.target.move(qsizetype(random() % c.target.size()), qsizetype(random() % c.target.size()));
    for (int i = 0; i < 2; ++i)
        c.reload.append(c.target.at(qsizetype(random() % c.target.size())));
    return c;
}

// Leaves the bool pointer untouched, whatever it is called with.
const reorderingHandler noStop = [](bool, bool, bool, bool*) {};

void listReordering(benchmark::State& state)
{
    const change c = tenChanges(state.range(0));
    qint64 steps = 0;
    for (auto _ : state) {
        // A fresh view starts at 0, so the counter shows the steps of one pass, not a sum over
        // passes.
        countingList view;
        tableViewReordering<Item>::reorderingWithOriginItems(view, c.origin, c.target, c.reload, noStop);
        steps = view.steps;
        benchmark::DoNotOptimize(steps);
    }
    state.counters["steps"] = double(steps);
}

void gridReordering(benchmark::State& state)
{
    const change c = tenChanges(state.range(0));
    qint64 steps = 0;
    for (auto _ : state) {
        countingGrid view;
        collectionViewReordering<Item>::reorderingWithOriginItems(view, c.origin, c.target, c.reload, noStop);
        steps = view.steps;
        benchmark::DoNotOptimize(steps);
    }
    state.counters["steps"] = double(steps);
}

// The floor: one pass over the target list into a hash set.
void hashTargetOnce(benchmark::State& state)
{
    const change c = tenChanges(state.range(0));
    for (auto _ : state) {
        std::unordered_set<Item> set;
        // Reserving up front keeps rehashing out of the floor.
        set.reserve(size_t(c.target.size()));
        for (const Item& item : c.target)
            set.insert(item);
        benchmark::DoNotOptimize(set.size());
    }
}

} // namespace

BENCHMARK(listReordering)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(gridReordering)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(hashTargetOnce)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Ten times the items may take at most 12 times as long: linear work gives 10, n log n about
    // 12.5 and quadratic 100.
    return runBenchmarksAgainstGoals({
        { "listReordering/100000", "listReordering/10000", 12.0, benchFigure::fastestRealTime },
        { "gridReordering/100000", "gridReordering/10000", 12.0, benchFigure::fastestRealTime },
        { "listReordering/100000", "hashTargetOnce/100000", 5.0, benchFigure::fastestRealTime },
        { "gridReordering/100000", "hashTargetOnce/100000", 5.0, benchFigure::fastestRealTime },
    });
}
