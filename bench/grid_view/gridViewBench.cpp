#include "benchBookFolder.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchThumbGrid.h"

#include "browser/content/browserListModel.h"
#include "browser/content/fileThumbIconView.h"
#include "browser/content/fileThumbViewController.h"
#include "browser/content/iconDisplayView.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>

namespace {

constexpr int fileCount = 100000;
constexpr int smallCount = 1000;
constexpr double maxBytesPerRow = 64;
constexpr int repeats = 5;

QString g_folder;
QImage g_thumbnail;

std::shared_ptr<baseViewController::itemList> g_small;
std::shared_ptr<baseViewController::itemList> g_large;

void scrollPages(benchmark::State& state, const std::shared_ptr<baseViewController::itemList>& items)
{
    benchThumbGrid grid(items);
    QScrollBar* bar = grid.view()->verticalScrollBar();
    QImage image(grid.view()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const int page = bar->pageStep();
    const int top = std::min(bar->maximum() / 2, bar->maximum() - 20 * page);
    bar->setValue(std::max(0, top));
    int steps = 0;
    for (auto _ : state) {
        bar->setValue(bar->value() + (steps++ % 20 < 10 ? page : -page));
        QPainter painter(&image);
        grid.view()->viewport()->render(&painter);
    }
}

void floorScrollSmall(benchmark::State& state)
{
    scrollPages(state, g_small);
}

void scrollLarge(benchmark::State& state)
{
    scrollPages(state, g_large);
}

// One viewport of cells rendered into an image.
void viewportCells(benchmark::State& state)
{
    benchThumbGrid grid(g_small);
    QImage image(grid.view()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto [first, last] = grid.view()->displayedRange();
    state.counters["cells"] = double(last - first + 1);
    for (auto _ : state) {
        QPainter painter(&image);
        grid.view()->viewport()->render(&painter);
    }
}

// The floor: the same cells' thumbnails drawn smoothly into their fitted rectangles and one drawText per
// text line, at the same places.
void floorViewportByHand(benchmark::State& state)
{
    benchThumbGrid grid(g_small);
    fileThumbIconView* view = grid.view();
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto [first, last] = view->displayedRange();
    const fileThumbViewItem::geometry cell = view->cellGeometry();
    const QFont font = view->font();
    struct placed {
        QRectF picture;
        QRectF lines[3];
        QString texts[3];
    };
    std::vector<placed> cells;
    for (qint64 row = first; row <= last; ++row) {
        const QPointF origin = view->visualRect(view->model()->index(int(row), 0)).topLeft();
        const auto& item = g_small->at(size_t(row));
        placed one;
        one.picture = iconDisplayView::targetRect(cell.icon.translated(origin), QSizeF(g_thumbnail.size()));
        one.lines[0] = cell.fileName.translated(origin);
        one.lines[1] = cell.mainInfo.translated(origin);
        one.lines[2] = cell.subInfo.translated(origin);
        one.texts[0] = item->imageTitle();
        one.texts[1] = item->mainInformation(false);
        one.texts[2] = item->subInformation();
        cells.push_back(one);
    }
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), view->palette().base());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setFont(font);
        for (const placed& one : cells) {
            painter.drawImage(one.picture, g_thumbnail);
            for (int line = 0; line < 3; ++line)
                painter.drawText(one.lines[line], Qt::AlignHCenter | Qt::AlignVCenter, one.texts[line]);
        }
    }
}

struct heldResult {
    qint64 bytes = 0;
    qsizetype children = 0;
    qsizetype childrenWhileEditing = 0;
};

// Bytes the model and view hold once a grid of items is shown and drawn, the items excluded; and
// the view's widget children, at rest and while a name is edited.
heldResult held(const std::shared_ptr<baseViewController::itemList>& items)
{
    malloc_trim(0);
    const qint64 before = benchAllocatedBytes();
    heldResult result;
    {
        benchThumbGrid grid(items);
        grid.view()->verticalScrollBar()->setValue(grid.view()->verticalScrollBar()->maximum() / 2);
        grid.view()->viewport()->repaint();
        result.bytes = benchAllocatedBytes() - before;
        result.children = grid.view()->findChildren<QWidget*>().size();
        const auto [first, last] = grid.view()->displayedRange();
        if (grid.view()->renameFileName(first)) {
            result.childrenWhileEditing = grid.view()->findChildren<QWidget*>().size();
            grid.view()->endEditing(true);
        }
    }
    QCoreApplication::processEvents();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        qputenv(var, QFile::encodeName(settings.path() + QLatin1Char('/') + QString::fromLatin1(var)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir data(QDir::currentPath() + QStringLiteral("/grid_view_XXXXXX"));
    g_folder = makeBenchBookFolder(data.path(), QStringLiteral("books"), fileCount);
    g_thumbnail = QImage(90, 128, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&g_thumbnail);
        painter.fillRect(g_thumbnail.rect(), QColor(70, 110, 160));
        painter.fillRect(QRect(10, 10, 70, 40), QColor(230, 200, 90));
    }
    g_small = makeBenchGridItems(g_folder, g_thumbnail, smallCount);
    g_large = makeBenchGridItems(g_folder, g_thumbnail, fileCount);

    held(g_small);
    const heldResult small = held(g_small);
    const heldResult large = held(g_large);
    const double bytesPerRow = double(large.bytes - small.bytes) / double(fileCount - smallCount);

    benchmark::RegisterBenchmark("floorScrollSmall", floorScrollSmall)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(repeats);
    benchmark::RegisterBenchmark("scrollLarge", scrollLarge)->Unit(benchmark::kMicrosecond)->Repetitions(repeats);
    benchmark::RegisterBenchmark("floorViewportByHand", floorViewportByHand)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(repeats);
    benchmark::RegisterBenchmark("viewportCells", viewportCells)->Unit(benchmark::kMicrosecond)->Repetitions(repeats);
    // Each figure is the fastest repetition: on a shared machine other programs only ever add time.
    const int timeMissed = runBenchmarksAgainstGoals({
        { "scrollLarge/repeats:5", "floorScrollSmall/repeats:5", 1.2, benchFigure::fastestRealTime },
        { "viewportCells/repeats:5", "floorViewportByHand/repeats:5", 1.5, benchFigure::fastestRealTime },
    });
    const bool memoryMet = bytesPerRow <= maxBytesPerRow;
    std::printf("model and view bytes per cell beyond %d cells = %.1f (goal <= %.0f)%s\n", smallCount, bytesPerRow,
        maxBytesPerRow, memoryMet ? "" : "  MISSED");
    const bool childrenMet = small.children == large.children && large.childrenWhileEditing == large.children + 1;
    std::printf("view widget children: %lld at %d cells, %lld at %d, %lld while editing%s\n",
        static_cast<long long>(small.children), smallCount, static_cast<long long>(large.children), fileCount,
        static_cast<long long>(large.childrenWhileEditing), childrenMet ? "" : "  MISSED");
    g_small.reset();
    g_large.reset();
    return timeMissed || !memoryMet || !childrenMet ? 1 : 0;
}
