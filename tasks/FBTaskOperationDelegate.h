#pragma once

#include <memory>

class FBTaskOperation;

// Hears a file task's progress and its end, on the task's own worker thread; the receiver moves
// any interface work to the main thread. The task window is the delegate of every task.
class FBTaskOperationDelegate {
public:
    virtual ~FBTaskOperationDelegate() = default;

    // The task's progress changed (needsChangeView false), or its state changed so that its row
    // needs another kind of view (true), a question among them.
    virtual void taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView) = 0;
    // The task ended with result 8 (finished) or 9 (cancelled); called once per task.
    virtual void taskDidFinished(const std::shared_ptr<FBTaskOperation>& task, signed char result) = 0;
};
