/*
 * Checks the lookups that find a queued operation by its item or by its path, and the helpers that
 * call a handler once a queue is empty. The fixture keeps its queue suspended, so added operations
 * stay queued while a test cancels them, releases their items and searches. The last test uses its
 * own queue, which it pauses and resumes to control when the handler may run.
 */
#include "items/operationQueueLookups.h"
#include "items/FileListItem.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include "testHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// An operation that works for one item, held weakly.
class itemTestOperation : public platform::Operation, public itemOperation {
public:
    explicit itemTestOperation(const std::shared_ptr<FileListItem>& item)
        : m_item(item)
    { }
    std::shared_ptr<void> item() const override { return m_item.lock(); }
    std::shared_ptr<FileListItem> fileListItem() const override { return m_item.lock(); }

private:
    // A weak reference lets the item go away while its operation is still queued; both getters
    // then return null.
    std::weak_ptr<FileListItem> m_item;
};

// Stands for a folder-tree node: an item of a subclass.
class treeNodeItem : public FileListItem { };

// Callers can pass in an object of a subclass; with none given, a plain FileListItem is made.
std::shared_ptr<FileListItem> itemAt(const QString& path, std::shared_ptr<FileListItem> made = nullptr)
{
    if (!made)
        made = std::make_shared<FileListItem>();
    made->setFullPath(path);
    made->setNetworkType(localNetworkType);
    return made;
}

class operationQueueLookupsTest : public ::testing::Test {
protected:
    operationQueueLookupsTest() { queue.setSuspended(true); }
    ~operationQueueLookupsTest() override
    {
        // Cancelling comes before resuming, so leftover operations are not started as normal work,
        // and resuming comes before the wait, because a suspended queue would not drain.
        queue.cancelAllOperations();
        queue.setSuspended(false);
        queue.waitUntilAllOperationsAreFinished();
    }
    std::shared_ptr<platform::Operation> add(const std::shared_ptr<FileListItem>& item)
    {
        auto operation = std::make_shared<itemTestOperation>(item);
        queue.addOperation(operation);
        return operation;
    }

    platform::OperationQueue queue { QStringLiteral("lookups") };
};

} // namespace

TEST_F(operationQueueLookupsTest, itemLookupSkipsCancelledAndReleasedSubjects)
{
    const auto book = itemAt(QStringLiteral("/b/book.cbz"));
    EXPECT_EQ(queuedOperationOfItem(queue, book), nullptr);
    const auto cancelled = add(book);
    cancelled->cancel();
    {
        // The only strong reference ends with this block, so the operation stays in the queue with
        // no item to report.
        const auto released = itemAt(QStringLiteral("/b/book.cbz"));
        add(released);
    }
    EXPECT_FALSE(wasQueuedOperationOfItem(queue, book));
    const auto live = add(book);
    add(book);
    // Two live operations now serve the same item, and the one added first is returned.
    EXPECT_EQ(queuedOperationOfItem(queue, book), live);
    // The queue still holds the operation whose item is gone and reads as null; a null search must
    // not match it.
    EXPECT_EQ(queuedOperationOfItem(queue, nullptr), nullptr);
    // Another item with the same path is another subject.
    EXPECT_FALSE(wasQueuedOperationOfItem(queue, itemAt(QStringLiteral("/b/book.cbz"))));
}

TEST_F(operationQueueLookupsTest, pathLookupMatchesComposedPathsOfPlainItemsOnly)
{
    // The same name in two Unicode spellings: one character U+00E9, or a plain e followed by the
    // combining accent U+0301. An item stored with the first must be found by either.
    const QString composed = QStringLiteral("/b/Caf\u00e9.cbz");
    const QString decomposed = QStringLiteral("/b/Cafe\u0301.cbz");
    const auto node = itemAt(composed, std::make_shared<treeNodeItem>());
    const auto nodeOperation = add(node);
    // An item of a subclass is passed over by the path search, yet the item search below finds it.
    EXPECT_FALSE(wasQueuedOperationOfPath(queue, composed));
    EXPECT_EQ(queuedOperationOfItem(queue, node), nodeOperation);

    const auto plain = itemAt(composed);
    add(plain)->cancel();
    EXPECT_FALSE(wasQueuedOperationOfPath(queue, composed));
    const auto live = add(plain);
    EXPECT_EQ(queuedOperationOfPath(queue, decomposed), live);
    EXPECT_EQ(queuedOperationOfPath(queue, composed), live);
    EXPECT_FALSE(wasQueuedOperationOfPath(queue, QStringLiteral("/b/Cafe.cbz")));
    EXPECT_FALSE(wasQueuedOperationOfPath(queue, QString()));
    // Operations that name no item take no part.
    queue.addOperationWithBlock([] {});
    EXPECT_EQ(queuedOperationOfPath(queue, composed), live);
}

TEST(operationQueueCompletion, handlerRunsOnBackgroundThreadOnceTheQueueEmpties)
{
    platform::OperationQueue queue(QStringLiteral("completion"));
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMain { false };
    const auto handler = [&] {
        // The flag stays true once set, and it is written before the count rises, so a test that
        // sees the new count also sees the flag.
        onMain = onMain || platform::isMainThread();
        ++calls;
    };
    // The queue is idle here, and the handler is still expected to run once.
    setCompletionHandler(queue, handler);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return calls == 1; }));

    queue.setSuspended(true);
    std::atomic<bool> ran { false };
    addOperationWithCompletionHandler(
        queue, std::make_shared<itemTestOperation>(itemAt(QStringLiteral("/b/x"))), handler);
    // This block is queued behind the operation that came with the handler. The second call must
    // wait for it too, which is why ran is checked once calls reaches 2.
    queue.addOperationWithBlock([&] { ran = true; });
    tavrintest::processEvents();
    EXPECT_EQ(calls, 1);
    queue.setSuspended(false);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return calls == 2; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(onMain);
}
