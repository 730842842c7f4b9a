/*
 * Times how an open book of 10,000 pages takes in 1,000 added and 1,000 removed pages, against
 * opening the resulting folder anew, and measures the memory that queued events take. runBatch
 * changes the disk, queues the same changes on the group and runs the event loop until the group
 * is done; one benchmark takes its wall time, another the main thread's processor time. The
 * folders lie under a temporary root that main has to set before the benchmarks run.
 */
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchReadGroup.h"

#include "document/documentViewerInterface.h"
#include "document/readItemSourceGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// 10,000 pages less 1,000 removed plus 1,000 added is 10,000 again, so this count serves before
// and after the batch. That holds while batchAdds and batchRemoves are equal.
constexpr int bookPages = 10000;
constexpr int batchAdds = 1000;
constexpr int batchRemoves = 1000;
constexpr int queuedEvents = 100000;

// A viewer with a page view that counts what the batch tells it.
class benchViewer : public benchOpeningViewer {
public:
    qint64 inserts = 0;
    qint64 deletes = 0;
    bool hasPageView() const override { return true; }
    void insertItemAtIndex(qint64) override { ++inserts; }
    void deleteItemAtIndex(qint64) override { ++deletes; }
};

QString& benchRoot()
{
    static QString root;
    return root;
}

// A folder "/a", prefix "p" and number 7 give /a/p000007.png. The prefixes p, n and q keep the
// book's own pages, the added ones and the ones that exist nowhere from sharing a name.
QString pagePath(const QString& folder, const char* prefix, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%s%06d.png", prefix, i);
    return folder + QString::fromLatin1(name);
}

void touch(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

void closeGroup(std::shared_ptr<readItemSourceGroup>& group)
{
    group->prepareRemove();
    closeBenchGroup(group);
}

// Counts the calling thread alone: work on other threads and time spent asleep in the event loop
// do not add to it.
double threadCpuSeconds()
{
    timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The folder as the batch leaves it: pages 1,000 to 9,999 and 1,000 new ones.
QString resultingFolder()
{
    static QString folder;
    if (folder.isEmpty()) {
        folder = benchRoot() + QStringLiteral("/result");
        QDir().mkpath(folder);
        for (int i = batchRemoves; i < bookPages; ++i)
            touch(pagePath(folder, "p", i));
        for (int i = 0; i < batchAdds; ++i)
            touch(pagePath(folder, "n", i));
    }
    return folder;
}

void BM_FloorOpenResultingFolder(benchmark::State& state)
{
    const QString folder = resultingFolder();
    for (auto _ : state) {
        benchViewer viewer;
        std::shared_ptr<readItemSourceGroup> group = openBenchGroup({ folder }, viewer);
        if (group->numberOfItems() != bookPages)
            state.SkipWithError("the folder did not open whole");
        state.PauseTiming();
        closeGroup(group);
        state.ResumeTiming();
    }
}

// One batch on a freshly opened book; answers the main thread's processor time of the batch.
double runBatch(benchmark::State& state, bool timeWall)
{
    const QString folder = benchRoot() + QStringLiteral("/book");
    // The last batch left the folder without pages 0 to 999 and with 1,000 new ones, so the book
    // is made afresh.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < bookPages; ++i)
        touch(pagePath(folder, "p", i));
    benchViewer viewer;
    std::shared_ptr<readItemSourceGroup> group = openBenchGroup({ folder }, viewer);
    const std::shared_ptr<readItemSource> source = group->readSources().value(0);
    // The events below stand for the presenter's: its own reports of the same changes would join them.
    source->removeFilePresenter();
    // The disk as the events describe it, then the events as the presenter would report them.
    for (int i = 0; i < batchRemoves; ++i)
        ::unlink(QFile::encodeName(pagePath(folder, "p", i)).constData());
    for (int i = 0; i < batchAdds; ++i)
        touch(pagePath(folder, "n", i));
    // With timeWall the caller hands the clock over paused and gets it back paused, so making,
    // opening and closing the book are not timed. Without it the clock is left alone and the
    // returned time counts.
    if (timeWall)
        state.ResumeTiming();
    const double cpuBefore = threadCpuSeconds();
    for (int i = 0; i < batchAdds; ++i)
        group->addAtPath(pagePath(folder, "n", i), source, eventLocationPage);
    for (int i = 0; i < batchRemoves; ++i)
        group->removeAtPath(pagePath(folder, "p", i), source, eventLocationPage);
    group->startProcessEventItems();
    // Sleeps until an event arrives, which adds no processor time. The end of the processing has
    // to reach this thread as an event, or the wait would not return.
    while (group->isProcessEventItems())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpu = threadCpuSeconds() - cpuBefore;
    if (timeWall)
        state.PauseTiming();
    if (viewer.inserts != batchAdds || viewer.deletes != batchRemoves || group->numberOfItems() != bookPages)
        state.SkipWithError("the batch did not reach the viewer whole");
    closeGroup(group);
    return cpu;
}

void BM_Batch(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        runBatch(state, true);
        state.ResumeTiming();
    }
}

void BM_BatchMainThread(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(runBatch(state, false));
}

std::optional<double>& queuedEventBytes()
{
    static std::optional<double> bytes;
    return bytes;
}

void BM_QueuedEventMemory(benchmark::State& state)
{
    const QString folder = resultingFolder();
    for (auto _ : state) {
        benchViewer viewer;
        std::shared_ptr<readItemSourceGroup> group = openBenchGroup({ folder }, viewer);
        const std::shared_ptr<readItemSource> source = group->readSources().value(0);
        // Gives free heap back to the system. Otherwise the events could fill memory that is
        // already resident, and the growth would come out too small.
        malloc_trim(0);
        const long before = benchResidentKiB();
        for (int i = 0; i < queuedEvents; ++i)
            group->removeAtPath(pagePath(folder, "q", i), source, eventLocationPage);
        const long after = benchResidentKiB();
        // Growth of 20,000 KiB over 100,000 events makes 204.8 bytes each.
        queuedEventBytes() = double(after - before) * 1024.0 / queuedEvents;
        state.counters["bytesPerEvent"] = *queuedEventBytes();
        state.PauseTiming();
        closeGroup(group);
        state.ResumeTiming();
    }
}

} // namespace

// The names in main's goals carry these settings: Iterations(3) and UseRealTime() add
// /iterations:3/real_time, so a change here needs the same change there.
BENCHMARK(BM_FloorOpenResultingFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Batch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BatchMainThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_QueuedEventMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Set before the application is built, since Qt picks its platform plugin then; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temp(QDir::currentPath() + QStringLiteral("/fileEventsBench-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    QGuiApplication app(argc, argv);
    benchRoot() = temp.path();
    benchmark::Initialize(&argc, argv);
    benchGoalReporter reporter(
        { { "BM_Batch/iterations:3/real_time", "BM_FloorOpenResultingFolder/iterations:3/real_time", 1.0 },
            { "BM_BatchMainThread/iterations:3/manual_time", "BM_FloorOpenResultingFolder/iterations:3/real_time",
                0.25 } });
    // Given as a function because the figure exists only once its benchmark has run; until then
    // the optional is empty.
    reporter.addGoal(
        "bytes per queued event (100,000)", [](const benchGoalReporter&) { return queuedEventBytes(); }, 300);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
