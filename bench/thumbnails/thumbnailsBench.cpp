/*
 * Times one 40-pixel scroll step, drawing included, of the thumbnail views in styles 0 and 1, and
 * sets it against a plain scroll area that paints the same images with drawImage. Both sides read
 * from a source group that repeats eight prepared pages, so the page count grows without more
 * image data. Building, showing and moving to the middle happen before the timing loop; an
 * iteration then moves and repaints at once. main registers the runs under names that the goals
 * quote as text, runs them and returns the reporter's exit code.
 */
#include "benchGoals.h"
#include "benchMemory.h"

#include "display/displayViewerInterface.h"
#include "display/thumbnailCollectionView.h"
#include "display/thumbnailScrollView.h"
#include "display/thumbnailStandardFlowLayout.h"
#include "display/thumbnailsController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/OperationQueue.h"
#include "ui/settingsTable.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <array>
#include <climits>
#include <memory>

namespace {

constexpr int stepPoints = 40;
// The goals in main spell this number out as repeats:5, so a change here needs the same change
// there, or the goals name runs that do not exist.
constexpr int repeats = 5;
const QSize windowSize(1280, 800);

// Eight pages with ready thumbnails, handed out for every index.
class sharedPagesGroup : public readItemSourceGroupInterface {
public:
    explicit sharedPagesGroup(qint64 count)
        : m_count(count)
    {
        for (size_t i = 0; i < m_pages.size(); ++i) {
            QImage image(180, 256, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(40 + int(i) * 25, 90, 160));
            // The temporary painter ends with this statement, so nothing is painting on the image
            // when it is handed over below.
            QPainter(&image).fillRect(QRect(10, 10, 60, 40), QColor(230, 200, 90));
            m_pages[i] = ReadItem::initWithPath(
                QStringLiteral("/bench/p%1.png").arg(i), QStringLiteral("/bench"), nullptr, {});
            m_pages[i]->setThumbCompressedImage(image);
            m_images[i] = image;
        }
    }
    bool sourceGroupHasPath(const QString&) const override { return false; }
    bool isProgressLoading() const override { return false; }
    qint64 numberOfItems() const override { return m_count; }
    qint64 currentIndex() const override { return 0; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64) const override { return nullptr; }
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override
    {
        // The range check comes before the cast, as a negative index would turn into a huge
        // size_t. Index 5001 gives page 1 (5001 % 8), and pages eight apart are the same object.
        return index >= 0 && index < m_count ? m_pages[size_t(index % 8)] : nullptr;
    }
    qint64 indexOfItem(const ReadItem*) const override { return 0; }
    const QImage& image(qint64 index) const { return m_images[size_t(index % 8)]; }

private:
    qint64 m_count;
    std::array<std::shared_ptr<ReadItem>, 8> m_pages;
    std::array<QImage, 8> m_images;
};

class benchViewer : public QObject, public displayViewerInterface {
public:
    std::shared_ptr<sharedPagesGroup> group;
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return group; }
    double thumbnailSize() const override { return 256; }
};

// The thumbnails of one style over a document of count pages, shown in a top-level window.
struct benchThumbnails {
    benchViewer viewer;
    QWidget window;
    // Declared after the viewer it points to, and reset by hand in the destructor while viewer and
    // window still exist.
    std::unique_ptr<thumbnailsController> controller;

    benchThumbnails(int style, qint64 count)
    {
        viewer.group = std::make_shared<sharedPagesGroup>(count);
        window.resize(windowSize);
        controller = std::make_unique<thumbnailsController>(style, &viewer);
        QWidget* view = controller->view();
        view->setParent(&window);
        // Style 0 is a strip as high as the controller asks for; otherwise the view gets 800 - 12
        // = 788, the height the reference grid takes too.
        const double height = style == 0 ? controller->getThumbnailsHeight() : windowSize.height() - 12.0;
        view->setGeometry(0, 0, windowSize.width(), int(height));
        window.show();
        // Suspended before the events below are processed, so that queued thumbnail work does not
        // mix with the timed steps.
        controller->makeThumbQueue().setSuspended(true);
        controller->scrollToIndex(count / 2, std::nullopt);
        QCoreApplication::processEvents();
    }
    ~benchThumbnails()
    {
        controller->prepareClose();
        controller.reset();
    }

    // One step on: forward, then back near the end, so the steps never stop at the content's end.
    void step(int& direction)
    {
        thumbnailScrollView* scroll = controller->scrollView();
        const QRectF visible = scroll->documentVisibleRect();
        const QSizeF content = scroll->contentSize();
        const bool horizontal = controller->style() == 0;
        const double position = horizontal ? visible.x() : visible.y();
        const double end = horizontal ? content.width() - visible.width() : content.height() - visible.height();
        // With end 1000 and position 970, 970 + 40 passes the end, so this step goes back to 930.
        // From there neither test fires, and direction, kept by the caller, stays -1 until fewer
        // than 40 are left before 0.
        if (position + stepPoints > end)
            direction = -1;
        else if (position - stepPoints < 0)
            direction = 1;
        const QPointF delta = horizontal ? QPointF(direction * stepPoints, 0) : QPointF(0, direction * stepPoints);
        scroll->scrollToPoint(visible.topLeft() + delta);
        // repaint() draws at once where update() would wait for the event loop, so the drawing
        // falls inside the timed step.
        controller->thumbView()->repaint();
    }
};

// A plain scroll area drawing the same cells' thumbnails with drawImage: the floor.
class referenceArea : public QAbstractScrollArea {
public:
    referenceArea(std::shared_ptr<sharedPagesGroup> group, bool horizontal)
        : m_group(std::move(group))
        , m_horizontal(horizontal)
    {
        resize(windowSize.width(), horizontal ? 276 : windowSize.height() - 12);
        const qint64 n = m_group->numberOfItems();
        // Columns stand 10 apart with 10 at either side; the + 10 makes up for the gap the last
        // column does not need. (1280 - 20 + 10) / 246 gives 5.
        m_columns = horizontal ? 1 : std::max<qint64>(1, (width() - 20 + 10) / (cell.width() + 10));
        const qint64 rows = (n + m_columns - 1) / m_columns;
        // Scroll bars hold int values, so the product is made in 64 bits and capped before the
        // cast. 10000 pages give 2460000, well under the cap.
        if (horizontal)
            horizontalScrollBar()->setRange(0, int(std::min<qint64>(n * 246, INT_MAX / 2)) - width());
        else
            verticalScrollBar()->setRange(0, int(std::min<qint64>(rows * 266, INT_MAX / 2)) - height());
        QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
    }
    void step(int& direction)
    {
        QScrollBar* bar = m_horizontal ? horizontalScrollBar() : verticalScrollBar();
        if (bar->value() + stepPoints > bar->maximum())
            direction = -1;
        else if (bar->value() - stepPoints < 0)
            direction = 1;
        bar->setValue(bar->value() + direction * stepPoints);
        viewport()->repaint();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), QColor(64, 64, 64));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const int x0 = horizontalScrollBar()->value();
        const int y0 = verticalScrollBar()->value();
        const QRect visible(QPoint(x0, y0), viewport()->size());
        qint64 first = 0;
        qint64 last = 0;
        if (m_horizontal) {
            // Cells repeat at a pitch of 246 (236 wide plus 10) after a margin of 10: a left edge
            // at 5000 gives 4990 / 246 = 20, and cell 20 covers 4930 to 5165.
            first = std::max(0, (visible.left() - 10) / 246);
            last = (visible.right() - 10) / 246;
        } else {
            first = std::max(0, (visible.top() - 10) / 266) * m_columns;
            // The last index of the lowest visible row: with the bottom at 787 and 5 columns that
            // is row 2, so (2 + 1) * 5 - 1 = 14.
            last = ((visible.bottom() - 10) / 266 + 1) * m_columns - 1;
        }
        // Cuts off a part-filled last row; with no pages last becomes -1 and the loop does not
        // run.
        last = std::min(last, m_group->numberOfItems() - 1);
        for (qint64 i = first; i <= last; ++i) {
            const QRect frame = m_horizontal
                ? QRect(int(10 + i * 246), 10, cell.width(), cell.height())
                : QRect(int(10 + (i % m_columns) * 246), int(10 + (i / m_columns) * 266), cell.width(), cell.height());
            const QRect target = frame.translated(-x0, -y0);
            if (target.intersects(event->rect()))
                painter.drawImage(target.adjusted(20, 20, -20, -36), m_group->image(i));
        }
    }

private:
    static constexpr QSize cell { 236, 256 };
    std::shared_ptr<sharedPagesGroup> m_group;
    bool m_horizontal;
    qint64 m_columns = 1;
};

void thumbnailsStep(benchmark::State& state, int style)
{
    benchThumbnails shown(style, state.range(0));
    int direction = 1;
    for (auto _ : state)
        shown.step(direction);
    // Both counters are read after the last step, so they describe the same final state and can be
    // subtracted in main.
    state.counters["cells"] = shown.controller->thumbView()->cellCount();
    state.counters["visible"] = double(shown.controller->thumbView()->indexPathsForVisibleItems().size());
}

void referenceStep(benchmark::State& state, bool horizontal)
{
    referenceArea area(std::make_shared<sharedPagesGroup>(state.range(0)), horizontal);
    area.show();
    QCoreApplication::processEvents();
    int direction = 1;
    for (auto _ : state)
        area.step(direction);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    // Points settings, cache and data at a temporary folder; this has to come before QApplication
    // and the settings table, which may already look for them.
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(settings.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerSettingsTable();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The library joins name, argument and repetitions into gridStep/10000/repeats:5, the text by
    // which the goals refer to a run.
    for (const qint64 pages : { 100, 1000, 10000 }) {
        benchmark::RegisterBenchmark("gridStep", [](benchmark::State& s) { thumbnailsStep(s, 1); })
            ->Arg(pages)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(repeats);
        benchmark::RegisterBenchmark("barStep", [](benchmark::State& s) { thumbnailsStep(s, 0); })
            ->Arg(pages)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(repeats);
    }
    benchmark::RegisterBenchmark("floorGridStep", [](benchmark::State& s) { referenceStep(s, false); })
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(repeats);
    benchmark::RegisterBenchmark("floorBarStep", [](benchmark::State& s) { referenceStep(s, true); })
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(repeats);

    // The 1.3 rows compare with the reference area, the 1.15 rows with the same style at 100
    // pages, where a cost that grows with the page count would show.
    benchGoalReporter reporter({
        { "gridStep/10000/repeats:5", "floorGridStep/10000/repeats:5", 1.3, benchFigure::fastestRealTime },
        { "gridStep/10000/repeats:5", "gridStep/100/repeats:5", 1.15, benchFigure::fastestRealTime },
        { "gridStep/1000/repeats:5", "gridStep/100/repeats:5", 1.15, benchFigure::fastestRealTime },
        { "barStep/10000/repeats:5", "floorBarStep/10000/repeats:5", 1.3, benchFigure::fastestRealTime },
        { "barStep/10000/repeats:5", "barStep/100/repeats:5", 1.15, benchFigure::fastestRealTime },
        { "barStep/1000/repeats:5", "barStep/100/repeats:5", 1.15, benchFigure::fastestRealTime },
    });
    // Cells exist for what is on screen and at most two waiting for reuse, whatever the page count.
    for (const char* name : { "gridStep/10000/repeats:5", "barStep/10000/repeats:5" }) {
        reporter.addGoal(
            std::string(name) + " cells beyond the visible ones",
            [name](const benchGoalReporter& r) -> std::optional<double> {
                const auto cells = r.counter(name, "cells");
                const auto visible = r.counter(name, "visible");
                // A missing counter, as when a filter left the run out, gives no figure instead of
                // a false one.
                if (!cells || !visible)
                    return std::nullopt;
                return *cells - *visible;
            },
            2);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("resident memory after scrolling: %ld KiB\n", benchResidentKiB());
    return reporter.exitCode();
}
