// The viewer's share of re-making effected pages: from updateEffects to the arrival of
// didFinishUpdatePreloadData, against the effect's kernel on the same decoded bitmap and a plain copy
// of it; and what twenty re-makes leave in memory.
#include "app/processMemory.h"
#include "app/settingsTable.h"
#include "benchBoxBlur.h"
#include "benchComicPage.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchViewerApplication.h"
#include "document/ReadItem.h"
#include "document/imaging/effectKernels.h"
#include "document/imaging/imageEffects.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "viewer/effectsDictionary.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int elevenPages = 11;
constexpr int sharpenToggles = 20;
// The pipeline adds scheduling and at most one copy of the page to the kernel's own work.
constexpr double kernelShare = 1.15;
constexpr double copiesAllowed = 2;
constexpr double elevenMaxRatio = 1.15;
constexpr double residentGrowthPercent = 5;
constexpr int repeats = 5;

using kernelCall = void (*)(QImage&);

const effectKernels::colorLookup& defaultColorLookup()
{
    static const effectKernels::colorLookup lookup
        = imageEffects::colorLookupOfMap(imageEffects::getMapImageWithDict({}));
    return lookup;
}

// The seven page effects: the viewer's switch and the kernel the drawing toolkit runs for it, with the
// strengths the switches default to.
struct effectRow {
    const char* name;
    const char* key;
    kernelCall kernel;
};

const effectRow effects[] = {
    { "grayscale", "isGrayscale", [](QImage& image) { effectKernels::grayscale(image); } },
    { "invert", "isInvertColor", [](QImage& image) { effectKernels::invert(image); } },
    { "blur", "isBlur", [](QImage& image) { effectKernels::boxBlur(image); } },
    { "sharpen", "isSharpen", [](QImage& image) { effectKernels::sharpen(image, 0.5f); } },
    { "unsharpMask", "isUnsharpen", [](QImage& image) { effectKernels::unsharpMask(image, 1); } },
    { "autoLevel", "isAutoLevel",
        [](QImage& image) {
            int black = 0, white = 0;
            imageEffects::autoLevelInPlace(image, { false }, { false }, &black, &white);
        } },
    { "colorize", "isColorize", [](QImage& image) { effectKernels::colorize(image, defaultColorLookup()); } },
};
constexpr int effectCount = int(std::size(effects));

// The books: the comic page as one JPEG, in a one-page folder and, hard-linked, in an eleven-page one.
struct books {
    QTemporaryDir root;
    QString onePage;
    QString eleven;
    QImage decoded; // the page as the viewer decodes it, premultiplied as the kernels take it
    QImage working;
    bool made = false;

    books()
    {
        if (!root.isValid())
            return;
        const QString source = root.filePath(QStringLiteral("page.jpg"));
        if (!drawComicPage().save(source, "JPEG", 90))
            return;
        onePage = root.filePath(QStringLiteral("one"));
        eleven = root.filePath(QStringLiteral("eleven"));
        QDir().mkpath(onePage);
        QDir().mkpath(eleven);
        QStringList links { onePage + QStringLiteral("/p01.jpg") };
        for (int i = 0; i < elevenPages; ++i)
            links.append(eleven + QStringLiteral("/p%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')));
        for (const QString& link : links) {
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0
                && !QFile::copy(source, link))
                return;
        }
        decoded = QImage(source).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        working = decoded.copy();
        made = !decoded.isNull();
    }

    void resetWorking() { std::memcpy(working.bits(), decoded.constBits(), size_t(decoded.sizeInBytes())); }
};

books& book()
{
    static books shared;
    return shared;
}

// Spins the event loop until pred holds; false after timeoutMs.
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

// A real viewer on a book, in the page view.
struct effectsViewer {
    QString path;
    std::unique_ptr<viewerController> viewer;
    bool ready = false;

    explicit effectsViewer(const QString& folder)
        : path(folder)
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(1600, 1200);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
        ready = spinUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); })
            && viewer->itemEffectsDictionary() && settled();
    }

    ~effectsViewer()
    {
        viewer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    readItemSourceGroupInterface& group() const { return *viewer->readGroup(); }

    // Every page of the book decoded, nothing re-making or in flight.
    bool settled() const
    {
        return spinUntil([&] {
            if (viewer->isRemakingEffects() || viewer->isUpdateProgress() || group().isProgressSetViewer()
                || group().isProgressUpdateEffectedData()
                || platform::OperationQueue::mainQueue().operationCount() != 0)
                return false;
            for (qint64 index = 0; index < group().numberOfItems(); ++index) {
                const std::shared_ptr<ReadItem> page = group().itemAtIndex(index);
                if (!page || !page->hasImageData() || page->isMakingImageData() || page->isMakingEffectedData())
                    return false;
            }
            return true;
        });
    }

    int decodedPages() const
    {
        int count = 0;
        for (qint64 index = 0; index < group().numberOfItems(); ++index) {
            const std::shared_ptr<ReadItem> page = group().itemAtIndex(index);
            count += page && page->hasImageData() ? 1 : 0;
        }
        return count;
    }

    // Writes a switch as the panel does and waits, untimed, for the re-make it starts 0.1 s later.
    bool write(const char* key, bool on)
    {
        effectsDictionary* items = viewer->itemEffectsDictionary();
        const QString name = QString::fromLatin1(key);
        if (items->value(name).toBool() == on)
            return true;
        items->setValue(name, on);
        // Past the 0.1 s delay the re-make has begun, when the switch asks for one.
        QElapsedTimer delay;
        delay.start();
        spinUntil([&] { return delay.elapsed() >= 300; });
        return settled();
    }

    // Only the effect of row on; none for -1.
    bool showOnly(int row)
    {
        if (!write("isColorizeAffectToColor", false))
            return false;
        for (int i = 0; i < effectCount; ++i) {
            if (i != row && !write(effects[i].key, false))
                return false;
        }
        return row < 0 || write(effects[row].key, true);
    }

    // updateEffects until didFinishUpdatePreloadData arrives; NaN when it did not.
    double timedRemake()
    {
        // The main thread sleeps between events as the application's loop does; the timer only bounds
        // the wait.
        QTimer wake;
        wake.start(100);
        QDeadlineTimer deadline(60000);
        QElapsedTimer timer;
        timer.start();
        viewer->updateEffects();
        while (viewer->isRemakingEffects() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        return !viewer->isRemakingEffects() && settled() ? seconds : std::nan("");
    }
};

std::unique_ptr<effectsViewer>& openedViewer()
{
    static std::unique_ptr<effectsViewer> instance;
    return instance;
}

effectsViewer& viewerOn(const QString& folder)
{
    std::unique_ptr<effectsViewer>& opened = openedViewer();
    if (!opened || opened->path != folder) {
        opened.reset();
        opened = std::make_unique<effectsViewer>(folder);
    }
    return *opened;
}

void floorCopy(benchmark::State& state)
{
    const QImage& page = book().decoded;
    for (auto _ : state) {
        const QImage copy = page.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}

void floorBoxBlur(benchmark::State& state)
{
    std::vector<quint16> sums;
    for (auto _ : state) {
        benchBoxBlur(book().decoded, book().working, sums);
        benchmark::ClobberMemory();
    }
}

// The kernel of row range(0) in place on the decoded page, reset between runs outside the timing.
void kernel(benchmark::State& state)
{
    const effectRow& row = effects[state.range(0)];
    state.SetLabel(row.name);
    for (auto _ : state) {
        state.PauseTiming();
        book().resetWorking();
        state.ResumeTiming();
        row.kernel(book().working);
        benchmark::ClobberMemory();
    }
}

// The viewer re-making its pages with only the effect of row range(0) on.
void remake(benchmark::State& state, const QString& folder, int pages)
{
    const effectRow& row = effects[state.range(0)];
    state.SetLabel(row.name);
    effectsViewer& v = viewerOn(folder);
    if (!v.ready || v.decodedPages() != pages) {
        state.SkipWithError("the book did not open with every page decoded");
        return;
    }
    if (!v.showOnly(int(state.range(0)))) {
        state.SkipWithError("the effect switch did not re-make the pages");
        return;
    }
    for (auto _ : state) {
        const double seconds = v.timedRemake();
        if (std::isnan(seconds)) {
            state.SkipWithError("the re-make did not finish");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["pages"] = v.decodedPages();
}

void onePage(benchmark::State& state)
{
    remake(state, book().onePage, 1);
}

void eleven(benchmark::State& state)
{
    remake(state, book().eleven, elevenPages);
}

// Twenty sharpen toggles on the eleven pages: the resident size after the last stays near the size
// after the first, the effected bitmaps of each re-make replacing the earlier ones.
void sharpenTogglesMemory(benchmark::State& state)
{
    effectsViewer& v = viewerOn(book().eleven);
    if (!v.ready || !v.showOnly(-1)) {
        state.SkipWithError("the book did not open");
        return;
    }
    for (auto _ : state) {
        long first = 0;
        long long firstHeap = 0;
        for (int toggle = 1; toggle <= sharpenToggles; ++toggle) {
            if (!v.write("isSharpen", toggle % 2 == 1)) {
                state.SkipWithError("a toggle did not re-make the pages");
                return;
            }
            if (toggle == 1) {
                first = benchResidentKiB();
                firstHeap = benchAllocatedBytes();
            }
        }
        // The last toggle ended with sharpen off; one more brings the state of the first back.
        if (!v.write("isSharpen", true)) {
            state.SkipWithError("a toggle did not re-make the pages");
            return;
        }
        const long last = benchResidentKiB();
        state.counters["firstMiB"] = double(first) / 1024;
        state.counters["lastMiB"] = double(last) / 1024;
        state.counters["growthPercent"] = first > 0 ? 100.0 * double(last - first) / double(first) : 1e9;
        state.counters["heapGrowthMiB"] = double(benchAllocatedBytes() - firstHeap) / (1024 * 1024);
    }
}

} // namespace

BENCHMARK(floorCopy)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(floorBoxBlur)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(kernel)->DenseRange(0, effectCount - 1)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
BENCHMARK(onePage)
    ->DenseRange(0, effectCount - 1)
    ->Iterations(4)
    ->Repetitions(repeats)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(eleven)
    ->DenseRange(0, effectCount - 1)
    ->Iterations(2)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sharpenTogglesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The application's allocator settings: released page bitmaps go back to the system.
    processMemory::setUp();
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(0, QStringLiteral("restoreHistory"));
    defaults.setInteger(0, QStringLiteral("transitionEffect"));
    defaults.setInteger(0, QStringLiteral("isSpread"));
    defaults.setInteger(0, QStringLiteral("scalingOption"));
    if (!book().made) {
        std::cerr << "the book could not be written\n";
        return 3;
    }
    constexpr benchFigure fastest = benchFigure::fastestRealTime;
    benchGoalReporter reporter;
    for (int row = 0; row < effectCount; ++row) {
        const std::string arg = "/" + std::to_string(row);
        const std::string name = effects[row].name;
        reporter.addGoal(
            "one page, " + name + ": remake / (1.15 kernel + 2 copies)",
            [arg](const benchGoalReporter& r) -> std::optional<double> {
                const auto whole = r.figure("onePage" + arg, fastest), part = r.figure("kernel" + arg, fastest),
                           copy = r.figure("floorCopy", fastest);
                if (!whole || !part || !copy)
                    return std::nullopt;
                return *whole / (kernelShare * *part + copiesAllowed * *copy);
            },
            1.0);
        reporter.addGoal(
            "eleven pages, " + name + ": remake / eleven kernels",
            [arg](const benchGoalReporter& r) -> std::optional<double> {
                const auto whole = r.figure("eleven" + arg, fastest), part = r.figure("kernel" + arg, fastest);
                if (!whole || !part)
                    return std::nullopt;
                return *whole / (elevenPages * *part);
            },
            elevenMaxRatio);
    }
    reporter.addGoal(
        "resident growth over 20 sharpen toggles on eleven pages, %",
        [](const benchGoalReporter& r) { return r.counter("sharpenTogglesMemory", "growthPercent"); },
        residentGrowthPercent);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each kernel against the plain box blur, reported without a goal.
    const auto box = reporter.figure("floorBoxBlur", fastest);
    for (int row = 0; row < effectCount; ++row) {
        const auto part = reporter.figure("kernel/" + std::to_string(row), fastest);
        if (part && box && *box > 0)
            std::printf("figure | %s kernel / plain box blur | %.3f\n", effects[row].name, *part / *box);
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    openedViewer().reset();
    return reporter.exitCode();
}
