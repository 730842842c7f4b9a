/*
 * Runs file tasks through an FBFileManager with the task window as their delegate, and checks both
 * what the user sees and what is left on disk. A task appears as a row: a progress view while it
 * works, a question on a conflict, a stop alert when it cannot go on. Button clicks and closing
 * the window travel the other way and decide how the task ends. A manual clock controls the
 * window's delays and a gate holds copies between data steps. Tasks finish in their own time, so
 * results are awaited with a limit.
 */
#include "access/CanAccessAtSourcePaths.h"
#include "app/FBTaskNeedsUserConfirmView.h"
#include "app/FBTaskProgressView.h"
#include "app/FBTaskStopAlertView.h"
#include "app/FBTaskTableView.h"
#include "app/FBTaskViewController.h"
#include "app/FBTaskWindow.h"
#include "app/FBTaskWindowController.h"
#include "platform/Coalescer.h"
#include "platform/FileCopier.h"
#include "platform/UndoManager.h"
#include "support/textcontroller/textController.h"
#include "tasks/FBFileManager.h"
#include "tasks/FBTaskFileOperation.h"
#include "tasks/FBTaskRowContent.h"
#include "ui/responderChain.h"

#include "testHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// True only if every byte was accepted: write returns the number of bytes taken, or -1 on an
// error. The file is closed on return, so its content is complete for the next reader.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lets a copy take one data step at a time while the test watches; a stopped task (the service
// lists nothing any more) is let through.
class stepGate {
public:
    // Must be set before the first data step, because the hook reads it without checking for null.
    FBFileManager* manager = nullptr;

    // The returned hook holds the calling copy until a step is allowed, the gate is open or the
    // manager lists no operation. It keeps a pointer to this gate, so the gate must outlive each
    // copy that uses it.
    platform::FileCopier::WriteHook hook()
    {
        return [this](qint64 written) {
            // Nothing has been written yet, so the copy is not held here; the first hold comes
            // with data already written.
            if (written == 0)
                return 0;
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            // The wait wakes every 10 ms because nothing notifies the gate when the number of
            // operations falls to zero.
            while (m_allowed <= 0 && !m_open && manager->numberOfFBOperations() > 0)
                m_changed.wait_for(lock, std::chrono::milliseconds(10));
            --m_waiting;
            // Counted down however the step got through, so steps taken while the gate is open
            // leave a number below zero. open() sets it back to 0; otherwise a later allow(2)
            // could be used up by that debt.
            --m_allowed;
            return 0;
        };
    }
    void allow(int steps)
    {
        std::lock_guard lock(m_mutex);
        m_allowed += steps;
        m_changed.notify_all();
    }
    void open(bool open = true)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_allowed = 0;
        m_changed.notify_all();
    }
    // True while a copy is held. Between two allowed steps this can be true for a moment as well,
    // so a test that needs a certain step must also check the bytes written.
    bool waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }

private:
    // Guards the three values below, which the copy and the test both change; mutable so that
    // waiting() can be const.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_allowed = 0;
    int m_waiting = 0;
    bool m_open = false;
};

// A service with the task window as the delegate of its tasks, on a clock the test moves.
struct taskWindowFixture {
    explicit taskWindowFixture(FBFileManager::Options options = {})
        : manager(std::move(options))
        , clock(std::make_shared<platform::ManualClock>())
        , controller(manager, clock)
    {
        controller.install();
    }
    // Cancels what is left and waits for it, then runs the pending events while the controller
    // still exists to receive them.
    ~taskWindowFixture()
    {
        manager.cancelAllFBOperations();
        manager.waitUntilAllFBOperationsFinishedWithin(30000);
        tavrintest::processEvents();
    }
    // Null when there is no such row; the tests rely on this after a task has ended.
    FBTaskCellView* row(int i) { return controller.taskViewCtr()->viewAtRow(i); }
    // The window may not exist yet before a task needs it, so the pointer is checked first.
    bool windowShown() { return controller.window() && controller.window()->isVisible(); }
    // The kind of row is told by its object name, which equals the identifier of the content it
    // shows. The row is looked up afresh on each try, as its view may be replaced.
    bool waitForRow(const char* identifier)
    {
        return tavrintest::waitUntil(
            [&] { return row(0) && row(0)->objectName() == QLatin1String(identifier); }, 30000);
    }
    // Waits for both conditions, since a count of zero does not by itself show that the window has
    // already been hidden.
    bool waitForNoTask()
    {
        return tavrintest::waitUntil(
            [&] { return manager.numberOfFBOperations() == 0 && !windowShown(); }, 30000);
    }

    // Declared in this order because the controller is built from the manager and the clock; on
    // destruction the controller goes first, while both still exist.
    FBFileManager manager;
    std::shared_ptr<platform::ManualClock> clock;
    FBTaskWindowController controller;
};

TEST(taskWindow, aConflictAsksWithStopFocusedAMomentLaterAndOverwriteReplaces)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("dst")));
    // Different contents on the two sides show afterwards which file survived.
    ASSERT_TRUE(writeFile(dir.filePath("a.jpg"), "new") && writeFile(dir.filePath("dst/a.jpg"), "old"));
    taskWindowFixture f;
    f.manager.addCopyFileFrom({ dir.filePath("a.jpg") }, dir.filePath("dst"));
    ASSERT_TRUE(f.waitForRow(FBTaskRowContent::needsUserConfirmIdentifier));
    EXPECT_TRUE(f.windowShown());
    auto* question = qobject_cast<FBTaskNeedsUserConfirmView*>(f.row(0));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->alertTextField()->text(),
        "An item named \"a.jpg\" already exist in this location. Do you want to overwrite it with the one "
        "you're moving?");
    // With a single source there is nothing to skip to and nothing else to apply the answer to.
    // isVisibleTo asks about the button itself, whether or not the window is on screen.
    EXPECT_FALSE(question->skipButton()->isVisibleTo(question));
    EXPECT_FALSE(question->applyAllCheckBox()->isVisibleTo(question));

    QWidget* window = f.controller.window();
    // Focus moves to Stop 100 ms after the question appears: not at 99, but with the one that
    // follows.
    f.clock->advance(99);
    EXPECT_NE(window->focusWidget(), question->stopButton());
    f.clock->advance(1);
    EXPECT_EQ(window->focusWidget(), question->stopButton());

    QTest::mouseClick(question->overwriteButton(), Qt::LeftButton);
    ASSERT_TRUE(f.waitForNoTask());
    EXPECT_EQ(readFile(dir.filePath("dst/a.jpg")), "new");
    EXPECT_EQ(f.controller.taskViewCtr()->numberOfRowsInTableView(), 0);
    // Waited for separately, because the undo step may be registered only after the task has left
    // the list.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.manager.undoManager()->canUndo(); }));
    EXPECT_EQ(f.manager.undoManager()->undoActionName(), "copy of \"a.jpg\"");
}

TEST(taskWindow, closingTheWindowWhileAskingCancelsAndOverwritesNothing)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("dst")));
    ASSERT_TRUE(writeFile(dir.filePath("a.jpg"), "new") && writeFile(dir.filePath("dst/a.jpg"), "old"));
    taskWindowFixture f;
    f.manager.addCopyFileFrom({ dir.filePath("a.jpg") }, dir.filePath("dst"));
    ASSERT_TRUE(f.waitForRow(FBTaskRowContent::needsUserConfirmIdentifier));
    const std::weak_ptr<FBTaskOperation> task = f.row(0)->objectValue();
    // Closing the window counts as an answer: it cancels the task that is waiting for one.
    f.controller.window()->close();
    ASSERT_TRUE(f.manager.waitUntilAllFBOperationsFinishedWithin(30000));
    ASSERT_TRUE(f.waitForNoTask());
    EXPECT_EQ(readFile(dir.filePath("dst/a.jpg")), "old");
    // Hidden entries are listed too, so a partial file left under a hidden name would be noticed.
    EXPECT_EQ(QDir(dir.filePath("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "a.jpg" });
    EXPECT_EQ(f.controller.taskViewCtr()->numberOfRowsInTableView(), 0);
    EXPECT_EQ(f.row(0), nullptr);
}

// The target cannot take the source (a sparse file larger than the free space): the space alert
// names the target's volume and the item, and Stop ends the task.
TEST(taskWindow, aFullTargetShowsTheSpaceAlert)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("dst")));
    const qint64 available = CanAccessAtSourcePaths::avaliableSizeOfVolumeAtPath(dir.filePath("dst"));
    // Resizing gives the file its length without writing data. The extra 1 GiB (1 << 30 bytes)
    // keeps it larger than the free space even if some is released during the test.
    QFile huge(dir.filePath("huge.cbz"));
    if (available <= 0 || !huge.open(QIODevice::WriteOnly) || !huge.resize(available + (qint64(1) << 30)))
        GTEST_SKIP() << "no sparse file larger than the free space here";
    huge.close();
    taskWindowFixture f;
    f.manager.addCopyFileFrom({ dir.filePath("huge.cbz") }, dir.filePath("dst"));
    ASSERT_TRUE(f.waitForRow(FBTaskRowContent::stopAlertIdentifier));
    auto* alert = qobject_cast<FBTaskStopAlertView*>(f.row(0));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTextField()->text(),
        QStringLiteral("\"%1\" does not have enough space to copy an item named \"huge.cbz\".")
            .arg(CanAccessAtSourcePaths::volumeNameAtPath(dir.filePath("dst"))));
    QTest::mouseClick(alert->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(f.waitForNoTask());
    EXPECT_EQ(QDir(dir.filePath("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// Progress refreshes keep the row's widget; the window hides with the last task and shows again for
// the next; a finished task's late callbacks change nothing.
TEST(taskWindow, progressKeepsTheRowAndTheWindowFollowsTheTasks)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("dst")));
    // With steps of 64 KiB, each file below takes four of them: 4 * 65536 = 262144 bytes.
    const qint64 chunk = 64 * 1024;
    ASSERT_TRUE(writeFile(dir.filePath("big.cbz"), QByteArray(int(4 * chunk), 'b')));
    ASSERT_TRUE(writeFile(dir.filePath("next.cbz"), QByteArray(int(4 * chunk), 'n')));
    // Declared before the fixture and so destroyed after it: the fixture's destructor may still be
    // waiting for a copy that calls the hook.
    stepGate gate;
    FBFileManager::Options options;
    options.taskOptions.copy.chunkBytes = chunk;
    options.taskOptions.copy.writeHook = gate.hook();
    taskWindowFixture f(options);
    // The hook had to go into the options before the manager existed, so the gate learns of the
    // manager only now, ahead of the first copy.
    gate.manager = &f.manager;

    f.manager.addCopyFileFrom({ dir.filePath("big.cbz") }, dir.filePath("dst"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return gate.waiting(); }, 30000));
    ASSERT_TRUE(f.waitForRow(FBTaskRowContent::progressIdentifier));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.windowShown(); }, 30000));
    // A QPointer turns null when its widget is deleted, which later proves that the finished
    // task's row is gone.
    const QPointer<FBTaskCellView> first = f.row(0);
    auto* progress = qobject_cast<FBTaskProgressView*>(first.data());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(first->objectName(), "taskProgressView");
    // A shared pointer keeps the task alive past its end, so that the late callbacks below have a
    // real task to pass.
    const std::shared_ptr<FBTaskOperation> task = first->objectValue();
    ASSERT_NE(task, nullptr);
    gate.allow(2);
    // Held at the fourth step: two more chunks written, shown by the same row.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return gate.waiting() && task->totalBytesWritten() >= 3 * chunk; }, 30000));
    const QString expected = textController::sizeStringFromSize(task->totalBytesWritten()) + QLatin1Char('/')
        + textController::sizeStringFromSize(4 * chunk);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return progress->informationField()->text() == expected; }, 30000))
        << progress->informationField()->text().toStdString();
    EXPECT_EQ(f.row(0), first.data());
    EXPECT_EQ(progress->fileNameField()->text(), "big.cbz");
    EXPECT_EQ(progress->progressIndicator()->maximum(), 100);
    // With three of the four chunks written this is 196608 * 100 / 262144 = 75.
    EXPECT_EQ(progress->progressIndicator()->value(), int(task->totalBytesWritten() * 100 / (4 * chunk)));

    gate.open();
    ASSERT_TRUE(f.waitForNoTask());
    EXPECT_TRUE(first.isNull());
    // The count is taken after the task has ended; both late calls, with false and with true, must
    // leave it as it is.
    const qint64 refreshes = f.controller.refreshCount();
    f.controller.taskWasRefreshed(task, false);
    f.controller.taskWasRefreshed(task, true);
    EXPECT_EQ(f.controller.refreshCount(), refreshes);
    EXPECT_FALSE(f.windowShown());
    EXPECT_EQ(f.row(0), nullptr);

    // Closed again so that the second copy is held long enough for its window to be seen.
    gate.open(false);
    f.manager.addCopyFileFrom({ dir.filePath("next.cbz") }, dir.filePath("dst"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.windowShown() && gate.waiting(); }, 30000));
    gate.open();
    ASSERT_TRUE(f.waitForNoTask());
    EXPECT_EQ(readFile(dir.filePath("dst/next.cbz")), QByteArray(int(4 * chunk), 'n'));
}

// Rows shown without a running task: the prepare display and the texts of every alert.
TEST(taskWindow, rowsShowThePrepareDisplayAndTheAlerts)
{
    tavrintest::BuildTreeTempDir dir;
    FBFileManager manager;
    // Created but never handed to the manager, so it stays in its first state and the row shows
    // the prepare text.
    const auto copy = FBTaskFileOperation::initCopyFromSources({ dir.filePath("a.jpg") }, dir.path(), {});
    FBTaskProgressView progress(manager);
    progress.setObjectValue(copy);
    EXPECT_EQ(progress.fileNameField()->text(), "a.jpg");
    EXPECT_EQ(progress.informationField()->text(), "Prepare copy...");
    // In Qt a progress bar whose minimum and maximum are both 0 shows a busy indicator, which fits
    // a task whose size is not yet known.
    EXPECT_EQ(progress.progressIndicator()->maximum(), 0);

    const auto move = FBTaskFileOperation::initMoveFromSources({ dir.filePath("b.png") }, dir.path(), {});
    // The state is set by hand, so the alert for a failed move can be checked without making a
    // move fail.
    move->setState(FBTaskStateFailed);
    FBTaskStopAlertView alert(manager);
    alert.setObjectValue(move);
    EXPECT_EQ(alert.alertTextField()->text(),
        "The Tavrin can't complete the operation because an item named \"b.png\" can't be move.");
    EXPECT_FALSE(alert.skipButton()->isVisibleTo(&alert));
}

TEST(taskWindow, undoAndRedoInTheTaskWindowUseTheServicesManager)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("red.png"), "red"));
    taskWindowFixture f;
    ASSERT_TRUE(f.manager.renameFrom(dir.filePath("red.png"), dir.filePath("renamed.png")));
    tavrintest::processEvents();
    // A bare action is enough: the controller takes the command from the action name property and
    // writes the title into the action's text.
    QAction item;
    item.setProperty(responderChain::actionNameProperty, QStringLiteral("undo:"));
    EXPECT_TRUE(f.controller.validateMenuItem(&item));
    EXPECT_EQ(item.text(), "Undo Rename");
    f.controller.performAction(QStringLiteral("undo:"), &item);
    EXPECT_EQ(readFile(dir.filePath("red.png")), "red");
    item.setProperty(responderChain::actionNameProperty, QStringLiteral("redo:"));
    EXPECT_TRUE(f.controller.validateMenuItem(&item));
    EXPECT_EQ(item.text(), "Redo Rename");
    // The one rename has been undone, so nothing is left to undo: the item is refused and its
    // title loses the action name.
    item.setProperty(responderChain::actionNameProperty, QStringLiteral("undo:"));
    EXPECT_FALSE(f.controller.validateMenuItem(&item));
    EXPECT_EQ(item.text(), "Undo");
}

} // namespace
