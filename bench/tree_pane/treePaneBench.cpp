/*
 * Times how long the tree pane takes to show a folder of 10,000 sub-folders and hand over its last
 * child, with a plain QTreeView over a QStandardItemModel of the same titles as the floor. Both
 * benchmarks build and show their widgets while the clock is paused. The pane works with two
 * stubs: one supplies the root path, the other records the path of the item handed over, which
 * tells the timed loop that the work is done. The folders are made once, before the benchmarks
 * run, and are shared by every iteration.
 */
#include "browser/window/browserTreeView.h"
#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/treeItemCodes.h"
#include "items/treeItemManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include "benchGoals.h"

#include <thread>

namespace {

constexpr int treePaneFolderCount = 10000;

// One folder of sub-folders, made once per run, outside /tmp (whose tree lists nothing).
const QString& treePaneDataFolder()
{
    // Static, so the first call makes the folders, later calls reuse them, and the directory is
    // removed when the process exits. Its path must be known before the loop below fills it.
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/tree_pane_XXXXXX"));
    static const bool made = [] {
        // Zero-padding to five digits gives folder00000 to folder09999, so name order equals
        // number order.
        for (int i = 0; i < treePaneFolderCount; ++i)
            QDir(dir.path()).mkdir(QStringLiteral("folder%1").arg(i, 5, 10, QLatin1Char('0')));
        return true;
    }();
    (void)made;
    static const QString path = dir.path();
    return path;
}

QString treePaneLastChild()
{
    // With 10000 folders this is folder09999, the last in name order and so the furthest row from
    // the top.
    return treePaneDataFolder() + QStringLiteral("/folder%1").arg(treePaneFolderCount - 1, 5, 10, QLatin1Char('0'));
}

// Spins the event loop until done() holds; false after 60 seconds.
template <class Pred> bool treePaneSpin(Pred done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any event.
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        // This returns as soon as nothing is pending, so the loop polls instead of sleeping and
        // sees the condition soon after it turns true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class treePaneBenchBrowser : public QObject, public browserControllerInterface {
public:
    QString root;
    QString currentSelectedSidebarItemPath() const override { return root; }
};

class treePaneBenchContent : public treeViewControllerDeleagte {
public:
    // Full path of the latest item handed over, empty before the first one and after a null item.
    // The timed loop compares it with the wanted path.
    QString handedOver;
    void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool, bool, const QString&, bool) override
    {
        handedOver = item ? item->fullPath() : QString();
    }
};

void BM_treePaneOpenLastChild(benchmark::State& state)
{
    const QString last = treePaneLastChild();
    for (auto _ : state) {
        state.PauseTiming();
        // Both stubs are declared before the pane, which is given pointers to them, so they
        // outlive it even if the explicit teardown below is moved.
        treePaneBenchBrowser browser;
        browser.root = treePaneDataFolder();
        treePaneBenchContent content;
        auto pane = std::make_unique<treeViewController>(&browser);
        pane->setDelegate(&content);
        pane->view()->resize(300, 700);
        pane->view()->show();
        QCoreApplication::processEvents();
        // The tree model lists the folder first; the pane hears of it on the main thread, timed.
        pane->setRootItemWithItem(FileSystemItem::initWithPath(treePaneDataFolder()), treeStatusUserExpansion, nullptr, {});
        // Sleeps without running events on purpose: spinning the event loop here would let the
        // pane take in its root while the clock is paused, and that work is meant to be timed.
        while (!pane->itemManager()->rootItem())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();

        const bool shown = treePaneSpin([&] { return !pane->isProgressSetRootItem(); });
        pane->openFolder(FileListItem::initWithPath(last, -1, true), false);
        const bool handed = treePaneSpin([&] { return content.handedOver == last; });

        state.PauseTiming();
        // The extra row is the root itself, so at least 10001 rows are expected. The check runs
        // with the clock paused, and teardown follows even when it fails.
        if (!shown || !handed || pane->treeView()->numberOfRows() < treePaneFolderCount + 1)
            state.SkipWithError("the pane did not show and hand over the last folder");
        pane->prepareRemoveFromSuperView();
        pane.reset();
        QCoreApplication::processEvents();
        // The clock must be running again here, because the next iteration starts by pausing it.
        state.ResumeTiming();
    }
}

void BM_standardModelFloor(benchmark::State& state)
{
    // The titles are formatted once, outside the loop, so the floor doesn't pay for building
    // strings.
    QStringList titles;
    for (int i = 0; i < treePaneFolderCount; ++i)
        titles.append(QStringLiteral("folder%1").arg(i, 5, 10, QLatin1Char('0')));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<QTreeView>();
        view->setHeaderHidden(true);
        view->setUniformRowHeights(true);
        view->resize(300, 700);
        view->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QStandardItemModel model;
        auto* root = new QStandardItem(QDir(treePaneDataFolder()).dirName());
        QList<QStandardItem*> rows;
        rows.reserve(titles.size());
        for (const QString& title : std::as_const(titles))
            rows.append(new QStandardItem(title));
        // All rows join the root in one call, before the root belongs to a model and before the
        // view has that model, so no view reacts row by row.
        root->appendRows(rows);
        model.appendRow(root);
        view->setModel(&model);
        view->expand(model.index(0, 0));
        const QModelIndex lastIndex = model.index(treePaneFolderCount - 1, 0, model.index(0, 0));
        view->selectionModel()->setCurrentIndex(lastIndex, QItemSelectionModel::ClearAndSelect);
        view->scrollTo(lastIndex);
        QCoreApplication::processEvents();
        // Asking for the rectangle makes the view settle where the last row lies, and
        // DoNotOptimize keeps the call from being dropped.
        benchmark::DoNotOptimize(view->visualRect(lastIndex));

        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_standardModelFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(5);
BENCHMARK(BM_treePaneOpenLastChild)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which reads the variable while it is constructed. A platform
    // already chosen in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    (void)treePaneDataFolder();
    benchmark::Initialize(&argc, argv);
    // The suffixes come from Iterations(5) and Repetitions(5) in the registrations above, so
    // changing either number there means changing these names too.
    return runBenchmarksAgainstGoals({ { "BM_treePaneOpenLastChild/iterations:5/repeats:5",
        "BM_standardModelFloor/iterations:5/repeats:5", 1.5 } });
}
