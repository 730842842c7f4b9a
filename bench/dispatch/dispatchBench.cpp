// 100,000 empty blocks on a concurrent queue against the same blocks handed straight to the
// thread pool the queues run on: the price of the queue's bookkeeping.
#include "benchGoals.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int blockCount = 100000;

// Counts finished blocks and wakes the benchmark when the last one is done.
class Completion {
public:
    void finishOne()
    {
        if (m_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_done = true;
            m_cv.notify_one();
        }
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_done; });
    }

private:
    std::atomic<int> m_left { blockCount };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

void concurrentQueue(benchmark::State& state)
{
    auto queue = platform::DispatchQueue::create(QStringLiteral("bench.concurrent"), true);
    for (auto _ : state) {
        Completion completion;
        for (int i = 0; i < blockCount; ++i)
            queue->async([&completion] { completion.finishOne(); });
        completion.wait();
    }
    state.SetItemsProcessed(state.iterations() * blockCount);
}

void threadPool(benchmark::State& state)
{
    QThreadPool* pool = platform::sharedThreadPool();
    for (auto _ : state) {
        Completion completion;
        for (int i = 0; i < blockCount; ++i)
            pool->start([&completion] { completion.finishOne(); });
        completion.wait();
    }
    state.SetItemsProcessed(state.iterations() * blockCount);
}

} // namespace

BENCHMARK(threadPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(concurrentQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// No speed goal: the figures are reported for comparison between builds; a benchmark stopped with an error
// still fails the run.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarksAgainstGoals({});
}
