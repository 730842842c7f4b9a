#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// What the program knows of the mounted volume that holds a path.
struct VolumeInfo {
    QString mountPoint;  // "/media/me/CARD"
    QString source;      // device or remote source as the mount table names it ("//host/share", "/dev/sdb1")
    QString fsType;      // "ext4", "cifs", "fuse.gvfsd-fuse", …
    QString label;       // the file system's label; empty when it has none
};

// Volume lookups. Every question goes through the installed provider, so tests can install a
// fake table; the default provider asks the system.
class Volumes {
public:
    class Provider {
    public:
        virtual ~Provider() = default;
        // The volume holding path, or nothing when the path cannot be examined.
        virtual std::optional<VolumeInfo> volumeForPath(const QString& path) = 0;
    };

    static std::optional<VolumeInfo> volumeForPath(const QString& path);

    // The name shown for the volume holding path: its label when it has one; for an unlabelled "/"
    // the host name; otherwise the last component of the mount point. Null when the path cannot be
    // examined.
    static QString volumeName(const QString& path);

    // Replaces the provider (tests); null restores the system's.
    static void setProvider(std::shared_ptr<Provider> provider);
};

} // namespace platform
