/*
 * Runs FBFileManager on real files in temporary folders and checks its task list, its refusal of
 * duplicates, its quit alert and its undo manager. Tasks run off the test's thread, so heldCopies
 * blocks them inside the copier's write hook, and the test can look at the list while a copy is
 * half done. The hook reads the manager's task count, so its manager pointer must be set before
 * the first task is added. stoppingDelegate works the other way round: it reacts to a conflict
 * from the task's own callbacks and leaves a record the test reads at the end.
 */
#include "platform/UndoManager.h"
#include "tasks/FBFileManager.h"

#include "taskTestFiles.h"
#include "testHelpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Holds every copy step after the first until it is opened or the service lists no task any more
// (a quit or a stop-all empties the list at once), like a disk that is very slow.
class heldCopies {
public:
    FBFileManager* manager = nullptr;

    platform::FileCopier::WriteHook hook()
    {
        return [this](qint64 written) {
            // The first call for a file comes with nothing written and passes, so a held copy
            // already has bytes in its unfinished file.
            if (written == 0)
                return 0;
            std::unique_lock lock(m_mutex);
            // Counts held calls, not tasks, and keeps rising once the gate is open, so a test can
            // rely on a value of 1 only while the first call is still blocked.
            ++m_held;
            m_changed.notify_all();
            // Nothing signals m_changed when the manager's list becomes empty, so the wait wakes
            // every 10 ms to look at the count again. Waiting also releases the mutex, which lets
            // held() and open() in.
            while (!m_open && manager->numberOfFBOperations() > 0)
                m_changed.wait_for(lock, std::chrono::milliseconds(10));
            return 0;
        };
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_held = 0;
};

// Presses key on the quit alert once it is up.
void answerAlertWith(Qt::Key key, QString* text)
{
    // Start this before the call that shows the alert, because that call blocks in the alert's own
    // event loop and only a timer can still act there. The text pointer must stay valid until the
    // timer has fired.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, key, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *text = box->text();
        // The timer is stopped before the key press, so events handled during the press can't run
        // this slot again. It is released with deleteLater because its own signal is still being
        // delivered.
        timer->stop();
        timer->deleteLater();
        QTest::keyClick(box, key);
    });
    timer->start();
}

// Stops each task at its first conflict and drops it from the list at its end.
class stoppingDelegate : public FBTaskOperationDelegate {
public:
    explicit stoppingDelegate(FBFileManager& manager)
        : m_manager(manager)
    { }
    // Guards both lists, which the callbacks fill while the test runs on another thread.
    std::mutex mutex;
    QList<int> results;
    QList<int> states;
    void taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView) override
    {
        if (!needsChangeView)
            return;
        {
            std::lock_guard lock(mutex);
            states.append(task->state());
        }
        // Called with the mutex released: it is not recursive, so a callback made from inside the
        // stop would deadlock.
        if (task->state() == FBTaskStateConfirming)
            m_manager.stopFBOperation(task);
    }
    void taskDidFinished(const std::shared_ptr<FBTaskOperation>& task, signed char result) override
    {
        {
            std::lock_guard lock(mutex);
            results.append(result);
        }
        // The result is stored before the removal, so a test that waits for an empty list finds it
        // there.
        m_manager.removeFBOperation(task);
    }

private:
    FBFileManager& m_manager;
};

const qint64 heldFileBytes = 4 * platform::FileCopier::chunkBytes;

} // namespace

TEST(fileManagerTasks, listsTasksNewestFirstAndRefusesADuplicateCopy)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("src")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    const QByteArray bytes(int(heldFileBytes), 'a');
    ASSERT_TRUE(taskWrite(dir.filePath("src/a"), bytes));
    heldCopies held;
    FBFileManager::Options options;
    options.taskOptions.copy.writeHook = held.hook();
    // The move goes through a copy too, so that it is held like the copy.
    options.taskOptions.deviceOfPath
        = [](const QString& path) -> std::optional<dev_t> { return path.contains(QLatin1String("/src")) ? 2 : 1; };
    FBFileManager manager(options);
    // The hook goes into the options and so exists before the manager; the pointer is filled in
    // here, before a task can call it.
    held.manager = &manager;

    EXPECT_EQ(manager.FBOperationAtIndex(-1), nullptr);
    EXPECT_EQ(manager.FBOperationAtIndex(0), nullptr);
    manager.addCopyFileFrom({ dir.filePath("src/a") }, dir.filePath("out"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return held.held() == 1; }, 30000));
    const auto copy = manager.FBOperationAtIndex(0);
    ASSERT_NE(copy, nullptr);
    manager.addCopyFileFrom({ dir.filePath("src/a") }, dir.filePath("out"));
    EXPECT_EQ(manager.numberOfFBOperations(), 1);
    EXPECT_TRUE(manager.isExistFBTaskCategory(FBTaskCategoryCopy, {}, dir.filePath("out")));

    manager.addMoveFileFrom({ dir.filePath("src/a") }, dir.filePath("out"));
    // The same source and folder are accepted this time because the category differs. The newest
    // task takes index 0 and pushes the copy to 1.
    ASSERT_EQ(manager.numberOfFBOperations(), 2);
    EXPECT_EQ(manager.FBOperationAtIndex(1), copy);
    EXPECT_EQ(manager.FBOperationAtIndex(0)->category(), FBTaskCategoryMove);
    EXPECT_EQ(manager.FBOperationAtIndex(2), nullptr);
    EXPECT_EQ(manager.indexOfFBOperation(copy), 1);

    held.open();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return manager.numberOfFBOperations() == 0; }, 30000));
    EXPECT_EQ(manager.indexOfFBOperation(copy), FBFileManager::notFound);
    EXPECT_EQ(manager.removeFBOperation(copy), FBFileManager::notFound);
    // Whichever came second met the first one's file and was told to skip: nothing was overwritten.
    EXPECT_EQ(taskRead(dir.filePath("out/a")), bytes);
    EXPECT_EQ(taskEntries(dir.filePath("out")), QStringList { "a" });
}

TEST(fileManagerTasks, stoppingATaskThatAsksEndsItWithoutTouchingTheItem)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    ASSERT_TRUE(taskWrite(dir.filePath("a"), "new"));
    ASSERT_TRUE(taskWrite(dir.filePath("out/a"), "old"));
    FBFileManager manager;
    auto delegate = std::make_shared<stoppingDelegate>(manager);
    manager.setTaskDelegate(delegate);
    manager.addCopyFileFrom({ dir.filePath("a") }, dir.filePath("out"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return manager.numberOfFBOperations() == 0; }, 30000));
    // An empty list only says that the task was dropped, so the work itself is waited for before
    // the folder is read.
    ASSERT_TRUE(manager.waitUntilAllFBOperationsFinishedWithin(30000));
    std::lock_guard lock(delegate->mutex);
    EXPECT_TRUE(delegate->states.contains(FBTaskStateConfirming));
    EXPECT_EQ(delegate->results, QList<int> { FBTaskResultCancelled });
    EXPECT_EQ(taskRead(dir.filePath("out/a")), QByteArray("old"));
    EXPECT_EQ(taskEntries(dir.filePath("out")), QStringList { "a" });
}

TEST(fileManagerTasks, quittingAsksThenCancelKeepsTasksAndOkStopsThemLeavingNoPart)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    ASSERT_TRUE(taskWrite(dir.filePath("big"), QByteArray(int(heldFileBytes), 'b')));
    for (const bool unnamed : { true, false }) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "hidden part file");
        heldCopies held;
        FBFileManager::Options options;
        options.taskOptions.copy.writeHook = held.hook();
        options.taskOptions.copy.unnamedTemporaryFile = unnamed;
        FBFileManager manager(options);
        held.manager = &manager;
        manager.addCopyFileFrom({ dir.filePath("big") }, dir.filePath("out"));
        ASSERT_TRUE(tavrintest::waitUntil([&] { return held.held() == 1; }, 30000));

        QString shown;
        // Escape answers no: the call returns false and the copy stays listed, still held in the
        // hook.
        answerAlertWith(Qt::Key_Escape, &shown);
        EXPECT_FALSE(manager.willStopFBOperations());
        EXPECT_EQ(shown, FBFileManager::stopTaskAlertText());
        EXPECT_TRUE(shown.startsWith("Do you want to quit Tavrin 2?\nFile copy/move is progress currently."));
        EXPECT_EQ(manager.numberOfFBOperations(), 1);

        answerAlertWith(Qt::Key_Return, &shown);
        // The gate is never opened here. Stopping empties the list, which ends the hook's loop and
        // lets the copy see that it was stopped.
        EXPECT_TRUE(manager.willStopFBOperations());
        EXPECT_EQ(manager.numberOfFBOperations(), 0);
        // A wait of zero passes only if the call above returned after the work had ended.
        EXPECT_TRUE(manager.waitUntilAllFBOperationsFinishedWithin(0));
        EXPECT_TRUE(taskEntries(dir.filePath("out")).isEmpty());
    }
}

TEST(fileManagerTasks, theUndoManagerMadeOnAWorkerEndsItsGroupsWithTheMainLoopTurn)
{
    std::unique_ptr<FBFileManager> manager;
    // The maker thread is gone after the join, so an undo manager that belonged to it would have
    // no event loop to close its groups.
    std::thread maker([&] { manager = std::make_unique<FBFileManager>(); });
    maker.join();
    platform::UndoManager* undo = manager->undoManager();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->thread(), QApplication::instance()->thread());
    EXPECT_EQ(undo->levelsOfUndo(), FBFileManager::undoLevels);
    QObject target;
    QStringList undone;
    undo->registerUndo(&target, [&] { undone.append("first"); });
    // One turn of the loop closes the group. Without it both actions would share a group, and a
    // single undo would run "second" and "first".
    tavrintest::processEvents();
    undo->registerUndo(&target, [&] { undone.append("second"); });
    tavrintest::processEvents();
    undo->undo();
    EXPECT_EQ(undone, QStringList { "second" });
    EXPECT_TRUE(undo->canUndo());
}
