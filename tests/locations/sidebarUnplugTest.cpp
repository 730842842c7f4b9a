// Unplugging a disk against the real kernel: the test runs itself again in a private mount namespace
// (`unshare --mount --map-root-user --propagation private`), bind-mounts a folder there, keeps a
// favourite inside it and unmounts it. Skipped where such a namespace or mounting is not permitted.
#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/mount.h>

namespace {

const char* const innerRunVariable = "TAVRIN_UNPLUG_INNER";
// The inner run's answer when it may not mount: the test is skipped, not failed.
constexpr int mountNotPermitted = 77;

// The inner run: the namespace is private, so nothing done here reaches the machine's mounts.
void unplugInPrivateNamespace()
{
    tavrintest::BuildTreeTempDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString disk = root + "/disk";
    const QString point = root + "/point";
    ASSERT_TRUE(QDir().mkpath(disk + "/Comics"));
    ASSERT_TRUE(QDir().mkpath(root + "/sentinel"));
    ASSERT_TRUE(QDir().mkpath(point));
    auto defaults = platform::UserDefaults::inMemory();

    sideViewItems::Options options;
    options.monitor.gvfsFolder = QString("");
    // A bind mount of a sub-folder is otherwise no volume of the user's.
    options.monitor.isListed = [point](const platform::MountEntry& entry) { return entry.mountPoint == point; };
    options.defaults = defaults.get();
    options.browserWindowCount = [] { return 1; };
    sideViewItems model(options);
    ASSERT_TRUE(model.volumes().isEmpty());

    QStringList seen;
    QList<platform::NotificationCenter::Token> tokens;
    for (const QString& name :
        { volumesWasMountedNotification, volumesWasUnmountedNotification, sidebarItemWasRemovedNotification,
            prepareSidebarItemRemoveAnimationNotification, sidebarItemWasRenamedNotification }) {
        tokens.append(platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [&seen](const platform::Notification& n) {
                const auto item = n.userInfo().value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>();
                seen.append(n.name() + " " + (item ? item->path() : QString()));
            }));
    }

    if (::mount(QFile::encodeName(disk).constData(), QFile::encodeName(point).constData(), nullptr, MS_BIND, nullptr)
        != 0)
        std::_Exit(mountNotPermitted);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return seen.contains(volumesWasMountedNotification + " " + point); }));
    model.addFavoriteItem(SidebarItem::initLocal(point + "/Comics"), -1);
    ASSERT_EQ(model.favoritesCount(), 1);

    ASSERT_EQ(::umount(QFile::encodeName(point).constData()), 0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return seen.contains(volumesWasUnmountedNotification + " " + point); }));
    // Whatever the favourite's presenter makes of the unmount arrives before a later folder move does.
    const auto sentinel = SidebarItem::initLocal(root + "/sentinel");
    ASSERT_TRUE(QDir().rename(root + "/sentinel", root + "/sentinel-done"));
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return seen.contains(sidebarItemWasRenamedNotification + " " + root + "/sentinel"); }));

    EXPECT_EQ(seen.join(QLatin1Char('\n')).toStdString(),
        QStringList({ volumesWasMountedNotification + " " + point, volumesWasUnmountedNotification + " " + point,
                        sidebarItemWasRenamedNotification + " " + root + "/sentinel" })
            .join(QLatin1Char('\n'))
            .toStdString());
    ASSERT_EQ(model.favoritesCount(), 1);
    EXPECT_EQ(model.favorites().first()->path(), point + "/Comics");
    const auto stored = sideViewItems::itemsFromArchivedData(defaults->dataForKey(favoritesListsDefaultsKey));
    ASSERT_TRUE(stored && stored->size() == 1);
    EXPECT_EQ(stored->first()->path(), point + "/Comics");
    sentinel->removeFilePresenter();
    model.removeFilePresenters();
    for (auto token : tokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace

TEST(SidebarUnplug, AnUnmountNeverCostsAFavourite)
{
    if (qEnvironmentVariableIsSet(innerRunVariable)) {
        unplugInPrivateNamespace();
        return;
    }
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(innerRunVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--map-root-user"), QStringLiteral("--propagation"),
            QStringLiteral("private"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=SidebarUnplug.AnUnmountNeverCostsAFavourite") });
    if (!inner.waitForStarted())
        GTEST_SKIP() << "unshare is not available";
    // A safety net for a hung child, not a measure of speed.
    ASSERT_TRUE(inner.waitForFinished(300000));
    const QByteArray output = inner.readAll();
    if (inner.exitCode() == mountNotPermitted)
        GTEST_SKIP() << "mounting is not permitted here";
    // unshare itself refuses (no user namespaces) before our program ran.
    if (inner.exitCode() != 0 && !output.contains("SidebarUnplug"))
        GTEST_SKIP() << "a private mount namespace is not permitted here: " << output.toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
}
