/*
 * Checks that makings and finds come to an end within a time limit and leave nothing running. The
 * first test sends several kinds of node through requestMakeTreeItem, some requests sharing a node
 * and some cancelled at once, and expects one final report per request. The second gives a
 * treeItemManager one local root and starts finds that replace one another, get stopped or run
 * through, then looks for leftover work. Handlers write into makingCall and findCall objects that
 * they do not own, so those must outlive the reports.
 */
#include "items/FileSystemItem.h"
#include "items/makeTreeItemOperation.h"
#include "items/requestMakeTreeItem.h"
#include "items/treeItemManager.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

// Every making and every find started here must reach its final report; a stuck one fails the wait.
namespace {

// The limit applies to each wait separately, not to a whole test.
constexpr int watchdogMs = 60000;

// Delegate that ignores item checks and only counts root setups, which is how the find test learns
// that its root is in place.
class silentPane : public treeItemManagerDelegate {
public:
    void checkItem(const std::shared_ptr<FileSystemItem>&, qint32, qint32, const std::shared_ptr<FileSystemItem>&,
        const QList<std::shared_ptr<FileSystemItem>>&, const QList<std::shared_ptr<FileSystemItem>>&) override
    { }
    void processSetupRootItem(const std::shared_ptr<FileSystemItem>&, qint32, qint32,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&) override
    {
        ++setups;
    }
    std::atomic<int> setups { 0 };
};

// One kind of node to make. The node is given as a function, so each call builds a fresh one with
// no state from an earlier request; the argument is the temporary folder's path.
struct makingCase {
    const char* name;
    std::function<std::shared_ptr<FileSystemItem>(const QString& folder)> node;
    bool stopOnProgress = false;
};

// What one request hears, together with its node, which is kept so the test can later ask whether
// work on it is over. The counters are atomic because reports may be counted while the test polls
// them.
struct makingCall {
    std::shared_ptr<FileSystemItem> node;
    std::atomic<int> finals { 0 };
    std::atomic<int> reportsAfterFinal { 0 };
};

// Builds the node from its path alone without creating anything on disk, so it also serves for the
// missing folder.
std::shared_ptr<FileSystemItem> localChild(const QString& folder, const QString& name)
{
    return FileSystemItem::initWithPath(folder + QLatin1Char('/') + name, FileSystemItem::initWithPath(folder));
}

} // namespace

TEST(treeWatchdogTest, everyMakingReachesOneFinalReport)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("a/b/c"));
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    QDir(dir.path()).mkpath(QStringLiteral("files"));
    for (int i = 0; i < 50; ++i)
        QDir(dir.path()).mkpath(QStringLiteral("many/f%1").arg(i));
    QFile file(dir.filePath("files/page.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::vector<makingCase> cases = {
        { "folder with children", [](const QString& f) { return localChild(f, QStringLiteral("a")); } },
        { "empty folder", [](const QString& f) { return localChild(f, QStringLiteral("empty")); } },
        { "files only", [](const QString& f) { return localChild(f, QStringLiteral("files")); } },
        { "missing folder", [](const QString& f) { return localChild(f, QStringLiteral("missing")); } },
        { "made already",
            [](const QString& f) {
                auto node = localChild(f, QStringLiteral("a"));
                // An empty list is enough to count as made, although the folder on disk holds b.
                node->setChildren({});
                return node;
            } },
        { "FTP without client",
            [](const QString&) {
                auto parent = FileSystemItem::initWithFtp(QStringLiteral("ftp://127.0.0.1:1/d"), QStringLiteral("u"),
                    QStringLiteral(""), 1, true, utf8ItemEncoding);
                return FileSystemItem::initWithFtp(QStringLiteral("ftp://127.0.0.1:1/d/e"), QStringLiteral("u"),
                    QStringLiteral(""), 1, true, utf8ItemEncoding, parent);
            } },
        { "stopped by its caller", [](const QString& f) { return localChild(f, QStringLiteral("many")); }, true },
    };
    auto requester = requestMakeTreeItem::create();
    std::vector<std::unique_ptr<makingCall>> calls;
    const auto ask = [&](const makingCase& mc, const std::shared_ptr<FileSystemItem>& node) {
        calls.push_back(std::make_unique<makingCall>());
        // The handler keeps this raw pointer. It stays valid while calls grows, because the vector
        // moves only the owning pointers and not the objects.
        makingCall* call = calls.back().get();
        call->node = node;
        const bool stopOnProgress = mc.stopOnProgress;
        requester->makeWithItem(node, false, treeStatusUserExpansion, nullptr, {}, QString(),
            [call, stopOnProgress](bool complete, bool* stop, const std::shared_ptr<FileSystemItem>&, bool, qint32,
                qint32, const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&,
                const QString&) {
                // Tested before finals is raised, so the first final report is not counted here,
                // while a second one adds to both counters.
                if (call->finals.load() > 0)
                    ++call->reportsAfterFinal;
                if (complete)
                    ++call->finals;
                else if (stopOnProgress)
                    *stop = true;
            });
    };
    // Each node asked twice at once, then fresh nodes asked and cancelled while they wait or run.
    for (const makingCase& mc : cases) {
        // Both requests share one node, so the second can arrive while the first is still pending,
        // and each caller must still get its own final report.
        const auto node = mc.node(dir.path());
        ask(mc, node);
        ask(mc, node);
    }
    for (const makingCase& mc : cases)
        ask(mc, mc.node(dir.path()));
    // Cancels straight after asking, so requests may be caught queued, running or already
    // finished. The test therefore checks only that each ends, not with which result.
    requester->cancelMakeItems();

    // Waits for more than zero instead of exactly one, so that a duplicate report fails the later
    // count check and not this wait by running out of time.
    for (const auto& call : calls)
        ASSERT_TRUE(tavrintest::waitUntil([&] { return call->finals.load() > 0; }, watchdogMs));
    for (const auto& call : calls) {
        // The final report does not by itself show that the work is cleared away, so this also
        // waits until the requester has no operation for the node and the node is no longer in
        // progress.
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return !requester->operationAtItem(call->node) && !call->node->isProgressMakingChildren(); },
            watchdogMs));
    }
    tavrintest::processEvents();
    for (size_t i = 0; i < calls.size(); ++i) {
        // Finds the case behind a call. With 7 cases, calls 0 to 13 are pairs, so call 5 is case
        // 2; calls 14 to 20 are single, so call 16 is also case 2.
        SCOPED_TRACE(cases[i < 2 * cases.size() ? i / 2 : i - 2 * cases.size()].name);
        EXPECT_EQ(calls[i]->finals.load(), 1);
        EXPECT_EQ(calls[i]->reportsAfterFinal.load(), 0);
    }
}

namespace {

// Result of one find. A foundCount of -1 means that no final report has come, as a real count is
// never negative.
struct findCall {
    int finals = 0;
    int foundCount = -1;
};

// Makes a handler that counts final reports and keeps the size of the found list. With
// stopOnProgress it asks for a stop at every progress call. The findCall is held by reference and
// must outlive the find.
treeItemManager::findCompletionHandler countingFind(findCall& call, bool stopOnProgress = false)
{
    return [&call, stopOnProgress](bool complete, bool* stop, const std::shared_ptr<FileListItem>&,
               const QList<std::shared_ptr<FileSystemItem>>& found) {
        if (!complete) {
            if (stopOnProgress)
                *stop = true;
            return;
        }
        ++call.finals;
        call.foundCount = int(found.size());
    };
}

} // namespace

TEST(treeWatchdogTest, everyFindEndsAndLeavesNoWalkBehind)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("root/a/b/c/d"));
    QDir(dir.path()).mkpath(QStringLiteral("root/x/y"));
    auto pane = std::make_shared<silentPane>();
    auto manager = treeItemManager::initWithDelegate(pane);
    manager->addRootItemWithItem(
        FileSystemItem::initWithPath(dir.filePath("root")), treeStatusRootFromSidebar, nullptr, {}, nullptr);
    // The finds below need the root in the tree, so none starts before its setup has been
    // reported.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return pane->setups.load() == 1; }));
    // A walk ends when its sought item has gone, so the items live as long as the test.
    QList<std::shared_ptr<FileListItem>> soughtItems;
    const auto sought = [&](const char* path) {
        soughtItems.append(FileListItem::initWithPath(dir.filePath(QString::fromUtf8(path)), localNetworkType, true));
        return soughtItems.last();
    };

    // Finds started back to back: each replaces the one before, and only the last one's caller hears.
    std::vector<findCall> replaced(3);
    manager->findItemWithMakingChildren(sought("root/a/b/c/d"), countingFind(replaced[0]));
    manager->findItemWithMakingChildren(sought("root/x/y"), countingFind(replaced[1]));
    manager->findItemWithMakingChildren(sought("elsewhere/a"), countingFind(replaced[2]));
    findCall last;
    manager->findItemWithMakingChildren(sought("root/a/missing/c"), countingFind(last));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return last.finals == 1; }, watchdogMs));
    // The path breaks off at the missing folder, so the found list holds just root and a.
    EXPECT_EQ(last.foundCount, 2);

    // A caller that stops at the first progress call hears its end once.
    findCall stopped;
    manager->findItemWithMakingChildren(sought("root/x/y"), countingFind(stopped, true));
    // Only the end is checked here, since the number of items found depends on how far the walk
    // got before the stop.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return stopped.finals == 1; }, watchdogMs));

    // The walk queue runs one walk at a time: a walk left behind would hold this one for ever.
    findCall sentinel;
    manager->findItemWithMakingChildren(sought("root/a/b/c/d"), countingFind(sentinel));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return sentinel.finals == 1; }, watchdogMs));
    // The whole path exists: root, a, b, c and d make five.
    EXPECT_EQ(sentinel.foundCount, 5);
    EXPECT_FALSE(manager->hasFindTimer());
    // Lets late reports arrive before the counts are compared: the replaced finds must still be at
    // 0 and the finished ones at 1.
    tavrintest::processEvents();
    for (const findCall& call : replaced)
        EXPECT_EQ(call.finals, 0);
    EXPECT_EQ(last.finals, 1);
    EXPECT_EQ(stopped.finals, 1);
    // These are folders above the sought items, which the walks had to go through. The sentinel
    // find reached d, so the nodes down to c must be in the tree, and none may keep a making
    // operation.
    for (const char* path : { "root/a", "root/a/b", "root/a/b/c", "root/x" }) {
        const auto node = manager->itemInChildrenAtPath(dir.filePath(QString::fromUtf8(path)));
        ASSERT_TRUE(node) << path;
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !manager->makeItemOperation(node); }, watchdogMs)) << path;
    }
}
