// The address reply 3001 names: the default route's interface, else the first up, non-loopback one.
#include "platform/NetworkAddress.h"

#include <gtest/gtest.h>

namespace {

// Column titles in the layout of Linux's /proc/net/route, with tabs between the fields. The rows
// built by route follow the same order.
const QString header
    = QStringLiteral("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");

// Builds one table row from the fields that matter to the choice; gateway, metric and the
// remaining columns are fixed.
QString route(const char* iface, const char* destination, const char* flags, const char* mask)
{
    return QStringLiteral("%1\t%2\t0101A8C0\t%3\t0\t0\t100\t%4\t0\t0\t0\n")
        .arg(QLatin1String(iface), QLatin1String(destination), QLatin1String(flags), QLatin1String(mask));
}

} // namespace

TEST(networkAddress, theDefaultRoutesInterfaceComesFirstThenTheFirstUpOne)
{
    using entry = platform::NetworkAddress::interfaceAddress;
    // The two flags are up and loopback, in that order: lo is up but loopback, eth1 is neither.
    const QList<entry> interfaces { { QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true, true },
        { QStringLiteral("eth0"), QStringLiteral("10.0.0.5"), true, false },
        { QStringLiteral("wlan0"), QStringLiteral("192.168.1.20"), true, false },
        { QStringLiteral("eth1"), QStringLiteral("172.16.0.9"), false, false } };
    // The default route comes second in the table and wlan0 follows eth0 in the list, so taking
    // the first of either would give the wrong address.
    const QString toWlan
        = header + route("eth0", "0000000A", "0001", "000000FF") + route("wlan0", "00000000", "0003", "00000000");
    const QString noDefault = header + route("eth0", "0000000A", "0001", "000000FF");
    const QString downDefault = header + route("wlan0", "00000000", "0002", "00000000");
    const struct {
        const char* name;
        QString table;
        QList<entry> addresses;
        QString expected;
    } cases[] = {
        { "default route", toWlan, interfaces, QStringLiteral("192.168.1.20") },
        { "no default route", noDefault, interfaces, QStringLiteral("10.0.0.5") },
        { "a route that is not up", downDefault, interfaces, QStringLiteral("10.0.0.5") },
        { "no table", QString(), interfaces, QStringLiteral("10.0.0.5") },
        { "loopback only", toWlan, { interfaces.at(0) }, QStringLiteral("") },
        { "nothing", QString(), {}, QStringLiteral("") },
    };
    // Without a usable default route, lo is passed over and eth0 gives 10.0.0.5. With only lo
    // listed, the route's wlan0 has no entry and the result is empty.
    for (const auto& c : cases)
        EXPECT_EQ(platform::NetworkAddress::chooseAddress(c.table, c.addresses), c.expected) << c.name;
    // QString compares null and empty as equal, so the cases above can't tell them apart.
    EXPECT_FALSE(platform::NetworkAddress::chooseAddress(QString(), {}).isNull());
}
