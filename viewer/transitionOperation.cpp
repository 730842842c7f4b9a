/*
 * Wraps one page turn in an asynchronous operation. The factory stores the delegate and index,
 * then installs a work block that asks the viewer to animate. When the animation reports back, the
 * block renews the viewer's information if the turn was really shown, tells the delegate, and
 * calls done to release the queue.
 */
#include "viewer/transitionOperation.h"

#include "viewer/viewerController.h"

std::shared_ptr<transitionOperation> transitionOperation::initTransitionWithViewer(viewerController* viewer,
    std::weak_ptr<transitionOperationDelegate> delegate, qint64 index, bool spread, int transition, int direction,
    int event, bool isQuickLoading)
{
    // The shared pointer must exist before the block is prepared, because shared_from_this() has
    // no owner to return inside a constructor.
    auto operation = std::make_shared<transitionOperation>();
    operation->m_delegate = std::move(delegate);
    operation->m_index = index;
    operation->prepareTransitionBlockWithViewer(viewer, index, spread, transition, direction, event, isQuickLoading);
    return operation;
}

void transitionOperation::prepareTransitionBlockWithViewer(
    viewerController* viewer, qint64 index, bool spread, int transition, int direction, int event, bool isQuickLoading)
{
    QPointer<viewerController> target(viewer);
    // Weak: a turn that never starts must not keep itself alive through its own work.
    std::weak_ptr<transitionOperation> weakSelf = std::static_pointer_cast<transitionOperation>(shared_from_this());
    prepareBlock([target, weakSelf, index, spread, transition, direction, event, isQuickLoading](doneBlock done) {
        // Both ways out of the block pass through here. The delegate hears first, so it can queue
        // the next turn while this one still occupies the queue.
        auto finish = [weakSelf, done] {
            if (std::shared_ptr<transitionOperation> self = weakSelf.lock())
                self->finishOperation();
            done();
        };
        if (!target || !target->isCompleteLoading()) {
            finish();
            return;
        }
        target->transitionAtIndex(
            index, spread, transition, direction, isQuickLoading, [target, index, event, finish](bool animated) {
                // NO: the animation was abandoned (page view or viewer gone); nothing is renewed.
                if (animated && target)
                    target->renewViewerInformationAtIndex(index, event);
                finish();
            });
    });
}

void transitionOperation::finishOperation()
{
    if (std::shared_ptr<transitionOperationDelegate> delegate = m_delegate.lock())
        delegate->didFinishOperation(*this);
}

void transitionOperation::completeJob()
{
    // Completing twice must not send another report; dropping the delegate afterwards closes that
    // path for good.
    if (isFinished())
        return;
    finishOperation();
    m_delegate.reset();
    defaultAsyncBlockOperation::completeJob();
}
