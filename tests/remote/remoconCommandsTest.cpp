// Bluetooth LE commands through the loopback central against a real viewer on a ten-page folder, and
// the transport's own rules: subscription, coalescing, resending and advertising.
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/desktop/LoopbackPeripheral.h"
#include "remote/remoconController.h"
#include "remoteTestSupport.h"
#include "settingsScope.h"
#include "ui/settingsTable.h"
#include "viewer/messageController.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/socket.h>

namespace {

constexpr int bookPages = 10;
constexpr int settleMs = 60000;
// Commands are written to the first of these characteristics and replies are notified on the
// second.
const QString writeUuid = QString::fromLatin1(remoconController::readwriteCharacteristicUUID);
const QString notifyUuid = QString::fromLatin1(remoconController::notiyCharacteristicUUID);
// The one phone of these tests. Its name comes back in the viewer's message and in the list of
// peers, so those checks depend on it.
const platform::BleCentral anna { QStringLiteral("central-1"), QStringLiteral("Anna's phone") };

// Joins a viewer on a folder of pictures to a remote control whose Bluetooth side is a loopback.
// Coalescing and advertising run on a manual clock, so they go forward when a test advances it and
// not with real time. send needs switchOn to have run, and with a settleAt it needs a viewer as
// well.
class remoconCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int index = 0; index < bookPages; ++index) {
            QImage image(QSize(60, 90), QImage::Format_RGB32);
            // Steps of 30 in hue, from 0 to 270 over the ten pages, give each page a colour of its
            // own.
            image.fill(QColor::fromHsv(index * 30 % 360, 200, 200));
            // Padding to two digits, p01 to p10, makes the order by name the order of the pages;
            // in a plain sort p10 would otherwise come before p2.
            ASSERT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(index + 1, 2, 10, QLatin1Char('0'))));
        }
    }

    void TearDown() override
    {
        // The remote control goes first, because its frontViewerWindow reads viewer through this
        // fixture.
        remote.reset();
        if (viewer)
            viewer->window()->close();
        viewer.reset();
        // Handles the events that closing left behind while the folder and the settings still
        // exist; the fixture's members are destroyed after TearDown.
        tavrintest::processEvents();
    }

    // The remote control on, its loopback central subscribed, with a viewer in front when withViewer.
    void switchOn(bool withViewer = true)
    {
        if (withViewer) {
            viewer
                = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
            viewer->window()->resize(800, 600);
            viewer->showWindow();
            QApplication::setActiveWindow(viewer->window());
            viewer->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
            // Waits for the page view and the end of loading first, since the checks after it read
            // the group and its items.
            ASSERT_TRUE(
                tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, settleMs));
            ASSERT_EQ(viewer->readGroup()->numberOfItems(), bookPages);
            // The remote control is switched on with the viewer at rest on page 0, the point from
            // which the tests count their moves.
            ASSERT_TRUE(settled(0));
        }
        // Takes the address of central, which is still null here and has to point to a published
        // peripheral once VellomirConnectOn has returned.
        remoconController::environment parts = loopbackParts(clock, &central);
        // A fixed address in place of the machine's own, so that the reply to 3001 can be compared
        // as a whole.
        parts.ipAddress = [] { return QStringLiteral("192.0.2.7"); };
        // Looks at viewer when it is called and not when it is set, and gives null where a test
        // has no viewer.
        parts.frontViewerWindow = [this]() -> QWidget* { return viewer ? viewer->window() : nullptr; };
        remote = std::make_unique<remoconController>(parts);
        remote->VellomirConnectOn();
        ASSERT_TRUE(central && central->isPublished());
        central->subscribe(anna, notifyUuid);
    }

    // Writes message as the phone does, lets the viewer settle on the page at settleAt (when given) and
    // steps the clock past the coalescing; the replies notified meanwhile, decoded.
    QList<QVariantList> send(const QVariantList& message, qint64 settleAt = -1)
    {
        // The loopback keeps the notifications of earlier commands as well, so the replies to this
        // one begin at this position.
        const qsizetype before = central->notifications().size();
        central->write(anna, writeUuid, remoconMessage::encode(message));
        if (settleAt >= 0) {
            // The viewer has to settle before the clock moves: a page reply is held back during a
            // move, so time stepped on too early would pass without it.
            EXPECT_TRUE(settled(settleAt))
                << message.value(0).toString().toStdString() << " at " << viewer->readGroup()->currentIndex();
        }
        // The extra millisecond carries the clock past the end of the interval and not just onto
        // it.
        clock->advance(qint64(remoconController::coalescingSeconds * 1000) + 1);
        // Anything still waiting here would turn up among the replies to the next command.
        EXPECT_FALSE(remote->hasPendingReply());
        QList<QVariantList> replies;
        // A notification that cannot be decoded is kept as an empty list, so it fails the caller's
        // comparison and does not vanish from the count.
        for (qsizetype i = before; i < central->notifications().size(); ++i)
            replies.append(remoconMessage::decode(central->notifications().at(i).value).value_or(QVariantList()));
        return replies;
    }

    // The right index alone is not enough: the page must also be on screen, with no update,
    // animation or progress under way and nothing queued on the main queue that could still move
    // the viewer. The item and the page view are tested for null first, as the condition may be
    // tried before they exist.
    bool settled(qint64 index)
    {
        return tavrintest::waitUntil(
            [&] {
                const std::shared_ptr<ReadItem> item = viewer->readGroup()->itemAtIndex(index);
                return item && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(item)
                    && viewer->readGroup()->currentIndex() == index && !viewer->isUpdateProgress()
                    && !viewer->currentDisplayViewIsAnimated() && !viewer->readGroup()->isProgressSetViewer()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            settleMs);
    }

    // The reply to a page command: 2000 and the index, which counts from 0, so the last of the ten
    // pages is told as 9.
    static QVariantList page(qint64 index) { return remoconMessage::reply(2000, index); }

    settingsScope settings;
    QTemporaryDir temp;
    QString folder;
    // Shared with the remote control through loopbackParts, so advancing it here moves the time
    // seen there.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<viewerController> viewer;
    std::unique_ptr<remoconController> remote;
    // Not owned by the fixture; it is filled in through loopbackParts when the remote control is
    // switched on.
    platform::LoopbackPeripheral* central = nullptr;
};

} // namespace

// The steps are one walk: each starts where the one before ended, so a row cannot be moved or left
// out alone. From "last" at 9, for example, "shift previous" leads to 8 and "first" back to 0.
TEST_F(remoconCommandsTest, pageCommandsTurnTheViewerAndReplyWithTheIndex)
{
    switchOn();
    const struct {
        const char* name;
        QVariantList command;
        // Both the page the viewer must settle on and the index the reply must carry. Commands
        // that move nothing, such as a page beyond the book or an unknown number, repeat the index
        // before them and are still answered.
        qint64 after;
    } steps[] = {
        { "next", { QStringLiteral("1001") }, 1 },
        { "shift next", { QStringLiteral("1003") }, 2 },
        { "previous", { QStringLiteral("1000") }, 1 },
        { "last", { QStringLiteral("1009") }, bookPages - 1 },
        { "shift previous", { QStringLiteral("1002") }, bookPages - 2 },
        { "first", { QStringLiteral("1008") }, 0 },
        { "go to 5", { QStringLiteral("1016"), QStringLiteral("5") }, 5 },
        { "go to 50 moves nothing", { QStringLiteral("1016"), qint64(50) }, 5 },
        { "next with a push", { QStringLiteral("1017") }, 6 },
        { "previous with a push", { QStringLiteral("1018") }, 5 },
        { "1006 does nothing", { QStringLiteral("1006") }, 5 },
        { "any other number", { QStringLiteral("999") }, 5 },
        { "no digits", { QStringLiteral("next") }, 5 },
    };
    // The whole list is compared, so a second reply to one command would fail as much as a missing
    // one.
    for (const auto& step : steps)
        EXPECT_EQ(send(step.command, step.after), (QList<QVariantList> { page(step.after) })) << step.name;
}

TEST_F(remoconCommandsTest, aPageReplyWaitsForTheMoveToEnd)
{
    switchOn();
    // Written directly, because send would wait for the viewer to settle and so pass over the
    // state between the command and the end of the move.
    central->write(anna, writeUuid, remoconMessage::encode({ QStringLiteral("1009") }));
    // While the viewer is still on its way, the reply holds back.
    if (viewer->isUpdateProgress() || viewer->readGroup()->isProgressSetViewer()) {
        // Whether the move is still under way at this moment depends on timing, so the holding
        // back is checked just when it is; the final reply is checked in either case.
        const qsizetype before = central->notifications().size();
        clock->advance(qint64(remoconController::coalescingSeconds * 1000) + 1);
        EXPECT_EQ(central->notifications().size(), before);
        EXPECT_TRUE(remote->hasPendingReply());
    }
    ASSERT_TRUE(settled(bookPages - 1));
    // The clock has to move again after the viewer has come to rest, or the reply held back until
    // now would have no chance to go out.
    clock->advance(qint64(remoconController::coalescingSeconds * 1000) + 1);
    ASSERT_FALSE(central->notifications().isEmpty());
    EXPECT_EQ(remoconMessage::decode(central->notifications().last().value), page(bookPages - 1));
}

TEST_F(remoconCommandsTest, silentStateAndAddressCommands)
{
    switchOn();
    EXPECT_TRUE(send({ QStringLiteral("1014") }).isEmpty());
    // A command that lacks the element it needs is ignored.
    EXPECT_TRUE(send({ QStringLiteral("1016") }).isEmpty());
    EXPECT_EQ(send({ QStringLiteral("3000") }),
        (QList<QVariantList> { { QStringLiteral("3000"), viewer->isRtl(), viewer->isDisplaySpreadAtView() } }));
    // The port is told as text, and it is the one the remote control really listens on.
    EXPECT_EQ(send({ QStringLiteral("3001") }),
        (QList<QVariantList> {
            { QStringLiteral("3001"), QStringLiteral("192.0.2.7"), QString::number(remote->tcpPort()) } }));
    // Without the thumbnails no position-bar index is told.
    EXPECT_TRUE(send({ QStringLiteral("1015") }).isEmpty());
    // Junk is no command at all.
    const qsizetype before = central->notifications().size();
    // These are the digits of a real command, but as bare bytes and not through
    // remoconMessage::encode, so it is the form that is refused and not the number.
    central->write(anna, writeUuid, QByteArray("1001"));
    // A full second lies far beyond the coalescing interval, so a reply would have shown by now.
    clock->advance(1000);
    EXPECT_EQ(central->notifications().size(), before);
}

TEST_F(remoconCommandsTest, aSheetHoldsBackPageMovesButNotTheReply)
{
    switchOn();
    // Page 3 has neighbours on both sides, so a move in either direction would be noticed while
    // the sheet is up.
    ASSERT_EQ(send({ QStringLiteral("1016"), QStringLiteral("3") }, 3), (QList<QVariantList> { page(3) }));
    QDialog sheet(viewer->window());
    sheet.setWindowModality(Qt::WindowModal);
    viewer->window()->beginSheet(&sheet);
    ASSERT_TRUE(viewer->hasAttachedSheet());
    for (const char* command : { "1001", "1000", "1003", "1005", "1017" }) {
        // Settling at 3 and a reply with 3 show that the command was answered with the page
        // unchanged.
        EXPECT_EQ(send({ QString::fromLatin1(command) }, 3), (QList<QVariantList> { page(3) })) << command;
        EXPECT_EQ(viewer->readGroup()->currentIndex(), 3) << command;
    }
    // The sheet is a local variable, so it is ended while it still exists, before TearDown closes
    // the window.
    viewer->window()->endSheets(0);
}

TEST_F(remoconCommandsTest, withNoViewerInFrontCommandsAreIgnored)
{
    switchOn(false);
    EXPECT_TRUE(send({ QStringLiteral("1001") }).isEmpty());
    // Nothing in the reply to 3001 comes from the viewer, yet the command is ignored all the same.
    EXPECT_TRUE(send({ QStringLiteral("3001") }).isEmpty());
}

TEST_F(remoconCommandsTest, theFrontViewerWindowIsTheFirstOrdinaryWindow)
{
    switchOn();
    QWidget browser;
    QWidget panel(nullptr, Qt::Tool);
    QDialog dialog;
    QWidget* viewerWindow = viewer->window();
    // Each order runs from front to back. The tool window and the dialog are passed over, but the
    // first ordinary window settles the matter: with the browser ahead of the viewer the result is
    // null, though the viewer is in the list.
    const struct {
        const char* name;
        QList<QWidget*> order;
        QWidget* front;
    } cases[] = {
        { "viewer first", { viewerWindow, &browser }, viewerWindow },
        { "panel and dialog over the viewer", { &panel, &dialog, viewerWindow }, viewerWindow },
        { "browser in front", { &browser, viewerWindow }, nullptr },
        { "no window", {}, nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(remoconController::frontViewerWindowOf(c.order), c.front) << c.name;
}

TEST_F(remoconCommandsTest, subscribingConnectsAndUnsubscribingSwitchesEverythingOff)
{
    QStringList posted;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The observers write to posted, a local variable, so they have to be removed before the test
    // returns.
    QList<platform::NotificationCenter::Token> tokens;
    for (const char* name : { "remoconConnectionIsSucceed", "remoconIsDisconnected" })
        tokens << center.addObserver(
            QString::fromLatin1(name), nullptr, [&posted, name](const auto&) { posted << QString::fromLatin1(name); });
    // Comes after the observers are in place, since the subscription made in here already posts
    // the first notification.
    switchOn();
    EXPECT_TRUE(remote->isSocketConnected());
    EXPECT_EQ(central->advertisedName(), QStringLiteral("Tavrin"));
    EXPECT_EQ(central->advertisedServices(), QStringList { QString::fromLatin1(remoconController::ServiceUUID) });
    ASSERT_EQ(central->service().characteristics.size(), 2);
    EXPECT_EQ(central->service().characteristics.at(0).userDescription, QStringLiteral("canNotifyCharacteristic"));
    EXPECT_EQ(
        central->service().characteristics.at(1).userDescription, QStringLiteral("canWriteAndWirteCharacteristic"));
    EXPECT_EQ(remote->connectedPeers(),
        (QList<remoconPeer> { { QStringLiteral("Anna's phone"), remoconPeer::bluetoothTransport } }));
    // The viewer in front tells who came.
    ASSERT_NE(viewer->messageCtr(), nullptr);
    EXPECT_EQ(viewer->messageCtr()->message(), QStringLiteral("Connected: Anna's phone"));
    // Noted while the server is running, so that the same port can be tried again after everything
    // is off.
    const quint16 port = remote->tcpPort();
    remoteTestClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.close();

    // Ending the one subscription has to stop the TCP side as well, not just Bluetooth.
    central->unsubscribe(anna, notifyUuid);
    EXPECT_EQ(posted,
        (QStringList { QStringLiteral("remoconConnectionIsSucceed"), QStringLiteral("remoconIsDisconnected") }));
    EXPECT_FALSE(remote->isSocketConnected());
    EXPECT_FALSE(remote->isRunning());
    EXPECT_EQ(remote->peripheral(), nullptr);
    EXPECT_TRUE(remote->connectedPeers().isEmpty());
    EXPECT_FALSE(client.connectTo(port));
    for (const auto token : tokens)
        center.removeObserver(token);
}

TEST_F(remoconCommandsTest, theViewersSwitchAndConnectedRowFollowTheRemoteControl)
{
    switchOn();
    // switchOn leaves the remote control running, whereas this test begins with it off and lets
    // the viewer's own command switch it on.
    remote->VellomirConnectOff();
    // The viewer's command and the static validators are given no remote control, so they have to
    // find it through this shared instance.
    remoconControllerInterface::setSharedInstance(remote.get());
    QAction toggle;
    QAction row;
    EXPECT_TRUE(viewerController::validateVellomirConnectionItem(&toggle));
    EXPECT_EQ(toggle.text(), QStringLiteral("Connect with Vellomir..."));
    // The row is there to inform: validation returns false in both states, and just its visibility
    // and text change.
    EXPECT_FALSE(viewerController::validateRemoconPeersItem(&row));
    EXPECT_FALSE(row.isVisible());

    viewer->toggleVellomirConnection();
    ASSERT_TRUE(remote->isRunning());
    EXPECT_TRUE(viewer->isProgressConnection());
    central->subscribe(anna, notifyUuid);
    const quint16 port = remote->tcpPort();
    remoteTestClient client;
    ASSERT_TRUE(client.connectTo(port));
    // The client can be connected before the remote control has taken note of it, so the second
    // peer has to be waited for.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return remote->connectedPeers().size() == 2; }));
    viewerController::validateVellomirConnectionItem(&toggle);
    EXPECT_EQ(toggle.text(), QStringLiteral("Disconnect with Vellomir"));
    EXPECT_FALSE(viewerController::validateRemoconPeersItem(&row));
    EXPECT_TRUE(row.isVisible());
    // Both kinds of peer share one row, the phone by its name and the TCP client by its address,
    // each with its transport in brackets.
    EXPECT_EQ(row.text(), QStringLiteral("Connected: Anna's phone (Bluetooth), 127.0.0.1 (folders)"));

    viewer->toggleVellomirConnection();
    EXPECT_FALSE(remote->isRunning());
    EXPECT_FALSE(client.connectTo(port));
    viewerController::validateRemoconPeersItem(&row);
    EXPECT_FALSE(row.isVisible());
    // TearDown destroys the remote control, and the shared instance must not go on pointing to it.
    remoconControllerInterface::setSharedInstance(nullptr);
}

TEST_F(remoconCommandsTest, aTakenPortLeavesBluetoothOn)
{
    // Takes a port on the loopback address before the remote control does. The port in address is
    // left at 0, so the system picks a free one, and getsockname then tells which.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);

    remoconController::environment parts = loopbackParts(clock, &central);
    // sin_port is in network byte order and has to be turned round before it is used as a number.
    parts.tcpPort = ntohs(address.sin_port);
    remote = std::make_unique<remoconController>(parts);
    remote->VellomirConnectOn();
    // isRunning is false without the TCP server, though Bluetooth is advertising.
    EXPECT_FALSE(remote->isRunning());
    EXPECT_TRUE(central->isAdvertising());
    ::close(blocker);
}

TEST_F(remoconCommandsTest, repliesAreCoalescedResentInOrderAndEndTheReAdvertising)
{
    switchOn(false);
    // Switching on has already started advertising, so the later counts are taken relative to this
    // one.
    const int startsAtFirst = central->advertisingStarts();
    clock->advance(qint64(remoconController::advertisingSeconds * 1000));
    EXPECT_EQ(central->advertisingStarts(), startsAtFirst + 1);

    // Three page replies within 50 ms: one notification, the last.
    const qsizetype before = central->notifications().size();
    // The replies are handed over at 0, 20 and 40 ms, and the clock stands at 60 ms after the
    // loop, still with nothing notified.
    for (qint64 index : { 1, 2, 3 }) {
        remote->btSendData(page(index));
        clock->advance(20);
    }
    EXPECT_EQ(central->notifications().size(), before);
    clock->advance(100);
    ASSERT_EQ(central->notifications().size(), before + 1);
    EXPECT_EQ(remoconMessage::decode(central->notifications().last().value), page(3));
    // That first coalesced reply ended the renewal of advertising.
    clock->advance(qint64(remoconController::advertisingSeconds * 3000));
    // Three more intervals have gone by, which would have added three starts had the renewal still
    // been on.
    EXPECT_EQ(central->advertisingStarts(), startsAtFirst + 1);

    // Two refused updates wait, and go once, in order, when there is room.
    central->refuseUpdates(2);
    const QVariantList first { QStringLiteral("3000"), true, false };
    const QVariantList second { QStringLiteral("3001"), QStringLiteral(""), QStringLiteral("1") };
    // Neither of these is a page reply, and both are tried without the clock moving, so the
    // refusals meet them at once.
    remote->btSendData(first);
    remote->btSendData(second);
    EXPECT_EQ(central->notifications().size(), before + 1);
    central->fireReady();
    // The second call must not send anything twice: before + 3 leaves room for the page reply and
    // these two alone.
    central->fireReady();
    ASSERT_EQ(central->notifications().size(), before + 3);
    EXPECT_EQ(remoconMessage::decode(central->notifications().at(before + 1).value), first);
    EXPECT_EQ(remoconMessage::decode(central->notifications().at(before + 2).value), second);
}
