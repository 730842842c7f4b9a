#include "locations/SidebarItem.h"
#include "locations/sidebarIconHelper.h"
#include "platform/Volumes.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

using volumeKind = sidebarIconHelper::volumeKind;
using fileKind = sidebarIconHelper::fileKind;
using specialFolder = sidebarIconHelper::specialFolder;

// Volume and folder facts of an imagined desktop, counting every question that would touch the disk.
class fakeProvider final : public sidebarIconHelper::Provider {
public:
    QHash<QString, volumeKind> volumes { { "/", volumeKind::internalVolume },
        { "/run/media/alice/STICK", volumeKind::otherVolume }, { "/mnt/nas", volumeKind::otherVolume } };
    QHash<QString, fileKind> files { { "/tmp/xapplicationsx", fileKind::folder },
        { "/home/alice/Comics", fileKind::folder }, { "/home/alice/notes.txt", fileKind::other },
        { "/home/alice/Dropbox", fileKind::folder } };
    int diskQuestions = 0;

    volumeKind volumeKindAtPath(const QString& path) override
    {
        ++diskQuestions;
        return volumes.value(path, volumeKind::notVolume);
    }
    QString specialFolderPath(specialFolder folder) override
    {
        switch (folder) {
        case specialFolder::home:
            return "/home/alice";
        case specialFolder::downloads:
            return "/home/alice/Downloads";
        case specialFolder::documents:
            return "/home/alice/Documents";
        case specialFolder::pictures:
            return "/home/alice/Pictures";
        case specialFolder::desktop:
            return "/home/alice/Desktop";
        case specialFolder::movies:
            return "/home/alice/Videos";
        case specialFolder::music:
            return "/home/alice/Music";
        case specialFolder::dropbox:
            return QString(); // no cloud-sync folder on this machine
        case specialFolder::applications:
            return "/home/alice/Applications";
        }
        return QString();
    }
    QString systemApplicationsPath() override { return "/usr/share/applications"; }
    fileKind fileKindAtPath(const QString& path) override
    {
        ++diskQuestions;
        return files.value(path, fileKind::missing);
    }
};

} // namespace

TEST(SidebarIcon, KindOfEachPlace)
{
    const struct {
        const char* path;
        const char* kind; // nullptr: the workspace icon of the path
    } cases[] = {
        { "/", "SidebarInternalDisk.icns" },
        { "/run/media/alice/STICK", "SidebarExternalDisk.icns" },
        { "/mnt/nas", "SidebarExternalDisk.icns" },
        { "/home/alice/", "SidebarHomeFolder.icns" },
        { "/home/alice/Videos", "SidebarMoviesFolder.icns" },
        { "/home/alice/Downloads/", "SidebarDownloadsFolder.icns" },
        { "/usr/share/applications/", "SidebarApplicationsFolder.icns" },
        { "/usr/share//applications", "SidebarApplicationsFolder.icns" },
        { "/home/alice/Applications", "SidebarApplicationsFolder.icns" },
        { "/tmp/xapplicationsx", "SidebarGenericFolder.icns" },
        { "/home/alice/Dropbox", "SidebarGenericFolder.icns" },
        { "/home/alice/Comics", "SidebarGenericFolder.icns" },
        { "/home/alice/notes.txt", nullptr },
        { "/nowhere", nullptr },
    };
    fakeProvider provider;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString kind = sidebarIconHelper::kindAtPath(QString::fromUtf8(c.path), provider);
        EXPECT_EQ(kind.toStdString(), c.kind ? std::string(c.kind) : std::string());
        EXPECT_EQ(kind.isNull(), c.kind == nullptr);
        if (c.kind) {
            EXPECT_FALSE(sidebarIconHelper::themeNameForResource(kind).isEmpty());
        }
    }
}

TEST(SidebarIcon, InternalAndExternalDisks)
{
    auto mount = [](const char* point, const char* type, const char* source) {
        platform::MountEntry entry;
        entry.mountPoint = point;
        entry.fsType = type;
        entry.source = source;
        return entry;
    };
    const struct {
        platform::MountEntry mount;
        bool removable;
        const char* sysfs;
        volumeKind kind;
    } cases[] = {
        { mount("/", "ext4", "/dev/sda2"), true, "", volumeKind::internalVolume },
        { mount("/data", "ext4", "/dev/nvme0n1p3"), false, "/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1",
            volumeKind::internalVolume },
        { mount("/run/media/alice/STICK", "vfat", "/dev/sdb1"), true, "/sys/devices/pci0000:00/usb2/2-1/block/sdb/sdb1",
            volumeKind::otherVolume },
        { mount("/run/media/alice/DISK", "ext4", "/dev/sdc1"), false,
            "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host6/block/sdc/sdc1", volumeKind::otherVolume },
        { mount("/mnt/nas", "cifs", "//nas.local/Comics"), false, "", volumeKind::otherVolume },
        { mount("/home/alice/remote", "fuse.sshfs", "alice@host:"), false, "", volumeKind::otherVolume },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mount.mountPoint.toStdString());
        EXPECT_EQ(sidebarIconHelper::volumeKindOfMount(c.mount, c.removable, QString::fromUtf8(c.sysfs)), c.kind);
    }
}

TEST(SidebarIcon, RowsWorkTheirIconOutOnce)
{
    auto provider = std::make_shared<fakeProvider>();
    sidebarIconHelper::sharedInstance().setProvider(provider);
    SidebarItem folder;
    folder.setPath(QStringLiteral("/home/alice/Comics"));
    for (int paint = 0; paint < 100; ++paint)
        EXPECT_FALSE(folder.icon().isNull());
    EXPECT_EQ(provider->diskQuestions, 2);
    // A new volume table or a new path asks once more.
    sidebarIconHelper::volumesDidChange();
    folder.icon();
    folder.setPath(QStringLiteral("/run/media/alice/STICK"));
    folder.icon();
    folder.icon();
    EXPECT_EQ(provider->diskQuestions, 5);
    sidebarIconHelper::sharedInstance().setProvider(nullptr);

    // Rows that are not folders use named images; headers and websites have none.
    EXPECT_FALSE(SidebarItem::initHistory()->icon().isNull());
    EXPECT_FALSE(SidebarItem::initAddItems(sidebarAddLocalFolder)->icon().isNull());
    EXPECT_FALSE(SidebarItem::initNetDrive(sidebarFtp, "h", "", "t", "", "", 21, true, 4)->icon().isNull());
    EXPECT_TRUE(SidebarItem::initHeader(sidebarVolumesHeaderKey)->icon().isNull());
}
