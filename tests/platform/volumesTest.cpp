#include "platform/Volumes.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using platform::Volumes;

namespace {

// A mount table with every kind of volume the queries tell apart.
const QByteArray fixtureTable = R"(22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw
30 22 0:40 / /mnt/cifs rw,relatime shared:5 - cifs //fileserver/Comics rw,vers=3.0,username=me
31 22 0:41 / /mnt/smb3 rw shared:6 - smb3 //nas.local/Books\040Vol rw
32 22 0:42 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:7 - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000
33 22 8:17 / /media/me/My\040Card rw shared:8 master:2 - vfat /dev/sdb1 rw
34 22 8:1 /home/me/books /srv/books rw shared:1 - ext4 /dev/sda1 rw
35 22 0:44 / /mnt/afp rw - fuse.afpfs afpfs rw
36 22 8:33 / /data rw - btrfs /dev/sdc1 rw
this line is not a mount entry
37 22 x:y / /broken rw - ext4 /dev/sdd rw
)";

struct VolumeCase {
    const char* name;
    const char* path;
    unsigned major;
    unsigned minor;
    const char* mountPoint;
    const char* typeName;
    const char* volumeName; // "" = the host name
    const char* remountUrl; // fully encoded; "" = none
};

class VolumesFixtureTest : public ::testing::TestWithParam<VolumeCase> {
protected:
    void TearDown() override { Volumes::setProvider(nullptr); }
};

TEST_P(VolumesFixtureTest, answersFromTheTable)
{
    const VolumeCase c = GetParam();
    const quint64 device = quint64(makedev(c.major, c.minor));
    Volumes::setProvider(
        Volumes::mountTableProvider(fixtureTable, [device](const QString&) { return std::optional<quint64>(device); },
            { { QStringLiteral("/dev/sdb1"), QStringLiteral("CARD") } }));
    const QString path = QString::fromUtf8(c.path);
    const std::optional<platform::VolumeInfo> v = Volumes::volumeForPath(path);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->mountPoint, QString::fromUtf8(c.mountPoint));
    EXPECT_EQ(Volumes::fileSystemTypeName(path), QString::fromUtf8(c.typeName));
    const QString expectedName = *c.volumeName ? QString::fromUtf8(c.volumeName) : QSysInfo::machineHostName();
    EXPECT_EQ(Volumes::volumeName(path), expectedName);
    EXPECT_EQ(Volumes::remountUrl(path).toString(QUrl::FullyEncoded), QString::fromUtf8(c.remountUrl));
}

INSTANTIATE_TEST_SUITE_P(Table, VolumesFixtureTest,
    ::testing::Values(VolumeCase { "rootDisk", "/home/me/a.cbz", 8, 1, "/", "ext4", "", "" },
        VolumeCase { "bindMount", "/srv/books/x.cbz", 8, 1, "/srv/books", "ext4", "books", "" },
        VolumeCase { "cifs", "/mnt/cifs/dir/a.zip", 0, 40, "/mnt/cifs", "smbfs", "cifs", "smb://fileserver/Comics" },
        VolumeCase {
            "smb3WithSpace", "/mnt/smb3/a", 0, 41, "/mnt/smb3", "smbfs", "smb3", "smb://nas.local/Books%20Vol" },
        VolumeCase { "gvfsSmb", "/run/user/1000/gvfs/smb-share:server=srv,share=manga,user=bob/vol1/a.cbz", 0, 42,
            "/run/user/1000/gvfs/smb-share:server=srv,share=manga,user=bob", "smbfs", "manga", "smb://bob@srv/manga" },
        VolumeCase { "gvfsAfp", "/run/user/1000/gvfs/afp-volume:host=mac.local,volume=Public/x", 0, 42,
            "/run/user/1000/gvfs/afp-volume:host=mac.local,volume=Public", "afpfs", "Public",
            "afp://mac.local/Public" },
        VolumeCase { "gvfsRoot", "/run/user/1000/gvfs", 0, 42, "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfs", "" },
        VolumeCase {
            "labelledCardWithSpace", "/media/me/My Card/DCIM", 8, 17, "/media/me/My Card", "vfat", "CARD", "" },
        VolumeCase { "fuseAfp", "/mnt/afp/file", 0, 44, "/mnt/afp", "afpfs", "afp", "" },
        VolumeCase { "nestedSubvolume", "/data/sub/vol/file", 0, 99, "/data", "btrfs", "data", "" }),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

TEST(VolumesTest, parsesEscapesAndSkipsBrokenLines)
{
    const QList<platform::MountEntry> entries = Volumes::parseMountInfo(fixtureTable);
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries.at(2).source, QStringLiteral("//nas.local/Books Vol"));
    EXPECT_EQ(entries.at(4).mountPoint, QStringLiteral("/media/me/My Card"));
    EXPECT_EQ(entries.at(5).root, QStringLiteral("/home/me/books"));
    EXPECT_EQ(entries.at(1).device, quint64(makedev(0, 40)));

    const QList<platform::MountEntry> odd
        = Volumes::parseMountInfo("1 0 0:1 / /a\\134b\\011c rw - tmpfs none rw\n2 0 0:2 / relative rw - tmpfs x rw\n");
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd.first().mountPoint, QStringLiteral("/a\\b\tc"));
}

TEST(VolumesTest, linkIntoAShareAnswersTheShare)
{
    tavrintest::BuildTreeTempDir dir;
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    const QString share = real + QStringLiteral("/gvfs/smb-share:server=h,share=s");
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(share + QStringLiteral("/sub"), real + QStringLiteral("/link")));
    const QByteArray table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " + QFile::encodeName(real)
        + "/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    Volumes::setProvider(
        Volumes::mountTableProvider(table, [](const QString&) { return std::optional<quint64>(makedev(0, 50)); }));
    EXPECT_EQ(Volumes::fileSystemTypeName(real + QStringLiteral("/link")), QStringLiteral("smbfs"));
    EXPECT_EQ(Volumes::volumeName(real + QStringLiteral("/link")), QStringLiteral("s"));
    EXPECT_EQ(Volumes::remountUrl(real + QStringLiteral("/link")).toString(), QStringLiteral("smb://h/s"));
    Volumes::setProvider(nullptr);
}

TEST(VolumesTest, remountUrlNeverCarriesAPassword)
{
    platform::VolumeInfo share;
    share.fsType = QStringLiteral("fuse.gvfsd-fuse");
    share.source = QStringLiteral("smb-share:server=h,share=s%20x,user=me,password=secret");
    const QUrl url = Volumes::remountUrl(share);
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QStringLiteral("smb://me@h/s%20x"));
    EXPECT_TRUE(url.password().isEmpty());
}

TEST(VolumesTest, realTableAnswersForLocalFolders)
{
    tavrintest::BuildTreeTempDir dir;
    const std::optional<platform::VolumeInfo> v = Volumes::volumeForPath(dir.path());
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(dir.path().startsWith(v->mountPoint));
    EXPECT_FALSE(Volumes::fileSystemTypeName(dir.path()).isEmpty());
    EXPECT_FALSE(Volumes::volumeName(QStringLiteral("/")).isEmpty());
    EXPECT_TRUE(Volumes::remountUrl(dir.path()).isEmpty());
    EXPECT_FALSE(Volumes::volumeForPath(dir.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(Volumes::volumeForPath(QString()).has_value());
}

} // namespace
