#include "platform/VolumeMonitor.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/sysmacros.h>

using platform::MountEntry;
using platform::VolumeChange;
using platform::Volumes;

namespace {

QString fixturePath(const char* name)
{
    return tavrintest::sourceDir() + QStringLiteral("/tests/fixtures/mountinfo/") + QLatin1String(name);
}

QByteArray fixture(const char* name)
{
    QFile file(fixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "missing fixture " << name << " (is TAVRIN_SOURCE_DIR set?)";
    return file.readAll();
}

QStringList mountPoints(const QList<MountEntry>& entries)
{
    QStringList points;
    for (const MountEntry& e : entries)
        points.append(e.mountPoint);
    return points;
}

QString describe(const VolumeChange& c)
{
    switch (c.kind) {
    case VolumeChange::Kind::Mounted:
        return QStringLiteral("mounted ") + c.volume.mountPoint;
    case VolumeChange::Kind::Unmounted:
        return QStringLiteral("unmounted ") + c.volume.mountPoint;
    case VolumeChange::Kind::Renamed:
        return QStringLiteral("renamed ") + c.oldMountPoint + QStringLiteral(" -> ") + c.volume.mountPoint;
    }
    return QString();
}

MountEntry entry(unsigned maj, const char* root, const char* point, const char* type, const char* source)
{
    MountEntry e;
    e.device = quint64(makedev(maj, 50));
    e.root = QString::fromUtf8(root);
    e.mountPoint = QString::fromUtf8(point);
    e.fsType = QString::fromUtf8(type);
    e.source = QString::fromUtf8(source);
    return e;
}

} // namespace

TEST(VolumesListing, PredicateTellsUserVolumesFromSystemMounts)
{
    struct Case {
        MountEntry entry;
        bool listed;
    };
    const Case cases[] = {
        { entry(0, "/", "/", "overlay", "overlay"), true },
        { entry(8, "/", "/media/bob/CARD", "exfat", "/dev/sdc1"), true },
        { entry(0, "/", "/data", "btrfs", "/dev/nvme0n1p3"), true },
        { entry(0, "/", "/mnt/share", "nfs4", "server:/export"), true },
        { entry(0, "/", "/home/alice/remote", "fuse.sshfs", "alice@host:"), true },
        { entry(0, "/", "/run/user/1000/gvfs/smb-share:server=h,share=s", "fuse.gvfsd-fuse",
              "smb-share:server=h,share=s"),
            true },
        { entry(0, "/", "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse"), false },
        { entry(0, "/", "/mnt/ram", "tmpfs", "tmpfs"), false },
        { entry(0, "/", "/media/portal", "fuse.portal", "portal"), false },
        { entry(8, "/sub/folder", "/mnt/bound", "ext4", "/dev/sda2"), false },
        { entry(8, "/", "/home", "ext4", "/dev/sda3"), false },
        { entry(8, "/", "/var/lib/big", "xfs", "/dev/sdd1"), false },
        { entry(8, "/", "/run/mnt", "ext4", "/dev/sde1"), false },
        { entry(8, "/", "/boot/efi", "vfat", "/dev/sda1"), false },
        { entry(8, "/", "/tmpdata", "ext4", "/dev/sdf1"), true },
        { entry(0, "/", "/mnt/fuse", "fuse.somefs", "somefs"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Volumes::isListedVolume(c.entry), c.listed) << c.entry.mountPoint.toStdString();
}

TEST(VolumesListing, DesktopTableListsRootStickAndNas)
{
    const QList<MountEntry> table = Volumes::parseMountInfo(fixture("desktop.txt"));
    EXPECT_FALSE(mountPoints(table).contains(QStringLiteral("/mnt/half"))); // the truncated last line
    EXPECT_EQ(
        mountPoints(Volumes::listedVolumes(table, {})), (QStringList { "/", "/run/media/alice/STICK", "/mnt/nas" }));

    // GVfs shares come after the table, on the GVfs mount's device, with their network type names.
    const QList<MountEntry> shares = Volumes::gvfsShareEntries(QStringLiteral("/run/user/1000/gvfs"),
        { "smb-share:server=nas.local,share=comics", "afp-volume:host=mac,volume=Books", "not-a-share" }, table);
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(shares.at(0).device, quint64(makedev(0, 32)));
    const QList<MountEntry> listed = Volumes::listedVolumes(table, shares);
    ASSERT_EQ(listed.size(), 5);
    const QString smbType = Volumes::fileSystemTypeName(
        platform::VolumeInfo { listed.at(3).mountPoint, listed.at(3).source, listed.at(3).fsType, QString() });
    const QString afpType = Volumes::fileSystemTypeName(
        platform::VolumeInfo { listed.at(4).mountPoint, listed.at(4).source, listed.at(4).fsType, QString() });
    EXPECT_EQ(listed.at(3).mountPoint, QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas.local,share=comics"));
    EXPECT_EQ(smbType, QStringLiteral("smbfs"));
    EXPECT_EQ(afpType, QStringLiteral("afpfs"));
}

TEST(VolumesMonitor, RecordedSnapshotsGiveUnmountMountAndRename)
{
    tavrintest::BuildTreeTempDir dir;
    Volumes::Monitor::Options options;
    options.mountInfoPath = fixturePath("desktop.txt");
    options.gvfsFolder = QString("");
    options.watch = false;
    Volumes::Monitor monitor(options);
    QStringList seen;
    monitor.subscribe([&](const VolumeChange& c) { seen.append(describe(c)); });
    ASSERT_EQ(mountPoints(monitor.volumes()), (QStringList { "/", "/run/media/alice/STICK", "/mnt/nas" }));

    monitor.feedTable(fixture("desktop-stick-removed.txt"));
    EXPECT_EQ(seen, QStringList { "unmounted /run/media/alice/STICK" });
    EXPECT_EQ(mountPoints(monitor.volumes()), (QStringList { "/", "/mnt/nas" }));

    seen.clear();
    monitor.feedTable(fixture("desktop.txt"));
    EXPECT_EQ(seen, QStringList { "mounted /run/media/alice/STICK" });
    EXPECT_EQ(mountPoints(monitor.volumes()), (QStringList { "/", "/mnt/nas", "/run/media/alice/STICK" }));

    // udisks remounts a relabelled stick under its new label: same device, new point, one change.
    seen.clear();
    monitor.feedTable(fixture("desktop-relabelled.txt"));
    EXPECT_EQ(seen, QStringList { "renamed /run/media/alice/STICK -> /run/media/alice/HOLIDAY PICS" });
    EXPECT_EQ(mountPoints(monitor.volumes()), (QStringList { "/", "/mnt/nas", "/run/media/alice/HOLIDAY PICS" }));

    seen.clear();
    monitor.feedTable(fixture("desktop-relabelled.txt"));
    EXPECT_TRUE(seen.isEmpty());
}

TEST(VolumesMonitor, UnsureRenamesAreReportedAsUnmountAndMount)
{
    const MountEntry a = entry(8, "/", "/media/a", "ext4", "/dev/sdb1");
    const MountEntry b = entry(8, "/", "/media/b", "ext4", "/dev/sdb1");
    const MountEntry c = entry(8, "/", "/media/c", "ext4", "/dev/sdb1");
    // One device leaving one point for two others cannot be told apart from a second mount.
    const QList<VolumeChange> changes = Volumes::compareVolumeLists({ a }, { b, c });
    QStringList seen;
    for (const VolumeChange& ch : changes)
        seen.append(describe(ch));
    EXPECT_EQ(seen, (QStringList { "unmounted /media/a", "mounted /media/b", "mounted /media/c" }));
}

TEST(VolumesMonitor, GvfsShareFoldersAreWatched)
{
    tavrintest::BuildTreeTempDir dir;
    const QString gvfs = dir.filePath(QStringLiteral("gvfs"));
    Volumes::Monitor::Options options;
    options.mountInfoPath = fixturePath("desktop.txt");
    options.gvfsFolder = gvfs; // absent at first, as before the first `gio mount`
    Volumes::Monitor monitor(options);
    QStringList seen;
    monitor.subscribe([&](const VolumeChange& c) { seen.append(describe(c)); });

    const QString share = gvfs + QStringLiteral("/smb-share:server=nas.local,share=comics");
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList { QStringLiteral("mounted ") + share });
    EXPECT_EQ(monitor.volumes().last().source, QStringLiteral("smb-share:server=nas.local,share=comics"));

    seen.clear();
    ASSERT_TRUE(QDir().rmdir(share));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList { QStringLiteral("unmounted ") + share });
    EXPECT_EQ(mountPoints(monitor.volumes()), (QStringList { "/", "/run/media/alice/STICK", "/mnt/nas" }));
}

TEST(VolumesMonitor, KernelTableAlwaysListsRoot)
{
    Volumes::Monitor monitor;
    EXPECT_TRUE(mountPoints(monitor.volumes()).contains(QStringLiteral("/")));
}

// Runs where mounting is allowed, e.g. under `unshare --mount --map-root-user --propagation private`.
TEST(VolumesMonitor, RealKernelMountAndUnmountAreReported)
{
    tavrintest::BuildTreeTempDir dir;
    const QString point = QFileInfo(dir.filePath("point")).absoluteFilePath();
    ASSERT_TRUE(QDir().mkpath(point));
    Volumes::Monitor::Options options;
    options.gvfsFolder = QString("");
    options.isListed = [&](const MountEntry& e) { return e.mountPoint == point; };
    Volumes::Monitor monitor(options);
    QStringList seen;
    monitor.subscribe([&](const VolumeChange& c) { seen.append(describe(c)); });
    if (::mount("tavrin-test", QFile::encodeName(point).constData(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting is not permitted here";
    struct Unmount {
        QByteArray point;
        bool done = false;
        ~Unmount()
        {
            if (!done)
                ::umount2(point.constData(), MNT_DETACH);
        }
    } unmount { QFile::encodeName(point) };
    ASSERT_TRUE(tavrintest::waitUntil([&] { return seen.size() == 1; }));
    ASSERT_EQ(::umount(unmount.point.constData()), 0);
    unmount.done = true;
    ASSERT_TRUE(tavrintest::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList { "mounted " + point, "unmounted " + point }));
}
