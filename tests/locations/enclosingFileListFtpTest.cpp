/*
 * Checks the enclosing lists of FTP folders against test servers on this machine: which rows
 * become entries, how lists are keyed, and what is left when a server fails, is asked twice or
 * sends malformed rows. A test fills and starts a server, builds a source with ftpBook, then takes
 * a use of the folder's list. The list fills in the background, so entries are read only after
 * waitMade. FTP timing and the credential store are shared by the whole process, so SetUp replaces
 * them and TearDown resets them.
 */
#include "enclosingListSupport.h"
#include "ftp/ftpTiming.h"
#include "ftpTestServer.h"
#include "locations/enclosingFileLists.h"
#include "platform/Coalescer.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/KeyedCoding.h"
#include "platform/StringEncoding.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace enclosingtest;

namespace {

class enclosingFileListFtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
        ftpTiming timing = ftpTiming::current();
        timing.connectionLost = 2;
        timing.retryDelay = 0.1;
        timing.stalledStream = 2;
        ftpTiming::setCurrent(timing);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so the shortened limits do not leak into later
        // tests.
        ftpTiming::reset();
        platform::CredentialStore::setShared(nullptr);
    }
    static QStringList login(const QString& user = QStringLiteral("tester"))
    {
        return { QStringLiteral("--user"), user, QStringLiteral("--password"), QStringLiteral("pw") };
    }
    // A book on the server: its address as the server record holds it, and its path.
    static std::shared_ptr<readItemSourceInterface> ftpBook(
        const tavrintest::ftpTestServer& server, const QString& path, const QString& user = QStringLiteral("tester"))
    {
        // The password is the one login() gives the server. The user may differ from the server's,
        // as for the guest source below, whose key is computed without opening a list.
        auto record = ftpServer::setFtpAddress(
            server.url(path), user, QStringLiteral("pw"), 0, true, platform::StringEncoding::UTF8);
        return std::make_shared<bookSource>(server.url(path), 0, record);
    }

    // Declared before lists because members are initialised in order and create takes this clock.
    // Delayed give-ups wait on it until a test advances it.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<enclosingFileLists> lists = enclosingFileLists::create(clock);

    // Takes one use and does not give it back, then waits up to 60 seconds for the listing. Null
    // means no list or a timeout, so callers assert the result before using it.
    std::shared_ptr<enclosingFileListItem> open(const std::shared_ptr<readItemSourceInterface>& source)
    {
        lists->addEnclosingFileListItemAtItemSource(source);
        const auto list = lists->enclosingFileListItemAtItemSource(source);
        return waitMade(list, 60000) ? list : nullptr;
    }
};

QStringList sortedNames(const enclosingFileListItem& list)
{
    QStringList found = names(list);
    found.sort();
    return found;
}

} // namespace

TEST_F(enclosingFileListFtp, siblingsAreSubFoldersArchivesAndPdfsWithTheSourcesLogin)
{
    tavrintest::ftpTestServer server;
    for (const char* name : { "d/a.cbz", "d/b.cbz", "d/c.pdf", "d/loose.jpg", "d/notes.txt", "d/sub/in.cbz" })
        ASSERT_TRUE(server.writeFile(QString::fromUtf8(name), "data"));
    ASSERT_TRUE(server.start(login()));
    const auto b = ftpBook(server, QStringLiteral("d/b.cbz"));
    const auto list = open(b);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isOnline());
    // The six files give four entries: loose.jpg and notes.txt are left out, and d/sub/in.cbz
    // shows only as its folder, sub, because the listing does not descend.
    EXPECT_EQ(sortedNames(*list), (QStringList { "a.cbz", "b.cbz", "c.pdf", "sub" }));
    EXPECT_TRUE(list->itemAtPath(list->fullPath() + QStringLiteral("/sub"))->isFolder());
    EXPECT_NE(list->indexOfItemSource(*b), enclosingListNotFound);
    // An FTP neighbour opens as the item itself, with the source's login.
    const QVariant next = lists->nextItemOfItemSource(b);
    const auto item = platform::keyedObjectCast<FileListItem>(next);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->networkType(), ftpNetworkType);
    EXPECT_EQ(item->idString(), QStringLiteral("tester"));
    EXPECT_EQ(item->passwordString(), QStringLiteral("pw"));
    EXPECT_NE(item->fullPath(), b->fullPath());
    // No file check for FTP entries: every other entry qualifies.
    EXPECT_TRUE(lists->previousItemOfItemSource(b).isValid());
}

TEST_F(enclosingFileListFtp, twoServersOnOneHostNeverShareAList)
{
    tavrintest::ftpTestServer first;
    tavrintest::ftpTestServer second;
    ASSERT_TRUE(
        first.writeFile(QStringLiteral("d/one.cbz"), "data") && first.writeFile(QStringLiteral("d/two.cbz"), "x"));
    ASSERT_TRUE(second.writeFile(QStringLiteral("d/other.cbz"), "data"));
    ASSERT_TRUE(first.start(login()));
    ASSERT_TRUE(second.start(login()));
    const auto onFirst = ftpBook(first, QStringLiteral("d/one.cbz"));
    const auto onSecond = ftpBook(second, QStringLiteral("d/other.cbz"));
    const auto firstList = open(onFirst);
    const auto secondList = open(onSecond);
    ASSERT_TRUE(firstList && secondList);
    EXPECT_NE(firstList, secondList);
    EXPECT_EQ(sortedNames(*firstList), (QStringList { "one.cbz", "two.cbz" }));
    EXPECT_EQ(sortedNames(*secondList), (QStringList { "other.cbz" }));

    // The key names the login and the port, never the password; another user is another list.
    const QString key = enclosingFileListItem::enclosingFolderPathFromItemSource(*onFirst);
    EXPECT_EQ(key, QStringLiteral("ftp://tester@127.0.0.1:%1/d").arg(first.port()));
    EXPECT_FALSE(key.contains(QStringLiteral("pw")));
    EXPECT_NE(
        enclosingFileListItem::enclosingFolderPathFromItemSource(*ftpBook(first, QStringLiteral("d/one.cbz"), "guest")),
        key);
    // Another book in the same folder gives the same key, since the file name is not part of it;
    // that is how books of one folder come to share a list.
    EXPECT_EQ(
        enclosingFileListItem::enclosingFolderPathFromItemSource(*ftpBook(first, QStringLiteral("d/two.cbz"))), key);
}

TEST_F(enclosingFileListFtp, failingServersGiveListsWithoutEntries)
{
    enum class fault { closedPort, silent };
    for (const fault f : { fault::closedPort, fault::silent }) {
        SCOPED_TRACE(int(f));
        tavrintest::ftpTestServer server;
        ASSERT_TRUE(server.writeFile(QStringLiteral("d/a.cbz"), "data"));
        ASSERT_TRUE(server.start(f == fault::silent ? QStringList { QStringLiteral("--silent") } : login()));
        const auto source = ftpBook(server, QStringLiteral("d/a.cbz"));
        // The source is built first, while the running server still supplies the port for its
        // address; after the stop this server no longer listens there.
        if (f == fault::closedPort)
            server.stop();
        lists->addEnclosingFileListItemAtItemSource(source);
        const auto list = lists->enclosingFileListItemAtItemSource(source);
        ASSERT_TRUE(list);
        if (f == fault::silent) {
            // Accepted and stalled: still being made, so the walks answer none meanwhile.
            ASSERT_TRUE(tavrintest::waitUntil([&] { return server.acceptCount() >= 1; }, 20000));
            EXPECT_TRUE(list->isProgressMake());
            EXPECT_FALSE(lists->nextItemOfItemSource(source).isValid());
        }
        ASSERT_TRUE(waitMade(list, 120000));
        EXPECT_EQ(list->numberOfItems(), 0u);
        // Taken again while empty: made again.
        lists->addEnclosingFileListItemAtItemSource(source);
        EXPECT_EQ(list->count(), 2u);
        ASSERT_TRUE(waitMade(list, 120000));
        // Two adds need two removals. Both give-ups are scheduled at the same clock time, so a
        // single advance by the full delay runs both and the list goes, which also leaves lists
        // empty for the next fault.
        lists->removeEnclosingFileListItem(list);
        lists->removeEnclosingFileListItem(list);
        clock->advance(enclosingFileLists::giveUpDelayMs);
        EXPECT_EQ(lists->numberOfLists(), 0);
    }
}

TEST_F(enclosingFileListFtp, aSupersededListingEndsNothingAndTheLatestCounts)
{
    tavrintest::ftpTestServer server;
    ASSERT_TRUE(
        server.writeFile(QStringLiteral("d/a.cbz"), "data") && server.writeFile(QStringLiteral("d/b.cbz"), "data"));
    ASSERT_TRUE(server.start(login()));
    const auto source = ftpBook(server, QStringLiteral("d/a.cbz"));
    lists->addEnclosingFileListItemAtItemSource(source);
    const auto list = lists->enclosingFileListItemAtItemSource(source);
    ASSERT_TRUE(list);
    // A second making before the first answer: the first answer is for a request no longer current.
    list->makeFileListItems();
    // An answer to the first request must not clear isProgressMake, or this wait could end before
    // the current entries are in.
    ASSERT_TRUE(waitMade(list, 60000));
    EXPECT_EQ(sortedNames(*list), (QStringList { "a.cbz", "b.cbz" }));
    // Nothing late undoes it.
    tavrintest::processEvents();
    // The event loop has just run what was queued, so a late answer that added or cleared entries
    // would show as a count other than 2.
    EXPECT_EQ(list->numberOfItems(), 2u);
}

TEST_F(enclosingFileListFtp, hostileRowsAreSkippedOrBounded)
{
    tavrintest::ftpTestServer server;
    ASSERT_TRUE(server.makeFolder(QStringLiteral("evil")) && server.makeFolder(QStringLiteral("many")));
    QTemporaryFile evil;
    ASSERT_TRUE(evil.open());
    // Rows no folder can hold, a NUL inside a name, and one good book.
    static const char rows[] = "drwxr-xr-x 2 u g 4096 Jan 01 2020 .\r\n"
                               "drwxr-xr-x 2 u g 4096 Jan 01 2020 ..\r\n"
                               "-rw-r--r-- 1 u g 10 Jan 01 2020 ../escape.cbz\r\n"
                               "-rw-r--r-- 1 u g 10 Jan 01 2020 a/b.cbz\r\n"
                               "-rw-r--r-- 1 u g 10 Jan 01 2020 \r\n"
                               "-rw-r--r-- 1 u g 10 Jan 01 2020 nul\0name.cbz\r\n"
                               "garbage line without fields\r\n"
                               "-rw-r--r-- 1 u g 10 Jan 01 2020 good.cbz\r\n";
    // The NUL inside one row would end a strlen count early. sizeof covers the whole array, and
    // the 1 taken off is the literal's own terminator.
    evil.write(rows, qint64(sizeof rows - 1));
    evil.close();
    QTemporaryFile many;
    ASSERT_TRUE(many.open());
    QByteArray manyRows;
    for (int i = 0; i < 100000; ++i)
        manyRows += "-rw-r--r-- 1 u g 10 Jan 01 2020 book" + QByteArray::number(i) + ".cbz\r\n";
    many.write(manyRows);
    many.close();
    // Each canned list pairs a server folder with a file of raw rows. The temporary files are
    // closed but still exist, because QTemporaryFile deletes them only when the objects go.
    ASSERT_TRUE(
        server.start(login() << QStringLiteral("--canned-list") << (QStringLiteral("/evil=") + evil.fileName())
                             << QStringLiteral("--canned-list") << (QStringLiteral("/many=") + many.fileName())));
    const auto evilList = open(ftpBook(server, QStringLiteral("evil/x.cbz")));
    ASSERT_TRUE(evilList);
    for (const QString& name : names(*evilList)) {
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name == QStringLiteral("..") || name.isEmpty()
            || name.contains(QChar(u'\0')))
            << name.toStdString();
    }
    // good.cbz is the last row, so finding it shows that the rows before it did not stop the
    // parsing.
    EXPECT_TRUE(names(*evilList).contains(QStringLiteral("good.cbz")));
    const auto manyList = open(ftpBook(server, QStringLiteral("many/book1.cbz")));
    ASSERT_TRUE(manyList);
    // From 1 to 100000 entries pass, so a listing cut at a limit is accepted as well as a complete
    // one.
    EXPECT_GT(manyList->numberOfItems(), 0u);
    EXPECT_LE(manyList->numberOfItems(), 100000u);
}
