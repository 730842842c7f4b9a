/*
 * Switches the remote control's two transports on and off together and runs the Bluetooth
 * conversation. Power-on publishes the service, the added service starts advertising, a
 * subscription records the central, and a write goes through btRecvData to its reply. Page and
 * position replies wait in a single slot behind a short timer; the others go straight to
 * btSendDataFunc, which queues what the stack does not take until it is ready again. The peer maps
 * are shared by the Bluetooth callbacks and the TCP signals, and stopTransports empties them at
 * switch-off and before each switch-on.
 */
#include "remote/remoconController.h"

#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/NetworkAddress.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/BluezPeripheral.h"
#include "platform/desktop/WindowOrder.h"
#include "remote/remoconMessage.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {

const QString peersChangedNotification = QStringLiteral("remoconPeersChanged");

// The name a central shows by, when the stack does not tell it.
QString centralTitle(const QString& name)
{
    return name.isEmpty() ? QCoreApplication::translate("remoconController", "Bluetooth device") : name;
}

} // namespace

remoconController::remoconController(environment parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    // Empty parts get their defaults here, before the two coalescers below are given the clock.
    if (!m_parts.clock)
        m_parts.clock = platform::Clock::system();
    if (!m_parts.makePeripheral)
        m_parts.makePeripheral = [] { return std::make_unique<platform::BluezPeripheral>(); };
    if (!m_parts.ipAddress)
        m_parts.ipAddress = [] { return platform::NetworkAddress::getIPAddress(); };
    if (!m_parts.frontViewerWindow)
        m_parts.frontViewerWindow
            = [] { return frontViewerWindowOf(platform::WindowOrder::shared().windowsFrontToBack()); };
    m_sendCoalescer
        = std::make_unique<platform::Coalescer>([this] { sendCoalesced(); }, coalescingSeconds, m_parts.clock);
    m_advertisingTimer
        = std::make_unique<platform::Coalescer>([this] { advertisingRepeatedly(); }, advertisingSeconds, m_parts.clock);
    m_listingQueue = platform::DispatchQueue::create(QStringLiteral("rupek.tavrin2.remoconListing"));
}

remoconController::~remoconController()
{
    // Both timers' callbacks use this object and its transports, so the timers go first.
    m_sendCoalescer.reset();
    m_advertisingTimer.reset();
    m_tcp.reset();
    m_peripheral.reset();
    if (remoconControllerInterface::sharedInstance() == this)
        remoconControllerInterface::setSharedInstance(nullptr);
}

void remoconController::setIsSocketConnected(bool connected)
{
    m_isSocketConnected = connected;
}

void remoconController::VellomirConnectOn()
{
    // Switching on again starts afresh: a port taken the first time may be free now.
    stopTransports();
    m_reTrySendDatas.clear();
    m_peripheral = m_parts.makePeripheral();
    if (m_peripheral) {
        // The callbacks hold a QPointer rather than a bare this, so an event that arrives after
        // the controller's end does nothing.
        QPointer<remoconController> self(this);
        platform::BlePeripheral::Callbacks events;
        events.powerChanged = [self](bool poweredOn) {
            if (self && poweredOn)
                self->publishService();
        };
        // Whether or not the service was added, advertising starts (the stack may still take it).
        events.serviceAdded = [self](bool) {
            if (self)
                self->startAdvertisingFunc();
        };
        events.subscribed = [self](const platform::BleCentral& central, const QString&) {
            if (self)
                self->subscribedBy(central);
        };
        // A companion that lets go ends the whole remote control, TCP included.
        events.unsubscribed = [self](const platform::BleCentral&, const QString&) {
            if (self)
                self->VellomirConnectOff();
        };
        events.readRequested = [self](const platform::BleCentral&, const QString&) {
            if (self && self->m_peripheral)
                self->m_peripheral->stopAdvertising();
        };
        events.written
            = [self](const platform::BleCentral& central, const QString& characteristic, const QByteArray& value) {
                  if (self)
                      self->writtenBy(central, characteristic, value);
              };
        events.readyToUpdate = [self] {
            if (self)
                self->resendQueued();
        };
        // The callbacks must be in place before start() below, or the first power report could be
        // missed and the service never published.
        m_peripheral->setCallbacks(std::move(events));
    }
    m_isRunning = false;
    m_tcp = std::make_unique<remoconTcpServer>(m_parts.tcp);
    connect(m_tcp.get(), &remoconTcpServer::connected, this, &remoconController::tcpConnected);
    connect(m_tcp.get(), &remoconTcpServer::disconnected, this, &remoconController::tcpDisconnected);
    connect(m_tcp.get(), &remoconTcpServer::messageReceived, this, &remoconController::tcpRecvData);
    // A port in use leaves the TCP side off; the Bluetooth side starts all the same.
    m_isRunning = m_tcp->listen(m_parts.tcpPort);
    // The first renewal is due ten seconds from now; the first advertising itself waits for
    // serviceAdded.
    m_advertisingTimer->restart();
    if (m_peripheral)
        m_peripheral->start();
}

void remoconController::VellomirConnectOff()
{
    // The state is cleared before the notification, so an observer that asks isOn() or
    // connectedPeers() finds the remote control off. Switching on calls stopTransports alone and
    // does not post this.
    stopTransports();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("remoconIsDisconnected"));
}

void remoconController::stopTransports()
{
    if (m_peripheral)
        m_peripheral->stopAdvertising();
    retirePeripheral();
    m_tcp.reset();
    m_isRunning = false;
    // A reply still waiting belongs to the connection that ends here and must not reach the next
    // companion.
    m_sendCoalescer->cancel();
    m_coalescedReply.clear();
    m_pageReplyViewer = nullptr;
    m_advertisingTimer->cancel();
    m_reTrySendDatas.clear();
    m_isSocketConnected = false;
    // Read before the maps are emptied and used afterwards: observers hear of a change only if
    // there were peers, and then find an empty list.
    const bool hadPeers = !m_centrals.empty() || !m_tcpPeers.empty();
    m_centrals.clear();
    m_tcpPeers.clear();
    m_announcedPeers.clear();
    if (hadPeers)
        peersChanged(QString());
}

void remoconController::retirePeripheral()
{
    if (!m_peripheral)
        return;
    // The peripheral may be inside one of its own callbacks: it goes once that has returned.
    m_peripheral->setCallbacks({});
    // Releasing makes m_peripheral null at once, so code still running in a callback, such as the
    // loop in resendQueued, sees that it has gone.
    std::shared_ptr<platform::BlePeripheral> retired(m_peripheral.release());
    // The empty lambda's capture holds the last reference, so the peripheral is destroyed with it.
    // The context is the application, not this object, so that this happens even if the controller
    // is deleted first.
    QTimer::singleShot(0, QCoreApplication::instance(), [retired] {});
}

// Bluetooth centrals come first, then one entry per TCP connection: two open connections from the
// same address give two entries.
QList<remoconPeer> remoconController::connectedPeers() const
{
    QList<remoconPeer> peers;
    for (const auto& [id, name] : m_centrals)
        peers.append({ centralTitle(name), remoconPeer::bluetoothTransport });
    for (const auto& [connection, address] : m_tcpPeers)
        peers.append({ address, remoconPeer::folderTransport });
    return peers;
}

quint16 remoconController::tcpPort() const
{
    // Without a bound port the configured one is given, so reply 3001 names a port even when
    // listening failed.
    return m_tcp && m_tcp->port() != 0 ? m_tcp->port() : m_parts.tcpPort;
}

QString remoconController::getIPAddress() const
{
    return m_parts.ipAddress();
}

QWidget* remoconController::frontViewerWindowOf(const QList<QWidget*>& windowsFrontToBack)
{
    for (QWidget* window : windowsFrontToBack) {
        // Panels, sheets and dialogs float over the window the user reads in; they are passed over.
        if (!window || window->windowType() != Qt::Window)
            continue;
        // The first ordinary window decides. A dialog in front of a viewer is skipped and the
        // viewer found, but another ordinary window in front gives null, even with a viewer behind
        // it.
        return qobject_cast<tavoViewerWindow*>(window) ? window : nullptr;
    }
    return nullptr;
}

viewerController* remoconController::frontViewer() const
{
    auto* window = qobject_cast<tavoViewerWindow*>(m_parts.frontViewerWindow());
    return window ? qobject_cast<viewerController*>(window->windowController()) : nullptr;
}

void remoconController::publishService()
{
    if (!m_peripheral)
        return;
    platform::BleServiceDefinition service;
    service.uuid = QString::fromLatin1(ServiceUUID);
    platform::BleCharacteristicDefinition notify;
    notify.uuid = QString::fromLatin1(notiyCharacteristicUUID);
    notify.canRead = true;
    notify.canNotify = true;
    notify.userDescription = QStringLiteral("canNotifyCharacteristic");
    platform::BleCharacteristicDefinition write;
    write.uuid = QString::fromLatin1(readwriteCharacteristicUUID);
    write.canWrite = true;
    write.userDescription = QStringLiteral("canWriteAndWirteCharacteristic");
    service.characteristics = { notify, write };
    m_peripheral->publish(service);
}

// Stopping first makes each call a renewal, whether or not advertising was already on.
void remoconController::startAdvertisingFunc()
{
    if (!m_peripheral)
        return;
    m_peripheral->stopAdvertising();
    m_peripheral->startAdvertising(QString::fromLatin1(localNameKey), { QString::fromLatin1(ServiceUUID) });
}

void remoconController::advertisingRepeatedly()
{
    startAdvertisingFunc();
    // Each run arms the next one; the chain ends when btSendData, btSendPageReply or
    // stopTransports cancels the timer.
    m_advertisingTimer->restart();
}

void remoconController::subscribedBy(const platform::BleCentral& central)
{
    setIsSocketConnected(true);
    // Must be asked before the next line, which inserts the id. A central that subscribes again
    // updates its name and posts success, but is not announced as a new peer.
    const bool isNew = m_centrals.count(central.id) == 0;
    m_centrals[central.id] = central.name;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("remoconConnectionIsSucceed"));
    if (isNew)
        peersChanged(centralTitle(central.name));
}

void remoconController::writtenBy(
    const platform::BleCentral& central, const QString& characteristic, const QByteArray& value)
{
    if (m_peripheral)
        m_peripheral->stopAdvertising();
    if (characteristic.compare(QLatin1String(readwriteCharacteristicUUID), Qt::CaseInsensitive) != 0)
        return;
    // A stack that tells who subscribed only when the central writes: the name comes now.
    if (!central.id.isEmpty() && m_isSocketConnected && m_centrals.count(central.id) == 0) {
        // subscribedBy filed a central without an id under the empty string; that entry is
        // replaced here, so that one companion is not listed twice. The empty argument below
        // refreshes the list without showing a message.
        m_centrals.erase(QString());
        m_centrals[central.id] = central.name;
        peersChanged(QString());
    }
    btRecvData(value);
}

void remoconController::btSendData(const QVariantList& reply)
{
    // Encoding comes first, so a reply that cannot be written or has no number is dropped without
    // disturbing the one that waits.
    const QByteArray archive = remoconMessage::encode(reply);
    const std::optional<qint64> code = remoconMessage::commandNumber(reply);
    if (archive.isEmpty() || !code)
        return;
    if (*code == 2000 || *code == 1015) {
        // The first coalesced reply also ends the renewal of advertising.
        m_advertisingTimer->cancel();
        // Both codes share one slot: a 1015 sent within the delay after a 2000 replaces it.
        // Clearing the viewer makes sendCoalesced use this stored reply instead of reading a page
        // index.
        m_coalescedReply = reply;
        m_pageReplyViewer = nullptr;
        m_sendCoalescer->restart();
        return;
    }
    btSendDataFunc(archive);
}

void remoconController::btSendPageReply(viewerController* viewer)
{
    m_advertisingTimer->cancel();
    m_coalescedReply.clear();
    m_pageReplyViewer = viewer;
    // Each new page command gets the full waiting time again.
    m_pageReplyWaitedMs = 0;
    m_sendCoalescer->restart();
}

bool remoconController::hasPendingReply() const
{
    return m_sendCoalescer->isPending();
}

void remoconController::sendCoalesced()
{
    // If the viewer was destroyed while the reply waited, the QPointer is null and the stored
    // reply is empty, so nothing is sent.
    if (m_pageReplyViewer) {
        viewerController* viewer = m_pageReplyViewer;
        const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup();
        const bool moving = viewer->isUpdateProgress() || (group && group->isProgressSetViewer());
        const qint64 delayMs = qint64(coalescingSeconds * 1000);
        // With a delay of 100 ms and a limit of 3000 ms, the wait grows from 0 to 2900 over 29
        // firings; at the 30th, 2900 + 100 is no longer below 3000 and the index goes out even if
        // the page is still moving.
        if (moving && m_pageReplyWaitedMs + delayMs < qint64(maximumPageWaitSeconds * 1000)) {
            m_pageReplyWaitedMs += delayMs;
            m_sendCoalescer->restart();
            return;
        }
        m_coalescedReply = remoconMessage::reply(2000, group ? group->currentIndex() : 0);
        m_pageReplyViewer = nullptr;
    }
    if (!m_coalescedReply.isEmpty())
        btSendDataFunc(remoconMessage::encode(m_coalescedReply));
    m_coalescedReply.clear();
}

void remoconController::btSendDataFunc(const QByteArray& archive)
{
    if (!m_peripheral)
        return;
    // While older replies are queued a new one joins the end without being tried; otherwise it
    // could overtake them.
    if (!m_reTrySendDatas.isEmpty()
        || !m_peripheral->updateValue(QString::fromLatin1(notiyCharacteristicUUID), archive))
        m_reTrySendDatas.append(archive);
}

void remoconController::resendQueued()
{
    while (m_peripheral && !m_reTrySendDatas.isEmpty()) {
        // An entry leaves the queue only once the stack has taken it. A refusal ends the loop, and
        // the rest waits for the next readyToUpdate.
        if (!m_peripheral->updateValue(QString::fromLatin1(notiyCharacteristicUUID), m_reTrySendDatas.first()))
            return;
        m_reTrySendDatas.removeFirst();
    }
}

void remoconController::peersChanged(const QString& newPeer)
{
    platform::NotificationCenter::defaultCenter().post(peersChangedNotification);
    // The companion opens a connection for each folder it lists: a peer is announced once per switch-on.
    if (newPeer.isEmpty() || m_announcedPeers.contains(newPeer))
        return;
    // Noted before a viewer is looked for, so a peer that connects with no viewer in front is not
    // announced later. The key is the shown title, so two unnamed centrals count as one.
    m_announcedPeers.insert(newPeer);
    if (viewerController* viewer = frontViewer())
        viewer->displayMessageView(QCoreApplication::translate("remoconController", "Connected: %1").arg(newPeer), 2);
}
