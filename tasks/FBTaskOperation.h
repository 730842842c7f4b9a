#pragma once

#include "platform/ConditionLock.h"
#include "platform/Operation.h"
#include "tasks/FBTaskCodes.h"
#include "tasks/FBTaskOperationDelegate.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

// The base of the queued file tasks: an operation on a worker thread of the file service's queue
// that carries the state its row shows, counts the bytes it wrote, and stops to wait for the user
// when a conflict or a failure needs an answer.
//
// Every value the worker and the answering threads share is atomic or held under the task's mutex.
// Each question the worker asks gets a fresh id; an answer names the id it answers, and one for
// another (older) question is dropped, so a late or second press never releases a later question.
// The decision travels with the answer through the gate.
class FBTaskOperation : public platform::Operation {
public:
    static constexpr qint64 unmeasuredSize = 9223372036854775807LL;

    explicit FBTaskOperation(std::weak_ptr<FBTaskOperationDelegate> delegate);
    ~FBTaskOperation() override;

    std::shared_ptr<FBTaskOperationDelegate> delegate() const;
    void setDelegate(std::weak_ptr<FBTaskOperationDelegate> delegate);

    int category() const { return m_category.load(); }
    void setCategory(int category) { m_category = category; }
    int fileAction() const { return m_fileAction.load(); }
    void setFileAction(int action) { m_fileAction = action; }
    bool showSkip() const { return m_showSkip.load(); }
    void setShowSkip(bool show) { m_showSkip = show; }
    bool showApplyAll() const { return m_showApplyAll.load(); }
    void setShowApplyAll(bool show) { m_showApplyAll = show; }
    bool applyAll() const { return m_applyAll.load(); }
    void setApplyAll(bool applyAll) { m_applyAll = applyAll; }
    signed char state() const { return m_state.load(); }
    void setState(signed char state) { m_state = state; }
    int FBExitCode() const { return m_FBExitCode.load(); }
    void setFBExitCode(int code) { m_FBExitCode = code; }

    QString targetFolder() const;
    void setTargetFolder(const QString& folder);
    // The paths the task created, in the order it created them.
    QStringList targetPaths() const;
    void addTargetPath(const QString& path);

    qint64 originalFileSize() const { return m_originalFileSize.load(); }
    void setOriginalFileSize(qint64 size) { m_originalFileSize = size; }
    qint64 seperateBytesWritten() const { return m_seperateBytesWritten.load(); }
    void setSeperateBytesWritten(qint64 bytes) { m_seperateBytesWritten = bytes; }
    // The bytes of the finished items plus those of the item being copied.
    qint64 totalBytesWritten() const;
    // Sets the bytes of the finished items.
    void setTotalBytesWritten(qint64 bytes) { m_finishedBytes = bytes; }
    // Adds the item just done to the finished bytes, once, and starts the next item at 0.
    void finishItemBytes();

    // A task cancelled before its turn still reports its end (9), so that it leaves the list.
    void start() override;

    // Measures the sources; false ends the task as cancelled. The base measures nothing.
    virtual bool checkOriginalFileSize();
    // Tells the delegate that the row needs another view (changeView) or a refresh (updateStatus);
    // false without a delegate.
    bool changeView();
    bool updateStatus();
    // Reports the task's end to the delegate; only the first report of a task goes out.
    void wasFinishedWithResult(int result);
    void wasCancelled();
    bool didReportEnd() const { return m_endReported.load(); }

    // Coalesced progress for the row that shows the task: true when this call raised the "refresh
    // pending" flag (the caller posts one refresh), false while a refresh is pending already. The
    // refresh clears the flag before it reads the counters, so the last progress is never lost.
    bool markRefreshPending() { return !m_refreshPending.exchange(true); }
    void clearRefreshPending() { m_refreshPending = false; }

    // The id of the question the task waits on, 0 when none: a row shows it and answers it.
    quint64 questionId() const { return m_openQuestion.load(); }
    // Delivers an answer to question questionId: the decision (fileAction 0, 1 or 2, or -1 to keep
    // the current one) and whether it applies to every later conflict. Dropped (false) when the task
    // does not wait on that question any more.
    bool unlockUserConfirmed(quint64 questionId, int fileAction, bool applyAll);
    // Releases whatever question the task waits on, keeping its decision; for a stop after cancel().
    bool unlockOpenQuestion();

protected:
    // Sets state, shows its question and waits for the answer, which then holds in fileAction and
    // applyAll. False when nobody can answer (no delegate): then nothing was waited for. A task
    // cancelled before it could wait does not wait.
    bool waitForAnswer(signed char state);

private:
    std::weak_ptr<FBTaskOperationDelegate> m_delegate;
    mutable std::mutex m_mutex;
    QString m_targetFolder;
    QStringList m_targetPaths;

    std::atomic<int> m_category { FBTaskCategoryCopy };
    std::atomic<int> m_fileAction { FBFileActionAsk };
    std::atomic<bool> m_showSkip { false };
    std::atomic<bool> m_showApplyAll { false };
    std::atomic<bool> m_applyAll { false };
    std::atomic<signed char> m_state { FBTaskStateQueued };
    std::atomic<int> m_FBExitCode { 0 };
    std::atomic<qint64> m_originalFileSize { unmeasuredSize };
    std::atomic<qint64> m_seperateBytesWritten { 0 };
    std::atomic<qint64> m_finishedBytes { 0 };
    std::atomic<bool> m_endReported { false };
    std::atomic<bool> m_refreshPending { false };

    // The answer gate: condition FBTaskAnsweredCondition once the open question has its answer.
    platform::ConditionLock m_waitLock { 0 };
    std::atomic<quint64> m_openQuestion { 0 };
    quint64 m_lastQuestion = 0; // under m_waitLock
    int m_answerAction = -1; // under m_waitLock
    bool m_answerApplyAll = false; // under m_waitLock
};
