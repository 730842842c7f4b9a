/*
 * Times how long fileItemSourceManager takes to list a folder of 100,000 files, up to its first
 * batch and up to the end, against plain readdir and fstatat loops over the same folder. Each
 * measurement uses a new manager and a delegate whose time stamps the benchmark thread waits for.
 * A warm-up listing in main checks the result and supplies the memory figure, which is judged as a
 * separate goal after the timed runs. Two ratios and that figure decide the exit code.
 */
#include "benchBookFolder.h"
#include "benchGoals.h"
#include "benchListingDelegate.h"
#include "benchMemory.h"

#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "items/itemSourceManagerDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int fileCount = 100000;
constexpr int firstBatchEntries = 5001;
constexpr double maxBytesPerItem = 1.5 * 1024;
using steadyClock = std::chrono::steady_clock;

// Set by main once the folder has been made; the floors and listOnce read it.
QString g_folder;

// readdir of the whole folder plus fstatat of its first `stated` entries.
void readFolder(int stated)
{
    const QByteArray path = QFile::encodeName(g_folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The directory stream takes over the descriptor, so closedir closes it and fd needs no close
    // of its own. It stays usable for fstatat until then.
    DIR* dir = ::fdopendir(fd);
    int seen = 0;
    int files = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // The dot test comes first, so "." and ".." do not use up the count. With 5001, entries 0
        // to 5000 are examined and the rest are still read but not examined.
        if (entry->d_name[0] == '.' || seen++ >= stated)
            continue;
        struct stat info { };
        if (::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
            ++files;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(files);
}

// The browser as the benchmark's subject reads it: order 0, folders first, everything shown, no thumbnails.
class benchBrowser : public QObject, public browserControllerInterface {
public:
};

// ok stays false until the whole listing has been checked, so a result returned early counts as
// failed whatever its times say.
struct listingTimes {
    double toFirstBatch = 0;
    double toFinished = 0;
    qint64 items = 0;
    long grownKiB = 0;
    bool ok = false;
};

// One listing of the folder by a fresh manager; the manager is released after the measurement.
listingTimes listOnce()
{
    benchBrowser browser;
    auto delegate = std::make_shared<benchListingDelegate>();
    // Taken before the manager exists, so the growth includes the manager itself as well as its
    // items.
    const long before = benchResidentKiB();
    listingTimes times;
    {
        auto manager = fileItemSourceManager::initWithBrowser(&browser, delegate);
        const auto folder = FileSystemItem::initWithPath(g_folder);
        // The clock starts after the manager and the folder item are built, so only the listing is
        // timed.
        const steadyClock::time_point start = steadyClock::now();
        manager->addItemSourceByItem(folder, true, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
        {
            std::unique_lock lock(delegate->mutex);
            // The predicate is checked under the lock before sleeping, so a listing that ends
            // before this point is noticed and does not leave the thread waiting for ever.
            delegate->changed.wait(lock, [&] { return delegate->finished || delegate->failed; });
            if (delegate->failed || !delegate->firstBatch)
                return times;
            times.toFirstBatch = std::chrono::duration<double>(*delegate->firstBatch - start).count();
            times.toFinished = std::chrono::duration<double>(*delegate->finished - start).count();
        }
        // The delegate can hear of the end while the queue still has operations, so the items are
        // counted only once it is empty. The lock was released with the block above, which lets
        // operations that need the mutex go on.
        manager->makingQueue().waitUntilAllOperationsAreFinished();
        times.items = manager->numberOfItems();
        // The listing must give all files, 40 categories and 25 writers. An absent list is treated
        // as empty and so fails the check.
        times.ok = times.items == fileCount && manager->categoryItems().value_or(QList<QVariantMap>()).size() == 40
            && manager->writerItems().value_or(QStringList()).size() == 25;
        // Read before prepareRemove, while the manager still holds its items.
        times.grownKiB = benchResidentKiB() - before;
        manager->prepareRemove();
    }
    // Runs events left behind by the listing after the manager is gone, so they do not spill into
    // the next measurement.
    QCoreApplication::processEvents();
    return times;
}

// Filled from the warm-up listing and only read after that.
double g_bytesPerItem = 0;

void floorFirstBatch(benchmark::State& state)
{
    for (auto _ : state)
        readFolder(firstBatchEntries);
}

void floorWholeList(benchmark::State& state)
{
    for (auto _ : state)
        readFolder(fileCount);
}

void listingToFirstBatch(benchmark::State& state)
{
    for (auto _ : state) {
        const listingTimes times = listOnce();
        if (!times.ok) {
            state.SkipWithError("the listing did not give every item with its categories and writers");
            return;
        }
        // Manual timing records just this span in seconds. Building the manager, finishing the
        // listing and tearing it down happen in each iteration too but do not count.
        state.SetIterationTime(times.toFirstBatch);
        state.counters["firstBatchSeconds"] = times.toFirstBatch;
    }
}

void listingToWholeList(benchmark::State& state)
{
    for (auto _ : state) {
        const listingTimes times = listOnce();
        if (!times.ok) {
            state.SkipWithError("the listing did not give every item with its categories and writers");
            return;
        }
        // The same full listing as in listingToFirstBatch, timed to the delegate's end stamp
        // instead of the first batch.
        state.SetIterationTime(times.toFinished);
        state.counters["wholeListSeconds"] = times.toFinished;
    }
    state.counters["bytesPerItem"] = g_bytesPerItem;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(settings.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Created under the current directory, so the folder lies on the file system the program is
    // started from.
    QTemporaryDir data(QDir::currentPath() + QStringLiteral("/item_source_listing_XXXXXX"));
    g_folder = makeBenchBookFolder(data.path(), QStringLiteral("comics"), fileCount);

    // The warm-up pass, which also measures the memory a listed item holds (cache entries included)
    // before any earlier listing has left freed memory behind.
    const listingTimes warmUp = listOnce();
    if (!warmUp.ok) {
        std::fprintf(stderr, "warm-up listing failed\n");
        return 1;
    }
    // Resident growth is in KiB: 100,000 KiB over 100,000 files would be 1024 bytes each, under
    // the limit of 1536.
    g_bytesPerItem = double(warmUp.grownKiB) * 1024.0 / fileCount;

    benchmark::RegisterBenchmark("floorFirstBatch", floorFirstBatch)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("floorWholeList", floorWholeList)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("listingToFirstBatch", listingToFirstBatch)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("listingToWholeList", listingToWholeList)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    // Fixed iterations and manual time both become part of a benchmark's name, so changing either
    // above means changing these strings. A first-batch floor of 50 ms allows 200 ms.
    benchGoalReporter reporter({
        { "listingToFirstBatch/iterations:5/manual_time", "floorFirstBatch/iterations:5", 4.0 },
        { "listingToWholeList/iterations:5/manual_time", "floorWholeList/iterations:5", 5.0 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Judged after the timed runs but before exitCode is read, so that a miss here also changes
    // the result.
    reporter.judge("resident bytes per listed item", g_bytesPerItem, maxBytesPerItem);
    return reporter.exitCode();
}
