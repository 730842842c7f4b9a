#pragma once

#include <QList>
#include <QString>

namespace platform {

// The IPv4 address by which other machines on the local network reach this one, in dotted form.
//
// The address of the interface that carries the default route (/proc/net/route); without a default
// route, that of the first interface that is up, not loopback and has an IPv4 address; else "".
class NetworkAddress {
public:
    // One IPv4 address of an interface, as the interface list gives it.
    struct interfaceAddress {
        QString interface;
        QString address;
        bool isUp = false;
        bool isLoopback = false;
    };

    // The machine's answer.
    static QString getIPAddress();

    // The choice itself, from the routing table's text and the interface list.
    static QString chooseAddress(const QString& routeTable, const QList<interfaceAddress>& addresses);
    // The interface of the default route in the text of /proc/net/route, or "".
    static QString defaultRouteInterface(const QString& routeTable);
    // The machine's IPv4 interface addresses (getifaddrs).
    static QList<interfaceAddress> interfaceAddresses();
};

} // namespace platform
