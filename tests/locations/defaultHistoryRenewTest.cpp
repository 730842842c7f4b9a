/*
 * Tests how defaultHistory brings its records back in line with the disk. Books are saved, then
 * moved, trashed or deleted behind its back, and renewHistory has to follow the moves and drop
 * what is gone. Repeated records of one path are reduced to the first, both by renewHistory and by
 * a plain lookup. Both work through queued changes, so each check comes after
 * waitUntilAllEventsApplied.
 */
#include "historyTestSupport.h"

#include "platform/Trash.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using historytest::localBookState;
using historytest::makeBook;

namespace {

class defaultHistoryRenewTest : public ::testing::Test {
protected:
    tavrintest::BuildTreeTempDir dir;
    // Initialised from dir, so it must stay declared after it. The canonical form lets the
    // expected paths match those that come back for moved books.
    QString books = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/books");
    QString historyFile() const { return dir.filePath(QStringLiteral("support/history.plist")); }
    QStringList paths(defaultHistory& history)
    {
        QStringList out;
        for (const auto& item : history.getHistoryData())
            out.append(item->fullPath());
        return out;
    }
};

TEST_F(defaultHistoryRenewTest, followsMovedBooksAndDropsVanishedOnes)
{
    QDir().mkpath(books + QStringLiteral("/x"));
    QDir().mkpath(books + QStringLiteral("/y"));
    // The trash folder may not exist yet for this user, and the rename into it below would then
    // fail.
    QDir().mkpath(platform::homeTrashFilesPath());
    const QString renamedInPlace = makeBook(books + QStringLiteral("/x/a.cbz"));
    const QString movedToSibling = makeBook(books + QStringLiteral("/x/b"), true);
    const QString trashed = makeBook(books + QStringLiteral("/x/c.cbz"));
    const QString deleted = makeBook(books + QStringLiteral("/x/d.cbz"));
    const QString kept = makeBook(books + QStringLiteral("/y/e.cbz"));
    defaultHistory history(historyFile());
    for (const QString& path : { renamedInPlace, movedToSibling, trashed, deleted, kept })
        history.saveHistoryAtViewer(localBookState(path));
    // A network-volume record whose volume is not mounted stays.
    auto afp = defaultHistoryItem::create();
    afp->setFullPath(books + QStringLiteral("/afp/book.zip"));
    afp->setNetworkType(0);
    // This folder is never created, which is how the volume comes to look unmounted. The missing
    // book must not be taken for a deleted one.
    afp->setFileURL(QUrl::fromLocalFile(books + QStringLiteral("/not-mounted")));
    history.saveHistoryItem(afp);
    history.waitUntilAllEventsApplied();
    ASSERT_EQ(history.numberOfHistory(), 6);

    // The disk changes only after all six records are stored, so the history holds outdated paths
    // when renewHistory runs.
    ASSERT_TRUE(QFile::rename(renamedInPlace, books + QStringLiteral("/x/a2.cbz")));
    ASSERT_TRUE(QDir().rename(movedToSibling, books + QStringLiteral("/y/b")));
    // The book still exists and could be followed like the other moved ones, but a book in the
    // trash is to be dropped.
    ASSERT_TRUE(QFile::rename(trashed, platform::homeTrashFilesPath() + QStringLiteral("/c.cbz")));
    ASSERT_TRUE(QFile::remove(deleted));

    history.renewHistory();
    history.waitUntilAllEventsApplied();
    QStringList after = paths(history);
    after.sort();
    QStringList expected { books + QStringLiteral("/afp/book.zip"), books + QStringLiteral("/x/a2.cbz"),
        books + QStringLiteral("/y/b"), kept };
    expected.sort();
    EXPECT_EQ(after, expected);
}

TEST_F(defaultHistoryRenewTest, laterRecordsOfOnePathGo)
{
    QDir().mkpath(books);
    const QString a = makeBook(books + QStringLiteral("/a.cbz"));
    QList<std::shared_ptr<defaultHistoryItem>> items;
    // Three records share one path and differ only in their page index, 0 to 2, which later tells
    // which one survived.
    for (int i = 0; i < 3; ++i) {
        auto item = defaultHistoryItem::create();
        item->setFullPath(a);
        item->setNetworkType(-1);
        item->setCurrentIndex(i);
        items.append(item);
    }
    QString error;
    QDir().mkpath(QFileInfo(historyFile()).absolutePath());
    QFile file(historyFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(defaultHistoryItem::archivedDataWithItems(items, &error));
    // Closing flushes the buffered bytes. The history opened next could otherwise find an empty or
    // partial file.
    file.close();

    defaultHistory history(historyFile());
    history.renewHistory();
    history.waitUntilAllEventsApplied();
    ASSERT_EQ(history.numberOfHistory(), 1);
    EXPECT_EQ(history.getHistoryData().first()->currentIndex(), 0);
}

// A lookup that meets several records of one path answers the first and queues the rest for removal.
TEST_F(defaultHistoryRenewTest, lookupsQueueRepeatedRecordsForRemoval)
{
    QDir().mkpath(books);
    const QString a = makeBook(books + QStringLiteral("/a.cbz"));
    defaultHistory history(historyFile());
    auto first = defaultHistoryItem::create();
    first->setFullPath(a);
    auto second = defaultHistoryItem::create();
    // Saved under another path at first, because saving two records with the same path would not
    // leave both in the list.
    second->setFullPath(books + QStringLiteral("/b.cbz"));
    history.saveHistoryItem(second);
    history.saveHistoryItem(first);
    history.waitUntilAllEventsApplied();
    // The history holds this same object, so changing its path here creates the repeated record
    // inside the list.
    second->setFullPath(a);
    // This record was saved last and stands ahead of the other, so the lookup answers it. The
    // other is only queued for removal, hence the wait before counting.
    EXPECT_EQ(history.getHistoryItemAtPath(a, QString()), first);
    history.waitUntilAllEventsApplied();
    ASSERT_EQ(history.numberOfHistory(), 1);
    EXPECT_EQ(history.getHistoryData().first(), first);
}

} // namespace
