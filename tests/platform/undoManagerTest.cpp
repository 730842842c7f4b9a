/*
 * Tests an undo manager that gathers registrations into groups, one per turn of the event loop,
 * and moves them between undo and redo. Several tests change an undoableValue, whose set registers
 * its own inverse, and call endTurn to close the group before undoing it. Running an inverse calls
 * set again, so an undo registers the actions that redo will run, and the other way round. The
 * other tests register closures on bare QObjects to check the flags, the lifetime of targets and
 * the changed signal.
 */
#include "platform/UndoManager.h"

#include "testHelpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <memory>

using platform::UndoManager;

namespace {

// A value with undoable changes: each change registers the one that puts the old value back.
struct undoableValue : QObject {
    // Has to be assigned before the first set, which uses it without a check.
    UndoManager* manager = nullptr;
    int value = 0;
    QStringList log;

    void set(int next, const QString& name = QString())
    {
        const int old = value;
        value = next;
        log.append(QString::number(next));
        // The inverse goes through set as well, so it registers an inverse of its own when it
        // runs. Going from 1 to 2 registers set(1), and running that registers set(2).
        manager->registerUndo(this, [this, old, name] { set(old, name); });
        if (!name.isEmpty())
            manager->setActionName(name);
    }
};

// Ends the main-loop turn the registrations were made in.
void endTurn()
{
    tavrintest::processEvents();
}

} // namespace

TEST(UndoManager, OneLoopTurnIsOneGroupUndoneLastFirst)
{
    UndoManager manager;
    undoableValue a;
    a.manager = &manager;
    a.set(1);
    a.set(2, QStringLiteral("First"));
    a.set(3, QStringLiteral("Second"));
    EXPECT_TRUE(manager.canUndo());
    endTurn();
    a.set(4, QStringLiteral("Later"));
    endTurn();

    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Later"));
    manager.undo();
    EXPECT_EQ(a.value, 3);
    // The group's name is the last one given in its turn.
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Second"));
    a.log.clear();
    manager.undo();
    // Last registered runs first: 3 → 2 → 1 → 0.
    EXPECT_EQ(a.log, QStringList({ "2", "1", "0" }));
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(manager.canUndo());
    manager.undo(); // nothing left: no effect
    EXPECT_EQ(a.value, 0);
}

TEST(UndoManager, UndoRegistrationsBecomeOneRedoGroupAndBack)
{
    UndoManager manager;
    undoableValue a;
    a.manager = &manager;
    a.set(1, QStringLiteral("Set"));
    a.set(2, QStringLiteral("Set"));
    endTurn();

    // Undo runs set(1) and then set(0), which register set(2) and set(1). Redo takes those last
    // first, so the value goes 0, 1, 2.
    manager.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(manager.canUndo());
    ASSERT_TRUE(manager.canRedo());
    EXPECT_EQ(manager.redoActionName(), QStringLiteral("Set"));
    manager.redo();
    EXPECT_EQ(a.value, 2);
    EXPECT_TRUE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
    manager.undo();
    EXPECT_EQ(a.value, 0);
    manager.redo();
    EXPECT_EQ(a.value, 2);
}

TEST(UndoManager, FlagsTellUndoFromRedoWhileTheyRun)
{
    UndoManager manager;
    QObject target;
    QStringList seen;
    // Declared apart from its assignment so that the lambda can capture it by reference and
    // register itself again.
    std::function<void()> step;
    step = [&] {
        seen.append(manager.isUndoing() ? "undoing" : manager.isRedoing() ? "redoing" : "idle");
        manager.registerUndo(&target, step);
    };
    manager.registerUndo(&target, step);
    endTurn();
    manager.undo();
    manager.redo();
    EXPECT_EQ(seen, QStringList({ "undoing", "redoing" }));
    EXPECT_FALSE(manager.isUndoing());
    EXPECT_FALSE(manager.isRedoing());
}

TEST(UndoManager, NewChangeForgetsRedo)
{
    UndoManager manager;
    undoableValue a;
    a.manager = &manager;
    a.set(1);
    endTurn();
    manager.undo();
    ASSERT_TRUE(manager.canRedo());
    // The redo group is gone as soon as the change is registered, before the turn ends.
    a.set(5);
    EXPECT_FALSE(manager.canRedo());
    endTurn();
    manager.undo();
    EXPECT_EQ(a.value, 0);
}

TEST(UndoManager, LevelLimitDropsTheOldestGroup)
{
    UndoManager manager;
    manager.setLevelsOfUndo(20);
    undoableValue a;
    a.manager = &manager;
    for (int i = 1; i <= 21; ++i) {
        // Each change gets a turn of its own, which makes 21 groups against a limit of 20.
        a.set(i);
        endTurn();
    }
    int undone = 0;
    while (manager.canUndo()) {
        manager.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 20);
    // The first change (0 → 1) was dropped: undoing stops at 1.
    EXPECT_EQ(a.value, 1);
}

TEST(UndoManager, GoneTargetsAreSkippedAndRemovedTargetsForgotten)
{
    UndoManager manager;
    QStringList ran;
    auto gone = std::make_unique<QObject>();
    QObject kept;
    QObject removed;
    manager.registerUndo(&kept, [&] { ran.append("kept"); });
    manager.registerUndo(gone.get(), [&] { ran.append("gone"); });
    manager.registerUndo(&removed, [&] { ran.append("removed"); });
    endTurn();
    // The target dies after its group is closed. The action of kept, in the same group, still has
    // to run.
    gone.reset();
    manager.removeAllActionsWithTarget(&removed);
    manager.undo();
    EXPECT_EQ(ran, QStringList({ "kept" }));

    // Here the removed action is the only one in its group, so no empty group may remain to be
    // undone.
    manager.registerUndo(&removed, [&] { ran.append("removed"); });
    endTurn();
    manager.removeAllActionsWithTarget(&removed);
    EXPECT_FALSE(manager.canUndo());
}

TEST(UndoManager, ChangedSignalFollowsTheStacks)
{
    UndoManager manager;
    int changes = 0;
    QObject::connect(&manager, &UndoManager::changed, [&] { ++changes; });
    QObject target;
    manager.registerUndo(&target, [] {});
    endTurn();
    // Only growth is compared, so the number of signals per operation is left open.
    const int afterRegistering = changes;
    EXPECT_GT(afterRegistering, 0);
    manager.undo();
    EXPECT_GT(changes, afterRegistering);
}
