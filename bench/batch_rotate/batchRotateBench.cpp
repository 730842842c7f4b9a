// A batch rotation through the viewer: the command with its redisplay against the document's own batch
// rotation and the display work it needs, and what 10,000 single rotations leave behind.
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchViewerApplication.h"
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/makeThumbnailer.h"
#include "document/readItemSourceGroup.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "ui/settingsTable.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerDisplayMaker.h"
#include "viewer/viewerWiring.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int bookPages = 1000;
constexpr int distinctPages = 8;
// Square pages keep the strip's layout whichever way they turn, so every measured rotation finds the
// same five cells in view.
constexpr QSize pageSize(1800, 1800);
// The memory run's pages: small, so that the thumbnails every rotation re-makes are made within the run.
constexpr QSize smallPageSize(120, 120);
constexpr int stripCells = 5;
constexpr float stripZoom = 0.4f;
constexpr int stripWidth = 1000;
constexpr QSize pageViewWindow(1600, 1200);
constexpr double batchMaxRatio = 1.2;
constexpr int singleRotations = 10000;
constexpr int baselineAfter = 1000;
constexpr int undoLevels = 20;
constexpr long allowedGrowthKiB = 1024;
// The batch option of every page.
constexpr int allPages = 2;

// Spins the event loop until pred holds; false after timeoutMs. Objects given up with deleteLater go as
// in the application's own loop.
bool spinUntil(const std::function<bool()>& pred, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= ms; });
}

// A comic-like page: panels and strokes on white.
QImage drawnPage(quint32 seed, QSize size)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QRandomGenerator rng(seed);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / double(pageSize.width()), size.height() / double(pageSize.height()));
    for (int i = 0; i < 6; ++i)
        p.fillRect(QRect(60 + (i % 2) * 860, 60 + (i / 2) * 570, 820, 530),
            QColor::fromHsv(int(seed * 40 + i * 25) % 360, 60, 235));
    for (int i = 0; i < 300; ++i) {
        p.setPen(QPen(QColor::fromRgb(rng.generate() | 0xff000000), 1 + rng.bounded(5)));
        p.drawLine(QPointF(rng.bounded(pageSize.width()), rng.bounded(pageSize.height())),
            QPointF(rng.bounded(pageSize.width()), rng.bounded(pageSize.height())));
    }
    return page;
}

// A book of 1,000 JPEG pages, hard links to eight drawn files.
struct bookFolder {
    QTemporaryDir root;
    QString pages;
    bool made = false;

    explicit bookFolder(QSize size)
    {
        if (!root.isValid())
            return;
        pages = root.filePath(QStringLiteral("book"));
        QDir().mkpath(pages);
        for (int i = 0; i < distinctPages; ++i) {
            if (!drawnPage(quint32(i + 1), size).save(root.filePath(QStringLiteral("source%1.jpg").arg(i)), "JPEG", 85))
                return;
        }
        for (int i = 0; i < bookPages; ++i) {
            const QString source = root.filePath(QStringLiteral("source%1.jpg").arg(i % distinctPages));
            const QString link = pages + QStringLiteral("/p%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0
                && !QFile::copy(source, link))
                return;
        }
        made = true;
    }
};

bookFolder& book()
{
    static bookFolder shared(pageSize);
    return shared;
}

bookFolder& smallBook()
{
    static bookFolder shared(smallPageSize);
    return shared;
}

// A real viewer on the book, in the page view or in the strip.
struct rotateViewer {
    std::unique_ptr<viewerController> viewer;
    const bookFolder* folder = nullptr;
    bool strip = false;
    bool ready = false;
    // Parts of the measured times: the command's return, the page shown again, the document's rotation.
    double commandReturnSeconds = 0;
    double commandShownSeconds = 0;
    double floorRotateSeconds = 0;

    rotateViewer(const bookFolder& opened, bool inStrip)
        : folder(&opened)
        , strip(inStrip)
    {
        if (!opened.made)
            return;
        platform::UserDefaults::standard().setInteger(strip ? 3 : 0, QStringLiteral("scalingOption"));
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(strip ? QSize(stripWidth, 2200) : pageViewWindow);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(opened.pages) }, openEventLocalFiles);
        if (!spinUntil(
                [&] { return viewer->isCompleteLoading() && (strip ? viewer->hasFlowView() : viewer->hasPageView()); })
            || !viewer->readGroup() || viewer->readGroup()->numberOfItems() != bookPages)
            return;
        if (strip && !fitFiveCells())
            return;
        ready = settled();
    }

    ~rotateViewer()
    {
        viewer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    readItemSourceGroupInterface& group() const { return *viewer->readGroup(); }

    // The strip at a zoom and a height that show five square cells from the top.
    bool fitFiveCells()
    {
        if (!spinUntil([&] { return !viewer->flowViewInterface()->isProgressInitialSetting(); }))
            return false;
        viewer->setZoomFactorWithFlowView(stripZoom);
        QWidget* view = viewer->flowViewInterface()->view();
        const int cell = int(std::lround(view->width() * double(stripZoom)));
        QWidget* window = viewer->window();
        window->resize(window->width(), window->height() - view->height() + stripCells * cell - cell / 4);
        viewer->flowViewInterface()->scrollToIndex(0);
        return spinUntil([&] { return viewer->displayedIndexSetInFlowView().size() == stripCells; }, 10000)
            && settled();
    }

    // Nothing in flight: no page request, no page of the book decoding, the main queue empty, and the
    // notes a rotation posts (thumbnail and cell refreshes, 0.05 s later) handled.
    bool settled() const
    {
        spinFor(80);
        return spinUntil([&] {
            if (viewer->isUpdateProgress() || group().isProgressSetViewer() || group().isProgressLoading()
                || platform::OperationQueue::mainQueue().operationCount() != 0)
                return false;
            for (qint64 index = 0; index < bookPages; ++index) {
                const std::shared_ptr<ReadItem> item = group().itemAtIndex(index);
                if (item && item->isMakingImageData())
                    return false;
            }
            return strip || viewer->isDisplayedItem(group().itemAtIndex(group().currentIndex()));
        });
    }

    QWidget* displayView() const
    {
        return strip ? viewer->flowViewInterface()->view() : viewer->pageViewInterface()->view();
    }

    // The menu's batch rotation of every page, as the menu performs it, until the display has drawn it.
    void command(int direction)
    {
        QAction item;
        item.setProperty("tag", allPages);
        const QString action
            = direction == 0 ? QStringLiteral("rotateClockwise:") : QStringLiteral("rotateCounterClockwise:");
        QElapsedTimer timer;
        timer.start();
        viewer->performAction(action, &item);
        commandReturnSeconds += double(timer.nsecsElapsed()) / 1e9;
        if (!strip) {
            // The page view shows the current page again through the document's page request.
            spinUntil([&] { return !group().isProgressSetViewer() && !viewer->isUpdateProgress(); });
        }
        commandShownSeconds += double(timer.nsecsElapsed()) / 1e9;
        displayView()->repaint();
    }

    // The same work called directly: the document's batch rotation, then one forced reload per visible
    // cell or one render of the current page, drawn.
    void floor(int direction)
    {
        QElapsedTimer timer;
        timer.start();
        group().doRotateFilesWithDirection(direction, allPages);
        floorRotateSeconds += double(timer.nsecsElapsed()) / 1e9;
        if (strip) {
            for (const qint64 index : viewer->displayedIndexSetInFlowView())
                viewer->flowViewInterface()->updateIndex(index, true);
        } else {
            viewer->pageViewCtr()->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(
                group().itemAtIndex(group().currentIndex()), true, false, true);
        }
        displayView()->repaint();
    }
};

std::unique_ptr<rotateViewer>& openedViewer()
{
    static std::unique_ptr<rotateViewer> instance;
    return instance;
}

// The viewer of the mode asked for; the other one is closed first.
rotateViewer& viewerIn(bool strip, const bookFolder& folder = book())
{
    std::unique_ptr<rotateViewer>& opened = openedViewer();
    if (!opened || opened->strip != strip || opened->folder != &folder) {
        opened.reset();
        opened = std::make_unique<rotateViewer>(folder, strip);
    }
    return *opened;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Each iteration times one command and one floor, in turn first, so the machine's load weighs on both
// alike; the directions alternate so the pages come back. The goal compares the medians (commandMs,
// floorMs).
void batchRotation(benchmark::State& state)
{
    rotateViewer& v = viewerIn(state.range(0) != 0);
    if (!v.ready) {
        state.SkipWithError("the book did not open in the viewer");
        return;
    }
    std::vector<double> commands;
    std::vector<double> floors;
    int direction = 0;
    const auto timed = [&](const std::function<void(int)>& run) {
        QElapsedTimer timer;
        timer.start();
        run(direction);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        direction = 1 - direction;
        return v.settled() ? seconds : std::nan("");
    };
    const int firstCode = v.group().itemAtIndex(0)->transformation();
    for (auto _ : state) {
        const bool floorFirst = commands.size() % 2 == 0;
        const double early = floorFirst ? timed([&](int d) { v.floor(d); }) : 0;
        const double command = timed([&](int d) { v.command(d); });
        const double floor = floorFirst ? early : timed([&](int d) { v.floor(d); });
        if (std::isnan(command) || std::isnan(floor)) {
            state.SkipWithError("the viewer did not settle after a rotation");
            break;
        }
        commands.push_back(command);
        floors.push_back(floor);
        state.SetIterationTime(command);
    }
    if (v.group().itemAtIndex(0)->transformation() != firstCode)
        state.SkipWithError("the rotations did not turn the pages");
    state.counters["commandMs"] = median(commands) * 1e3;
    state.counters["floorMs"] = median(floors) * 1e3;
    const auto average
        = [](double seconds) { return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations); };
    state.counters["returnMs"] = average(std::exchange(v.commandReturnSeconds, 0));
    state.counters["shownMs"] = average(std::exchange(v.commandShownSeconds, 0));
    state.counters["rotateMs"] = average(std::exchange(v.floorRotateSeconds, 0));
    if (v.strip)
        state.counters["cells"] = double(v.viewer->displayedIndexSetInFlowView().size());
}

// The resident size once the viewer is idle, with the pages the allocator holds free given back: the
// strip's own set-up and the workers' arenas would otherwise weigh more than the rotations.
long settledResidentKiB(const rotateViewer& v)
{
    // A turned page's thumbnail is made again; the thumbnails of the whole book are made in the background.
    const auto group = std::dynamic_pointer_cast<readItemSourceGroup>(v.viewer->readGroup());
    const std::shared_ptr<makeThumbnailer> thumbnails = group ? group->thumbnailer() : nullptr;
    const std::shared_ptr<platform::OperationQueue> queue = thumbnails ? thumbnails->makingQueue() : nullptr;
    spinUntil([&] { return !queue || queue->operationCount() == 0; }, 300000);
    v.settled();
    spinFor(500);
    v.settled();
    malloc_trim(0);
    return benchResidentKiB();
}

// 10,000 single-page rotations from the menu, each its own turn of the event loop as the user's would be,
// on pages the strip does not show: the undo stack keeps 20 groups and the resident size stays where the
// first 1,000 left it.
void singleRotationsMemory(benchmark::State& state)
{
    rotateViewer& v = viewerIn(true, smallBook());
    if (!v.ready) {
        state.SkipWithError("the book did not open in the viewer");
        return;
    }
    for (auto _ : state) {
        long baseline = 0;
        long long baselineHeap = 0;
        for (int turn = 1; turn <= singleRotations; ++turn) {
            v.viewer->rotateWithDirection(turn % 2, 100 + turn % 800);
            QCoreApplication::processEvents();
            if (turn == baselineAfter) {
                baseline = settledResidentKiB(v);
                baselineHeap = benchAllocatedBytes();
            }
        }
        const long growth = settledResidentKiB(v) - baseline;
        platform::UndoManager* undo = v.viewer->undoManager();
        int groups = 0;
        while (undo && undo->canUndo() && groups <= singleRotations) {
            undo->undo();
            ++groups;
        }
        state.counters["growthKiB"] = double(growth);
        // What the allocator still hands out, apart from the pages it keeps mapped.
        state.counters["heapGrowthKiB"] = double(benchAllocatedBytes() - baselineHeap) / 1024;
        state.counters["undoGroups"] = groups;
        if (!undo)
            state.SkipWithError("the viewer has no undo manager");
    }
}

} // namespace

BENCHMARK(batchRotation)->Arg(0)->Arg(1)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(singleRotationsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(0, QStringLiteral("restoreHistory"));
    defaults.setInteger(0, QStringLiteral("transitionEffect"));
    defaults.setInteger(0, QStringLiteral("viewerLoopEvent"));
    defaults.setInteger(0, QStringLiteral("isSpread"));
    benchGoalReporter reporter;
    const auto ratio = [](const char* name) {
        return [name](const benchGoalReporter& r) -> std::optional<double> {
            const auto command = r.counter(name, "commandMs"), floor = r.counter(name, "floorMs");
            if (!command || !floor || *floor <= 0)
                return std::nullopt;
            return *command / *floor;
        };
    };
    reporter.addGoal("page view: batch rotation command / document rotation and one render", ratio("batchRotation/0"),
        batchMaxRatio);
    reporter.addGoal("strip: batch rotation command / document rotation and a reload per visible cell",
        ratio("batchRotation/1"), batchMaxRatio);
    reporter.addGoal(
        "undo groups after 10,000 single rotations",
        [](const benchGoalReporter& r) { return r.counter("singleRotationsMemory", "undoGroups"); }, undoLevels);
    reporter.addGoal(
        "resident growth over 9,000 single rotations, KiB",
        [](const benchGoalReporter& r) { return r.counter("singleRotationsMemory", "growthKiB"); }, allowedGrowthKiB);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    openedViewer().reset();
    return reporter.exitCode();
}
