/*
 * Carries copy and move tasks from request to end. A request that matches no listed task becomes a
 * task that is listed, shown to its delegate and only then queued. When it ends, the task reports
 * back from its worker, the registration of its undo goes to the main thread, and it leaves the
 * list. Answers and stops go the other way, over a background queue, to the task that waits. One
 * lock guards the list, the queue pointer and the delegate, and is released before any wait for
 * tasks, because ending tasks need it.
 */
#include "tasks/FBFileManager.h"

#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "tasks/FBTaskHeadlessDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QThread>

void FBFileManager::setUpTasks()
{
    m_undoManager = std::make_unique<platform::UndoManager>();
    m_undoManager->setLevelsOfUndo(undoLevels);
    // The shared instance may first be made on a worker, whose thread never ends the undo groups'
    // loop turns; the manager lives on the main thread, where it is used.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        m_undoManager->moveToThread(app->thread());
    m_taskDelegate = std::make_shared<FBTaskHeadlessDelegate>(*this);
}

void FBFileManager::tearDownTasks()
{
    // The tasks report to this service until they end.
    cancelAllFBOperations();
    std::unique_lock lock(m_lock);
    if (m_FBOperationQueue) {
        // A task that ends takes m_lock on its worker in removeFBOperation; waiting with the lock
        // held would block that worker and never return.
        lock.unlock();
        m_FBOperationQueue->waitUntilAllOperationsAreFinished();
    }
}

std::shared_ptr<FBTaskOperationDelegate> FBFileManager::taskDelegate() const
{
    std::lock_guard lock(m_lock);
    return m_taskDelegate;
}

void FBFileManager::setTaskDelegate(std::shared_ptr<FBTaskOperationDelegate> delegate)
{
    std::lock_guard lock(m_lock);
    // Null brings the headless delegate back, so a new task always has a receiver.
    m_taskDelegate = delegate ? std::move(delegate) : std::make_shared<FBTaskHeadlessDelegate>(*this);
}

void FBFileManager::addCopyFileFrom(const QStringList& sources, const QString& target)
{
    addTask(FBTaskCategoryCopy, sources, target);
}

void FBFileManager::addMoveFileFrom(const QStringList& sources, const QString& target)
{
    addTask(FBTaskCategoryMove, sources, target);
}

void FBFileManager::addTask(int category, const QStringList& sources, const QString& target)
{
    // The check here and the listing in FBOperationWillStart lock separately. Calling from the
    // main thread alone is what keeps two equal requests from both passing.
    if (isExistFBTaskCategory(category, sources, target))
        return;
    // Only a weak reference is handed over; m_taskDelegate is what keeps the delegate alive on the
    // service's side.
    const std::weak_ptr<FBTaskOperationDelegate> delegate = taskDelegate();
    FBOperationWillStart(category == FBTaskCategoryMove
            ? FBTaskFileOperation::initMoveFromSources(sources, target, delegate, m_taskOptions)
            : FBTaskFileOperation::initCopyFromSources(sources, target, delegate, m_taskOptions));
}

qint64 FBFileManager::numberOfFBOperations() const
{
    std::lock_guard lock(m_lock);
    return m_FBOperationLists.size();
}

std::shared_ptr<FBTaskOperation> FBFileManager::FBOperationAtIndex(qint64 index) const
{
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= m_FBOperationLists.size())
        return nullptr;
    return m_FBOperationLists.at(index);
}

qint64 FBFileManager::indexOfFBOperation(const std::shared_ptr<FBTaskOperation>& task) const
{
    std::lock_guard lock(m_lock);
    const qsizetype index = m_FBOperationLists.indexOf(task);
    return index < 0 ? notFound : qint64(index);
}

qint64 FBFileManager::removeFBOperation(const std::shared_ptr<FBTaskOperation>& task)
{
    // Search and removal share one lock, so the index fits the list as it was just before:
    // removing B from A, B, C gives 1, and C moves up to 1. A task already dropped by
    // cancelAllFBOperations gives notFound.
    std::lock_guard lock(m_lock);
    const qsizetype index = m_FBOperationLists.indexOf(task);
    if (index < 0)
        return notFound;
    m_FBOperationLists.removeAt(index);
    return index;
}

bool FBFileManager::isExistFBTaskCategory(int category, const QStringList& sources, const QString& target) const
{
    if (sources.isEmpty())
        return true;
    // Compared as sets, so order and repeats do not matter: a, b, b equals b, a. A copy and a move
    // of the same sources still differ by category.
    const QSet<QString> asked(sources.cbegin(), sources.cend());
    std::lock_guard lock(m_lock);
    for (const std::shared_ptr<FBTaskOperation>& listed : m_FBOperationLists) {
        const auto* task = dynamic_cast<const FBTaskFileOperation*>(listed.get());
        if (!task || task->category() != category || task->targetFolder() != target)
            continue;
        const QStringList listedSources = task->sourcePaths();
        if (QSet<QString>(listedSources.cbegin(), listedSources.cend()) == asked)
            return true;
    }
    return false;
}

void FBFileManager::FBOperationWillStart(const std::shared_ptr<FBTaskOperation>& task)
{
    if (!task)
        return;
    {
        std::lock_guard lock(m_lock);
        // Listed before it is queued: a short task could otherwise end before it was in the list,
        // and its entry would then never be removed.
        m_FBOperationLists.prepend(task);
    }
    // The new row shows before the task runs (the task window comes forward with it).
    if (const std::shared_ptr<FBTaskOperationDelegate> receiver = task->delegate())
        receiver->taskStatusWasUpdated(task, true);
    std::lock_guard lock(m_lock);
    // There is no queue until the first task, hence the null tests elsewhere in this file. Once
    // made it is kept, which lets the waiting methods use it after releasing the lock.
    if (!m_FBOperationQueue)
        m_FBOperationQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("rupek.tavrin2.fileTasks"));
    m_FBOperationQueue->addOperation(task);
}

qint64 FBFileManager::FBOperationDidEnd(const std::shared_ptr<FBTaskOperation>& task, int result)
{
    if (!task)
        return notFound;
    const int category = task->category();
    // A cancelled task counts too, since it may have created items before it stopped. Other
    // results register no undo.
    if ((result == FBTaskResultFinished || result == FBTaskResultCancelled)
        && (category == FBTaskCategoryCopy || category == FBTaskCategoryMove))
    {
        // The service may be gone by the time the main thread comes to it (tests make their own).
        QPointer<platform::UndoManager> alive(m_undoManager.get());
        // The service owns the undo manager, so a cleared pointer means the service is gone and
        // must not be called. The captured task stays alive after it has left the list.
        platform::postToMainThread([this, alive, task] {
            if (alive)
                prepareUndoFileOperation(task);
        });
    }
    return removeFBOperation(task);
}

bool FBFileManager::needsUserConfirmAtOperation(const std::shared_ptr<FBTaskOperation>& task) const
{
    return task && FBTaskStateAsks(task->state());
}

void FBFileManager::userConfirmedAtFBOperation(
    const std::shared_ptr<FBTaskOperation>& task, quint64 questionId, int fileAction, bool applyAll)
{
    if (!task)
        return;
    // The lambda holds its own reference to the task, so the answer can be delivered even if the
    // task leaves the list first.
    platform::DispatchQueue::global()->async(
        [task, questionId, fileAction, applyAll] { task->unlockUserConfirmed(questionId, fileAction, applyAll); });
}

void FBFileManager::skipFBOperation(const std::shared_ptr<FBTaskOperation>& task, quint64 questionId, bool applyAll)
{
    userConfirmedAtFBOperation(task, questionId, FBFileActionSkip, applyAll);
}

void FBFileManager::stopFBOperation(const std::shared_ptr<FBTaskOperation>& task)
{
    if (!task)
        return;
    // Cancelled first: a task about to ask sees the stop and does not wait.
    task->cancel();
    // No question id is passed, unlike for an answer: a stop releases whichever question is open.
    platform::DispatchQueue::global()->async([task] { task->unlockOpenQuestion(); });
}

void FBFileManager::cancelAllFBOperations()
{
    QList<std::shared_ptr<FBTaskOperation>> tasks;
    {
        std::lock_guard lock(m_lock);
        // The list is emptied at once, but its tasks may still be running. The queue is therefore
        // searched too, so that a second call, such as the one from tearDownTasks, still reaches
        // tasks the first one took off the list; the contains test keeps a task from being stopped
        // twice in one call.
        tasks = std::exchange(m_FBOperationLists, {});
        if (m_FBOperationQueue) {
            for (const std::shared_ptr<platform::Operation>& operation : m_FBOperationQueue->operations()) {
                if (auto task = std::dynamic_pointer_cast<FBTaskOperation>(operation); task && !tasks.contains(task))
                    tasks.append(task);
            }
        }
    }
    for (const std::shared_ptr<FBTaskOperation>& task : std::as_const(tasks))
        stopFBOperation(task);
}

bool FBFileManager::waitUntilAllFBOperationsFinishedWithin(int milliseconds)
{
    platform::OperationQueue* queue = nullptr;
    {
        std::lock_guard lock(m_lock);
        queue = m_FBOperationQueue.get();
    }
    // No queue means no task was ever started, which counts as finished. The wait runs without
    // m_lock, so ending tasks can remove themselves.
    return !queue || queue->waitUntilAllOperationsAreFinishedWithin(milliseconds);
}

QString FBFileManager::stopTaskAlertText()
{
    return QCoreApplication::translate("FBFileManager",
        "Do you want to quit Tavrin 2?\nFile copy/move is progress currently. That file will be corrupted.");
}

bool FBFileManager::showStopFBTaskAlert()
{
    QMessageBox alert(QMessageBox::Warning, QCoreApplication::applicationName(), stopTaskAlertText());
    QPushButton* ok = alert.addButton(QCoreApplication::translate("FBFileManager", "OK"), QMessageBox::AcceptRole);
    QPushButton* cancel
        = alert.addButton(QCoreApplication::translate("FBFileManager", "Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(ok);
    // Escape or closing the window chooses Cancel, while Return chooses OK, the default.
    alert.setEscapeButton(cancel);
    QApplication::beep();
    alert.exec();
    return alert.clickedButton() == ok;
}

bool FBFileManager::willStopFBOperations()
{
    if (!showStopFBTaskAlert())
        return false;
    // Stopped tasks drop their temporary files at their next step; nothing partial is left under a name.
    cancelAllFBOperations();
    // The result is not used: once OK was chosen, quitting goes ahead even if a task is still
    // running after 5000 milliseconds. Cancelling has to come first, or the wait would last as
    // long as the copies themselves, up to that limit.
    waitUntilAllFBOperationsFinishedWithin(quitWaitMilliseconds);
    return true;
}
