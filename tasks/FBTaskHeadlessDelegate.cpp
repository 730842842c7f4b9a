/*
 * Each question is answered from inside the status callback, on the worker that is about to wait
 * for it. That works because the task publishes the question's id before it tells its delegate.
 */
#include "tasks/FBTaskHeadlessDelegate.h"

#include "tasks/FBFileManager.h"

FBTaskHeadlessDelegate::FBTaskHeadlessDelegate(FBFileManager& manager)
    : m_manager(manager)
{ }

void FBTaskHeadlessDelegate::taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView)
{
    if (!needsChangeView)
        return;
    const int state = task->state();
    if (state == FBTaskStateConfirming)
        m_manager.skipFBOperation(task, task->questionId());
    else if (FBTaskStateAsks(state))
        m_manager.stopFBOperation(task);
}

void FBTaskHeadlessDelegate::taskDidFinished(const std::shared_ptr<FBTaskOperation>& task, signed char result)
{
    m_manager.FBOperationDidEnd(task, result);
}
