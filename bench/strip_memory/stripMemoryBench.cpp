#include "benchGoals.h"
#include "benchMemory.h"
#include "benchReadGroup.h"
#include "benchStrip.h"
#include "benchViewerApplication.h"
#include "display/tavoCollectionView.h"
#include "display/tavoFlowViewItem.h"
#include "document/requestMakeImageData.h"
#include "platform/UserDefaults.h"
#include "ui/settingsTable.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

using namespace benchStrip;

namespace {

// The smallest preload window the document honours: the bench is about what the strip holds beyond it.
constexpr int preloadCount = requestMakeImageData::minimumPreloadDataCount;
constexpr double memoryStep = 600;
constexpr int idleEvery = 10;
constexpr int residentAfterPages = 50;
constexpr double residentGrowthLimit = 1.10;
constexpr int flingPages = 300;
constexpr int flingSteps = 40;
constexpr double flingMaxRatio = 1.5;
constexpr double zoomMaxRatio = 1.5;
constexpr int zoomPages = 10000;

// The document's side of the viewer: the strip is its display, as in the viewer.
class documentViewer : public benchOpeningViewer {
public:
    tavoFlowViewController* strip = nullptr;
    bool isCompleteLoading() const override { return true; }
    bool hasFlowView() const override { return strip != nullptr; }
    QList<qint64> displayedIndexSetInFlowView() const override
    {
        return strip ? strip->displayedIndexSet() : QList<qint64>();
    }
    void updateFlowViewItem(const std::shared_ptr<ReadItem>& item) override
    {
        if (strip)
            strip->updateItem(item, false);
    }
};

// The webtoon folder opened as a real document and shown in a strip whose set-up is over.
struct openedWebtoon {
    documentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;
    std::unique_ptr<stripWindow> strip;

    openedWebtoon()
    {
        group = openBenchGroup({ book().pagesFolder() }, viewer);
        strip = std::make_unique<stripWindow>(group);
        viewer.strip = strip->controller.get();
        tavoFlowViewController& controller = *strip->controller;
        controller.setIsProgressInitialSetting(true);
        controller.setupInitialScrollIndex(0);
        controller.reload();
        controller.turnOffIsProgressInitialSettingWithDelay();
        // The set-up ends with a delayed scroll to the saved page: a scroll measured before it is over
        // could be sent back to the first page, already drawn, in the middle of its timing.
        while (controller.isProgressInitialSetting() || controller.isProgressInitialScroll())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        waitForIdle();
    }
    ~openedWebtoon()
    {
        waitForIdle();
        viewer.strip = nullptr;
        strip.reset();
        group->prepareRemove();
        closeBenchGroup(group);
    }
    tavoCollectionView* view() const { return strip->controller->collectionView(); }
    // Every visible cell can draw its page.
    bool visibleCellsDrawn() const
    {
        for (platform::CollectionViewItem* cell : view()->visibleItems()) {
            const auto* page = qobject_cast<const tavoFlowViewItem*>(cell);
            if (!page || !page->canDraw())
                return false;
        }
        return true;
    }
    // No decode waits, and the strip has shown what the reader sees.
    void waitForIdle() const
    {
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            const std::shared_ptr<requestMakeImageData> scheduler = group->requestImageData();
            if ((!scheduler || scheduler->numberOfWorks() == 0) && visibleCellsDrawn())
                break;
            QThread::usleep(200);
        }
        QApplication::processEvents();
    }
    qint64 pagesHoldingImages() const
    {
        qint64 holding = 0;
        for (qint64 i = 0, n = group->numberOfItems(); i < n; ++i) {
            const std::shared_ptr<ReadItem> page = group->itemAtIndex(i);
            holding += page && page->hasImageData() ? 1 : 0;
        }
        return holding;
    }
    void scrollTo(double y) const
    {
        strip->scroll()->scrollToPoint(QPointF(0, y));
        QApplication::processEvents();
    }
};

std::optional<double> mostPagesHolding;
std::optional<double> holdingLimit;
std::optional<double> residentGrowth;
std::optional<double> flingSeconds;
std::optional<double> decodeSeconds;

// End to end in 600-point steps, idle every ten: the pages holding an image, and resident memory
// at the end against after the first fifty pages.
void scrollEndToEnd(benchmark::State& state)
{
    for (auto _ : state) {
        openedWebtoon webtoon;
        const tavoCollectionFlow* flow = webtoon.strip->controller->flowLayout();
        const double end = webtoon.strip->scroll()->contentSize().height();
        const double residentMark = flow->frameAtIndex(residentAfterPages).top();
        qint64 most = 0;
        qint64 mostVisible = 0;
        long residentEarly = -1;
        int step = 0;
        for (double y = 0; y < end; y += memoryStep, ++step) {
            webtoon.scrollTo(y);
            if (step % idleEvery == 0)
                webtoon.waitForIdle();
            most = std::max(most, webtoon.pagesHoldingImages());
            mostVisible = std::max<qint64>(mostVisible, webtoon.view()->indexPathsForVisibleItems().size());
            if (residentEarly < 0 && y >= residentMark) {
                webtoon.waitForIdle();
                residentEarly = benchResidentKiB();
            }
        }
        webtoon.waitForIdle();
        const long residentEnd = benchResidentKiB();
        mostPagesHolding = double(most);
        holdingLimit = double(mostVisible + (2 * preloadCount + 1) + 4);
        if (residentEarly > 0)
            residentGrowth = double(residentEnd) / double(residentEarly);
        state.counters["mostHolding"] = double(most);
        state.counters["residentEndMiB"] = double(residentEnd) / 1024.0;
    }
}

// A fling of 300 pages in 40 steps without waiting, then the time from its last step until every
// visible cell can draw; against decoding the same visible pages alone, one after another. The steps'
// own time is reported apart: it is the scroll's, not the wait for the pages.
void flingThenDraw(benchmark::State& state)
{
    for (auto _ : state) {
        openedWebtoon webtoon;
        const tavoCollectionFlow* flow = webtoon.strip->controller->flowLayout();
        const double target = flow->frameAtIndex(flingPages).top();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= flingSteps; ++i)
            webtoon.scrollTo(target * i / flingSteps);
        const auto stopped = std::chrono::steady_clock::now();
        while (!webtoon.visibleCellsDrawn())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        flingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        state.counters["stepsMs"] = std::chrono::duration<double, std::milli>(stopped - start).count();

        webtoon.waitForIdle();
        double decoding = 0;
        for (qint64 index : webtoon.view()->indexPathsForVisibleItems()) {
            const std::shared_ptr<ReadItem> page = webtoon.group->itemAtIndex(index);
            const auto began = std::chrono::steady_clock::now();
            page->makeImageDataWithReplace(true);
            decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        }
        decodeSeconds = decoding;
        state.counters["visiblePages"] = double(webtoon.view()->indexPathsForVisibleItems().size());
        state.counters["decodeMs"] = decoding * 1000.0;
        state.SetIterationTime(*flingSeconds);
    }
}

// A zoom of a 10,000-page strip between 1 and 0.5, with its layout, scroll and repaint.
void zoomStep(benchmark::State& state)
{
    stripWindow strip(decodedStrip(int(state.range(0))));
    strip.scroll()->scrollToPoint(QPointF(0, strip.scroll()->contentSize().height() / 2));
    QApplication::processEvents();
    bool half = false;
    for (auto _ : state) {
        half = !half;
        strip.controller->setCurrentZoomFactor(half ? 0.5f : 1.0f);
        strip.scroll()->viewport()->repaint();
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(scrollEndToEnd)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(flingThenDraw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(zoomStep)->Arg(zoomPages)->Iterations(60)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(layoutPass)
    ->Args({ zoomPages, 0 })
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stripFullRepaint)
    ->Args({ zoomPages, 50 })
    ->Iterations(60)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stripScrollStep)
    ->Arg(zoomPages)
    ->Iterations(300)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    platform::UserDefaults::standard().setInteger(preloadCount, QStringLiteral("preloadDataCount"));
    benchGoalReporter reporter;
    reporter.addGoal(
        "pages holding an image, most at once / (visible + window + 4)",
        [](const benchGoalReporter&) -> std::optional<double> {
            if (!mostPagesHolding || !holdingLimit || *holdingLimit <= 0)
                return std::nullopt;
            return *mostPagesHolding / *holdingLimit;
        },
        1.0);
    reporter.addGoal(
        "resident at the end / after the first 50 pages", [](const benchGoalReporter&) { return residentGrowth; },
        residentGrowthLimit);
    reporter.addGoal(
        "fling stopped to drawn / decoding the visible pages alone",
        [](const benchGoalReporter&) -> std::optional<double> {
            if (!flingSeconds || !decodeSeconds || *decodeSeconds <= 0)
                return std::nullopt;
            return *flingSeconds / *decodeSeconds;
        },
        flingMaxRatio);
    reporter.addGoal(
        "zoom / (layout pass + scroll step), 10,000 pages",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const auto zoom = r.figure("zoomStep/10000");
            const auto layout = r.figure("layoutPass/10000/0");
            const auto scroll = r.figure("stripScrollStep/10000");
            if (!zoom || !layout || !scroll || *layout + *scroll <= 0)
                return std::nullopt;
            return *zoom / (*layout + *scroll);
        },
        zoomMaxRatio);
    // A zoom changes every pixel of the view, where a scroll step moves most of them and draws a band
    // a twentieth of the view: against a layout pass and the whole view drawn once, a figure that
    // shows what is left beyond that drawing.
    reporter.addGoal(
        "zoom / (layout pass + whole-view repaint), 10,000 pages (figure)",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const auto zoom = r.figure("zoomStep/10000");
            const auto layout = r.figure("layoutPass/10000/0");
            const auto repaint = r.figure("stripFullRepaint/10000/50");
            if (!zoom || !layout || !repaint || *layout + *repaint <= 0)
                return std::nullopt;
            return *zoom / (*layout + *repaint);
        },
        std::numeric_limits<double>::infinity());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
