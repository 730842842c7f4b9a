#include "items/FileSystemItem.h"
#include "items/makeTreeItemOperation.h"
#include "items/requestMakeTreeItem.h"
#include "items/treeItemManager.h"

#include "ftp/ftpManager.h"
#include "ftp/ftpServer.h"
#include "ftpTestServer.h"
#include "items/browserControllerInterface.h"
#include "platform/MainThread.h"
#include "platform/StringEncoding.h"
#include "platform/desktop/CredentialStore.h"
#include "testHelpers.h"

#include <QObject>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The pane's side of the tree: every listing result it hears.
class teardownTreePane : public treeItemManagerDelegate {
public:
    struct heard {
        std::weak_ptr<FileSystemItem> item;
        qint32 result = 0;
    };
    void checkItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&,
        const QList<std::shared_ptr<FileSystemItem>>&) override
    {
        std::lock_guard lock(m_mutex);
        m_checks.append({ item, result });
    }
    void processSetupRootItem(const std::shared_ptr<FileSystemItem>&, qint32 result, qint32,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&) override
    {
        std::lock_guard lock(m_mutex);
        m_setupResults.append(result);
    }
    void reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>&) override { }

    QList<heard> checks()
    {
        std::lock_guard lock(m_mutex);
        return m_checks;
    }
    QList<qint32> setupResults()
    {
        std::lock_guard lock(m_mutex);
        return m_setupResults;
    }

private:
    std::mutex m_mutex;
    QList<heard> m_checks;
    QList<qint32> m_setupResults;
};

class teardownTestBrowser : public QObject, public browserControllerInterface {
public:
    std::shared_ptr<ftpManager> client;
    std::shared_ptr<ftpManager> contentFtpManager() const override { return client; }
    bool showFolderSize() const override { return false; }
};

// Answers nothing itself: a listing on the silent server only keeps the client's serial queue busy.
class teardownIdleDelegate : public requestFtpOperationDelegate {
public:
    unsigned answeredOperations() const override { return 0; }
};

const QStringList teardownFolders { QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("f3"),
    QStringLiteral("f4"), QStringLiteral("f5") };

// An FTP tree whose root is listed, and a silent server that can hold the shared client's queue.
// Whether every folder making of the list that is still alive has finished.
bool teardownOperationsFinished(const QList<std::weak_ptr<makeTreeItemOperation>>& operations)
{
    for (const auto& operation : operations) {
        const auto alive = operation.lock();
        if (alive && !alive->isFinished())
            return false;
    }
    return true;
}

class treeFtpTeardownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
        for (const QString& folder : teardownFolders)
            ASSERT_TRUE(server.makeFolder(QStringLiteral("d/%1/inner").arg(folder)));
        ASSERT_TRUE(server.start({ QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"),
            QStringLiteral("pw") }));
        ASSERT_TRUE(silent.start({ QStringLiteral("--silent") }));
        browser.client = ftpManager::create();
        pane = std::make_shared<teardownTreePane>();
        manager = treeItemManager::initWithDelegate(pane);
        manager->addRootItemWithItem(FileSystemItem::initWithFtp(server.url(QStringLiteral("d")),
                                         QStringLiteral("tester"), QStringLiteral("pw"), 0, true, utf8ItemEncoding),
            treeStatusRootFromSidebar, nullptr, {}, &browser);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !pane->setupResults().isEmpty(); }, 20000));
        ASSERT_EQ(pane->setupResults().first(), treeMakeResultDone);
        ASSERT_EQ(manager->rootItem()->numberOfChildren(), teardownFolders.size());
    }
    void TearDown() override { platform::CredentialStore::setShared(nullptr); }

    // A listing on the silent server runs first, so every listing asked for later waits in the queue.
    void holdTheClientsQueue()
    {
        auto record = ftpServer::setFtpAddress(
            silent.url(), QStringLiteral("tester"), QStringLiteral("pw"), 0, true, platform::StringEncoding::UTF8);
        browser.client->addFtpListWithServer(record, ftpActionListForItemSource, idle);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return silent.acceptCount() >= 1; }, 20000));
    }

    // Expands the first count children of the root and waits until the listings of the makings
    // that run (three at a time) are queued behind the held one.
    void expandChildren(qint64 count, QList<std::weak_ptr<FileSystemItem>>& nodes,
        QList<std::weak_ptr<makeTreeItemOperation>>& operations)
    {
        const auto root = manager->rootItem();
        for (qint64 i = 0; i < count; ++i) {
            const auto node = root->itemAtIndex(i);
            manager->makeChildrenInItem(node, treeStatusUserExpansion, QString());
            nodes.append(node);
            operations.append(manager->makeItemOperation(node));
        }
        const quint64 running = quint64(qMin<qint64>(count, requestMakeTreeItem::maxConcurrentMakings));
        ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.client->numberOfRequest() >= running + 1; }, 20000));
    }

    tavrintest::ftpTestServer server;
    tavrintest::ftpTestServer silent;
    teardownTestBrowser browser;
    std::shared_ptr<teardownIdleDelegate> idle = std::make_shared<teardownIdleDelegate>();
    std::shared_ptr<teardownTreePane> pane;
    std::shared_ptr<treeItemManager> manager;
};

} // namespace

// A closing pane stops its tree and the content area's client drops every queued listing: each
// making still finishes, the pane hears no listing as made, and the nodes and operations go.
TEST_F(treeFtpTeardownTest, closingWhileListingsWaitInTheClientReleasesEveryMaking)
{
    holdTheClientsQueue();
    QList<std::weak_ptr<FileSystemItem>> nodes;
    QList<std::weak_ptr<makeTreeItemOperation>> operations;
    expandChildren(teardownFolders.size(), nodes, operations);
    std::weak_ptr<FileSystemItem> root = manager->rootItem();

    manager->cancelMakeTreeItems();
    manager->removeAllChildren();
    manager->prepareRemove();
    browser.client->cancelAllRequestWaitUntilDone();

    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return teardownOperationsFinished(operations); },
        20000));
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            for (const auto& node : nodes) {
                if (!node.expired())
                    return false;
            }
            return root.expired() && browser.client->isCompleted();
        },
        20000));
    tavrintest::processEvents();
    for (const auto& check : pane->checks())
        EXPECT_NE(check.result, treeMakeResultDone);
}

// The client drops the queued listings while the pane stays: each making ends as stopped without
// a word to the pane, its folder is not taken for a leaf, and an expansion later lists it.
TEST_F(treeFtpTeardownTest, listingsDroppedByTheClientEndAsStoppedAndListAgain)
{
    holdTheClientsQueue();
    QList<std::weak_ptr<FileSystemItem>> nodes;
    QList<std::weak_ptr<makeTreeItemOperation>> operations;
    expandChildren(requestMakeTreeItem::maxConcurrentMakings, nodes, operations);

    browser.client->cancelAllRequestWaitUntilDone();
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return teardownOperationsFinished(operations) && browser.client->isCompleted(); },
        20000));
    tavrintest::processEvents();
    // A stopped making tells the pane nothing.
    EXPECT_TRUE(pane->checks().isEmpty());
    const auto root = manager->rootItem();
    for (qint64 i = 0; i < requestMakeTreeItem::maxConcurrentMakings; ++i) {
        const auto node = root->itemAtIndex(i);
        SCOPED_TRACE(node->fullPath().toStdString());
        EXPECT_FALSE(node->isProgressMakingChildren());
        EXPECT_FALSE(node->isLeaf());
        EXPECT_EQ(node->state(), FileSystemItem::childrenState::notMade);
    }

    const auto again = root->itemAtIndex(0);
    const qsizetype before = pane->checks().size();
    manager->makeChildrenInItem(again, treeStatusUserExpansion, QString());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return pane->checks().size() == before + 1; }, 20000));
    EXPECT_EQ(pane->checks().last().result, treeMakeResultDone);
    ASSERT_EQ(again->numberOfChildren(), 1);
    EXPECT_EQ(again->itemAtIndex(0)->fullPath(), again->fullPath() + QStringLiteral("/inner"));
    manager->prepareRemove();
}

// Stopping a folder's making while its listing waits behind another in the client cancels that
// listing: the making ends now, not when the client gets to it, and when the client later drops
// the cancelled listing nothing about the folder changes.
TEST_F(treeFtpTeardownTest, stoppingAMakingEndsItWhileItsListingWaitsInTheClient)
{
    holdTheClientsQueue();
    QList<std::weak_ptr<FileSystemItem>> nodes;
    QList<std::weak_ptr<makeTreeItemOperation>> operations;
    expandChildren(requestMakeTreeItem::maxConcurrentMakings, nodes, operations);

    const auto allFinished = [&] { return teardownOperationsFinished(operations); };
    const auto checkNodes = [&] {
        for (const auto& weakNode : nodes) {
            const auto node = weakNode.lock();
            ASSERT_TRUE(node);
            SCOPED_TRACE(node->fullPath().toStdString());
            EXPECT_FALSE(node->isProgressMakingChildren());
            EXPECT_FALSE(node->aborted());
            EXPECT_FALSE(node->requestList());
            EXPECT_EQ(node->state(), FileSystemItem::childrenState::notMade);
        }
    };
    for (const auto& weakNode : nodes)
        weakNode.lock()->abortMakeChildren();
    EXPECT_TRUE(allFinished());
    checkNodes();
    // The held listing is still on the wire.
    EXPECT_EQ(silent.acceptCount(), 1);
    EXPECT_TRUE(browser.client->isRunning());

    browser.client->cancelAllRequestWaitUntilDone();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.client->isCompleted(); }, 20000));
    tavrintest::processEvents();
    checkNodes();
    EXPECT_TRUE(pane->checks().isEmpty());
    manager->prepareRemove();
}
