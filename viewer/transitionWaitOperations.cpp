/*
 * Keeps page turns in order and feeds them one by one to the shared main operation queue. The
 * first addition to an empty list starts a turn, and later ones are started by the reports in
 * didFinishOperation(). Since a turn reports twice, both that method and startOperation() must
 * accept a turn they have already dealt with.
 */
#include "viewer/transitionWaitOperations.h"

#include "platform/OperationQueue.h"
#include "viewer/viewerController.h"

#include <algorithm>

std::shared_ptr<transitionWaitOperations> transitionWaitOperations::initWithViewer(viewerController* viewer)
{
    auto waits = std::make_shared<transitionWaitOperations>();
    waits->m_viewerCtr = viewer;
    return waits;
}


viewerController* transitionWaitOperations::viewerCtr() const
{
    return m_viewerCtr;
}

transitionWaitOperations::~transitionWaitOperations()
{
    if (m_operations) {
        // The weak pointers to this list have expired by now, so cancelled turns cannot report
        // back into it.
        cancelAllOperations();
        m_operations.reset();
    }
    m_viewerCtr = nullptr;
}

void transitionWaitOperations::addTransitionWithIndex(
    qint64 index, bool spread, int transition, int direction, int event, bool isQuickLoading)
{
    if (!m_operations)
        m_operations.emplace();
    m_operations->append(transitionOperation::initTransitionWithViewer(
        m_viewerCtr.data(), weak_from_this(), index, spread, transition, direction, event, isQuickLoading));
    if (m_operations->size() == 1)
        startOperation();
}

void transitionWaitOperations::cancelAllOperations()
{
    if (!m_operations)
        return;
    for (const std::shared_ptr<transitionOperation>& operation : *m_operations)
        operation->cancel();
}

void transitionWaitOperations::didFinishOperation(transitionOperation& operation)
{
    if (m_operations) {
        // Normally the head; a removal there costs nothing however long the list is.
        if (!m_operations->isEmpty() && m_operations->first().get() == &operation) {
            m_operations->removeFirst();
        } else {
            const auto it = std::find_if(m_operations->begin(), m_operations->end(),
                [&operation](const std::shared_ptr<transitionOperation>& held) { return held.get() == &operation; });
            if (it != m_operations->end())
                m_operations->erase(it);
        }
    }
    // With A, B and C waiting, A's first report removes A and queues B. A's second finds no A,
    // sees B already queued and drops it from the list, leaving C. B's first report then queues C.
    startOperation();
}

void transitionWaitOperations::startOperation()
{
    if (!m_operations || m_operations->isEmpty())
        return;
    // A copy of the pointer, so the turn stays alive when the list drops it.
    const std::shared_ptr<transitionOperation> head = m_operations->first();
    platform::OperationQueue& queue = platform::OperationQueue::mainQueue();
    // A member of the main queue until it has finished: a turn already handed over is only dropped here.
    if (queue.operations().contains(std::static_pointer_cast<platform::Operation>(head)))
        m_operations->removeFirst();
    else
        queue.addOperation(head);
}
