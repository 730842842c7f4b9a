/*
 * Times how a drag of 10,000 files is judged over a listed folder, and how its rows are written
 * out when a drag starts, each against a floor of plain Qt URL work. makeData fills one shared
 * dragData, which all the cases then read. A first proposal is measured with the drag cache
 * cleared each time, a later one with the cache filled beforehand. main makes the data before
 * registering the cases, and the reporter's result becomes the exit code.
 */
#include "benchGoals.h"

#include "browser/content/FBDraggingInfos.h"
#include "browser/content/paneDrops.h"
#include "items/FileListItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int urlCount = 10000;
// The three goals are ratios to a floor, not milliseconds. With a parsing floor of 10 ms, the
// first proposal may take 20 ms and a later one 2 ms, so a later one has no time to parse the
// whole list again.
constexpr double firstProposalGoal = 2.0;
constexpr double laterProposalGoal = 0.2;
constexpr double writeRowsGoal = 2.0;

struct dragData {
    QString source; // the folder the files are dragged from
    QString target; // the listed folder they hover over
    QByteArray uriList;
    QStringList paths;
    QList<std::shared_ptr<FileListItem>> items;
    std::unique_ptr<QMimeData> mimeData;
};

// The one set of data for all cases, empty until makeData fills it. Being static, it outlives
// main, so main itself releases the Qt objects in it.
dragData& data()
{
    static dragData made;
    return made;
}

void makeData(const QString& root)
{
    dragData& d = data();
    d.source = root + QStringLiteral("/Bücher und Hefte");
    d.target = root + QStringLiteral("/shelf");
    QDir().mkpath(d.source);
    QDir().mkpath(d.target);
    for (int i = 0; i < urlCount; ++i) {
        // Decomposed accents, as some file systems hand names over, so normalising has work to do.
        const QString path = d.source + QStringLiteral("/Se\u0301rie %1 - Tome %2.cbz").arg(i % 97).arg(i);
        // The running number keeps each name unique while the series repeats after 97: i = 100
        // gives series 3, volume 100.
        d.paths.append(path);
        // Each URL ends in CR LF, as the text/uri-list format asks. The same bytes serve as MIME
        // data, as input of the parsing floor and as the size writeRows must reach.
        d.uriList += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        d.items.append(FileListItem::initWithPath(path, -1, false));
    }
    d.mimeData = std::make_unique<QMimeData>();
    d.mimeData->setData(QStringLiteral("text/uri-list"), d.uriList);
}

// Judges the drag once, as for one movement of the mouse. The context and the dragging infos are
// made anew on each call, so only what paneDrops keeps itself can make a later call cheaper.
int propose()
{
    dragData& d = data();
    paneDrops::validationContext context;
    context.proposedItem = FileListItem::initWithPath(d.target, -1, true);
    context.targetPath = paneDrops::normalizedPath(d.target);
    context.listedFolderPath = d.target;
    // Copy, move and link are all offered, so the move the callers check for is a choice made by
    // determineDragOperation and not the only one possible.
    const FBDraggingInfos infos = FBDraggingInfos::initTableView(
        d.mimeData.get(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, urlCount, FBDraggingInfos::tableDropAbove);
    bool canDropOnItem = true;
    return paneDrops::determineDragOperation(infos, context, &canDropOnItem, nullptr);
}

// The floor F: parsing the uri-list, NFC-normalising the paths and taking their parent folders.
void floorParseUris(benchmark::State& state)
{
    for (auto _ : state) {
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes, and an empty last piece after the final line end, which is skipped: 10,000 URLs
        // give 10,001 pieces.
        const QList<QByteArray> lines = data().uriList.split('\n');
        QStringList parents;
        parents.reserve(lines.size());
        for (const QByteArray& line : lines) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.isEmpty())
                continue;
            // Undoes the percent encoding, then joins each e and its separate accent into one
            // character.
            const QString path = QUrl::fromEncoded(trimmed).toLocalFile().normalized(QString::NormalizationForm_C);
            // Keeps what stands before the last slash: /a/b.cbz becomes /a.
            parents.append(path.left(path.lastIndexOf(QLatin1Char('/'))));
        }
        benchmark::DoNotOptimize(parents);
    }
}

void firstProposal(benchmark::State& state)
{
    for (auto _ : state) {
        // Without the reset, only the first round would do the full work.
        paneDrops::resetDragCache();
        if (propose() != paneDrops::dragOperationMove) {
            state.SkipWithError("the drag was not a move");
            return;
        }
    }
}

void laterProposal(benchmark::State& state)
{
    // Starts from an empty cache and fills it with one untimed proposal, so the loop sees only
    // repeated ones.
    paneDrops::resetDragCache();
    propose();
    for (auto _ : state) {
        if (propose() != paneDrops::dragOperationMove) {
            state.SkipWithError("the drag was not a move");
            return;
        }
    }
}

// The floor of writing rows: their URL list made with QUrl::fromLocalFile alone.
void floorBuildUriList(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray list;
        for (const QString& path : data().paths)
            list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        benchmark::DoNotOptimize(list);
    }
}

// Writing the rows at a drag's start, and the URL list a target reads from them.
void writeRows(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<QMimeData> written = paneDrops::writeItems(data().items);
        const QByteArray list = written->data(QStringLiteral("text/uri-list"));
        // Comparing sizes costs next to nothing inside the timed loop, yet shows a missing row.
        if (list.size() != data().uriList.size()) {
            state.SkipWithError("the URL list differs");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The folder is made under the current directory and removed with its contents when main
    // returns.
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/drag_validation_XXXXXX"));
    makeData(root.path());

    using benchFunction = void (*)(benchmark::State&);
    const std::pair<const char*, benchFunction> cases[] = { { "floorParseUris", floorParseUris },
        { "firstProposal", firstProposal }, { "laterProposal", laterProposal },
        { "floorBuildUriList", floorBuildUriList }, { "writeRows", writeRows } };
    for (const auto& [name, function] : cases)
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Repetitions(5);
    // The library adds /repeats:5 to the name of a benchmark with five repetitions, so these names
    // and the count above must change together.
    benchGoalReporter reporter({
        { "firstProposal/repeats:5", "floorParseUris/repeats:5", firstProposalGoal, benchFigure::fastestRealTime },
        { "laterProposal/repeats:5", "floorParseUris/repeats:5", laterProposalGoal, benchFigure::fastestRealTime },
        { "writeRows/repeats:5", "floorBuildUriList/repeats:5", writeRowsGoal, benchFigure::fastestRealTime },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Releases the MIME data and the items while the application object still exists; the static
    // that holds them would let go only after main.
    data().mimeData.reset();
    data().items.clear();
    return reporter.exitCode();
}
