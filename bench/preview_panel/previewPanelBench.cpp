#include "browser/content/previewRenderer.h"
#include "platform/desktop/PreviewPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include "benchGoals.h"
#include "benchMemory.h"
#include "benchNoisyJpeg.h"
#include "benchPrivateHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The goal label in main spells this count out, so change both together.
constexpr int pageCount = 50;
constexpr int pageWidth = 2000;
constexpr int pageHeight = 3000;
// A held arrow key: one selection change every 10 ms.
constexpr int changeIntervalMs = 10;
// The last page on screen may take 1.3 times a plain decode and scale of it; resident growth over the 50
// changes stays under three panel-sized images.
constexpr double maxLatencyRatio = 1.3;
// Four bytes a pixel, in KiB. The leading cast makes the whole product floating point, so it
// cannot overflow an int or lose a fraction.
constexpr double panelImageKiB
    = double(platform::PreviewPanel::previewSide) * platform::PreviewPanel::previewSide * 4 / 1024;
constexpr double maxGrowthKiB = 3 * panelImageKiB;
constexpr int waitLimitMs = 60000;

QStringList g_pages;
QString g_folder;
// Stays at -1 until a held-arrow run has been measured, which the memory goal reads as no result.
long g_largestGrowthKiB = -1;

// The pages, made once in the benchmark data folder: gradients of a different colour each, with grain, so that
// each file is as large as a scanned page.
QStringList makePages(const QString& folder)
{
    QDir().mkpath(folder);
    QStringList pages;
    for (int i = 0; i < pageCount; ++i) {
        const QString path = folder + QStringLiteral("/page-%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0'));
        pages.append(path);
        // A page already on disk with any content is kept, so later runs in the same folder skip
        // the drawing. A missing file has size 0 and is made.
        if (QFileInfo(path).size() > 0)
            continue;
        QImage page(pageWidth, pageHeight, QImage::Format_RGB32);
        QPainter painter(&page);
        QLinearGradient gradient(0, 0, pageWidth, pageHeight);
        // Hues wrap at 360: page index 10 gives 370, so 10 here and 190 at the other end.
        gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 240));
        gradient.setColorAt(1, QColor::fromHsv((i * 37 + 180) % 360, 200, 80));
        painter.fillRect(page.rect(), gradient);
        // The painter has to let go of the image before its pixels are changed and encoded.
        painter.end();
        benchAddGrain(page, quint32(i + 1), 8);
        QFile out(path);
        // One failed write gives up the whole list; main notices by the count.
        if (!out.open(QIODevice::WriteOnly) || out.write(benchEncodeJpeg(page)) <= 0)
            return {};
    }
    return pages;
}

// The browser's part as the panel sees it: one selected file, changed by the arrow key.
class heldArrowSelection : public QObject, public platform::PreviewPanelController {
public:
    QString selected;

    bool acceptsPreviewPanelControl(platform::PreviewPanel*) override { return true; }
    void beginPreviewPanelControl(platform::PreviewPanel*) override { }
    void endPreviewPanelControl(platform::PreviewPanel*) override { }
    int numberOfPreviewItems(platform::PreviewPanel*) override { return 1; }
    // Answers from the path as it stands at the time of the call, so selected must be set before
    // reloadData. An empty selection gives an empty item, although the count stays 1.
    platform::PreviewItem previewItemAtIndex(platform::PreviewPanel*, int index) override
    {
        if (index != 0 || selected.isEmpty())
            return {};
        return { selected, QFileInfo(selected).fileName(), QFileInfo(selected).isDir() };
    }
    bool handleEvent(platform::PreviewPanel*, QKeyEvent*) override { return false; }
};

// Tests the condition before running any events, so one that already holds returns at once. The
// short sleep spares the processor and adds a little to the measured latency.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > waitLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Runs the event loop until ms have passed since timer started.
void runLoopUntil(const QElapsedTimer& timer, qint64 ms)
{
    // A time already past returns without running events: the first change, due at 0 ms, goes out
    // immediately, and late changes follow one another without a pause.
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
}

void floorDecodeAndScale(benchmark::State& state)
{
    const QString last = g_pages.last();
    const int side = platform::PreviewPanel::previewSide;
    for (auto _ : state) {
        const QImage page(last);
        const QImage fitted = page.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Scaling a null image gives a null image, so this one check also catches a failed decode.
        if (fitted.isNull())
            state.SkipWithError("the last page could not be read");
        benchmark::DoNotOptimize(fitted.constBits());
    }
}

// The image reader's own scaled read (decoding at a fraction of the size), for comparison only.
void scaledRead(benchmark::State& state)
{
    const QString last = g_pages.last();
    const int side = platform::PreviewPanel::previewSide;
    for (auto _ : state) {
        QImageReader reader(last);
        // The size comes from the file's header, before the decode. A 2000 by 3000 page gets the
        // full side as height and two thirds of it as width.
        reader.setScaledSize(reader.size().scaled(side, side, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("the last page could not be read");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void heldArrowLastPageShown(benchmark::State& state)
{
    platform::PreviewPanel* panel = platform::PreviewPanel::sharedPreviewPanel();
    heldArrowSelection selection;
    QWidget window;
    // The property holds a bare pointer and owns nothing. The selection is declared before the
    // window, so it is destroyed after it.
    window.setProperty(platform::PreviewPanel::controllerProperty, QVariant::fromValue<QObject*>(&selection));
    window.resize(400, 300);
    window.show();
    // The inner lambda copies the path, so the condition stays valid after the argument is gone.
    const auto shownIs
        = [panel](const QString& path) { return [panel, path] { return panel->shownItem().path == path; }; };
    // At rest on the folder; once, a page, so that the decoders and the worker are loaded before anything counts.
    selection.selected = g_pages.first();
    panel->makeKeyAndOrderFront(&window);
    if (!waitFor(shownIs(g_pages.first()))) {
        state.SkipWithError("the first page never showed");
        return;
    }
    for (auto _ : state) {
        // Starting from the folder matters: with the last page still shown from the previous
        // iteration, the final wait would succeed at once.
        selection.selected = g_folder;
        panel->reloadData();
        if (!waitFor(shownIs(g_folder))) {
            state.SkipWithError("the folder never showed");
            return;
        }
        // Pool work must end and freed heap go back to the system first, or leftovers would blur
        // the baseline.
        QThreadPool::globalInstance()->waitForDone();
        malloc_trim(0);
        const long before = benchResidentKiB();
        const int rendersBefore = panel->renderCount();
        QElapsedTimer clock;
        clock.start();
        qint64 lastChange = 0;
        for (int i = 0; i < pageCount; ++i) {
            // Due times count from the start, not from the previous change, so delays do not add
            // up: the 50th is due at 490 ms.
            runLoopUntil(clock, qint64(i) * changeIntervalMs);
            // Taken before the reload, so the panel's own handling of the change is part of the
            // latency.
            lastChange = clock.nsecsElapsed();
            selection.selected = g_pages.at(i);
            // What the list does on each selection change.
            panel->reloadData();
        }
        if (!waitFor(shownIs(g_pages.last()))) {
            state.SkipWithError("the last page never showed");
            return;
        }
        const qint64 shown = clock.nsecsElapsed();
        // A last change at 490 ms shown at 530 ms counts as 0.040 s; the changes before it are
        // left out.
        state.SetIterationTime(double(shown - lastChange) / 1e9);
        QThreadPool::globalInstance()->waitForDone();
        const long growth = benchResidentKiB() - before;
        // The worst run is kept across iterations and repetitions, since the goal is checked once
        // at the end.
        g_largestGrowthKiB = std::max(g_largestGrowthKiB, growth);
        // Stale requests are dropped: the renders the 50 changes started.
        state.counters["renders"] = panel->renderCount() - rendersBefore;
    }
    state.counters["residentGrowthKiB"] = double(g_largestGrowthKiB);
    panel->orderOut();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!benchUsePrivateHome(home))
        return 2;
    // Must be set before QApplication is built, which picks the platform plugin then. A value from
    // outside is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own arguments out first, then the benchmark library; what remains is rejected.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* data = std::getenv("TAVRIN_BENCH_DIR");
    g_folder = QDir(data && *data ? QString::fromLocal8Bit(data) : QDir::currentPath())
                   .filePath(QStringLiteral("preview_panel_pages"));
    g_pages = makePages(g_folder);
    if (g_pages.size() != pageCount) {
        std::fprintf(stderr, "the pages could not be written in %s\n", qPrintable(g_folder));
        return 2;
    }
    previewRenderer::install();

    benchmark::RegisterBenchmark("floorDecodeAndScale", floorDecodeAndScale)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("scaledRead", scaledRead)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("heldArrowLastPageShown", heldArrowLastPageShown)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchGoalReporter reporter({
        { "heldArrowLastPageShown", "floorDecodeAndScale", maxLatencyRatio },
    });
    reporter.addGoal(
        "resident growth over 50 changes, KiB (limit: three panel-sized images)",
        [](const benchGoalReporter&) -> std::optional<double> {
            if (g_largestGrowthKiB < 0)
                return std::nullopt;
            return double(g_largestGrowthKiB);
        },
        maxGrowthKiB);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto shown = reporter.figure("heldArrowLastPageShown");
    const auto read = reporter.figure("scaledRead");
    // A benchmark filter can leave either figure out; the ratio is then not printed.
    if (shown && read && *read > 0)
        std::printf("figure | last page shown / the reader's scaled read alone | %.3f\n", *shown / *read);
    return reporter.exitCode();
}
