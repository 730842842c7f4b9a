#pragma once

#include "platform/Operation.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// Runs operations on the shared thread pool, at most maxConcurrentOperationCount at a time, each
// once it is ready, in the order they were added. An operation stays a member until it finishes,
// asynchronous ones included. Everything may be called from any thread; operations may finish on
// any thread. A queue destroyed while it still holds operations lets them run to the end.
class OperationQueue {
public:
    static constexpr int defaultMaxConcurrentOperationCount = -1; // no limit

    explicit OperationQueue(const QString& name = QString());
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The queue whose operations start on the main thread, one at a time.
    static OperationQueue& mainQueue();

    QString name() const;
    void setName(const QString& name);

    // A negative count means no limit; 0 starts nothing. The main queue always runs one.
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // Runs this queue's operations on threadCount threads of its own, at the scheduling niceness
    // niceValue (Linux: higher is kinder to other work), instead of the shared pool: the pool's
    // threads all run at normal priority, and thread priorities other than idle do nothing under
    // the normal scheduler. Called once, before any operation is added; later calls are ignored.
    // The threads end once the queue is gone and its operations have finished.
    void useDedicatedThreads(int threadCount, int niceValue);
    // Whether this queue has threads of its own.
    bool hasDedicatedThreads() const;

    // A suspended queue starts nothing new; running operations go on.
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // A null operation, or one already finished or already in a queue, is refused with a warning.
    void addOperation(const std::shared_ptr<Operation>& operation);
    void addOperationWithBlock(std::function<void()> block);

    void cancelAllOperations();

    // Blocks until the queue holds no operation. On the main thread the event loop keeps running
    // (user input excluded), so operations that start or finish there cannot deadlock the wait.
    void waitUntilAllOperationsAreFinished();
    // The same wait, given up after milliseconds; true when the queue holds no operation.
    bool waitUntilAllOperationsAreFinishedWithin(int milliseconds);

    // Calls callback once, on a background thread, when the queue next holds no operation; at once
    // (still on a background thread) when it holds none now. Nothing blocks while waiting.
    void whenIdle(std::function<void()> callback);

    QList<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

private:
    struct State;
    struct MainQueueTag { };
    explicit OperationQueue(MainQueueTag);

    std::shared_ptr<State> m_state;
};

} // namespace platform
