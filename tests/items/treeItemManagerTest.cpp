#include "items/treeItemManager.h"
#include "items/FileSystemItem.h"

#include "platform/MainThread.h"
#include "support/kindra/kindra.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Records what the tree pane hears, and on which thread.
class recordingTreePane : public treeItemManagerDelegate {
public:
    struct call {
        QString kind;
        std::shared_ptr<FileSystemItem> item;
        qint32 result = 0;
        qint32 status = 0;
        bool onMainThread = false;
    };
    void checkItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&,
        const QList<std::shared_ptr<FileSystemItem>>&) override
    {
        record({ QStringLiteral("checkItem"), item, result, status, platform::isMainThread() });
    }
    void processSetupRootItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&) override
    {
        record({ QStringLiteral("processSetupRootItem"), item, result, status, platform::isMainThread() });
    }
    QList<call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void record(const call& c)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(c);
    }
    std::mutex m_mutex;
    QList<call> m_calls;
};

} // namespace

TEST(treeItemManagerTest, rootSetUpAndExpansionReachThePaneOnTheMainThread)
{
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
    EXPECT_EQ(manager->networkType(), -2);
    EXPECT_EQ(manager->rootItem(), nullptr);
    manager->addRootItemWithItem(
        FileSystemItem::initWithPath(dir.path()), treeStatusRootFromSidebar, nullptr, {}, nullptr);
    EXPECT_TRUE(manager->isProgressMakingChildrenInRootItem());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return pane->calls().size() == 1; }));
    EXPECT_FALSE(manager->isProgressMakingChildrenInRootItem());
    const auto setup = pane->calls().first();
    EXPECT_EQ(setup.kind, QStringLiteral("processSetupRootItem"));
    EXPECT_EQ(setup.result, treeMakeResultDone);
    EXPECT_EQ(setup.status, treeStatusRootFromSidebar);
    EXPECT_TRUE(setup.onMainThread);
    auto root = manager->rootItem();
    ASSERT_EQ(root, setup.item);
    ASSERT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->itemAtIndex(0)->fullPath(), dir.filePath("a"));
    EXPECT_EQ(root->itemAtIndex(1)->fullPath(), dir.filePath("b"));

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
    ASSERT_TRUE(tavrintest::waitUntil([&] { return root->itemAtIndex(0)->isLeaf(); }));
    tavrintest::processEvents();
    EXPECT_EQ(pane->calls().size(), 2);
    kindra::setPackagesHook(nullptr);
}

namespace {

struct findLog {
    int finals = 0;
    std::shared_ptr<FileListItem> item;
    QList<std::shared_ptr<FileSystemItem>> found;
};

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

std::shared_ptr<treeItemManager> managerWithRoot(
    const std::shared_ptr<recordingTreePane>& pane, const QString& rootPath)
{
    auto manager = treeItemManager::initWithDelegate(pane);
    manager->addRootItemWithItem(FileSystemItem::initWithPath(rootPath), treeStatusRootFromSidebar, nullptr, {}, nullptr);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !pane->calls().isEmpty(); }));
    return manager;
}

} // namespace

TEST(treeItemManagerTest, findListsMissingLevelsWithoutTellingThePane)
{
    tavrintest::ListedTempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("root/a/b/c"));
    QDir(dir.path()).mkpath(QStringLiteral("rootb/c"));
    auto pane = std::make_shared<recordingTreePane>();
    auto manager = managerWithRoot(pane, dir.filePath("root"));
    struct findCase {
        QString path;
        int nodes;
    };
    const QList<findCase> cases = {
        { dir.filePath("root/a/b/c"), 4 },
        { dir.filePath("root"), 1 },
        { dir.filePath("root/a/x/c"), 2 },
        { dir.filePath("rootb/c"), 0 },
    };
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
    EXPECT_EQ(pane->calls().size(), 1);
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
    manager->findItemWithMakingChildren(sought, recordingFind(second));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return second.finals == 1; }));
    EXPECT_EQ(second.item, sought);
    EXPECT_EQ(second.found.size(), 2);
    tavrintest::processEvents();
    EXPECT_EQ(first.finals, 0);
    EXPECT_EQ(second.finals, 1);
}
