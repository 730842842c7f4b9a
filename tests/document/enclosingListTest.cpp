#include "document/enclosingFileListsService.h"
#include "document/readItemSourceGroup.h"
#include "documentFolderMaker.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QHash>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Enclosing file lists that count the group's uses per enclosing folder. Taking a use can be held
// at a gate the test opens, to catch the group in the middle of a service call.
class perFolderLists : public enclosingFileListsService {
public:
    QHash<QString, int> uses() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_uses;
    }
    // The folders with a use still taken.
    QStringList holding() const
    {
        QStringList folders;
        const QHash<QString, int> all = uses();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it.value() != 0)
                folders.append(it.key());
        }
        folders.sort();
        return folders;
    }
    int calls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    QStringList aborted() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_aborted;
    }
    QStringList updated() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_updated;
    }
    bool calledOnMainThread() const { return m_onMain.load(); }

    void closeGate()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_gateOpen = false;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_gateOpen = true;
        m_wake.notify_all();
    }
    bool waitingAtGate() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_waiting;
    }

    QHash<QString, QVariant> previous;
    QHash<QString, QVariant> next;
    QHash<QString, qint64> counts;

    void addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source) override
    {
        note();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting = true;
        m_wake.wait(lock, [&] { return m_gateOpen; });
        m_waiting = false;
        ++m_uses[enclosingFolderPathFromItemSource(source)];
        ++m_calls;
    }
    void removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source) override
    {
        note();
        std::lock_guard<std::mutex> guard(m_mutex);
        --m_uses[enclosingFolderPathFromItemSource(source)];
        ++m_calls;
    }
    void abortEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_aborted.append(enclosingFolderPathFromItemSource(source));
    }
    void updateEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_updated.append(enclosingFolderPathFromItemSource(source));
    }
    qint64 numberOfItemsAtItemSource(const std::shared_ptr<readItemSource>& source) override
    {
        return counts.value(enclosingFolderPathFromItemSource(source));
    }
    QVariant previousItemOfItemSource(const std::shared_ptr<readItemSource>& source) override
    {
        return previous.value(enclosingFolderPathFromItemSource(source));
    }
    QVariant nextItemOfItemSource(const std::shared_ptr<readItemSource>& source) override
    {
        return next.value(enclosingFolderPathFromItemSource(source));
    }

private:
    void note()
    {
        if (platform::isMainThread())
            m_onMain.store(true);
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_gateOpen = true;
    bool m_waiting = false;
    QHash<QString, int> m_uses;
    int m_calls = 0;
    QStringList m_aborted;
    QStringList m_updated;
    std::atomic<bool> m_onMain { false };
};

struct listsScope {
    std::shared_ptr<perFolderLists> lists = std::make_shared<perFolderLists>();
    listsScope() { enclosingFileListsService::setService(lists); }
    ~listsScope()
    {
        lists->openGate();
        enclosingFileListsService::setService(nullptr);
    }
};

// Books A and C in folder "one", B in folder "two", two pages each: opened together, in path
// order, they are sources A (pages 0, 1), C (2, 3) and B (4, 5).
struct threeBooks {
    tavrintest::BuildTreeTempDir dir;
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;
    QString one;
    QString two;

    bool open(perFolderLists& lists)
    {
        one = dir.filePath(QStringLiteral("one"));
        two = dir.filePath(QStringLiteral("two"));
        const QStringList books { one + QStringLiteral("/A"), two + QStringLiteral("/B"), one + QStringLiteral("/C") };
        for (const QString& book : books) {
            for (int p = 0; p < 2; ++p)
                documentFolderMaker::writeImage(book + QStringLiteral("/p%1.png").arg(p));
        }
        group = readItemSourceGroup::initWithPaths(books, &viewer);
        group->makeSourceGroupWithEvent(0);
        if (!viewer.waitForCompletion() || viewer.completeStatuses.value(0) != loadingStatusReady)
            return false;
        if (std::shared_ptr<platform::OperationQueue> queue = group->makingQueue())
            queue->waitUntilAllOperationsAreFinished();
        tavrintest::processEvents();
        // Loading completion takes the use of the first page's list.
        if (group->numberOfItems() != 6 || group->readSources().at(2)->fullPath() != two + QStringLiteral("/B"))
            return false;
        return tavrintest::waitUntil([&] { return lists.holding() == QStringList { one }; });
    }
    // Runs the making on the working queue and waits until the service heard calls more calls.
    bool makeList(perFolderLists& lists, int calls)
    {
        group->makeEnclosingFileListOnWorkingQueue();
        return tavrintest::waitUntil([&] { return lists.calls() >= calls; });
    }
};

} // namespace

TEST(enclosingList, movingBetweenSourcesSwapsUsesOnlyAcrossFolders)
{
    struct row {
        const char* name;
        qint64 to;
        bool otherFolder; // the use moves from folder one to folder two
    };
    const row rows[] = {
        { "same source", 1, false },
        { "other source, same folder", 2, false },
        { "other source, other folder", 4, true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        listsScope scope;
        threeBooks books;
        ASSERT_TRUE(books.open(*scope.lists));
        const int callsBefore = scope.lists->calls();
        books.group->setCurrentIndex(r.to);
        books.group->makeEnclosingFileList();
        const QString holder = r.otherFolder ? books.two : books.one;
        EXPECT_EQ(scope.lists->holding(), QStringList { holder });
        EXPECT_EQ(scope.lists->uses().value(holder), 1);
        // Within one folder the shared lists are not touched at all.
        EXPECT_EQ(scope.lists->calls() - callsBefore, r.otherFolder ? 2 : 0);
        books.group->prepareRemove();
        EXPECT_TRUE(scope.lists->holding().isEmpty());
    }
}

TEST(enclosingList, teardownGivesUpTheRegisteredSourcesUseAfterThePageMoved)
{
    // The current page moves to folder two's book without the list being made again: abort,
    // teardown and a group simply dropped by its viewer must give up folder one's use, which is
    // the one the group holds.
    enum class ending { prepareRemove, abort, dropped };
    for (ending end : { ending::prepareRemove, ending::abort, ending::dropped }) {
        SCOPED_TRACE(int(end));
        listsScope scope;
        threeBooks books;
        ASSERT_TRUE(books.open(*scope.lists));
        books.group->setCurrentIndex(4);
        if (end == ending::abort) {
            books.group->setAbort(true);
            EXPECT_EQ(scope.lists->aborted(), QStringList { books.one });
        } else if (end == ending::prepareRemove) {
            books.group->prepareRemove();
        } else {
            books.group.reset();
            // The last owner may be a worker finishing its block; the use goes with the group.
            EXPECT_TRUE(tavrintest::waitUntil([&] { return scope.lists->holding().isEmpty(); }));
            continue;
        }
        EXPECT_TRUE(scope.lists->holding().isEmpty()) << scope.lists->holding().join(u',').toStdString();
        // Nothing is taken again once the group is torn down.
        books.group->makeEnclosingFileList();
        EXPECT_TRUE(scope.lists->holding().isEmpty());
    }
}

TEST(enclosingList, teardownDuringAServiceCallLeavesNoUse)
{
    listsScope scope;
    threeBooks books;
    ASSERT_TRUE(books.open(*scope.lists));
    const int callsBefore = scope.lists->calls();
    scope.lists->closeGate();
    books.group->setCurrentIndex(4);
    books.group->makeEnclosingFileListOnWorkingQueue();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return scope.lists->waitingAtGate(); }));
    // The worker is inside the service; the group's lock is free and the teardown does not wait.
    EXPECT_EQ(books.group->numberOfItemSources(), 3);
    books.group->prepareRemove();
    // A second making queued meanwhile adds nothing either.
    books.group->makeEnclosingFileListOnWorkingQueue();
    scope.lists->openGate();
    // Give up one, take two, then give two up again.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return scope.lists->calls() - callsBefore == 3; }));
    EXPECT_TRUE(scope.lists->holding().isEmpty()) << scope.lists->holding().join(u',').toStdString();
    EXPECT_FALSE(scope.lists->calledOnMainThread());
}

TEST(enclosingList, neighboursComeFromTheCurrentSourcesList)
{
    listsScope scope;
    threeBooks books;
    ASSERT_TRUE(books.open(*scope.lists));
    const QVariant before = QUrl::fromLocalFile(books.dir.filePath(QStringLiteral("one/0.cbz")));
    scope.lists->previous.insert(books.one, before);
    scope.lists->counts.insert(books.one, 3);
    readItemSourceGroup& g = *books.group;
    EXPECT_EQ(g.enclosingFileItemsCount(), 3);
    EXPECT_EQ(g.previousItem(), before);
    EXPECT_TRUE(scope.lists->updated().isEmpty());
    // No neighbour: none is answered and the folder is listed again.
    EXPECT_FALSE(g.nextItem().isValid());
    EXPECT_EQ(scope.lists->updated(), QStringList { books.one });
    g.setCurrentIndex(4);
    EXPECT_EQ(g.enclosingFileItemsCount(), 0);
    EXPECT_FALSE(g.previousItem().isValid());
    EXPECT_EQ(scope.lists->updated(), (QStringList { books.one, books.two }));
    g.setCurrentIndex(99);
    EXPECT_EQ(g.enclosingFileItemsCount(), 0);
    EXPECT_FALSE(g.nextItem().isValid());
    EXPECT_EQ(scope.lists->updated().size(), 2);
    g.prepareRemove();
}
