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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes a file of bytes (a repeating pattern, 1 MiB at a time) at path unless one of that size is there.
inline void benchMakeLargeFile(const std::string& path, long long bytes)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0 && st.st_size == bytes)
        return;
    QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string block(size_t(1) << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + 7);
    for (long long written = 0; written < bytes; written += static_cast<long long>(block.size()))
        (void)!::write(fd, block.data(), block.size());
    ::close(fd);
}
