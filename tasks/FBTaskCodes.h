#pragma once

// The integer codes of the file tasks, shared by the tasks, the service and the task window.

// What a task does.
enum FBTaskCategory : int {
    FBTaskCategoryCopy = 0,
    FBTaskCategoryMove = 1,
};

// The state a task shows; the ones marked "asks" wait for the user's answer.
enum FBTaskState : signed char {
    FBTaskStateQueued = 0,
    FBTaskStateMeasuring = 1,
    FBTaskStateNoSpace = 2, // asks
    FBTaskStateNoPermission = 3, // asks
    FBTaskStateConfirming = 4, // asks: an item of the same name is at the target
    FBTaskStateCopying = 6,
    FBTaskStateMoving = 7,
    FBTaskStateFailed = 10, // asks: copying, moving or removing an item failed
};

// How a task ended; reported once, never stored as a state.
enum FBTaskResult : signed char {
    FBTaskResultFinished = 8,
    FBTaskResultCancelled = 9,
};

// The decision for the conflict at hand.
enum FBFileAction : int {
    FBFileActionAsk = 0,
    FBFileActionReplace = 1,
    FBFileActionSkip = 2,
};

// The answer gate's condition once an answer is there.
constexpr int FBTaskAnsweredCondition = 5;

// True for the states in which a task waits for an answer.
constexpr bool FBTaskStateAsks(int state)
{
    return state == FBTaskStateNoSpace || state == FBTaskStateNoPermission || state == FBTaskStateConfirming
        || state == FBTaskStateFailed;
}
