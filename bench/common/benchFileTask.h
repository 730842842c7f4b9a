#pragma once
// Runs a copy or move task of the file service on the calling thread, as its queue would, with a
// delegate that only lets it go on (the benchmarks' trees have no conflicts). The benchmark folder
// comes from TAVRIN_BENCH_DIR (the current folder when unset).

#include "tasks/FBTaskFileOperation.h"

#include <QDir>
#include <QString>

#include <cstdlib>
#include <memory>
#include <string>

class benchTaskDelegate : public FBTaskOperationDelegate {
public:
    int result = -1;
    void taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView) override
    {
        // A question here would mean the tree was not fresh: stop rather than wait.
        if (needsChangeView && FBTaskStateAsks(task->state())) {
            task->cancel();
            task->unlockOpenQuestion();
        }
    }
    void taskDidFinished(const std::shared_ptr<FBTaskOperation>&, signed char r) override { result = r; }
};

// The task's result: 8 finished, 9 cancelled.
inline int benchRunFileTask(int category, const QStringList& sources, const QString& target)
{
    auto delegate = std::make_shared<benchTaskDelegate>();
    auto task = category == FBTaskCategoryMove ? FBTaskFileOperation::initMoveFromSources(sources, target, delegate)
                                               : FBTaskFileOperation::initCopyFromSources(sources, target, delegate);
    task->start();
    return delegate->result;
}

inline std::string benchFolder(const char* name)
{
    const char* dir = std::getenv("TAVRIN_BENCH_DIR");
    const std::string base = dir ? dir : QDir::currentPath().toStdString();
    return base + "/" + name;
}
