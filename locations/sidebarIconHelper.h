#pragma once

#include <QIcon>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
struct MountEntry;
} // namespace platform

// The small monochrome icons of local sidebar entries (disks, the user's folders, plain folders)
// and the named images of the other rows. The choice is two steps: a pure decision of the kind of
// place (a resource name such as "SidebarHomeFolder.icns") over an injected provider of volume and
// folder facts, then the theme icon for that kind. Icons are made on the main thread; the shared
// instance is made once whatever thread asks first.
class sidebarIconHelper {
public:
    enum class volumeKind { notVolume, internalVolume, otherVolume };
    enum class fileKind { missing, folder, other };
    enum class specialFolder { home, downloads, documents, pictures, desktop, movies, music, dropbox, applications };

    // The facts the decision needs. The system's provider reads the mount table, sysfs, the XDG user
    // folders and the file system; tests install fakes.
    class Provider {
    public:
        virtual ~Provider() = default;
        // Whether path is a mount point, and of which kind (one mount-table read).
        virtual volumeKind volumeKindAtPath(const QString& path) = 0;
        // The user's real folder of that kind, without trailing "/"; null when there is none.
        virtual QString specialFolderPath(specialFolder folder) = 0;
        // The system's applications folder.
        virtual QString systemApplicationsPath() = 0;
        // One existence test with the directory flag.
        virtual fileKind fileKindAtPath(const QString& path) = 0;
    };

    static sidebarIconHelper& sharedInstance();

    // The resource name of the kind of place path is, first matching row winning; null when the
    // path is no folder (the workspace's icon of the path is used).
    static QString kindAtPath(const QString& path, Provider& provider);
    // Whether a mount is an internal disk: "/", or a block device that is neither removable nor
    // on USB (its sysfs device path holds "/usb"). Network and FUSE mounts are other volumes.
    static volumeKind volumeKindOfMount(const platform::MountEntry& mount, bool removable, const QString& sysfsPath);

    QIcon iconAtPath(const QString& path);
    // The theme icon a resource or named image stands for, marked as a mask (template) image; a
    // generic icon for an unknown name.
    QIcon iconNamed(const QString& name);
    // The freedesktop theme name of a resource or named image; null for an unknown name.
    static QString themeNameForResource(const QString& name);

    std::shared_ptr<Provider> provider();
    // Replaces the provider (tests); null restores the system's.
    void setProvider(std::shared_ptr<Provider> provider);

    // Entries work out their icon again when this changes: the volume table changed.
    static quint64 volumeGeneration();
    static void volumesDidChange();

private:
    sidebarIconHelper();
    std::mutex m_mutex;
    std::shared_ptr<Provider> m_provider;
};
