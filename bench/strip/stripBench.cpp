#include "benchComicPage.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchReadGroup.h"
#include "benchStrip.h"
#include "benchViewerApplication.h"
#include "display/flowHeaderSweep.h"
#include "display/tavoCollectionView.h"
#include "document/imaging/imageSource.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace benchStrip;

namespace {

constexpr double scrollMaxRatio = 1.3;
constexpr double pageCountMaxRatio = 1.15;
constexpr double layoutMaxRatio = 2.0;
constexpr double layoutUnknownMaxRatio = 2.5;
constexpr double setupMaxRatio = 1.5;
constexpr double resumeArchiveMaxRatio = 1.3;
constexpr double heapGrowthLimitKiB = 1024;

// The floor: a plain scroll area that paints the visible band of the same pages.
class referenceStrip : public QAbstractScrollArea {
public:
    std::vector<const QImage*> pages;
    double offset = 0;
    double pageHeight = 0;

    void scrollBy(double dy)
    {
        const int before = int(std::lround(offset));
        offset += dy;
        viewport()->scroll(0, before - int(std::lround(offset)));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(viewport());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect dirty = event->rect();
        const double top = std::lround(offset) + dirty.top();
        const double bottom = std::lround(offset) + dirty.bottom() + 1;
        const double scale = pageHeight / pageSize.height();
        for (qint64 i = qint64(top / pageHeight); i < qint64(pages.size()) && i * pageHeight < bottom; ++i) {
            const double pageTop = i * pageHeight;
            const QRectF target(0, pageTop - std::lround(offset), viewport()->width(), pageHeight);
            const QRectF shown = target.intersected(QRectF(dirty));
            const QRectF source(0, (shown.top() - target.top()) / scale, pageSize.width(), shown.height() / scale);
            p.drawImage(shown, *pages[size_t(i)], source);
        }
    }
};

// The plain scroll area over count pages in a window of its own.
struct referenceWindow {
    QWidget window;
    referenceStrip reference;

    explicit referenceWindow(int count)
    {
        window.resize(windowSize);
        reference.setParent(&window);
        reference.setGeometry(QRect(QPoint(0, 0), windowSize));
        reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        reference.pageHeight = std::round(double(pageSize.height()) * windowSize.width() / pageSize.width());
        for (int i = 0; i < count; ++i)
            reference.pages.push_back(&book().decoded[size_t(i % distinctPages)]);
        window.show();
        QApplication::processEvents();
    }
    double pageTop(qint64 index) const { return reference.pageHeight * double(index); }
    // Moves to y and draws the band a step down uncovers, as the strip's step does.
    void stepTo(double y)
    {
        reference.scrollBy(y - reference.offset);
        reference.viewport()->repaint(
            reference.viewport()->rect().adjusted(0, reference.viewport()->height() - int(scrollStep), 0, 0));
        QApplication::processEvents();
    }
};

std::optional<double> slowestOverFastestStep;
std::optional<double> stripOverReferenceStep;

// The scroll step of strips of 10, 1,000 and 10,000 pages and of the plain scroll area over 1,000,
// measured side by side so that what else the machine does weighs on all four alike. Each round makes
// the four afresh (which one is made first changes from round to round, so none keeps the luck of
// where its memory fell) and steps them in turn, one timed step each (which goes first changes from
// step to step), 40 points down from the top of a page showing the same decoded image in each. A
// round stays inside that page, so all four draw the same pixels; before it each is drawn whole and
// takes one step untimed. The figures are the medians of all their steps: the slowest strip's over
// the fastest's, and the 1,000-page strip's over the plain scroll area's.
void scrollStepsSideBySide(benchmark::State& state)
{
    constexpr int counts[] = { 10, 1000, 10000 };
    constexpr size_t strips = std::size(counts);
    constexpr size_t lanes = strips + 1; // the strips, then the plain scroll area
    constexpr int referencePages = 1000;
    constexpr int stepsPerRound = 300;
    const auto pageShown = [](int count) {
        return std::min(count - 1, (count / 2 + distinctPages - 1) / distinctPages * distinctPages);
    };
    book(); // its pages are made and decoded once, before the first round
    std::vector<std::vector<double>> seconds(lanes);
    size_t round = 0;
    for (auto _ : state) {
        std::unique_ptr<stripWindow> strip[strips];
        std::unique_ptr<referenceWindow> reference;
        double top[lanes] = {};
        bool fits = true;
        for (size_t j = 0; j < lanes; ++j) {
            const size_t k = (j + round) % lanes;
            if (k == strips) {
                reference = std::make_unique<referenceWindow>(referencePages);
                top[k] = reference->pageTop(pageShown(referencePages));
                continue;
            }
            strip[k] = std::make_unique<stripWindow>(decodedStrip(counts[k]));
            const QRectF frame = strip[k]->controller->flowLayout()->frameAtIndex(pageShown(counts[k]));
            top[k] = frame.top();
            fits = fits && top[k] + scrollStep * (stepsPerRound + 1) + windowSize.height() <= frame.bottom();
        }
        ++round;
        if (!fits) {
            state.SkipWithError("a round of steps leaves its page");
            break;
        }
        const auto stepTo = [&](size_t k, double y) {
            if (k == strips)
                reference->stepTo(y);
            else
                scrollStepTo(*strip[k], y);
        };
        for (size_t k = 0; k < lanes; ++k) {
            if (k == strips) {
                reference->stepTo(top[k]);
                reference->reference.viewport()->repaint();
            } else {
                strip[k]->scroll()->scrollToPoint(QPointF(0, top[k]));
                strip[k]->scroll()->viewport()->repaint();
            }
            QApplication::processEvents();
            stepTo(k, top[k] + scrollStep);
        }
        for (int step = 2; step <= stepsPerRound + 1; ++step) {
            for (size_t j = 0; j < lanes; ++j) {
                const size_t k = (j + size_t(step)) % lanes;
                const auto start = std::chrono::steady_clock::now();
                stepTo(k, top[k] + scrollStep * step);
                seconds[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    if (seconds[0].empty())
        return;
    std::vector<double> medians;
    for (size_t k = 0; k < lanes; ++k) {
        std::vector<double>& s = seconds[k];
        const std::string name = k == strips ? std::string("plain") : std::to_string(counts[k]);
        // The mean is shown beside the median: work done on some steps only moves the mean alone.
        state.counters["mean_us_" + name] = std::accumulate(s.begin(), s.end(), 0.0) / double(s.size()) * 1e6;
        std::nth_element(s.begin(), s.begin() + std::ptrdiff_t(s.size() / 2), s.end());
        medians.push_back(s[s.size() / 2]);
        state.counters["median_us_" + name] = medians.back() * 1e6;
    }
    const double reference = medians.back();
    medians.pop_back();
    slowestOverFastestStep
        = *std::max_element(medians.begin(), medians.end()) / *std::min_element(medians.begin(), medians.end());
    // The strip of as many pages as the plain scroll area holds.
    const auto sameCount = std::find(std::begin(counts), std::end(counts), referencePages);
    stripOverReferenceStep = medians[size_t(sameCount - std::begin(counts))] / reference;
}

// The same frames computed straight from the vector.
void floorLayoutArithmetic(benchmark::State& state)
{
    const std::vector<QSizeF> sizes = layoutSizes(int(state.range(0)), state.range(1) != 0);
    std::vector<QRectF> frames(sizes.size());
    const double W = windowSize.width();
    for (auto _ : state) {
        double sum = 0;
        qint64 known = 0;
        for (const QSizeF& s : sizes) {
            if (s.width() > 0 && s.height() > 0) {
                sum += double(float(float(W / s.width()) * s.height()));
                ++known;
            }
        }
        const double estimate = known ? std::floor(sum / double(known)) : windowSize.height();
        double y = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const QSizeF& s = sizes[i];
            const double h = s.width() > 0 ? double(float(s.height() * float(W / s.width()))) : estimate;
            frames[i] = QRectF(0, y, W, std::ceil(y + h) - y);
            y += frames[i].height();
        }
        benchmark::DoNotOptimize(frames.data());
    }
}

// A strip over viewer's document in window, shown at the benchmark's window size, its first events run.
std::unique_ptr<tavoFlowViewController> shownStrip(QWidget& window, stripViewer& viewer)
{
    window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
    window.resize(windowSize);
    auto controller = std::make_unique<tavoFlowViewController>(QRect(QPoint(0, 0), windowSize), &viewer);
    controller->view()->setParent(&window);
    window.show();
    QApplication::processEvents();
    return controller;
}

void stripSetup(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        stripViewer viewer;
        auto group = std::make_shared<memoryGroup>();
        for (const QString& file : book().files)
            group->pages.push_back(ReadItem::initWithPath(file, book().pagesFolder(), nullptr, {}));
        viewer.document = group;
        QWidget window;
        auto controller = shownStrip(window, viewer);
        state.ResumeTiming();
        controller->setIsProgressInitialSetting(true);
        controller->reload();
        controller->turnOffIsProgressInitialSettingWithDelay();
        while (controller->isProgressInitialSetting())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        controller->prepareClose();
        controller.reset();
        state.ResumeTiming();
    }
}

void floorReadHeaders(benchmark::State& state)
{
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString& path : book().files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const std::shared_ptr<imageSource> source = imageSource::create(file.read(flowHeaderSweep::prefixBytes));
            if (source)
                total += source->propertiesAt(0).pixelHeight.value_or(0);
        }
        benchmark::DoNotOptimize(total);
    }
}

// A 200-page book of 2000 × 3000 JPEGs (eight distinct pages), as a folder of its files (hard links to
// them) and as a CBZ of the same files, stored as comic archives usually are; made in the data folder.
struct resumeBook {
    static constexpr int pages = 200;
    static constexpr int distinct = 8;
    static constexpr qint64 resumeAt = 150;
    QTemporaryDir root { QDir::current().filePath(QStringLiteral("strip-resume-XXXXXX")) };
    QString folder;
    QString cbz;
    bool made = false;

    resumeBook()
    {
        folder = root.filePath(QStringLiteral("book"));
        cbz = root.filePath(QStringLiteral("book.cbz"));
        if (!QDir(root.path()).mkdir(QStringLiteral("book")))
            return;
        std::vector<QByteArray> jpegs;
        const QImage drawn = drawComicPage();
        for (int i = 0; i < distinct; ++i) {
            QImage page = drawn;
            QPainter(&page).fillRect(QRect(0, 0, 2000, 60), QColor::fromHsv(i * 45, 200, 150));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            if (!buffer.open(QIODevice::WriteOnly) || !page.save(&buffer, "JPEG", 85))
                return;
            jpegs.push_back(bytes);
            QFile file(root.filePath(QStringLiteral("source%1.jpg").arg(i)));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return;
        }
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(cbz).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive)
            return;
        for (int i = 0; i < pages; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            const QString source = root.filePath(QStringLiteral("source%1.jpg").arg(i % distinct));
            const QString link = folder + u'/' + name;
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0
                && !QFile::copy(source, link)) {
                zip_discard(archive);
                return;
            }
            const QByteArray& bytes = jpegs[size_t(i % distinct)];
            zip_source_t* data = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
            const zip_int64_t index
                = data ? zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0) {
                zip_source_free(data);
                zip_discard(archive);
                return;
            }
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        made = zip_close(archive) == 0;
    }
};

// The strip's set-up resuming at the book's page 150 over document's pages, with no size known; the
// seconds it took, or nullopt when it ended without the sizes up to that page.
std::optional<double> resumeSetupSeconds(const readItemSourceGroup& document)
{
    auto group = std::make_shared<memoryGroup>();
    for (qint64 i = 0; i < document.numberOfItems(); ++i) {
        const std::shared_ptr<ReadItem> page = document.itemAtIndex(i);
        page->setOriginalImageSize(QSizeF(0, 0));
        group->pages.push_back(page);
    }
    stripViewer viewer;
    viewer.document = group;
    QWidget window;
    auto controller = shownStrip(window, viewer);
    const auto start = std::chrono::steady_clock::now();
    controller->setIsProgressInitialSetting(true);
    controller->setupInitialScrollIndex(resumeBook::resumeAt);
    controller->reload();
    controller->turnOffIsProgressInitialSettingWithDelay();
    while (controller->isProgressInitialSetting())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    controller->prepareClose();
    controller.reset();
    for (qint64 i = 0; i <= resumeBook::resumeAt; ++i) {
        if (group->pages[size_t(i)]->imageSize() != QSizeF(2000, 3000))
            return std::nullopt;
    }
    return seconds;
}

std::optional<double> archiveOverFolderResume;

// The strip's set-up resuming at page 150 of the 200-page book, over the CBZ and over the folder, each
// opened once as the viewer opens them. The two set-ups take turns, round after round (which goes first
// changes each round), so that what else the machine does weighs on both alike; each starts with no
// size known and no page decoded. The figure is the CBZ's median over the folder's.
void resumeSetupSideBySide(benchmark::State& state)
{
    constexpr int rounds = 15;
    const resumeBook data;
    if (!data.made) {
        state.SkipWithError("the book could not be made");
        return;
    }
    benchOpeningViewer folderViewer;
    benchOpeningViewer archiveViewer;
    std::shared_ptr<readItemSourceGroup> books[2]
        = { openBenchGroup({ data.folder }, folderViewer), openBenchGroup({ data.cbz }, archiveViewer) };
    std::vector<double> seconds[2];
    bool failed = false;
    for (auto _ : state) {
        for (const auto& book : books) {
            if (!book || book->numberOfItems() != resumeBook::pages || !resumeSetupSeconds(*book))
                failed = true;
        }
        for (int round = 0; round < rounds && !failed; ++round) {
            for (int j = 0; j < 2; ++j) {
                const int k = (j + round) % 2;
                const std::optional<double> taken = resumeSetupSeconds(*books[k]);
                failed = failed || !taken;
                if (taken)
                    seconds[k].push_back(*taken);
            }
        }
    }
    for (std::shared_ptr<readItemSourceGroup>& book : books) {
        if (book) {
            book->prepareRemove();
            closeBenchGroup(book);
        }
    }
    if (failed) {
        state.SkipWithError("a set-up ended without the sizes up to its page");
        return;
    }
    double medians[2];
    const char* names[2] = { "median_ms_folder", "median_ms_cbz" };
    for (int k = 0; k < 2; ++k) {
        std::vector<double>& s = seconds[k];
        std::nth_element(s.begin(), s.begin() + std::ptrdiff_t(s.size() / 2), s.end());
        medians[k] = s[s.size() / 2];
        state.counters[names[k]] = medians[k] * 1e3;
    }
    archiveOverFolderResume = medians[1] / medians[0];
}

std::optional<double> cellsBeyondVisible;
std::optional<double> heapGrowthKiB;

// One scroll through the whole 1,000-page strip, twice: cells stay at the visible ones plus two and
// the second pass allocates nothing the first did not.
void scrollThroughMemory(benchmark::State& state)
{
    for (auto _ : state) {
        stripWindow strip(decodedStrip(folderPages));
        const double end = strip.scroll()->contentSize().height();
        const double step = windowSize.height() / 2.0;
        long long before = 0;
        int worst = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                before = benchAllocatedBytes();
            for (double y = 0; y < end; y += step) {
                strip.scroll()->scrollToPoint(QPointF(0, y));
                QApplication::processEvents();
                tavoCollectionView* view = strip.controller->collectionView();
                worst = std::max(worst, view->cellCount() - int(view->indexPathsForVisibleItems().size()));
            }
            strip.scroll()->scrollToPoint(QPointF(0, 0));
            QApplication::processEvents();
        }
        cellsBeyondVisible = worst;
        heapGrowthKiB = double(benchAllocatedBytes() - before) / 1024.0;
    }
}

} // namespace

BENCHMARK(scrollStepsSideBySide)->Iterations(8)->Unit(benchmark::kMillisecond);

// Repeated, and judged on the medians, as a single run of either on a shared machine can take a burst
// of another program's work.
BENCHMARK(layoutPass)
    ->Args({ 10000, 0 })
    ->Args({ 10000, 1 })
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(floorLayoutArithmetic)
    ->Args({ 10000, 0 })
    ->Args({ 10000, 1 })
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stripSetup)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(floorReadHeaders)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollThroughMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(resumeSetupSideBySide)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    benchGoalReporter reporter({
        { "layoutPass/10000/0", "floorLayoutArithmetic/10000/0", layoutMaxRatio },
        { "layoutPass/10000/1", "floorLayoutArithmetic/10000/1", layoutUnknownMaxRatio },
        { "stripSetup", "floorReadHeaders", setupMaxRatio },
    });
    reporter.addGoal(
        "scroll step median, 1,000-page strip / plain scroll area",
        [](const benchGoalReporter&) { return stripOverReferenceStep; }, scrollMaxRatio);
    reporter.addGoal(
        "scroll step, slowest / fastest median of 10, 1,000 and 10,000 pages",
        [](const benchGoalReporter&) { return slowestOverFastestStep; }, pageCountMaxRatio);
    reporter.addGoal(
        "set-up resuming at page 150 of 200, CBZ / folder median",
        [](const benchGoalReporter&) { return archiveOverFolderResume; }, resumeArchiveMaxRatio);
    reporter.addGoal(
        "cells beyond the visible ones", [](const benchGoalReporter&) { return cellsBeyondVisible; }, 2);
    reporter.addGoal(
        "heap growth over a second scroll through, KiB", [](const benchGoalReporter&) { return heapGrowthKiB; },
        heapGrowthLimitKiB);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
