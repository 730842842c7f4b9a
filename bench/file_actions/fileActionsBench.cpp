// What starting a drag-out or a copy of a page costs on the real viewer: neither may decode, encode, write
// or extract anything, so each stays within a little of its floor, whatever the page's size.
#include "benchComicPage.h"
#include "benchGoals.h"
#include "benchViewerApplication.h"
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/imaging/drawController.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "viewer/viewerController.h"
#include "viewer/viewerPageDrag.h"
#include "viewer/viewerWiring.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <zip.h>

namespace {

// The goals in main allow this much of the floor's time: with a floor of 10 ms, a drag start has
// 12 ms.
constexpr double startMaxRatio = 1.2;
constexpr double copyMaxRatio = 1.2;
constexpr int settleMs = 60000;

// Encoded once in memory, so the folder and the archive hold the same bytes and their drag starts
// differ in the container alone.
QByteArray pageJpeg()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    drawComicPage().save(&buffer, "jpg", 90);
    return bytes;
}

struct benchBooks {
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/tavrin-file-actions-XXXXXX") };
    QString folder;
    QString archive;
    bool made = false;

    benchBooks()
    {
        const QByteArray jpeg = pageJpeg();
        folder = dir.filePath(QStringLiteral("folder"));
        archive = dir.filePath(QStringLiteral("book.cbz"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/p01.jpg"));
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return;
        file.close();
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip)
            return;
        // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees
        // it, so jpeg has to live until zip_close has read it.
        zip_source_t* source = zip_source_buffer(zip, jpeg.constData(), zip_uint64_t(jpeg.size()), 0);
        if (!source || zip_file_add(zip, "p01.jpg", source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(zip);
            return;
        }
        // libzip writes the archive at the close, so a full disk may show only here.
        made = zip_close(zip) == 0;
    }
};

benchBooks& books()
{
    static benchBooks instance;
    return instance;
}

// Looks at done first, so a condition that already holds runs no events. Between looks it handles
// pending events for up to 20 ms, so that loading which reports to this thread can go on.
bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(settleMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::unique_ptr<viewerController> openViewer(const QString& path)
{
    auto viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
    viewer->window()->resize(800, 600);
    viewer->showWindow();
    viewer->openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
    // Ready means the first page is decoded and on view and the main queue is empty: work still
    // under way would fall into the first timed runs. The group and its first item can be null
    // during the opening, so both are tested before use.
    const bool ready = waitUntil([&] {
        const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup();
        const std::shared_ptr<ReadItem> first = group ? group->itemAtIndex(0) : nullptr;
        return viewer->hasPageView() && viewer->isCompleteLoading() && first && first->hasImageData()
            && viewer->pageViewCtr()->isDisplayedItem(first)
            && platform::OperationQueue::mainQueue().operationCount() == 0;
    });
    return ready ? std::move(viewer) : nullptr;
}

// The viewers opened so far, closed before the application ends.
std::map<QString, std::unique_ptr<viewerController>>& openViewers()
{
    static std::map<QString, std::unique_ptr<viewerController>> viewers;
    return viewers;
}

// A failed opening leaves an empty entry in the map, so the next call tries again. The reference
// stays good when another path is added, as a map keeps its entries in place. Callers ask before
// their timed loop, which keeps the opening out of the figures.
std::unique_ptr<viewerController>& viewerOf(const QString& path)
{
    std::unique_ptr<viewerController>& viewer = openViewers()[path];
    if (!viewer)
        viewer = openViewer(path);
    return viewer;
}

void dragStart(benchmark::State& state, const QString& path)
{
    std::unique_ptr<viewerController>& viewer = viewerOf(path);
    if (!viewer) {
        state.SkipWithError("the viewer did not open the book");
        return;
    }
    QWidget* view = viewer->pageViewInterface()->view();
    int reached = 0;
    // Stands in for the drag's own run, which would wait for the mouse: it counts the arrival and
    // answers at once, so the loop times the work up to the drag's start.
    viewerPageDrag::setRunner([&](QDrag&) {
        ++reached;
        return Qt::IgnoreAction;
    });
    for (auto _ : state)
        viewer->startDraggingAtView(view, QPointF(10, 10), 0);
    // The runner holds a reference to reached, a local of this function, so it has to be taken out
    // before the return.
    viewerPageDrag::setRunner({});
    QCoreApplication::processEvents();
    // A start that gave up early would look fast. After 50 iterations reached must be 50, or the
    // benchmark reports an error.
    if (reached != int(state.iterations()))
        state.SkipWithError("the drag did not reach its start");
}

void BM_dragStartFolderImage(benchmark::State& state)
{
    dragStart(state, books().folder);
}
BENCHMARK(BM_dragStartFolderImage)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_dragStartArchivePage(benchmark::State& state)
{
    dragStart(state, books().archive);
}
BENCHMARK(BM_dragStartArchivePage)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The floor: the decoded page scaled to the drag's picture, the one piece of work a drag start needs.
void BM_floorPicture(benchmark::State& state)
{
    std::unique_ptr<viewerController>& viewer = viewerOf(books().archive);
    if (!viewer) {
        state.SkipWithError("the viewer did not open the book");
        return;
    }
    const QImage decoded = viewer->readGroup()->itemAtIndex(0)->imageData();
    const QSizeF side(viewerPageDrag::pictureSide, viewerPageDrag::pictureSide);
    for (auto _ : state) {
        const float ratio = drawController::getScaleRatioFromSize(decoded.size(), side);
        // A ratio of 0.1 turns 2000 x 3000 into 200 x 300. A strip 3 pixels high comes to 0.3,
        // which rounds to 0; the lower bound of 1 matters there, since scaling to an empty size
        // yields a null image.
        const QSize size(std::max(1, int(std::lround(decoded.width() * ratio))),
            std::max(1, int(std::lround(decoded.height() * ratio))));
        benchmark::DoNotOptimize(decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_floorPicture)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_copy(benchmark::State& state)
{
    std::unique_ptr<viewerController>& viewer = viewerOf(books().archive);
    if (!viewer) {
        state.SkipWithError("the viewer did not open the book");
        return;
    }
    for (auto _ : state)
        viewer->copy();
}
BENCHMARK(BM_copy)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The floor: mime data of the same formats, nothing in them, set on the clipboard.
void BM_floorCopy(benchmark::State& state)
{
    std::unique_ptr<viewerController>& viewer = viewerOf(books().archive);
    if (!viewer) {
        state.SkipWithError("the viewer did not open the book");
        return;
    }
    // One real copy puts the viewer's formats on the clipboard. The list is taken before the loop
    // because setMimeData drops the object it came from.
    viewer->copy();
    const QStringList formats = QGuiApplication::clipboard()->mimeData()->formats();
    for (auto _ : state) {
        // The clipboard takes ownership of the data, so each round needs a new object and nothing
        // is deleted here.
        auto* data = new QMimeData;
        for (const QString& type : formats)
            data->setData(type, QByteArray());
        QGuiApplication::clipboard()->setMimeData(data);
    }
}
BENCHMARK(BM_floorCopy)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The first reads a drop makes, reported without a goal.
void reportFirstReads()
{
    std::unique_ptr<viewerController>& viewer = viewerOf(books().archive);
    if (!viewer)
        return;
    const viewerPageDrag drag = viewerPageDrag::make(viewer->readGroup()->itemAtIndex(0));
    if (!drag)
        return;
    // A new object, so that both reads below are its first. The image is asked for before the
    // urls, so the second figure starts with the image already read.
    std::unique_ptr<QMimeData> data = drag.newMimeData();
    QElapsedTimer timer;
    timer.start();
    const QImage image = qvariant_cast<QImage>(data->imageData());
    const double imageMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const QList<QUrl> urls = data->urls();
    const double fileMs = timer.nsecsElapsed() / 1e6;
    std::printf(
        "figure | first read of the archive page's image (%dx%d) | %.1f ms\n", image.width(), image.height(), imageMs);
    std::printf("figure | first read of the promised file (%s) | %.1f ms\n",
        urls.isEmpty() ? "none" : qPrintable(QFileInfo(urls.first().toLocalFile()).fileName()), fileMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    // Has to come before the first viewerOf call, which happens inside the benchmarks, so that
    // every viewer opens with the same settings.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(0, QStringLiteral("restoreHistory"));
    defaults.setInteger(0, QStringLiteral("transitionEffect"));
    defaults.setInteger(0, QStringLiteral("isSpread"));
    defaults.setInteger(0, QStringLiteral("scalingOption"));
    if (!books().made) {
        std::cerr << "the books could not be written\n";
        return 3;
    }
    constexpr benchFigure fastest = benchFigure::fastestRealTime;
    benchGoalReporter reporter({
        { "BM_dragStartFolderImage", "BM_floorPicture", startMaxRatio, fastest },
        { "BM_dragStartArchivePage", "BM_floorPicture", startMaxRatio, fastest },
        { "BM_copy", "BM_floorCopy", copyMaxRatio, fastest },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reportFirstReads();
    // The map is static and would outlive application, a local of main. Emptying it here destroys
    // the viewers while the application still stands, and the events that leaves are handled
    // before it goes.
    openViewers().clear();
    QCoreApplication::processEvents();
    benchmark::Shutdown();
    return reporter.exitCode();
}
