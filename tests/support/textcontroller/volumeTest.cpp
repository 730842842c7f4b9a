/*
 * Checks how textController names the volume of a path, compares the volumes of several paths,
 * builds a root string for a path and recognises hidden paths. The volume tests run on a made-up
 * mount table, installed as the process-wide provider before each test and taken out afterwards,
 * so their results do not depend on the disks of the machine. The host name and the data folder
 * are still the real ones, which is why expected values are built from them at run time.
 */
#include "textController.h"

#include "platform/Volumes.h"

#include <QHash>
#include <QStandardPaths>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A mount table by longest matching mount point; paths under "/unreadable" cannot be examined.
class fakeVolumeProvider final : public platform::Volumes::Provider {
public:
    // Keeps the longest mount point that contains the path, so "/media/me/CARD/a" resolves to the
    // card and not to "/". The slash appended before the prefix test stops "/media/me/CARD2" from
    // counting as part of "/media/me/CARD". An empty path still falls under "/" here, so the null
    // name expected for it has to come from the code that calls this provider.
    std::optional<platform::VolumeInfo> volumeForPath(const QString& path) override
    {
        if (path.startsWith(QLatin1String("/unreadable")))
            return std::nullopt;
        const platform::VolumeInfo* best = nullptr;
        for (const platform::VolumeInfo& v : table) {
            const bool under = path == v.mountPoint || v.mountPoint == QLatin1String("/")
                || path.startsWith(v.mountPoint + QLatin1Char('/'));
            if (under && (!best || v.mountPoint.size() > best->mountPoint.size()))
                best = &v;
        }
        if (!best)
            return std::nullopt;
        return *best;
    }

    // Two entries carry the name "CARD" on different devices and mount points; PathsInSameVolume
    // relies on that to show that volumes are compared by name.
    QList<platform::VolumeInfo> table {
        { "/", "/dev/sda1", "ext4", "" },
        { "/media/me/CARD", "/dev/sdb1", "vfat", "CARD" },
        { "/mnt/data", "/dev/sdc1", "ext4", "" },
        { "/media/me/other", "/dev/sdd1", "ext4", "CARD" },
    };
};

class textControllerVolumes : public ::testing::Test {
protected:
    // The provider is global state, so every test installs a new one and TearDown clears it, or
    // later tests in the same process would see the fake table.
    void SetUp() override { platform::Volumes::setProvider(std::make_shared<fakeVolumeProvider>()); }
    void TearDown() override { platform::Volumes::setProvider(nullptr); }
};

} // namespace

TEST_F(textControllerVolumes, VolumeNames)
{
    const QString host = QSysInfo::machineHostName();
    struct Case {
        QString path;
        QString expected; // null = cannot be read
    };
    const Case cases[] = {
        { "/media/me/CARD/books/a.cbz", "CARD" }, // labelled
        { "/mnt/data/x", "data" }, // unlabelled: the mount point's last component
        { "/home/me/x", host }, // unlabelled root: the host name
        { "/unreadable/x", QString() },
        { "", QString() },
    };
    for (const Case& c : cases) {
        const QString name = textController::getVolumeName(c.path);
        // QString treats a null and an empty string as equal, so nullness is compared separately;
        // otherwise an empty name would pass for "cannot be read".
        EXPECT_EQ(name.isNull(), c.expected.isNull()) << c.path.toStdString();
        EXPECT_EQ(name, c.expected) << c.path.toStdString();
    }
}

TEST_F(textControllerVolumes, PathsInSameVolume)
{
    struct Case {
        QStringList paths;
        bool same;
    };
    const Case cases[] = {
        { { "/media/me/CARD/a", "/mnt/data/b" }, false }, { { "/media/me/CARD/a", "/media/me/CARD/b/c" }, true },
        { { "/media/me/CARD/a" }, true }, { {}, true },
        { { "/media/me/CARD/a", "/unreadable/b", "" }, true }, // unreadable and empty paths do not count
        { { "/media/me/CARD/a", "/media/me/other/b" }, true }, // same name counts as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(textController::pathsInSameVolume(c.paths), c.same) << c.paths.join(',').toStdString();
}

TEST_F(textControllerVolumes, CheckRoot)
{
    const QString library
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tavrin");
    const QString host = QSysInfo::machineHostName();
    struct Case {
        QString path;
        QString expected;
    };
    // Most local paths become the volume name followed by the path, without a trailing slash.
    // Paths in the data folder are cut to the part below it, so the folder itself gives an empty
    // but non-null string. In the "/mnt/data/" case, mid(1) drops the leading slash so that the
    // data folder's path sits in the middle of another path, where it must not be cut. URLs pass
    // through whole, and a "/Volumes" path only loses its first slash.
    const Case cases[] = {
        { QString(), QString() },
        { "", QString() },
        { "ftp://host/dir", "ftp://host/dir" },
        { "/Volumes/Disk/dir", "Volumes/Disk/dir" },
        { library + "/history/x", "history/x" },
        { library, "" },
        // Only a leading, whole-component match is the data folder.
        { library + "2/x", host + library + "2/x" },
        { "/mnt/data/" + library.mid(1) + "/y", "data/mnt/data" + library + "/y" },
        { "/home/me/x", host + "/home/me/x" },
        { "/media/me/CARD/books/", "CARD/media/me/CARD/books" },
        { "/unreadable/x", QString() },
    };
    for (const Case& c : cases) {
        const QString root = textController::checkRoot(c.path);
        EXPECT_EQ(root.isNull(), c.expected.isNull()) << c.path.toStdString();
        EXPECT_EQ(root, c.expected) << c.path.toStdString();
    }
}

TEST(textControllerHidden, ContainHiddenProperty)
{
    struct Case {
        QString path;
        bool hidden;
    };
    // A component that starts with a dot makes a path hidden, as do the listed system folders; the
    // dot inside "a.b" does not.
    const Case cases[] = {
        { "/Users/me/.Trash/a", true },
        { "/private/tmp/x", true },
        { "/var/log", true },
        { "/tmp/x", true },
        { "/System/Library", true },
        { "/Users/me/a.b", false },
        { "/home/me/.config", true },
        { "", false },
        { QString(), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textController::containHiddenPropery(c.path), c.hidden) << c.path.toStdString();
}
