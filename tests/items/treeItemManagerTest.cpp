/*
 * Runs a treeItemManager on temporary folders and on a test FTP server, and checks what its pane
 * is told and what its finds return. Requests start on the test's thread and may finish later, so
 * a recording delegate collects the pane's calls and each test waits for a call or a finished find
 * before it reads the nodes. To show that nothing was reported, a test first processes the pending
 * events and then looks at the record. The package hook, the credential store and the folder-size
 * service are shared by the whole process, so tests that replace the hook or the store reset them
 * at their end.
 */
#include "items/treeItemManager.h"
#include "items/FileSystemItem.h"
#include "items/makeTreeItemOperation.h"

#include "ftp/ftpManager.h"
#include "ftpTestServer.h"
#include "items/browserControllerInterface.h"
#include "platform/MainThread.h"
#include "platform/desktop/CredentialStore.h"
#include "support/kindra/kindra.h"
#include "tasks/FBFileManager.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Records what the tree pane hears, and on which thread.
class recordingTreePane : public treeItemManagerDelegate {
public:
    // One pane call, frozen as it arrived. The shared pointer keeps the node alive, so comparing
    // it later cannot match a new node at a reused address. The calls below fill the fields by
    // position, so their order matters.
    struct call {
        QString kind;
        std::shared_ptr<FileSystemItem> item;
        qint32 result = 0;
        qint32 status = 0;
        bool onMainThread = false;
        // The node's children when the pane heard of it.
        qint64 childCount = 0;
    };
    void checkItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&,
        const QList<std::shared_ptr<FileSystemItem>>&) override
    {
        // The thread has to be asked for here, inside the callback; asked later it would describe
        // the test's own thread. The child count is also taken now, since the node may gain
        // children before the test looks. A null item counts as 0.
        record({ QStringLiteral("checkItem"), item, result, status, platform::isMainThread(),
            item ? item->numberOfChildren() : 0 });
    }
    void processSetupRootItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&) override
    {
        // The child count is left out and stays 0, so for this kind of call it says nothing about
        // the root.
        record({ QStringLiteral("processSetupRootItem"), item, result, status, platform::isMainThread() });
    }
    void reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item) override
    {
        // A reload carries neither result nor status; the two zeros are only fillers and must not
        // be read as outcomes.
        record({ QStringLiteral("reloadFileInfoAtItem"), item, 0, 0, platform::isMainThread() });
    }
    // Returns a copy made under the lock, so a caller can walk it while more calls are recorded.
    // Two calls in a row may return lists of different length.
    QList<call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Filters the copy from calls() and takes no lock itself: std::mutex is not recursive, so
    // holding it here while calls() locks it would deadlock.
    QList<call> callsOf(const QString& kind)
    {
        QList<call> chosen;
        for (const call& c : calls()) {
            if (c.kind == kind)
                chosen.append(c);
        }
        return chosen;
    }

private:
    void record(const call& c)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(c);
    }
    // Guards m_calls, because a call may arrive on a thread other than the one that reads the
    // record.
    std::mutex m_mutex;
    QList<call> m_calls;
};

// The browser window as the tree reads it: sort settings, the folder-size option and the content
// area's FTP client.
class treeTestBrowser : public QObject, public browserControllerInterface {
public:
    bool showFolderSizeAnswer = false;
    // Null until a test sets it. An FTP root set up with a browser that has no client is reported
    // as failed.
    std::shared_ptr<ftpManager> client;

    std::shared_ptr<ftpManager> contentFtpManager() const override { return client; }
    bool showFolderSize() const override { return showFolderSizeAnswer; }
};

} // namespace

TEST(treeItemManagerTest, rootSetUpAndExpansionReachThePaneOnTheMainThread)
{
    // Set before the listing starts, so that the folder p.pkg is taken for a package while the
    // root's children are chosen.
    kindra::setPackagesHook([](const QString& path) { return path.endsWith(QStringLiteral(".pkg")); });
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("b/inner"));
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral(".hidden"));
    QDir(dir.path()).mkpath(QStringLiteral("p.pkg"));
    QFile file(dir.filePath("file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    auto pane = std::make_shared<recordingTreePane>();
    auto manager = treeItemManager::initWithDelegate(pane);
    // The answers while no root is set: -2 as the network type and a null root.
    EXPECT_EQ(manager->networkType(), -2);
    EXPECT_EQ(manager->rootItem(), nullptr);
    manager->addRootItemWithItem(
        FileSystemItem::initWithPath(dir.path()), treeStatusRootFromSidebar, nullptr, {}, nullptr);
    // The flag is set while the root's children are made; a folder this small may already be done by the
    // time the call returns, so only its end is checked.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return pane->calls().size() == 1; }));
    EXPECT_FALSE(manager->isProgressMakingChildrenInRootItem());
    const auto setup = pane->calls().first();
    EXPECT_EQ(setup.kind, QStringLiteral("processSetupRootItem"));
    EXPECT_EQ(setup.result, treeMakeResultDone);
    EXPECT_EQ(setup.status, treeStatusRootFromSidebar);
    EXPECT_TRUE(setup.onMainThread);
    auto root = manager->rootItem();
    // The pane is handed the very node that the manager keeps as its root, not a copy.
    ASSERT_EQ(root, setup.item);
    // Five entries were created, but the hidden folder, the package and the plain file are left
    // out. The other two come back sorted by name, although b was created first.
    ASSERT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->itemAtIndex(0)->fullPath(), dir.filePath("a"));
    EXPECT_EQ(root->itemAtIndex(1)->fullPath(), dir.filePath("b"));

    // The status given here comes back unchanged in the pane's call, which lets the pane tell what
    // kind of request is being answered.
    manager->makeChildrenInItem(root->itemAtIndex(1), treeStatusUserExpansion, QString());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return pane->calls().size() == 2; }));
    const auto expanded = pane->calls().last();
    EXPECT_EQ(expanded.kind, QStringLiteral("checkItem"));
    EXPECT_EQ(expanded.result, treeMakeResultDone);
    EXPECT_EQ(expanded.status, treeStatusUserExpansion);
    EXPECT_TRUE(expanded.onMainThread);
    EXPECT_EQ(root->itemAtIndex(1)->numberOfChildren(), 1);

    // A find step reaches no pane call.
    manager->makeChildrenInItem(root->itemAtIndex(0), treeStatusFindStep, QString());
    // Folder a is empty, so its making turns it into a leaf. That is the sign to wait for, as no
    // pane call marks the end.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return root->itemAtIndex(0)->isLeaf(); }));
    // A call still queued for the main thread would escape the count below, so the queue is
    // emptied first.
    tavrintest::processEvents();
    EXPECT_EQ(pane->calls().size(), 2);
    kindra::setPackagesHook(nullptr);
}

namespace {

// What one find reported. The number of final calls is counted, not just noted, so that a second
// final call would show up as 2.
struct findLog {
    int finals = 0;
    std::shared_ptr<FileListItem> item;
    QList<std::shared_ptr<FileSystemItem>> found;
};

// The handler writes through a reference, so the log has to outlive the find. Progress calls,
// those with complete false, are dropped and leave the log untouched.
treeItemManager::findCompletionHandler recordingFind(findLog& log)
{
    return [&log](bool complete, bool*, const std::shared_ptr<FileListItem>& item,
               const QList<std::shared_ptr<FileSystemItem>>& found) {
        if (!complete)
            return;
        ++log.finals;
        log.item = item;
        log.found = found;
    };
}

// Returns once the pane has heard of the root, so a test starts with the root's children made and
// one call on record. It uses EXPECT because ASSERT needs a function that returns void.
std::shared_ptr<treeItemManager> managerWithRoot(
    const std::shared_ptr<recordingTreePane>& pane, const QString& rootPath)
{
    auto manager = treeItemManager::initWithDelegate(pane);
    manager->addRootItemWithItem(
        FileSystemItem::initWithPath(rootPath), treeStatusRootFromSidebar, nullptr, {}, nullptr);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !pane->calls().isEmpty(); }));
    return manager;
}

} // namespace

TEST(treeItemManagerTest, findListsMissingLevelsWithoutTellingThePane)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("root/a/b/c"));
    // "rootb" begins with the same letters as "root" but lies outside it. A bare text prefix check
    // would take it for a path inside the tree.
    QDir(dir.path()).mkpath(QStringLiteral("rootb/c"));
    auto pane = std::make_shared<recordingTreePane>();
    auto manager = managerWithRoot(pane, dir.filePath("root"));
    struct findCase {
        QString path;
        int nodes;
    };
    // A find yields the root and one node for each component it can reach. root/a/b/c gives root,
    // a, b, c, so 4; root/a/x/c stops at the missing x with root and a, so 2; a path outside the
    // root gives 0.
    const QList<findCase> cases = {
        { dir.filePath("root/a/b/c"), 4 },
        { dir.filePath("root"), 1 },
        { dir.filePath("root/a/x/c"), 2 },
        { dir.filePath("rootb/c"), 0 },
    };
    // The cases share one manager. The first find lists the levels down to c, so the later ones
    // walk over levels that are already made.
    for (const findCase& fc : cases) {
        SCOPED_TRACE(fc.path.toStdString());
        findLog log;
        auto sought = FileListItem::initWithPath(fc.path, localNetworkType, true);
        manager->findItemWithMakingChildren(sought, recordingFind(log));
        ASSERT_TRUE(tavrintest::waitUntil([&] { return log.finals == 1; }));
        EXPECT_EQ(log.item, sought);
        EXPECT_EQ(log.found.size(), fc.nodes);
        if (!log.found.isEmpty()) {
            EXPECT_EQ(log.found.first(), manager->rootItem());
        }
        EXPECT_FALSE(manager->hasFindTimer());
    }
    // The one call is the root's own set-up; the levels listed by the finds added none.
    EXPECT_EQ(pane->calls().size(), 1);
}

namespace {

// A making of the node on a thread of its own, held at its first progress report (its level is
// then listed only in part) until let go.
class heldMaking {
public:
    explicit heldMaking(const std::shared_ptr<FileSystemItem>& node)
        : m_released(m_release.get_future().share())
        , m_thread([this, node] {
            // The callback blocks inside makeChildrenIsRoot, so the node stays in the middle of
            // its making. Once released, the shared future stays ready and later progress reports
            // pass straight through.
            node->makeChildrenIsRoot(false, [this](bool complete, qint32, bool, bool*) {
                if (complete)
                    return;
                // Set before the wait, so a test that sees it knows the making has begun and is
                // about to stop or has stopped. It is not reset, and so tells nothing about the
                // time after the release.
                m_holding = true;
                m_released.wait();
            });
        })
    { }
    // The release must come before the join, or the join would wait for ever on a thread that is
    // still held. This also covers a test that leaves early through a failed ASSERT.
    ~heldMaking()
    {
        letGo();
        m_thread.join();
    }
    // The running thread uses this object through its captured this pointer, so the object must
    // not be copied.
    heldMaking(const heldMaking&) = delete;
    heldMaking& operator=(const heldMaking&) = delete;
    bool holding() const { return m_holding.load(); }
    void letGo()
    {
        // Setting a promise twice throws. The exchange lets just the first call through, which
        // matters because the destructor calls letGo again after a test has already done so.
        if (!m_letGo.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    std::atomic<bool> m_holding { false };
    std::atomic<bool> m_letGo { false };
    // Declared last on purpose: members are initialised in the order of their declaration, and the
    // thread starts at once and uses the future and the flag above it. Moved up, it could touch
    // members that do not exist yet.
    std::thread m_thread;
};

} // namespace

TEST(treeItemManagerTest, aLevelAnotherMakingHoldsIsWaitedForNeverReadAsEmpty)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("root/a/b/c"));
    struct heldCase {
        const char* name;
        bool byFind;
    };
    for (const heldCase& hc : { heldCase { "a find walking through it", true }, heldCase { "an expansion", false } }) {
        SCOPED_TRACE(hc.name);
        auto pane = std::make_shared<recordingTreePane>();
        auto manager = managerWithRoot(pane, dir.filePath("root"));
        const auto a = manager->rootItem()->itemAtIndex(0);
        ASSERT_TRUE(a);
        // Declared after the manager and so destroyed before it: the helper thread is released and
        // joined while the manager still exists, even when an ASSERT leaves the block early.
        heldMaking other(a);
        // The other making must own the level before the request is sent. Otherwise the request
        // could list the level itself and there would be nothing to wait for.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return other.holding(); }));

        findLog log;
        // The walk holds what it looks for weakly.
        const auto sought = FileListItem::initWithPath(dir.filePath("root/a/b/c"), localNetworkType, true);
        if (hc.byFind) {
            manager->findItemWithMakingChildren(sought, recordingFind(log));
        } else {
            manager->makeChildrenInItem(a, treeStatusUserExpansion, QString());
        }
        const auto heard
            = [&] { return hc.byFind ? log.finals > 0 : !pane->callsOf(QStringLiteral("checkItem")).isEmpty(); };
        // The request reaches the held level: a making of its own runs for it and waits.
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            // An answer that comes too early also ends this wait, so the mistake is reported by
            // the check below instead of by a timeout.
            const auto operation = manager->makeItemOperation(a);
            return (operation && operation->isExecuting()) || heard();
        }));
        // Gives an early answer that is already queued for the main thread the chance to arrive
        // before the check that there is none.
        tavrintest::processEvents();
        EXPECT_FALSE(heard());

        other.letGo();
        ASSERT_TRUE(tavrintest::waitUntil(heard));
        if (hc.byFind) {
            // The nodes are root, a, b and c. Had the held level been read as empty, the walk
            // would have stopped at a with 2.
            EXPECT_EQ(log.found.size(), 4);
        } else {
            const auto call = pane->callsOf(QStringLiteral("checkItem")).first();
            EXPECT_EQ(call.item, a);
            EXPECT_EQ(call.result, treeMakeResultDone);
            // Uses the count taken during the call, which shows that b was already in place when
            // the pane heard of the node, not just by the time of this check.
            EXPECT_EQ(call.childCount, 1);
        }
    }
}

TEST(treeItemManagerTest, secondFindReplacesTheFirst)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("root/a/b"));
    QDir(dir.path()).mkpath(QStringLiteral("root/z"));
    auto pane = std::make_shared<recordingTreePane>();
    auto manager = managerWithRoot(pane, dir.filePath("root"));
    findLog first;
    findLog second;
    manager->findItemWithMakingChildren(
        FileListItem::initWithPath(dir.filePath("root/a/b"), localNetworkType, true), recordingFind(first));
    auto sought = FileListItem::initWithPath(dir.filePath("root/z"), localNetworkType, true);
    // Started without waiting for the first find, so it replaces one that may still be under way.
    manager->findItemWithMakingChildren(sought, recordingFind(second));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return second.finals == 1; }));
    EXPECT_EQ(second.item, sought);
    EXPECT_EQ(second.found.size(), 2);
    // A late answer of the first find would be queued by now; it is let through before the counts
    // are read.
    tavrintest::processEvents();
    // The replaced find ends silently: its handler gets no final call, not even one with an empty
    // result.
    EXPECT_EQ(first.finals, 0);
    EXPECT_EQ(second.finals, 1);
}

namespace {

// The waiting folder-size measurements of the shared service under a folder.
int pendingMeasurementsUnder(const QString& folder)
{
    int count = 0;
    for (const auto& operation : FBFileManager::sharedInstance().updateFileInformationItems()) {
        // The service is shared, so the list may hold folders of other trees, and the path picks
        // out those of this test. The match is on text alone: "/t/ro" would also match "/t/root".
        if (operation->fullPath().startsWith(folder))
            ++count;
    }
    return count;
}

// Runs a walk over a node whose size the service holds: it only reloads that node, so once the
// pane hears of it every walk asked for before has ended.
void waitForEarlierWalks(const std::shared_ptr<treeItemManager>& manager,
    const std::shared_ptr<recordingTreePane>& pane, const std::shared_ptr<FileSystemItem>& known)
{
    // The size is registered before the walk is asked for; the walk finds it there and has nothing
    // to measure. The value 5 itself is not checked anywhere.
    FBFileManager::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(5, known->fullPath(), known.get());
    manager->updateFileInfoAtItem(known, {}, false);
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        for (const auto& c : pane->callsOf(QStringLiteral("reloadFileInfoAtItem"))) {
            // Looks for this one node, not for a growing count, since earlier walks may add
            // reloads of other nodes meanwhile.
            if (c.item == known)
                return true;
        }
        return false;
    }));
}

} // namespace

TEST(treeItemManagerTest, folderSizesFollowTheBrowsersOption)
{
    struct sizeCase {
        const char* name;
        bool showFolderSize;
    };
    // Each case has its own folder, browser, pane and manager, but both use the same size service,
    // so the first case must leave no waiting measurement behind.
    for (const sizeCase& sc : { sizeCase { "folder sizes shown", true }, sizeCase { "folder sizes hidden", false } }) {
        SCOPED_TRACE(sc.name);
        tavrintest::ListedTempDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("root/a"));
        QDir(dir.path()).mkpath(QStringLiteral("root/b"));
        QDir(dir.path()).mkpath(QStringLiteral("root/known"));
        QFile file(dir.filePath("root/a/page.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("123");
        file.close();
        treeTestBrowser browser;
        browser.showFolderSizeAnswer = sc.showFolderSize;
        auto pane = std::make_shared<recordingTreePane>();
        auto manager = treeItemManager::initWithDelegate(pane);
        manager->addRootItemWithItem(
            FileSystemItem::initWithPath(dir.filePath("root")), treeStatusRootFromSidebar, nullptr, {}, &browser);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !pane->calls().isEmpty(); }));
        const auto root = manager->rootItem();
        ASSERT_EQ(root->numberOfChildren(), 3);
        const auto a = root->itemAtIndex(0);
        const auto b = root->itemAtIndex(1);
        const auto known = root->itemAtIndex(2);

        manager->updateFileInfoAtRootItem();
        if (sc.showFolderSize) {
            // Each measured folder's announcement reaches the pane, on the main thread.
            ASSERT_TRUE(tavrintest::waitUntil(
                [&] {
                    // Collected as a set because a node may be announced more than once and in any
                    // order; the wait ends when both a and b are among them.
                    QSet<FileSystemItem*> heard;
                    for (const auto& c : pane->callsOf(QStringLiteral("reloadFileInfoAtItem")))
                        heard.insert(c.item.get());
                    return heard.contains(a.get()) && heard.contains(b.get());
                },
                20000));
            EXPECT_NE(a->fileSize(), itemSizeNotFound);
            for (const auto& c : pane->callsOf(QStringLiteral("reloadFileInfoAtItem"))) {
                EXPECT_TRUE(c.onMainThread);
                // The walk starts from the root but announces only nodes below it.
                EXPECT_NE(c.item, root);
            }
        } else {
            // With sizes hidden the expected outcome is that nothing happens, which cannot be
            // waited for. A further walk over the known folder marks the point where the root's
            // walk is over.
            waitForEarlierWalks(manager, pane, known);
            EXPECT_EQ(pendingMeasurementsUnder(dir.path()), 0);
            // Only the folder whose size the service holds is announced; the root's walk may still have
            // been running when that size came in, and then it announces that folder too.
            for (const auto& c : pane->callsOf(QStringLiteral("reloadFileInfoAtItem")))
                EXPECT_EQ(c.item, known);
        }
        // Cancelling takes this tree's waiting measurements out of the shared service, but the
        // root stays, as its address below shows.
        manager->cancelMakingAll();
        EXPECT_EQ(pendingMeasurementsUnder(dir.path()), 0);
        EXPECT_EQ(manager->rootItemURL(), QUrl::fromLocalFile(dir.filePath("root")));
    }
}

TEST(treeItemManagerTest, ftpTreeShowsOnlyVisibleFoldersAndFindsThroughUnlistedLevels)
{
    // Replaced before an FTP item is created, so the test's login goes to a store in memory
    // instead of the desktop's own.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    tavrintest::ftpTestServer server;
    for (const char* folder : { "d/sub/inner/deep", "d/empty", "d/.hidden/x", "d/closed/y", "d/alpha" })
        ASSERT_TRUE(server.makeFolder(QString::fromUtf8(folder)));
    ASSERT_TRUE(server.writeFile(QStringLiteral("d/file.txt"), "text"));
    // A listing of d/closed is refused, while the folder itself still shows up in the listing of
    // d.
    ASSERT_TRUE(server.start({ QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"),
        QStringLiteral("pw"), QStringLiteral("--deny"), QStringLiteral("d/closed") }));
    const QString rootAddress = server.url(QStringLiteral("d"));
    // Makes a new root node on each call, so the two managers below do not share one node and its
    // state.
    const auto ftpRoot = [&] {
        return FileSystemItem::initWithFtp(
            rootAddress, QStringLiteral("tester"), QStringLiteral("pw"), 0, true, utf8ItemEncoding);
    };

    // Without the content area's client the root fails instead of waiting for ever.
    {
        treeTestBrowser browser;
        auto pane = std::make_shared<recordingTreePane>();
        auto manager = treeItemManager::initWithDelegate(pane);
        manager->addRootItemWithItem(ftpRoot(), treeStatusRootFromSidebar, nullptr, {}, &browser);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !pane->calls().isEmpty(); }));
        // The failure is still delivered to the pane, and the progress flag is cleared, so a pane
        // waiting for its root is not left hanging.
        EXPECT_EQ(pane->calls().first().result, treeMakeResultFailed);
        EXPECT_FALSE(manager->isProgressMakingChildrenInRootItem());
    }

    treeTestBrowser browser;
    browser.client = ftpManager::create();
    auto pane = std::make_shared<recordingTreePane>();
    auto manager = treeItemManager::initWithDelegate(pane);
    manager->addRootItemWithItem(ftpRoot(), treeStatusRootFromSidebar, nullptr, {}, &browser);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !pane->calls().isEmpty(); }, 20000));
    ASSERT_EQ(pane->calls().first().kind, QStringLiteral("processSetupRootItem"));
    ASSERT_EQ(pane->calls().first().result, treeMakeResultDone);
    const auto root = manager->rootItem();
    EXPECT_TRUE(manager->isOnline());
    QStringList children;
    for (qint64 i = 0; i < root->numberOfChildren(); ++i)
        children.append(root->itemAtIndex(i)->fullPath());
    // The hidden folder and the plain file are left out. The closed folder is included, because
    // nothing shows that it cannot be read until it is expanded.
    EXPECT_EQ(children,
        (QStringList {
            rootAddress + "/alpha", rootAddress + "/closed", rootAddress + "/empty", rootAddress + "/sub" }));

    // Expansions: an empty folder becomes a leaf, a listing that fails leaves a leaf with -3.
    struct expandCase {
        const char* name;
        qint32 result;
        // A leaf answers -1. The empty and the refused folder both end this way, so only the
        // result tells them apart.
        qint64 numberOfChildren;
    };
    for (const expandCase& ec : { expandCase { "empty", treeMakeResultDone, -1 },
             expandCase { "closed", treeMakeResultFailed, -1 }, expandCase { "sub", treeMakeResultDone, 1 } }) {
        SCOPED_TRACE(ec.name);
        const auto node = root->itemAtIndex(root->indexOfPath(rootAddress + "/" + ec.name));
        ASSERT_TRUE(node);
        // The calls pile up over the cases, so each one waits for exactly one more than it started
        // with.
        const qsizetype before = pane->calls().size();
        manager->makeChildrenInItem(node, treeStatusUserExpansion, QString());
        ASSERT_TRUE(tavrintest::waitUntil([&] { return pane->calls().size() == before + 1; }, 20000));
        EXPECT_EQ(pane->calls().last().kind, QStringLiteral("checkItem"));
        EXPECT_EQ(pane->calls().last().item, node);
        EXPECT_EQ(pane->calls().last().result, ec.result);
        EXPECT_EQ(node->numberOfChildren(), ec.numberOfChildren);
    }

    // The deeper levels were never listed: the find lists them and ends with one node per component.
    findLog log;
    auto sought = FileListItem::initWithFtp(
        rootAddress + "/sub/inner/deep", QStringLiteral("tester"), QStringLiteral("pw"), 0, true, utf8ItemEncoding);
    const qsizetype callsBefore = pane->calls().size();
    manager->findItemWithMakingChildren(sought, recordingFind(log));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return log.finals == 1; }, 20000));
    // One node each for the root, sub, inner and deep. Only sub had been expanded before, so the
    // find had to list the level under inner itself.
    ASSERT_EQ(log.found.size(), 4);
    EXPECT_EQ(log.found.last()->fullPath(), rootAddress + "/sub/inner/deep");
    // The nodes run from the root downwards, each the parent of the next; the last pair is checked
    // here.
    EXPECT_EQ(log.found.last()->parentItem(), log.found[2]);
    EXPECT_EQ(pane->calls().size(), callsBefore);

    // File information is never asked for on FTP; a node never made counts as made once asked for
    // its index off the main thread, without any listing; no FTP address is an existing local path.
    manager->updateFileInfoAtRootItem();
    manager->cancelUpdateFileInformation();
    EXPECT_EQ(pendingMeasurementsUnder(QStringLiteral("ftp://")), 0);
    const auto alpha = root->itemAtIndex(0);
    qint64 index = 0;
    // The main thread is blocked in join meanwhile, so the answer must not need it. The join also
    // makes the write to index visible before it is read.
    std::thread([&] { index = alpha->indexOfItem(root); }).join();
    EXPECT_EQ(index, treeIndexNotFound);
    // Zero, not the -1 of a leaf: the node now has an empty list of children, although nothing was
    // asked of the server.
    EXPECT_EQ(alpha->numberOfChildren(), 0);
    EXPECT_FALSE(alpha->childrenIsNull());
    EXPECT_FALSE(alpha->isProgressMakingChildren());
    EXPECT_EQ(root->addChildItemAtPath(rootAddress + "/new"), treeIndexNotFound);
    manager->prepareRemove();
    platform::CredentialStore::setShared(nullptr);
}
