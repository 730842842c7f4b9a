#pragma once

#include <QtGlobal>

#include <limits>

// Results of a children making, a listing callback and the tree-children making queue.
enum treeMakeResult : qint32 {
    treeMakeResultDone = 0,
    treeMakeResultProgress = -1,
    treeMakeResultAborted = -2,
    treeMakeResultFailed = -3,
};

// Status codes chosen by the tree's callers and handed back unchanged in the manager's reports;
// the manager itself acts on treeStatusSameRoot and treeStatusFindStep.
enum treeItemStatus : qint32 {
    treeStatusRootFromSidebar = 1,
    treeStatusRootWithSubItem = 2,
    treeStatusSameRoot = 3,
    treeStatusRootFromHistoryMove = 4,
    treeStatusUserExpansion = 5,
    treeStatusPaneOpening = 6,
    treeStatusNoExpandRestore = 7,
    treeStatusFindStep = 9,
    treeStatusConnectionErrorAfp = 12,
    treeStatusConnectionErrorSmb = 13,
    treeStatusConnectionErrorFtp = 14,
    treeStatusIndicatorOff = 16,
};

// An index answer that means nothing was done or found.
inline constexpr qint64 treeIndexNotFound = std::numeric_limits<qint64>::max();
// A listing callback's progressed size when there is no byte count.
inline constexpr quint64 treeNoByteCount = quint64(std::numeric_limits<qint64>::max());
// The most ancestors an archived node may bring with it.
inline constexpr int treeMaxArchivedAncestors = 256;
// How often a running find's callback hears a progress call, in milliseconds.
inline constexpr int treeFindPollIntervalMs = 100;
