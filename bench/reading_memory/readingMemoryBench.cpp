// Resident memory while reading: the real viewer, offscreen at 1600 × 1000, opens a 200-page cbz of
// noisy JPEG pages and is turned through every page and back with the Right and Left keys. The figure is
// the highest resident set seen after any turn, and once more at the end when every page of the preload
// window is in (a reader who stops on a page lets it fill), less the resident set of the same viewer
// window empty, measured earlier in the same run. Once with 2000 × 3000 pages and once with 3000 × 4500 pages: what
// a page keeps should follow the window, not the scan.
// A long reading session as well: the 2000 × 3000 book turned through ten times (2,000 turns, forward then
// back); from the end of the first pass to the end of the last, each measured once the preload window is
// filled, the resident set may grow by at most 5 % and the threads not at all.
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchNoisyJpeg.h"
#include "benchViewerApplication.h"

#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"
#include "ui/settingsTable.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <malloc.h>

namespace {

constexpr QSize windowSize(1600, 1000);
constexpr int bookPages = 200;
constexpr int pageVariants = 4;
constexpr double growthLimitMiB = 80;
constexpr int sessionPasses = 10;
constexpr double sessionGrowthLimitPercent = 5;

bool spinUntil(const std::function<bool()>& pred, int timeoutMs = 60000)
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

// A grey page with a few dark bars under a scanner's grain, as JPEG bytes.
QByteArray noisyJpeg(QSize size, int variant)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(QColor(200, 200, 200));
    QPainter painter(&page);
    for (int y = variant * 200; y < page.height(); y += 1000)
        painter.fillRect(0, y, page.width(), 200, QColor(40, 40, 40));
    painter.end();
    benchAddGrain(page, quint32(77 + variant), 20);
    return benchEncodeJpeg(page);
}

bool writeBook(const QString& path, QSize pageSize)
{
    std::vector<QByteArray> pages;
    for (int i = 0; i < pageVariants; ++i) {
        pages.push_back(noisyJpeg(pageSize, i));
        if (pages.back().isEmpty())
            return false;
    }
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (int i = 0; i < bookPages; ++i) {
        const QByteArray& page = pages[size_t(i % pageVariants)];
        zip_source_t* source = zip_source_buffer(archive, page.constData(), zip_uint64_t(page.size()), 0);
        const QByteArray name = QStringLiteral("page%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')).toUtf8();
        const zip_int64_t index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

double residentMiB()
{
    // Freed pages go back to the system first, so the figure counts what is held, not what malloc kept.
    malloc_trim(0);
    return double(benchResidentKiB()) / 1024.0;
}

// The viewer window with nothing open, shown at the benchmark's size; its resident set is the baseline.
struct emptyViewer {
    std::unique_ptr<viewerController> viewer;
    double baselineMiB = 0;

    emptyViewer()
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(windowSize);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        QTest::qWaitForWindowExposed(viewer->window());
        spinUntil([] { return false; }, 500); // let the first paints and their caches settle
        baselineMiB = residentMiB();
    }

    readItemSourceGroupInterface& group() const { return *viewer->readGroup(); }

    // Every page of the preload window around the current page holds its bitmap and none is being made.
    bool windowFilled() const
    {
        const qint64 count = group().numberOfItems();
        const qint64 current = group().currentIndex();
        const qint64 ahead = platform::UserDefaults::standard().integerForKey(QStringLiteral("preloadDataCount"));
        for (qint64 index = 0; index < count; ++index) {
            const std::shared_ptr<ReadItem> item = group().itemAtIndex(index);
            const qint64 apart = std::abs(index - current);
            if (!item || item->isMakingImageData()
                || (std::min(apart, count - apart) <= ahead && !item->hasImageData()))
                return false;
        }
        return true;
    }

    // The bytes of the bitmaps the book's pages hold, in MiB.
    double keptMiB() const
    {
        double bytes = 0;
        for (qint64 index = 0; index < group().numberOfItems(); ++index) {
            if (const std::shared_ptr<ReadItem> item = group().itemAtIndex(index))
                bytes += double(item->imageData().sizeInBytes());
        }
        return bytes / (1024.0 * 1024.0);
    }

    bool shown(qint64 index) const
    {
        const std::shared_ptr<ReadItem> item = viewer->readGroup() ? group().itemAtIndex(index) : nullptr;
        return item && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(item);
    }
};

emptyViewer* g_viewer = nullptr;

// Opens the book in the viewer and waits for its first page; false when it did not show.
bool openBook(const QString& book)
{
    emptyViewer& v = *g_viewer;
    v.viewer->openFile({ QUrl::fromLocalFile(book) }, openEventLocalFiles);
    return spinUntil([&] { return v.viewer->hasPageView() && v.viewer->isCompleteLoading() && v.shown(0); });
}

// Turns through the whole book with key (Right or Left), calling afterTurn after each page shows; false
// when a page did not show.
bool turnThrough(int key, const std::function<void()>& afterTurn = {})
{
    emptyViewer& v = *g_viewer;
    const int step = key == Qt::Key_Right ? 1 : -1;
    for (int turn = 0; turn < bookPages - 1; ++turn) {
        const qint64 target = v.group().currentIndex() + step;
        QTest::keyClick(v.viewer->window(), Qt::Key(key));
        if (!spinUntil([&] { return v.shown(target); }))
            return false;
        if (afterTurn)
            afterTurn();
    }
    return true;
}

// Opens the book, turns to the last page and back; the highest resident set after a turn, less the empty
// viewer's; nullopt when a page did not show.
std::optional<double> readThrough(const QString& book)
{
    emptyViewer& v = *g_viewer;
    if (!openBook(book))
        return std::nullopt;
    double highest = residentMiB();
    for (const int key : { int(Qt::Key_Right), int(Qt::Key_Left) }) {
        if (!turnThrough(key, [&] { highest = std::max(highest, residentMiB()); }))
            return std::nullopt;
    }
    if (!spinUntil([&] { return v.windowFilled(); }))
        return std::nullopt;
    highest = std::max(highest, residentMiB());
    return highest - v.baselineMiB;
}

std::optional<double> g_growth[2];

long threadCount()
{
    return benchStatusKiB("Threads:");
}

struct sessionGrowth {
    double memoryPercent = 0;
    double threads = 0;
};
std::optional<sessionGrowth> g_session;

// Opens the book and turns through it sessionPasses times; what grew after the first pass.
std::optional<sessionGrowth> readForALongSession(const QString& book)
{
    emptyViewer& v = *g_viewer;
    if (!openBook(book))
        return std::nullopt;
    double firstMiB = 0;
    long firstThreads = 0;
    for (int pass = 0; pass < sessionPasses; ++pass) {
        if (!turnThrough(pass % 2 == 0 ? int(Qt::Key_Right) : int(Qt::Key_Left))
            || !spinUntil([&] { return v.windowFilled(); }))
            return std::nullopt;
        if (pass == 0) {
            firstMiB = residentMiB();
            firstThreads = threadCount();
        }
    }
    const double lastMiB = residentMiB();
    return sessionGrowth { 100.0 * (lastMiB - firstMiB) / firstMiB, double(threadCount() - firstThreads) };
}

void readingSession(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.cbz"));
    if (!dir.isValid() || !writeBook(book, QSize(2000, 3000))) {
        state.SkipWithError("could not make the book");
        return;
    }
    for (auto _ : state) {
        g_session = readForALongSession(book);
        if (!g_session) {
            state.SkipWithError("a page did not show while turning");
            break;
        }
        state.counters["memoryGrowthPercent"] = g_session->memoryPercent;
        state.counters["threadGrowth"] = g_session->threads;
    }
}

void readingMemory(benchmark::State& state, QSize pageSize, int slot)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.cbz"));
    if (!dir.isValid() || !writeBook(book, pageSize)) {
        state.SkipWithError("could not make the book");
        return;
    }
    for (auto _ : state) {
        g_growth[slot] = readThrough(book);
        if (!g_growth[slot]) {
            state.SkipWithError("a page did not show while turning");
            break;
        }
        state.counters["growthMiB"] = *g_growth[slot];
        state.counters["emptyMiB"] = g_viewer->baselineMiB;
        // What the pages of the filled preload window hold, part of the growth.
        state.counters["keptMiB"] = g_viewer->keptMiB();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("transitionEffect"));
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("viewerLoopEvent"));
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("restoreHistory"));
    emptyViewer viewer;
    g_viewer = &viewer;
    benchmark::RegisterBenchmark("readingMemory/2000x3000", readingMemory, QSize(2000, 3000), 0)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readingMemory/3000x4500", readingMemory, QSize(3000, 4500), 1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readingMemory/session2000turns", readingSession)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchGoalReporter reporter;
    reporter.addGoal(
        "resident growth while reading 2000x3000 pages, MiB", [](const benchGoalReporter&) { return g_growth[0]; },
        growthLimitMiB);
    reporter.addGoal(
        "resident growth while reading 3000x4500 pages, MiB", [](const benchGoalReporter&) { return g_growth[1]; },
        growthLimitMiB);
    reporter.addGoal(
        "resident growth over 2,000 turns after the first pass, %",
        [](const benchGoalReporter&) {
            return g_session ? std::optional<double>(g_session->memoryPercent) : std::nullopt;
        },
        sessionGrowthLimitPercent);
    reporter.addGoal(
        "threads added over 2,000 turns after the first pass",
        [](const benchGoalReporter&) { return g_session ? std::optional<double>(g_session->threads) : std::nullopt; },
        0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_viewer = nullptr;
    viewer.viewer.reset();
    return reporter.exitCode();
}
