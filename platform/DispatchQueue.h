#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform {

// A named queue of work items that run on the shared thread pool (see MainThread.h).
//
// A serial queue runs its items one at a time, in the order they were submitted; it drains them
// in one pool task at a time, so it never holds a thread while it is empty. A concurrent queue
// starts its items in order and lets them overlap; a barrier item waits for every item before it
// to end and runs alone, and items after it start only once it has ended.
//
// Queues are held by std::shared_ptr. A queue keeps itself alive while it has work, so work
// submitted to a queue whose last holder lets it go still runs.
//
// `sync` and `barrierSync` run the item on the calling thread once its turn has come and return
// when it has run. Called from an item of the same queue (directly or through a chain of `sync`
// calls) they run the item at once instead of waiting for themselves forever.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Work = std::function<void()>;

    // Order in which the global queues' waiting items get a pool thread.
    enum class Priority : int { Background = -1, Low = 0, Default = 1, High = 2 };

    static std::shared_ptr<DispatchQueue> create(const QString& name, bool concurrent = false);

    // The process-wide concurrent queue of a priority. Barriers on it behave as plain items.
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    QString name() const;
    bool isConcurrent() const;

    // Queues fn and returns at once. An empty fn is ignored.
    void async(Work fn);
    // Runs fn in its turn and returns when it has run.
    void sync(const Work& fn);
    // On a serial queue these are the same as async and sync.
    void barrierAsync(Work fn);
    void barrierSync(const Work& fn);

    // True when the calling thread is running an item of this queue (directly or through `sync`).
    bool isCurrent() const;

    struct State;

private:
    enum class Kind { Serial, Concurrent, Global, Main };
    DispatchQueue(const QString& name, Kind kind, int poolPriority);
    void submit(Work fn, bool barrier);
    void runSync(const Work& fn, bool barrier);
    friend std::shared_ptr<DispatchQueue> mainQueue();

    std::unique_ptr<State> d;
};

// Held while a pool thread blocks on something that other pool work must bring about (a sync turn,
// a hand-shake with the user): the pool may start one more thread meanwhile, so a pool whose
// threads all wait cannot starve the work they wait for. Does nothing off the shared pool.
class BlockedPoolThreadScope {
public:
    BlockedPoolThreadScope();
    ~BlockedPoolThreadScope();
    BlockedPoolThreadScope(const BlockedPoolThreadScope&) = delete;
    BlockedPoolThreadScope& operator=(const BlockedPoolThreadScope&) = delete;

private:
    bool m_released;
};

// The queue drained by the main thread's event loop. `async` posts to the loop (items posted from
// one thread run in order, after the main thread's current work); `sync` from the main thread runs
// fn at once, from another thread posts it and waits until it has run.
std::shared_ptr<DispatchQueue> mainQueue();

// Submits fn to queue (asynchronously) once `seconds` have passed. A negative or invalid delay
// counts as none; a null queue is reported and the global default queue is used instead.
void after(double seconds, const std::shared_ptr<DispatchQueue>& queue, std::function<void()> fn);

} // namespace platform
