#pragma once

#include <QList>
#include <QString>

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

class OperationQueue;

// A unit of work for an OperationQueue: ready → executing → finished, with a cancelled flag,
// dependencies and a completion callback. Always held by std::shared_ptr: dependencies and
// callbacks that must not keep an operation alive refer to it weakly.
//
// Synchronous operations override main(); the inherited start() runs it and marks the operation
// finished when it returns. Asynchronous operations override start() (and isAsynchronous()),
// mark themselves executing, and mark themselves finished later, from any thread, through
// setExecuting()/setFinished() or their own flags announced with didChangeValueForKey().
//
// Observers hear the keys "isFinished", "isExecuting", "isCancelled" and "isReady" after each
// announced change, on the thread that made it; they may remove themselves or others meanwhile.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    using ObserverToken = quint64;
    using ObserverCallback = std::function<void(Operation& operation, const QString& key)>;

    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs the operation on the calling thread. Called once, by a queue or by hand when ready.
    virtual void start();
    // The work of a synchronous operation; the inherited one does nothing.
    virtual void main();

    virtual bool isReady() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isAsynchronous() const;
    bool isCancelled() const;

    // Sets the cancelled flag (no effect on a finished operation); the work decides what it means.
    virtual void cancel();

    // The operation is not ready until every dependency has finished. A null operation, the
    // operation itself or one that would close a cycle is refused with a warning.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    QList<std::shared_ptr<Operation>> dependencies() const;

    // Called once, on the finishing thread, when the operation becomes finished.
    void setCompletionBlock(std::function<void()> block);
    std::function<void()> completionBlock() const;

    // Calls callback after every announced change of key; returns a token for removeObserver().
    ObserverToken observe(const QString& key, ObserverCallback callback);
    void removeObserver(ObserverToken token);

protected:
    // Announces a change of a key-valued property; observers are told at didChangeValueForKey.
    void willChangeValueForKey(const QString& key) { Q_UNUSED(key); }
    void didChangeValueForKey(const QString& key);

    // The inherited flags behind isExecuting()/isFinished(), each change announced.
    void setExecuting(bool executing);
    void setFinished(bool finished);

private:
    friend class OperationQueue;

    struct Observer {
        QString key;
        std::shared_ptr<ObserverCallback> callback;
    };
    struct Dependency {
        std::shared_ptr<Operation> operation;
        ObserverToken token = 0;
    };

    bool dependsOn(const Operation* operation) const;
    void runCompletionBlockOnce();

    mutable std::mutex m_mutex;
    std::map<ObserverToken, Observer> m_observers;
    ObserverToken m_nextToken = 1;
    std::vector<Dependency> m_dependencies;
    std::function<void()> m_completionBlock;

    std::atomic<bool> m_executing { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_completionBlockRun { false };
    std::atomic<bool> m_enqueued { false };
};

} // namespace platform
