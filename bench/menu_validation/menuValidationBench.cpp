/*
 * Times opening the browser's context menu on a grid with 100,000 selected items against a floor
 * that only reads three strings from each item. The list is built once, after the application
 * object exists, and both benchmarks read it through one global pointer. The reporter then holds
 * the menu to 3.0 times the floor, comparing real times of the fastest repetitions.
 */
#include "benchGoals.h"

#include "browser/content/baseViewController.h"
#include "browser/content/fileThumbViewController.h"
#include "items/FileListItem.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr qint64 browserItemCount = 100000;

// The grid over a list the benchmark makes, with every item selected.
class browserBenchGrid : public fileThumbViewController {
public:
    browserBenchGrid()
        : fileThumbViewController(nullptr, nullptr)
    { }
    void show(std::shared_ptr<itemList> items)
    {
        takeSnapshot(std::move(items));
        // Comes after takeSnapshot(), so the count is asked of a grid that already has its list.
        m_selected = platform::IndexSet(platform::IndexSet::Range { 0, numberOfItems() });
    }
    // Answers from the set stored by show(), because the grid is built on two null pointers and
    // the benchmark picks the selection itself.
    platform::IndexSet getCurrentSelectedIndexSet() const override { return m_selected; }
    bool managerIsBusy() const override { return false; }

private:
    platform::IndexSet m_selected;
};

std::shared_ptr<baseViewController::itemList> browserBenchItems()
{
    auto items = std::make_shared<baseViewController::itemList>();
    items->reserve(size_t(browserItemCount));
    const QString star = QString(QChar(0x272D));
    for (qint64 i = 0; i < browserItemCount; ++i) {
        // Item 20 becomes "(C6) [W7] Vol 20.cbz": 20 % 7 is 6 and 20 % 13 is 7. The whole list
        // therefore has only 7 categories and 13 writers.
        auto item = FileListItem::initWithPath(
            QStringLiteral("/nowhere/bench/(C%1) [W%2] Vol %3.cbz").arg(i % 7).arg(i % 13).arg(i), -1, false);
        // Zero to five stars; every sixth item gets an empty rating.
        item->setRates(star.repeated(int(i % 6)));
        item->setCategory(QStringLiteral("C%1").arg(i % 7));
        item->setWriter(QStringLiteral("W%1").arg(i % 13));
        items->push_back(std::move(item));
    }
    return items;
}

std::shared_ptr<baseViewController::itemList> g_browserItems;

// The floor: one pass reading each selected item's rating, category and writer.
void BrowserFloorReadSelection(benchmark::State& state)
{
    for (auto _ : state) {
        qsizetype total = 0;
        for (const auto& item : *g_browserItems)
            total += item->rates().size() + item->category().size() + item->writer().size();
        benchmark::DoNotOptimize(total);
    }
}

// The context menu opens: category, writer and Open With submenus rebuilt, every entry validated.
void BrowserOpenContextMenu(benchmark::State& state)
{
    browserBenchGrid grid;
    // Done outside the timed loop, so handing over the list and selecting it do not count towards
    // opening the menu.
    grid.show(g_browserItems);
    for (auto _ : state) {
        grid.menuWillOpen();
        benchmark::DoNotOptimize(grid.menu()->actions().size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    // Set before QApplication exists, so that settings and caches looked up later resolve inside
    // the temporary folder.
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(settings.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_browserItems = browserBenchItems();
    benchmark::RegisterBenchmark("BrowserFloorReadSelection", BrowserFloorReadSelection)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BrowserOpenContextMenu", BrowserOpenContextMenu)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    // Google Benchmark appends "/repeats:5" to the run names, so these strings must change
    // together with Repetitions(5).
    benchGoalReporter reporter({
        { "BrowserOpenContextMenu/repeats:5", "BrowserFloorReadSelection/repeats:5", 3.0,
            benchFigure::fastestRealTime },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Released while app is still alive; the global would otherwise outlive it.
    g_browserItems.reset();
    return reporter.exitCode();
}
