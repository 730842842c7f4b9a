/*
 * Searches a queue for a live operation that already serves a given item or path, and runs a
 * handler once the queue is idle. Both searches walk the list in order and find the subject
 * through the itemOperation interface, so operations without it are passed over. The item search
 * compares identity, while the path search compares normalised text.
 */
#include "items/operationQueueLookups.h"

#include "items/FileListItem.h"
#include "support/textcontroller/textController.h"

#include <typeinfo>

std::shared_ptr<platform::Operation> queuedOperationOfItem(
    const platform::OperationQueue& queue, const std::shared_ptr<void>& item)
{
    if (!item)
        return nullptr;
    for (const std::shared_ptr<platform::Operation>& operation : queue.operations()) {
        // itemOperation is not a base of platform::Operation, so this casts across to another base
        // of the concrete class and gives null if it has none.
        const auto* taking = dynamic_cast<const itemOperation*>(operation.get());
        if (!taking || operation->isCancelled())
            continue;
        // Holding the subject strongly keeps its address from being reused by another object
        // during the comparison.
        const std::shared_ptr<void> subject = taking->item();
        if (subject && subject == item)
            return operation;
    }
    return nullptr;
}

std::shared_ptr<platform::Operation> queuedOperationOfPath(const platform::OperationQueue& queue, const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const QList<std::shared_ptr<platform::Operation>> operations = queue.operations();
    if (operations.isEmpty())
        return nullptr;
    // Normalised once for the whole loop, and only when there is something to compare with.
    const QString normalized = textController::normalizeString(path);
    for (const std::shared_ptr<platform::Operation>& operation : operations) {
        const auto* taking = dynamic_cast<const itemOperation*>(operation.get());
        if (!taking)
            continue;
        const std::shared_ptr<FileListItem> subject = taking->fileListItem();
        // A subclass (a folder-tree node) never stands for the path's plain entry.
        if (!subject || operation->isCancelled())
            continue;
        // typeid on a reference gives the dynamic type, which is what tells a plain entry from a
        // subclass.
        const FileListItem& object = *subject;
        if (typeid(object) != typeid(FileListItem))
            continue;
        if (subject->normalizedFullPath() == normalized)
            return operation;
    }
    return nullptr;
}

bool wasQueuedOperationOfItem(const platform::OperationQueue& queue, const std::shared_ptr<void>& item)
{
    return queuedOperationOfItem(queue, item) != nullptr;
}

bool wasQueuedOperationOfPath(const platform::OperationQueue& queue, const QString& path)
{
    return queuedOperationOfPath(queue, path) != nullptr;
}

void addOperationWithCompletionHandler(platform::OperationQueue& queue,
    const std::shared_ptr<platform::Operation>& operation, std::function<void()> handler)
{
    // The order matters: on an empty queue, a handler set first would be called before the
    // operation had run.
    queue.addOperation(operation);
    setCompletionHandler(queue, std::move(handler));
}

void setCompletionHandler(platform::OperationQueue& queue, std::function<void()> handler)
{
    queue.whenIdle(std::move(handler));
}
