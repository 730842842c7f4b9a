/*
 * Times the frames of animated page turns in a real pageViewController and sets each against a
 * floor that only draws two ready pictures. All controller benchmarks share one window, opened on
 * first use, so each of them ends with a reset that finishes running animations and shows the
 * first page again. Frames are driven by hand: a benchmark sets the progress, repaints
 * synchronously and reports its own stopwatch time as manual time. The goals added at the end read
 * these results by benchmark name, so registered names and goal strings must match. The shared
 * window has to be closed before the application ends.
 */
#include "pageTransitionBench.h"

#include "benchGoals.h"
#include "benchMemory.h"
#include "display/displayViewerInterface.h"
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "ui/responderChain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr QSize windowSize(2560, 1440);
constexpr QSize pageSize(2000, 3000);
constexpr double frameMaxRatio = 1.5;
constexpr double prepareMaxRatio = 1.2;
// Compared with turnMemory's growthKiB counter, so it is in KiB too: 2 MiB over 990 turns, or
// about 2 KiB a turn.
constexpr double memoryGrowthLimitKiB = 2048;

// The display options the benchmarks run with. The swipe flag is off except while swipeStep runs.
class transitionViewer : public QObject, public displayViewerInterface {
public:
    bool swipe = false;
    int scalingOption() const override { return 0; }
    int interpolation() const override { return 3; }
    bool isSwipeAnimated() const override { return swipe; }
};

// Black bars 8 pixels high every 40 give 75 bars on a 3,000 pixel page. The picture is set as
// already decoded, so no benchmark here includes decoding.
std::shared_ptr<ReadItem> stripedPage(const QString& name, QColor colour)
{
    auto item = ReadItem::initWithPath(QStringLiteral("/bench/") + name, QStringLiteral("/bench"), nullptr, {});
    QImage image(pageSize, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    for (int y = 0; y < pageSize.height(); y += 40)
        p.fillRect(QRect(0, y, pageSize.width(), 8), Qt::black);
    // The painter is ended before the image is handed on, so it no longer holds the image that the
    // page will share.
    p.end();
    item->setDecodedImage(readItemStillImage, image);
    return item;
}

struct transitionArea {
    transitionViewer viewer;
    QWidget window;
    std::unique_ptr<pageViewController> controller;
    std::shared_ptr<ReadItem> pages[2];

    transitionArea()
    {
        // Set before the controller renders anything, so that the viewer can be found from the
        // window from the first page on.
        window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
        window.resize(windowSize);
        controller = std::make_unique<pageViewController>(QRect(QPoint(0, 0), windowSize));
        controller->view()->setParent(&window);
        controller->view()->setGeometry(QRect(QPoint(0, 0), windowSize));
        window.show();
        pages[0] = stripedPage(QStringLiteral("a.png"), QColor(200, 60, 60));
        pages[1] = stripedPage(QStringLiteral("b.png"), QColor(60, 60, 200));
        controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(pages[0], true, false, true);
        settle();
    }
    // The controller goes first, while the pages and the window that is parent to its view still
    // exist.
    ~transitionArea() { controller.reset(); }

    void settle()
    {
        // repaint draws at once, and processEvents then delivers what the rendering posted, so the
        // next timing starts without a backlog.
        window.repaint();
        QApplication::processEvents();
    }
    // The incoming page prepared and drawn once, so its picture is ready.
    void prepare(int direction)
    {
        // The incoming page is always the second one, which relies on reset having made the first
        // page current.
        controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(pages[1], direction, false);
        window.repaint();
    }
    // Ends whatever turn runs and puts the first page back as the current one.
    void reset()
    {
        // transitionFrame leaves its animation paused, so it is resumed, then moved to its full
        // duration, which finishes it at once instead of in real time.
        if (QVariantAnimation* running = controller->transitionAnimation()) {
            running->resume();
            running->setCurrentTime(running->duration());
        }
        controller->finishiAnimation(false);
        // Asked for only after finishiAnimation, so that a cancel animation begun by that call is
        // ended as well.
        if (QVariantAnimation* back = controller->swipeCancelAnimation()) {
            back->resume();
            back->setCurrentTime(back->duration());
        }
        controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(pages[0], true, false, true);
        settle();
    }
};

// Kept apart from area() so that closing can reach the holder without creating a window.
std::unique_ptr<transitionArea>& openedArea()
{
    static std::unique_ptr<transitionArea> instance;
    return instance;
}

transitionArea& area()
{
    if (!openedArea())
        openedArea() = std::make_unique<transitionArea>();
    return *openedArea();
}

// The floor of a frame: two window-size pictures drawn where the frame puts them. A push or swipe
// frame sets them side by side at its offset; a fade frame lays the old page's picture over the new
// one at the frame's opacity.
void floorPictures(benchmark::State& state, bool fade)
{
    // Both pictures and the target have the window's size and the premultiplied format, so drawing
    // needs no scaling or format conversion.
    QImage incoming(windowSize, QImage::Format_ARGB32_Premultiplied);
    QImage outgoing(windowSize, QImage::Format_ARGB32_Premultiplied);
    incoming.fill(QColor(60, 60, 200));
    outgoing.fill(QColor(200, 60, 60));
    QImage target(windowSize, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        // Runs from 1 to 98 and starts over, leaving out both ends of the turn. At 50 a push puts
        // the incoming picture at x = 1280 and the outgoing one at -1280; at 25 a fade draws the
        // old page with opacity 0.75.
        const int progress = 1 + step++ % 98;
        const int x = progress * windowSize.width() / 100;
        QElapsedTimer timer;
        timer.start();
        QPainter p(&target);
        p.drawImage(QPoint(fade ? 0 : x, 0), incoming);
        if (fade)
            p.setOpacity(1.0 - progress / 100.0);
        p.drawImage(QPoint(fade ? 0 : x - windowSize.width(), 0), outgoing);
        p.end();
        // Only the drawing lies between start and here; the benchmark is registered with manual
        // time, so this value is what gets reported.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void floorTwoPictures(benchmark::State& state)
{
    floorPictures(state, false);
}

void floorFadePictures(benchmark::State& state)
{
    floorPictures(state, true);
}

// One frame of a running transition: set its progress, move (or fade), repaint synchronously.
void transitionFrame(benchmark::State& state, int transition)
{
    transitionArea& a = area();
    // The incoming page must be prepared before the turn starts, and its first drawing stays out
    // of the frame times.
    a.prepare(4);
    a.controller->animateWithTransitionWithDirectionWithCompletionHandler(transition, 4, [](bool) {});
    QVariantAnimation* animation = a.controller->transitionAnimation();
    // Without an animation there is nothing to step, and the function must return before the loop
    // once the run is marked as failed.
    if (!animation) {
        state.SkipWithError("no transition animation");
        return;
    }
    // Paused so that the clock cannot move it between frames; from here only setCurrentTime does.
    animation->pause();
    int step = 0;
    for (auto _ : state) {
        // Stays between 1 and the duration minus 2. With a duration of 300 that would be 1 to 298:
        // reaching the end would finish the animation in the middle of the measurement.
        const int ms = 1 + step++ % (pageViewController::transitionDurationMs - 2);
        QElapsedTimer timer;
        timer.start();
        animation->setCurrentTime(ms);
        a.window.repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    a.reset();
}

void pushFrame(benchmark::State& state)
{
    transitionFrame(state, 1);
}

void fadeFrame(benchmark::State& state)
{
    transitionFrame(state, 2);
}

void swipeStep(benchmark::State& state)
{
    transitionArea& a = area();
    // Switched on before the page is prepared, so that the preparation already sees a viewer with
    // animated swipes.
    a.viewer.swipe = true;
    a.prepare(4);
    int step = 0;
    for (auto _ : state) {
        // Goes from 0 down to -0.99 and starts over, so step 25 gives -0.25 and a full -1 is never
        // reached.
        const float amount = -float(step++ % 100) / 100.0f;
        QElapsedTimer timer;
        timer.start();
        a.controller->animate(amount, 4);
        a.window.repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    // Switched off before the reset, so the first page is rendered, and later benchmarks run,
    // without animated swipes.
    a.viewer.swipe = false;
    a.reset();
}

// The page area's own turn without animation: the page rendered into the current view.
void renderInPlace(benchmark::State& state)
{
    transitionArea& a = area();
    // Starts with the second page because the first is the current one; alternating makes every
    // round a real change of page.
    int next = 1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        a.controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(a.pages[next], true, false, true);
        a.window.repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        next = 1 - next;
        // Posted work is handled after the time is taken, so it is charged to no round.
        QApplication::processEvents();
    }
    a.reset();
}

// The same page prepared as the incoming one of a turn.
void prepareIncoming(benchmark::State& state)
{
    transitionArea& a = area();
    int next = 1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Only prepares and draws; no turn is started, so the ratio to renderInPlace shows what
        // preparing costs beyond a plain render.
        a.controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(a.pages[next], 4, false);
        a.window.repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        next = 1 - next;
        QApplication::processEvents();
    }
    a.reset();
}

// Whole pushes, each run to its end; what stays resident after 1,000 against after 10.
void turnMemory(benchmark::State& state)
{
    transitionArea& a = area();
    auto turns = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Alternates from the second page. Both counts, 10 and 990, are even, so each memory
            // reading is taken after a turn to the first page.
            a.controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(a.pages[(i + 1) % 2], 4, false);
            a.controller->animateWithTransitionWithDirectionWithCompletionHandler(1, 4, [](bool) {});
            if (QVariantAnimation* running = a.controller->transitionAnimation())
                running->setCurrentTime(running->duration());
            // processEvents alone does not delete objects passed to deleteLater here, so they are
            // flushed explicitly; otherwise they would pile up and count as growth.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    };
    for (auto _ : state) {
        // The first ten turns fill whatever is made once and kept, so the difference shows only
        // what further turns add.
        turns(10);
        const long after10 = benchResidentKiB();
        turns(990);
        const long after1000 = benchResidentKiB();
        state.counters["growthKiB"] = double(after1000 - after10);
    }
    a.reset();
}

} // namespace

BENCHMARK(floorTwoPictures)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pushFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(floorFadePictures)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fadeFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(swipeStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(renderInPlace)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(prepareIncoming)->UseManualTime()->Unit(benchmark::kMillisecond);
// A single iteration, as the body itself makes 1,000 turns.
BENCHMARK(turnMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void addPageTransitionGoals(benchGoalReporter& reporter)
{
    // Builds a goal that is worked out later from the reporter's results. The lambda keeps only
    // the two pointers, so the names must outlive it, as string literals do.
    auto ratio = [](const char* measured, const char* floor) {
        return [measured, floor](const benchGoalReporter& r) -> std::optional<double> {
            // Gives no value when either benchmark has no figure, for instance when a filter left
            // it out, or when the floor is not above zero and cannot be divided by.
            const auto m = r.figure(measured), f = r.figure(floor);
            if (!m || !f || *f <= 0)
                return std::nullopt;
            return *m / *f;
        };
    };
    reporter.addGoal("pushFrame / floorTwoPictures", ratio("pushFrame", "floorTwoPictures"), frameMaxRatio);
    reporter.addGoal("fadeFrame / floorFadePictures", ratio("fadeFrame", "floorFadePictures"), frameMaxRatio);
    reporter.addGoal("swipeStep / floorTwoPictures", ratio("swipeStep", "floorTwoPictures"), frameMaxRatio);
    reporter.addGoal("prepareIncoming / renderInPlace", ratio("prepareIncoming", "renderInPlace"), prepareMaxRatio);
    reporter.addGoal(
        "resident growth from 10 to 1,000 turns, KiB",
        [](const benchGoalReporter& r) { return r.counter("turnMemory", "growthKiB"); }, memoryGrowthLimitKiB);
}

// Goes through openedArea, so it does nothing when no transition benchmark ran.
void closePageTransitionBench()
{
    openedArea().reset();
}
