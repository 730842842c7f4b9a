/*
 * Runs FTP listing and download requests against a local server told to misbehave, and checks how
 * they retry, give up, stop and report. Except for the invalid-address test, each test starts the
 * server with the options for its case first, because server.url() carries the port learned at
 * start. A DirectRun then drives the request and records its reports, which the tests compare with
 * the server's accept count, the captured log lines or the count of live timers.
 */
#include "ftpTestSupport.h"

#include "requestFtpDownload.h"
#include "requestFtpList.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

using namespace ftptest;

namespace {

class FtpRequestTest : public FtpTest {
protected:
    QByteArray randomBytes(int size)
    {
        // The buffer can start uninitialized because the loop writes each byte; the fixed seed
        // gives the same content on every run, so a failure can be repeated.
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(1234);
        for (char& b : bytes)
            b = char(generator.generate() & 0xFF);
        return bytes;
    }
    // Lets the event loop run a while, so that anything still scheduled would show.
    void settle()
    {
        // The condition never holds, so the wait uses up its 300 ms; a late retry or second report
        // would reach the counters in that time.
        tavrintest::waitUntil([] { return false; }, 300);
    }
};

TEST_F(FtpRequestTest, silentServerGetsTwelveAttemptsThenFailsOnce)
{
    ASSERT_TRUE(server.start({ QStringLiteral("--silent") }));
    auto request = requestFtpList::initWithServer(record(), ftpActionListForItemSource);
    DirectRun run;
    run.start(request);
    // Three accepts with no final report mean the request is already retrying, so the timer count
    // below is taken in mid-run and would show timers piling up per attempt.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return server.acceptCount() >= 3 && run.finals == 0; }, 20000));
    // After several retries, one completion-check timer is running.
    EXPECT_EQ(requestFtp::liveCompletionHandlerTimers(), 1);
    ASSERT_TRUE(run.wait(30000));
    // Settling before counting lets a thirteenth connection or a second final report show up.
    settle();
    EXPECT_EQ(server.acceptCount(), 12);
    EXPECT_FALSE(run.success);
    EXPECT_FALSE(run.lists);
    EXPECT_EQ(run.finals, 1);
    EXPECT_EQ(run.callsAfterFinal, 0);
    EXPECT_EQ(requestFtp::liveCompletionHandlerTimers(), 0);

    const QString address = server.url();
    // The twelve connections are one first attempt plus 11 retries: 11 retry lines, then a single
    // line for giving up.
    EXPECT_EQ(
        logs.count(QStringLiteral("requestFtp>processConnectionTiemOut: %1 >> 리트라이 실행....").arg(address)), 11);
    EXPECT_EQ(
        logs.count(QStringLiteral("requestFtp>processConnectionTiemOut: %1 >> 리트라이 회수 초과. 중단").arg(address)),
        1);
    EXPECT_EQ(logs.count(QStringLiteral("requestFtp>abortWithReason: FTP 가져오기 취소 여부 = 5")), 1);
    EXPECT_EQ(
        logs.count(
            QStringLiteral("requestFtp>abortStream: %1 <- 에러, 리트라이 회수 초과로 판단될 수 있음").arg(address)),
        1);
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret-pw"))) << line.toStdString();

    // Both the test and the run hold the request, so both must let go; if the weak pointer still
    // has not expired after the pending events, something else keeps the request alive.
    std::weak_ptr<requestFtp> weak = request;
    request.reset();
    run.request.reset();
    tavrintest::processEvents();
    EXPECT_TRUE(weak.expired());
}

TEST_F(FtpRequestTest, refusedConnectionsAreRetried)
{
    ASSERT_TRUE(server.writeFile(QStringLiteral("a"), "x"));
    // The option takes its count as a separate argument; with the first three connections turned
    // away, only a later attempt can deliver the listing.
    ASSERT_TRUE(server.start(loginOptions() << QStringLiteral("--refuse-first") << QStringLiteral("3")));
    DirectRun run;
    run.start(requestFtpList::initWithServer(record(), ftpActionListForTree));
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.success);
    EXPECT_EQ(namesOf(run.lists), QStringList { QStringLiteral("a") });
}

TEST_F(FtpRequestTest, stalledOrDroppedTransferIsRetriedFromTheStart)
{
    const QByteArray content = randomBytes(100000);
    for (const char* fault : { "--stall-after", "--drop-after" }) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(server.writeFile(QStringLiteral("f.bin"), content));
        // The fault comes after 40000 of the 100000 bytes, so the first attempt has partial data
        // that must not end up in the result.
        ASSERT_TRUE(server.start(loginOptions() << QString::fromLatin1(fault) << QStringLiteral("40000:1")));
        DirectRun run;
        run.start(requestFtpDownload::initWithServer(record(QStringLiteral("f.bin")), true, QString(), 7));
        ASSERT_TRUE(run.wait());
        EXPECT_TRUE(run.success);
        // This must be an ASSERT, as the next line dereferences the data. That line compares
        // inside EXPECT_TRUE so that a mismatch does not print both 100000-byte arrays.
        ASSERT_TRUE(run.data);
        EXPECT_TRUE(*run.data == content);
        EXPECT_TRUE(logs.anyContains(QStringLiteral("리트라이 실행")));
        // The retry counts from byte 0 again.
        ASSERT_GE(run.progressBytes.size(), 2);
        // Had the retry added to the 40000 bytes already counted, the last figure could reach
        // 140000, above the content's 100000.
        EXPECT_LE(run.progressBytes.back(), quint64(content.size()));
        server.stop();
    }
}

TEST_F(FtpRequestTest, invalidAddressFailsAtOnceWithoutRetry)
{
    // Three ways to be unusable: text that is no URL, an FTP address with an unusable encoding
    // code, and a well-formed URL of another scheme.
    const std::shared_ptr<ftpServer> records[] = {
        ftpServer::setFtpAddress(QStringLiteral("not a url"), "u", "p", 0, true, platform::StringEncoding::UTF8),
        ftpServer::setFtpAddress(QStringLiteral("ftp://127.0.0.1/x"), "u", "p", 0, true, 0x7FFFFFF0),
        ftpServer::setFtpAddress(
            QStringLiteral("http://127.0.0.1/x"), "u", "p", 0, true, platform::StringEncoding::UTF8),
    };
    for (const auto& bad : records) {
        DirectRun run;
        run.start(requestFtpList::initWithServer(bad, ftpActionListForItemSource));
        // There is no wait before this check: the single final report must already be in when
        // start() returns.
        EXPECT_EQ(run.finals, 1);
        EXPECT_FALSE(run.success);
        EXPECT_FALSE(run.lists);
    }
    // The 3 in the text is the abort reason, while the last argument expects one such line for
    // each of the three records.
    EXPECT_EQ(logs.count(QStringLiteral("requestFtp>abortWithReason: FTP 가져오기 취소 여부 = 3")), 3);
    EXPECT_FALSE(logs.anyContains(QStringLiteral("리트라이 실행")));
}

TEST_F(FtpRequestTest, stopFromTheProgressCallbackEndsWithSuccessAndNoResult)
{
    ASSERT_TRUE(server.writeFile(QStringLiteral("f.bin"), randomBytes(100000)));
    ASSERT_TRUE(server.start(loginOptions()));
    tavrintest::BuildTreeTempDir folder;
    DirectRun run;
    // The stop comes from inside the request's own progress callback, so the request has to
    // survive being ended while it is still reporting.
    run.stopAtFirstBytes = true;
    run.start(
        requestFtpDownload::initWithServer(record(QStringLiteral("f.bin")), false, folder.path(), normalFileType));
    ASSERT_TRUE(run.wait());
    settle();
    EXPECT_TRUE(run.success);
    EXPECT_TRUE(run.aborted);
    EXPECT_FALSE(run.data);
    EXPECT_EQ(run.finals, 1);
    EXPECT_EQ(run.callsAfterFinal, 0);
    // Hidden entries are listed too, so a partial file left under a dot name would also fail the
    // test.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    const QString rule
        = QStringLiteral("requestFtp>abortStream: //====================================================//");
    const QStringList lines = logs.lines();
    const qsizetype at = lines.indexOf(rule);
    ASSERT_GE(at, 0);
    ASSERT_GE(lines.size(), at + 6);
    // Comparing the five lines as one block checks their order and that nothing is logged between
    // them.
    EXPECT_EQ(lines.mid(at, 5),
        (QStringList { rule, rule,
            QStringLiteral(
                "requestFtp>abortStream: // 사용자 중지 발생 - 8/11 로직 변경 이후 문제가 없는지 지속적인 확인 필요!"),
            rule, rule }));
    // Reason 4 marks a user stop, as against 5 when the retries run out and 3 for an unusable
    // address.
    EXPECT_EQ(logs.count(QStringLiteral("requestFtp>abortWithReason: FTP 가져오기 취소 여부 = 4")), 1);
    EXPECT_EQ(
        logs.count(
            QStringLiteral("requestFtp>abortStream: %1 <- 사용자 정지").arg(server.url(QStringLiteral("f.bin/")))),
        1);
}

TEST_F(FtpRequestTest, stopOfAListingGivesNoLists)
{
    ASSERT_TRUE(server.start({ QStringLiteral("--silent") }));
    auto request = requestFtpList::initWithServer(record(), ftpActionListRecursive);
    DirectRun run;
    run.start(request);
    // Waiting for a second connection makes the stop land on a request that is already retrying.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return server.acceptCount() >= 2; }, 20000));
    request->stop();
    ASSERT_TRUE(run.wait());
    settle();
    EXPECT_TRUE(run.success);
    EXPECT_FALSE(run.lists);
    EXPECT_EQ(run.finals, 1);
    EXPECT_EQ(run.callsAfterFinal, 0);
    EXPECT_EQ(requestFtp::liveCompletionHandlerTimers(), 0);
}

TEST_F(FtpRequestTest, refusedLoginIsNotRepeated)
{
    ASSERT_TRUE(server.start(loginOptions()));
    // Only the password is wrong. Port 0 does no harm because the address from server.url() names
    // its port.
    auto wrong = ftpServer::setFtpAddress(
        server.url(), QStringLiteral("tester"), QStringLiteral("wrong"), 0, true, platform::StringEncoding::UTF8);
    DirectRun run;
    run.start(requestFtpList::initWithServer(wrong, ftpActionListForItemSource));
    ASSERT_TRUE(run.wait());
    EXPECT_FALSE(run.success);
    EXPECT_FALSE(run.lists);
    EXPECT_FALSE(logs.anyContains(QStringLiteral("리트라이 실행")));
    // A refused login logs the same line as used-up retries, but without any retry line before it.
    EXPECT_EQ(
        logs.count(
            QStringLiteral("requestFtp>processConnectionTiemOut: %1 >> 리트라이 회수 초과. 중단").arg(server.url())),
        1);
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("wrong"))) << line.toStdString();
}

} // namespace
