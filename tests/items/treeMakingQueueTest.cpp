/*
 * Tests how requestMakeTreeItem fills folder nodes with children and reports back to its callers.
 * A test builds nodes, passes them to makeWithItem with a handler from recording, polls the
 * matching callerLog until the final report is in, then checks the result and the state of the
 * node. The handler tells progress reports from the final one. Given a gate, it also blocks at
 * progress, which freezes the running makings so that the queue can be looked at and cancelled at
 * a known point.
 */
#include "items/FileSystemItem.h"
#include "items/requestMakeTreeItem.h"

#include "testHelpers.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Counts what one caller hears.
struct callerLog {
    std::atomic<int> finals { 0 };
    std::atomic<qint32> lastResult { 1 };
};

// Holds every making at its first progress report until opened.
struct gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void wait()
    {
        std::unique_lock lock(mutex);
        // The count only goes up, even for a making that arrives after the release, so it tells
        // how many makings ever reported progress through this gate.
        ++waiting;
        changed.notify_all();
        // The predicate is tested before sleeping, so a late arrival at an open gate passes
        // straight through, and a wake-up caused by another arrival goes back to sleep.
        changed.wait(lock, [&] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    int waitingCount()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

std::shared_ptr<FileSystemItem> folderWithChildren(const tavrintest::ListedTempDir& dir, const QString& name)
{
    QDir(dir.path()).mkpath(name + QStringLiteral("/x"));
    QDir(dir.path()).mkpath(name + QStringLiteral("/y"));
    const QString path = dir.filePath(name);
    return FileSystemItem::initWithPath(path, FileSystemItem::initWithPath(dir.path()));
}

makeTreeItemCompletionHandler recording(callerLog& log, gate* holdAt = nullptr)
{
    // The log is held by reference and the gate by pointer, so both must live until the last
    // report has come.
    return [&log, holdAt](bool complete, bool*, const std::shared_ptr<FileSystemItem>&, bool, qint32 result, qint32,
               const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&, const QString&) {
        if (!complete) {
            if (holdAt)
                holdAt->wait();
            return;
        }
        // The result is stored before the count rises, so a test that sees finals at 1 reads the
        // result belonging to that report.
        log.lastResult = result;
        ++log.finals;
    };
}

} // namespace

TEST(treeMakingQueueTest, madeNodeReportsDoneWithoutMaking)
{
    auto requester = requestMakeTreeItem::create();
    auto node = FileSystemItem::initWithPath(QStringLiteral("/nowhere"));
    // Setting even an empty list marks the children as made, so the request ends as done although
    // the path is never given any folder.
    node->setChildren({});
    callerLog log;
    requester->makeWithItem(node, false, 5, nullptr, {}, QString(), recording(log));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return log.finals.load() == 1; }));
    EXPECT_EQ(log.lastResult.load(), treeMakeResultDone);
    EXPECT_FALSE(requester->wasExisted(node));
}

TEST(treeMakingQueueTest, threeRunAtOnceAndCancellingGivesEachCallerOneAbort)
{
    tavrintest::ListedTempDir dir;
    auto requester = requestMakeTreeItem::create();
    gate hold;
    std::vector<std::shared_ptr<FileSystemItem>> nodes;
    // Handlers keep references to the logs. Owning each through a pointer keeps its address fixed
    // while the vector grows.
    std::vector<std::unique_ptr<callerLog>> logs;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(folderWithChildren(dir, QStringLiteral("f%1").arg(i)));
        logs.push_back(std::make_unique<callerLog>());
        requester->makeWithItem(nodes.back(), false, 5, nullptr, {}, QString(), recording(*logs.back(), &hold));
    }
    // Four were asked for and three are held at the gate, so the fourth, nodes[3], is still queued
    // but must already be known to the requester.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return hold.waitingCount() == 3; }));
    EXPECT_TRUE(requester->wasExisted(nodes[3]));
    EXPECT_EQ(requester->operationAtItem(nodes[3])->fileSystemItem(), nodes[3]);
    // Cancelling comes before the release: the three held makings cannot finish as done in
    // between.
    requester->cancelMakeItems();
    hold.release();
    for (auto& log : logs)
        ASSERT_TRUE(tavrintest::waitUntil([&] { return log->finals.load() >= 1; }));
    // Pending events run before the exact count is checked, so a second final report would show up
    // as 2.
    tavrintest::processEvents();
    for (auto& log : logs) {
        EXPECT_EQ(log->finals.load(), 1);
        EXPECT_EQ(log->lastResult.load(), treeMakeResultAborted);
    }
    // The open gate would still count a newcomer, so 3 proves that the cancelled fourth making
    // never reported progress.
    EXPECT_EQ(hold.waitingCount(), 3);
    for (const auto& node : nodes) {
        EXPECT_FALSE(requester->wasExisted(node));
        // The final report may come before the node drops its progress flag, hence the wait. After
        // that the node must be ready to be made again.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !node->isProgressMakingChildren(); }));
        EXPECT_TRUE(node->canMakeChildren());
    }
}

TEST(treeMakingQueueTest, fourRequestsAllFinishWithTheirChildren)
{
    tavrintest::ListedTempDir dir;
    auto requester = requestMakeTreeItem::create();
    std::vector<std::shared_ptr<FileSystemItem>> nodes;
    std::vector<std::unique_ptr<callerLog>> logs;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(folderWithChildren(dir, QStringLiteral("g%1").arg(i)));
        logs.push_back(std::make_unique<callerLog>());
        requester->makeWithItem(nodes.back(), false, 5, nullptr, {}, QString(), recording(*logs.back()));
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_TRUE(tavrintest::waitUntil([&] { return logs[i]->finals.load() == 1; }));
        EXPECT_EQ(logs[i]->lastResult.load(), treeMakeResultDone);
        // The two are the x and y subfolders from folderWithChildren.
        EXPECT_EQ(nodes[i]->numberOfChildren(), 2);
    }
}

TEST(treeMakingQueueTest, ftpNodeWithoutClientFails)
{
    auto requester = requestMakeTreeItem::create();
    auto parent = FileSystemItem::initWithFtp(
        QStringLiteral("ftp://127.0.0.1:1/d"), QStringLiteral("u"), QStringLiteral(""), 1, true, utf8ItemEncoding);
    auto node = FileSystemItem::initWithFtp(QStringLiteral("ftp://127.0.0.1:1/d/e"), QStringLiteral("u"),
        QStringLiteral(""), 1, true, utf8ItemEncoding, parent);
    callerLog log;
    requester->makeWithItem(node, false, 5, nullptr, {}, QString(), recording(log));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return log.finals.load() == 1; }));
    EXPECT_EQ(log.lastResult.load(), treeMakeResultFailed);
    // A failed making leaves the count at -1, which keeps the node distinct from a folder that was
    // made and found empty.
    EXPECT_EQ(node->numberOfChildren(), -1);
    EXPECT_FALSE(requester->wasExisted(node));
}
