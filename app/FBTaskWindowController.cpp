/*
 * Carries the tasks' callbacks to the main thread and turns them into changes of rows and window.
 * The delegate posts refreshes and ends; the controller then finds the task's row by its place in
 * the file manager's list and refreshes, reloads or removes it. The list reports a changed size
 * back, and the window follows it up to the height of the screen. Undo and Redo are tried on the
 * file manager's undo manager before the base class gets the action.
 */
#include "app/FBTaskWindowController.h"

#include "app/FBTaskViewController.h"
#include "app/FBTaskWindow.h"
#include "app/resizeWindowForContentSize.h"
#include "platform/MainThread.h"
#include "tasks/FBFileManager.h"
#include "ui/undoMenuCommands.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>

namespace {

// The tasks' delegate: worker-side half of the controller. It holds the controller weakly and only
// ever uses it on the main thread.
class taskWindowDelegate : public FBTaskOperationDelegate {
public:
    taskWindowDelegate(FBFileManager& manager, FBTaskWindowController* controller)
        : m_manager(manager)
        , m_controller(controller)
    { }

    void taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView) override
    {
        if (!task)
            return;
        // Progress posts only when no refresh of this task is pending; the refresh reads the latest
        // counters when it runs.
        if (!needsChangeView && !task->markRefreshPending())
            return;
        // The posted call carries its own weak pointer to the controller and a shared one to the
        // task. It needs nothing of the delegate, and the task lives at least until the call has
        // run.
        QPointer<FBTaskWindowController> controller = m_controller;
        platform::postToMainThread([controller, task, needsChangeView] {
            // Cleared before the row is refreshed, so progress that arrives during the refresh can
            // post another one instead of being lost.
            if (!needsChangeView)
                task->clearRefreshPending();
            if (controller)
                controller->taskWasRefreshed(task, needsChangeView);
        });
    }

    void taskDidFinished(const std::shared_ptr<FBTaskOperation>& task, signed char result) override
    {
        // The manager is told of the end here, on the calling thread, before the removal is
        // posted. An index of notFound means there is no row to take away, and nothing is posted.
        const qint64 index = m_manager.FBOperationDidEnd(task, result);
        if (index == FBFileManager::notFound)
            return;
        QPointer<FBTaskWindowController> controller = m_controller;
        platform::postToMainThread([controller, index] {
            if (controller)
                controller->removeTaskInViewAtIndex(index);
        });
    }

private:
    FBFileManager& m_manager;
    QPointer<FBTaskWindowController> m_controller;
};

// The most of the screen's height the window takes before its list scrolls.
int availableHeightFor(const QWidget* window)
{
    // A null window or one without a screen falls back to the primary screen. With no screen at
    // all the result is 0, which makes resizeWindow() leave out its cap.
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 0;
}

} // namespace

FBTaskWindowController::FBTaskWindowController(
    FBFileManager& manager, std::shared_ptr<platform::Clock> clock, QObject* parent)
    : tavoDefaultTypeWindowController(parent)
    , m_manager(manager)
{
    m_taskViewCtr = new FBTaskViewController(manager, std::move(clock), this);
    m_delegate = std::make_shared<taskWindowDelegate>(manager, this);
}

FBTaskWindowController::~FBTaskWindowController()
{
    // The delegate is taken out only while it is still the installed one, so another that has
    // replaced it stays.
    if (m_manager.taskDelegate() == m_delegate)
        m_manager.setTaskDelegate(nullptr);
}

void FBTaskWindowController::install()
{
    m_manager.setTaskDelegate(m_delegate);
}

FBTaskWindow* FBTaskWindowController::taskWindow()
{
    if (!window())
        setWindow(new FBTaskWindow);
    // The cast, like the one in windowDidLoad(), relies on the window being an FBTaskWindow, as
    // the one set here is.
    return static_cast<FBTaskWindow*>(window());
}

void FBTaskWindowController::windowDidLoad()
{
    tavoDefaultTypeWindowController::windowDidLoad();
    auto* own = static_cast<FBTaskWindow*>(window());
    own->setFrameAutosaveName(QString::fromLatin1(FBTaskWindow::frameName));
    own->setWillClose([this] { windowWillClose(); });
    // No menu bar here: the window answers Undo and Redo itself.
    addUndoShortcuts(own, this, [this](const QString& name, QAction* action) { performAction(name, action); });
    addTaskViewToMainView();
    // A list measured before this handler was set reported its size to nobody, so resizeWindow()
    // is called once directly afterwards.
    m_taskViewCtr->setContentSizeChanged([this] { resizeWindow(); });
    resizeWindow();
}

void FBTaskWindowController::addTaskViewToMainView()
{
    if (window() && m_taskViewCtr->view())
        window()->setCentralWidget(m_taskViewCtr->view());
}

void FBTaskWindowController::reload()
{
    m_taskViewCtr->reload();
}

void FBTaskWindowController::addNewTaskInView(const std::shared_ptr<FBTaskOperation>& task)
{
    if (!task)
        return;
    FBTaskWindow* own = taskWindow();
    reload();
    // Only a hidden window is shown and raised; one already on screen is not brought forward again
    // at each change. The count is tested after the reload because the list may be empty by then.
    if (m_manager.numberOfFBOperations() > 0 && !own->isVisible()) {
        own->show();
        own->raise();
    }
}

void FBTaskWindowController::removeTaskInViewAtIndex(qint64 index)
{
    if (index != FBFileManager::notFound)
        m_taskViewCtr->removeTaskAtRow(index);
    // The manager's count decides, not the number of rows, so the window stays as long as a task
    // is still listed.
    if (m_manager.numberOfFBOperations() == 0 && window())
        window()->hide();
}

void FBTaskWindowController::updateTaskInViewAtRow(qint64 row)
{
    if (row != FBFileManager::notFound)
        m_taskViewCtr->updateTaskAtRow(row);
}

void FBTaskWindowController::taskWasRefreshed(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView)
{
    // A task that ended has its row taken away by its end; its late callbacks change nothing.
    if (!task || task->didReportEnd())
        return;
    const qint64 row = m_manager.indexOfFBOperation(task);
    if (needsChangeView) {
        if (row == FBFileManager::notFound)
            reload();
        else
            addNewTaskInView(task);
        // A change of kind goes through addNewTaskInView(), not just reload(), so that a hidden
        // window comes back, for instance when a task begins to ask a question. These changes are
        // not counted as refreshes.
        return;
    }
    ++m_refreshCount;
    if (row == FBFileManager::notFound)
        reload();
    else
        updateTaskInViewAtRow(row);
}

void FBTaskWindowController::resizeWindow()
{
    if (!window())
        return;
    QSize size = m_taskViewCtr->preferredContentSize();
    // The window's title bar and borders are taken off the screen's height. With 1000 available, a
    // frame of 628 and a content height of 600 the cap is 972, so a list of 1200 gets 972 and
    // scrolls.
    const int cap = availableHeightFor(window()) - (window()->frameGeometry().height() - window()->height());
    if (cap > 0)
        size.setHeight(std::min(size.height(), cap));
    resizeWindowForContentSize(this, QSizeF(size), 0);
}

void FBTaskWindowController::windowWillClose()
{
    // Cancelling comes first, so the reload shows whatever the manager lists after it.
    m_manager.cancelAllFBOperations();
    reload();
}

platform::UndoManager* FBTaskWindowController::windowWillReturnUndoManager() const
{
    return m_manager.undoManager();
}

bool FBTaskWindowController::respondsToAction(const QString& name) const
{
    return isUndoMenuAction(name) || tavoDefaultTypeWindowController::respondsToAction(name);
}

void FBTaskWindowController::performAction(const QString& name, QAction* sender)
{
    // A false result means the name was not handled as an undo action, and the base class gets it.
    if (!performUndoMenuAction(name, windowWillReturnUndoManager()))
        tavoDefaultTypeWindowController::performAction(name, sender);
}

bool FBTaskWindowController::validateMenuItem(QAction* item)
{
    const QString name = item ? item->property(responderChain::actionNameProperty).toString() : QString();
    if (isUndoMenuAction(name))
        return validateUndoMenuItem(item, windowWillReturnUndoManager());
    return tavoDefaultTypeWindowController::validateMenuItem(item);
}
