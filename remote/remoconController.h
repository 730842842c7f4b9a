#pragma once

#include "platform/desktop/BlePeripheral.h"
#include "remote/remoconTcpServer.h"
#include "viewer/remoconControllerInterface.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

class QWidget;
class viewerController;
namespace platform {
class Clock;
class Coalescer;
class DispatchQueue;
} // namespace platform

// What a remoconController is made of; tests replace each part.
struct remoconControllerParts {
    // The Bluetooth LE stack; by default BlueZ on the system bus.
    std::function<std::unique_ptr<platform::BlePeripheral>()> makePeripheral;
    std::shared_ptr<platform::Clock> clock;
    quint16 tcpPort = 10081;
    remoconTcpServer::settings tcp;
    // The address reply 3001 names; by default platform::NetworkAddress.
    std::function<QString()> ipAddress;
    // The viewer window Bluetooth commands act on, or null; by default the front viewer window.
    std::function<QWidget*()> frontViewerWindow;
};

// The remote control through which the companion application Vellomir drives the front viewer.
//
// While it is on it offers two transports: a Bluetooth LE peripheral with one service (the companion
// writes commands to one characteristic and gets replies as notifications of the other) and a TCP
// server that lists folders and tests paths inside the folders the user granted. Both carry
// remoconMessage arrays. Nothing listens and nothing is published while it is off: it is switched
// on by the viewer's menu and off by the same menu, an abort of the connection overlay, the
// companion's unsubscription or quitting.
//
// Bluetooth commands act on the front viewer window (the first ordinary window in front-to-back order
// must be a viewer's; it need not be active, as the remote is used from across the room). TCP commands
// act on nothing but the file system.
//
// Main thread, but for the TCP connections' own thread (remoconTcpServer).
class remoconController : public QObject, public remoconControllerInterface {
    Q_OBJECT
public:
    static constexpr const char* localNameKey = "Tavrin";
    static constexpr const char* ServiceUUID = "2E7135D1-1E2F-4253-AC88-04888A3E11ED";
    static constexpr const char* notiyCharacteristicUUID = "54709C0C-DFA7-4180-B9B1-610D3D9EED05";
    static constexpr const char* readwriteCharacteristicUUID = "7FDC37C0-C561-46A4-85D9-E1DF1E005703";
    static constexpr quint16 defaultTcpPort = 10081;
    // Replies 2000 and 1015 sent within this time go out once, the last one.
    static constexpr double coalescingSeconds = 0.1;
    // Advertising is renewed this often until the first coalesced reply.
    static constexpr double advertisingSeconds = 10;
    // How long a page reply waits for the viewer's page move to end.
    static constexpr double maximumPageWaitSeconds = 3;
    // The most entries one folder listing sends.
    static constexpr int maximumListedEntries = 100000;

    using environment = remoconControllerParts;

    explicit remoconController(environment parts = environment(), QObject* parent = nullptr);
    ~remoconController() override;

    bool isRunning() const override { return m_isRunning; }
    bool isSocketConnected() const override { return m_isSocketConnected; }
    void setIsSocketConnected(bool connected);
    void VellomirConnectOn() override;
    void VellomirConnectOff() override;
    QList<remoconPeer> connectedPeers() const override;

    // The remote control is on (whether or not the port could be opened).
    bool isOn() const { return m_peripheral != nullptr || m_tcp != nullptr; }
    quint16 tcpPort() const;
    QString getIPAddress() const;
    // The peripheral while the remote control is on (tests reach the loopback central through it).
    platform::BlePeripheral* peripheral() const { return m_peripheral.get(); }

    // Sends a reply to the Bluetooth companion (2000 and 1015 coalesced).
    void btSendData(const QVariantList& reply);
    // Sends the page reply of viewer, coalesced as btSendData does; its index is read when it goes, once
    // the page move has ended (or after maximumPageWaitSeconds), so the companion hears where it landed.
    void btSendPageReply(viewerController* viewer);
    // A coalesced reply is waiting to go.
    bool hasPendingReply() const;
    // Handles a command written by the Bluetooth companion.
    void btRecvData(const QByteArray& data);
    // Handles the message of one TCP connection; its reply goes back on that connection.
    void tcpRecvData(remoconTcpServer::connectionId connection, const QVariantList& message);
    void tcpSendData(remoconTcpServer::connectionId connection, const QVariantList& reply);

    // The front viewer window as the program finds it: the first ordinary window front to back, when it
    // is a viewer's.
    static QWidget* frontViewerWindowOf(const QList<QWidget*>& windowsFrontToBack);
    // The entries of folder as reply 20001 lists them (resolved, inside a grant), at most limit of them.
    static QVariantList folderListing(const QString& folder, int limit = maximumListedEntries);
    // The path a command names, resolved, when it lies inside a folder the user granted; else null.
    static QString grantedPath(const QString& path);

private:
    void stopTransports();
    void publishService();
    void startAdvertisingFunc();
    void advertisingRepeatedly();
    void btSendDataFunc(const QByteArray& archive);
    void sendCoalesced();
    void resendQueued();
    void subscribedBy(const platform::BleCentral& central);
    void writtenBy(const platform::BleCentral& central, const QString& characteristic, const QByteArray& value);
    void tcpConnected(remoconTcpServer::connectionId connection, const QString& address);
    void tcpDisconnected(remoconTcpServer::connectionId connection);
    void peersChanged(const QString& newPeer);
    void retirePeripheral();
    viewerController* frontViewer() const;
    void performBtCommand(viewerController& viewer, qint64 command, const QVariantList& message);

    environment m_parts;
    std::unique_ptr<platform::BlePeripheral> m_peripheral;
    std::unique_ptr<remoconTcpServer> m_tcp;
    std::unique_ptr<platform::Coalescer> m_sendCoalescer;
    std::unique_ptr<platform::Coalescer> m_advertisingTimer;
    std::shared_ptr<platform::DispatchQueue> m_listingQueue;
    QVariantList m_coalescedReply;
    // The viewer whose current page the waiting reply tells, and how long it has waited for it.
    QPointer<viewerController> m_pageReplyViewer;
    qint64 m_pageReplyWaitedMs = 0;
    QList<QByteArray> m_reTrySendDatas;
    bool m_isRunning = false;
    bool m_isSocketConnected = false;
    // Subscribed centrals by id, with their names; TCP peers by connection, with their addresses.
    std::map<QString, QString> m_centrals;
    std::map<remoconTcpServer::connectionId, QString> m_tcpPeers;
    // The peers the viewer has shown a message for since the remote control went on.
    QSet<QString> m_announcedPeers;
};
