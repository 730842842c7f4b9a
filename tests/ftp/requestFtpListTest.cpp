/*
 * Lists folders on the local test server and checks the entries that come back: names, sizes,
 * types, dates and addresses. Most tests write a small tree, start the server with suitable
 * options and call the fixture's list helper, which uses a new client each time and insists on one
 * final report. Two tests replace the server's own listing with prepared bytes, to cover formats
 * and sizes that a real folder would not produce easily. Throughout, a null result means that the
 * listing failed, while an empty one means that the folder has no entries.
 */
#include "ftpTestSupport.h"

#include "requestFtpList.h"

#include <QDateTime>
#include <QFile>

using namespace ftptest;

namespace {

class FtpListTest : public FtpTest {
protected:
    // Writing s/b is also what creates the folder s. An assertion that fails in here leaves this
    // helper but not the calling test.
    void makeTree()
    {
        ASSERT_TRUE(server.writeFile(QStringLiteral("a"), "alpha"));
        ASSERT_TRUE(server.writeFile(QStringLiteral("s/b"), "bravo!"));
    }

    // Lists path with category on a fresh client and waits for the one final report.
    ftpListingResult list(const std::shared_ptr<ftpServer>& record, int32_t category,
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>())
    {
        // The default delegate is also created anew on each call, so its count of final reports
        // starts at zero. A caller that passes its own delegate must hand in an unused one.
        auto client = ftpManager::create();
        auto request = client->addFtpListWithServer(record, category, delegate);
        EXPECT_TRUE(request);
        // Waits for the client as well as the delegate. The events processed afterwards give a
        // wrongly repeated final report the chance to arrive before the count is compared with
        // one.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return delegate->finals > 0 && client->isCompleted(); }, 20000));
        tavrintest::processEvents();
        EXPECT_EQ(delegate->finals, 1) << logs.lines().join(QLatin1Char('\n')).toStdString();
        return delegate->lists;
    }
};

TEST_F(FtpListTest, categoriesListTheFolderWithSizesTypesDatesAndAddress)
{
    makeTree();
    ASSERT_TRUE(server.start(loginOptions()));
    // The three categories must give the same entries; they differ in which delegate callback
    // brings them.
    for (int32_t category : { 1, 2, 9 }) {
        SCOPED_TRACE(category);
        const ftpListingResult lists = list(record(), category);
        ASSERT_TRUE(lists);
        // Has to stop the test on a mismatch, because the next line reads two entries by index.
        ASSERT_EQ(namesOf(lists), (QStringList { QStringLiteral("a"), QStringLiteral("s") }));
        const QVariantMap a = lists->at(0), s = lists->at(1);
        // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order. An
        // additional key would fail the test as well.
        EXPECT_EQ(a.keys(),
            (QStringList { QStringLiteral("ftpFileModDate"), QStringLiteral("ftpFileName"),
                QStringLiteral("ftpFileSize"), QStringLiteral("ftpFileType"), QStringLiteral("serverAddress") }));
        // The content "alpha" is 5 bytes long. Type 8 goes with a plain file and 4 with a folder,
        // as in the table of cannedBodies.
        EXPECT_EQ(a.value(QStringLiteral("ftpFileSize")).toLongLong(), 5);
        EXPECT_EQ(a.value(QStringLiteral("ftpFileType")).toInt(), 8);
        EXPECT_EQ(s.value(QStringLiteral("ftpFileType")).toInt(), 4);
        const QDateTime date = a.value(QStringLiteral("ftpFileModDate")).toDateTime();
        // A LIST line carries no time zone, so the date of a file written just now may be hours
        // off. One day is wide enough for such a shift.
        EXPECT_LT(qAbs(date.secsTo(QDateTime::currentDateTimeUtc())), 24 * 3600);
        EXPECT_EQ(a.value(QStringLiteral("serverAddress")).toString(), server.url());
    }
}
TEST_F(FtpListTest, recursiveListingMergesSubFoldersAfterTheirFolder)
{
    makeTree();
    ASSERT_TRUE(server.writeFile(QStringLiteral("s/t/c"), "charlie"));
    ASSERT_TRUE(server.start(loginOptions()));
    const ftpListingResult lists = list(record(), ftpActionListRecursive);
    ASSERT_TRUE(lists);
    // Names inside sub folders are given relative to the folder where the listing began, so the
    // deepest file is s/t/c and not c.
    EXPECT_EQ(namesOf(lists),
        (QStringList { QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("s/b"), QStringLiteral("s/t"),
            QStringLiteral("s/t/c") }));
    // The address of an entry is that of the folder holding it: index 2 is s/b and gives s/, index
    // 4 is s/t/c and gives s/t/.
    EXPECT_EQ(lists->at(0).value(QStringLiteral("serverAddress")).toString(), server.url());
    EXPECT_EQ(lists->at(2).value(QStringLiteral("serverAddress")).toString(), server.url(QStringLiteral("s/")));
    EXPECT_EQ(lists->at(4).value(QStringLiteral("serverAddress")).toString(), server.url(QStringLiteral("s/t/")));
    EXPECT_TRUE(logs.anyContains(QStringLiteral("requestOperation>(block): 서브폴더 리스팅 delegate = ")));

    // Category 9 lists the folder only.
    EXPECT_EQ(namesOf(list(record(), ftpActionListFull)), (QStringList { QStringLiteral("a"), QStringLiteral("s") }));
}

TEST_F(FtpListTest, deniedSubFolderLeavesOnlyItsContentOut)
{
    makeTree();
    ASSERT_TRUE(server.writeFile(QStringLiteral("u/d"), "delta"));
    // With s denied, the root listing still names s, but its own listing fails.
    ASSERT_TRUE(server.start(loginOptions() << QStringLiteral("--deny") << QStringLiteral("s")));
    auto client = ftpManager::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = client->addFtpListWithServer(record(), ftpActionListRecursive, delegate);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->finals > 0; }, 20000));
    EXPECT_TRUE(request->isCompleted());
    // u/d comes after the failed folder, so its presence shows that the walk goes on past the
    // failure. Only s/b is missing.
    EXPECT_EQ(namesOf(delegate->lists),
        (QStringList { QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("u/d") }));
}

TEST_F(FtpListTest, emptyFolderPassiveActiveAndAnonymous)
{
    ASSERT_TRUE(server.makeFolder(QStringLiteral("empty")));
    ASSERT_TRUE(server.writeFile(QStringLiteral("a"), "alpha"));
    // The server takes both the named login and an anonymous one, so a single start serves all the
    // listings below.
    ASSERT_TRUE(server.start(loginOptions() << QStringLiteral("--anonymous")));
    const ftpListingResult empty = list(record(QStringLiteral("empty")), ftpActionListForItemSource);
    // The pointer is checked before the content, since an empty folder must not be reported like a
    // failure.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_TRUE(list(record(QStringLiteral("empty")), ftpActionListRecursive)->isEmpty());

    // The server stays the same and only the record's passive flag changes, so both ways of
    // opening the data connection must give equal names.
    for (bool passive : { true, false }) {
        SCOPED_TRACE(passive);
        EXPECT_EQ(namesOf(list(record(QString(), platform::StringEncoding::UTF8, passive), ftpActionListForTree)),
            (QStringList { QStringLiteral("a"), QStringLiteral("empty") }));
    }
    auto anonymous = ftpServer::setAnonymousAddress(server.url(), 0, true, platform::StringEncoding::UTF8);
    EXPECT_EQ(namesOf(list(anonymous, ftpActionListForItemSource)),
        (QStringList { QStringLiteral("a"), QStringLiteral("empty") }));
}

TEST_F(FtpListTest, wrongPasswordMakesOneAttemptAndNoList)
{
    ASSERT_TRUE(server.start(loginOptions()));
    auto wrong = ftpServer::setFtpAddress(
        server.url(), QStringLiteral("tester"), QStringLiteral("nope"), 0, true, platform::StringEncoding::UTF8);
    // The helper still expects exactly one final report, so a refused login has to be reported
    // once and with a null list.
    EXPECT_FALSE(list(wrong, ftpActionListForItemSource));
    // The log text is the one for a retry being run. A wrong password would fail again, so no
    // retry may follow.
    EXPECT_FALSE(logs.anyContains(QStringLiteral("리트라이 실행")));
}

TEST_F(FtpListTest, namesAreDecodedInTheServersEncoding)
{
    using platform::StringEncoding;
    // The codec tells the server how to send names and the encoding tells the record how to read
    // them; the two must agree in each row.
    struct Case {
        const char* codec;
        qint64 encoding;
        QString name;
    };
    const Case cases[] = {
        { "euc_kr", StringEncoding::koreanEUC, QStringLiteral("한글 파일.txt") },
        { "shift_jis", StringEncoding::shiftJIS, QStringLiteral("日本語ファイル.txt") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        ASSERT_TRUE(server.writeFile(QStringLiteral("ascii.txt"), "x"));
        ASSERT_TRUE(server.writeFile(c.name, "y"));
        // The same file name is also put into a folder with a Korean name, so that a non-ASCII
        // path has to be sent as well as read.
        ASSERT_TRUE(server.writeFile(QStringLiteral("폴더/") + c.name, "z"));
        ASSERT_TRUE(server.start(loginOptions() << QStringLiteral("--encoding") << QString::fromLatin1(c.codec)));
        // Shift JIS has no Korean letters, so the folder can't be addressed in the second round.
        if (c.encoding == StringEncoding::koreanEUC) {
            const ftpListingResult inner
                = list(record(QStringLiteral("폴더/"), c.encoding), ftpActionListForItemSource);
            EXPECT_EQ(namesOf(inner), QStringList { c.name });
            ASSERT_TRUE(inner && !inner->isEmpty());
            EXPECT_EQ(
                inner->at(0).value(QStringLiteral("serverAddress")).toString(), server.url(QStringLiteral("폴더/")));
        }
        const ftpListingResult lists = list(record(QString(), c.encoding), ftpActionListForItemSource);
        // Tests for membership and not for the whole list, because the Korean folder also lies in
        // the root.
        EXPECT_TRUE(namesOf(lists).contains(c.name));
        EXPECT_TRUE(namesOf(lists).contains(QStringLiteral("ascii.txt")));
        server.stop();
        // Removes the name before the next codec, which may be unable to express it. After the
        // loop the root holds ascii.txt and the Korean folder, and the last check below counts on
        // that.
        QFile::remove(server.rootPath() + QLatin1Char('/') + c.name);
    }

    // A UTF-8 record against an EUC-KR server: the Korean names are dropped, with the log line.
    ASSERT_TRUE(server.start(loginOptions() << QStringLiteral("--encoding") << QStringLiteral("euc_kr")));
    const ftpListingResult lists = list(record(QString(), StringEncoding::UTF8), ftpActionListForItemSource);
    EXPECT_EQ(namesOf(lists), QStringList { QStringLiteral("ascii.txt") });
    // The folder name left in the root is what fails to convert. A lower bound is used, so further
    // lines of this kind don't matter.
    EXPECT_GE(logs.count(QStringLiteral("requestFtpList>createListingArrayFromData: 파일명 변환에 실패...!")), 1);
}

// Exact LIST bodies a server may send.
TEST_F(FtpListTest, cannedBodies)
{
    const QByteArray longName(2000, 'n');
    struct Case {
        const char* label;
        QByteArray body;
        // No value means that the whole listing must fail, which is different from an empty list
        // of names.
        std::optional<QStringList> names;
        // Holds one number per expected name, in the same order.
        QList<int> types;
    };
    // A link loses its arrow and target, and inner spaces survive, as in "old  name" with two. Bad
    // lines are dropped singly: the dot entries, a name with a slash or NUL, an overlong one. The
    // body fails as a whole when nothing in it can be read. The NUL row states its length, 32
    // bytes before the name plus 5 for the name and line end, because a plain C string would stop
    // at the NUL.
    const Case cases[] = {
        { "dos", "01-02-23  03:04PM       <DIR>          Folder One\r\n12-31-1999  11:59AM  1234 file.txt\r\n",
            QStringList { "Folder One", "file.txt" }, { 4, 8 } },
        { "link", "lrwxrwxrwx 1 u g 7 Jan  1 12:00 link -> target\n", QStringList { "link" }, { 10 } },
        { "total and special types",
            "total 3\nprw-r--r-- 1 u g 0 Jan  1 12:00 fifo\ncrw-r--r-- 1 u g 0 Jan  1 12:00 tty\n"
            "brw-r--r-- 1 u g 0 Jan  1 12:00 disk\nsrw-r--r-- 1 u g 0 Jan  1 12:00 sock\n",
            QStringList { "fifo", "tty", "disk", "sock" }, { 1, 2, 6, 12 } },
        { "no group column", "-rw-r--r-- 1 owner 42 Mar  3 10:00 solo\n", QStringList { "solo" }, { 8 } },
        { "year form and spaces", "-rw-r--r-- 1 u g 5 Jun 30  2001 old  name\n", QStringList { "old  name" }, { 8 } },
        { "dot entries",
            "drwxr-xr-x 2 u g 0 Jan  1 12:00 .\ndrwxr-xr-x 2 u g 0 Jan  1 12:00 ..\n"
            "-rw-r--r-- 1 u g 1 Jan  1 12:00 kept\n",
            QStringList { "kept" }, { 8 } },
        { "slash and NUL",
            QByteArray("-rw-r--r-- 1 u g 1 Jan  1 12:00 a/b\n")
                + QByteArray("-rw-r--r-- 1 u g 1 Jan  1 12:00 nu\0l\n", 37)
                + QByteArray("-rw-r--r-- 1 u g 1 Jan  1 12:00 fine\n"),
            QStringList { "fine" }, { 8 } },
        { "long name", "-rw-r--r-- 1 u g 1 Jan  1 12:00 " + longName + "\n-rw-r--r-- 1 u g 1 Jan  1 12:00 short\n",
            QStringList { "short" }, { 8 } },
        { "bad line among good", "garbage here\n-rw-r--r-- 1 u g 1 Jan  1 12:00 good\n", QStringList { "good" },
            { 8 } },
        { "garbage only", "this is not\na listing\n", std::nullopt, {} },
    };
    tavrintest::BuildTreeTempDir bodies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The label doubles as the file name, with its spaces replaced by underscores.
        const QString path = bodies.filePath(QString::fromLatin1(c.label).replace(QLatin1Char(' '), QLatin1Char('_')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.body) == c.body.size());
        // Closing flushes the body to disk before the server has to read it.
        file.close();
        // The prepared body is given as a start option, so the server is started and stopped again
        // for each case.
        ASSERT_TRUE(server.start(loginOptions() << QStringLiteral("--canned-list") << (QStringLiteral("/=") + path)));
        const ftpListingResult lists = list(record(), ftpActionListForItemSource);
        // Stops the test on a mismatch, so the expected names below are read only when they exist.
        ASSERT_EQ(bool(lists), bool(c.names));
        if (lists) {
            EXPECT_EQ(namesOf(lists), *c.names);
            QList<int> types;
            for (const QVariantMap& entry : *lists)
                types.append(entry.value(QStringLiteral("ftpFileType")).toInt());
            EXPECT_EQ(types, c.types);
        }
        server.stop();
    }
}

TEST_F(FtpListTest, bodyOverTheCapFailsWithoutRetry)
{
    tavrintest::BuildTreeTempDir bodies;
    const QString path = bodies.filePath(QStringLiteral("huge"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = "-rw-r--r-- 1 u g 1 Jan  1 12:00 " + QByteArray(990, 'x') + "\n";
        // Each line is 32 + 990 + 1 = 1023 bytes. The loop runs once more after 65600 lines, which
        // make 67108800 bytes, so the file ends at 67109823, which is 959 bytes above 64 MiB.
        for (qint64 written = 0; written <= 64LL * 1024 * 1024; written += line.size())
            ASSERT_EQ(file.write(line), line.size());
    }
    // The local server needs a few seconds for such a body; stalls are not what this test is about.
    ftpTiming timing = shortTiming();
    // Left at the short values, these limits could end the transfer before the size does. The
    // fixture resets the timing afterwards, so other tests don't see the change.
    timing.connectionLost = 10;
    timing.stalledStream = 10;
    ftpTiming::setCurrent(timing);
    ASSERT_TRUE(server.start(loginOptions() << QStringLiteral("--canned-list") << (QStringLiteral("/=") + path)));
    DirectRun run;
    // Started directly and not through the list helper, whose wait of 20000 ms is fixed.
    run.start(requestFtpList::initWithServer(record(), ftpActionListRecursive));
    ASSERT_TRUE(run.wait(60000));
    EXPECT_FALSE(run.success);
    // No partial list may be handed out, although each line taken alone has the form of a normal
    // entry.
    EXPECT_FALSE(run.lists);
    // A second attempt would fetch the same oversized body, so the failure must be final at once.
    // The captured log is printed if a retry did happen.
    EXPECT_FALSE(logs.anyContains(QStringLiteral("리트라이 실행")))
        << logs.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
