/*
 * Runs FBTaskFileOperation on the test's own thread against real files and checks its copy names,
 * questions, progress, failures and moves. The scripted delegate records each state the task shows
 * and answers its questions from a background queue, since the task's thread is busy until the
 * callback returns and then waits for the answer. Most cases are rows of one table: a row builds a
 * folder, names sources and target, scripts the answers, may add hooks, and checks the outcome,
 * while a shared loop runs the task and looks for leftover temporary files. Full disks, other
 * devices and refused permissions are simulated through the options' hooks and the shared
 * permission tester.
 */
#include "platform/DispatchQueue.h"
#include "platform/PermissionTester.h"
#include "tasks/FBTaskFileOperation.h"

#include "taskTestFiles.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct stat taskStat(const QString& path)
{
    // Zeroed because the result of lstat is ignored: a missing path yields mode 0 and fails the
    // type and mode checks. lstat describes a link itself, not what it points to.
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// An answer to one question: a decision and apply-to-all, or a stop.
struct taskAnswer {
    int action = FBFileActionSkip;
    bool applyAll = false;
    // When set, the action and apply-to-all are ignored and the task is cancelled.
    bool stop = false;
};

// Answers questions as its script says (by default: skip conflicts, stop on the rest), from a
// background queue like the real rows, and records what the task showed.
class scriptedTaskDelegate : public FBTaskOperationDelegate {
public:
    // Runs on the task's thread before the answer is queued, so a test can change the disk at
    // exactly the moment a question is open. Left empty, the default answers apply.
    std::function<taskAnswer(FBTaskOperation& task, int state)> decide;
    // Gets the updates that need no change of view; these are not recorded in states.
    std::function<void(FBTaskOperation& task)> onProgress;
    // Answers each question this many times (a second press of the same button).
    int presses = 1;

    mutable std::mutex mutex;
    QList<int> states;
    // The file name of the current source for each conflict, in the order asked, so tests can
    // check both how often and about what the user was asked.
    QStringList asked;
    QList<int> results;

    void taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView) override
    {
        if (!needsChangeView) {
            if (onProgress)
                onProgress(*task);
            return;
        }
        const int state = task->state();
        {
            std::lock_guard lock(mutex);
            states.append(state);
            if (state == FBTaskStateConfirming) {
                const auto* file = dynamic_cast<const FBTaskFileOperation*>(task.get());
                // The callback hands over the base type, so the source path needs a cast; another
                // kind of task would add an empty string and keep the count right.
                asked.append(file ? QFileInfo(file->currentSourcePath()).fileName() : QString());
            }
        }
        if (!FBTaskStateAsks(state))
            return;
        // Without a script a conflict is skipped, and any other question, such as a failure or a
        // missing permission, stops the task. That is why rows without a script end as cancelled
        // after an error.
        const taskAnswer answer = decide
            ? decide(*task, state)
            : (state == FBTaskStateConfirming ? taskAnswer {} : taskAnswer { 0, false, true });
        // Taken while this question is open. A late second press still carries this number, so the
        // task can tell it from an answer to the next question.
        const quint64 question = task->questionId();
        for (int press = 0; press < presses; ++press) {
            // The lambda holds its own shared pointer, so a press that runs after the task has
            // ended still finds a live object.
            platform::DispatchQueue::global()->async([task, answer, question] {
                if (answer.stop) {
                    // The cancel must come before the release, so that the waiting task wakes up
                    // and finds itself cancelled.
                    task->cancel();
                    task->unlockOpenQuestion();
                } else {
                    task->unlockUserConfirmed(question, answer.action, answer.applyAll);
                }
            });
        }
    }
    void taskDidFinished(const std::shared_ptr<FBTaskOperation>&, signed char result) override
    {
        std::lock_guard lock(mutex);
        results.append(result);
    }
    bool showed(int state) const
    {
        std::lock_guard lock(mutex);
        return states.contains(state);
    }
};

// Runs the task on this thread; its one reported result (or -1).
int runFileTask(const std::shared_ptr<FBTaskFileOperation>& task, const scriptedTaskDelegate& delegate)
{
    // Returns only when the task has ended, which is why the result can be read right after it.
    task->start();
    std::lock_guard lock(delegate.mutex);
    // No report and a double report both give -1, so a task that ends twice can't pass on the
    // strength of its first result.
    return delegate.results.size() == 1 ? delegate.results.first() : -1;
}

// A permission tester that refuses writing to one folder (the tests run with every permission).
class refusingWriteTester : public platform::PermissionTester {
public:
    // The refused folder must be given as a clean path, because it is compared with the cleaned
    // form of each path asked about.
    explicit refusingWriteTester(QString refused)
        : m_refused(std::move(refused))
    { }
    bool isReadableFileAtPath(const QString& path) override { return m_system.isReadableFileAtPath(path); }
    bool isWritableFileAtPath(const QString& path) override
    {
        // Only this exact folder is refused, not what lies inside it; the rest gets the system's
        // real answer.
        return QDir::cleanPath(path) != m_refused && m_system.isWritableFileAtPath(path);
    }
    bool isDeletableFileAtPath(const QString& path) override { return m_system.isDeletableFileAtPath(path); }

private:
    QString m_refused;
    platform::SystemPermissionTester m_system;
};

} // namespace

TEST(fileTaskNames, copyNamesFollowTheRule)
{
    // With the 7 bytes of " copy.1" this would be 257 bytes, over the limit of 255. The expected
    // name keeps 235 letters and comes to 242.
    const QString long250(250, QLatin1Char('n'));
    // Each character takes 3 bytes. 82 of them make 246, or 253 with " copy.1", while 83 would
    // make 256, so the cut has to count bytes and fall between characters.
    const QString multiByte = QString(84, QChar(0x3042)); // 252 UTF-8 bytes
    struct row {
        QString name;
        int n;
        QString expected;
    };
    // The number goes before the extension. A leading dot does not start an extension, so
    // ".hidden" gets its number at the end, just as "Book" does.
    const QList<row> rows {
        { "notes.txt", 1, "notes copy.1.txt" },
        { "notes.txt", 2, "notes copy.2.txt" },
        { "Book", 1, "Book copy.1" },
        { ".hidden", 1, ".hidden copy.1" },
        { long250, 1, QString(235, QLatin1Char('n')) + " copy.1" },
        { multiByte, 1, QString(82, QChar(0x3042)) + " copy.1" },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        const QString name = FBTaskFileOperation::copyNameForName(r.name, r.n);
        EXPECT_EQ(name, r.expected);
        // The file system's limit counts UTF-8 bytes, not characters.
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

TEST(fileTaskOperation, aTaskCancelledBeforeItStartsEndsAtOnceWithoutMeasuring)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(taskWrite(dir.filePath("a"), "a"));
    auto delegate = std::make_shared<scriptedTaskDelegate>();
    // The target folder is never made; the cancelled task must end before it looks at it.
    auto task = FBTaskFileOperation::initCopyFromSources({ dir.filePath("a") }, dir.path() + "/out", delegate);
    task->cancel();
    EXPECT_EQ(runFileTask(task, *delegate), FBTaskResultCancelled);
    EXPECT_TRUE(delegate->states.isEmpty());
    // Still the unmeasured mark, which shows that the sources were not walked.
    EXPECT_EQ(task->originalFileSize(), FBTaskOperation::unmeasuredSize);
    // A task reports its end once: this later result is dropped and the list below keeps its
    // single entry.
    task->wasFinishedWithResult(FBTaskResultFinished);
    EXPECT_EQ(delegate->results, QList<int> { FBTaskResultCancelled });
}

TEST(fileTaskOperation, eachQuestionTakesOnlyItsOwnAnswer)
{
    // Two conflicts; every answer is pressed twice. The second press of the first answer must not
    // release the second question, which is asked and answered on its own.
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    for (const char* name : { "a", "b" }) {
        ASSERT_TRUE(taskWrite(dir.filePath(name), "new"));
        ASSERT_TRUE(taskWrite(dir.filePath(QStringLiteral("out/") + name), "old"));
    }
    auto delegate = std::make_shared<scriptedTaskDelegate>();
    delegate->presses = 2;
    // Counts the questions, not the presses: decide runs once per question and its answer is then
    // sent twice.
    int question = 0;
    delegate->decide = [&](FBTaskOperation&, int) {
        // Replace the first, skip the second.
        return taskAnswer { ++question == 1 ? FBFileActionReplace : FBFileActionSkip };
    };
    auto task = FBTaskFileOperation::initCopyFromSources(
        { dir.filePath("a"), dir.filePath("b") }, dir.filePath("out"), delegate);
    EXPECT_EQ(runFileTask(task, *delegate), FBTaskResultFinished);
    EXPECT_EQ(delegate->asked.size(), 2);
    // The order of the two questions is not assumed; the name asked about first is the one that
    // was replaced.
    EXPECT_EQ(taskRead(dir.filePath("out/") + delegate->asked.at(0)), QByteArray("new"));
    // If the second press of Replace had released this question, the file would read "new".
    EXPECT_EQ(taskRead(dir.filePath("out/") + delegate->asked.at(1)), QByteArray("old"));
}

TEST(fileTaskOperation, progressCountsFinishedItemsAndTheRunningOne)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    // Three chunks per file, so progress is reported in the middle of a file and not only at its
    // end.
    const int size = 3 * int(platform::FileCopier::chunkBytes);
    for (const char* name : { "1", "2", "3" })
        ASSERT_TRUE(taskWrite(dir.filePath(name), QByteArray(size, name[0])));
    auto delegate = std::make_shared<scriptedTaskDelegate>();
    std::shared_ptr<FBTaskFileOperation> task;
    bool consistent = true;
    qint64 highestBeforeLast = 0;
    delegate->onProgress = [&](FBTaskOperation& t) {
        const auto& file = static_cast<FBTaskFileOperation&>(t);
        if (t.state() != FBTaskStateCopying)
            return;
        const QStringList done = t.targetPaths();
        // Finished files count in full and the running one by what it has written so far. With two
        // files done and one chunk of the third, that is 2 * 3 + 1 = 7 chunks.
        const qint64 expected = qint64(done.size()) * size + t.seperateBytesWritten();
        consistent = consistent && t.totalBytesWritten() == expected;
        // Keeps the highest total seen before the third file was listed as finished.
        if (done.size() < 3)
            highestBeforeLast = std::max(highestBeforeLast, t.totalBytesWritten());
        Q_UNUSED(file);
    };
    task = FBTaskFileOperation::initCopyFromSources(
        { dir.filePath("1"), dir.filePath("2"), dir.filePath("3") }, dir.filePath("out"), delegate);
    EXPECT_EQ(runFileTask(task, *delegate), FBTaskResultFinished);
    EXPECT_TRUE(consistent);
    EXPECT_EQ(task->originalFileSize(), 3 * size);
    EXPECT_EQ(task->totalBytesWritten(), 3 * size);
    EXPECT_LE(highestBeforeLast, 3 * size);
    // More than two whole files before the third was done can only come from counting the bytes of
    // the running one.
    EXPECT_GT(highestBeforeLast, 2 * size);
}

namespace {

// One row of the copy and move table.
struct fileTaskRow {
    const char* name;
    // Runs before the task is made, in a temporary folder that belongs to this row alone.
    std::function<void(const tavrintest::BuildTreeTempDir& dir)> setUp;
    QStringList sources; // relative to the temp folder
    QString target; // relative to the temp folder
    int category = FBTaskCategoryCopy;
    // Left empty, the delegate's default applies: skip conflicts and stop on other questions.
    std::function<taskAnswer(FBTaskOperation&, int state)> decide;
    // Called before the task exists, because the options are needed to make it. The task pointer
    // is still empty at that time, so a hook may keep its address but must not use it until the
    // copy runs.
    std::function<void(FBTaskFileOperation::Options& options, const tavrintest::BuildTreeTempDir& dir,
        std::shared_ptr<FBTaskFileOperation>* task)>
        hooks;
    int result = FBTaskResultFinished;
    // Runs after the task has ended and before the temporary folder goes away.
    std::function<void(
        const tavrintest::BuildTreeTempDir& dir, const scriptedTaskDelegate& delegate, const FBTaskFileOperation& task)>
        check;
};

taskAnswer replaceAnswer(FBTaskOperation&, int)
{
    // Apply-to-all stays off, so a further conflict would be asked about again.
    return taskAnswer { FBFileActionReplace };
}

// The devices of two folders of one file system, made to look apart.
std::function<std::optional<dev_t>(const QString&)> twoDevices(const QString& otherRoot)
{
    // A plain text prefix decides: paths that start with otherRoot are on device 2, the rest on
    // device 1. The numbers only have to differ.
    return [otherRoot](const QString& path) -> std::optional<dev_t> { return path.startsWith(otherRoot) ? 2 : 1; };
}

bool noTemporaryLeft(const QString& folder)
{
    for (const QString& name : taskEntries(folder)) {
        if (name.startsWith(platform::FileCopier::temporaryPrefix()) || name.startsWith(".tavoAside"))
            return false;
        // Links to folders are not entered. One row copies a tree with a link to "..", and
        // following it would lead this search round in circles.
        if (QFileInfo(folder + "/" + name).isDir() && !QFileInfo(folder + "/" + name).isSymLink()
            && !noTemporaryLeft(folder + "/" + name))
            return false;
    }
    return true;
}

} // namespace

TEST(fileTask, copiesAndMovesRealFolders)
{
    using dirT = tavrintest::BuildTreeTempDir;
    const QString longName(250, QLatin1Char('L'));
    // " copy.1" brings this to 251 bytes, close to the limit of 255 though it has only 91
    // characters.
    const QString nearLimit = QString(80, QChar(0x3042)) + ".txt"; // 244 UTF-8 bytes
    const QList<fileTaskRow> rows {
        { "a copy into its own folder takes the next free number",
            [](const dirT& d) {
                // Number 1 is already taken for notes.txt but not for Book, so the two sources end
                // up with different numbers: "notes copy.2.txt" and "Book copy.1".
                taskWrite(d.filePath("notes.txt"), "notes");
                ::chmod(QFile::encodeName(d.filePath("notes.txt")).constData(), 0604);
                taskWrite(d.filePath("notes copy.1.txt"), "first copy");
                QDir().mkpath(d.filePath("Book/inner"));
            },
            { "notes.txt", "Book" }, ".", FBTaskCategoryCopy, {}, {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                EXPECT_EQ(taskRead(d.filePath("notes copy.2.txt")), QByteArray("notes"));
                // 0604 is an unusual mode, so finding it on the copy shows that it was carried
                // over and not just set by default.
                EXPECT_EQ(taskStat(d.filePath("notes copy.2.txt")).st_mode & 0777, 0604u);
                EXPECT_EQ(taskRead(d.filePath("notes copy.1.txt")), QByteArray("first copy"));
                EXPECT_TRUE(QFileInfo(d.filePath("Book copy.1/inner")).isDir());
                EXPECT_TRUE(delegate.asked.isEmpty());
            } },
        { "a long name is shortened before its number",
            [longName](const dirT& d) { taskWrite(d.filePath(longName), "long"); }, { longName }, ".",
            FBTaskCategoryCopy, {}, {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate&, const FBTaskFileOperation&) {
                EXPECT_EQ(taskRead(d.filePath(QString(235, QLatin1Char('L')) + " copy.1")), QByteArray("long"));
            } },
        { "a multi-byte name near the limit still fits",
            [nearLimit](const dirT& d) { taskWrite(d.filePath(nearLimit), "jp"); }, { nearLimit }, ".",
            FBTaskCategoryCopy, {}, {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate&, const FBTaskFileOperation& task) {
                ASSERT_EQ(task.targetPaths().size(), 1);
                const QString made = QFileInfo(task.targetPaths().first()).fileName();
                EXPECT_LE(made.toUtf8().size(), 255);
                EXPECT_TRUE(made.endsWith(" copy.1.txt"));
                EXPECT_EQ(taskRead(d.filePath(made)), QByteArray("jp"));
            } },
        { "with every number taken the user is asked and overwrite leaves the item",
            [](const dirT& d) {
                // All of the numbers from 1 to 100 are taken, so the task gives up numbering and
                // asks about the original name. Source and target are then the same file, and
                // Replace must not destroy it.
                taskWrite(d.filePath("x.txt"), "mine");
                for (int n = 1; n <= 100; ++n)
                    taskWrite(d.filePath(QStringLiteral("x copy.%1.txt").arg(n)), "taken");
            },
            { "x.txt" }, ".", FBTaskCategoryCopy, replaceAnswer, {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                EXPECT_EQ(delegate.asked, QStringList { "x.txt" });
                EXPECT_EQ(taskRead(d.filePath("x.txt")), QByteArray("mine"));
                // The original and its 100 numbered neighbours: nothing was added or lost.
                EXPECT_EQ(taskEntries(d.path()).size(), 101);
            } },
        { "conflicts are asked first, the new item comes last",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                for (const char* n : { "a", "b", "c" })
                    taskWrite(d.filePath(n), "new");
                // "a" and "c" are in conflict and "b" is not. The sources list "b" in the middle,
                // yet it has to wait until both questions are answered.
                taskWrite(d.filePath("out/a"), "old");
                taskWrite(d.filePath("out/c"), "old");
            },
            { "a", "b", "c" }, "out", FBTaskCategoryCopy,
            [](FBTaskOperation& task, int) {
                // Nothing new has arrived while conflicts are asked.
                EXPECT_FALSE(QFileInfo::exists(task.targetFolder() + "/b"));
                return taskAnswer {};
            },
            {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                EXPECT_EQ(delegate.asked.size(), 2);
                EXPECT_EQ(taskRead(d.filePath("out/b")), QByteArray("new"));
                EXPECT_EQ(taskRead(d.filePath("out/a")), QByteArray("old"));
            } },
        { "skip with apply-to-all asks once",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                for (const char* n : { "a", "b", "c" }) {
                    taskWrite(d.filePath(n), "new");
                    taskWrite(d.filePath(QStringLiteral("out/") + n), "old");
                }
            },
            { "a", "b", "c" }, "out", FBTaskCategoryCopy,
            [](FBTaskOperation&, int) {
                // The second value is apply-to-all, so the first answer also settles the other two
                // conflicts.
                return taskAnswer { FBFileActionSkip, true };
            },
            {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation& task) {
                EXPECT_EQ(delegate.asked.size(), 1);
                EXPECT_TRUE(task.showApplyAll());
                for (const char* n : { "a", "b", "c" })
                    EXPECT_EQ(taskRead(d.filePath(QStringLiteral("out/") + n)), QByteArray("old"));
            } },
        { "replace merges a folder into the existing one",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("Book"));
                QDir().mkpath(d.filePath("out/Book"));
                // "x" is in both folders, "y" only in the source and "z" only in the target, so
                // the result shows what a merge does with each.
                taskWrite(d.filePath("Book/x"), "new x");
                taskWrite(d.filePath("Book/y"), "new y");
                taskWrite(d.filePath("out/Book/x"), "old x");
                taskWrite(d.filePath("out/Book/z"), "old z");
            },
            { "Book" }, "out", FBTaskCategoryCopy,
            [](FBTaskOperation& task, int) {
                const auto& file = static_cast<FBTaskFileOperation&>(task);
                // Replace on the folder means going into it, not overwriting what it holds: "x"
                // inside still gets a question of its own, and it is skipped here.
                return taskAnswer { file.currentSourcePath().endsWith("/Book") ? FBFileActionReplace
                                                                               : FBFileActionSkip };
            },
            {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                EXPECT_EQ(delegate.asked, (QStringList { "Book", "x" }));
                // "z" survives because a copy merges. The move on one device further down replaces
                // the whole folder instead.
                EXPECT_EQ(taskEntries(d.filePath("out/Book")), (QStringList { "x", "y", "z" }));
                EXPECT_EQ(taskRead(d.filePath("out/Book/x")), QByteArray("old x"));
                EXPECT_EQ(taskRead(d.filePath("out/Book/y")), QByteArray("new y"));
            } },
        { "a skipped folder copies nothing of it",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("Book"));
                QDir().mkpath(d.filePath("out/Book"));
                // "y" has no counterpart in the target, so it would arrive if the skip covered
                // only the folder entry and not its contents.
                taskWrite(d.filePath("Book/y"), "new y");
            },
            { "Book" }, "out", FBTaskCategoryCopy, {}, {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate&, const FBTaskFileOperation&) {
                EXPECT_TRUE(taskEntries(d.filePath("out/Book")).isEmpty());
            } },
        { "a tree with a FIFO, a link loop and hidden files copies whole with its times",
            [](const dirT& d) {
                // Opening the pipe to read it could block for ever, and following the links would
                // fail on the loop or lead back up the tree, so these items have to be recreated
                // as what they are.
                QDir().mkpath(d.filePath("tree/sub"));
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("tree/sub/.hidden"), "h");
                ::mkfifo(QFile::encodeName(d.filePath("tree/pipe")).constData(), 0600);
                ::symlink("loop-b", QFile::encodeName(d.filePath("tree/loop-a")).constData());
                ::symlink("loop-a", QFile::encodeName(d.filePath("tree/loop-b")).constData());
                ::symlink("..", QFile::encodeName(d.filePath("tree/sub/up")).constData());
                ::setxattr(
                    QFile::encodeName(d.filePath("tree/sub/.hidden")).constData(), "user.xdg.tags", "blue", 4, 0);
                // The times are set last, since adding entries to the folder would renew them. The
                // copy faces the same order: the folder's time must be set after its contents are
                // in place.
                const struct timespec times[2] = { { 1300000000, 0 }, { 1300000000, 0 } };
                ::utimensat(AT_FDCWD, QFile::encodeName(d.filePath("tree/sub")).constData(), times, 0);
            },
            { "tree" }, "out", FBTaskCategoryCopy, {}, {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate&, const FBTaskFileOperation&) {
                EXPECT_EQ(taskEntries(d.filePath("out/tree")), (QStringList { "loop-a", "loop-b", "pipe", "sub" }));
                EXPECT_TRUE(S_ISFIFO(taskStat(d.filePath("out/tree/pipe")).st_mode));
                // Qt returns the target as an absolute path, so a relative link copied unchanged
                // points into the new tree.
                EXPECT_EQ(QFile::symLinkTarget(d.filePath("out/tree/loop-a")), d.filePath("out/tree/loop-b"));
                EXPECT_TRUE(S_ISLNK(taskStat(d.filePath("out/tree/sub/up")).st_mode));
                EXPECT_EQ(taskRead(d.filePath("out/tree/sub/.hidden")), QByteArray("h"));
                EXPECT_EQ(taskStat(d.filePath("out/tree/sub")).st_mtim.tv_sec, 1300000000);
                char tag[16];
                const ssize_t n = ::getxattr(QFile::encodeName(d.filePath("out/tree/sub/.hidden")).constData(),
                    "user.xdg.tags", tag, sizeof tag);
                // The attribute is compared only when it can be read; on a file system without
                // user attributes the call gives a negative number.
                if (n >= 0) {
                    EXPECT_EQ(QByteArray(tag, n), QByteArray("blue"));
                }
            } },
        { "a folder copied into itself is refused", [](const dirT& d) { QDir().mkpath(d.filePath("Book/inner")); },
            { "Book" }, "Book/inner", FBTaskCategoryCopy, {}, {}, FBTaskResultCancelled,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                // The failure is shown as a question, which the default script answers with a
                // stop; hence the cancelled result. Without the refusal the copy would keep
                // meeting its own output inside the source.
                EXPECT_TRUE(delegate.showed(FBTaskStateFailed));
                EXPECT_TRUE(taskEntries(d.filePath("Book/inner")).isEmpty());
            } },
        { "a full disk ends the task and leaves no part",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("a"), QByteArray(3 * int(platform::FileCopier::chunkBytes), 'a'));
            },
            { "a" }, "out", FBTaskCategoryCopy, {},
            [](FBTaskFileOperation::Options& o, const dirT&, std::shared_ptr<FBTaskFileOperation>*) {
                // The hook returns an errno value, with 0 meaning carry on. The error starts only
                // after some bytes are written, so there is an unfinished file to clean up.
                o.copy.writeHook = [](qint64 written) { return written > 0 ? ENOSPC : 0; };
            },
            FBTaskResultCancelled,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation& task) {
                EXPECT_TRUE(delegate.showed(FBTaskStateFailed));
                // The errno from the hook reaches the task's exit code unchanged.
                EXPECT_EQ(task.FBExitCode(), ENOSPC);
                EXPECT_TRUE(taskEntries(d.filePath("out")).isEmpty());
            } },
        { "a stop during a long copy ends as cancelled without an alert",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("a"), QByteArray(4 * int(platform::FileCopier::chunkBytes), 'a'));
            },
            { "a" }, "out", FBTaskCategoryCopy, {},
            [](FBTaskFileOperation::Options& o, const dirT&, std::shared_ptr<FBTaskFileOperation>* task) {
                // Captures the address of the loop's task variable, which is filled in after this
                // hook is made and before the first write.
                o.copy.writeHook = [task](qint64 written) {
                    if (written > 0)
                        (*task)->cancel();
                    return 0;
                };
            },
            FBTaskResultCancelled,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                // A stop by the user is not an error, so no failure may be shown although the copy
                // was broken off.
                EXPECT_FALSE(delegate.showed(FBTaskStateFailed));
                EXPECT_TRUE(taskEntries(d.filePath("out")).isEmpty());
            } },
        { "a name taken during the copy is asked about and keeps its bytes",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("a"), QByteArray(3 * int(platform::FileCopier::chunkBytes), 'a'));
            },
            { "a" }, "out", FBTaskCategoryCopy, {},
            [](FBTaskFileOperation::Options& o, const dirT& d, std::shared_ptr<FBTaskFileOperation>*) {
                const QString target = d.filePath("out/a");
                o.copy.writeHook = [target](qint64 written) {
                    // The foreign file appears after the check for conflicts has passed. The test
                    // for existence makes sure it is written only once.
                    if (written > 0 && !QFileInfo::exists(target))
                        taskWrite(target, "theirs");
                    return 0;
                };
            },
            FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                // The conflict is found when the finished copy should take its name. It is asked
                // about like any other, and the default skip leaves the foreign bytes alone.
                EXPECT_EQ(delegate.asked, QStringList { "a" });
                EXPECT_EQ(taskEntries(d.filePath("out")), QStringList { "a" });
                EXPECT_EQ(taskRead(d.filePath("out/a")), QByteArray("theirs"));
            } },
        { "a source gone before its turn is left out",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("a"), "a");
                taskWrite(d.filePath("b"), "b");
                taskWrite(d.filePath("out/a"), "old");
            },
            { "a", "b" }, "out", FBTaskCategoryCopy,
            [](FBTaskOperation& task, int) {
                // Runs while the question about "a" is open. "b" is still waiting for its turn
                // then, because conflicts come first.
                QFile::remove(QFileInfo(task.targetFolder()).absolutePath() + "/b");
                return taskAnswer {};
            },
            {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate&, const FBTaskFileOperation&) {
                // The missing source counts as nothing to do: no failure is expected and the task
                // ends as finished.
                EXPECT_EQ(taskEntries(d.filePath("out")), QStringList { "a" });
            } },
        { "the target folder removed during the task ends it",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("a"), "a");
                taskWrite(d.filePath("b"), "b");
                taskWrite(d.filePath("out/a"), "old");
            },
            { "a", "b" }, "out", FBTaskCategoryCopy,
            [](FBTaskOperation& task, int state) {
                // The folder goes away only at the conflict. The failure that follows raises a
                // second question, and that one is answered with a stop.
                if (state == FBTaskStateConfirming)
                    QDir(task.targetFolder()).removeRecursively();
                return state == FBTaskStateConfirming ? taskAnswer {} : taskAnswer { 0, false, true };
            },
            {}, FBTaskResultCancelled,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                EXPECT_TRUE(delegate.showed(FBTaskStateFailed));
                // The task must not make the folder again by itself, and the sources stay where
                // they were.
                EXPECT_FALSE(QFileInfo::exists(d.filePath("out")));
                EXPECT_EQ(taskRead(d.filePath("b")), QByteArray("b"));
            } },
        { "a move on one device renames and replaces a folder whole",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("Book"));
                QDir().mkpath(d.filePath("out/Book"));
                taskWrite(d.filePath("Book/new"), "new");
                taskWrite(d.filePath("out/Book/old"), "old");
            },
            { "Book" }, "out", FBTaskCategoryMove, replaceAnswer, {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation& task) {
                EXPECT_TRUE(delegate.showed(FBTaskStateMoving));
                // "old" is gone: a rename puts the source folder in place of the target folder,
                // with no merge.
                EXPECT_EQ(taskEntries(d.filePath("out/Book")), QStringList { "new" });
                EXPECT_FALSE(QFileInfo::exists(d.filePath("Book")));
                // One pair for the folder as a whole, not one for each file in it.
                EXPECT_EQ(task.createdPairs().size(), 1);
            } },
        { "a move replace whose source vanished keeps the user's item",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("a"), "new");
                taskWrite(d.filePath("out/a"), "old");
            },
            { "a" }, "out", FBTaskCategoryMove,
            [](FBTaskOperation& task, int) {
                // The source vanishes after the conflict was found and before Replace is carried
                // out, so the old item may be given up only once the new one can take its place.
                QFile::remove(QFileInfo(task.targetFolder()).absolutePath() + "/a");
                return taskAnswer { FBFileActionReplace };
            },
            {}, FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate&, const FBTaskFileOperation&) {
                EXPECT_EQ(taskRead(d.filePath("out/a")), QByteArray("old"));
            } },
        { "a move on one device checks permissions first",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("a"), "a");
                // The tester is shared by the whole process, so the check of this row has to take
                // it out again.
                platform::PermissionTester::setShared(std::make_shared<refusingWriteTester>(d.filePath("out")));
            },
            { "a" }, "out", FBTaskCategoryMove, {}, {}, FBTaskResultCancelled,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                // Done before the expectations, so that the refusal does not reach the rows after
                // this one.
                platform::PermissionTester::setShared(nullptr);
                EXPECT_TRUE(delegate.showed(FBTaskStateNoPermission));
                EXPECT_EQ(taskRead(d.filePath("a")), QByteArray("a"));
                EXPECT_TRUE(taskEntries(d.filePath("out")).isEmpty());
            } },
        { "sources on another device than the target are copied, not renamed",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("other/src"));
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("other/src/a"), "a");
                taskWrite(d.filePath("same"), "s");
            },
            { "other/src/a", "same" }, "out", FBTaskCategoryMove, {},
            [](FBTaskFileOperation::Options& o, const dirT& d, std::shared_ptr<FBTaskFileOperation>*) {
                // Only "other/src/a" is on the second device; "same" shares the target's device
                // and could be renamed on its own.
                o.deviceOfPath = twoDevices(d.filePath("other"));
            },
            FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                // One source from another device sends the whole move through copying, so the
                // moving state does not appear even for "same".
                EXPECT_FALSE(delegate.showed(FBTaskStateMoving));
                EXPECT_EQ(taskEntries(d.filePath("out")), (QStringList { "a", "same" }));
                EXPECT_TRUE(taskEntries(d.filePath("other/src")).isEmpty());
                EXPECT_FALSE(QFileInfo::exists(d.filePath("same")));
            } },
        { "a move across devices with a skip leaves the skipped source",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("other/Book/sub"));
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("other/Book/sub/p"), "p");
                taskWrite(d.filePath("other/x"), "x");
                // Puts "x" in conflict. There is no script, so it is skipped.
                taskWrite(d.filePath("out/x"), "old x");
            },
            { "other/Book", "other/x" }, "out", FBTaskCategoryMove, {},
            [](FBTaskFileOperation::Options& o, const dirT& d, std::shared_ptr<FBTaskFileOperation>*) {
                o.deviceOfPath = twoDevices(d.filePath("other"));
            },
            FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate&, const FBTaskFileOperation&) {
                // Book is removed with its subfolder after the copy, while the skipped "x" must
                // keep its source, as its contents were not copied.
                EXPECT_EQ(taskEntries(d.filePath("other")), QStringList { "x" });
                EXPECT_EQ(taskRead(d.filePath("out/Book/sub/p")), QByteArray("p"));
                EXPECT_EQ(taskRead(d.filePath("out/x")), QByteArray("old x"));
            } },
        { "a move across devices removes only what it copied",
            [](const dirT& d) {
                QDir().mkpath(d.filePath("other/Book"));
                QDir().mkpath(d.filePath("out"));
                taskWrite(d.filePath("other/Book/a"), QByteArray(2 * int(platform::FileCopier::chunkBytes), 'a'));
                taskWrite(d.filePath("other/Book/b"), "b");
            },
            { "other/Book" }, "out", FBTaskCategoryMove, {},
            [](FBTaskFileOperation::Options& o, const dirT& d, std::shared_ptr<FBTaskFileOperation>*) {
                o.deviceOfPath = twoDevices(d.filePath("other"));
                const QString arrival = d.filePath("other/Book/arrived");
                o.copy.writeHook = [arrival](qint64 written) {
                    // The new file turns up while "a" is being copied, after the task has begun on
                    // the folder.
                    if (written > 0 && !QFileInfo::exists(arrival))
                        taskWrite(arrival, "late");
                    return 0;
                };
            },
            FBTaskResultFinished,
            [](const dirT& d, const scriptedTaskDelegate& delegate, const FBTaskFileOperation&) {
                EXPECT_FALSE(delegate.showed(FBTaskStateFailed));
                // Removing the source folder with all its contents would lose the late file. Only
                // the copied "a" and "b" go, and the folder stays because it is not empty.
                EXPECT_EQ(taskEntries(d.filePath("other/Book")), QStringList { "arrived" });
                EXPECT_EQ(taskEntries(d.filePath("out/Book")), (QStringList { "a", "b" }));
            } },
    };
    for (const fileTaskRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new folder, so no row sees the files of another.
        dirT dir;
        row.setUp(dir);
        QStringList sources;
        for (const QString& source : row.sources)
            sources.append(dir.filePath(source));
        auto delegate = std::make_shared<scriptedTaskDelegate>();
        delegate->decide = row.decide;
        FBTaskFileOperation::Options options;
        std::shared_ptr<FBTaskFileOperation> task;
        // The hooks fill in the options before the task is made from them, and task is declared
        // out here so that its address stays valid for the whole run.
        if (row.hooks)
            row.hooks(options, dir, &task);
        // Turns the target "." into the temporary folder's own path, the same text as the parent
        // of the sources.
        const QString target = QDir::cleanPath(dir.filePath(row.target));
        task = row.category == FBTaskCategoryMove
            ? FBTaskFileOperation::initMoveFromSources(sources, target, delegate, options)
            : FBTaskFileOperation::initCopyFromSources(sources, target, delegate, options);
        EXPECT_EQ(runFileTask(task, *delegate), row.result);
        row.check(dir, *delegate, *task);
        // Applies to every row, whether it finished, failed or was stopped.
        EXPECT_TRUE(noTemporaryLeft(dir.path()));
    }
}

TEST(fileTask, aMoveAcrossRealDevicesCopiesThenRemoves)
{
    tavrintest::BuildTreeTempDir dir;
    // A missing /dev/shm is covered too: its zeroed stat may differ from the real device, but it
    // is not writable.
    if (taskStat(dir.path()).st_dev == taskStat("/dev/shm").st_dev || !QFileInfo("/dev/shm").isWritable())
        GTEST_SKIP() << "/dev/shm is not another device here";
    tavrintest::BuildTreeTempDir shm(QStringLiteral("/dev/shm"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Book/sub")));
    // Three chunks in a nested folder, so the real copy goes through several writes and has to
    // make and later remove the folders as well.
    ASSERT_TRUE(taskWrite(dir.filePath("Book/sub/page"), QByteArray(3 * int(platform::FileCopier::chunkBytes), 'p')));
    ::chmod(QFile::encodeName(dir.filePath("Book/sub/page")).constData(), 0640);
    auto delegate = std::make_shared<scriptedTaskDelegate>();
    // No options are passed, so the task finds out by itself that the devices differ.
    auto task = FBTaskFileOperation::initMoveFromSources({ dir.filePath("Book") }, shm.path(), delegate);
    EXPECT_EQ(runFileTask(task, *delegate), FBTaskResultFinished);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Book")));
    EXPECT_EQ(taskRead(shm.filePath("Book/sub/page")), QByteArray(3 * int(platform::FileCopier::chunkBytes), 'p'));
    // The mode set on the source has to survive a copy between two different file systems.
    EXPECT_EQ(taskStat(shm.filePath("Book/sub/page")).st_mode & 0777, 0640u);
    EXPECT_TRUE(noTemporaryLeft(shm.path()));
}
