#pragma once

#include "viewer/transitionOperation.h"

#include <QList>
#include <QPointer>
#include <QtGlobal>

#include <memory>
#include <optional>

class viewerController;

// A viewer's animated page turns waiting to be handed to the main operation queue. The queue runs
// one operation at a time on the main thread, and an asynchronous one occupies it until it has
// finished, so the turns run strictly one after another in the order they were added. Main thread
// only.
class transitionWaitOperations : public transitionOperationDelegate,
                                 public std::enable_shared_from_this<transitionWaitOperations> {
public:
    static std::shared_ptr<transitionWaitOperations> initWithViewer(viewerController* viewer);
    ~transitionWaitOperations() override;

    void addTransitionWithIndex(
        qint64 index, bool spread, int transition, int direction, int event, bool isQuickLoading);
    // Cancels every turn still in the wait list.
    void cancelAllOperations();
    void didFinishOperation(transitionOperation& operation) override;
    // Hands the head of the wait list to the main operation queue, or drops it when it is there.
    void startOperation();
    bool hasOperation() const { return m_operations && !m_operations->isEmpty(); }

    QList<std::shared_ptr<transitionOperation>> operations() const
    {
        return m_operations.value_or(QList<std::shared_ptr<transitionOperation>>());
    }
    viewerController* viewerCtr() const;
    transitionWaitOperations() = default;

private:
    // Made at the first addition.
    std::optional<QList<std::shared_ptr<transitionOperation>>> m_operations;
    QPointer<viewerController> m_viewerCtr;
};
