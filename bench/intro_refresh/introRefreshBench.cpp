/*
 * Times the intro panel's response to a history update notification, against a floor that reads
 * the same history and puts its first ten image records into a standard model. main writes records
 * with real files into a temporary folder and shares the history through g_history. The panel
 * receives a counting probe, so that besides the speed ratio a second goal can require that the
 * main thread makes no file-system calls. Both goals feed the exit code.
 */
#include "benchGoals.h"

#include "document/defaultHistoryInterface.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "locations/historyRecordIcons.h"
#include "platform/NotificationCenter.h"
#include "viewer/introController.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace {

constexpr int recordCount = int(defaultHistory::maxSaveLimitNumber);
// Sets how many rows the floor fills and how many probes panelRefresh waits for before it starts
// timing.
constexpr int imageRows = 10;

defaultHistory* g_history = nullptr;
// Atomic because probes may run on worker threads while the main thread reads the counts.
std::atomic<int> g_probesOnMain { 0 };
std::atomic<int> g_probes { 0 };

// 1,000 records, newest first, one in five a movie. The files exist: the panel renews the history
// as it starts, which drops records of books gone from a volume that is here.
void writeRecords(const QString& folder)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < recordCount; ++i) {
        auto item = defaultHistoryItem::create();
        // Numbers 0, 5, 10 and so on become movies with category 1; the other 800 of 1,000 have
        // category 0, which is what the floor selects.
        const bool movie = i % 5 == 0;
        const QString series = folder + QStringLiteral("/series %1/").arg(i % 37);
        QDir().mkpath(series);
        const QString path = series + (movie ? QStringLiteral("Clip %1.mp4") : QStringLiteral("Volume %1.cbz")).arg(i);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("book");
        item->setFullPath(path);
        item->setNetworkType(-1);
        item->setCategory(movie ? 1 : 0);
        item->setCurrentIndex(i % 200);
        item->setTotalPageNumber(200);
        item->setLastSavedDate(now.addSecs(i));
        g_history->saveHistoryItem(item);
    }
    // Waits for the saved records to be applied, so that both benchmarks begin with the full
    // history.
    g_history->waitUntilAllEventsApplied();
}

// Counts the call, notes whether it came from the application's own thread, and then hands over to
// the real probe, so the panel gets true answers. It needs a live application object to compare
// threads.
historyRecordIcons::presence countingProbe(const QString& path)
{
    ++g_probes;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        ++g_probesOnMain;
    return historyRecordIcons::fileSystemProbe(path);
}

void panelRefresh(benchmark::State& state)
{
    // Declared before the panel, so the parent window is still there when the panel is destroyed.
    QWidget main;
    main.resize(1200, 800);
    main.show();
    introController::Options options;
    options.history = g_history;
    options.probe = countingProbe;
    introController panel(nullptr, options);
    panel.view()->setParent(&main);
    panel.getConstraintsForMainView(&main);
    panel.view()->show();
    // The first answers about the rows land, as between two page turns in a running program.
    for (int waited = 0; waited < 5000 && g_probes < imageRows; waited += 10)
        QThread::msleep(10);
    // A probe is counted before it has looked at the file, so reaching the count does not mean the
    // answers are in. The pause gives the last ones time to finish, and processEvents then
    // delivers what they queued.
    QThread::msleep(50);
    QApplication::processEvents();
    for (auto _ : state) {
        // The loop does not run the event loop itself, so the time covers what happens during the
        // post and not work that is queued for later.
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(viewerHistoryUpdateNotification), g_history, {});
    }
    state.counters["rows"] = panel.numberOfRows();
    // The list view can be null, in which case the height is reported as 0.
    state.counters["height"] = panel.historyListView() ? panel.historyListHeight() : 0;
    // Runs the work the notifications left queued before the count is read, so that probes made
    // there on the main thread are included.
    QApplication::processEvents();
    state.counters["probesOnMain"] = g_probesOnMain.load();
}

void floorRefresh(benchmark::State& state)
{
    QStandardItemModel model(0, 1);
    const QIcon icon = g_history->getGenericIcon(QStringLiteral("a.cbz"), false);
    for (auto _ : state) {
        const QList<std::shared_ptr<defaultHistoryItem>> all = g_history->getHistoryData();
        QList<std::shared_ptr<defaultHistoryItem>> images;
        for (const auto& item : all) {
            // Takes the first ten category 0 records in the order the history returns them. The
            // walk goes on to the end of the list after that.
            if (item->category() == 0 && images.size() < imageRows)
                images.append(item);
        }
        model.setRowCount(int(images.size()));
        for (int row = 0; row < images.size(); ++row) {
            QStandardItem* cell = model.item(row, 0);
            // Cells are created only where a row has none and are reused on later passes, so after
            // the first pass the floor times updates rather than allocation. setItem gives the
            // cell to the model.
            if (!cell) {
                cell = new QStandardItem;
                model.setItem(row, 0, cell);
            }
            cell->setText(images.at(row)->fileName());
            cell->setIcon(icon);
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = model.rowCount();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(settings.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The environment above must be complete by now, because Qt chooses its platform plugin here.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    defaultHistory history(settings.path() + QStringLiteral("/history.plist"));
    g_history = &history;
    writeRecords(settings.path() + QStringLiteral("/books"));

    benchmark::RegisterBenchmark("floorStandard", floorRefresh)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("introRefresh", panelRefresh)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    // The panel may take three times the floor: 100 µs there allows 300 µs here. The names carry
    // the suffix that five repetitions add.
    benchGoalReporter reporter({
        { "introRefresh/repeats:5", "floorStandard/repeats:5", 3.0, benchFigure::fastestRealTime },
    });
    // With a limit of 0, a single probe on the main thread misses the goal.
    reporter.addGoal(
        "file-system calls on the main thread",
        [](const benchGoalReporter& run) { return run.counter("introRefresh/repeats:5", "probesOnMain"); }, 0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_history = nullptr;
    return reporter.exitCode();
}
