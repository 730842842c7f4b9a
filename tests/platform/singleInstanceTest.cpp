/*
 * Checks the channel through which a later start hands its request to the instance already
 * running. The instance is served by the main thread's event loop while send() blocks its caller,
 * so most senders run on a second thread and the main thread keeps processing events until they
 * finish. Requests and answers are JSON behind a four-byte length. The fixture gives each test its
 * own folder for lock and socket, and a recording handler shows which requests got through.
 */
#include "platform/desktop/SingleInstance.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <future>

using platform::SingleInstance;
using platform::SingleInstanceReply;
using platform::SingleInstanceRequest;

namespace {

// Runs fn on another thread while the main loop serves the instance.
template <class Fn> auto offMainThread(Fn fn)
{
    // A blocking call on the main thread would stop the loop that has to answer it. The main
    // thread therefore polls the future with a zero wait and processes events in between.
    auto future = std::async(std::launch::async, std::move(fn));
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    // If the wait above ran out, the failure is recorded and this still blocks until fn returns.
    return future.get();
}

// Sends raw bytes and returns the decoded answer, or an empty object when none came.
QJsonObject rawExchange(const QString& socketPath, const QByteArray& bytes)
{
    return offMainThread([socketPath, bytes] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(3000))
            return QJsonObject();
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        QByteArray in;
        // Reads until the peer closes or stays silent for three seconds. The second condition
        // keeps the loop going for bytes that were buffered before the wait failed.
        while (socket.waitForReadyRead(3000) || socket.bytesAvailable() > 0) {
            in += socket.readAll();
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
        }
        in += socket.readAll();
        // The answer carries the same four-byte length in front, which is cut off before parsing.
        // Anything shorter counts as no answer.
        if (in.size() < 4)
            return QJsonObject();
        return QJsonDocument::fromJson(in.mid(4)).object();
    });
}

// The length is a separate argument so that a test can announce one that does not match the
// payload. It is written big-endian: 2 becomes the bytes 0, 0, 0, 2.
QByteArray withLength(const QByteArray& payload, quint32 length)
{
    QByteArray head(4, '\0');
    qToBigEndian<quint32>(length, head.data());
    return head + payload;
}

QByteArray framed(const QByteArray& payload)
{
    return withLength(payload, quint32(payload.size()));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // Only names the path. A test either lets becomeInstance() make the folder or puts something
    // of its own there first.
    QString folder() const { return dir.filePath(QStringLiteral("channel")); }

    // The assertion leaves only this helper, so after a failure the calling test goes on with no
    // handler set.
    void becomeRecordingInstance(SingleInstance& instance)
    {
        ASSERT_TRUE(instance.becomeInstance()) << instance.error().toStdString();
        instance.setHandler([this](const SingleInstanceRequest& request) {
            received.append(request);
            return SingleInstanceReply { true, QString() };
        });
    }

    tavrintest::BuildTreeTempDir dir;
    QList<SingleInstanceRequest> received;
};

} // namespace

TEST_F(SingleInstanceTest, RequestsReachTheHandlerAndAreAnswered)
{
    SingleInstance instance(folder());
    becomeRecordingInstance(instance);
    EXPECT_TRUE(instance.isInstance());
    // The folder must not be readable by group or others, as whoever can reach the socket can send
    // requests.
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    const SingleInstanceRequest sent { QStringLiteral("open"), { QStringLiteral("/a/b.cbz"), QStringLiteral("/c") },
        QStringLiteral("token-1") };
    const SingleInstanceReply reply = offMainThread([this, sent] { return SingleInstance::send(folder(), sent); });
    EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().verb, sent.verb);
    EXPECT_EQ(received.first().paths, sent.paths);
    EXPECT_EQ(received.first().activationToken, sent.activationToken);
}

TEST_F(SingleInstanceTest, HandlerRefusalReachesTheSender)
{
    SingleInstance instance(folder());
    ASSERT_TRUE(instance.becomeInstance());
    // The verb is not judged by the channel here: the handler refuses, and its text has to arrive
    // at the sender unchanged.
    instance.setHandler([](const SingleInstanceRequest&) {
        return SingleInstanceReply { false, QStringLiteral("unsupported") };
    });
    const SingleInstanceReply reply = offMainThread([this] {
        return SingleInstance::send(folder(), { QStringLiteral("revealFiles"), {}, QString() });
    });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, QStringLiteral("unsupported"));
}

TEST_F(SingleInstanceTest, MalformedRequestsAreRefusedAndTheInstanceKeepsServing)
{
    SingleInstance instance(folder());
    becomeRecordingInstance(instance);
    QJsonArray tooMany;
    // The loop runs to maxPaths inclusive, which makes the list one entry too long.
    for (int i = 0; i <= SingleInstance::maxPaths; ++i)
        tooMany.append(QStringLiteral("/p"));
    const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each row breaks one rule. The over-long frame only announces its size and sends two bytes,
    // so it cannot be refused by reading the whole body. The last row holds a valid request, and
    // only the two bytes after it are wrong.
    const Case cases[] = {
        { "zero length", withLength({}, 0) },
        { "over-long frame", withLength("{}", SingleInstance::maxFrameBytes + 1) },
        { "bad JSON", framed("{\"version\":1,") },
        { "not an object", framed("[1,2]") },
        { "no version", framed(R"({"verb":"open","paths":[]})") },
        { "other version", framed(R"({"version":2,"verb":"open","paths":[]})") },
        { "no verb", framed(R"({"version":1,"paths":[]})") },
        { "paths not a list", framed(R"({"version":1,"verb":"open","paths":"/a"})") },
        { "path not text", framed(R"({"version":1,"verb":"open","paths":[7]})") },
        { "token not text", framed(R"({"version":1,"verb":"open","paths":[],"activationToken":1})") },
        { "too many paths", framed(json({ { "version", 1 }, { "verb", "open" }, { "paths", tooMany } })) },
        { "bytes after the frame", framed(R"({"version":1,"verb":"open","paths":[]})") + "xx" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer = rawExchange(instance.socketPath(), c.bytes);
        // With no answer the object is empty and the value undefined, which is not equal to false,
        // so a connection dropped in silence fails here too.
        EXPECT_EQ(answer.value(QStringLiteral("ok")), QJsonValue(false));
        EXPECT_FALSE(answer.value(QStringLiteral("error")).toString().isEmpty());
    }
    EXPECT_TRUE(received.isEmpty());

    // The same instance must still accept a proper request after all the bad ones.
    const SingleInstanceReply reply = offMainThread([this] {
        return SingleInstance::send(folder(), { QStringLiteral("reopen"), {}, QString() });
    });
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SingleInstanceTest, RequestsWaitForTheHandler)
{
    // A starting instance sets its handler late; past the idle limit on silent peers, its sender still waits.
    for (const int late : { 200, SingleInstance::peerIdleTimeoutMs + 500 }) {
        SCOPED_TRACE(late);
        // The fixture outlives each pass, so the record is emptied. The instance is local to the
        // pass and gives up the folder at its end, which lets the next one take it.
        received.clear();
        SingleInstance instance(folder());
        ASSERT_TRUE(instance.becomeInstance());
        // offMainThread() would wait for the answer, but the answer cannot come before the handler
        // is set below, so the sender is started by hand and waited for later.
        auto future = std::async(std::launch::async, [this] {
            return SingleInstance::send(folder(), { QStringLiteral("open"), { QStringLiteral("/x") }, QString() });
        });
        // The condition never holds, so this simply runs the event loop for the given time.
        tavrintest::waitUntil([] { return false; }, late); // the request arrives and waits
        instance.setHandler([this](const SingleInstanceRequest& request) {
            received.append(request);
            return SingleInstanceReply { true, QString() };
        });
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
        EXPECT_TRUE(future.get().ok);
        EXPECT_EQ(received.size(), 1);
    }
}

TEST_F(SingleInstanceTest, OnlyOneInstanceAtATime)
{
    SingleInstance first(folder());
    ASSERT_TRUE(first.becomeInstance());
    SingleInstance second(folder());
    // Both objects live in one process, so the lock has to hold within a process as well as
    // between two.
    EXPECT_FALSE(second.becomeInstance());
    EXPECT_FALSE(second.isInstance());
    EXPECT_TRUE(first.isInstance());
}

TEST_F(SingleInstanceTest, StaleSocketAndDeadHoldersLockAreTakenOver)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess finished;
    finished.start(QStringLiteral("true"));
    ASSERT_TRUE(finished.waitForStarted());
    // Read while the process object still knows it, since QProcess gives 0 once the process has
    // finished. After the wait below the number belongs to a process that is gone.
    const qint64 deadPid = finished.processId();
    ASSERT_TRUE(finished.waitForFinished());
    {
        QFile lock(folder() + QStringLiteral("/instance.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // The lock names the dead process, its program and this host, one to a line. The host has
        // to be this one, because a process number can only be checked on its own machine.
        lock.write(QByteArray::number(deadPid) + "\ntrue\n" + QSysInfo::machineHostName().toLocal8Bit() + '\n');
        // An ordinary empty file takes the place of a socket left behind; it must be cleared away
        // before a new one can listen at that path.
        QFile socket(folder() + QStringLiteral("/instance.sock"));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(folder());
    becomeRecordingInstance(instance);
    const SingleInstanceReply reply = offMainThread([this] {
        return SingleInstance::send(folder(), { QStringLiteral("reopen"), {}, QString() });
    });
    EXPECT_TRUE(reply.ok);
}

TEST_F(SingleInstanceTest, SenderWithoutInstanceFailsWithAnError)
{
    const SingleInstanceReply reply = offMainThread([this] {
        // The small limits keep the failure quick, as nobody will ever listen here.
        return SingleInstance::send(folder(), { QStringLiteral("reopen"), {}, QString() }, 300, 300);
    });
    EXPECT_FALSE(reply.ok);
    // answered tells this apart from a refusal, where ok is false too but an instance did decide.
    EXPECT_FALSE(reply.answered);
    EXPECT_FALSE(reply.error.isEmpty());
}

// An instance that does not answer in time (here: its event loop does not run while the sender waits,
// as when it is stopped) leaves the sender free to open the files itself; when it comes back, the
// request of the sender that stopped waiting is dropped, so nothing opens twice.
TEST_F(SingleInstanceTest, ARequestWhoseSenderStoppedWaitingIsDropped)
{
    SingleInstance instance(folder());
    becomeRecordingInstance(instance);
    // Called on the main thread on purpose: the instance lives on that thread and cannot answer
    // before this returns.
    const SingleInstanceReply late = SingleInstance::send(
        folder(), { QStringLiteral("open"), { QStringLiteral("/late.cbz") }, QString() }, 3000, 300);
    EXPECT_FALSE(late.ok);
    EXPECT_FALSE(late.answered);

    // A later sender that waits is served, and only it.
    const SingleInstanceReply waited = offMainThread([this] {
        return SingleInstance::send(folder(), { QStringLiteral("open"), { QStringLiteral("/next.cbz") }, QString() });
    });
    EXPECT_TRUE(waited.ok);
    EXPECT_TRUE(waited.answered);
    // A count of one, holding the later path, shows that the abandoned request never reached the
    // handler.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().paths, QStringList { QStringLiteral("/next.cbz") });
}

TEST_F(SingleInstanceTest, FolderThatIsALinkIsRefused)
{
    tavrintest::BuildTreeTempDir target;
    ASSERT_TRUE(QFile::link(target.path(), folder()));
    SingleInstance instance(folder());
    EXPECT_FALSE(instance.becomeInstance());
    EXPECT_FALSE(instance.error().isEmpty());
    // The refusal must come before anything is written, or the lock or socket would turn up in the
    // folder behind the link.
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}
