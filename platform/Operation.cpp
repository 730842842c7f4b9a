/*
 * Moves a unit of work from waiting to finished and tells observers about the steps. The state
 * lives in atomic flags, while observers, dependencies and the completion block share one mutex,
 * which is released before a callback runs or another operation is called. The setters store a
 * flag, then announce its key. Announcing the finish runs the completion block first and the
 * observers after it; dependents listen there and re-announce their own readiness, which lets a
 * queue look at them again.
 */
#include "platform/Operation.h"

#include <QDebug>
#include <QLatin1String>

#include <algorithm>

namespace platform {

namespace {

// Observers are matched by the text of these keys. OperationQueue.cpp has its own copies of two of
// them, so the spellings must stay equal.
const QString finishedKey = QStringLiteral("isFinished");
const QString executingKey = QStringLiteral("isExecuting");
const QString cancelledKey = QStringLiteral("isCancelled");
const QString readyKey = QStringLiteral("isReady");

} // namespace

Operation::Operation() = default;

// Each entry still owns its dependency, so the pointer is valid here. A callback already under way
// in a dependency finds its weak reference expired and does nothing.
Operation::~Operation()
{
    // Dependencies outlive this object only through their own owners; stop hearing from them.
    for (const Dependency& dependency : m_dependencies)
        dependency.operation->removeObserver(dependency.token);
}

void Operation::start()
{
    if (isFinished() || isExecuting())
        return;
    // Tested before m_started is set, so a refused start can be repeated once the dependencies
    // have finished.
    if (!isReady()) {
        qWarning("platform::Operation::start: the operation is not ready; its dependencies have not finished");
        return;
    }
    // Lets one of several racing callers through. It also covers the moment between
    // setExecuting(false) and setFinished(true), when both flags tested above are false.
    if (m_started.exchange(true))
        return;
    // Cancelled before starting: main() is skipped, but finishing is still announced, so
    // dependents and queues are not left waiting.
    if (isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    main();
    setExecuting(false);
    setFinished(true);
}

void Operation::main() { }

bool Operation::isReady() const
{
    if (isCancelled())
        return true;
    // The copies keep each dependency alive while it is asked, even if another thread removes it.
    // An empty list counts as ready.
    std::vector<std::shared_ptr<Operation>> dependencies;
    {
        std::lock_guard lock(m_mutex);
        for (const Dependency& dependency : m_dependencies)
            dependencies.push_back(dependency.operation);
    }
    return std::all_of(dependencies.begin(), dependencies.end(),
        [](const std::shared_ptr<Operation>& operation) { return operation->isFinished(); });
}

bool Operation::isExecuting() const
{
    return m_executing.load();
}

bool Operation::isFinished() const
{
    return m_finished.load();
}

bool Operation::isAsynchronous() const
{
    return false;
}

bool Operation::isCancelled() const
{
    return m_cancelled.load();
}

void Operation::cancel()
{
    // The exchange lets only the first cancel announce anything. A running main() is not
    // interrupted; it has to check isCancelled() itself.
    if (isFinished() || m_cancelled.exchange(true))
        return;
    willChangeValueForKey(cancelledKey);
    didChangeValueForKey(cancelledKey);
    // A cancelled operation is ready at once, so a queue can start it and let it finish.
    willChangeValueForKey(readyKey);
    didChangeValueForKey(readyKey);
}

// Searches depth first through indirect dependencies: if A waits for B and B for C, A depends on
// C. addDependency refuses cycles, which is what lets the recursion end.
bool Operation::dependsOn(const Operation* operation) const
{
    std::vector<std::shared_ptr<Operation>> dependencies;
    {
        std::lock_guard lock(m_mutex);
        for (const Dependency& dependency : m_dependencies)
            dependencies.push_back(dependency.operation);
    }
    for (const std::shared_ptr<Operation>& dependency : dependencies) {
        if (dependency.get() == operation || dependency->dependsOn(operation))
            return true;
    }
    return false;
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation)
{
    if (!operation || operation.get() == this || operation->dependsOn(this)) {
        qWarning("platform::Operation::addDependency: refused a null, self or cyclic dependency");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        for (const Dependency& dependency : m_dependencies) {
            if (dependency.operation == operation)
                return;
        }
    }
    // A strong reference would form a ring, since this operation owns the dependency whose
    // observer would own it.
    std::weak_ptr<Operation> weakSelf = weak_from_this();
    const ObserverToken token = operation->observe(finishedKey, [weakSelf](Operation& dependency, const QString&) {
        if (!dependency.isFinished())
            return;
        if (std::shared_ptr<Operation> self = weakSelf.lock()) {
            // Announced for each dependency that finishes, so with two of them the first
            // announcement comes while isReady() is still false; listeners must ask again.
            self->willChangeValueForKey(readyKey);
            self->didChangeValueForKey(readyKey);
        }
    });
    std::lock_guard lock(m_mutex);
    m_dependencies.push_back({ operation, token });
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation)
{
    Dependency removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_dependencies.begin(), m_dependencies.end(),
            [&](const Dependency& dependency) { return dependency.operation == operation; });
        if (it == m_dependencies.end())
            return;
        removed = *it;
        m_dependencies.erase(it);
    }
    removed.operation->removeObserver(removed.token);
    // Removing the last unfinished dependency can make the operation ready, and no other event
    // would tell the queue.
    willChangeValueForKey(readyKey);
    didChangeValueForKey(readyKey);
}

QList<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    QList<std::shared_ptr<Operation>> result;
    for (const Dependency& dependency : m_dependencies)
        result.append(dependency.operation);
    return result;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(block);
}

std::function<void()> Operation::completionBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_completionBlock;
}

Operation::ObserverToken Operation::observe(const QString& key, ObserverCallback callback)
{
    // Tokens count from 1, so 0 matches no observer and removing it does nothing.
    if (!callback)
        return 0;
    std::lock_guard lock(m_mutex);
    const ObserverToken token = m_nextToken++;
    m_observers.emplace(token, Observer { key, std::make_shared<ObserverCallback>(std::move(callback)) });
    return token;
}

void Operation::removeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

void Operation::didChangeValueForKey(const QString& key)
{
    if (key == finishedKey && isFinished())
        runCompletionBlockOnce();

    // Tokens are collected in ascending order, so observers are called in order of registration.
    // If observer 1 removes observer 2, the lookup skips 2 and goes on to 3.
    std::vector<ObserverToken> tokens;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, observer] : m_observers) {
            if (observer.key == key)
                tokens.push_back(token);
        }
    }
    // Each observer is looked up again just before its call, so one removed meanwhile is skipped.
    for (ObserverToken token : tokens) {
        std::shared_ptr<ObserverCallback> callback;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_observers.find(token);
            if (it == m_observers.end())
                continue;
            callback = it->second.callback;
        }
        (*callback)(*this, key);
    }
}

void Operation::runCompletionBlockOnce()
{
    if (m_completionBlockRun.exchange(true))
        return;
    std::function<void()> block;
    {
        std::lock_guard lock(m_mutex);
        // Moved out so that whatever the block captured is released after the call;
        // completionBlock() returns empty from here on.
        block = std::move(m_completionBlock);
        m_completionBlock = nullptr;
    }
    if (block)
        block();
}

void Operation::setExecuting(bool executing)
{
    if (m_executing.load() == executing)
        return;
    willChangeValueForKey(executingKey);
    m_executing.store(executing);
    didChangeValueForKey(executingKey);
}

void Operation::setFinished(bool finished)
{
    if (m_finished.load() == finished)
        return;
    willChangeValueForKey(finishedKey);
    // Stored before the announcement because observers read isFinished() again and ignore the call
    // if it is still false.
    m_finished.store(finished);
    didChangeValueForKey(finishedKey);
}

} // namespace platform
