#pragma once

#include "support/defaultoperation/defaultAsyncBlockOperation.h"

#include <QPointer>
#include <QtGlobal>

#include <memory>

class transitionOperation;
class viewerController;

// What a transition operation tells the wait list that queued it.
class transitionOperationDelegate {
public:
    virtual ~transitionOperationDelegate() = default;
    virtual void didFinishOperation(transitionOperation& operation) = 0;
};

// One animated page turn on the main operation queue: when its turn comes it asks the viewer to
// animate the page and ends when the animation has ended (or at once, without a viewer that has
// finished loading). Its finish is reported to the delegate twice: when the animation ends and
// when the operation completes.
class transitionOperation : public defaultAsyncBlockOperation {
public:
    // A new operation whose work turns the viewer to index; the viewer is held weakly.
    static std::shared_ptr<transitionOperation> initTransitionWithViewer(viewerController* viewer,
        std::weak_ptr<transitionOperationDelegate> delegate, qint64 index, bool spread, int transition, int direction,
        int event, bool isQuickLoading);

    // Tells the delegate, when there still is one, that this turn has finished.
    void finishOperation();
    void completeJob() override;

    std::shared_ptr<transitionOperationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<transitionOperationDelegate> delegate) { m_delegate = std::move(delegate); }

    qint64 index() const { return m_index; }

    // Use initTransitionWithViewer; the work needs the operation's own shared pointer.
    transitionOperation() = default;

private:
    void prepareTransitionBlockWithViewer(viewerController* viewer, qint64 index, bool spread, int transition,
        int direction, int event, bool isQuickLoading);

    std::weak_ptr<transitionOperationDelegate> m_delegate;
    qint64 m_index = 0;
};
