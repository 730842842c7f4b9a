/*
 * Drives FBFileManager on real files in a temporary folder and checks that deletions, copies,
 * moves, renames and rating changes can be undone and redone. A test builds an undoService,
 * performs a command, lets the main loop turn so that the undo group closes, then calls undo or
 * redo and compares folder contents, the Trash and the action names. Copies and moves run as
 * tasks, so a test waits for them to end and then for their undo step to arrive. The Trash is
 * shared by the tests, which is why undoService empties it at both ends of its life.
 */
#include "items/Rates.h"
#include "platform/FileCopier.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "tasks/FBFileManager.h"

#include "taskTestFiles.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The undo manager's groups end with the main loop's turn: each step of a test is its own command.
void endCommand()
{
    // Handling the pending events closes the open undo group; without this turn, the next change
    // would join the same step.
    tavrintest::processEvents();
}

// The entries of the private Trash's files folder.
QStringList trashEntries()
{
    return taskEntries(platform::homeTrashFilesPath());
}

void emptyTrash()
{
    QDir(platform::homeTrashFilesPath()).removeRecursively();
    // Cutting six characters drops "/files" from the path, which leads to the "/info" folder
    // beside it. Both must go, or info records would outlive the files they describe.
    QDir(platform::homeTrashFilesPath().chopped(6) + QStringLiteral("/info")).removeRecursively();
}

// A service whose tasks end on their own (the headless delegate answers Skip) and whose undo
// registrations have arrived.
struct undoService {
    explicit undoService(FBFileManager::Options options = {})
        : manager(std::move(options))
    {
        emptyTrash();
    }
    // The body runs before the manager member is destroyed, so the Trash is emptied while the
    // manager still exists.
    ~undoService() { emptyTrash(); }
    bool waitForTasks()
    {
        // The result is stored before the extra turn of the main loop, so the caller still learns
        // of a timeout after the undo group has been closed.
        const bool ended = tavrintest::waitUntil([this] { return manager.numberOfFBOperations() == 0; }, 30000);
        endCommand();
        return ended;
    }
    platform::UndoManager& undo() { return *manager.undoManager(); }
    FBFileManager manager;
};

TEST(fileUndo, trashingThreeFilesUndoesAndRedoesAsOneDeletion)
{
    undoService s;
    tavrintest::BuildTreeTempDir dir;
    QStringList paths;
    for (const char* name : { "a.jpg", "b.png", "c.cbz" }) {
        paths.append(dir.filePath(name));
        // Each file holds its own name as content, so the check after the undo proves that each
        // one returned to its own path, not just that three files exist.
        ASSERT_TRUE(taskWrite(paths.last(), name));
    }
    EXPECT_FALSE(s.manager.removeFiles(paths));
    endCommand();
    EXPECT_EQ(taskEntries(dir.path()), QStringList());
    EXPECT_EQ(trashEntries().size(), 3);
    EXPECT_EQ(s.undo().undoActionName(), "Delete File");

    s.undo().undo();
    for (const QString& path : paths)
        EXPECT_EQ(taskRead(path), QFileInfo(path).fileName().toUtf8());
    EXPECT_EQ(trashEntries(), QStringList());
    EXPECT_EQ(s.undo().redoActionName(), "Delete File");

    s.undo().redo();
    EXPECT_EQ(taskEntries(dir.path()), QStringList());
    EXPECT_EQ(s.undo().undoActionName(), "Delete File");
    // A second undo after the redo shows that the redo left a working reverse step of its own.
    s.undo().undo();
    EXPECT_EQ(taskEntries(dir.path()), QStringList({ "a.jpg", "b.png", "c.cbz" }));
}

TEST(fileUndo, undoingACopyTrashesTheCopyAndRedoBringsItBack)
{
    undoService s;
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("src")) && QDir().mkpath(dir.filePath("dst")));
    ASSERT_TRUE(taskWrite(dir.filePath("src/a.jpg"), "jpeg"));
    s.manager.addCopyFileFrom({ dir.filePath("src/a.jpg") }, dir.filePath("dst"));
    ASSERT_TRUE(s.waitForTasks());
    // The end of the task and the arrival of its undo step are separate events, so the step is
    // awaited on its own.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return s.undo().canUndo(); }));
    EXPECT_EQ(s.undo().undoActionName(), "copy of \"a.jpg\"");

    s.undo().undo();
    EXPECT_EQ(taskEntries(dir.filePath("dst")), QStringList());
    EXPECT_EQ(taskRead(dir.filePath("src/a.jpg")), "jpeg");
    EXPECT_EQ(s.undo().redoActionName(), "copy \"a.jpg\"");
    s.undo().redo();
    EXPECT_EQ(taskRead(dir.filePath("dst/a.jpg")), "jpeg");
    // After the redo, the step to undo is named as a deletion and no longer as a copy, so this
    // label differs from the first one.
    EXPECT_EQ(s.undo().undoActionName(), "Delete File");
}

TEST(fileUndo, aCopyStoppedAfterTwoOfFiveFilesUndoesThoseTwo)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("src")) && QDir().mkpath(dir.filePath("dst")));
    QStringList sources;
    for (int i = 1; i <= 5; ++i) {
        sources.append(dir.filePath(QStringLiteral("src/%1.png").arg(i)));
        ASSERT_TRUE(taskWrite(sources.last(), QByteArray(1000, 'a' + i)));
    }
    // The hook has to exist before the service that receives it, so it reaches the manager through
    // this pointer, which is set before the copy is queued.
    FBFileManager* service = nullptr;
    std::atomic<int> started { 0 };
    FBFileManager::Options options;
    // The third file's first step stops the task: two files are whole, the third never appears.
    options.taskOptions.copy.writeHook = [&](qint64 written) {
        // A count of 0 marks the start of a file, so the counter rises once per file: 1, 2, then
        // 3, where the stop is requested. The test queues a single task, found at index 0.
        if (written == 0 && ++started == 3)
            service->stopFBOperation(service->FBOperationAtIndex(0));
        return 0;
    };
    undoService s(options);
    service = &s.manager;
    s.manager.addCopyFileFrom(sources, dir.filePath("dst"));
    ASSERT_TRUE(s.waitForTasks());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return s.undo().canUndo(); }));
    const QStringList copied = taskEntries(dir.filePath("dst"));
    ASSERT_EQ(copied.size(), 2);
    // The label counts the five sources requested, although only two files arrived and only those
    // two go to the Trash.
    EXPECT_EQ(s.undo().undoActionName(), "copy of 5 items");
    s.undo().undo();
    EXPECT_EQ(taskEntries(dir.filePath("dst")), QStringList());
    EXPECT_EQ(trashEntries(), copied);
    EXPECT_EQ(taskEntries(dir.filePath("src")).size(), 5);
}

TEST(fileUndo, renamesNeverReplaceAndUndoBothWays)
{
    undoService s;
    tavrintest::BuildTreeTempDir dir;
    const QString red = dir.filePath("red.png");
    const QString renamed = dir.filePath("renamed.png");
    const QString taken = dir.filePath("taken.png");
    ASSERT_TRUE(taskWrite(red, "red") && taskWrite(taken, "taken"));

    // A rename onto itself, from an empty path or onto an existing file is refused, and none of
    // the three may leave an undo step behind.
    EXPECT_FALSE(s.manager.renameFrom(red, red));
    EXPECT_FALSE(s.manager.renameFrom(QString(), red));
    EXPECT_FALSE(s.manager.renameFrom(red, taken));
    EXPECT_EQ(taskRead(taken), "taken");
    EXPECT_EQ(taskRead(red), "red");
    endCommand();
    EXPECT_FALSE(s.undo().canUndo());

    EXPECT_TRUE(s.manager.renameFrom(red, renamed));
    endCommand();
    EXPECT_EQ(s.undo().undoActionName(), "Rename");
    s.undo().undo();
    EXPECT_EQ(taskRead(red), "red");
    EXPECT_FALSE(QFileInfo::exists(renamed));
    EXPECT_EQ(s.undo().redoActionName(), "Rename");
    s.undo().redo();
    EXPECT_EQ(taskRead(renamed), "red");
    EXPECT_FALSE(QFileInfo::exists(red));

    // Something made at the old name meanwhile is never replaced by the undo.
    ASSERT_TRUE(taskWrite(red, "newer"));
    s.undo().undo();
    EXPECT_EQ(taskRead(red), "newer");
    EXPECT_EQ(taskRead(renamed), "red");
}

TEST(fileUndo, ratingChangesUndoAndRedoAndOneCommandIsOneStep)
{
    undoService s;
    tavrintest::BuildTreeTempDir dir;
    QStringList paths;
    for (const char* name : { "a.cbz", "b.cbz", "c.cbz" }) {
        paths.append(dir.filePath(name));
        ASSERT_TRUE(taskWrite(paths.last(), "book"));
    }
    // The starting rating is written directly and not through the manager. Where the file system
    // can't store it, the test ends here as skipped.
    if (!Rates::setRatesTagAtPath(paths.first(), 3))
        GTEST_SKIP() << "no user extended attributes here";
    const auto ratingOf = [](const QString& path) { return Rates::getRatesNumberFromRatesTag(Rates::getRatesTagFrom(path)); };

    // The caller passes the old rating, 3, along with the new one, 5; the undo below has to return
    // to 3.
    s.manager.changeRatesAtPath(paths.first(), 3, 5);
    endCommand();
    EXPECT_EQ(ratingOf(paths.first()), 5);
    EXPECT_EQ(s.undo().undoActionName(), "Change Rates");
    s.undo().undo();
    EXPECT_EQ(ratingOf(paths.first()), 3);
    s.undo().redo();
    EXPECT_EQ(ratingOf(paths.first()), 5);

    // Three items rated by one command: one step undoes all three.
    for (const QString& path : paths)
        s.manager.changeRatesAtPath(path, ratingOf(path), 2);
    // The group closes only here, after three changes: 5 to 2 for the first file, 0 to 2 for the
    // two unrated ones. Closing it inside the loop would make three steps.
    endCommand();
    for (const QString& path : paths)
        EXPECT_EQ(ratingOf(path), 2);
    s.undo().undo();
    EXPECT_EQ(ratingOf(paths.at(0)), 5);
    EXPECT_EQ(ratingOf(paths.at(1)), 0);
    EXPECT_EQ(ratingOf(paths.at(2)), 0);
    // The step below the group is the earlier single change, so the first file goes from 5 back to
    // 3.
    s.undo().undo();
    EXPECT_EQ(ratingOf(paths.at(0)), 3);
}

TEST(fileUndo, aTwentyFirstActionDropsTheOldest)
{
    undoService s;
    tavrintest::BuildTreeTempDir dir;
    QString current = dir.filePath("0.png");
    ASSERT_TRUE(taskWrite(current, "x"));
    for (int i = 1; i <= 21; ++i) {
        const QString next = dir.filePath(QStringLiteral("%1.png").arg(i));
        ASSERT_TRUE(s.manager.renameFrom(current, next));
        current = next;
        // Each rename needs its own group; otherwise all 21 would be a single step and the limit
        // would not be reached.
        endCommand();
    }
    int undone = 0;
    while (s.undo().canUndo()) {
        s.undo().undo();
        ++undone;
    }
    // The renames lead from 0.png to 21.png. Ending at 1.png means that 20 were undone and that
    // the dropped one is the first, from 0.png to 1.png.
    EXPECT_EQ(undone, FBFileManager::undoLevels);
    EXPECT_EQ(taskEntries(dir.path()), QStringList({ "1.png" }));
}

// The Trash is emptied, or the place is taken, or the item went: nothing comes back, nothing is
// replaced, and no redo is offered.
TEST(fileUndo, restoringChangesNothingWhenTheTrashOrThePlaceChanged)
{
    enum class change { emptied, occupied, infoGarbage };
    for (const change what : { change::emptied, change::occupied, change::infoGarbage }) {
        SCOPED_TRACE(int(what));
        // A new service in each round empties the Trash at its start and end, so exactly one entry
        // is expected below.
        undoService s;
        tavrintest::BuildTreeTempDir dir;
        const QString path = dir.filePath("a.jpg");
        ASSERT_TRUE(taskWrite(path, "old"));
        s.manager.removeFiles({ path });
        endCommand();
        ASSERT_EQ(trashEntries().size(), 1);
        // The entry's name is read back from the Trash and not assumed, which has to happen before
        // the Trash is emptied.
        const QString trashed = platform::homeTrashFilesPath() + QLatin1Char('/') + trashEntries().first();
        if (what == change::emptied)
            emptyTrash();
        else if (what == change::occupied)
            ASSERT_TRUE(taskWrite(path, "new"));
        else
            ASSERT_TRUE(taskWrite(platform::trashInfoPathFor(trashed), "garbage"));
        s.undo().undo();
        EXPECT_FALSE(s.undo().canRedo());
        EXPECT_EQ(taskRead(path), what == change::occupied ? QByteArray("new") : QByteArray("<missing>"));
        // Unless the Trash was emptied, the refused restore must leave the trashed file where it
        // is, with its old content.
        if (what != change::emptied)
            EXPECT_EQ(taskRead(trashed), "old");
    }
}

// Each moved item goes back to the folder it came from, a folder moved across devices as a whole,
// and the undo of a folder copy trashes the folder alone.
TEST(fileUndo, undoingTasksReturnsTopLevelItemsToTheirOwnFolders)
{
    tavrintest::BuildTreeTempDir dir;
    FBFileManager::Options options;
    // Paths that start with the "other" folder report device 2 and the rest device 1, so a move
    // into it counts as crossing devices although both sides lie in one temporary folder.
    options.taskOptions.deviceOfPath = [other = dir.filePath("other")](const QString& path) -> std::optional<dev_t> {
        return path.startsWith(other) ? 2 : 1;
    };
    undoService s(options);
    for (const char* folder : { "one", "two", "dst", "tree/inner", "other" })
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
    ASSERT_TRUE(taskWrite(dir.filePath("one/a.png"), "a") && taskWrite(dir.filePath("two/b.png"), "b"));
    ASSERT_TRUE(taskWrite(dir.filePath("tree/inner/c.png"), "c") && taskWrite(dir.filePath("tree/d.png"), "d"));

    // Sources from two folders (a search result).
    s.manager.addMoveFileFrom({ dir.filePath("one/a.png"), dir.filePath("two/b.png") }, dir.filePath("dst"));
    ASSERT_TRUE(s.waitForTasks());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return s.undo().canUndo(); }));
    EXPECT_EQ(s.undo().undoActionName(), "move of 2 items");
    EXPECT_EQ(taskEntries(dir.filePath("dst")), QStringList({ "a.png", "b.png" }));
    s.undo().undo();
    // Undoing a move runs as a task too, so the files are checked only after it ends. The undo of
    // a copy further down is checked at once.
    ASSERT_TRUE(s.waitForTasks());
    EXPECT_EQ(taskRead(dir.filePath("one/a.png")), "a");
    EXPECT_EQ(taskRead(dir.filePath("two/b.png")), "b");
    EXPECT_EQ(taskEntries(dir.filePath("dst")), QStringList());

    // A folder moved to another device comes back whole, once.
    s.manager.addMoveFileFrom({ dir.filePath("tree") }, dir.filePath("other"));
    ASSERT_TRUE(s.waitForTasks());
    // Waiting for this name, and not just for canUndo, makes sure that the step on top belongs to
    // the folder move.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return s.undo().undoActionName() == "move of \"tree\""; }));
    ASSERT_EQ(taskRead(dir.filePath("other/tree/inner/c.png")), "c");
    s.undo().undo();
    ASSERT_TRUE(s.waitForTasks());
    EXPECT_EQ(taskRead(dir.filePath("tree/inner/c.png")), "c");
    EXPECT_EQ(taskRead(dir.filePath("tree/d.png")), "d");
    EXPECT_EQ(taskEntries(dir.filePath("other")), QStringList());

    // A folder copy: only the folder goes to the Trash, and the redo brings it back whole.
    s.manager.addCopyFileFrom({ dir.filePath("tree") }, dir.filePath("dst"));
    ASSERT_TRUE(s.waitForTasks());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return s.undo().undoActionName() == "copy of \"tree\""; }));
    s.undo().undo();
    EXPECT_EQ(trashEntries(), QStringList({ "tree" }));
    EXPECT_EQ(taskEntries(dir.filePath("dst")), QStringList());
    s.undo().redo();
    EXPECT_EQ(taskRead(dir.filePath("dst/tree/inner/c.png")), "c");
    EXPECT_EQ(taskRead(dir.filePath("dst/tree/d.png")), "d");
}

TEST(fileUndo, labelsNameOneSourceOrCountThem)
{
    // One source gives its quoted name without the folder, several give a count even across
    // folders, and an empty list gives an empty label.
    EXPECT_EQ(FBFileManager::undoLabelForSources({ "/a/b/a.jpg" }), "\"a.jpg\"");
    EXPECT_EQ(FBFileManager::undoLabelForSources({ "/a/x", "/b/y", "/c/z" }), "3 items");
    EXPECT_EQ(FBFileManager::undoLabelForSources({}), QString());
}

} // namespace
