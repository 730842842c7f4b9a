/*
 * Runs closures on the shared thread pool or the main event loop under each queue's ordering
 * rules. Asynchronous items go through submit into a State's pending list, from which pumpLocked
 * starts whatever the running items allow. A sync caller takes a free turn itself, or parks a
 * SyncWaiter in that same list, and then runs its item on its own thread. Per-thread frames record
 * which queues the current thread is working for, so a nested sync is recognised and does not
 * queue up. Delayed items wait in a time-ordered map until one background thread passes them to
 * async.
 */
#include "platform/DispatchQueue.h"

#include "platform/Lockable.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtDebug>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The queues the calling thread is running an item of, innermost first: a `sync` onto one of
// them must run at once, or it would wait for its own caller.
struct Frame {
    const DispatchQueue* queue;
    // Whether the item has the queue to itself; a nested barrierSync reads this to tell if it
    // really runs alone.
    bool exclusive;
    Frame* outer;
};
thread_local Frame* currentFrames = nullptr;

// Puts a frame on the calling thread's list for the length of a block. The frames live on the
// stack and point at each other, so scopes have to end in reverse order on the thread that opened
// them; a copy would restore the list twice.
class FrameScope {
public:
    FrameScope(const DispatchQueue* queue, bool exclusive)
        : m_frame { queue, exclusive, currentFrames }
    {
        currentFrames = &m_frame;
    }
    ~FrameScope() { currentFrames = m_frame.outer; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    Frame m_frame;
};

// Searches outwards, so the innermost frame wins. If an item of A syncs onto B and that item syncs
// onto A, the list reads B, A and A is still found.
const Frame* findFrame(const DispatchQueue* queue)
{
    for (const Frame* f = currentFrames; f; f = f->outer) {
        if (f->queue == queue)
            return f;
    }
    return nullptr;
}

// A `sync` caller parked in the queue until its turn comes.
struct SyncWaiter {
    std::mutex mutex;
    std::condition_variable turn;
    bool go = false;

    void signal()
    {
        // Notified under the mutex: the waiter owns this object and may leave as soon as it sees go.
        std::lock_guard<std::mutex> guard(mutex);
        go = true;
        turn.notify_one();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The turn may have come between parking and this call; then the pool need not be told of
        // a blocked thread.
        if (go)
            return;
        BlockedPoolThreadScope blocked;
        turn.wait(lock, [this] { return go; });
    }
};

// An asynchronous item has no caller to hand an exception to; it is reported and the queue goes on.
void runReported(const QString& queueName, const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        qCritical("DispatchQueue>async: an item of %s ended by an exception: %s", qUtf8Printable(queueName), e.what());
    } catch (...) {
        qCritical("DispatchQueue>async: an item of %s ended by an exception", qUtf8Printable(queueName));
    }
}

} // namespace

// The answer is kept in m_released so that the destructor reserves a thread exactly when one was
// released here; an unbalanced pair would shift the pool's thread limit for good.
BlockedPoolThreadScope::BlockedPoolThreadScope()
    : m_released(sharedThreadPool()->contains(QThread::currentThread()))
{
    if (m_released)
        sharedThreadPool()->releaseThread();
}

BlockedPoolThreadScope::~BlockedPoolThreadScope()
{
    if (m_released)
        sharedThreadPool()->reserveThread();
}

// The scheduling state of one queue. The mutex guards pending, readers and exclusive; the other
// fields are set in the constructor and read without it. Readers above zero and exclusive never
// hold together: an exclusive item starts only at zero readers, and nothing starts while exclusive
// is set.
struct DispatchQueue::State {
    struct Item {
        Work fn;
        bool barrier;
        // Set for a parked sync call, whose fn is then empty because the caller runs the work
        // itself. It points into that caller's stack, which stays valid since the caller cannot
        // leave before it is signalled.
        SyncWaiter* waiter;
    };

    QString name;
    Kind kind;
    int poolPriority;
    DispatchQueue* queue = nullptr;

    std::mutex mutex;
    std::deque<Item> pending;
    int readers = 0; // items running alongside each other
    bool exclusive = false; // a serial item or a barrier is running (or a sync caller holds that turn)

    bool isExclusive(const Item& item) const { return kind == Kind::Serial || item.barrier; }

    // Starts what may start now, in submission order. Called with the mutex held.
    void pumpLocked()
    {
        // Take readers R1 and R2, barrier B and reader R3 on an idle concurrent queue. R1 and R2
        // start and readers becomes 2; B stays at the front, which holds back R3 too. When both
        // have ended, B starts with exclusive set, and R3 follows once that is cleared.
        while (!pending.empty() && !exclusive) {
            const bool excl = isExclusive(pending.front());
            if (excl && readers > 0)
                return;
            Item item = std::move(pending.front());
            pending.pop_front();
            if (excl)
                exclusive = true;
            else
                ++readers;
            if (item.waiter)
                item.waiter->signal();
            else if (excl)
                startExclusive(std::move(item.fn));
            else
                startReader(std::move(item.fn));
            if (excl)
                return;
        }
    }

    void startReader(Work fn)
    {
        sharedThreadPool()->start(
            [self = queue->shared_from_this(), fn = std::move(fn)]() mutable {
                State& s = *self->d;
                {
                    FrameScope scope(self.get(), false);
                    runReported(s.name, fn);
                }
                // Destroys the closure before the mutex is taken: what it captured may have
                // destructors that submit to this same queue, and the mutex is not recursive.
                fn = nullptr;
                std::lock_guard<std::mutex> guard(s.mutex);
                // Only the last reader needs to pump. While others still run, whatever is left at
                // the front must be a barrier, as a plain item would have been started already.
                if (--s.readers == 0)
                    s.pumpLocked();
            },
            poolPriority);
    }

    // Runs the exclusive item and those right behind it in one pool task.
    void startExclusive(Work fn)
    {
        sharedThreadPool()->start(
            [self = queue->shared_from_this(), fn = std::move(fn)]() mutable {
                State& s = *self->d;
                for (;;) {
                    {
                        FrameScope scope(self.get(), true);
                        runReported(s.name, fn);
                    }
                    fn = nullptr;
                    std::lock_guard<std::mutex> guard(s.mutex);
                    // Keeps the turn, with exclusive still set, for the next exclusive item. A
                    // parked sync call ends the run because its work belongs on its caller's
                    // thread. With A, B, sync S and C on a serial queue, this task runs A and B,
                    // pumpLocked wakes the caller of S, and C gets a new task from finishSync.
                    if (!s.pending.empty() && !s.pending.front().waiter && s.isExclusive(s.pending.front())) {
                        fn = std::move(s.pending.front().fn);
                        s.pending.pop_front();
                        continue;
                    }
                    s.exclusive = false;
                    s.pumpLocked();
                    return;
                }
            },
            poolPriority);
    }

    // Ends the turn a sync caller held.
    void finishSync(bool excl)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (excl)
            exclusive = false;
        else
            --readers;
        if (excl || readers == 0)
            pumpLocked();
    }
};

DispatchQueue::DispatchQueue(const QString& name, Kind kind, int poolPriority)
    : d(std::make_unique<State>())
{
    d->name = name;
    d->kind = kind;
    d->poolPriority = poolPriority;
    // A plain pointer, because a shared one would make the queue own itself. The tasks take their
    // shared reference when they are started.
    d->queue = this;
}

// Defined here because State is an incomplete type in the header and unique_ptr needs the whole
// type to delete it.
DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::create(const QString& name, bool concurrent)
{
    return std::shared_ptr<DispatchQueue>(
        new DispatchQueue(name, concurrent ? Kind::Concurrent : Kind::Serial, int(Priority::Default)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority)
{
    static const std::shared_ptr<DispatchQueue> queues[] = {
        std::shared_ptr<DispatchQueue>(
            new DispatchQueue(QStringLiteral("platform.global.background"), Kind::Global, int(Priority::Background))),
        std::shared_ptr<DispatchQueue>(
            new DispatchQueue(QStringLiteral("platform.global.low"), Kind::Global, int(Priority::Low))),
        std::shared_ptr<DispatchQueue>(
            new DispatchQueue(QStringLiteral("platform.global.default"), Kind::Global, int(Priority::Default))),
        std::shared_ptr<DispatchQueue>(
            new DispatchQueue(QStringLiteral("platform.global.high"), Kind::Global, int(Priority::High))),
    };
    // The table must stay in the order of the enum: Background is -1 and lands on 0, Default is 1
    // and lands on 2. Values outside the enum are clamped to the nearest end.
    const int index = qBound(0, int(priority) - int(Priority::Background), 3);
    return queues[index];
}

std::shared_ptr<DispatchQueue> mainQueue()
{
    static const std::shared_ptr<DispatchQueue> queue(
        new DispatchQueue(QStringLiteral("platform.main"), DispatchQueue::Kind::Main, 0));
    return queue;
}

QString DispatchQueue::name() const
{
    return d->name;
}

bool DispatchQueue::isConcurrent() const
{
    return d->kind == Kind::Concurrent || d->kind == Kind::Global;
}

bool DispatchQueue::isCurrent() const
{
    // The main queue records no frames; whatever runs on the main thread counts as its item.
    if (d->kind == Kind::Main)
        return isMainThread();
    return findFrame(this) != nullptr;
}

void DispatchQueue::async(Work fn)
{
    submit(std::move(fn), false);
}

void DispatchQueue::barrierAsync(Work fn)
{
    submit(std::move(fn), true);
}

void DispatchQueue::sync(const Work& fn)
{
    runSync(fn, false);
}

void DispatchQueue::barrierSync(const Work& fn)
{
    runSync(fn, true);
}

// Never runs fn on the submitting thread: the pump only hands it to the pool, so it is fine to
// call with the mutex held.
void DispatchQueue::submit(Work fn, bool barrier)
{
    if (!fn)
        return;
    if (d->kind == Kind::Main) {
        postToMainThread([name = d->name, fn = std::move(fn)] { runReported(name, fn); });
        return;
    }
    if (d->kind == Kind::Global)
        barrier = false;
    std::lock_guard<std::mutex> guard(d->mutex);
    d->pending.push_back({ std::move(fn), barrier, nullptr });
    d->pumpLocked();
}

void DispatchQueue::runSync(const Work& fn, bool barrier)
{
    if (!fn)
        return;

    if (d->kind == Kind::Main) {
        if (isMainThread()) {
            fn();
            return;
        }
        if (!QCoreApplication::instance()) {
            qWarning("DispatchQueue>sync: no event loop to run an item of %s; item dropped", qUtf8Printable(d->name));
            return;
        }
        if (heldObjectLocks() > 0)
            qWarning("DispatchQueue>sync: waiting for the main thread while holding an object's lock; "
                     "the main thread may be waiting for that lock");
        // Shared with the posted call: if the loop drops it unrun (while quitting), its
        // destruction still wakes this thread.
        struct HandOver {
            SyncWaiter waiter;
            std::exception_ptr failure;
            bool ran = false;
        };
        struct WakeOnRelease {
            std::shared_ptr<HandOver> handOver;
            ~WakeOnRelease()
            {
                if (handOver)
                    handOver->waiter.signal();
            }
        };
        auto handOver = std::make_shared<HandOver>();
        std::shared_ptr<WakeOnRelease> wake(new WakeOnRelease { handOver });
        // fn may be captured by reference because this thread stays blocked until the closure has
        // run or been destroyed. An exception is carried back and rethrown to the sync caller
        // instead of reaching the event loop.
        postToMainThread([&fn, handOver, wake] {
            try {
                fn();
            } catch (...) {
                handOver->failure = std::current_exception();
            }
            handOver->ran = true;
            handOver->waiter.signal();
        });
        // Leaves the posted closure as the only holder, so that its destruction signals. With this
        // reference kept, the wait below would not end for a dropped call.
        wake.reset();
        handOver->waiter.wait();
        if (handOver->failure)
            std::rethrow_exception(handOver->failure);
        if (!handOver->ran)
            qWarning("DispatchQueue>sync: the event loop dropped an item of %s unrun", qUtf8Printable(d->name));
        return;
    }

    if (d->kind == Kind::Global)
        barrier = false;
    const bool excl = d->kind == Kind::Serial || barrier;

    if (const Frame* frame = findFrame(this)) {
        if (excl && !frame->exclusive)
            qWarning("DispatchQueue>barrierSync: called from an item of %s that runs alongside others; "
                     "running it at once, without exclusion",
                qUtf8Printable(d->name));
        // The nested frame inherits the outer item's exclusivity, so a barrierSync deeper down is
        // judged by the turn really held.
        FrameScope scope(this, frame->exclusive);
        fn();
        return;
    }

    SyncWaiter waiter;
    bool myTurn = false;
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        // The list must be empty even for a plain item on a concurrent queue; otherwise this
        // caller would overtake a barrier that is waiting for the readers to end.
        if (d->pending.empty() && !d->exclusive && (!excl || d->readers == 0)) {
            myTurn = true;
            if (excl)
                d->exclusive = true;
            else
                ++d->readers;
        } else {
            d->pending.push_back({ Work(), barrier, &waiter });
        }
    }
    if (!myTurn)
        waiter.wait();

    // Gives the turn back even when fn throws. It is declared before the frame scope so that it is
    // destroyed after it: the thread stops counting as inside the queue before the next item
    // starts.
    struct TurnEnd {
        State* state;
        bool excl;
        ~TurnEnd() { state->finishSync(excl); }
    } turnEnd { d.get(), excl };
    FrameScope scope(this, excl);
    fn();
}

namespace {

// One thread that hands delayed items to their queues when their time comes.
class DelayedSubmitter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static DelayedSubmitter& instance()
    {
        // Never destroyed: its thread may still be waiting when the process ends.
        static DelayedSubmitter* submitter = new DelayedSubmitter;
        return *submitter;
    }

    void add(TimePoint when, std::shared_ptr<DispatchQueue> queue, std::function<void()> fn)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const bool earliest = m_entries.empty() || when < m_entries.begin()->first;
        // Entries with the same deadline keep the order in which they were added, as a multimap
        // inserts behind equal keys.
        m_entries.emplace(when, Entry { std::move(queue), std::move(fn) });
        if (!m_started) {
            m_started = true;
            std::thread([this] { loop(); }).detach();
        } else if (earliest) {
            // The thread already sleeps until the earliest deadline, so only an entry ahead of
            // that has to wake it.
            m_changed.notify_one();
        }
    }

private:
    struct Entry {
        std::shared_ptr<DispatchQueue> queue;
        std::function<void()> fn;
    };

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_entries.empty()) {
                m_changed.wait(lock);
                continue;
            }
            auto first = m_entries.begin();
            // Every wake-up, whether by time, by notification or for no reason, comes back here
            // and looks at the first entry afresh.
            if (first->first > std::chrono::steady_clock::now()) {
                m_changed.wait_until(lock, first->first);
                continue;
            }
            Entry entry = std::move(first->second);
            m_entries.erase(first);
            // Neither the hand-over nor the release of the queue and closure happens under
            // m_mutex, since a destructor run here might call after() and need that mutex.
            lock.unlock();
            entry.queue->async(std::move(entry.fn));
            entry = Entry();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<TimePoint, Entry> m_entries;
    bool m_started = false;
};

} // namespace

void after(double seconds, const std::shared_ptr<DispatchQueue>& queue, std::function<void()> fn)
{
    if (!fn)
        return;
    std::shared_ptr<DispatchQueue> target = queue;
    if (!target) {
        qWarning("after: no queue given; using the global default queue");
        target = DispatchQueue::global();
    }
    // NaN and negatives mean "now"; the cap keeps the deadline inside the clock's range.
    constexpr double longestDelay = 1e9;
    // A NaN fails the comparison and becomes 0. The cap of 1e9 seconds is 1e18 nanoseconds, below
    // the roughly 9.2e18 that a signed 64-bit count can hold.
    const double delay = seconds > 0 ? std::min(seconds, longestDelay) : 0.0;
    if (delay == 0) {
        target->async(std::move(fn));
        return;
    }
    const auto when = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay));
    DelayedSubmitter::instance().add(when, std::move(target), std::move(fn));
}

} // namespace platform
