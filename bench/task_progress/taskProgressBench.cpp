// One 1 GiB file copied by a copy task of the file service while the task window shows its row (offscreen),
// against the same copy whose delegate shows nothing, both driven by the main loop in the same way. Goals:
// at most 1.05 times the plain copy, and at most one row refresh per turn of the main loop.
#include "benchFileTask.h"
#include "benchGoals.h"

#include "app/FBTaskWindowController.h"
#include "tasks/FBFileManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

constexpr long long fileBytes = 1LL << 30;

std::string root()
{
    return benchFolder("task_progress");
}

QString sourcePath()
{
    return QString::fromStdString(root() + "/source.bin");
}

QString outFolder()
{
    return QString::fromStdString(root() + "/out");
}

void makeSource()
{
    benchMakeLargeFile(sourcePath().toStdString(), fileBytes);
}

// Shows nothing: a task only leaves the list at its end.
class silentDelegate : public FBTaskOperationDelegate {
public:
    explicit silentDelegate(FBFileManager& manager)
        : m_manager(manager)
    { }
    void taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>&, bool) override { }
    void taskDidFinished(const std::shared_ptr<FBTaskOperation>& task, signed char) override
    {
        m_manager.removeFBOperation(task);
    }

private:
    FBFileManager& m_manager;
};

qint64 loopTurns = 0;

// Queues the copy and turns the main loop until the service lists no task.
void copyThroughTheService(FBFileManager& manager)
{
    manager.addCopyFileFrom({ sourcePath() }, outFolder());
    while (manager.numberOfFBOperations() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ++loopTurns;
    }
    manager.waitUntilAllFBOperationsFinishedWithin(60000);
}

void removeCopy(benchmark::State& state)
{
    state.PauseTiming();
    QFile::remove(outFolder() + "/source.bin");
    state.ResumeTiming();
}

void BM_copyWithoutWindow(benchmark::State& state)
{
    FBFileManager manager;
    manager.setTaskDelegate(std::make_shared<silentDelegate>(manager));
    for (auto _ : state) {
        copyThroughTheService(manager);
        removeCopy(state);
    }
}

void BM_copyWithTaskWindow(benchmark::State& state)
{
    FBFileManager manager;
    FBTaskWindowController controller(manager);
    controller.install();
    const qint64 turnsBefore = loopTurns;
    for (auto _ : state) {
        copyThroughTheService(manager);
        removeCopy(state);
    }
    state.counters["refreshes"] = double(controller.refreshCount());
    state.counters["refreshesPerLoopTurn"]
        = loopTurns > turnsBefore ? double(controller.refreshCount()) / double(loopTurns - turnsBefore) : 0.0;
}

BENCHMARK(BM_copyWithoutWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(BM_copyWithTaskWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    makeSource();
    QDir(outFolder()).removeRecursively();
    QDir().mkpath(outFolder());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchGoalReporter reporter(
        { { "BM_copyWithTaskWindow", "BM_copyWithoutWindow", 1.05, benchFigure::fastestRealTime } });
    reporter.addGoal("row refreshes per turn of the main loop",
        [](const benchGoalReporter& r) { return r.counter("BM_copyWithTaskWindow", "refreshesPerLoopTurn"); }, 1.0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
