/*
 * Times how long the history pane takes to reload its list and draw one screen, against a floor
 * that fills a QStandardItemModel behind the same kind of view. One history in a temporary folder
 * is filled before any benchmark runs, and both sides read it through g_history. Each side runs
 * once with an empty search and once with halfSearch. The reporter pairs the results by benchmark
 * name and supplies the exit code.
 */
#include "benchGoals.h"

#include "browser/window/historyCellView.h"
#include "browser/window/historySnapshotModel.h"
#include "browser/window/historyViewController.h"
#include "browser/window/tavoHistoryListView.h"
#include "items/browserControllerInterface.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "support/textcontroller/textController.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

constexpr int recordCount = int(defaultHistory::maxSaveLimitNumber);
constexpr QSize paneSize(900, 700);
const QString halfSearch = QStringLiteral("match");

// Borrowed from main, which sets it before writeRecords and clears it before the history goes out
// of scope.
defaultHistory* g_history = nullptr;

// The window as the pane reads it: only its search text matters.
class historyBenchBrowser : public QObject, public browserControllerInterface {
public:
    QString search = QStringLiteral("");
    QString searchString() const override { return search; }
};

// 1,000 records, newest first; every other name holds the search text. The files do not exist,
// as for books on a disk that went away.
void writeRecords(const QString& folder)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < recordCount; ++i) {
        auto item = defaultHistoryItem::create();
        // Odd numbers get the matching name: 1 gives "Match Volume 1.cbz" and 2 gives "Other
        // Volume 2.cbz". halfSearch is lower case, so these names are found only if the search
        // ignores case.
        const QString name
            = (i % 2 ? QStringLiteral("Match Volume %1.cbz") : QStringLiteral("Other Volume %1.cbz")).arg(i);
        item->setFullPath(folder + QStringLiteral("/series %1/").arg(i % 37) + name);
        item->setNetworkType(-1);
        item->setCurrentIndex(i % 200);
        item->setTotalPageNumber(200);
        // Each record is one second newer than the one before, so no two share a date and the last
        // one written is the newest.
        item->setLastSavedDate(now.addSecs(i));
        g_history->saveHistoryItem(item);
    }
    // Without this wait a benchmark could start on a history that is still taking in records.
    g_history->waitUntilAllEventsApplied();
}

// QWidget::render paints at once instead of waiting for a paint event, so the cost of drawing the
// visible rows falls inside the timed loop.
void renderFirstScreen(QWidget* view)
{
    QImage image(paneSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view->render(&painter);
}

void paneReload(benchmark::State& state, const QString& search)
{
    // The pane is given this object's address, so it is declared first and destroyed after the
    // pane.
    historyBenchBrowser browser;
    browser.search = search;
    historyViewController::Options options;
    options.history = g_history;
    historyViewController pane(&browser, options);
    QWidget* view = pane.view();
    view->resize(paneSize);
    view->show();
    // Showing the view and its first layout happen here, outside the timing; the loop measures
    // reloads of a pane that is already on screen.
    QApplication::processEvents();
    for (auto _ : state) {
        pane.updateHistoryListView();
        renderFirstScreen(view);
    }
    // Both benchmarks report their row count, which shows whether the two sides filled lists of
    // the same length.
    state.counters["rows"] = pane.model()->rowCount();
}

// The same view over a standard model that the same texts are copied into.
void standardReload(benchmark::State& state, const QString& search)
{
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new tavoHistoryListView(&view);
    auto* model = new QStandardItemModel(&view);
    list->setModel(model);
    auto* cell = new historyCellView(list);
    list->setItemDelegateForColumn(0, cell);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a fixed section size the view need not measure the rows one by one, so the delegate's
    // height is asked for once.
    list->verticalHeader()->setDefaultSectionSize(cell->sizeHint(QStyleOptionViewItem(), QModelIndex()).height());
    layout->addWidget(list);
    view.resize(paneSize);
    view.show();
    QApplication::processEvents();
    // Fetched once before the loop, so the floor shares one icon among its rows and does not time
    // the lookup.
    const QIcon icon = g_history->getGenericIcon(QStringLiteral("a.cbz"), false);
    for (auto _ : state) {
        // The query stays inside the loop, so the floor also pays for searching the history.
        const auto items = g_history->getHistoryDataWithSearchText(search);
        // clear() drops the columns as well as the rows, so the column count has to be set again
        // before rows are added.
        model->clear();
        model->setColumnCount(3);
        for (const auto& item : items) {
            auto* name = new QStandardItem(icon, item->fileName());
            name->setData(item->fullPath(), historySnapshotModel::locationRole);
            // The stored index counts from zero: index 0 is shown as "p.1" and index 199 as
            // "p.200". The model takes ownership of the row's items.
            model->appendRow({ name, new QStandardItem(QStringLiteral("p.%1").arg(item->currentIndex() + 1)),
                new QStandardItem(textController::getDateStringFrom(item->lastSavedDate())) });
        }
        // Set on each pass because clear() also removed the header's sections and their resize
        // modes. Section 0 must exist by now, which setColumnCount ensures.
        list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        renderFirstScreen(&view);
    }
    state.counters["rows"] = model->rowCount();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    // These must be set before code that looks up the user's folders runs, or the benchmark would
    // use the real settings instead of the temporary ones.
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(settings.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    defaultHistory history(settings.path() + QStringLiteral("/history.plist"));
    g_history = &history;
    writeRecords(settings.path() + QStringLiteral("/books"));

    // The benchmarks run long after this loop has ended, so each lambda keeps its own copy of the
    // search text.
    for (const auto& [name, search] :
        { std::pair { "all", QStringLiteral("") }, std::pair { "searched", halfSearch } }) {
        benchmark::RegisterBenchmark((std::string("floorStandard/") + name).c_str(),
            [search = search](benchmark::State& state) { standardReload(state, search); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("historyPane/") + name).c_str(),
            [search = search](benchmark::State& state) { paneReload(state, search); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    // The names must equal the registered ones plus the suffix the library adds for repetitions:
    // "historyPane/all" with five becomes "historyPane/all/repeats:5". With a ratio of 1.5, a
    // floor of 20 ms allows the pane 30 ms.
    benchGoalReporter reporter({
        { "historyPane/all/repeats:5", "floorStandard/all/repeats:5", 1.5, benchFigure::fastestRealTime },
        { "historyPane/searched/repeats:5", "floorStandard/searched/repeats:5", 1.5, benchFigure::fastestRealTime },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_history = nullptr;
    return reporter.exitCode();
}
