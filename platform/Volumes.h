#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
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
};

} // namespace platform
