/*
 * Times how long a request takes to turn a folder of 10,000 sub-folders and 10,000 files into tree
 * nodes, against a floor that reads and stats the same folder with plain system calls. The request
 * reports through a callback, and the benchmark thread sleeps on a condition variable until the
 * complete report arrives. Memory growth per node is recorded beside the time, and main turns the
 * time ratio, with a limit of 4.0, into the exit code.
 */
#include "benchMemory.h"
#include "items/FileSystemItem.h"
#include "items/requestMakeTreeItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchGoals.h"

#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int folderCount = 10000;
constexpr int fileCount = 10000;

// One folder holding the sub-folders and files, made once per run, outside /tmp (whose tree lists nothing).
const QString& dataFolder()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/tree_children_XXXXXX"));
    // A static initialiser runs once, so both benchmarks and all their repetitions share one set
    // of entries on disk.
    static const bool made = [] {
        for (int i = 0; i < folderCount; ++i)
            QDir(dir.path()).mkdir(QStringLiteral("folder%1").arg(i));
        for (int i = 0; i < fileCount; ++i) {
            QFile file(dir.filePath(QStringLiteral("file%1").arg(i)));
            (void)file.open(QIODevice::WriteOnly);
        }
        return true;
    }();
    (void)made;
    static const QString path = dir.path();
    return path;
}

// Bytes in use on the heap, over every arena.
long heapBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return long(info.uordblks + info.hblkhd);
}

void BM_readdirFstatatFloor(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(dataFolder());
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The stream takes over fd: fstatat may go on using it inside the loop, and closedir
        // closes it, so there is no close of its own.
        DIR* dir = ::fdopendir(fd);
        int folders = 0;
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info { };
            // The dot test drops "." and ".." along with hidden names. Files are stat'ed too,
            // which makes 20,000 calls to find 10,000 folders.
            if (entry->d_name[0] != '.' && ::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
                ++folders;
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(folders);
    }
}

// A root delegate so the made list is sorted, as in the browser's tree.
class sortingDelegate : public FileListDelegate { };

void BM_makeTreeChildren(benchmark::State& state)
{
    auto requester = requestMakeTreeItem::create();
    auto delegate = std::make_shared<sortingDelegate>();
    long grownKiB = 0;
    long grownHeap = 0;
    std::weak_ptr<FileSystemItem> previous;
    for (auto _ : state) {
        // The finished operation lets go of the last tree on its own thread; the heap is read after.
        state.PauseTiming();
        // Empty at first, so the first round does not wait. Later, nodes of the old tree freed
        // between the two heap readings would make the growth look too small.
        while (!previous.expired())
            std::this_thread::yield();
        state.ResumeTiming();
        auto root = FileSystemItem::initWithPath(dataFolder());
        previous = root;
        root->setIsRoot(true);
        root->setDelegate(delegate);
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        const long before = benchResidentKiB();
        const long heapBefore = heapBytes();
        requester->makeWithItem(root, true, 1, nullptr, {}, QString(),
            [&](bool complete, bool*, const std::shared_ptr<FileSystemItem>&, bool, qint32, qint32,
                const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&, const QString&) {
                if (!complete)
                    return;
                // Notifying under the lock keeps the waiter from returning, and destroying these
                // locals, while notify_all still uses the condition variable.
                std::lock_guard lock(mutex);
                done = true;
                finished.notify_all();
            });
        std::unique_lock lock(mutex);
        // The predicate also covers a callback that finished before this wait began.
        finished.wait(lock, [&] { return done; });
        // Read while root still holds the new tree, so its nodes are part of the growth.
        grownKiB = benchResidentKiB() - before;
        grownHeap = heapBytes() - heapBefore;
        if (root->numberOfChildren() != folderCount)
            state.SkipWithError("the tree did not list every folder");
    }
    // Resident growth shows only while the heap is still growing; the heap in use always shows.
    state.counters["rssBytesPerChildNode"] = double(grownKiB) * 1024.0 / folderCount;
    // Figures of the last iteration: a growth of 5,000,000 bytes over 10,000 folders gives 500.
    state.counters["heapBytesPerChildNode"] = double(grownHeap) / folderCount;
}

BENCHMARK(BM_readdirFstatatFloor)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_makeTreeChildren)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    return runBenchmarksAgainstGoals({ { "BM_makeTreeChildren/repeats:5", "BM_readdirFstatatFloor/repeats:5", 4.0 } });
}
