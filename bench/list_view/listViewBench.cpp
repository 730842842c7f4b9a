/*
 * Measures how the browser's list copes with a folder of 100,000 books: the time until its first
 * rows are painted, the cost of scrolling by pages, and the memory held per row. Opening is
 * compared with a bare item source manager's first batch, and scrolling with the same work on a
 * list of 1,000 items. main creates the folder and both item lists in globals before anything is
 * measured, takes the memory figures, then runs the timed benchmarks. The reporter judges the time
 * ratios and the memory figure and gives the exit code.
 */
#include "benchBookFolder.h"
#include "benchContentWindow.h"
#include "benchGoals.h"
#include "benchListingDelegate.h"
#include "benchMemory.h"

#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "items/itemSourceManagerDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

constexpr int fileCount = 100000;
constexpr int smallCount = 1000;
constexpr double maxBytesPerRow = 64;
constexpr QSize viewSize(900, 700);
using steadyClock = std::chrono::steady_clock;

QString g_folder;

// The floor: a bare manager's time from the start of the listing to its first batch report.
void floorFirstBatch(benchmark::State& state)
{
    for (auto _ : state) {
        benchContentBrowser browser(g_folder);
        auto delegate = std::make_shared<benchListingDelegate>();
        auto manager = fileItemSourceManager::initWithBrowser(&browser, delegate);
        const auto folder = FileSystemItem::initWithPath(g_folder);
        const steadyClock::time_point start = steadyClock::now();
        manager->addItemSourceByItem(folder, true, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
        std::unique_lock lock(delegate->mutex);
        // Failure and finishing also end the wait, so a listing that never reports a batch ends in
        // an error instead of hanging.
        delegate->changed.wait(lock, [&] { return delegate->firstBatch || delegate->failed || delegate->finished; });
        if (!delegate->firstBatch) {
            state.SkipWithError("the manager reported no first batch");
            return;
        }
        // The end time is the one stored in the delegate, so the delay in waking this thread is
        // not counted.
        state.SetIterationTime(std::chrono::duration<double>(*delegate->firstBatch - start).count());
        // Released before waiting on the queue: a delegate callback that needs the mutex could
        // otherwise never finish, and neither would the wait. The rest of the listing is then
        // cancelled and drained so that it does not run into the next iteration.
        lock.unlock();
        manager->cancelMaking();
        manager->makingQueue().waitUntilAllOperationsAreFinished();
        manager->prepareRemove();
        QCoreApplication::processEvents();
    }
}

// From starting the listing through the content area to the end of the first paint of the list that
// shows rows, in a window already shown (as when the user opens a folder).
void listFirstRows(benchmark::State& state)
{
    benchContentBrowser browser(g_folder);
    QPointer<benchContentTree> tree;
    // Installed before the content controller is created, so that the controller gets the bench
    // tree. The lambda refers to the local tree pointer, so the factory is cleared again before
    // this function returns.
    contentViewController::setTreePaneFactory([&tree](browserControllerInterface*, QObject* parent) {
        tree = new benchContentTree(g_folder, parent);
        return tree.data();
    });
    auto* content = new contentViewController(1, &browser);
    browser.content = content;
    QSplitter* split = content->view();
    split->resize(viewSize);
    split->show();
    QCoreApplication::processEvents();
    listViewController* list = content->listViewCtr();
    tree->selected = FileSystemItem::initWithPath(g_folder);
    // When the first rows reached the model, to tell the list's own part from the listing's.
    steadyClock::time_point filled;
    // Emptying the list can reset the model too; the row check keeps that from overwriting the
    // time at which rows arrived. The model is the connection's context object, so the connection
    // ends with it.
    QObject::connect(list->listModel(), &QAbstractItemModel::modelReset, list->listModel(), [&filled, list] {
        if (list->listModel()->rowCount() > 0)
            filled = steadyClock::now();
    });
    // Means over the iterations: the listing until the rows reached the model, the content area's
    // reload until the wait ends, and the first paint.
    double filledSum = 0;
    double reloadSum = 0;
    double paintSum = 0;
    for (auto _ : state) {
        const steadyClock::time_point start = steadyClock::now();
        content->setItemViewWithItem(tree->selected, true, false, QString(), true);
        // Sleeps until events arrive and stops at the first rows, even if the manager is still
        // listing the rest.
        while (list->listModel()->rowCount() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const steadyClock::time_point shown = steadyClock::now();
        // repaint() paints before it returns, so the next time stamp includes the finished paint;
        // update() would only queue it.
        list->listView()->viewport()->repaint();
        const steadyClock::time_point painted = steadyClock::now();
        filledSum += std::chrono::duration<double, std::milli>(filled - start).count();
        reloadSum += std::chrono::duration<double, std::milli>(shown - filled).count();
        paintSum += std::chrono::duration<double, std::milli>(painted - shown).count();
        // kAvgIterations divides by the iteration count, so the running sum is stored on each pass
        // and the last one stands: 8 paints of 5 ms store 40, reported as 5.
        state.counters["filledMs"] = benchmark::Counter(filledSum, benchmark::Counter::kAvgIterations);
        state.counters["reloadMs"] = benchmark::Counter(reloadSum, benchmark::Counter::kAvgIterations);
        state.counters["paintMs"] = benchmark::Counter(paintSum, benchmark::Counter::kAvgIterations);
        const auto manager = content->itemSourceManager();
        // Tells whether the rows were painted before the listing ended: 1 if it was still running.
        // The last iteration's value is the one kept.
        state.counters["stillListing"] = manager && manager->isProgressMaking() ? 1 : 0;
        state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
        // Back to an empty list before the next listing.
        content->resettleItemViewToBlank(true, true);
        // The manager was fetched before the list was blanked, so its queue can still be waited on
        // here.
        if (manager)
            manager->makingQueue().waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        // Rows left over would end the next iteration's wait at once and give a time that is far
        // too short.
        if (list->listModel()->rowCount() != 0) {
            state.SkipWithError("the list did not empty between listings");
            break;
        }
    }
    split->hide();
    // Deleted while the browser it was given, a local of this function, still exists.
    delete content;
    contentViewController::setTreePaneFactory(nullptr);
    QCoreApplication::processEvents();
}

// Builds items from made-up paths, without listing a folder. Item 123 becomes "(Cat 3) [Writer 23]
// Title 000123.cbz": the category repeats after 40 items, the writer after 25, and the title
// number is padded to six digits.
std::shared_ptr<browserListModel::itemList> makeItems(int count)
{
    auto items = std::make_shared<browserListModel::itemList>();
    items->reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        items->push_back(FileListItem::initWithPath(QStringLiteral("/nowhere/books/(Cat %1) [Writer %2] Title %3.cbz")
                                                        .arg(i % 40)
                                                        .arg(i % 25)
                                                        .arg(i, 6, 10, QLatin1Char('0')),
            -1, false));
    }
    return items;
}

std::shared_ptr<browserListModel::itemList> g_small;
std::shared_ptr<browserListModel::itemList> g_large;

// One page scroll and the viewport drawn into an image, over a list of the given items.
void scrollPages(benchmark::State& state, const std::shared_ptr<browserListModel::itemList>& items)
{
    benchContentBrowser browser(g_folder);
    listViewController list(&browser, nullptr);
    list.listModel()->setSnapshot(items);
    browserListView* view = list.listView();
    view->resize(viewSize);
    view->show();
    // Lets the shown view handle its pending events before the scroll bar's page step and range
    // are read.
    QCoreApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Start in the middle of the small list's range, so both scroll over the same rows' kind.
    const int page = bar->pageStep();
    // Leaves 40 pages below the start where the list is long enough. With a page of 700, a maximum
    // of 100,000 starts at 50,000, while a maximum of 20,000 gives -8,000, which the next line
    // raises to 0.
    const int top = std::min(bar->maximum() / 2, bar->maximum() - 40 * page);
    bar->setValue(std::max(0, top));
    int steps = 0;
    for (auto _ : state) {
        // Goes 20 pages down, then 20 back up, over and over, so the position stays in the same
        // stretch however many iterations are run. With a page of 700 that stretch is 14,000 long.
        bar->setValue(bar->value() + (steps++ % 40 < 20 ? page : -page));
        QPainter painter(&image);
        // render() draws synchronously, so each iteration's time covers both the scroll and the
        // painting of the new page.
        view->viewport()->render(&painter);
    }
    view->hide();
}

void floorScrollSmall(benchmark::State& state)
{
    scrollPages(state, g_small);
}

void scrollLarge(benchmark::State& state)
{
    scrollPages(state, g_large);
}

// Bytes the model and view hold once a list of items is shown and drawn, the items excluded.
qint64 heldBytes(const std::shared_ptr<browserListModel::itemList>& items)
{
    malloc_trim(0);
    // The items already exist at this point, which is what keeps them out of the difference taken
    // below.
    const qint64 before = benchAllocatedBytes();
    qint64 held = 0;
    {
        benchContentBrowser browser(g_folder);
        listViewController list(&browser, nullptr);
        list.listModel()->setSnapshot(items);
        list.listView()->resize(viewSize);
        list.listView()->show();
        QCoreApplication::processEvents();
        // Moves away from the top, so that the figure also covers what the list needs to show rows
        // deep inside it.
        list.listView()->verticalScrollBar()->setValue(list.listView()->verticalScrollBar()->maximum() / 2);
        list.listView()->viewport()->repaint();
        // Read while the controller, model and view are still alive; after the block they are
        // gone.
        held = benchAllocatedBytes() - before;
        list.listView()->hide();
    }
    // Handles events still pending after the view is gone, before a following call takes its own
    // baseline.
    QCoreApplication::processEvents();
    return held;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    // Points the settings, cache and data folders into a temporary directory, so the user's own
    // are not used. This has to come before QApplication and anything else that looks the paths
    // up.
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(settings.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    // Only a default: a platform already chosen in the environment is kept, so the bench can also
    // run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Created under the current directory, so the listing is timed on that file system. The folder
    // is removed when this object is destroyed at the end of main.
    QTemporaryDir data(QDir::currentPath() + QStringLiteral("/list_view_XXXXXX"));
    g_folder = makeBenchBookFolder(data.path(), QStringLiteral("books"), fileCount);
    g_small = makeItems(smallCount);
    g_large = makeItems(fileCount);

    // Memory first, before the timed runs leave freed memory behind.
    heldBytes(g_small);
    // The call just before this one has its result dropped: it takes the one-time allocations of a
    // first window and paint, which would otherwise be charged to the small list.
    const qint64 smallBytes = heldBytes(g_small);
    const qint64 largeBytes = heldBytes(g_large);
    // Subtracting the small list's figure cancels the costs that do not grow with the rows. For
    // example, 500,000 and 5,450,000 bytes differ by 4,950,000, and over 99,000 extra rows that is
    // 50 bytes per row, within the limit of 64.
    const double bytesPerRow = double(largeBytes - smallBytes) / double(fileCount - smallCount);

    // Manual time makes the benchmark use the seconds passed to SetIterationTime, so setup and
    // draining are left out. The iteration count is fixed because each pass starts a listing of
    // the whole folder.
    benchmark::RegisterBenchmark("floorFirstBatch", floorFirstBatch)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(8)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("listFirstRows", listFirstRows)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(8)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("floorScrollSmall", floorScrollSmall)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("scrollLarge", scrollLarge)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    // These names include the suffixes the library adds for iterations, repetitions and manual
    // time. Changing those options above means changing the strings here too, or the goals no
    // longer match their runs.
    benchGoalReporter reporter({
        { "listFirstRows/iterations:8/repeats:5/manual_time", "floorFirstBatch/iterations:8/repeats:5/manual_time",
            1.15 },
        { "scrollLarge/repeats:3", "floorScrollSmall/repeats:3", 1.2 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The memory figure is not a benchmark run, so it is handed to the reporter separately, before
    // the exit code is read.
    reporter.judge(
        "model and view bytes per row beyond " + std::to_string(smallCount) + " rows", bytesPerRow, maxBytesPerRow);
    // The globals would otherwise keep the items until after main, when the application object is
    // already gone.
    g_small.reset();
    g_large.reset();
    return reporter.exitCode();
}
