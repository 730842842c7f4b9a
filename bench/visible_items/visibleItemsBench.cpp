/*
 * Times displayedIndexPaths through a fixed viewport on grids of 1000 and 100000 items, where the
 * screen holds the same number of cells and only the item count differs. main pairs the two runs
 * with the figure 1.5 on their fastest real times, so a cost that follows the item count stands
 * out.
 */
#include "benchGoals.h"

#include "ui/collectionViewExtendedIndexPaths.h"

namespace {

// A grid of 10 columns of 100 by 100 cells, scrolled to its middle, showing 6 whole rows and two
// half rows; the platform's own visible set holds the whole rows only.
struct gridOfItems : collectionViewAccess {
    qint64 count;
    QRectF visible;
    explicit gridOfItems(qint64 n)
        : count(n)
    {
        // With 1000 items the middle row is 50, so the view spans y 4950 to 5650: the lower half
        // of row 49, rows 50 to 55 whole and the upper half of row 56.
        const qint64 middleRow = n / 10 / 2;
        visible = QRectF(0, middleRow * 100.0 - 50, 1000, 700);
    }
    platform::IndexSet displayedIndexes() const override { return {}; }
    platform::IndexSet visibleIndexes() const override
    {
        // The + 1 passes the half row at the top: 4950 / 100 truncates to 49, so the set starts at
        // row 50 and holds items 500 to 559.
        const qint64 firstRow = qint64(visible.top() / 100) + 1;
        return platform::IndexSet(platform::IndexSet::Range { firstRow * 10, 60 });
    }
    void scrollToItem(qint64, scrollPosition) override { }
    qint64 numberOfItemsInSection() const override { return count; }
    QRectF visibleRect() const override { return visible; }
    QRectF frameOfItem(qint64 index) const override
    {
        return QRectF(double(index % 10) * 100, double(index / 10) * 100, 100, 100);
    }
};

void displayedIndexPaths(benchmark::State& state)
{
    const gridOfItems grid(state.range(0));
    qsizetype shown = 0;
    for (auto _ : state) {
        const auto paths = collectionViewExtendedIndexPaths::displayedIndexPaths(grid);
        shown = paths ? paths->size() : 0;
        benchmark::DoNotOptimize(shown);
    }
    state.counters["items"] = double(shown);
}

} // namespace

BENCHMARK(displayedIndexPaths)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return runBenchmarksAgainstGoals({
        { "displayedIndexPaths/100000", "displayedIndexPaths/1000", 1.5, benchFigure::fastestRealTime },
    });
}
