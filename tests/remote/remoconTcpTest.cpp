// The TCP side on 127.0.0.1: folder listings and path tests inside the user's grants only, one reply
// on the connection that asked, and the bounds that keep one peer from holding the server.
#include "access/AppSandboxFileAccessPersist.h"
#include "platform/Coalescer.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/LoopbackPeripheral.h"
#include "remote/remoconController.h"
#include "remoteTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

// Builds a small tree for each test: "granted" holds a.txt and sub, sub holds a link to "outside",
// and "outside" holds a file of its own. Only "granted" is given a grant. Tests call switchOn()
// themselves, because some pass their own settings or add files first.
class remoconTcpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // All paths are built from the canonical root, so a link somewhere in the temp folder's
        // own path does not enter into the comparisons.
        root = QDir(temp.path()).canonicalPath();
        granted = root + QStringLiteral("/granted");
        outside = root + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(granted + QStringLiteral("/sub")));
        ASSERT_TRUE(QDir().mkpath(outside));
        QFile file(granted + QStringLiteral("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Five bytes, which the listing test expects back as the size "5".
        file.write("12345");
        file.close();
        QFile secret(outside + QStringLiteral("/secret.txt"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.close();
        // The link lies inside the grant but its target does not: it may be listed as an entry of
        // sub, yet must not be followed.
        ASSERT_TRUE(QFile::link(outside, granted + QStringLiteral("/sub/escape")));
        // Taken back in TearDown, so that no grant for this folder is left to a later test.
        grants.setBookmarkData(QByteArray("grant"), QUrl::fromLocalFile(granted));
    }

    void TearDown() override
    {
        // The controller goes first, so its server is gone before the grant is withdrawn; the
        // events are then run to let work still queued finish.
        remote.reset();
        grants.clearBookmarkDataForURL(QUrl::fromLocalFile(granted));
        tavrintest::processEvents();
    }

    // A remote control on a free port of 127.0.0.1, switched on.
    void switchOn(remoconTcpServer::settings tcp = remoconTcpServer::settings())
    {
        remoconController::environment parts = loopbackParts(clock, nullptr, false);
        // Set on tcp itself, because the assignment to parts.tcp replaces the whole settings
        // value, including the loopbackOnly that loopbackParts() had set.
        tcp.loopbackOnly = true;
        parts.tcp = tcp;
        remote = std::make_unique<remoconController>(parts);
        remote->VellomirConnectOn();
        ASSERT_TRUE(remote->isRunning());
        // The parts ask for port 0, meaning any free one, so the real number is known only once
        // the listener is up.
        port = remote->tcpPort();
    }

    // Uses a fresh connection for each question and closes it on return. Failing to connect or
    // send, being closed without a reply and running out of time all give nullopt.
    std::optional<QVariantList> ask(const QVariantList& message)
    {
        remoteTestClient client;
        if (!client.connectTo(port) || !client.sendMessage(message))
            return std::nullopt;
        return client.reply();
    }

    QTemporaryDir temp;
    QString root;
    QString granted;
    QString outside;
    AppSandboxFileAccessPersist grants;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<remoconController> remote;
    quint16 port = 0;
};

// The entries stay one nested element: listing({}) is a reply of two elements, the command and an
// empty list.
QVariantList listing(const QVariantList& entries)
{
    return { QStringLiteral("20001"), QVariant(entries) };
}

} // namespace

TEST_F(remoconTcpTest, aGrantedFolderListsItsEntriesNumberedWithTheirKinds)
{
    switchOn();
    const std::optional<QVariantList> reply = ask({ QStringLiteral("20001"), granted });
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 2);
    EXPECT_EQ(reply->at(0).toString(), QStringLiteral("20001"));
    // Numbers and names are collected separately because the order of the entries is not part of
    // what is checked: either entry may be number 1.
    QSet<QString> numbers;
    QMap<QString, QStringList> byName;
    for (const QVariant& entry : reply->at(1).toList()) {
        const QStringList fields = entry.toStringList();
        // The fields are number, name, size and kind, where kind is "1" for a folder or link and
        // "0" for a plain file.
        ASSERT_EQ(fields.size(), 4);
        numbers.insert(fields.at(0));
        byName[fields.at(1)] = fields;
    }
    EXPECT_EQ(numbers, (QSet<QString> { QStringLiteral("1"), QStringLiteral("2") }));
    ASSERT_EQ(byName.size(), 2);
    EXPECT_EQ(byName.value(QStringLiteral("sub")).at(3), QStringLiteral("1"));
    // mid(2) drops the number and the name, leaving the size and the kind.
    EXPECT_EQ(byName.value(QStringLiteral("a.txt")).mid(2), (QStringList { QStringLiteral("5"), QStringLiteral("0") }));
    // A link is listed as itself: "1", with its own size.
    const std::optional<QVariantList> sub = ask({ QStringLiteral("20001"), QString(granted + QStringLiteral("/sub")) });
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->at(1).toList().size(), 1);
    const QStringList link = sub->at(1).toList().at(0).toStringList();
    EXPECT_EQ(link.at(1), QStringLiteral("escape"));
    // A symbolic link's own size is the length of its target path in bytes, hence the UTF-8 form
    // and not the count of characters.
    EXPECT_EQ(link.at(2), QString::number(outside.toUtf8().size()));
    EXPECT_EQ(link.at(3), QStringLiteral("1"));
}

TEST_F(remoconTcpTest, pathsOutsideTheGrantsListNothingAndTestAbsent)
{
    switchOn();
    const struct {
        const char* name;
        QString path;
        bool exists;
    } cases[] = {
        { "granted file", granted + QStringLiteral("/a.txt"), true },
        { "granted folder", granted, true },
        { "outside", outside, false },
        { "outside file", outside + QStringLiteral("/secret.txt"), false },
        { "dot-dot out", granted + QStringLiteral("/../outside"), false },
        { "link out", granted + QStringLiteral("/sub/escape"), false },
        { "through the link", granted + QStringLiteral("/sub/escape/secret.txt"), false },
        { "relative", QStringLiteral("granted/a.txt"), false },
        { "missing", granted + QStringLiteral("/missing"), false },
        { "root", QStringLiteral("/"), false },
    };
    for (const auto& c : cases) {
        const std::optional<QVariantList> test = ask({ QStringLiteral("20002"), c.path });
        ASSERT_TRUE(test) << c.name;
        EXPECT_EQ(
            *test, (QVariantList { QStringLiteral("20002"), c.exists ? QStringLiteral("1") : QStringLiteral("0") }))
            << c.name;
        // A refused path must also list as empty. The replies for a path that is missing and one
        // that exists outside the grants are the same, so a peer can't tell them apart.
        if (c.exists)
            continue;
        const std::optional<QVariantList> list = ask({ QStringLiteral("20001"), c.path });
        ASSERT_TRUE(list) << c.name;
        EXPECT_EQ(*list, listing({})) << c.name;
    }
}

TEST_F(remoconTcpTest, eachClientGetsItsOwnReplyAndTheSwitchBoundsTheListener)
{
    remoteTestClient before;
    switchOn();
    remoteTestClient first;
    remoteTestClient second;
    ASSERT_TRUE(first.connectTo(port));
    ASSERT_TRUE(second.connectTo(port));
    // The later connection asks first: its reply must not go to the older one.
    ASSERT_TRUE(second.sendMessage({ QStringLiteral("20002"), QString(granted + QStringLiteral("/a.txt")) }));
    ASSERT_EQ(second.reply(), (QVariantList { QStringLiteral("20002"), QStringLiteral("1") }));
    // This question has the answer "0" where the other had "1", so a reply sent to the wrong
    // client would show.
    ASSERT_TRUE(first.sendMessage({ QStringLiteral("20002"), outside }));
    EXPECT_EQ(first.reply(), (QVariantList { QStringLiteral("20002"), QStringLiteral("0") }));

    // Switching off must do two things: refuse new connections, and close those already open, such
    // as first.
    remote->VellomirConnectOff();
    EXPECT_FALSE(remote->isRunning());
    EXPECT_FALSE(before.connectTo(port));
    EXPECT_TRUE(first.waitClosed());
}

TEST_F(remoconTcpTest, peersThatOverstepAreClosedWithoutAReply)
{
    remoconTcpServer::settings quick;
    // Short deadlines keep the waits in this test brief; nothing here depends on their exact
    // length.
    quick.readDeadlineMs = 50;
    quick.readExtensionMs = 50;
    switchOn(quick);

    remoteTestClient flood;
    ASSERT_TRUE(flood.connectTo(port));
    // Fills the size limit with bytes that never become a message.
    ASSERT_TRUE(flood.send(QByteArray(remoconTcpServer::maximumMessageBytes, 'x')));
    EXPECT_TRUE(flood.waitClosed());
    EXPECT_TRUE(flood.received().isEmpty());

    remoteTestClient silent;
    // Nothing is sent on this connection, so it is left to the read deadline to close it.
    ASSERT_TRUE(silent.connectTo(port));
    EXPECT_TRUE(silent.waitClosed());

    const struct {
        const char* name;
        QByteArray bytes;
    } noMessages[] = {
        { "junk", QByteArray("20001 /etc\r\n") },
        { "no array", platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("20001")) + "\r\n" },
        { "another command", remoconMessage::encode({ QStringLiteral("1001") }) + "\r\n" },
        { "no path", remoconMessage::encode({ QStringLiteral("20001") }) + "\r\n" },
    };
    for (const auto& c : noMessages) {
        remoteTestClient client;
        ASSERT_TRUE(client.connectTo(port)) << c.name;
        ASSERT_TRUE(client.send(c.bytes)) << c.name;
        // Hangs up at once without waiting for an answer, so the server also meets peers that
        // vanish while it handles their bytes.
        client.close();
    }
    // Each is left without a reply; the server stays up for the next.
    for (const auto& c : { noMessages[0], noMessages[1] }) {
        remoteTestClient client;
        ASSERT_TRUE(client.connectTo(port)) << c.name;
        ASSERT_TRUE(client.send(c.bytes)) << c.name;
        EXPECT_TRUE(client.waitClosed()) << c.name;
        EXPECT_TRUE(client.received().isEmpty()) << c.name;
    }
}

TEST_F(remoconTcpTest, aNinthConnectionIsClosedAtOnce)
{
    switchOn();
    remoteTestClient open[remoconTcpServer::maximumConnections];
    for (remoteTestClient& client : open)
        ASSERT_TRUE(client.connectTo(port));
    // A connect succeeds as soon as the system has queued it, possibly before the server accepts
    // it. Waiting until all the peers are counted makes sure the next connection really is one too
    // many.
    ASSERT_TRUE(
        tavrintest::waitUntil([&] { return remote->connectedPeers().size() == remoconTcpServer::maximumConnections; }));
    remoteTestClient ninth;
    // Connecting still succeeds for the same reason; the refusal shows only as the close that
    // follows.
    ASSERT_TRUE(ninth.connectTo(port));
    EXPECT_TRUE(ninth.waitClosed());
    // The eight still get their replies.
    ASSERT_TRUE(open[0].sendMessage({ QStringLiteral("20002"), granted }));
    EXPECT_EQ(open[0].reply(), (QVariantList { QStringLiteral("20002"), QStringLiteral("1") }));
}

TEST_F(remoconTcpTest, anArchiveHoldingCrLfIsReadToItsEnd)
{
    // The CR LF in the file name puts the same two bytes inside the encoded message, which the
    // assertion on archive confirms before anything is sent.
    const QString odd = granted + QStringLiteral("/a\r\nb");
    QFile file(odd);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    switchOn();
    const QByteArray archive = remoconMessage::encode({ QStringLiteral("20002"), odd });
    ASSERT_TRUE(archive.contains("\r\n"));
    remoteTestClient client;
    ASSERT_TRUE(client.connectTo(port));
    // Sent in two parts, split at the archive's own CR LF.
    const qsizetype cut = archive.indexOf("\r\n") + 2;
    ASSERT_TRUE(client.send(archive.left(cut)));
    // Gives the server a chance to read the first part on its own; otherwise both parts could
    // arrive in one read and the split would test nothing.
    tavrintest::processEvents();
    ASSERT_TRUE(client.send(archive.mid(cut) + "\r\n"));
    EXPECT_EQ(client.reply(), (QVariantList { QStringLiteral("20002"), QStringLiteral("1") }));
}

TEST_F(remoconTcpTest, theConnectedRowFollowsTheTcpPeers)
{
    switchOn();
    int changes = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("remoconPeersChanged"), nullptr, [&](const auto&) { ++changes; });
    {
        // The inner scope matters: the client's destructor closes the socket, and that is what
        // removes the peer from the list.
        remoteTestClient client;
        ASSERT_TRUE(client.connectTo(port));
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !remote->connectedPeers().isEmpty(); }));
        EXPECT_EQ(remote->connectedPeers(),
            (QList<remoconPeer> { { QStringLiteral("127.0.0.1"), remoconPeer::folderTransport } }));
    }
    EXPECT_TRUE(tavrintest::waitUntil([&] { return remote->connectedPeers().isEmpty(); }));
    // One change for the peer's arrival and one for its leaving.
    EXPECT_EQ(changes, 2);
    // The observer holds a reference to the local changes, so it must be removed before the test
    // returns.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}
