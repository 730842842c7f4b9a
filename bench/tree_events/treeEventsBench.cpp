/*
 * Measures how a shown folder tree keeps up while a worker thread makes 10,000 changes on the
 * disk, and how many heap bytes a watched folder costs. A round first times the same changes made
 * straight to listed nodes, then builds a second root, waits until it is listed and watched, and
 * starts the worker. The main thread alone touches the tree and runs its events; the worker shares
 * just two atomics with it. The round ends when the outline equals a fresh listing or a time limit
 * passes. main takes the memory figure first, then runs the round and judges both.
 */
#include "benchCatchUp.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchPrivateHome.h"

#include "browser/window/browserTreeView.h"
#include "browser/window/treeEventCore.h"
#include "browser/window/treeOutlineModel.h"
#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/treeItemCodes.h"
#include "items/treeItemManager.h"
#include "platform/FilePresenter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int folderCount = 10000;
constexpr int fileCount = 90000;
// The worker's changes, interleaved: mkdirs, folder renames that move the row to the other end of the
// level, rmdirs, and file creates and deletes the tree ignores.
constexpr int mkdirCount = 3000;
// Keep this equal to rmdirCount: the folders to rename and to remove are picked with strides
// worked out from these two counts, and they stay apart because the strides are the same.
constexpr int renameCount = 2000;
constexpr int rmdirCount = 2000;
constexpr int fileChangeCount = 3000;
// 3000 + 2000 + 2000 + 3000 = 10000, which makeOutsideChanges spreads as 3, 2, 2 and 3 over ten
// steps.
constexpr int changeCount = mkdirCount + renameCount + rmdirCount + fileChangeCount;
constexpr double maxBytesPerWatchedFolder = 512;
// Folders given a watch of their own for the memory figure.
constexpr int watchedForMemory = 2000;
// Also the smallest gap to expect between beats, so a main thread that is hardly busy still shows
// about 5 ms.
constexpr int heartbeatMs = 5;
// Applies to each wait on its own: the listing, the catching up after the last change, and the
// adding of watches.
constexpr int settleLimitMs = 60000;
using steadyClock = std::chrono::steady_clock;

QString g_root;
// Advanced when the measured root is made, after the floor's, so floor0 and root0 belong to the
// same round.
int g_round = 0;

QString folderName(int i)
{
    // Five digits with leading zeros make the order by name the order by number: folder00002 comes
    // before folder00010.
    return QStringLiteral("folder%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString newFolderName(int i)
{
    return QStringLiteral("made%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString renamedFolderName(int i)
{
    // Sorts after both "folder" and "made", so a renamed row has to travel to the end of the
    // level.
    return QStringLiteral("zz moved %1").arg(i, 5, 10, QLatin1Char('0'));
}

// The folders renamed and removed: distinct, spread over the whole level.
int renamedFolder(int i)
{
    // Integer division makes the stride 10000 / 4000 = 2, so this gives 0, 4, 8 and so on up to
    // 7996.
    return (i * 2) * (folderCount / (2 * renameCount));
}

int removedFolder(int i)
{
    // Takes the odd multiples of the same stride: 2, 6, 10 up to 7998. None is a multiple of 4, so
    // no folder is both renamed and removed.
    return (i * 2 + 1) * (folderCount / (2 * rmdirCount));
}

bool touchFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "x", 1) == 1;
    // close stands first in the test, so the descriptor is closed even when the write failed. True
    // needs open, write and close all to succeed.
    return ::close(fd) == 0 && written;
}

// A root of 100,000 entries: 10,000 empty folders and 90,000 small files.
QString makeTreeRoot(const QString& parent, const QString& name)
{
    const QString root = parent + QLatin1Char('/') + name;
    QDir().mkpath(root);
    const QByteArray base = QFile::encodeName(root) + '/';
    for (int i = 0; i < folderCount; ++i)
        ::mkdir(QByteArray(base + QFile::encodeName(folderName(i))).constData(), 0755);
    char file[48];
    for (int i = 0; i < fileCount; ++i) {
        std::snprintf(file, sizeof file, "book%06d.cbz", i);
        touchFile(base + file);
    }
    return root;
}

// The worker's 10,000 changes, as fast as the disk takes them.
void makeOutsideChanges(const QString& rootPath, std::atomic<int>& failures)
{
    // Encoded once for the whole run, so a step costs little beyond its system call.
    const QByteArray base = QFile::encodeName(rootPath) + '/';
    const auto at = [&](const QString& name) { return QByteArray(base + QFile::encodeName(name)); };
    int made = 0, renamed = 0, removed = 0, files = 0;
    for (int step = 0; step < changeCount; ++step) {
        // Ten steps hold 3 mkdirs, 2 renames, 2 rmdirs and 3 file changes. After 1000 such groups
        // all four counts are used up together, so the count tests do not cut a kind short.
        const int kind = step % 10;
        if (kind < 3 && made < mkdirCount) {
            failures += ::mkdir(at(newFolderName(made)).constData(), 0755) == 0 ? 0 : 1;
            ++made;
        } else if (kind < 5 && renamed < renameCount) {
            const int folder = renamedFolder(renamed);
            failures
                += ::rename(at(folderName(folder)).constData(), at(renamedFolderName(folder)).constData()) == 0 ? 0 : 1;
            ++renamed;
        } else if (kind < 7 && removed < rmdirCount) {
            failures += ::rmdir(at(folderName(removedFolder(removed))).constData()) == 0 ? 0 : 1;
            ++removed;
        } else if (files < fileChangeCount) {
            char name[48];
            // Even numbers create a new file, odd ones delete an old one. The largest deleted is
            // 2999 * 7 = 20993, below the 90000 that exist, and none comes up twice.
            if (files % 2 == 0) {
                std::snprintf(name, sizeof name, "new book %05d.cbz", files);
                failures += touchFile(base + name) ? 0 : 1;
            } else {
                std::snprintf(name, sizeof name, "book%06d.cbz", files * 7);
                failures += ::unlink(QByteArray(base + name).constData()) == 0 ? 0 : 1;
            }
            ++files;
        }
    }
}

// The root's folders as a fresh listing names them (hidden names left out).
QSet<QString> freshFolders(const QString& rootPath)
{
    // After all changes this holds 10000 + 3000 - 2000 = 11000 names, as renames leave the count
    // alone.
    const QStringList names = QDir(rootPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

class benchTreeBrowser : public QObject, public browserControllerInterface {
public:
    QString root;
    QString currentSelectedSidebarItemPath() const override { return root; }
};

// A shown folder tree pane whose root is listed and watched.
struct listedTree {
    explicit listedTree(const QString& rootPath)
    {
        // Set before the pane is built, since the pane gets this browser and can ask it for the
        // selected path.
        browser.root = rootPath;
        pane = std::make_unique<treeViewController>(&browser);
        pane->setDelegate(&content);
        pane->view()->resize(320, 700);
        pane->view()->show();
        QCoreApplication::processEvents();
        // Starts the listing without waiting for its end; waitListed runs the events until the
        // rows are there.
        pane->setRootItemWithItem(FileSystemItem::initWithPath(rootPath), treeStatusRootFromSidebar, nullptr, {});
    }
    ~listedTree()
    {
        // Running work is told to stop before the pane is taken down. The events processed at the
        // end still find browser and content alive, as both are members.
        pane->abortMakeChildrenInItems();
        pane->setAbortOpenFolder(true);
        pane->prepareRemoveFromSuperView();
        pane.reset();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FileSystemItem> root() const { return pane->itemManager()->rootItem(); }

    // The outline shows every folder of the root and the presenter watches.
    bool waitListed()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < settleLimitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Fetched anew in each round, because there may be no presenter yet while the root is
            // being set.
            const auto presenter = pane->eventCore()->presenter();
            // The row count has to equal folderCount, so this wait suits roots from makeTreeRoot;
            // the smaller root of the memory figure has a loop of its own.
            if (root() && !pane->isProgressSetRootItem() && presenter && presenter->isWatching()
                && pane->outlineModel()->announcedChildCount(root()) == folderCount)
                return true;
        }
        std::printf("listing: root %d, setting %d, rows %d\n", root() != nullptr, int(pane->isProgressSetRootItem()),
            root() ? pane->outlineModel()->announcedChildCount(root()) : -1);
        return false;
    }

    // The root's rows are its node's children, and their titles a fresh listing's folders.
    bool inLineWith(const QSet<QString>& expected) const
    {
        const auto node = root();
        const auto children = node ? node->childrenSnapshot() : nullptr;
        treeOutlineModel* model = pane->outlineModel();
        // Three counts have to agree, node, disk and outline, before single rows are compared. A
        // root without a children list counts as not in line.
        if (!children || qsizetype(children->size()) != expected.size()
            || model->announcedChildCount(node) != int(children->size()))
            return false;
        // Row i must be the very same node object in outline and node. The disk's names form a
        // set, so their order plays no part here.
        for (size_t i = 0; i < children->size(); ++i) {
            if (model->announcedChild(node, int(i)) != (*children)[i] || !expected.contains((*children)[i]->title()))
                return false;
        }
        return true;
    }

    benchTreeBrowser browser;
    treeViewControllerDeleagte content;
    std::unique_ptr<treeViewController> pane;
};

// The floor: the worker's changes made straight to the listed nodes of an unchanged copy (new nodes
// made beforehand), the level sorted once and the outline brought in line once, then drawn.
std::optional<double> floorMs(const QString& parent)
{
    const QString rootPath = makeTreeRoot(parent, QStringLiteral("floor%1").arg(g_round));
    listedTree tree(rootPath);
    if (!tree.waitListed())
        return std::nullopt;
    const auto root = tree.root();
    std::vector<std::shared_ptr<FileSystemItem>> made;
    made.reserve(mkdirCount);
    // Made before the clock starts, as are the two lookups below, so the floor holds the changes
    // to the level and not their preparation.
    for (int i = 0; i < mkdirCount; ++i)
        made.push_back(FileSystemItem::initWithPath(rootPath + QLatin1Char('/') + newFolderName(i), root));
    QSet<QString> removed;
    QHash<QString, QString> renamed;
    for (int i = 0; i < rmdirCount; ++i)
        removed.insert(folderName(removedFolder(i)));
    for (int i = 0; i < renameCount; ++i)
        renamed.insert(folderName(renamedFolder(i)), renamedFolderName(renamedFolder(i)));

    const steadyClock::time_point start = steadyClock::now();
    const auto before = root->childrenSnapshot();
    FileSystemItem::childList list;
    list.reserve(before->size() + made.size());
    for (const auto& child : *before) {
        // The title is taken before the update below changes it, since both lookups go by the old
        // name.
        const QString title = child->title();
        if (removed.contains(title))
            continue;
        if (const auto to = renamed.constFind(title); to != renamed.constEnd())
            child->updateWithPathWithUpdateChildren(rootPath + QLatin1Char('/') + *to, true);
        list.push_back(child);
    }
    // New nodes are simply appended, giving 10000 - 2000 + 3000 = 11000, and one sort below puts
    // them and the renamed ones in place.
    list.insert(list.end(), made.begin(), made.end());
    root->setChildren(list);
    root->sortChildrenInSelf();
    // Comes after the sort, so the outline takes over the final order in a single update.
    tree.pane->outlineModel()->reloadItem(root, true);
    tree.pane->treeView()->viewport()->repaint();
    const double ms = std::chrono::duration<double, std::milli>(steadyClock::now() - start).count();
    // Checked after the clock has stopped, against the list just set. A floor whose outline did
    // not follow is given up, because the gap is divided by it later.
    if (!tree.inLineWith([&] {
            QSet<QString> names;
            for (const auto& child : list)
                names.insert(child->title());
            return names;
        }()))
        return std::nullopt;
    return ms;
}

void outsideChanges(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir data(g_root + QStringLiteral("/tree_events_XXXXXX"));
        // The floor's tree is local to that call and gone on return, so it does not compete with
        // the measured one.
        const std::optional<double> floor = floorMs(data.path());
        if (!floor) {
            state.SkipWithError("the floor's tree was not listed");
            return;
        }
        const QString rootPath = makeTreeRoot(data.path(), QStringLiteral("root%1").arg(g_round++));
        listedTree tree(rootPath);
        if (!tree.waitListed()) {
            state.SkipWithError("the root was not listed with a watching presenter");
            return;
        }
        QAbstractItemModel* model = tree.pane->outlineModel();

        // Attached after the listing, so the updates that filled the outline at first are not
        // counted.
        benchModelUpdates updates(model);
        // The root listed again (the kernel's queue overflowed and the reports were lost).
        bool relisted = false;
        double largestGapMs = 0;
        steadyClock::time_point lastBeat = steadyClock::now();
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(heartbeatMs);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const steadyClock::time_point now = steadyClock::now();
            // A busy main thread cannot fire the timer, so the time between beats shows how long
            // it was held: beats at 100 and 180 ms make a gap of 80.
            largestGapMs = std::max(largestGapMs, std::chrono::duration<double, std::milli>(now - lastBeat).count());
            lastBeat = now;
            if (tree.pane->isProgressSetRootItem())
                relisted = true;
        });

        state.ResumeTiming();
        const steadyClock::time_point start = steadyClock::now();
        // Set again here, or the time since the timer was prepared would count as the first gap.
        lastBeat = start;
        heartbeat.start();
        std::atomic<int> failures = 0;
        std::atomic<bool> workerDone = false;
        // The worker holds rootPath and both atomics by reference, so it has to be joined before
        // any of them goes out of scope.
        std::thread worker([&] {
            makeOutsideChanges(rootPath, failures);
            workerDone = true;
        });
        QSet<QString> expected;
        bool equal = false;
        steadyClock::time_point changed;
        QElapsedTimer checkEvery;
        checkEvery.start();
        while (!equal) {
            // Sleeps until an event arrives. The heartbeat brings one about every 5 ms, so the
            // tests below are reached even when the tree has nothing to do.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // A comparison walks some 11,000 rows on the main thread and would widen the gaps
            // being measured, so it waits for the worker's end and then for 50 ms between tries.
            if (!workerDone || checkEvery.elapsed() < 50)
                continue;
            checkEvery.restart();
            // Still empty means the first check after the worker's end. The disk no longer changes
            // from here on, so one listing serves all later checks.
            if (expected.isEmpty()) {
                worker.join();
                changed = steadyClock::now();
                expected = freshFolders(rootPath);
            }
            equal = !tree.pane->isProgressSetRootItem() && tree.inLineWith(expected);
            // The limit counts from the last change, so a slow disk does not use up the tree's
            // time.
            if (!equal
                && std::chrono::duration<double, std::milli>(steadyClock::now() - changed).count() > settleLimitMs)
                break;
        }
        const steadyClock::time_point caughtUp = steadyClock::now();
        heartbeat.stop();
        if (worker.joinable())
            worker.join();
        state.PauseTiming();
        updates.stop();
        // Tested before the comparison result: when changes failed on the disk, the round did not
        // do the intended work, whatever the tree shows.
        if (failures > 0) {
            state.SkipWithError("the worker's changes failed on the disk");
            return;
        }
        if (!equal) {
            const auto root = tree.root();
            std::printf("not caught up: %d updates, relisted %d, largest gap %.1f ms, nodes %lld, rows %d, folders "
                        "on disk %lld\n",
                updates.count(), int(relisted), largestGapMs, root ? static_cast<long long>(root->numberOfChildren()) : -1LL,
                root ? tree.pane->outlineModel()->announcedChildCount(root) : -1,
                static_cast<long long>(expected.size()));
            state.SkipWithError("the root's level never equalled a fresh listing");
            return;
        }
        // The run uses manual time, so this value is the reported one and leaves out the floor,
        // the building and the listing.
        state.SetIterationTime(std::chrono::duration<double>(caughtUp - start).count());
        state.counters["updates"] = updates.count();
        state.counters["relisted"] = relisted ? 1 : 0;
        state.counters["largestGapMs"] = largestGapMs;
        state.counters["floorMs"] = *floor;
        // A gap of 120 ms over a floor of 100 ms gives 1.2; a floor of zero gives 0 instead of a
        // division by zero.
        state.counters["gapRatio"] = *floor > 0 ? largestGapMs / *floor : 0;
        state.counters["catchUpMs"] = std::chrono::duration<double, std::milli>(caughtUp - changed).count();
        // Together with catchUpMs this makes up the iteration time, split at the moment the worker
        // was joined.
        state.counters["changesMs"] = std::chrono::duration<double, std::milli>(changed - start).count();
        state.ResumeTiming();
    }
}

// Bytes one watched folder holds in this process (the pane's folder set and the presenter's watch),
// the kernel's own memory left out: 2,000 listed folders of a shown root watched one by one.
std::optional<double> bytesPerWatchedFolder()
{
    QTemporaryDir data(g_root + QStringLiteral("/tree_events_XXXXXX"));
    const QString rootPath = data.path() + QStringLiteral("/watched");
    QDir().mkpath(rootPath);
    for (int i = 0; i < watchedForMemory; ++i)
        QDir(rootPath).mkdir(folderName(i));
    listedTree tree(rootPath);
    QElapsedTimer waited;
    waited.start();
    const auto core = tree.pane->eventCore();
    while (waited.elapsed() < settleLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto presenter = core->presenter();
        if (tree.root() && !tree.pane->isProgressSetRootItem() && presenter && presenter->isWatching()
            && tree.pane->outlineModel()->announcedChildCount(tree.root()) == watchedForMemory)
            break;
    }
    const auto presenter = core->presenter();
    if (!presenter || !presenter->isWatching())
        return std::nullopt;
    // The rows drawn are listed and watched by then; only the folders not yet watched are counted.
    QCoreApplication::processEvents();
    QStringList folders;
    for (int i = 0; i < watchedForMemory; ++i) {
        const QString path = rootPath + QLatin1Char('/') + folderName(i);
        // Folders already watched would add nothing to the heap or the watch count, so they are
        // left out of both.
        if (!core->isWatchedFolder(path))
            folders.append(path);
    }
    const int watchesBefore = presenter->contentWatchCount();
    malloc_trim(0);
    // The path strings in folders exist by now, so the growth measured does not include them.
    const long long before = benchAllocatedBytes();
    for (const QString& path : std::as_const(folders))
        core->watchFolder(path);
    QElapsedTimer added;
    added.start();
    // Waits by sleeping, not by processing events, so other work of the main thread does not
    // allocate between the two readings.
    while (presenter->contentWatchCount() < watchesBefore + int(folders.size()) && added.elapsed() < settleLimitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const long long after = benchAllocatedBytes();
    const int watches = presenter->contentWatchCount() - watchesBefore;
    std::printf("watched folders added: %d of %lld\n", watches, static_cast<long long>(folders.size()));
    // All requested watches must have arrived; with some missing, their share of the memory could
    // be counted without them in the divisor.
    if (watches <= 0 || watches != int(folders.size()))
        return std::nullopt;
    // For example, 950,000 bytes over 1,900 watches give 500, which is within the limit of 512.
    return double(after - before) / double(watches);
}

} // namespace

int main(int argc, char** argv)
{
    const QTemporaryDir settings;
    // Comes before QApplication, so nothing has looked up the user's folders yet; on failure the
    // program ends with 3 before measuring.
    if (!benchUsePrivateHome(settings))
        return 3;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Not under /tmp, whose folders the tree leaves out.
    g_root = QDir::currentPath();

    // Needs g_root, and runs before the benchmark, so its heap readings are taken without the two
    // large trees.
    const std::optional<double> bytesPerWatch = bytesPerWatchedFolder();

    // One iteration per run, so the counters describe that single round and are not overwritten by
    // a later one.
    benchmark::RegisterBenchmark("outsideChanges", outsideChanges)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchGoalReporter reporter;
    benchAddCatchUpGoals(reporter, "outline updates until the root's level equals a fresh listing",
        "the root was listed again",
        "largest main-thread heartbeat gap / the changes made to the nodes and brought in line once");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // This figure does not come from a benchmark run, so it is handed over separately, before the
    // exit code is asked for.
    reporter.judge("bytes per watched folder", bytesPerWatch, maxBytesPerWatchedFolder);
    return reporter.exitCode();
}
