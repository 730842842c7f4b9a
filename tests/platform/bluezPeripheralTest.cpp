// The BlueZ peripheral against a stand-in BlueZ on a private bus: the published object tree, the
// advertisement, subscriptions, writes with the device's name, and notifications.
#include "platform/desktop/BluezPeripheral.h"

#include "fakeBluez.h"
#include "privateBus.h"
#include "testHelpers.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>

namespace {

// Written in upper case on purpose for the comparisons below: the advertisement is expected to
// carry the service's identifier in lower case, while the subscription callback must hand back the
// spelling given here.
const QString serviceUuid = QStringLiteral("2E7135D1-1E2F-4253-AC88-04888A3E11ED");
const QString notifyUuid = QStringLiteral("54709C0C-DFA7-4180-B9B1-610D3D9EED05");
const QString writeUuid = QStringLiteral("7FDC37C0-C561-46A4-85D9-E1DF1E005703");

// The first characteristic must be published with the flags read and notify, the second with write
// alone. Their order here matters too, since the test expects the object paths to sort the same
// way.
platform::BleServiceDefinition remoteService()
{
    platform::BleCharacteristicDefinition notify { notifyUuid, true, true, false,
        QStringLiteral("canNotifyCharacteristic") };
    platform::BleCharacteristicDefinition write { writeUuid, false, false, true,
        QStringLiteral("canWriteAndWirteCharacteristic") };
    return { serviceUuid, { notify, write } };
}

// What the peripheral's callbacks saw.
struct heard {
    // Lists rather than last values, so that comparing with a one-element list also proves that
    // the callback ran exactly once.
    QList<bool> power;
    QList<bool> added;
    QStringList subscribed;
    QStringList unsubscribed;
    QList<std::pair<platform::BleCentral, QByteArray>> writes;
};

// The callbacks keep a reference to the record, so it must outlive the peripheral's use of them;
// the tests declare it first. Call this before start(), or the first power report could be missed.
void listen(platform::BlePeripheral& peripheral, heard& into)
{
    platform::BlePeripheral::Callbacks callbacks;
    callbacks.powerChanged = [&into](bool on) { into.power << on; };
    callbacks.serviceAdded = [&into](bool ok) { into.added << ok; };
    callbacks.subscribed = [&into](const platform::BleCentral&, const QString& uuid) { into.subscribed << uuid; };
    callbacks.unsubscribed = [&into](const platform::BleCentral&, const QString& uuid) { into.unsubscribed << uuid; };
    callbacks.written = [&into](const platform::BleCentral& central, const QString&, const QByteArray& value) {
        into.writes.append({ central, value });
    };
    peripheral.setCallbacks(callbacks);
}

} // namespace

TEST(bluezPeripheral, publishesTheServiceAdvertisesAndServesThePhone)
{
    // Declared first and so destroyed last, after the connection, the fake service and the
    // peripheral that use it.
    privateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection side = bus.connect(QStringLiteral("fakeBluezSide"));
    ASSERT_TRUE(side.isConnected());
    // The adapter is switched on, and the name given here is the one that must later arrive with
    // each write.
    fakeBluez bluez(side, true, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(bluez.serve());

    heard seen;
    // Held by pointer so that the test can destroy it near the end and watch what it withdraws
    // from the bus.
    auto peripheral = std::make_unique<platform::BluezPeripheral>(bus.address());
    listen(*peripheral, seen);
    peripheral->start();
    // The steps depend on each other: publishing waits for the power report, and the tree is
    // inspected only after serviceAdded reported success.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !seen.power.isEmpty(); }, 20000));
    ASSERT_EQ(seen.power, QList<bool> { true });
    peripheral->publish(remoteService());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !seen.added.isEmpty(); }, 20000));
    ASSERT_EQ(seen.added, QList<bool> { true });
    ASSERT_TRUE(bluez.hasApplication());

    // The tree: the primary service, its two characteristics in order with their flags, and the
    // descriptors' texts.
    QStringList kinds;
    // Each object path maps to its interfaces. Gathering the interface names of all objects lets
    // the counts below show how many objects of each kind were published.
    for (auto it = bluez.applicationObjects.cbegin(); it != bluez.applicationObjects.cend(); ++it)
        kinds << it.value().keys();
    EXPECT_EQ(kinds.count(QStringLiteral("org.bluez.GattService1")), 1);
    EXPECT_EQ(kinds.count(QStringLiteral("org.bluez.GattCharacteristic1")), 2);
    EXPECT_EQ(kinds.count(QStringLiteral("org.bluez.GattDescriptor1")), 2);
    const QString notifyPath = bluez.characteristicPath(notifyUuid);
    const QString writePath = bluez.characteristicPath(writeUuid);
    ASSERT_FALSE(notifyPath.isEmpty());
    ASSERT_FALSE(writePath.isEmpty());
    // Comparing the paths as text is enough to show that the order of the definition was kept.
    EXPECT_LT(notifyPath, writePath);
    const auto flagsOf = [&](const QString& path) {
        return bluez.applicationObjects.value(QDBusObjectPath(path))
            .value(QStringLiteral("org.bluez.GattCharacteristic1"))
            .value(QStringLiteral("Flags"))
            .toStringList();
    };
    EXPECT_EQ(flagsOf(notifyPath), (QStringList { QStringLiteral("read"), QStringLiteral("notify") }));
    EXPECT_EQ(flagsOf(writePath), QStringList { QStringLiteral("write") });
    for (const auto& [path, text] : { std::pair { notifyPath, "canNotifyCharacteristic" },
             std::pair { writePath, "canWriteAndWirteCharacteristic" } }) {
        QByteArray description;
        // A separate flag marks the answer, because an empty description could not be told from
        // one that has not arrived.
        bool answered = false;
        bluez.readValue(
            path + QStringLiteral("/desc0"), QStringLiteral("org.bluez.GattDescriptor1"), [&](const QByteArray& value) {
                description = value;
                answered = true;
            });
        ASSERT_TRUE(tavrintest::waitUntil([&] { return answered; }, 20000));
        EXPECT_EQ(description, QByteArray(text));
    }

    peripheral->startAdvertising(QStringLiteral("Tavrin"), { serviceUuid });
    // The counter comes from the fake's side, so reaching 1 means that the registration really
    // crossed the bus.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return bluez.advertisementsRegistered == 1; }, 20000));
    EXPECT_EQ(bluez.advertisement.value(QStringLiteral("LocalName")).toString(), QStringLiteral("Tavrin"));
    EXPECT_EQ(bluez.advertisement.value(QStringLiteral("Type")).toString(), QStringLiteral("peripheral"));
    EXPECT_EQ(bluez.advertisement.value(QStringLiteral("ServiceUUIDs")).toStringList(),
        QStringList { serviceUuid.toLower() });

    // The subscription begins at the fake, as it would when a phone turns notifications on, and
    // must reach the callback with the characteristic's identifier.
    bluez.startNotify(notifyPath);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !seen.subscribed.isEmpty(); }, 20000));
    EXPECT_EQ(seen.subscribed, QStringList { notifyUuid });
    bluez.writeValue(writePath, QByteArray("first"));
    // Sent without waiting for the first, so the checks below cover both order and completeness.
    bluez.writeValue(writePath, QByteArray("second"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return seen.writes.size() == 2; }, 20000));
    EXPECT_EQ(seen.writes.at(0).second, QByteArray("first"));
    EXPECT_EQ(seen.writes.at(1).second, QByteArray("second"));
    EXPECT_EQ(seen.writes.at(0).first.name, QStringLiteral("Anna's phone"));
    // The central is identified by its device's object path, while the name is only for display
    // and comes from the device's properties.
    EXPECT_EQ(seen.writes.at(0).first.id, QString::fromLatin1(fakeBluez::devicePath));

    // This comes after the subscription and before stopNotify, so there is a listener: the call
    // must report success and the fake must receive exactly this value.
    EXPECT_TRUE(peripheral->updateValue(notifyUuid, QByteArray("reply")));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !bluez.notifications.isEmpty(); }, 20000));
    EXPECT_EQ(bluez.notifications, QList<QByteArray> { QByteArray("reply") });

    bluez.stopNotify(notifyPath);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !seen.unsubscribed.isEmpty(); }, 20000));

    // Going, it withdraws the advertisement and the application.
    const QString application = peripheral->applicationPath();
    // The application path was copied just before because the peripheral is gone after this line.
    // The fake hears of the withdrawal over the bus, so the result is waited for rather than
    // checked at once.
    peripheral.reset();
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return bluez.unregisteredApplications.contains(application) && bluez.advertisementsUnregistered == 1; },
        20000));
}

TEST(bluezPeripheral, withoutAPoweredAdapterOrBlueZNothingIsPublished)
{
    privateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection side = bus.connect(QStringLiteral("fakeBluezOff"));
    fakeBluez bluez(side, false, QStringLiteral("Anna's phone"));
    ASSERT_TRUE(bluez.serve());
    // The order of the passes matters: the first has the service present with its adapter off, and
    // the second gives up the bus name, which is not taken again.
    for (const bool withBluez : { true, false }) {
        if (!withBluez)
            side.unregisterService(QStringLiteral("org.bluez"));
        heard seen;
        platform::BluezPeripheral peripheral(bus.address());
        listen(peripheral, seen);
        peripheral.start();
        // A missing service must be reported as power off as well, so a caller gets an answer in
        // both situations instead of waiting without end.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !seen.power.isEmpty(); }, 20000)) << withBluez;
        EXPECT_EQ(seen.power, QList<bool> { false }) << withBluez;
        peripheral.publish(remoteService());
        // No events are processed between publish() and this check, so the refusal has to be
        // delivered before publish() returns.
        EXPECT_EQ(seen.added, QList<bool> { false }) << withBluez;
        EXPECT_FALSE(bluez.hasApplication()) << withBluez;
    }
}
