/*
 * Picks the IPv4 address to present for this machine. The kernel's routing table and the interface
 * list are read separately and handed as plain values to a choice that touches no system state, so
 * the choice can be run on made-up input. A failure to read either source shows up as empty input,
 * not as an error.
 */
#include "platform/NetworkAddress.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

QString NetworkAddress::getIPAddress()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    QString table;
    // The routing table is a small virtual file; a bounded read keeps a strange one harmless.
    if (routes.open(QIODevice::ReadOnly))
        table = QString::fromLatin1(routes.read(1024 * 1024));
    return chooseAddress(table, interfaceAddresses());
}

QString NetworkAddress::defaultRouteInterface(const QString& routeTable)
{
    // Columns: Iface Destination Gateway Flags ...; the default route has destination and mask 0.
    const QStringList lines = routeTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Starts at 1 to pass over the heading line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() < 8)
            continue;
        bool ok = false;
        // The flags are hexadecimal text: 0003 has bit 0x1 set, so that route is up. The first row
        // that also has zero destination and mask (fields 1 and 7) wins.
        const uint flags = fields.at(3).toUInt(&ok, 16);
        constexpr uint routeUp = 0x1;
        if (fields.at(1) == QLatin1String("00000000") && fields.at(7) == QLatin1String("00000000") && ok
            && (flags & routeUp))
            return fields.at(0);
    }
    return QString();
}

QString NetworkAddress::chooseAddress(const QString& routeTable, const QList<interfaceAddress>& addresses)
{
    const QString routed = defaultRouteInterface(routeTable);
    // If the routed interface is down or has no IPv4 address in the list, the choice falls through
    // to the second loop.
    if (!routed.isEmpty()) {
        for (const interfaceAddress& entry : addresses) {
            if (entry.interface == routed && entry.isUp)
                return entry.address;
        }
    }
    for (const interfaceAddress& entry : addresses) {
        if (entry.isUp && !entry.isLoopback)
            return entry.address;
    }
    return QStringLiteral("");
}

QList<NetworkAddress::interfaceAddress> NetworkAddress::interfaceAddresses()
{
    // An interface with several IPv4 addresses yields several entries, kept in system order, which
    // decides between equals in the choice.
    QList<interfaceAddress> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
            continue;
        found.append({ QString::fromLocal8Bit(entry->ifa_name), QString::fromLatin1(text),
            (entry->ifa_flags & IFF_UP) != 0, (entry->ifa_flags & IFF_LOOPBACK) != 0 });
    }
    // Freed once the loop is over; the entries hold copies of the names and addresses.
    freeifaddrs(list);
    return found;
}

} // namespace platform
