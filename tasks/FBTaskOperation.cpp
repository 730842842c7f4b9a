/*
 * The worker calls waitForAnswer, which opens a numbered question, tells the delegate and blocks
 * on the condition lock. Another thread, or the delegate within that call, releases it through
 * unlockUserConfirmed or unlockOpenQuestion, which leave the answer in fields guarded by the same
 * lock. The mutex covers the delegate and the paths and is released before the delegate is called,
 * so a callback can use the task's accessors.
 */
#include "tasks/FBTaskOperation.h"

#include "platform/DispatchQueue.h"

FBTaskOperation::FBTaskOperation(std::weak_ptr<FBTaskOperationDelegate> delegate)
    : m_delegate(std::move(delegate))
{ }

FBTaskOperation::~FBTaskOperation() = default;

std::shared_ptr<FBTaskOperationDelegate> FBTaskOperation::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void FBTaskOperation::setDelegate(std::weak_ptr<FBTaskOperationDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

QString FBTaskOperation::targetFolder() const
{
    std::lock_guard lock(m_mutex);
    return m_targetFolder;
}

void FBTaskOperation::setTargetFolder(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    m_targetFolder = folder;
}

QStringList FBTaskOperation::targetPaths() const
{
    std::lock_guard lock(m_mutex);
    return m_targetPaths;
}

void FBTaskOperation::addTargetPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_targetPaths.append(path);
}

qint64 FBTaskOperation::totalBytesWritten() const
{
    return m_finishedBytes.load() + m_seperateBytesWritten.load();
}

void FBTaskOperation::finishItemBytes()
{
    // The item's bytes leave the running count before they join the finished ones, so a reader
    // in between sees too little, never a count past the total.
    const qint64 item = m_seperateBytesWritten.exchange(0);
    m_finishedBytes += item;
}

void FBTaskOperation::start()
{
    if (isCancelled() && !isExecuting() && !isFinished())
        wasCancelled();
    platform::Operation::start();
}

bool FBTaskOperation::checkOriginalFileSize()
{
    return false;
}

bool FBTaskOperation::changeView()
{
    const auto receiver = delegate();
    if (!receiver)
        return false;
    receiver->taskStatusWasUpdated(std::static_pointer_cast<FBTaskOperation>(shared_from_this()), true);
    return true;
}

bool FBTaskOperation::updateStatus()
{
    const auto receiver = delegate();
    if (!receiver)
        return false;
    receiver->taskStatusWasUpdated(std::static_pointer_cast<FBTaskOperation>(shared_from_this()), false);
    return true;
}

void FBTaskOperation::wasFinishedWithResult(int result)
{
    // Testing and setting in one step lets two threads end the task at once with a single report.
    // The flag is set even without a delegate, so one attached later does not hear of this end.
    if (m_endReported.exchange(true))
        return;
    if (const auto receiver = delegate())
        receiver->taskDidFinished(std::static_pointer_cast<FBTaskOperation>(shared_from_this()), (signed char)(result));
}

void FBTaskOperation::wasCancelled()
{
    wasFinishedWithResult(FBTaskResultCancelled);
}

bool FBTaskOperation::waitForAnswer(signed char state)
{
    m_waitLock.lock();
    const quint64 question = ++m_lastQuestion;
    // The answer starts as "no change": -1 keeps the file action, and the apply-all value is the
    // current one, which unlockOpenQuestion relies on.
    m_answerAction = -1;
    m_answerApplyAll = applyAll();
    // A stop that came before the question could be seen is its answer.
    const bool cancelledMeanwhile = isCancelled();
    if (!cancelledMeanwhile)
        m_openQuestion = question;
    // The condition goes back to 0 before the delegate hears of the question; resetting it later
    // could wipe out an answer given during changeView.
    m_waitLock.unlockWithCondition(0);
    if (cancelledMeanwhile)
        return true;

    setState(state);
    if (!changeView()) {
        m_waitLock.lock();
        m_openQuestion = 0;
        m_waitLock.unlockWithCondition(0);
        return false;
    }
    {
        // The answer comes through other pool work; the pool may lend a thread meanwhile.
        platform::BlockedPoolThreadScope blocked;
        // Passes at once if the answer came during changeView, and returns with the lock held, so
        // the answer fields can be read below.
        m_waitLock.lockWhenCondition(FBTaskAnsweredCondition);
    }
    if (m_answerAction >= 0)
        setFileAction(m_answerAction);
    setApplyAll(m_answerApplyAll);
    m_openQuestion = 0;
    m_waitLock.unlockWithCondition(0);
    return true;
}

bool FBTaskOperation::unlockUserConfirmed(quint64 questionId, int fileAction, bool applyAll)
{
    m_waitLock.lock();
    // Id 0 is refused because m_openQuestion is 0 while nothing is asked and would match. With
    // question 3 open, a press meant for question 2 also ends here, leaving the condition as it
    // was.
    if (questionId == 0 || m_openQuestion.load() != questionId) {
        m_waitLock.unlock();
        return false;
    }
    // The question counts as answered at once: a second press for it finds nothing open.
    m_openQuestion = 0;
    m_answerAction = fileAction;
    m_answerApplyAll = applyAll;
    m_waitLock.unlockWithCondition(FBTaskAnsweredCondition);
    return true;
}

bool FBTaskOperation::unlockOpenQuestion()
{
    // The caller must cancel first. If the worker has not opened its question yet, nothing is
    // released here, but the worker then sees the cancel under this lock and does not wait.
    m_waitLock.lock();
    if (m_openQuestion.load() == 0) {
        m_waitLock.unlock();
        return false;
    }
    m_openQuestion = 0;
    m_answerAction = -1;
    m_waitLock.unlockWithCondition(FBTaskAnsweredCondition);
    return true;
}
