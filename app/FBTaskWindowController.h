#pragma once

#include "platform/Coalescer.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QPointer>

#include <atomic>
#include <memory>

class FBFileManager;
class FBTaskOperation;
class FBTaskOperationDelegate;
class FBTaskViewController;
class FBTaskWindow;

namespace platform {
class UndoManager;
}

// The task window's controller and, through install(), the delegate of every new file task: the
// tasks' callbacks arrive on their workers, look nothing up but the task's flag and post to the main
// thread without waiting; there rows are refreshed, reloaded when a row needs another kind, and
// removed at a task's end, after its undo was registered. Progress is coalesced per task: while a
// refresh is pending no other is posted, so a fast copy costs at most one refresh per loop turn.
//
// The window is made with the first task, shown when a task is added and hidden when the last row
// goes; closing it stops every task. Undo and Redo in it use the file service's manager.
class FBTaskWindowController : public tavoDefaultTypeWindowController {
    Q_OBJECT
public:
    explicit FBTaskWindowController(
        FBFileManager& manager, std::shared_ptr<platform::Clock> clock = platform::Clock::system(),
        QObject* parent = nullptr);
    // Gives the tasks back to the service's own delegate when this one is installed.
    ~FBTaskWindowController() override;

    // Becomes the delegate of the tasks the service makes from now on.
    void install();
    std::shared_ptr<FBTaskOperationDelegate> taskDelegate() const { return m_delegate; }

    FBTaskViewController* taskViewCtr() const { return m_taskViewCtr; }
    // The window, made on first use.
    FBTaskWindow* taskWindow();

    void windowDidLoad() override;
    void addTaskViewToMainView();
    void reload();
    void addNewTaskInView(const std::shared_ptr<FBTaskOperation>& task);
    void removeTaskInViewAtIndex(qint64 index);
    void updateTaskInViewAtRow(qint64 row);
    // The task's refresh or change of kind, on the main thread; nothing for a task that ended.
    void taskWasRefreshed(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView);
    void resizeWindow();
    void windowWillClose();
    platform::UndoManager* windowWillReturnUndoManager() const;

    // The refreshes of rows the main thread made for progress (a counter for measurements).
    qint64 refreshCount() const { return m_refreshCount; }

    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    FBFileManager& m_manager;
    FBTaskViewController* m_taskViewCtr = nullptr;
    std::shared_ptr<FBTaskOperationDelegate> m_delegate;
    qint64 m_refreshCount = 0;
};
