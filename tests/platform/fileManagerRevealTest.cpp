// Revealing a file in the desktop's file manager: the request on a private session bus, reaching a
// fake file manager, and the parent folder opened when no file manager answers.
#include "platform/desktop/FileManagerReveal.h"

#include "privateBus.h"
#include "testHelpers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The file manager's object, recording what it is asked to show.
class fakeFileManager : public QDBusVirtualObject {
public:
    // One entry for each call, holding that call's URIs; startupIds grows in step with it, so
    // equal indexes belong together.
    QList<QStringList> shown;
    QStringList startupIds;

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Requiring exactly two arguments makes both at() calls below valid. Anything else is
        // returned as not handled.
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1")
            || message.member() != QLatin1String("ShowItems") || message.arguments().size() != 2)
            return false;
        shown.append(message.arguments().at(0).toStringList());
        startupIds.append(message.arguments().at(1).toString());
        connection.send(message.createReply());
        return true;
    }
};

// Replaces the folder opener for each test, so the fallback is recorded in opened and no real
// window appears.
class fileManagerRevealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::FileManagerReveal::setFolderOpener([this](const QUrl& url) { opened.append(url); });
    }
    // The opener outlives a single test and captures this fixture, so it must be dropped before
    // the fixture is destroyed.
    void TearDown() override { platform::FileManagerReveal::setFolderOpener({}); }

    QList<QUrl> opened;
};

} // namespace

TEST_F(fileManagerRevealTest, theFileManagerIsAskedOnceWithTheEncodedUriOfTheItem)
{
    privateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    QDBusConnection service = bus.connect(QStringLiteral("revealService"));
    ASSERT_TRUE(service.isConnected());
    fakeFileManager manager;
    // Object first, name second: a client that sees the service can then already reach its object.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QDBusConnection client = bus.connect(QStringLiteral("revealClient"));
    ASSERT_TRUE(client.isConnected());

    // The name has a space, a '#' and a letter outside ASCII. Unescaped, the '#' would start a
    // fragment and cut the path at "Vol 1 ". The "ä" is C3 A4 in UTF-8, hence %C3%A4 below.
    const QString path = QString::fromUtf8("/tmp/Bände und Hefte/Vol 1 #2.cbz");
    platform::FileManagerReveal::reveal(path, client);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !manager.shown.isEmpty(); }));
    // Lets a second request, if one was sent, arrive before the exact count is checked.
    tavrintest::processEvents();
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(manager.shown.first(),
        QStringList { QStringLiteral("file:///tmp/B%C3%A4nde%20und%20Hefte/Vol%201%20%232.cbz") });
    EXPECT_EQ(manager.startupIds.first(), QString());
    // The fallback must not run as well when the file manager has answered.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(fileManagerRevealTest, withoutAFileManagerTheParentFolderOpens)
{
    privateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    QDBusConnection client = bus.connect(QStringLiteral("revealLonely"));
    ASSERT_TRUE(client.isConnected());
    // Nobody in this test owns the file manager's name, so the request fails and the fallback
    // follows once that answer is in, hence the wait.
    platform::FileManagerReveal::reveal(QStringLiteral("/srv/books/a b.cbz"), client);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/srv/books")) });
}

TEST_F(fileManagerRevealTest, noBusOpensTheParentAndAnEmptyPathDoesNothing)
{
    // Looking up a name that was never connected gives a connection object that is not connected.
    const QDBusConnection none = QDBusConnection(QStringLiteral("never connected"));
    platform::FileManagerReveal::reveal(QString(), none);
    EXPECT_TRUE(opened.isEmpty());
    platform::FileManagerReveal::reveal(QStringLiteral("/srv/x.cbz"), none);
    // Checked without waiting, since with no bus the folder opens within the call itself. The
    // single entry also confirms that the empty path added nothing.
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/srv")) });
}
