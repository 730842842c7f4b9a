// Page turns of a read group against decoding one page, and resident memory over a long book.
// Goals (exit non-zero on a miss): a preloaded turn's median is at most 2 ms and at most 1/20 of the
// decode median; resident memory after 1,000 turns is at most 10 % above that after 20 turns; no
// more than 2n + 5 pages hold an image at once.
#include "benchGoals.h"
#include "document/ReadItem.h"
#include "document/documentViewerInterface.h"
#include "document/readItemSourceGroup.h"
#include "document/requestMakeImageData.h"
#include "pageModelData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// Also sets the limit on pages holding an image: 2 × 10 + 5 = 25.
constexpr int preloadCount = 10; // the registered default of "preloadDataCount"

// A page-area viewer that asks for preloading after each update, as the viewer does.
class benchViewer : public QObject, public documentViewerInterface {
public:
    // -99 stands for "not called back yet". The openedBook constructor waits until it changes, so
    // it must not be a status that loading can report.
    int status = -99;
    bool updated = false;
    qint64 shownIndex = -1;
    // Weak, because openedBook owns the group and the group was given a pointer to this viewer; a
    // strong pointer here would keep the group alive past its owner's reset().
    std::weak_ptr<readItemSourceGroup> group;

    bool hasPageView() const override { return true; }
    void completeMakeSourceGroup(int loadingStatus) override { status = loadingStatus; }
    void setViewerWithIndex(qint64 index, bool, int event, int, bool, bool isQuickLoading) override
    {
        updated = true;
        shownIndex = index;
        // Runs inside the callback, so the cost of requesting the preload is part of the time
        // turn() returns. Quick loading requests none.
        if (std::shared_ptr<readItemSourceGroup> g = group.lock(); g && !isQuickLoading)
            g->makePreloadData(index, event);
    }
};

struct openedBook {
    // Declared before group so that it is destroyed after it, as the group was given its address.
    benchViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;

    explicit openedBook(const QString& folder)
    {
        group = readItemSourceGroup::initWithPaths({ folder }, &viewer);
        // Set before loading starts, so the viewer can reach the group from the first callback on.
        viewer.group = group;
        group->makeSourceGroupWithEvent(0);
        while (viewer.status == -99)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ~openedBook()
    {
        // Pending decodes finish first; otherwise they would run on into the next benchmark's
        // timing.
        waitForIdle();
        group->prepareRemove();
        std::weak_ptr<readItemSourceGroup> weak = group;
        group.reset();
        QCoreApplication::processEvents();
    }
    void waitForIdle() const
    {
        std::shared_ptr<requestMakeImageData> scheduler = group->requestImageData();
        // Keeps events flowing while it polls, and sleeps 200 µs a round to leave the processor to
        // the decoding. A null scheduler counts as idle.
        while (scheduler && scheduler->numberOfWorks() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        // One more pass for events posted by the last work after the loop had handled its own.
        QCoreApplication::processEvents();
    }
    // Sends the request and spins until the viewer is called back; the milliseconds it took.
    double turn(qint64 index, int event)
    {
        // Cleared before the request, because a callback made directly from prepareViewer() would
        // otherwise be wiped out and the wait below would not end.
        viewer.updated = false;
        const auto start = std::chrono::steady_clock::now();
        group->prepareViewer(index, event, 0, 0);
        while (!viewer.updated)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    qint64 pagesHoldingImages() const
    {
        qint64 holding = 0;
        // Visits the whole book and not just the pages near the current one, so an image left
        // behind far back is counted too. A null page counts as none.
        for (qint64 i = 0, n = group->numberOfItems(); i < n; ++i) {
            std::shared_ptr<ReadItem> page = group->itemAtIndex(i);
            holding += page && page->hasImageData() ? 1 : 0;
        }
        return holding;
    }
};

QString g_turnBook;
QString g_longBook;
std::vector<double> g_turnSamples;
std::vector<double> g_decodeSamples;
std::vector<double> g_busySamples;

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// 1, 2, 3, 4 gives 3.
double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The second field of statm is the resident size in pages: 5,000 pages of 4,096 bytes are
// 20,480,000 bytes. Zero means it could not be read.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Floor: decoding one 2000 x 3000 page again, on the calling thread.
void BM_DecodePage(benchmark::State& state)
{
    openedBook book(g_turnBook);
    std::shared_ptr<ReadItem> page = book.group->itemAtIndex(3);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        page->makeImageDataWithReplace(true);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        g_decodeSamples.push_back(ms);
        // Google Benchmark takes seconds here, while the samples are kept in milliseconds.
        state.SetIterationTime(ms / 1000.0);
        if (!page->hasImageData())
            state.SkipWithError("the page did not decode");
    }
}

// A next turn once the scheduler is idle: the pages were preloaded.
void BM_TurnPreloaded(benchmark::State& state)
{
    openedBook book(g_turnBook);
    book.turn(0, 0);
    for (auto _ : state) {
        // Waiting lies outside the clock in turn(), which is why these benchmarks report manual
        // time.
        book.waitForIdle();
        const qint64 current = book.group->currentIndex();
        const bool wrap = current >= book.group->lastIndex();
        const double ms = wrap ? book.turn(0, 0) : book.turn(current, 3);
        // The jump from the last page back to the first is not a next turn, so it stays out of the
        // samples behind the goal, though its time is still reported for the iteration.
        if (!wrap)
            g_turnSamples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

// Reported without a goal: a next turn right after the last one, while its preload still decodes.
void BM_TurnWhilePreloading(benchmark::State& state)
{
    openedBook book(g_turnBook);
    book.turn(0, 0);
    book.waitForIdle();
    for (auto _ : state) {
        const qint64 current = book.group->currentIndex();
        const bool wrap = current >= book.group->lastIndex();
        // Only the jump back to the start waits. Waiting before a next turn would let the preload
        // finish, and that overlap is what is measured here.
        if (wrap)
            book.waitForIdle();
        const double ms = wrap ? book.turn(0, 0) : book.turn(current, 3);
        if (!wrap)
            g_busySamples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

// 1,000 next turns through a 1,000-page book, each waiting until the scheduler is idle.
void BM_MemoryOverLongBook(benchmark::State& state)
{
    for (auto _ : state) {
        openedBook book(g_longBook);
        book.turn(0, 0);
        book.waitForIdle();
        qint64 afterTwenty = 0;
        qint64 mostHolding = 0;
        const qint64 turns = 1000;
        for (qint64 i = 1; i <= turns; ++i) {
            // Past the last page the book starts again, as the viewer's loop setting would have it.
            const qint64 current = book.group->currentIndex();
            if (current >= book.group->lastIndex())
                book.turn(0, 0);
            else
                book.turn(current, 3);
            book.waitForIdle();
            // Counted after each turn once the scheduler is idle, so the figure is the highest
            // settled number over the whole run.
            mostHolding = std::max(mostHolding, book.pagesHoldingImages());
            // The baseline is taken after 20 turns and not at the start, so that first allocations
            // and the first preloads are not mistaken for growth.
            if (i == 20)
                afterTwenty = residentBytes();
        }
        const qint64 afterAll = residentBytes();
        const double growth = afterTwenty > 0 ? double(afterAll) / double(afterTwenty) : 0;
        state.counters["rss_20_MB"] = double(afterTwenty) / 1e6;
        state.counters["rss_1000_MB"] = double(afterAll) / 1e6;
        state.counters["most_pages_with_image"] = double(mostHolding);
        // Left out when the baseline could not be read; a growth of 0 would otherwise look like an
        // excellent result.
        if (afterTwenty > 0)
            state.counters["rss_growth"] = growth;
    }
}

} // namespace

// Manual time makes the library use the values from SetIterationTime(), and the fixed iteration
// counts bound the number of samples.
BENCHMARK(BM_DecodePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_TurnPreloaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TurnWhilePreloading)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_MemoryOverLongBook)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir data;
    g_turnBook = data.path() + QStringLiteral("/turn");
    g_longBook = data.path() + QStringLiteral("/long");
    // The turn book has 30 separately drawn pages. The long one has 1,000 pages linked to only 8
    // drawings, which keeps its preparation short.
    if (!pageModelData::writeBook(g_turnBook, 30, QSize(2000, 3000))
        || !pageModelData::writeLinkedBook(g_longBook, 1000, 8, QSize(1000, 1500))) {
        std::fprintf(stderr, "the benchmark books could not be written\n");
        return 2;
    }

    // Created without pairs to compare: the turn goals rest on medians of the collected samples,
    // so they are judged by hand after the run.
    benchGoalReporter reporter;
    // Returns a function that looks the counter up when called, since the counter does not exist
    // until the benchmark has run. It keeps only the pointer to the name, which is fine for string
    // literals.
    const auto memoryCounter = [](const char* name) {
        return [name](const benchGoalReporter& r) { return r.counter("BM_MemoryOverLongBook", name); };
    };
    reporter.addGoal("resident after 1,000 turns / after 20 turns", memoryCounter("rss_growth"), 1.10);
    reporter.addGoal(
        "most pages holding an image at once", memoryCounter("most_pages_with_image"), 2 * preloadCount + 5);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Without samples, as when a filter leaves a benchmark out, the result is empty; median()
    // alone would give 0 and seem to meet the goal.
    const auto medianMs = [](const std::vector<double>& samples) {
        return samples.empty() ? std::nullopt : std::optional<double>(median(samples));
    };
    const auto turn = medianMs(g_turnSamples), decode = medianMs(g_decodeSamples);
    reporter.judge("preloaded turn median, ms", turn, 2.0);
    // Applies in addition to the 2 ms limit. With a 30 ms decode it allows 1.5 ms and is the
    // stricter one; above 40 ms the fixed limit is.
    reporter.judge("preloaded turn / decode (medians)",
        turn && decode && *decode > 0 ? std::optional<double>(*turn / *decode) : std::nullopt, 1.0 / 20);
    if (!g_busySamples.empty())
        std::printf("turn while a preload decodes: median %.3f ms (no goal)\n", median(g_busySamples));
    return reporter.exitCode();
}
