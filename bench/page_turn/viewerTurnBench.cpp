// A page turn through the whole viewer (Right key to the page area's render returning) against the
// document's own turn request driving the same render; the same turn with the position bar on (auto-hiding,
// every page of the 1,000-page book bookmarked) and with the bar and the thumbnail bar attached, against the
// turn with the bar off; and the memory of many queued animated turns.
#include "viewerTurnBench.h"

#include "../../tests/viewer/viewerFakes.h"
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/transitionWaitOperations.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegion>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr QSize viewerWindowSize(2560, 1440);
constexpr QSize bookPageSize(2000, 3000);
constexpr int bookPages = 1000;
// Pages with pictures of their own; the rest of the book are links to them. The turns go through these.
constexpr int turnPages = 10;

// Spins the event loop until pred holds; false after timeoutMs (the benchmark then stops with an error).
// Objects given up with deleteLater go as they would in the application's running event loop; a loop spun
// by hand outside exec() would otherwise keep them, and their memory would be counted as the viewer's.
bool spinUntil(const std::function<bool()>& pred, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

QByteArray jpegPage(quint32 seed)
{
    QImage page(bookPageSize, QImage::Format_RGB32);
    page.fill(Qt::white);
    QRandomGenerator rng(seed);
    QPainter p(&page);
    for (int i = 0; i < 300; ++i) {
        p.setPen(QPen(QColor::fromRgb(rng.generate() | 0xff000000), 1 + rng.bounded(6)));
        p.drawLine(QPointF(rng.bounded(2000), rng.bounded(3000)), QPointF(rng.bounded(2000), rng.bounded(3000)));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "JPG", 90);
    return bytes;
}

QString bookPagePath(const QString& folder, int index)
{
    return folder + QStringLiteral("/page%1.jpg").arg(index + 1, 4, 10, QLatin1Char('0'));
}

// The benchmark's book: a folder of 1,000 2000×3000 JPEG pages, the first turnPages written and the others
// hard links to them, so that the book costs the disk ten pictures.
bool writeBook(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < bookPages; ++i) {
        const QString path = bookPagePath(folder, i);
        if (i < turnPages) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(jpegPage(quint32(i + 1))) <= 0)
                return false;
            continue;
        }
        const QByteArray original = QFile::encodeName(bookPagePath(folder, i % turnPages));
        if (::link(original.constData(), QFile::encodeName(path).constData()) != 0)
            return false;
    }
    return true;
}

// What the paints of the measured turns of one bar setting cost: the page area's paint events, the paint
// events of widgets outside it (a whole-window repaint shows here) and the time the window spends repainting.
struct turnPaints {
    int turns = 0;
    int pagePaints = 0;
    int outsidePaints = 0;
    qint64 paintNs = 0;
    double requestSeconds = 0;
    // With TAVRIN_BENCH_PAINT_TRACE set: for each painted widget (class and object name), its paint events,
    // the pixels they covered and their time, to find what a turn repaints besides the page.
    struct widgetPaints {
        int count = 0;
        qint64 pixels = 0;
        qint64 ns = 0;
    };
    std::map<std::string, widgetPaints> byWidget;
};

bool paintTraceWanted()
{
    static const bool wanted = qEnvironmentVariableIsSet("TAVRIN_BENCH_PAINT_TRACE");
    return wanted;
}

// TAVRIN_BENCH_PAINT_TRACE=2: every paint event of the measured turns, one line each.
bool paintEventsWanted()
{
    static const bool wanted = qEnvironmentVariableIntValue("TAVRIN_BENCH_PAINT_TRACE") >= 2;
    return wanted;
}

qint64 regionPixels(const QRegion& region)
{
    qint64 pixels = 0;
    for (const QRect& rect : region)
        pixels += qint64(rect.width()) * rect.height();
    return pixels;
}

// Counts and times the paints while a turn is measured.
class paintMeter : public QObject {
public:
    QWidget* pageArea = nullptr;
    turnPaints* measured = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!measured)
            return false;
        if (event->type() == QEvent::UpdateRequest && isTopLevel(watched)) {
            // The window repaints what is dirty: handled here, so that its whole time is counted.
            QElapsedTimer timer;
            timer.start();
            if (paintEventsWanted())
                std::fprintf(stderr, "  repaint pass\n");
            watched->event(event);
            measured->paintNs += timer.nsecsElapsed();
            return true;
        }
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget == pageArea)
                ++measured->pagePaints;
            else if (widget && pageArea && !pageArea->isAncestorOf(widget))
                ++measured->outsidePaints;
            if (widget && paintTraceWanted()) {
                const std::string name
                    = std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
                turnPaints::widgetPaints& tally = measured->byWidget[name];
                ++tally.count;
                tally.pixels += regionPixels(static_cast<QPaintEvent*>(event)->region());
                // Handled here, so that the widget's own paint is timed.
                QElapsedTimer timer;
                timer.start();
                watched->event(event);
                tally.ns += timer.nsecsElapsed();
                if (paintEventsWanted()) {
                    const QRect box = static_cast<QPaintEvent*>(event)->region().boundingRect();
                    std::fprintf(stderr, "    %s %d,%d %dx%d %.3f ms\n", name.c_str(), box.x(), box.y(), box.width(),
                        box.height(), double(timer.nsecsElapsed()) / 1e6);
                }
                return true;
            }
        }
        return false;
    }

private:
    static bool isTopLevel(QObject* object)
    {
        if (object->isWindowType())
            return true;
        auto* widget = qobject_cast<QWidget*>(object);
        return widget && widget->isWindow();
    }
};

struct realViewer {
    QTemporaryDir dir;
    std::unique_ptr<viewerController> viewer;
    bool ready = false;

    realViewer()
    {
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("transitionEffect"));
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("viewerLoopEvent"));
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("restoreHistory"));
        // The status line is refreshed on every turn: it is measured with the turn.
        platform::UserDefaults::standard().setBool(true, QStringLiteral("hasStatusBar"));
        const QString book = dir.filePath(QStringLiteral("book"));
        if (!dir.isValid() || !writeBook(book))
            return;
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(viewerWindowSize);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(book) }, openEventLocalFiles);
        ready = spinUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }) && viewer->pageViewCtr()
            && viewer->readGroup() && viewer->readGroup()->numberOfItems() == bookPages
            && QTest::qWaitForWindowActive(viewer->window()) && settled() && bookmarkEveryPage() && warmUp();
    }

    // The position bar draws a mark for each.
    bool bookmarkEveryPage()
    {
        for (qint64 index = 0; index < bookPages; ++index)
            viewer->addBookmarkAtIndex(index);
        for (qint64 index = 0; index < bookPages; ++index) {
            if (!group().itemAtIndex(index)->isBookmarked())
                return false;
        }
        return settled();
    }

    // One untimed pass through the turned pages, so all measured turns find the same caches and allocations.
    bool warmUp()
    {
        for (qint64 index = 1; index < turnPages; ++index) {
            QTest::keyClick(viewer->window(), Qt::Key_Right);
            if (!spinUntil([&] { return shown(index); }) || !settled())
                return false;
        }
        return rewindAtEnd();
    }

    readItemSourceGroupInterface& group() const { return *viewer->readGroup(); }

    bool shown(qint64 index) const
    {
        const std::shared_ptr<ReadItem> item = group().itemAtIndex(index);
        return item && viewer->pageViewCtr()->isDisplayedItem(item);
    }

    // Nothing in flight: the next page decoded by the preload window, and no page of the book still decoding or
    // making its thumbnail, so that no measured turn shares the processor with the work of an earlier one.
    bool settled() const
    {
        return spinUntil([&] {
            if (viewer->isUpdateProgress() || group().isProgressSetViewer() || group().isProgressLoading()
                || platform::OperationQueue::mainQueue().operationCount() != 0)
                return false;
            for (qint64 index = 0; index < bookPages; ++index) {
                const std::shared_ptr<ReadItem> item = group().itemAtIndex(index);
                if (item && (item->isMakingImageData() || item->isMakingThumbImageData()))
                    return false;
            }
            const qint64 next = group().currentIndex() + 1;
            const std::shared_ptr<ReadItem> item = group().itemAtIndex(next);
            return next >= turnPages || (item && item->hasImageData());
        });
    }

    // Back to the first page, outside the measured time, when the next turn would leave the turned pages.
    bool rewindAtEnd()
    {
        if (group().currentIndex() + 1 < turnPages)
            return true;
        QTest::keyClick(viewer->window(), Qt::Key_Home);
        return spinUntil([&] { return shown(0); }) && settled();
    }
};

// What the viewer shows besides the page while a turn is measured.
enum class barSetting {
    off,
    autoHiding, // the position bar, fading out after the turn
    withThumbnails, // the position bar with the thumbnail bar attached
};

// Puts the viewer in setting, outside the measured time.
bool showBars(realViewer& v, barSetting setting)
{
    viewerController& viewer = *v.viewer;
    const auto animationsEnded = [&] { return !viewer.isProgressAnimationOfThumbnails(); };
    if (setting != barSetting::withThumbnails && viewer.hasThumbnails()) {
        viewer.hideThumbnails(nullptr);
        if (!spinUntil([&] { return !viewer.hasThumbnails() && animationsEnded(); }))
            return false;
    }
    if (viewer.hasProgressBar() != (setting != barSetting::off))
        viewer.toggleProgressBar(nullptr);
    if (setting == barSetting::withThumbnails && !viewer.hasThumbnails()) {
        viewer.showThumbnails(nullptr);
        if (!spinUntil([&] { return viewer.hasThumbnails() && animationsEnded(); }))
            return false;
    }
    return viewer.hasProgressBar() == (setting != barSetting::off) && v.settled();
}

// Opened by the first turn benchmark that runs, closed by closeBenchViewer.
std::unique_ptr<realViewer>& openedViewer()
{
    static std::unique_ptr<realViewer> instance;
    return instance;
}

realViewer& bookViewer()
{
    if (!openedViewer())
        openedViewer() = std::make_unique<realViewer>();
    return *openedViewer();
}

// Repaints at once what earlier work left dirty (switching the bars, the rewind, late thumbnails): the
// window's next update would otherwise come during the measured turn and be counted with it. A child widget
// shown (the position bar switched on, the thumbnail bar's cells) asks for its first paint with a posted
// event, which a wait whose condition already held has not delivered yet: it is delivered first.
void flushPaints(realViewer& v)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(v.viewer->window(), &request);
}

// One turn from the current page to the next, already decoded; start asks for it, and the time ends when the
// page area shows the page. NaN when the turn did not show the next page. The paints until the viewer has
// settled after the turn are counted in paints, when given.
double timedTurn(realViewer& v, const std::function<void(realViewer&)>& start, double& requestSeconds,
    paintMeter* meter = nullptr, turnPaints* paints = nullptr)
{
    if (!v.rewindAtEnd())
        return std::nan("");
    flushPaints(v);
    const qint64 target = v.group().currentIndex() + 1;
    if (meter)
        meter->measured = paints;
    if (paints && paintEventsWanted())
        std::fprintf(stderr, "turn %lld\n", static_cast<long long>(target));
    QElapsedTimer timer;
    timer.start();
    start(v);
    const double request = double(timer.nsecsElapsed()) / 1e9;
    requestSeconds += request;
    const bool shown = spinUntil([&] { return v.shown(target); });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const bool done = shown && v.settled();
    if (meter) {
        flushPaints(v);
        meter->measured = nullptr;
    }
    if (paints) {
        ++paints->turns;
        paints->requestSeconds += request;
    }
    return done ? seconds : std::nan("");
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The Right key against its floor, the document's next-page request (event 3) from the current page rendered
// by the page area, called directly, both with the position bar off. The Right key again with the bar on and
// auto-hiding, and with the bar and the thumbnail bar. Each iteration times one of each, the bar settings
// visited forwards and backwards by turns, so that the load of the machine weighs on all alike; the goals
// compare their medians (counters keyMs and floorMs, barKeyMs and thumbnailsKeyMs against keyMs).
void viewerKeyTurn(benchmark::State& state)
{
    realViewer& v = bookViewer();
    if (!v.ready) {
        state.SkipWithError("the book did not open in the viewer");
        return;
    }
    const auto pressRight = [](realViewer& viewer) { QTest::keyClick(viewer.viewer->window(), Qt::Key_Right); };
    const auto requestNext
        = [](realViewer& viewer) { viewer.group().prepareViewer(viewer.group().currentIndex(), 3, 0, 0); };
    std::vector<double> keyTurns;
    std::vector<double> floorTurns;
    std::vector<double> barTurns;
    std::vector<double> thumbnailsTurns;
    double keyRequest = 0;
    double barRequest = 0;
    double floorRequest = 0;
    paintMeter meter;
    meter.pageArea = v.viewer->pageViewCtr()->view();
    turnPaints keyPaints;
    turnPaints barPaints;
    turnPaints thumbnailsPaints;
    qApp->installEventFilter(&meter);
    bool failed = false;
    for (auto _ : state) {
        const bool forwards = (floorTurns.size() % 2) == 0;
        const QList<barSetting> settings = forwards
            ? QList<barSetting> { barSetting::off, barSetting::autoHiding, barSetting::withThumbnails }
            : QList<barSetting> { barSetting::withThumbnails, barSetting::autoHiding, barSetting::off };
        double key = 0;
        for (barSetting setting : settings) {
            if (!showBars(v, setting)) {
                state.SkipWithError("the bars did not show or go");
                failed = true;
                break;
            }
            if (setting == barSetting::off) {
                // Each goes first every other time, so that neither always follows the rewind to the first page.
                const double earlyFloor = forwards ? timedTurn(v, requestNext, floorRequest) : 0;
                key = timedTurn(v, pressRight, keyRequest, &meter, &keyPaints);
                const double floor = forwards ? earlyFloor : timedTurn(v, requestNext, floorRequest);
                failed = std::isnan(floor) || std::isnan(key);
                floorTurns.push_back(floor);
                keyTurns.push_back(key);
            } else {
                const bool autoHiding = setting == barSetting::autoHiding;
                const double turn
                    = timedTurn(v, pressRight, barRequest, &meter, autoHiding ? &barPaints : &thumbnailsPaints);
                failed = std::isnan(turn);
                (autoHiding ? barTurns : thumbnailsTurns).push_back(turn);
            }
            if (failed) {
                state.SkipWithError("a turn did not show the next page");
                break;
            }
        }
        if (failed)
            break;
        state.SetIterationTime(key);
    }
    qApp->removeEventFilter(&meter);
    showBars(v, barSetting::off);
    state.counters["keyMs"] = median(keyTurns) * 1e3;
    state.counters["floorMs"] = median(floorTurns) * 1e3;
    state.counters["barKeyMs"] = median(barTurns) * 1e3;
    state.counters["thumbnailsKeyMs"] = median(thumbnailsTurns) * 1e3;
    // How much of a turn is the synchronous request (the document's call here, the key handling below).
    state.counters["floorRequestMs"] = benchmark::Counter(floorRequest * 1e3, benchmark::Counter::kAvgIterations);
    // For each bar setting, per key turn: the page area's paint events, the paint events of widgets outside
    // it, the window's repaint time (from the key to the viewer settled after it) and the key's own handling.
    const std::pair<const char*, const turnPaints*> settings[]
        = { { "key", &keyPaints }, { "bar", &barPaints }, { "thumbnails", &thumbnailsPaints } };
    for (const auto& [name, paints] : settings) {
        const double turns = std::max(1, paints->turns);
        state.counters[std::string(name) + "PagePaints"] = double(paints->pagePaints) / turns;
        state.counters[std::string(name) + "OtherPaints"] = double(paints->outsidePaints) / turns;
        state.counters[std::string(name) + "PaintMs"] = double(paints->paintNs) / 1e6 / turns;
        state.counters[std::string(name) + "RequestMs"] = paints->requestSeconds * 1e3 / turns;
        for (const auto& [widget, tally] : paints->byWidget) {
            std::fprintf(stderr, "paint trace | %s | %s | %.2f paints/turn | %.0f px/turn | %.3f ms/turn\n", name,
                widget.c_str(), double(tally.count) / turns, double(tally.pixels) / turns,
                double(tally.ns) / 1e6 / turns);
        }
    }
}

// Keeps no history, so that only the viewer's own memory is measured.
class discardingHistory : public viewerHistoryService {
public:
    std::optional<viewerHistoryRecord> historyItemAtPath(const QString&) override { return std::nullopt; }
    void saveHistoryAtViewer(const viewerHistoryState&) override { }
    void removeHistoryItemAtPath(const QString&, int) override { }
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

// 10,000 animated turns queued one after another on a fake page view: what they leave behind must not grow.
void queuedTurnsMemory(benchmark::State& state)
{
    constexpr int turns = 10000;
    constexpr int baselineAfter = 1000;
    constexpr qint64 allowedGrowth = 1 << 20;
    // The key-turn benchmark's viewer goes first, with its 1,000-page book, its decoded pages and thumbnails:
    // left open, its own late work (preloads, remade pages, thumbnails) took and gave back resident memory
    // while these turns were measured, and was counted as theirs.
    closeBenchViewer();
    if (!spinUntil([] { return platform::OperationQueue::mainQueue().operationCount() == 0; })) {
        state.SkipWithError("the key-turn viewer's work did not end");
        return;
    }
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("transitionEffect"));
    for (auto _ : state) {
        viewerEnvironment env;
        env.displayMaker = std::make_shared<fakeDisplayMaker>();
        env.history = std::make_shared<discardingHistory>();
        std::shared_ptr<fakeReadGroup> book;
        env.makeReadGroup = [&book](const QVariantList& items, int, viewerController& owner) {
            auto group = std::make_shared<fakeReadGroup>();
            group->viewer = &owner;
            group->items = items;
            group->pageCount = 20;
            book = group;
            return group;
        };
        viewerController v(nullptr, nullptr, openEventLocalFiles, env);
        v.openFile({ QUrl::fromLocalFile(QStringLiteral("/bench/queued")) }, openEventLocalFiles);
        if (!spinUntil([&] { return v.isCompleteLoading() && v.pageViewInterface(); })) {
            state.SkipWithError("the fake book did not open");
            break;
        }
        auto& page = static_cast<fakePageView&>(*v.pageViewInterface());
        qint64 baseline = 0;
        qint64 halfway = 0;
        for (int turn = 1; turn <= turns; ++turn) {
            v.setViewerWithIndex(turn % 20, false, 3, 1, true, false);
            v.setViewerWithIndex((turn + 1) % 20, false, 3, 1, true, false);
            // One turn animates while the other waits; end both in order.
            for (int ended = 0; ended < 2; ++ended) {
                if (!spinUntil([&] { return !page.pendingAnimations.isEmpty(); }, 5000)) {
                    state.SkipWithError("a queued turn never started");
                    return;
                }
                page.endAnimation();
            }
            // The fake's own records would otherwise be counted as the viewer's growth.
            page.shown.clear();
            page.forwards.clear();
            page.animatedIndexes.clear();
            page.directions.clear();
            page.transitions.clear();
            if (book) {
                book->shownIndexes.clear();
                book->events.clear();
                book->prepares.clear();
                book->preloads.clear();
            }
            if (turn == turns / 2)
                halfway = residentBytes() - baseline;
            if (turn == baselineAfter) {
                spinUntil([] { return platform::OperationQueue::mainQueue().operationCount() == 0; });
                baseline = residentBytes();
            }
        }
        const bool drained = spinUntil([&] {
            return platform::OperationQueue::mainQueue().operationCount() == 0
                && (!v.transitionWaits() || !v.transitionWaits()->hasOperation());
        });
        const qint64 growth = residentBytes() - baseline;
        state.counters["rssGrowthKiB"] = double(growth) / 1024;
        state.counters["waitListLeft"] = v.transitionWaits() ? double(v.transitionWaits()->operations().size()) : 0;
        if (!drained)
            state.SkipWithError("the wait list or the main operation queue did not end empty");
        else if (baseline <= 0 || growth > allowedGrowth) {
            static std::string message;
            message = QStringLiteral(
                "resident memory grew by %1 KiB (%2 KiB halfway; more than 1 MB) after the first 1,000 turns; "
                "%3 turns in the wait list, %4 in the page view's records")
                          .arg(growth / 1024)
                          .arg(halfway / 1024)
                          .arg(v.transitionWaits() ? v.transitionWaits()->operations().size() : 0)
                          .arg(page.scrolls.size() + page.swipeAmounts.size() + page.renders)
                          .toStdString();
            state.SkipWithError(message.c_str());
        }
    }
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("transitionEffect"));
}

} // namespace

void closeBenchViewer()
{
    openedViewer().reset();
}

// Enough turns of each setting for steady medians on a loaded machine.
BENCHMARK(viewerKeyTurn)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(queuedTurnsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
