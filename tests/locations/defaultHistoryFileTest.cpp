/*
 * Tests how defaultHistory reads and writes its file when the file is damaged, cannot be written,
 * or is under load from several threads. Damaged archives are assembled from plist parts by small
 * helpers, written to the history path, and then opened through a new defaultHistory. Unreadable
 * files must end up beside the original path under a new name, with an empty list in memory. Saves
 * are applied asynchronously, so the tests call waitUntilAllEventsApplied before they look at the
 * list or the file.
 */
#include "historyTestSupport.h"

#include "platform/KeyedArchiver.h"
#include "platform/Plist.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using historytest::localBookState;
using historytest::makeBook;
using historytest::notificationRecorder;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a missing file
// shows up in the caller's comparison and not here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the calling test, which would then go on without
// the file.
void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A keyed archive assembled by hand, so that its objects can be anything.
QByteArray handArchive(const QVariantList& objects, qint64 rootUid = 1)
{
    // The root reference defaults to 1 because the callers put "$null" at index 0 of the object
    // table and their root array right after it.
    QVariantMap top;
    top.insert(QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver"));
    top.insert(QStringLiteral("$version"), qint64(100000));
    top.insert(QStringLiteral("$top"),
        QVariantMap { { QStringLiteral("root"), QVariantMap { { QStringLiteral("CF$UID"), rootUid } } } });
    top.insert(QStringLiteral("$objects"), objects);
    return platform::writeBinaryPlist(top);
}

// A reference to another object, given as its index in the "$objects" list. Nothing here checks
// that the index exists, which lets the tests build dangling and circular references.
QVariantMap uid(qint64 n)
{
    return { { QStringLiteral("CF$UID"), n } };
}

QVariantMap classRecord(const QString& name)
{
    return { { QStringLiteral("$classname"), name },
        { QStringLiteral("$classes"), QStringList { name, QStringLiteral("NSObject") } } };
}

// Produced by the real encoder, so cutting it in half gives a file that starts out valid and then
// ends too early.
QByteArray goodArchive()
{
    auto item = defaultHistoryItem::create();
    item->setFullPath(QStringLiteral("/b/a.cbz"));
    QString error;
    return defaultHistoryItem::archivedDataWithItems({ item }, &error);
}

class defaultHistoryFileTest : public ::testing::Test {
protected:
    tavrintest::BuildTreeTempDir dir;
    QString historyFile() const { return dir.filePath(QStringLiteral("support/history.plist")); }
    // Lists the copies sorted by name. The name order is also the age order, which is why the last
    // entry can be taken as the newest.
    QStringList setAside() const
    {
        return QDir(dir.filePath(QStringLiteral("support")))
            .entryList({ QStringLiteral("history.plist.unreadable-*") }, QDir::Files, QDir::Name);
    }
};

// Bad files give an empty list and are kept aside under a new name; nothing crashes.
TEST_F(defaultHistoryFileTest, badFilesGiveAnEmptyListAndAreKept)
{
    const QByteArray good = goodArchive();
    QByteArray random(4096, 0);
    // The fixed seed gives the same 4096 bytes in every run, so a failure can be repeated.
    QRandomGenerator rng(15);
    for (char& c : random)
        c = char(rng.bounded(256));
    // Object 1 is an array whose only element is object 1 itself. A decoder that follows
    // references without tracking them would recurse until the stack runs out.
    const QByteArray cycle = handArchive({ QStringLiteral("$null"),
        QVariantMap { { QStringLiteral("$class"), uid(2) }, { QStringLiteral("NS.objects"), QVariantList { uid(1) } } },
        classRecord(QStringLiteral("NSArray")) });
    // The table holds indexes 0 to 2, while the array points to 99.
    const QByteArray outOfRange = handArchive({ QStringLiteral("$null"),
        QVariantMap {
            { QStringLiteral("$class"), uid(2) }, { QStringLiteral("NS.objects"), QVariantList { uid(99) } } },
        classRecord(QStringLiteral("NSArray")) });
    // The archive is well formed and each reference resolves, but element 3 names a class that a
    // history file may not contain. It has to be refused by its class alone.
    const QByteArray disallowed = handArchive({ QStringLiteral("$null"),
        QVariantMap { { QStringLiteral("$class"), uid(2) }, { QStringLiteral("NS.objects"), QVariantList { uid(3) } } },
        classRecord(QStringLiteral("NSArray")), QVariantMap { { QStringLiteral("$class"), uid(4) } },
        classRecord(QStringLiteral("NSTask")) });
    // The class is the expected one, but "filePath" holds an integer where a string belongs.
    const QByteArray wrongType = handArchive({ QStringLiteral("$null"),
        QVariantMap { { QStringLiteral("$class"), uid(2) }, { QStringLiteral("NS.objects"), QVariantList { uid(3) } } },
        classRecord(QStringLiteral("NSArray")),
        QVariantMap { { QStringLiteral("$class"), uid(4) }, { QStringLiteral("filePath"), qint64(5) } },
        classRecord(QStringLiteral("defaultHistoryItem")) });
    const QByteArray rootNotArray = platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("text"));
    // A binary plist whose one array claims 2^31 elements in a few bytes.
    QByteArray bigCount("bplist00");
    bigCount.append(char(0xAF));
    bigCount.append(char(0x12));
    bigCount.append(QByteArray::fromHex("80000000"));
    // The offset table starts right after the array header: 8 bytes of signature, 2 single bytes
    // and 4 count bytes give 14. The last append writes that position as 16 hex digits,
    // "000000000000000e", which makes the 8 bytes that close the file.
    const qint64 tableAt = bigCount.size();
    bigCount.append(char(8));
    bigCount.append(QByteArray::fromHex("000000000000"
                                        "01"
                                        "01"
                                        "0000000000000001"
                                        "0000000000000000"));
    bigCount.append(QByteArray::fromHex(QByteArray::number(tableAt, 16).rightJustified(16, '0')));

    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        { "truncated", good.left(good.size() / 2) },
        { "random", random },
        { "empty", QByteArray() },
        { "UID out of range", outOfRange },
        { "UID cycle", cycle },
        { "disallowed class", disallowed },
        { "wrong type", wrongType },
        { "root not an array", rootNotArray },
        { "2^31 count", bigCount },
        { "100 MB", QByteArray(100 * 1024 * 1024, 'x') },
    };
    for (const Case& c : cases) {
        // Clears the copies left by the previous case, so that exactly one is expected below.
        QDir(dir.filePath(QStringLiteral("support"))).removeRecursively();
        writeAll(historyFile(), c.data);
        defaultHistory history(historyFile());
        EXPECT_EQ(history.numberOfHistory(), 0) << c.name;
        EXPECT_FALSE(QFile::exists(historyFile())) << c.name;
        const QStringList copies = setAside();
        ASSERT_EQ(copies.size(), 1) << c.name;
        // Equal sizes show that the whole file was kept, without reading the 100 MB copy back into
        // memory.
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("support/") + copies.first())).size(), c.data.size()) << c.name;
    }
}

TEST_F(defaultHistoryFileTest, keepsThreeUnreadableCopies)
{
    // Each round opens a new history on a new bad file and so sets one more copy aside. Five
    // rounds go past the limit, and the oldest copies have to give way.
    for (int i = 0; i < 5; ++i) {
        writeAll(historyFile(), QByteArray("not a plist ") + QByteArray::number(i));
        defaultHistory history(historyFile());
        EXPECT_EQ(history.numberOfHistory(), 0);
    }
    const QStringList copies = setAside();
    ASSERT_EQ(copies.size(), defaultHistory::keptUnreadableCopies);
    // The newest survive.
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("support/") + copies.last())), QByteArray("not a plist 4"));
}

TEST_F(defaultHistoryFileTest, failedWriteKeepsTheChangeAndAnnouncesNothing)
{
    const QString book = makeBook(dir.filePath(QStringLiteral("a.cbz")));
    // Creates a folder at the path of the history file itself, so writing a file there must fail.
    QDir().mkpath(historyFile());
    defaultHistory history(historyFile());
    notificationRecorder notes(history);
    history.saveHistoryAtViewer(localBookState(book));
    history.waitUntilAllEventsApplied();
    // Delivers notifications that are still queued. Without this, a count of zero could just mean
    // that none had arrived yet.
    tavrintest::processEvents();
    EXPECT_EQ(history.numberOfHistory(), 1);
    EXPECT_EQ(notes.count(), 0);
    EXPECT_TRUE(QFileInfo(historyFile()).isDir());
    // The folder in the file's place is neither replaced nor set aside as an unreadable copy.
    EXPECT_TRUE(setAside().isEmpty());
}

TEST_F(defaultHistoryFileTest, saveFollowedAtOnceByQuitIsOnDisk)
{
    const QString book = makeBook(dir.filePath(QStringLiteral("a.cbz")));
    {
        defaultHistory history(historyFile());
        history.saveHistoryAtViewer(localBookState(book, 3, 10));
        // The wait is what puts the save on disk before the history is destroyed, and quitting
        // code relies on the same order.
        history.waitUntilAllEventsApplied();
    }
    defaultHistory again(historyFile());
    ASSERT_EQ(again.numberOfHistory(), 1);
    EXPECT_EQ(again.getHistoryData().first()->currentIndex(), 3);
}

// Saves from several threads race removals from the main thread: in the end the file holds the list.
TEST_F(defaultHistoryFileTest, concurrentSavesAndRemovalsAgreeWithTheFile)
{
    QStringList books;
    for (int i = 0; i < 40; ++i)
        books.append(makeBook(dir.filePath(QStringLiteral("b%1.cbz").arg(i))));
    defaultHistory history(historyFile());
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The rest is shared by reference and outlives the threads, which are joined in this
        // test.
        savers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Thread 0 takes books 0, 4, 8 and so on, thread 1 takes 1, 5, 9. No two savers
                // touch the same book, so the races are between saves and removals and over the
                // shared list.
                for (int i = t; i < books.size(); i += 4)
                    history.saveHistoryAtViewer(localBookState(books.at(i), round, 10));
            }
        });
    }
    // Removes every third book while savers may still be adding it again. Which books survive
    // depends on timing, so the test compares memory with disk and expects no fixed list.
    for (int i = 0; i < books.size(); i += 3) {
        history.removeHistoryItemAtPath(books.at(i), historyRemoveRecord);
        tavrintest::processEvents();
    }
    // The threads are joined before the wait, since a saver still running could queue further
    // changes after the wait had ended.
    for (std::thread& saver : savers)
        saver.join();
    history.waitUntilAllEventsApplied();
    QStringList inMemory;
    for (const auto& item : history.getHistoryData())
        inMemory.append(item->fullPath());
    QString error;
    const auto onDisk = defaultHistoryItem::itemsWithArchivedData(readAll(historyFile()), &error);
    ASSERT_TRUE(onDisk.has_value()) << error.toStdString();
    QStringList diskPaths;
    for (const auto& item : *onDisk)
        diskPaths.append(item->fullPath());
    // The lists are compared unsorted, so the file must hold the same records in the same order as
    // memory.
    EXPECT_EQ(diskPaths, inMemory);
    // Each book is saved three times, yet a path may appear only once. A set smaller than the list
    // would reveal a repeated record.
    EXPECT_EQ(QSet<QString>(inMemory.begin(), inMemory.end()).size(), inMemory.size());
}

} // namespace
