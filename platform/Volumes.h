#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What the program knows of the mounted volume that holds a path.
struct VolumeInfo {
    QString mountPoint; // "/media/me/CARD"; for a GVfs share, the share's folder inside the GVfs mount
    QString source; // device or remote source as the mount table names it ("//host/share", "/dev/sdb1");
                    // for a GVfs share, the share folder's name ("smb-share:server=h,share=s")
    QString fsType; // "ext4", "cifs", "fuse.gvfsd-fuse", …
    QString label; // the file system's label (a GVfs share's share or volume name); empty when it has none
};

// One line of the kernel's mount table (/proc/self/mountinfo), with the octal escapes decoded.
struct MountEntry {
    quint64 device = 0; // makedev(major, minor), as st_dev reports it
    QString root; // the mounted file system's folder that appears at the mount point
    QString mountPoint;
    QString fsType;
    QString source;
    QString superOptions;
};

// A difference between two consecutive lists of volumes.
struct VolumeChange {
    enum class Kind { Mounted, Unmounted, Renamed };
    Kind kind = Kind::Mounted;
    MountEntry volume; // as listed now; as it was listed, for an unmount
    QString oldMountPoint; // where a renamed volume was mounted before
};

// Volume lookups. Every question goes through the installed provider, so tests can install a
// fake table; the default provider keeps the kernel's mount table and re-reads it when it changes.
class Volumes {
public:
    class Provider {
    public:
        virtual ~Provider() = default;
        // The volume holding path, or nothing when the path cannot be examined.
        virtual std::optional<VolumeInfo> volumeForPath(const QString& path) = 0;
        // The file-system type name of the volume holding path, or null; providers that know a
        // quicker way than building the whole volume record answer it themselves.
        virtual QString fileSystemTypeName(const QString& path);
    };

    // The device number of a path, or nothing when it cannot be examined (the system's is stat).
    using DeviceFunction = std::function<std::optional<quint64>(const QString& path)>;

    static std::optional<VolumeInfo> volumeForPath(const QString& path);

    // The name shown for the volume holding path: its label when it has one; for an unlabelled "/"
    // the host name; otherwise the last component of the mount point. Null when the path cannot be
    // examined.
    static QString volumeName(const QString& path);
    static QString volumeName(const VolumeInfo& volume);

    // The file-system type name of the volume holding path: "smbfs" for SMB (kernel cifs/smb3 or a
    // GVfs SMB share), "afpfs" for AFP (a FUSE AFP mount or a GVfs AFP volume), else the listed type.
    // Null when the path cannot be examined.
    static QString fileSystemTypeName(const QString& path);
    static QString fileSystemTypeName(const VolumeInfo& volume);

    // The URL with which the network volume holding path can be mounted again; empty for local volumes.
    // Never carries a password.
    static QUrl remountUrl(const QString& path);
    static QUrl remountUrl(const VolumeInfo& volume);

    // Replaces the provider (tests); null restores the system's.
    static void setProvider(std::shared_ptr<Provider> provider);

    // The mount-table reader, exposed so tests can feed it fixture tables.
    static QList<MountEntry> parseMountInfo(const QByteArray& text);
    // A provider over a fixed table. deviceOf answers the device of a path (nothing: match by mount
    // point only); labels maps a source device path to its file-system label.
    static std::shared_ptr<Provider> mountTableProvider(
        const QByteArray& mountInfo, DeviceFunction deviceOf, QHash<QString, QString> labels = {});

    // Whether a mount is a volume the user knows: "/", other mounts of block devices and network
    // file systems, and GVfs shares (entries of type "fuse.gvfsd-fuse" whose source is a share
    // folder's name, as gvfsShareEntries makes them). Pseudo and system types, bind mounts of a
    // sub-folder and system mount points (under /run, except /run/media) are not.
    static bool isListedVolume(const MountEntry& entry);
    using ListingPredicate = std::function<bool(const MountEntry& entry)>;

    // The GVfs shares in gvfsFolder (the names given) as mount entries: the share folder as mount
    // point and its name as source, on the device of the GVfs mount in table when it is there.
    static QList<MountEntry> gvfsShareEntries(
        const QString& gvfsFolder, const QStringList& folderNames, const QList<MountEntry>& table);

    // The user's volumes of a table: its listed entries in table order, the GVfs shares after.
    static QList<MountEntry> listedVolumes(const QList<MountEntry>& table, const QList<MountEntry>& gvfsShares,
        const ListingPredicate& isListed = isListedVolume);

    // Compares two volume lists by mount point and device: a new pair is mounted, a lost pair
    // unmounted, and a device that left one mount point and shows at one other is renamed.
    // Renames come first, then unmounts, then mounts, each in list order.
    static QList<VolumeChange> compareVolumeLists(const QList<MountEntry>& before, const QList<MountEntry>& after);

    // The kernel's table is a few kilobytes; anything near this is not a mount table.
    static constexpr qsizetype maxMountInfoSize = 16 * 1024 * 1024;
    // The whole of an open mount-table file, read from its start; empty when it cannot be read or
    // is larger than maxMountInfoSize.
    static QByteArray readMountInfo(int fd);
    // The session's GVfs mount folder, "$XDG_RUNTIME_DIR/gvfs"; empty when the session has none.
    static QString defaultGvfsFolder();

    // Keeps the list of the user's volumes in step with the mount table (platform/VolumeMonitor.h).
    class Monitor;
};

} // namespace platform
