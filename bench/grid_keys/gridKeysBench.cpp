#include "benchBookFolder.h"
#include "benchGoals.h"
#include "benchThumbGrid.h"

#include "platform/IndexSet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>

namespace {

constexpr int fileCount = 100000;
constexpr int smallCount = 1000;
constexpr int presses = 1000;
constexpr int repeats = 5;

std::shared_ptr<baseViewController::itemList> g_small;
std::shared_ptr<baseViewController::itemList> g_large;

// presses Right presses from the first item, each delivered as the window delivers a key.
void rightPresses(benchmark::State& state, const std::shared_ptr<baseViewController::itemList>& items)
{
    benchThumbGrid grid(items);
    grid.controller.setIsFront(true);
    fileThumbIconView* view = grid.view();
    for (auto _ : state) {
        view->selectItems(platform::IndexSet(0));
        for (int i = 0; i < presses; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(view, &press);
        }
        if (view->selectedItems() != platform::IndexSet(presses)) {
            state.SkipWithError("the presses did not walk the grid");
            break;
        }
    }
    state.counters["presses"] = presses;
}

void floorRightSmall(benchmark::State& state)
{
    rightPresses(state, g_small);
}

void rightLarge(benchmark::State& state)
{
    rightPresses(state, g_large);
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
    QTemporaryDir data(QDir::currentPath() + QStringLiteral("/grid_keys_XXXXXX"));
    const QString folder = makeBenchBookFolder(data.path(), QStringLiteral("books"), fileCount);
    QImage thumbnail(90, 128, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(QColor(70, 110, 160));
    // One item more than the presses, so that every press moves.
    g_small = makeBenchGridItems(folder, thumbnail, smallCount + 1);
    g_large = makeBenchGridItems(folder, thumbnail, fileCount);

    benchmark::RegisterBenchmark("floorRightSmall", floorRightSmall)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(repeats);
    benchmark::RegisterBenchmark("rightLarge", rightLarge)->Unit(benchmark::kMillisecond)->Repetitions(repeats);
    // The fastest repetition: on a shared machine other programs only ever add time.
    const int missed = runBenchmarksAgainstGoals({
        { "rightLarge/repeats:5", "floorRightSmall/repeats:5", 1.2, benchFigure::fastestRealTime },
    });
    g_small.reset();
    g_large.reset();
    return missed ? 1 : 0;
}
