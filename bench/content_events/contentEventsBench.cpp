#include "benchBookFolder.h"
#include "benchCatchUp.h"
#include "benchContentWindow.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchPrivateHome.h"

#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentEventCore.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "platform/FilePresenter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QByteArray>
#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int fileCount = 100000;
// The worker's changes: creates, renames that move the row far away, deletes, interleaved.
constexpr int createCount = 4000;
constexpr int renameCount = 3000;
constexpr int deleteCount = 3000;
constexpr int changeCount = createCount + renameCount + deleteCount;
constexpr double maxBytesPerEvent = 300;
constexpr int heartbeatMs = 5;
constexpr QSize viewSize(900, 700);
// How long the list may take to catch up after the worker's last change before the run counts as failed.
constexpr int settleLimitMs = 60000;
using steadyClock = std::chrono::steady_clock;

QString g_root;
int g_round = 0;

QByteArray benchBookName(int i)
{
    char file[96];
    std::snprintf(file, sizeof file, "(Cat %d) [Writer %d] Title %06d.cbz", i % 40, i % 25, i);
    return file;
}

bool touchFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "x", 1) == 1;
    return ::close(fd) == 0 && written;
}

// The worker's 10,000 changes on the folder, as fast as the disk takes them (no pause anywhere near
// the quiet period). Renames and deletes take distinct books spread over the whole list; a renamed
// book's new name sorts at the other end of the list.
void makeOutsideChanges(const QString& folderPath, std::atomic<int>& failures)
{
    const QByteArray folder = QFile::encodeName(folderPath) + '/';
    int created = 0, renamed = 0, deleted = 0;
    for (int step = 0; step < changeCount; ++step) {
        const int kind = step % 10;
        if (kind < 4 && created < createCount) {
            char name[64];
            std::snprintf(name, sizeof name, "(Cat %d) [New] Arrival %05d.cbz", created % 40, created);
            failures += touchFile(QByteArray(folder + name)) ? 0 : 1;
            ++created;
        } else if (kind < 7 && renamed < renameCount) {
            // Books 0, 2, 4 … (spread) are renamed; 1, 3, 5 … deleted.
            const int book = (renamed * 2) * (fileCount / (2 * renameCount));
            char name[64];
            std::snprintf(name, sizeof name, "zz Moved %06d.cbz", book);
            const QByteArray from = folder + benchBookName(book), to = folder + name;
            failures += ::rename(from.constData(), to.constData()) == 0 ? 0 : 1;
            ++renamed;
        } else if (deleted < deleteCount) {
            const int book = (deleted * 2 + 1) * (fileCount / (2 * deleteCount));
            const QByteArray path = folder + benchBookName(book);
            failures += ::unlink(path.constData()) == 0 ? 0 : 1;
            ++deleted;
        }
    }
}

// The folder's entries as a fresh listing names them (hidden names left out).
QSet<QString> freshListing(const QString& folderPath)
{
    const QStringList names = QDir(folderPath).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

QSet<QString> shownTitles(listViewController* list)
{
    QSet<QString> titles;
    if (const auto shown = list->listModel()->snapshot()) {
        titles.reserve(qsizetype(shown->size()));
        for (const auto& item : *shown)
            titles.insert(item->title());
    }
    return titles;
}

// A content area in a shown offscreen window, listing a folder of 100,000 books with its presenter
// watching.
struct listedArea {
    explicit listedArea(const QString& folder)
        : browser(folder)
    {
        contentViewController::setTreePaneFactory([this, folder](browserControllerInterface*, QObject* parent) {
            tree = new benchContentTree(folder, parent);
            return tree.data();
        });
        content = new contentViewController(1, &browser);
        browser.content = content;
        content->view()->resize(viewSize);
        content->view()->show();
        QCoreApplication::processEvents();
        list = content->listViewCtr();
        tree->selected = FileSystemItem::initWithPath(folder);
    }
    ~listedArea()
    {
        content->view()->hide();
        delete content.data();
        contentViewController::setTreePaneFactory(nullptr);
        QCoreApplication::processEvents();
    }

    // Lists the folder and waits for the whole listing and a watching presenter.
    bool listFolder()
    {
        content->setItemViewWithItem(tree->selected, true, false, QString(), true);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < settleLimitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const auto manager = content->itemSourceManager();
            const auto presenter = content->filePresenter();
            if (manager && !manager->isProgressMaking() && list->listModel()->rowCount() == fileCount
                && !content->isProgressContentsSetting()) {
                // This window has no history, so the end of the listing registers no presenter: the
                // content area's own registration is asked for.
                if (!presenter)
                    content->setFilePresenter();
                else if (presenter->isWatching())
                    return true;
            }
        }
        const auto manager = content->itemSourceManager();
        const auto presenter = content->filePresenter();
        std::printf("listing: manager %d, still listing %d, rows %d, presenter %d, watching %d, setting %d\n",
            manager != nullptr, manager && manager->isProgressMaking(), list->listModel()->rowCount(),
            presenter != nullptr, presenter && presenter->isWatching(), int(content->isProgressContentsSetting()));
        return false;
    }

    benchContentBrowser browser;
    QPointer<benchContentTree> tree;
    QPointer<contentViewController> content;
    listViewController* list = nullptr;
};

// The outside changes from a worker while the window runs: list updates until the list equals a fresh
// listing, the largest gap of a 5 ms heartbeat on the main thread over that span, and the floor: one
// plain reload of the final list (sort by precomputed keys, the model's new snapshot, the first paint).
void outsideChanges(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir data(g_root + QStringLiteral("/content_events_XXXXXX"));
        const QString folder = makeBenchBookFolder(data.path(), QStringLiteral("books%1").arg(g_round++), fileCount);
        listedArea area(folder);
        if (!area.listFolder()) {
            state.SkipWithError("the folder was not listed with a watching presenter");
            return;
        }
        listViewController* list = area.list;
        QAbstractItemModel* model = list->listModel();
        const std::shared_ptr<fileItemSourceManager> firstManager = area.content->itemSourceManager();

        benchModelUpdates updates(model);
        // A listing started again (the reports were lost and the folder is read anew).
        bool relisted = false;

        double largestGapMs = 0;
        steadyClock::time_point lastBeat = steadyClock::now();
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(heartbeatMs);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const steadyClock::time_point now = steadyClock::now();
            largestGapMs = std::max(largestGapMs, std::chrono::duration<double, std::milli>(now - lastBeat).count());
            lastBeat = now;
            const auto manager = area.content->itemSourceManager();
            if (manager != firstManager || (manager && manager->isProgressMaking()))
                relisted = true;
        });

        state.ResumeTiming();
        const steadyClock::time_point start = steadyClock::now();
        lastBeat = start;
        heartbeat.start();
        std::atomic<int> failures = 0;
        std::atomic<bool> workerDone = false;
        // The worker also reads the folder afresh once its changes are made: read on the main
        // thread, that listing would stall the heartbeat the run measures.
        QSet<QString> expected;
        steadyClock::time_point changed;
        std::thread worker([&] {
            makeOutsideChanges(folder, failures);
            changed = steadyClock::now();
            expected = freshListing(folder);
            workerDone = true;
        });
        bool equal = false;
        steadyClock::time_point caughtUp;
        QElapsedTimer checkEvery;
        checkEvery.start();
        while (!equal) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!workerDone || checkEvery.elapsed() < 50)
                continue;
            checkEvery.restart();
            if (worker.joinable())
                worker.join();
            const auto manager = area.content->itemSourceManager();
            // The rows are the manager's items in its order (the view may keep an equal list of its own).
            const auto shown = list->listModel()->snapshot();
            const auto current = manager ? manager->fileItems() : nullptr;
            equal = manager && !manager->isProgressMaking() && model->rowCount() == expected.size() && shown && current
                && (shown == current || *shown == *current) && shownTitles(list) == expected;
            if (!equal
                && std::chrono::duration<double, std::milli>(steadyClock::now() - changed).count() > settleLimitMs)
                break;
        }
        caughtUp = steadyClock::now();
        heartbeat.stop();
        if (worker.joinable())
            worker.join();
        state.PauseTiming();
        updates.stop();
        if (failures > 0) {
            state.SkipWithError("the worker's changes failed on the disk");
            return;
        }
        if (!equal) {
            const auto manager = area.content->itemSourceManager();
            const QSet<QString> shown = shownTitles(list);
            std::printf("not caught up: %d updates, relisted %d, largest gap %.1f ms, rows %d of %lld, manager's %lld, "
                        "shown but gone %lld, missing %lld, still listing %d\n",
                updates.count(), int(relisted), largestGapMs, model->rowCount(), static_cast<long long>(expected.size()),
                manager && manager->fileItems() ? static_cast<long long>(manager->fileItems()->size()) : -1LL,
                static_cast<long long>((shown - expected).size()), static_cast<long long>((expected - shown).size()),
                manager && manager->isProgressMaking());
            state.SkipWithError("the list never equalled a fresh listing");
            return;
        }

        // The floor, on the final list.
        const auto finalItems = area.content->itemSourceManager()->fileItems();
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        const steadyClock::time_point floorStart = steadyClock::now();
        std::vector<std::pair<QCollatorSortKey, std::shared_ptr<FileListItem>>> keyed;
        keyed.reserve(finalItems->size());
        for (const auto& item : *finalItems)
            keyed.emplace_back(collator.sortKey(item->title()), item);
        std::sort(
            keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        auto sorted = std::make_shared<browserListModel::itemList>();
        sorted->reserve(keyed.size());
        for (auto& [key, item] : keyed)
            sorted->push_back(std::move(item));
        list->listModel()->setSnapshot(sorted);
        list->listView()->viewport()->repaint();
        const double floorMs = std::chrono::duration<double, std::milli>(steadyClock::now() - floorStart).count();

        state.SetIterationTime(std::chrono::duration<double>(caughtUp - start).count());
        state.counters["updates"] = updates.count();
        state.counters["relisted"] = relisted ? 1 : 0;
        state.counters["largestGapMs"] = largestGapMs;
        state.counters["floorReloadMs"] = floorMs;
        state.counters["gapRatio"] = floorMs > 0 ? largestGapMs / floorMs : 0;
        state.counters["catchUpMs"] = std::chrono::duration<double, std::milli>(caughtUp - changed).count();
        state.counters["changesMs"] = std::chrono::duration<double, std::milli>(changed - start).count();
        state.ResumeTiming();
    }
}

// Bytes a pending change event holds: 10,000 events of the worker's mix made on a listed folder of
// 100,000 books and left pending, against the allocator's figure before. The manager's path lookup
// is made once first, as the first report of any batch makes it.
std::optional<double> bytesPerPendingEvent()
{
    QTemporaryDir data(g_root + QStringLiteral("/content_events_XXXXXX"));
    const QString folder = makeBenchBookFolder(data.path(), QStringLiteral("pending"), fileCount);
    listedArea area(folder);
    if (!area.listFolder())
        return std::nullopt;
    const std::shared_ptr<contentEventCore> core = area.content->eventCore();
    const auto manager = area.content->itemSourceManager();
    const QString base = folder + QLatin1Char('/');
    QStringList created, renamedFrom, renamedTo, deleted;
    for (int i = 0; i < createCount; ++i)
        created.append(
            base + QStringLiteral("(Cat %1) [New] Arrival %2.cbz").arg(i % 40).arg(i, 5, 10, QLatin1Char('0')));
    for (int i = 0; i < renameCount; ++i) {
        const int book = (i * 2) * (fileCount / (2 * renameCount));
        renamedFrom.append(base + QString::fromLatin1(benchBookName(book)));
        renamedTo.append(base + QStringLiteral("zz Moved %1.cbz").arg(book, 6, 10, QLatin1Char('0')));
    }
    for (int i = 0; i < deleteCount; ++i)
        deleted.append(base + QString::fromLatin1(benchBookName((i * 2 + 1) * (fileCount / (2 * deleteCount)))));
    manager->indexOfPath(deleted.front());
    core->dropProcessItems();
    malloc_trim(0);
    const long long before = benchAllocatedBytes();
    for (const QString& path : std::as_const(created))
        core->addPathToItemView(path);
    for (int i = 0; i < renameCount; ++i)
        core->renameFromOldPath(renamedFrom[i], renamedTo[i]);
    for (const QString& path : std::as_const(deleted))
        core->removePathFromItemView(path);
    const long long after = benchAllocatedBytes();
    const auto pending = core->takeProcessItems();
    const qsizetype count = pending && pending->items() ? pending->items()->size() : 0;
    std::printf("pending events made: %lld of %d\n", static_cast<long long>(count), changeCount);
    if (count == 0)
        return std::nullopt;
    return double(after - before) / double(count);
}

} // namespace

int main(int argc, char** argv)
{
    const QTemporaryDir settings;
    if (!benchUsePrivateHome(settings))
        return 3;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_root = QDir::currentPath();

    // Memory first, before the timed run leaves freed memory behind.
    const std::optional<double> bytesPerEvent = bytesPerPendingEvent();

    benchmark::RegisterBenchmark("outsideChanges", outsideChanges)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchGoalReporter reporter;
    benchAddCatchUpGoals(reporter, "list updates until the list equals a fresh listing", "the folder was read again",
        "largest main-thread heartbeat gap / one plain reload of the final list");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.judge("bytes per pending change event", bytesPerEvent, maxBytesPerEvent);
    return reporter.exitCode();
}
