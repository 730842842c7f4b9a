// The viewer's share of re-making effected pages: from updateEffects to the arrival of
// didFinishUpdatePreloadData, against the effect's kernel on the bitmaps the viewer keeps for the same
// pages and a plain copy of one; and what twenty re-makes leave in memory.
#include "benchBoxBlur.h"
#include "benchComicPage.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchViewerApplication.h"
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/imaging/effectKernels.h"
#include "document/imaging/imageEffects.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "ui/settingsTable.h"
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
#include <tuple>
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
// The longest wait, untimed, for the page view's repaint after a re-make.
constexpr int repaintWaitMs = 1000;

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
        made = true;
    }
};

// The bitmaps a viewer keeps for a book's pages, taken from its page model once every page is
// decoded with no effect on: the floors run on these, so they work on what the re-makes work on (the
// size the page view draws at and the layout the decoder gives, not the whole scan).
struct keptPages {
    std::vector<QImage> pages;
    std::vector<QImage> working; // a writable twin of each page, reset from it outside the timing

    bool made() const { return !pages.empty(); }

    void resetWorking(size_t index)
    {
        std::memcpy(working[index].bits(), pages[index].constBits(), size_t(pages[index].sizeInBytes()));
    }

    QString describe() const
    {
        if (pages.empty())
            return QStringLiteral("none");
        const QImage& first = pages.front();
        return QStringLiteral("%1 x %2, format %3").arg(first.width()).arg(first.height()).arg(int(first.format()));
    }
};

keptPages& keptOnePage()
{
    static keptPages shared;
    return shared;
}

keptPages& keptEleven()
{
    static keptPages shared;
    return shared;
}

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

// Spins the event loop for ms milliseconds.
void spinFor(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    spinUntil([&] { return elapsed.elapsed() >= ms; });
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

    // Copies of the bitmaps the pages keep; none when a page has none or shows an effected one.
    keptPages keptBitmaps() const
    {
        keptPages kept;
        for (qint64 index = 0; index < group().numberOfItems(); ++index) {
            const std::shared_ptr<ReadItem> page = group().itemAtIndex(index);
            const QImage bitmap = page ? page->imageData() : QImage();
            if (bitmap.isNull() || bitmap.size() != page->keptBitmapSize())
                return {};
            kept.pages.push_back(bitmap.copy());
            // The re-make's working copy is premultiplied ARGB whatever the kept bitmap's format (an
            // opaque JPEG page keeps RGB32, whose bytes are the same); the in-place kernels take only that.
            kept.working.push_back(bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
        return kept;
    }

    // Every page keeps a bitmap of the size of kept's page at its place.
    bool keepsLike(const keptPages& kept) const
    {
        if (group().numberOfItems() != qint64(kept.pages.size()))
            return false;
        for (size_t index = 0; index < kept.pages.size(); ++index) {
            const std::shared_ptr<ReadItem> page = group().itemAtIndex(qint64(index));
            if (!page || page->keptBitmapSize() != kept.pages[index].size())
                return false;
        }
        return true;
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
        spinFor(300);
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
        // The page view repaints with the re-made page once didFinishUpdatePreloadData has run.
        int paints = 0;
        tavoPageView* page = viewer->pageViewCtr() ? viewer->pageViewCtr()->pageView() : nullptr;
        if (!page)
            return std::nan("");
        const QMetaObject::Connection counting
            = QObject::connect(page, &tavoPageView::drawingPassEnded, [&paints] { ++paints; });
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
        // A repaint the loop has not reached yet belongs to this re-make, not to the next one timed:
        // it runs now, untimed, and the next re-make starts at once, as the floors run one after
        // another.
        spinUntil([&] { return paints > 0; }, repaintWaitMs);
        QObject::disconnect(counting);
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
    const QImage& page = keptOnePage().pages.front();
    for (auto _ : state) {
        const QImage copy = page.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}

void floorBoxBlur(benchmark::State& state)
{
    keptPages& kept = keptOnePage();
    std::vector<quint16> sums;
    for (auto _ : state) {
        benchBoxBlur(kept.pages.front(), kept.working.front(), sums);
        benchmark::ClobberMemory();
    }
}

// The kernel of row range(0) in place on the one page's kept bitmap, reset between runs outside the
// timing.
void kernel(benchmark::State& state)
{
    const effectRow& row = effects[state.range(0)];
    state.SetLabel(row.name);
    keptPages& kept = keptOnePage();
    for (auto _ : state) {
        state.PauseTiming();
        kept.resetWorking(0);
        state.ResumeTiming();
        row.kernel(kept.working.front());
        benchmark::ClobberMemory();
    }
}

// The kernel of row range(0) on each of the eleven kept bitmaps, one after another: the sum of the
// eleven calls, each page reset outside the timing.
void kernelEleven(benchmark::State& state)
{
    const effectRow& row = effects[state.range(0)];
    state.SetLabel(row.name);
    keptPages& kept = keptEleven();
    for (auto _ : state) {
        double seconds = 0;
        for (size_t index = 0; index < kept.pages.size(); ++index) {
            kept.resetWorking(index);
            QElapsedTimer timer;
            timer.start();
            row.kernel(kept.working[index]);
            benchmark::ClobberMemory();
            seconds += double(timer.nsecsElapsed()) / 1e9;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["pages"] = double(kept.pages.size());
}

// The viewer re-making its pages with only the effect of row range(0) on.
void remake(benchmark::State& state, const QString& folder, const keptPages& kept)
{
    const int pages = int(kept.pages.size());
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
    if (!v.keepsLike(kept)) {
        state.SkipWithError("the pages keep other bitmaps than the floors ran on");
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
    remake(state, book().onePage, keptOnePage());
}

void eleven(benchmark::State& state)
{
    remake(state, book().eleven, keptEleven());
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
BENCHMARK(kernelEleven)
    ->DenseRange(0, effectCount - 1)
    ->Iterations(4)
    ->Repetitions(repeats)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(onePage)
    ->DenseRange(0, effectCount - 1)
    ->Iterations(4)
    ->Repetitions(repeats)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// As many repetitions as the floors: on a shared machine the fastest of a few runs is the figure.
BENCHMARK(eleven)
    ->DenseRange(0, effectCount - 1)
    ->Iterations(2)
    ->Repetitions(repeats)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sharpenTogglesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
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
    // The floors run on the bitmaps the viewer keeps for the books in its window; the one-page book
    // stays open for the first re-makes.
    for (auto [folder, kept, pages] : { std::tuple { book().eleven, &keptEleven(), elevenPages },
             std::tuple { book().onePage, &keptOnePage(), 1 } }) {
        effectsViewer& v = viewerOn(folder);
        if (v.ready && v.showOnly(-1) && v.decodedPages() == pages)
            *kept = v.keptBitmaps();
        if (int(kept->pages.size()) != pages) {
            std::cerr << "the viewer did not keep a bitmap of every page of " << folder.toStdString() << "\n";
            return 3;
        }
    }
    std::printf("figure | kept page bitmap, one page | %s\n", qPrintable(keptOnePage().describe()));
    std::printf("figure | kept page bitmap, eleven pages | %s\n", qPrintable(keptEleven().describe()));
    std::fflush(stdout);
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
                const auto whole = r.figure("eleven" + arg, fastest), parts = r.figure("kernelEleven" + arg, fastest);
                if (!whole || !parts)
                    return std::nullopt;
                return *whole / *parts;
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
