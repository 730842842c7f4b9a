/*
 * Checks the order in which the FTP client runs its requests, how it ends cancelled or abandoned
 * ones, and which reports reach a delegate. One server holds two small files for requests that
 * should succeed; the other is started as silent and serves as the target for requests that must
 * still be in progress when they are cancelled or their client is released. Tests wait by polling
 * a condition while events are processed, then compare the counts and lists the delegates
 * recorded.
 */
#include "ftpTestSupport.h"

#include "requestFtpDownload.h"
#include "requestFtpList.h"

#include <QThread>

#include <functional>

using namespace ftptest;

namespace {

class FtpManagerTest : public FtpTest {
protected:
    void SetUp() override
    {
        FtpTest::SetUp();
        // These two files fix the expected listings: the root shows a and s, and s/ shows b. A
        // failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(server.writeFile(QStringLiteral("a"), "alpha"));
        ASSERT_TRUE(server.writeFile(QStringLiteral("s/b"), "bravo"));
        ASSERT_TRUE(server.start(loginOptions()));
        ASSERT_TRUE(silent.start({ QStringLiteral("--silent") }));
    }
    // Builds a record for the silent server, so a request made with it occupies the front of the
    // queue until it is cancelled or its client goes away.
    std::shared_ptr<ftpServer> silentRecord()
    {
        return ftpServer::setFtpAddress(silent.url(), "tester", "s3cret-pw", 0, true, platform::StringEncoding::UTF8);
    }
    void settle()
    {
        // The condition is never true, so this spends the full 300 ms, giving an unwanted late
        // report time to arrive before the counts are checked.
        tavrintest::waitUntil([] { return false; }, 300);
    }

    tavrintest::ftpTestServer silent;
};

// Calls a hook at its final report.
class HookDelegate : public RecordingDelegate {
public:
    // Called after the base class has handled the report, so the hook sees the recorded results.
    // It may stay empty.
    std::function<void()> onFinal;
    void processWithListForItemSource(const ftpListingResult& l) override
    {
        RecordingDelegate::processWithListForItemSource(l);
        if (onFinal)
            onFinal();
    }
};

TEST_F(FtpManagerTest, newClientIsCompletedAndNotRunning)
{
    auto client = ftpManager::create();
    EXPECT_TRUE(client->isCompleted());
    EXPECT_FALSE(client->isRunning());
    EXPECT_EQ(client->numberOfRequest(), 0u);
}

TEST_F(FtpManagerTest, listingsRunOneAfterTheOther)
{
    auto client = ftpManager::create();
    auto first = std::make_shared<HookDelegate>();
    auto second = std::make_shared<HookDelegate>();
    auto firstRequest = client->addFtpListWithServer(record(), ftpActionListForItemSource, first);
    auto secondRequest = client->addFtpListWithServer(record(QStringLiteral("s/")), ftpActionListForItemSource, second);
    // Checked before any waiting: adding a request is enough to make the client count as running.
    EXPECT_FALSE(client->isCompleted());
    EXPECT_TRUE(client->isRunning());
    // Both flags start at the failing value, so a hook that is never called fails the test too.
    bool secondStartedEarly = true;
    bool runningAtFinal = true;
    // Sampled inside the first request's final report, the moment at which the second must not
    // have started yet.
    first->onFinal = [&] { secondStartedEarly = secondRequest->isStarted(); };
    // The client must already have stopped running when its last request reports, so a delegate
    // can rely on that state inside the callback.
    second->onFinal = [&] { runningAtFinal = client->isRunning(); };
    ASSERT_TRUE(tavrintest::waitUntil([&] { return second->finals > 0 && client->isCompleted(); }, 20000));
    EXPECT_FALSE(secondStartedEarly);
    EXPECT_FALSE(runningAtFinal);
    EXPECT_EQ(namesOf(first->lists), (QStringList { QStringLiteral("a"), QStringLiteral("s") }));
    EXPECT_EQ(namesOf(second->lists), QStringList { QStringLiteral("b") });
}

TEST_F(FtpManagerTest, cancelledRequestsReportOnceWhenRunningAndNeverWhenQueued)
{
    auto client = ftpManager::create();
    auto running = std::make_shared<RecordingDelegate>();
    auto queued = std::make_shared<RecordingDelegate>();
    auto next = std::make_shared<RecordingDelegate>();
    auto runningRequest = client->addFtpListWithServer(silentRecord(), ftpActionListForItemSource, running);
    auto queuedRequest = client->addFtpListWithServer(record(), ftpActionListForItemSource, queued);
    client->addFtpListWithServer(record(), ftpActionListForItemSource, next);

    // Cancelling a request that was never added must leave all three queued ones in place.
    client->cancelRequestQueue(requestFtpList::initWithServer(record(), ftpActionListForItemSource)); // a stranger
    EXPECT_EQ(client->numberOfRequest(), 3u);
    // Cancelled while the silent request is still ahead of it, so it has had no chance to start.
    client->cancelRequestQueue(queuedRequest);
    // An accepted connection shows that the first request is really under way; without this wait
    // the cancel could hit one that had not yet connected.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return silent.acceptCount() >= 1; }, 20000));
    client->cancelRequestQueue(runningRequest);
    // The third request can finish only if neither cancelled one blocks the queue.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return next->finals > 0 && client->isCompleted(); }, 20000));
    settle();
    EXPECT_EQ(running->finals, 1);
    EXPECT_FALSE(running->lists);
    EXPECT_EQ(queued->finals, 0);
    EXPECT_FALSE(queuedRequest->isStarted());
    EXPECT_EQ(namesOf(next->lists), (QStringList { QStringLiteral("a"), QStringLiteral("s") }));
}

// The bounded wait returns once the cancelled requests have ended: the running one with its one
// report, the queued ones without any; the client is then free.
TEST_F(FtpManagerTest, cancelWithinALimitReturnsWhenTheRequestsHaveEnded)
{
    auto client = ftpManager::create();
    // An idle client has nothing to wait for, so even a limit of 0 succeeds.
    EXPECT_TRUE(client->cancelAllRequestWaitUntilDoneWithin(0));
    auto running = std::make_shared<RecordingDelegate>();
    auto queued = std::make_shared<RecordingDelegate>();
    client->addFtpListWithServer(silentRecord(), ftpActionListForItemSource, running);
    client->addFtpListWithServer(record(), ftpActionListForItemSource, queued);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return silent.acceptCount() >= 1; }, 20000));
    // Generous: the requests end on this thread's loop, which the wait keeps running.
    EXPECT_TRUE(client->cancelAllRequestWaitUntilDoneWithin(20000));
    // No further waiting here: the client must already be free, and the reports delivered, when
    // the bounded wait returns.
    EXPECT_TRUE(client->isCompleted());
    EXPECT_EQ(running->finals, 1);
    EXPECT_FALSE(running->lists);
    EXPECT_EQ(queued->finals, 0);
}

TEST_F(FtpManagerTest, delegateAnsweringOnlyTheFolderDownloadResultGetsOnlyThat)
{
    auto client = ftpManager::create();
    // The argument names the one callback this delegate answers, so the progress lists checked
    // below must stay empty.
    auto delegate = std::make_shared<RecordingDelegate>(didFinishDownloadWithSuccessOperation);
    tavrintest::BuildTreeTempDir folder;
    client->addFtpDownloadWithServer(record(QStringLiteral("a")), false, folder.path(), normalFileType, delegate);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->finals > 0; }, 20000));
    EXPECT_TRUE(delegate->success);
    EXPECT_TRUE(delegate->progressBytes.isEmpty());
    EXPECT_TRUE(delegate->progressMessages.isEmpty());
    // Comparing the whole list also proves that no other kind of final report came before or after
    // this one.
    EXPECT_EQ(delegate->finalOrder, QList<int> { 3 });
}

TEST_F(FtpManagerTest, clientReleasedMidRequestEndsItWithOneReport)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto client = ftpManager::create();
    // Held weakly so the test itself does not keep the request alive; the last check depends on
    // that.
    std::weak_ptr<requestFtpList> request
        = client->addFtpListWithServer(silentRecord(), ftpActionListForItemSource, delegate);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return silent.acceptCount() >= 1; }, 20000));
    // Released on a worker thread while the main thread goes on.
    QThread* releaser = QThread::create([client = std::move(client)]() mutable { client.reset(); });
    // The client was moved into the thread's function, so the reference reset there is the only
    // one the test held.
    releaser->start();
    // Waits for the thread as well as the report, because deleting a QThread that is still running
    // aborts the program.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return releaser->isFinished() && delegate->finals > 0; }, 20000));
    delete releaser;
    settle();
    EXPECT_EQ(delegate->finals, 1);
    EXPECT_FALSE(delegate->lists);
    // Polled rather than checked once, since the request may be let go slightly after its report.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return request.expired(); }, 20000));
}

TEST_F(FtpManagerTest, recursiveAndFullListingsReportTheirRequest)
{
    auto client = ftpManager::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = client->addFtpListWithServer(record(), ftpActionListFull, delegate);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->finals > 0; }, 20000));
    // Compares pointers: the delegate must be handed the very request that the add call returned.
    EXPECT_EQ(delegate->lastRequest, request);
    // The log text is matched literally up to the delegate's value, so rewording that message
    // breaks this test.
    EXPECT_TRUE(logs.anyContains(QStringLiteral("requestOperation>(block): 폴더 내부 리스팅 delegate = ")));
}

} // namespace
