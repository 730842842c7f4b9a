#pragma once

#include <QList>
#include <QString>

// One companion connected to the remote control: a Bluetooth central by its name, or a TCP peer by
// its address.
struct remoconPeer {
    enum transport : int { bluetoothTransport = 0, folderTransport = 1 };
    QString name;
    int via = bluetoothTransport;

    bool operator==(const remoconPeer& other) const { return name == other.name && via == other.via; }
};

// What the viewer asks of the remote-control service: the shared controller, when the application
// runs one, switching it on and off, and who is connected. The service installs itself at start;
// until then there is none.
//
// Notifications (default centre, no object): "remoconConnectionIsSucceed" when a companion subscribes,
// "remoconIsDisconnected" when the remote control stops, "remoconPeersChanged" when connectedPeers()
// changes.
inline constexpr char remoconConnectionIsSucceedNotification[] = "remoconConnectionIsSucceed";
inline constexpr char remoconIsDisconnectedNotification[] = "remoconIsDisconnected";
inline constexpr char remoconPeersChangedNotification[] = "remoconPeersChanged";

class remoconControllerInterface {
public:
    virtual ~remoconControllerInterface() = default;

    // The running remote control, or null.
    static remoconControllerInterface* sharedInstance() { return shared(); }
    // Installs (or, with null, removes) the shared remote control. Main thread.
    static void setSharedInstance(remoconControllerInterface* instance) { shared() = instance; }

    // YES while the TCP listener accepts connections.
    virtual bool isRunning() const { return false; }
    // YES while a Bluetooth companion is subscribed.
    virtual bool isSocketConnected() const { return false; }
    // Starts the Bluetooth LE service and the TCP listener.
    virtual void VellomirConnectOn() { }
    // Ends the connection and stops listening.
    virtual void VellomirConnectOff() { }
    // The companions connected now, Bluetooth first, each in the order it came.
    virtual QList<remoconPeer> connectedPeers() const { return {}; }

private:
    static remoconControllerInterface*& shared()
    {
        static remoconControllerInterface* instance = nullptr;
        return instance;
    }
};
