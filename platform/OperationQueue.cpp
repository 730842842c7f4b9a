#include "platform/OperationQueue.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

const QString finishedKey = QStringLiteral("isFinished");
const QString readyKey = QStringLiteral("isReady");

// The operation behind addOperationWithBlock.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block)
        : m_block(std::move(block))
    { }
    void main() override
    {
        std::function<void()> block = std::move(m_block);
        m_block = nullptr;
        block();
    }

private:
    std::function<void()> m_block;
};

// Worker threads owned by one queue. Each thread holds the set, so the set outlives whichever
// of the queue and its threads goes last; stopping never waits for a thread, so a queue released
// on one of its own threads cannot wait for itself.
class DedicatedThreads : public std::enable_shared_from_this<DedicatedThreads> {
public:
    static std::shared_ptr<DedicatedThreads> start(int count, int niceValue)
    {
        std::shared_ptr<DedicatedThreads> set(new DedicatedThreads());
        for (int i = 0; i < std::max(count, 1); ++i)
            std::thread([set, niceValue] { set->work(niceValue); }).detach();
        return set;
    }

    void run(std::function<void()> fn)
    {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(fn));
        }
        m_wake.notify_one();
    }

    // The threads finish what was handed to them, then end.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
    }

private:
    DedicatedThreads() = default;

    void work(int niceValue)
    {
        // Per-thread niceness: on Linux a thread id names one thread to setpriority.
        setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), niceValue);
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_work.empty(); });
                if (m_work.empty())
                    return;
                fn = std::move(m_work.front());
                m_work.pop_front();
            }
            fn();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
};

} // namespace

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    struct Member {
        std::shared_ptr<Operation> operation;
        Operation::ObserverToken finishedToken = 0;
        Operation::ObserverToken readyToken = 0;
        bool started = false;
    };

    // One operation on its way to a thread; see schedule.
    struct handedStart {
        handedStart(std::shared_ptr<Operation> handed, std::weak_ptr<State> from)
            : operation(std::move(handed))
            , queue(std::move(from))
        { }
        ~handedStart();
        std::shared_ptr<Operation> operation;
        std::weak_ptr<State> queue;
        std::atomic<bool> ran { false };
    };

    explicit State(bool onMainThread)
        : mainThread(onMainThread)
    { }
    ~State()
    {
        if (threads)
            threads->stop();
    }

    void add(const std::shared_ptr<Operation>& operation);
    void schedule();
    void dropIfFinished(Operation& operation);
    void drop(Operation& operation);
    void dropUnstartedIfSuspended();
    void wakeMainThreadWaiters();
    int width() const { return mainThread ? 1 : maxConcurrent; }

    const bool mainThread;
    mutable std::mutex mutex;
    std::condition_variable emptied;
    std::vector<Member> members;
    QString name;
    int maxConcurrent = defaultMaxConcurrentOperationCount;
    int running = 0;
    int mainThreadWaiters = 0;
    bool suspended = false;
    // Waiting for the queue to empty; handed to the pool when it does.
    std::vector<std::function<void()>> idleCallbacks;
    // Set while the queue holds operations, so a queue object destroyed early lets them finish.
    std::shared_ptr<State> keepAlive;
    // The queue's own threads; null when it uses the shared pool.
    std::shared_ptr<DedicatedThreads> threads;
};

OperationQueue::State::handedStart::~handedStart()
{
    if (ran.load())
        return;
    if (const std::shared_ptr<State> state = queue.lock())
        state->drop(*operation);
}

void OperationQueue::State::add(const std::shared_ptr<Operation>& operation)
{
    std::weak_ptr<State> weakState = weak_from_this();
    const Operation::ObserverToken finishedToken
        = operation->observe(finishedKey, [weakState](Operation& changed, const QString&) {
              if (std::shared_ptr<State> state = weakState.lock())
                  state->dropIfFinished(changed);
          });
    const Operation::ObserverToken readyToken = operation->observe(readyKey, [weakState](Operation&, const QString&) {
        if (std::shared_ptr<State> state = weakState.lock())
            state->schedule();
    });
    {
        std::lock_guard lock(mutex);
        members.push_back({ operation, finishedToken, readyToken, false });
        keepAlive = shared_from_this();
    }
    // It may have finished before the observers were in place (cancelled and started by hand).
    dropIfFinished(*operation);
    schedule();
}

void OperationQueue::State::schedule()
{
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(mutex);
        if (suspended)
            return;
        for (Member& member : members) {
            if (width() >= 0 && running >= width())
                break;
            if (member.started || !member.operation->isReady())
                continue;
            member.started = true;
            ++running;
            toStart.push_back(member.operation);
        }
    }
    std::shared_ptr<DedicatedThreads> own;
    if (!toStart.empty()) {
        std::lock_guard lock(mutex);
        own = threads;
    }
    for (const std::shared_ptr<Operation>& operation : toStart) {
        // A start thrown away unrun (the shared pool's waiting work cleared as the program ends, a
        // posted call never delivered) drops its operation: it would never finish, and the queue,
        // which keeps itself while it holds operations, would never be freed.
        auto handed = std::make_shared<handedStart>(operation, weak_from_this());
        const auto run = [handed] {
            handed->ran = true;
            handed->operation->start();
        };
        if (mainThread)
            postToMainThread(run);
        else if (own)
            own->run(run);
        else
            sharedThreadPool()->start(run);
    }
}

void OperationQueue::State::dropIfFinished(Operation& operation)
{
    if (operation.isFinished())
        drop(operation);
}

void OperationQueue::State::dropUnstartedIfSuspended()
{
    std::vector<std::shared_ptr<Operation>> waiting;
    {
        std::lock_guard lock(mutex);
        if (!suspended)
            return;
        for (const Member& member : members) {
            if (!member.started)
                waiting.push_back(member.operation);
        }
    }
    for (const std::shared_ptr<Operation>& operation : waiting)
        drop(*operation);
}

void OperationQueue::State::drop(Operation& operation)
{
    Member dropped;
    std::shared_ptr<State> lastReference;
    std::vector<std::function<void()>> idle;
    bool wakeMainThread = false;
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(
            members.begin(), members.end(), [&](const Member& member) { return member.operation.get() == &operation; });
        if (it == members.end())
            return;
        dropped = std::move(*it);
        members.erase(it);
        if (dropped.started)
            --running;
        if (members.empty()) {
            // Released after the lock, at the end of this call, in case it is the last reference.
            lastReference = std::move(keepAlive);
            wakeMainThread = mainThreadWaiters > 0;
            idle.swap(idleCallbacks);
            emptied.notify_all();
        }
    }
    // The queue hears nothing more from an operation it has dropped.
    operation.removeObserver(dropped.finishedToken);
    operation.removeObserver(dropped.readyToken);
    if (wakeMainThread)
        postToMainThread([] {});
    for (std::function<void()>& callback : idle)
        sharedThreadPool()->start(std::move(callback));
    schedule();
}

OperationQueue::OperationQueue(const QString& name)
    : m_state(std::make_shared<State>(false))
{
    m_state->name = name;
}

OperationQueue::OperationQueue(MainQueueTag)
    : m_state(std::make_shared<State>(true))
{
    m_state->name = QStringLiteral("main");
}

OperationQueue::~OperationQueue()
{
    // A held-back queue gone starts nothing more: what it holds unstarted is let go, else those
    // operations and the queue's state would keep each other for ever.
    m_state->dropUnstartedIfSuspended();
}

OperationQueue& OperationQueue::mainQueue()
{
    // Never destroyed: operations may still finish on worker threads while the program exits.
    static OperationQueue* queue = new OperationQueue(MainQueueTag {});
    return *queue;
}

QString OperationQueue::name() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(m_state->mutex);
    m_state->name = name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->width();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->maxConcurrent = count < 0 ? defaultMaxConcurrentOperationCount : count;
    }
    m_state->schedule();
}

void OperationQueue::useDedicatedThreads(int threadCount, int niceValue)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->mainThread || m_state->threads || !m_state->members.empty())
        return;
    m_state->threads = DedicatedThreads::start(threadCount, niceValue);
}

bool OperationQueue::hasDedicatedThreads() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads != nullptr;
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->suspended = suspended;
    }
    m_state->schedule();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation) {
        qWarning("platform::OperationQueue::addOperation: refused a null operation");
        return;
    }
    if (operation->isFinished() || operation->isExecuting()) {
        qWarning("platform::OperationQueue::addOperation: refused an operation that already ran");
        return;
    }
    if (operation->m_enqueued.exchange(true)) {
        qWarning("platform::OperationQueue::addOperation: refused an operation already in a queue");
        return;
    }
    m_state->add(operation);
}

void OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    if (!block) {
        qWarning("platform::OperationQueue::addOperationWithBlock: refused a null block");
        return;
    }
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::cancelAllOperations()
{
    for (const std::shared_ptr<Operation>& operation : operations())
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    State& state = *m_state;
    if (!isMainThread()) {
        std::unique_lock lock(state.mutex);
        state.emptied.wait(lock, [&] { return state.members.empty(); });
        return;
    }
    std::unique_lock lock(state.mutex);
    ++state.mainThreadWaiters;
    while (!state.members.empty()) {
        lock.unlock();
        QCoreApplication::processEvents(
            QEventLoop::AllEvents | QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        lock.lock();
    }
    --state.mainThreadWaiters;
}

bool OperationQueue::waitUntilAllOperationsAreFinishedWithin(int milliseconds)
{
    State& state = *m_state;
    const QDeadlineTimer deadline(std::max(milliseconds, 0));
    if (!isMainThread()) {
        std::unique_lock lock(state.mutex);
        return state.emptied.wait_for(
            lock, std::chrono::milliseconds(deadline.remainingTime()), [&] { return state.members.empty(); });
    }
    std::unique_lock lock(state.mutex);
    if (state.members.empty())
        return true;
    ++state.mainThreadWaiters;
    lock.unlock();
    // Wakes the waiting loop at the deadline when nothing else does; started again with what is
    // left whenever it has fired, since a timer may fire a little before the deadline.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    lock.lock();
    while (!state.members.empty() && !deadline.hasExpired()) {
        lock.unlock();
        if (!wake.isActive())
            wake.start(int(std::max<qint64>(deadline.remainingTime(), 1)));
        QCoreApplication::processEvents(
            QEventLoop::AllEvents | QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        lock.lock();
    }
    --state.mainThreadWaiters;
    return state.members.empty();
}

void OperationQueue::whenIdle(std::function<void()> callback)
{
    if (!callback)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->members.empty()) {
            m_state->idleCallbacks.push_back(std::move(callback));
            return;
        }
    }
    sharedThreadPool()->start(std::move(callback));
}

QList<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_state->mutex);
    QList<std::shared_ptr<Operation>> result;
    result.reserve(qsizetype(m_state->members.size()));
    for (const State::Member& member : m_state->members)
        result.append(member.operation);
    return result;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->members.size());
}

} // namespace platform
