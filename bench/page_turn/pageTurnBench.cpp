#include "benchGoals.h"
#include "benchViewerApplication.h"
#include "display/displayViewerInterface.h"
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "pageTransitionBench.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "viewerTurnBench.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr QSize windowSize(2560, 1440);
constexpr QSize pageSize(2000, 3000);
// Half a 60 Hz frame, leaving the rest to decoding and the compositor.
constexpr double turnLimitSeconds = 0.008;
constexpr double turnMaxRatio = 1.5;
constexpr double repaintMaxShareOfTurn = 0.25;
constexpr double spreadMaxRatio = 1.5;
// The viewer adds at most a tenth to the document's own turn: no per-turn history write, whole-window
// repaint or work over all pages.
constexpr double keyTurnMaxRatio = 1.1;
// The position bar, auto-hiding with a mark on each of 1,000 pages, adds at most a twentieth to the turn with
// the bar off; the bar with the thumbnail bar attached at most a fifth.
constexpr double barKeyTurnMaxRatio = 1.05;
constexpr double thumbnailsKeyTurnMaxRatio = 1.2;

class benchViewer : public QObject, public displayViewerInterface {
public:
    int scalingOption() const override { return 0; }
    int interpolation() const override { return 3; }
};

// A comic-like page (panels, lines, noise) as JPEG bytes, decoded as the pipeline would.
QImage decodedPage(quint32 seed)
{
    QImage page(pageSize, QImage::Format_RGB32);
    page.fill(Qt::white);
    QRandomGenerator rng(seed);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 400; ++i) {
        p.setPen(QPen(QColor::fromRgb(rng.generate() | 0xff000000), 1 + rng.bounded(6)));
        p.drawLine(QPointF(rng.bounded(2000), rng.bounded(3000)), QPointF(rng.bounded(2000), rng.bounded(3000)));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "JPG", 90);
    return QImage::fromData(bytes, "JPG");
}

std::shared_ptr<ReadItem> makeItem(const QString& name, quint32 seed)
{
    auto item = ReadItem::initWithPath(QStringLiteral("/bench/") + name, QStringLiteral("/bench"), nullptr, {});
    item->setDecodedImage(readItemStillImage, decodedPage(seed));
    return item;
}

struct benchArea {
    benchViewer viewer;
    QWidget window;
    std::unique_ptr<pageViewController> controller;
    std::shared_ptr<ReadItem> pages[2];

    benchArea()
    {
        window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
        window.resize(windowSize);
        controller = std::make_unique<pageViewController>(QRect(QPoint(0, 0), windowSize));
        controller->view()->setParent(&window);
        controller->view()->setGeometry(QRect(QPoint(0, 0), windowSize));
        window.show();
        pages[0] = makeItem(QStringLiteral("a.jpg"), 1);
        pages[1] = makeItem(QStringLiteral("b.jpg"), 2);
        QApplication::processEvents();
    }
    ~benchArea() { controller.reset(); }
};

// Made by the first benchmark that needs it, and closed by closeBenchArea while the application still exists.
std::unique_ptr<benchArea>& openedArea()
{
    static std::unique_ptr<benchArea> instance;
    return instance;
}

benchArea& area()
{
    if (!openedArea())
        openedArea() = std::make_unique<benchArea>();
    return *openedArea();
}

// Paints what a turn marked for repainting, at once, as the event loop's next pass would, and counts the page
// view's paints. A turn repaints the page view only: it is opaque over the page, and the background around the
// page is unchanged, so repainting the whole window would time a fill of the viewer's background that no turn
// makes.
class turnPainter : public QObject {
public:
    explicit turnPainter(benchArea& area)
        : m_window(area.window)
        , m_page(area.controller->view()->findChild<tavoPageView*>())
    {
        if (m_page)
            m_page->installEventFilter(this);
    }
    ~turnPainter() override
    {
        if (m_page)
            m_page->removeEventFilter(this);
    }
    void paint() { QCoreApplication::sendPostedEvents(&m_window, QEvent::UpdateRequest); }
    void repaintPage()
    {
        if (m_page)
            m_page->repaint();
    }
    // A turn that left the page unpainted would time nothing.
    bool paintedEachTurn(const benchmark::State& state) const { return m_paints >= state.iterations(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_page && event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    QWidget& m_window;
    QPointer<tavoPageView> m_page;
    benchmark::IterationCount m_paints = 0;
};

void pageTurn(benchmark::State& state)
{
    benchArea& a = area();
    turnPainter painter(a);
    int next = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        a.controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(a.pages[next], true, false, true);
        painter.paint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        next = 1 - next;
        QApplication::processEvents();
    }
    if (!painter.paintedEachTurn(state))
        state.SkipWithError("a turn did not paint the page");
}

// The page repainted as it stands (an expose of the page area): the picture made for it is drawn again.
void repaintWithoutChange(benchmark::State& state)
{
    benchArea& a = area();
    a.controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(a.pages[0], true, false, true);
    a.window.repaint();
    QApplication::processEvents();
    turnPainter painter(a);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        painter.repaintPage();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    if (!painter.paintedEachTurn(state))
        state.SkipWithError("the page was not repainted");
}

void spreadTurn(benchmark::State& state)
{
    benchArea& a = area();
    turnPainter painter(a);
    int order = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        a.controller->renderImageAtLeftAtRightIsInitialSettingIsQuickLoadingIsForward(
            a.pages[order], a.pages[1 - order], true, false, true);
        painter.paint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        order = 1 - order;
        QApplication::processEvents();
    }
    if (!painter.paintedEachTurn(state))
        state.SkipWithError("a turn did not paint the spread");
}

// The floor: scaling the bitmap to its shown size with area averaging, then one draw into the window.
void floorScaleAndDraw(benchmark::State& state)
{
    const QImage page = area().pages[0]->imageData();
    QImage target(windowSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QImage scaled = page.scaled(QSize(960, 1440), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter p(&target);
        p.drawImage(QPointF(800, 0), scaled);
        p.end();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(target.constBits());
    }
}

} // namespace

BENCHMARK(floorScaleAndDraw)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pageTurn)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(repaintWithoutChange)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(spreadTurn)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    benchGoalReporter reporter({
        { "pageTurn", "floorScaleAndDraw", turnMaxRatio },
        { "repaintWithoutChange", "pageTurn", repaintMaxShareOfTurn },
    });
    reporter.addGoal(
        "page turn, seconds", [](const benchGoalReporter& r) { return r.figure("pageTurn"); }, turnLimitSeconds);
    reporter.addGoal(
        "spreadTurn / two floorScaleAndDraw",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const auto spread = r.figure("spreadTurn"), floor = r.figure("floorScaleAndDraw");
            if (!spread || !floor || *floor <= 0)
                return std::nullopt;
            return *spread / (2 * *floor);
        },
        spreadMaxRatio);
    reporter.addGoal(
        "viewer key turn / document prepare and render (medians)",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const auto key = r.counter("viewerKeyTurn", "keyMs"), floor = r.counter("viewerKeyTurn", "floorMs");
            if (!key || !floor || *floor <= 0)
                return std::nullopt;
            return *key / *floor;
        },
        keyTurnMaxRatio);
    const auto againstBarOff = [](const char* counter) {
        return [counter](const benchGoalReporter& r) -> std::optional<double> {
            const auto turn = r.counter("viewerKeyTurn", counter), off = r.counter("viewerKeyTurn", "keyMs");
            if (!turn || !off || *off <= 0)
                return std::nullopt;
            return *turn / *off;
        };
    };
    reporter.addGoal("viewer key turn with the position bar / bar off (medians)", againstBarOff("barKeyMs"),
        barKeyTurnMaxRatio);
    reporter.addGoal("viewer key turn with the bar and thumbnail bar / bar off (medians)",
        againstBarOff("thumbnailsKeyMs"), thumbnailsKeyTurnMaxRatio);
    addPageTransitionGoals(reporter);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    closePageTransitionBench();
    closeBenchViewer();
    openedArea().reset();
    benchmark::Shutdown();
    return reporter.exitCode();
}
