// What validating the viewer's menus and toolbar costs on each menu opening and after each input, on a
// large book: work that grows with the book (copying the bookmark set), parsing settings again or
// rebuilding widgets would show here against the floor of touching the same rows unchanged.
#include "app/mainMenu.h"
#include "benchGoals.h"
#include "benchViewerApplication.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"
#include "viewer/tavoViewerDefaultToolbarItem.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A bookmark falls on every 1000 / 50 = 20th page.
constexpr int bookPages = 1000;
constexpr int bookmarks = 50;

// Runs events for at least the given time, even when nothing is pending, so it waits for a
// duration and not for a condition.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Opens one large book in a real viewer and gathers the menu rows and the toolbar that both
// benchmarks walk. Building it is slow, so one instance serves the whole run.
struct menuFixture {
    menuFixture()
        : menu(nullptr)
    {
        // These are written before the viewer exists, so that whatever it reads while it opens
        // already finds them.
        auto& defaults = platform::UserDefaults::standard();
        defaults.setInteger(0, QStringLiteral("restoreHistory"));
        defaults.setInteger(0, QStringLiteral("transitionEffect"));
        defaults.setInteger(0, QStringLiteral("scalingOption"));
        defaults.setInteger(1, QStringLiteral("shortcutSwappingInRtl"));
        const QString book = dir.filePath(QStringLiteral("book"));
        QDir().mkpath(book);
        // One small page is encoded once in memory and its bytes are written to every file, which
        // keeps making 1000 pages cheap.
        QImage page(40, 60, QImage::Format_RGB32);
        page.fill(Qt::gray);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "PNG");
        for (int i = 0; i < bookPages; ++i) {
            // Four padded digits give p0000.png to p0999.png, so name order equals page order.
            QFile file(book + QStringLiteral("/p%1.png").arg(i, 4, 10, QLatin1Char('0')));
            if (file.open(QIODevice::WriteOnly))
                file.write(png);
        }
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(1200, 800);
        viewer->showWindow();
        viewer->openFile({ QUrl::fromLocalFile(book) }, openEventLocalFiles);
        QElapsedTimer timer;
        timer.start();
        // Waits in slices of 20 ms for up to two minutes. Running out of time is not reported
        // here; the benchmarks ask ready() before they measure.
        while (!(viewer->hasPageView() && viewer->isCompleteLoading() && viewer->canAccessReadGroup())
            && timer.elapsed() < 120000)
            settle(20);
        // Lets work that is still queued when loading completes run now, so that it doesn't land
        // in a measurement.
        settle(300);
        // The indexes run 3, 23, 43 and so on up to 49 * 20 + 3 = 983, all distinct and inside the
        // book.
        for (int i = 0; i < bookmarks; ++i)
            viewer->addBookmarkAtIndex(i * (bookPages / bookmarks) + 3);
        viewer->setIsRtl(true);
        // The rows the viewer validates: the main menu's it answers, its window's own and the sort orders.
        for (QAction* action : menu.actions()) {
            // Name and tag are dynamic properties. An action without them yields an empty name and
            // tag 0, which lies outside the range 122 to 129 tested below.
            const QString name = action->property(responderChain::actionNameProperty).toString();
            const int tag = action->property(responderChain::tagProperty).toInt();
            if (viewer->respondsToAction(name) || (tag >= 122 && tag <= 129))
                rows.append(action);
        }
        // The lists are simply joined. Both benchmarks walk this same result, so their row counts
        // match.
        rows.append(viewer->windowLocalActions());
        rows.append(menu.sortOrderMenu()->actions());
        toolbar = viewer->toolbar();
    }

    // The row count guards against a collection that came out nearly empty, which would leave both
    // benchmarks with little to measure.
    bool ready() const { return viewer->canAccessReadGroup() && toolbar && rows.size() > 100; }

    // Members are destroyed in reverse order, so the viewer goes before the menu, and the
    // directory holding the open book is removed last. The rows and the toolbar are plain pointers
    // that this struct does not delete.
    QTemporaryDir dir;
    mainMenu menu;
    std::unique_ptr<viewerController> viewer;
    QList<QAction*> rows;
    tavoViewerToolbar* toolbar = nullptr;
};

std::unique_ptr<menuFixture> made;

menuFixture& fixture()
{
    // Built on first use, when the application object already exists. Both benchmarks call this
    // ahead of their loops, so the cost stays out of the figures.
    if (!made)
        made = std::make_unique<menuFixture>();
    return *made;
}

// The floor: each row's action and tag read, each row and item touched with the values it already shows,
// and the settings read once each.
void ViewerMenuFloor(benchmark::State& state)
{
    menuFixture& f = fixture();
    if (!f.ready()) {
        state.SkipWithError("the book did not open");
        return;
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString swapping = QStringLiteral("shortcutSwappingInRtl");
    for (auto _ : state) {
        for (QAction* row : std::as_const(f.rows)) {
            // The validation's inputs: the row's action and tag.
            benchmark::DoNotOptimize(row->property(responderChain::actionNameProperty).toString());
            benchmark::DoNotOptimize(row->property(responderChain::tagProperty).toInt());
            // Each setter gets the value its getter has just returned, so the rows look the same
            // after any number of iterations.
            row->setText(row->text());
            row->setChecked(row->isChecked());
            row->setEnabled(row->isEnabled());
            benchmark::DoNotOptimize(defaults.integerForKey(swapping));
        }
        for (tavoViewerDefaultToolbarItem* item : f.toolbar->items()) {
            item->setEnabled(item->isEnabled());
            item->control()->setToolTip(item->control()->toolTip());
            benchmark::DoNotOptimize(defaults.integerForKey(swapping));
        }
    }
    state.counters["rows"] = double(f.rows.size());
    state.counters["items"] = double(f.toolbar->items().size());
}

void ViewerMenuValidation(benchmark::State& state)
{
    menuFixture& f = fixture();
    if (!f.ready()) {
        state.SkipWithError("the book did not open");
        return;
    }
    // The viewer stands ahead of the menu's own responder. The list is built once, outside the
    // timed loop.
    const QList<menuResponder*> chain { f.viewer.get(), f.menu.delegateResponder() };
    for (auto _ : state) {
        // Covers the same rows as the floor, but computes each enabled state instead of writing
        // back the present one.
        for (QAction* row : std::as_const(f.rows))
            row->setEnabled(responderChain::validate(chain, row));
        f.toolbar->validateVisibleItems();
    }
}

} // namespace

BENCHMARK(ViewerMenuFloor)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(ViewerMenuValidation)->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv)
{
    benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    // The result is kept instead of returned at once, so that the fixture can be torn down first.
    const int result = runBenchmarksAgainstGoals({
        { "ViewerMenuValidation", "ViewerMenuFloor", 2.0, benchFigure::fastestRealTime },
    });
    // The fixture is a global and would otherwise be destroyed after main returns, when the
    // application object its widgets depend on is already gone.
    made.reset();
    return result;
}
