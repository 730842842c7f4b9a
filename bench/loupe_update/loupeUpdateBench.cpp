// The viewer's share of a loupe refresh: placing the loupe and handing it the display's picture.
#include "benchGoals.h"
#include "benchMemory.h"
#include "display/loupeController.h"
#include "display/loupePanelView.h"
#include "display/loupePanelWindow.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/PointerPosition.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/settingsTable.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int loupeSide = 300;
// Growth of the resident size allowed over the long run (allocator noise, not a leak).
constexpr long allowedGrowthKiB = 1024;

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct loupeFixture {
    loupeFixture()
    {
        registerSettingsTable();
        auto& defaults = platform::UserDefaults::standard();
        defaults.setInteger(0, QStringLiteral("restoreHistory"));
        defaults.setInteger(0, QStringLiteral("transitionEffect"));
        defaults.setInteger(0, QStringLiteral("scalingOption"));
        defaults.setObject(2.0, QStringLiteral("loupeZoomScale"));
        defaults.setObject(double(loupeSide), QStringLiteral("loupeSizeWidth"));
        defaults.setObject(double(loupeSide), QStringLiteral("loupeSizeHeight"));
        const QString book = dir.filePath(QStringLiteral("book"));
        QDir().mkpath(book);
        QImage page(2000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < page.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
            for (int x = 0; x < page.width(); ++x)
                line[x] = qRgb(x * 255 / page.width(), y * 255 / page.height(), 128);
        }
        page.save(book + QStringLiteral("/page.jpg"), "JPEG", 90);

        // The program's own loupe: its window is placed and handed each picture as the user's is.
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(2560, 1440);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(book) }, openEventLocalFiles);
        QElapsedTimer timer;
        timer.start();
        while (!(viewer->hasPageView() && viewer->isCompleteLoading()
                   && platform::WindowOrder::shared().mainWindow() == viewer->window())
            && timer.elapsed() < 60000)
            settle(20);
        settle(500);
        view = viewer->pageViewInterface() ? viewer->pageViewInterface()->view() : nullptr;
        platform::setPointerPositionSource([this] { return pointer; });
        if (view)
            pointer = view->mapToGlobal(view->rect().center());
        viewer->setIsLoupe(true);
        loupe = viewer->mainView()->findChild<loupeController*>();
        // The loupe shows the page's own pixels: a page kept at its drawn size is made again at full
        // size. Measure once that bitmap is in place, not the page being made or its smaller one.
        timer.restart();
        while (!currentPageSettled() && timer.elapsed() < 60000)
            settle(20);
        settle(200);
    }

    // The current page holds the bitmap the viewer's settings ask for, and none is being made.
    bool currentPageSettled() const
    {
        const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup();
        const std::shared_ptr<ReadItem> item = group ? group->itemAtIndex(group->currentIndex()) : nullptr;
        return item && item->hasImageData() && !item->keptBitmapIsStale() && !item->isMakingImageData()
            && !item->isRemakingKeptBitmap();
    }
    ~loupeFixture() { platform::setPointerPositionSource({}); }

    // The next pointer position over the page, a small step from the last.
    QPoint nextPoint()
    {
        step = (step + 1) % 200;
        return view->mapToGlobal(view->rect().center() + QPoint(step - 100, (step * 7) % 200 - 100));
    }

    QTemporaryDir dir;
    std::unique_ptr<viewerController> viewer;
    QWidget* view = nullptr;
    loupeController* loupe = nullptr;
    QPoint pointer;
    int step = 0;
};

// Made in main, under the application, and gone before it.
std::unique_ptr<loupeFixture> made;

loupeFixture& fixture()
{
    if (!made)
        made = std::make_unique<loupeFixture>();
    return *made;
}

void floorLoupeImage(benchmark::State& state)
{
    loupeFixture& f = fixture();
    if (!f.view) {
        state.SkipWithError("the page did not open");
        return;
    }
    pageViewControllerInterface* page = f.viewer->pageViewInterface();
    for (auto _ : state) {
        const QPoint point = f.nextPoint();
        QImage image = page->newLoupeImageWithSize(QSize(loupeSide, loupeSide), page->pageViewPointFromGlobal(point));
        benchmark::DoNotOptimize(image);
    }
}

void updateLoupe(benchmark::State& state)
{
    loupeFixture& f = fixture();
    if (!f.view || !f.loupe || !f.loupe->isShown()) {
        state.SkipWithError("the loupe did not show over the page");
        return;
    }
    QWidget* window = f.loupe->loupeWidget();
    loupePanelView* view = f.loupe->loupeView();
    qint64 lastPicture = 0;
    int moves = 0;
    for (auto _ : state) {
        f.pointer = f.nextPoint();
        f.viewer->updateLoupe(nullptr);
        // The loupe holds the new picture and stands on the pointer.
        const qint64 picture = view->loupeImage().cacheKey();
        if (picture == lastPicture
            || window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2)) != f.pointer) {
            state.SkipWithError("the loupe did not follow the pointer");
            break;
        }
        lastPicture = picture;
        // The event loop runs between moves in the program: the window's moves and paints are taken
        // off the queues now and then, outside the measure.
        if (++moves % 64 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}

// 10,000 moves after 1,000: the resident size stays where the first thousand left it.
void residentOverMoves(benchmark::State& state)
{
    loupeFixture& f = fixture();
    if (!f.view || !f.loupe) {
        state.SkipWithError("the loupe did not show over the page");
        return;
    }
    const auto run = [&](int count) {
        for (int i = 0; i < count; ++i) {
            f.pointer = f.nextPoint();
            f.viewer->updateLoupe(nullptr);
            // Each move is painted and its picture let go, as between the program's moves.
            QCoreApplication::processEvents();
        }
    };
    for (auto _ : state) {
        run(1000);
        const long before = benchResidentKiB();
        run(10000);
        const long growth = benchResidentKiB() - before;
        state.counters["growthKiB"] = double(growth);
        if (growth > allowedGrowthKiB)
            state.SkipWithError("resident size grew over 10,000 loupe moves");
    }
}

} // namespace

BENCHMARK(floorLoupeImage)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(updateLoupe)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(residentOverMoves)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int result = runBenchmarksAgainstGoals({
        { "updateLoupe", "floorLoupeImage", 1.2, benchFigure::fastestRealTime },
    });
    made.reset();
    return result;
}
