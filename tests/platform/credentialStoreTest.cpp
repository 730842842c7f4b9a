/*
 * Runs one shared sequence of store, lookup, replace and remove against the in-memory store and
 * against the Secret Service. For the latter, a test starts its own session bus and keyring under
 * a temporary home, then runs this test binary again as a child that talks to them. The same test
 * body plays parent and child, chosen by an environment variable. Other tests check how an address
 * becomes a key and that storeIfChanged skips a value already stored.
 */
#include "platform/desktop/CredentialStore.h"

#include "testHelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::CredentialStore;

namespace {

// Store, find, replace and remove through one store.
void exerciseStore(CredentialStore& store)
{
    // The store must hold nothing under this key at the start, since the first lookup expects
    // null; the last steps remove it again.
    const CredentialStore::Key key { QStringLiteral("ftp"), QStringLiteral("files.example"), 2121,
        QStringLiteral("reader") };
    // This key and the next differ from the first in one field each, so a store that ignored the
    // user or the port would answer them with the first password.
    const CredentialStore::Key otherUser { key.protocol, key.host, key.port, QStringLiteral("writer") };
    const CredentialStore::Key otherPort { key.protocol, key.host, 21, key.user };
    EXPECT_TRUE(store.lookup(key).isNull());
    ASSERT_TRUE(store.store(key, QStringLiteral("first-pw")));
    EXPECT_EQ(store.lookup(key), QStringLiteral("first-pw"));
    EXPECT_TRUE(store.lookup(otherUser).isNull());
    EXPECT_TRUE(store.lookup(otherPort).isNull());
    // Storing under an existing key must replace its password, and the single remove below must
    // then leave nothing behind.
    ASSERT_TRUE(store.store(key, QStringLiteral("second-pw")));
    EXPECT_EQ(store.lookup(key), QStringLiteral("second-pw"));
    EXPECT_TRUE(store.remove(key));
    EXPECT_TRUE(store.lookup(key).isNull());
}

TEST(CredentialStoreTest, inMemoryStoreFindsReplacesAndRemoves)
{
    auto store = CredentialStore::createInMemory();
    EXPECT_FALSE(store->isPersistent());
    exerciseStore(*store);
}

TEST(CredentialStoreTest, keyOfAnAddressUsesItsHostAndPort)
{
    // With no port in the address or the call, the key gets 21, the FTP default. The host is
    // lowercased and the path dropped.
    const CredentialStore::Key standard = CredentialStore::keyForAddress(
        QStringLiteral("ftp"), QStringLiteral("ftp://Host.Example/dir/"), QStringLiteral("u"));
    EXPECT_EQ(standard,
        (CredentialStore::Key { QStringLiteral("ftp"), QStringLiteral("host.example"), 21, QStringLiteral("u") }));
    // The user part before the @ must not end up in the host.
    const CredentialStore::Key explicitPort = CredentialStore::keyForAddress(
        QStringLiteral("ftp"), QStringLiteral("ftp://u@10.0.0.1:2121/"), QStringLiteral("u"));
    EXPECT_EQ(explicitPort.host, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(explicitPort.port, 2121);
    // A record's own port stands in for a missing one; a port in the address wins; nonsense is ignored.
    const QString ftp = QStringLiteral("ftp");
    const QString user = QStringLiteral("u");
    EXPECT_EQ(CredentialStore::keyForAddress(ftp, QStringLiteral("ftp://h/"), user, 2121).port, 2121);
    EXPECT_EQ(CredentialStore::keyForAddress(ftp, QStringLiteral("ftp://h:990/"), user, 2121).port, 990);
    // Ports end at 65535, so 70000 is ignored like the negative value below, and both keys fall
    // back to 21.
    EXPECT_EQ(CredentialStore::keyForAddress(ftp, QStringLiteral("ftp://h/"), user, 70000).port, 21);
    EXPECT_EQ(CredentialStore::keyForAddress(ftp, QStringLiteral("ftp://h/"), user, -5).port, 21);
}

// Counts the writes that reach the store.
class countingStore : public CredentialStore {
public:
    bool store(const Key& key, const QString& password) override
    {
        // Counts attempts, including one the inner store might refuse.
        ++writes;
        return inner->store(key, password);
    }
    QString lookup(const Key& key) override { return inner->lookup(key); }
    bool remove(const Key& key) override { return inner->remove(key); }
    bool isPersistent() const override { return false; }
    int writes = 0;
    std::unique_ptr<CredentialStore> inner = CredentialStore::createInMemory();
};

TEST(CredentialStoreTest, storeIfChangedWritesOnlyNewValues)
{
    countingStore store;
    const CredentialStore::Key key { QStringLiteral("ftp"), QStringLiteral("h"), 21, QStringLiteral("u") };
    EXPECT_TRUE(store.storeIfChanged(key, QStringLiteral("a")));
    // An unchanged value still reports success, although the count shows that nothing was written.
    EXPECT_TRUE(store.storeIfChanged(key, QStringLiteral("a")));
    EXPECT_EQ(store.writes, 1);
    EXPECT_TRUE(store.storeIfChanged(key, QStringLiteral("b")));
    EXPECT_EQ(store.writes, 2);
    EXPECT_EQ(store.lookup(key), QStringLiteral("b"));
}

// Its presence, not its value, makes the test below act as the child.
const char childVariable[] = "TAVRIN_CREDENTIAL_STORE_CHILD";

// Runs in a child process whose session bus is the private one the parent started, so that
// libsecret's process-wide connection is made to it.
TEST(CredentialStoreTest, secretServiceOnAPrivateSessionBus)
{
    // The child returns at the end of this branch, before the code that starts processes, so it
    // never starts a child of its own.
    if (qEnvironmentVariableIsSet(childVariable)) {
        std::unique_ptr<CredentialStore> store;
        QString error;
        const QDeadlineTimer deadline(10000);
        while (!store && !deadline.hasExpired()) {
            store = CredentialStore::createSecretService(&error);
            // A condition that never holds makes waitUntil a pause of 100 ms between attempts.
            if (!store)
                tavrintest::waitUntil([] { return false; }, 100);
        }
        ASSERT_TRUE(store) << error.toStdString();
        EXPECT_TRUE(store->isPersistent());
        // The keyring daemon makes its login collection a moment after it answers on the bus.
        const CredentialStore::Key probe { QStringLiteral("ftp"), QStringLiteral("probe"), 21, QStringLiteral("p") };
        // Storing a throwaway entry until it succeeds shows the collection is ready, so
        // exerciseStore can expect its first write to work.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return store->store(probe, QStringLiteral("x")); }, 10000));
        EXPECT_TRUE(store->remove(probe));
        exerciseStore(*store);
        return;
    }

    tavrintest::BuildTreeTempDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the daemons' home, data, configuration and cache at the temporary directory, away
    // from the user's own keyring.
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        environment.insert(QString::fromLatin1(name), home.path());
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    // The XDG rules ask for a runtime directory that only its owner can access.
    QFile::setPermissions(
        home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));

    QProcess bus;
    bus.setProcessEnvironment(environment);
    // The address goes to standard output, and --nofork keeps the daemon as this QProcess's own
    // child, so terminate below reaches it.
    bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--print-address=1"), QStringLiteral("--nofork"),
            QStringLiteral("--nopidfile") });
    if (!bus.waitForStarted(5000))
        GTEST_SKIP() << "dbus-daemon cannot start: " << bus.errorString().toStdString();
    QByteArray address;
    const QDeadlineTimer deadline(5000);
    // The address may arrive in pieces; the newline marks it complete. The loop also ends after
    // five seconds or when the daemon exits.
    while (!address.contains('\n') && !deadline.hasExpired() && bus.state() == QProcess::Running) {
        bus.waitForReadyRead(100);
        address += bus.readAllStandardOutput();
    }
    address = address.trimmed();
    // A machine without a working bus skips the test rather than failing it, after the daemon has
    // been stopped.
    if (address.isEmpty()) {
        bus.kill();
        bus.waitForFinished();
        GTEST_SKIP() << "dbus-daemon gave no address: " << bus.readAllStandardError().toStdString();
    }
    // Must be set before the keyring and the child get their copies of the environment, as both
    // connect to this bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));

    QProcess keyring;
    keyring.setProcessEnvironment(environment);
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground") });
    if (!keyring.waitForStarted(5000)) {
        bus.kill();
        bus.waitForFinished();
        GTEST_SKIP() << "gnome-keyring-daemon cannot start: " << keyring.errorString().toStdString();
    }
    keyring.write("test-keyring-password");
    keyring.waitForBytesWritten(5000); // the child's blocking wait below runs no event loop
    // End of input tells the keyring daemon that the password is complete.
    keyring.closeWriteChannel();

    QProcess child;
    // Added after the bus and keyring took their copies, so only the child sees it.
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Puts the child's error output into the text shown when a check below fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=CredentialStoreTest.secretServiceOnAPrivateSessionBus") });
    const bool finished = child.waitForFinished(60000);
    const QByteArray output = child.readAll();
    // Stops the keyring before the bus it is connected to. This comes ahead of the checks because
    // a failed ASSERT returns at once and would skip it.
    for (QProcess* process : { &keyring, &bus }) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 alone would also fit a run in which the filter matched no test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
