#pragma once

#include "platform/Operation.h"
#include "platform/OperationQueue.h"

#include <QString>

#include <functional>
#include <memory>

class FileListItem;

// An operation that works for one item takes part in the queue lookups below by answering its
// subject. Operations hold their subject weakly: a subject that has gone answers null.
class itemOperation {
public:
    virtual ~itemOperation() = default;
    // The subject as an object identity (any item class).
    virtual std::shared_ptr<void> item() const = 0;
    // The same subject when it is a FileListItem or one of its subclasses; null otherwise.
    virtual std::shared_ptr<FileListItem> fileListItem() const { return nullptr; }
};

// Lookups over a snapshot of a queue's operations, for avoiding duplicate work: the answer is a
// hint, since the operation may start, finish or be cancelled right afterwards. Any thread.

// The first operation, in queue order, that is not cancelled and whose subject is item itself.
std::shared_ptr<platform::Operation> queuedOperationOfItem(
    const platform::OperationQueue& queue, const std::shared_ptr<void>& item);
// The first operation, in queue order, that is not cancelled and whose subject is exactly a
// FileListItem (never a subclass) whose normalised full path equals the composed form of path.
std::shared_ptr<platform::Operation> queuedOperationOfPath(const platform::OperationQueue& queue, const QString& path);
bool wasQueuedOperationOfItem(const platform::OperationQueue& queue, const std::shared_ptr<void>& item);
bool wasQueuedOperationOfPath(const platform::OperationQueue& queue, const QString& path);

// Adds operation, then setCompletionHandler(queue, handler).
void addOperationWithCompletionHandler(platform::OperationQueue& queue,
    const std::shared_ptr<platform::Operation>& operation, std::function<void()> handler);
// Calls handler once, on a background thread, when the queue next holds no operation (at once
// when it holds none now). Operations added meanwhile are waited for too. No thread is held
// while waiting.
void setCompletionHandler(platform::OperationQueue& queue, std::function<void()> handler);
