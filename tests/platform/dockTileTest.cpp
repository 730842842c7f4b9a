// The launcher badge: the launcher-entry signal on a private session bus, as a launcher hears it.
#include "platform/desktop/DockTile.h"

#include "launcherEntryListener.h"
#include "privateBus.h"
#include "testHelpers.h"

#include <QDBusArgument>
#include <QDBusConnection>

#include <gtest/gtest.h>

// The launcher side subscribes first, then a second connection plays the application. Two separate
// connections are needed so that the signal really crosses the bus rather than staying within one
// client.
TEST(dockTileTest, updatesCarryCountAndProgressOrHideBoth)
{
    privateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    QDBusConnection launcher = bus.connect(QStringLiteral("launcher"));
    ASSERT_TRUE(launcher.isConnected());
    launcherEntryListener listener;
    // A D-Bus signal reaches only those already subscribed, so the listener has to be in place
    // before the tile sends anything.
    ASSERT_TRUE(listener.listen(launcher));
    QDBusConnection application = bus.connect(QStringLiteral("application"));
    ASSERT_TRUE(application.isConnected());

    platform::LauncherEntryDockTile tile([application] { return application; });
    tile.setBadgeLabel(QStringLiteral("12/240"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return listener.updates.size() == 1; }));
    EXPECT_EQ(tile.badgeLabel(), QStringLiteral("12/240"));
    // This reference points into the list, so it must not be used after the later updates below
    // are appended, which may move the elements.
    const launcherEntryListener::update& shown = listener.updates.first();
    EXPECT_EQ(shown.applicationUri, QStringLiteral("application://tavrin.desktop"));
    // The type is checked apart from the value, because toLongLong() would convert a narrower
    // integer without complaint.
    EXPECT_EQ(shown.properties.value(QStringLiteral("count")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(shown.properties.value(QStringLiteral("count")).toLongLong(), 12);
    EXPECT_TRUE(shown.properties.value(QStringLiteral("count-visible")).toBool());
    // 12 of 240 is 12 / 240 = 0.05.
    EXPECT_DOUBLE_EQ(shown.properties.value(QStringLiteral("progress")).toDouble(), 0.05);
    EXPECT_TRUE(shown.properties.value(QStringLiteral("progress-visible")).toBool());

    // The same text again sends nothing; the empty one hides both.
    tile.setBadgeLabel(QStringLiteral("12/240"));
    tile.setBadgeLabel(QString());
    // Waiting for two or more, then draining the event loop, gives a wrongly sent duplicate time
    // to arrive. It would make three updates and fail the exact count.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return listener.updates.size() >= 2; }));
    tavrintest::processEvents();
    ASSERT_EQ(listener.updates.size(), 2);
    const QVariantMap cleared = listener.updates.at(1).properties;
    // Comparing the whole map proves that "count" and "progress" are absent when hidden, not
    // merely zero.
    EXPECT_EQ(cleared,
        (QVariantMap { { QStringLiteral("count-visible"), false }, { QStringLiteral("progress-visible"), false } }));
}

TEST(dockTileTest, propertiesOfLabels)
{
    struct Case {
        const char* label;
        bool visible;
        qint64 count;
        double progress;
    };
    // "1/1" is the upper end, a progress of 1.0, and "5/0" guards against dividing by a zero
    // total. Labels that are no valid count must hide both parts, just as the empty one does.
    const Case cases[] = {
        { "5/20", true, 5, 0.25 },
        { "1/1", true, 1, 1.0 },
        { "", false, 0, 0 },
        { "5/0", false, 0, 0 },
        { "page five", false, 0, 0 },
        { "-1/20", false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QVariantMap properties = platform::LauncherEntryDockTile::properties(QString::fromLatin1(c.label));
        EXPECT_EQ(properties.value(QStringLiteral("count-visible")).toBool(), c.visible);
        EXPECT_EQ(properties.value(QStringLiteral("progress-visible")).toBool(), c.visible);
        // Hidden rows carry zeros only to fill the struct; their count and progress are not
        // compared.
        if (c.visible) {
            EXPECT_EQ(properties.value(QStringLiteral("count")).toLongLong(), c.count);
            EXPECT_DOUBLE_EQ(properties.value(QStringLiteral("progress")).toDouble(), c.progress);
        }
    }
}

TEST(dockTileTest, withoutABusTheLabelIsKeptAndNothingFails)
{
    platform::LauncherEntryDockTile tile([] {
        // The socket does not exist, so this gives a connection object that is not connected.
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    });
    tile.setBadgeLabel(QStringLiteral("3/4"));
    EXPECT_EQ(tile.badgeLabel(), QStringLiteral("3/4"));
    tile.setBadgeLabel(QString());
    EXPECT_EQ(tile.badgeLabel(), QString());
    // Qt keeps named connections in a process-wide table, so the name is released for later tests.
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}
