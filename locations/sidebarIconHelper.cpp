/*
 * Picks the sidebar icon for a path in two steps: kindAtPath turns the path into a resource name,
 * and iconNamed turns that name into a QIcon through the iconRows table. Facts about the system
 * come from a Provider, which is the systemProvider below unless setProvider installed another.
 * m_mutex guards the provider pointer, while a separate atomic counter is raised whenever the
 * provider or the volumes change. A path that yields no resource name falls through to the
 * desktop's own file icon in iconAtPath.
 */
#include "locations/sidebarIconHelper.h"

#include "access/CanAccessAtSourcePaths.h"
#include "platform/Bookmark.h"
#include "platform/Volumes.h"
#include "support/textcontroller/textController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QStyle>

namespace {

// Starts at 1 and is raised by volumesDidChange, so a remembered value that differs from
// volumeGeneration() is out of date. Being atomic, it is read and raised without m_mutex.
std::atomic<quint64> volumeTableGeneration { 1 };

// Mounts whose files live on another machine or behind a FUSE daemon: never internal disks.
bool isNetworkOrFuseType(const QString& type)
{
    static const QStringList network { QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("afpfs"), QStringLiteral("9p") };
    // The listed names must match exactly, but FUSE is matched by prefix, which takes in both
    // "fuse.sshfs" and "fuseblk".
    return network.contains(type) || type.startsWith(QLatin1String("fuse"));
}

// Gives an empty string when the file cannot be opened. Trimming drops the newline that sysfs puts
// after a value, so "1\n" compares equal to "1".
QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(64)).trimmed();
}

// Answers from the running system and keeps no state, so each call reads the facts afresh.
class systemProvider final : public sidebarIconHelper::Provider {
public:
    sidebarIconHelper::volumeKind volumeKindAtPath(const QString& path) override
    {
        const QString wanted = platform::Bookmark::standardizedPath(path);
        if (wanted.isEmpty())
            return sidebarIconHelper::volumeKind::notVolume;
        // GVfs shares are volumes whose folder lives inside the GVfs mount.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // Only a direct child of the GVfs folder counts: with a runtime folder of /run/user/1000,
        // /run/user/1000/gvfs/share is a volume, but /run/user/1000/gvfs/share/docs goes on to the
        // mount table.
        if (!runtime.isEmpty() && QFileInfo(wanted).path() == runtime + QStringLiteral("/gvfs"))
            return sidebarIconHelper::volumeKind::otherVolume;
        // Reading the kernel's table never touches the mounted file systems, so a dead server cannot block it.
        QFile file(QStringLiteral("/proc/self/mountinfo"));
        // Without the table, the root is the one path still known to be a mount point.
        if (!file.open(QIODevice::ReadOnly))
            return wanted == QLatin1String("/") ? sidebarIconHelper::volumeKind::internalVolume
                                                : sidebarIconHelper::volumeKind::notVolume;
        const QList<platform::MountEntry> table = platform::Volumes::parseMountInfo(file.read(4 * 1024 * 1024));
        // Points into table, so it is valid only while that list lives unchanged.
        const platform::MountEntry* found = nullptr;
        for (const platform::MountEntry& entry : table) {
            if (entry.mountPoint == wanted)
                found = &entry; // a later mount hides an earlier one at the same point
        }
        if (!found)
            return sidebarIconHelper::volumeKind::notVolume;
        // These defaults stand for mounts without a /dev/ source, such as tmpfs, which
        // volumeKindOfMount then judges by mount point and type alone.
        bool removable = false;
        QString sysfsPath;
        if (found->source.startsWith(QLatin1String("/dev/"))) {
            // Resolves links such as /dev/mapper names to the real node (dm-0, say), because
            // /sys/class/block is keyed by the kernel's name. A node that does not exist gives an
            // empty name, and the mount ends up as not removable.
            const QString device = QFileInfo(found->source).canonicalFilePath();
            const QString blockDir = QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName();
            // The class entry is a link; its target spells out the bus and the parent disk, as in
            // .../usb1/.../block/sdb/sdb1. The parent lookup below and the "/usb" test in
            // volumeKindOfMount both depend on the resolved form.
            sysfsPath = QFileInfo(blockDir).canonicalFilePath();
            // A partition's removable flag lives on its disk, the folder above it.
            const QString diskDir
                = QFile::exists(blockDir + QStringLiteral("/partition")) ? QFileInfo(sysfsPath).path() : sysfsPath;
            removable = readSmallFile(diskDir + QStringLiteral("/removable")) == QLatin1String("1");
        }
        return sidebarIconHelper::volumeKindOfMount(*found, removable, sysfsPath);
    }

    QString specialFolderPath(sidebarIconHelper::specialFolder folder) override
    {
        using sf = sidebarIconHelper::specialFolder;
        switch (folder) {
        case sf::home:
            return CanAccessAtSourcePaths::realHomeDir();
        case sf::downloads:
            return CanAccessAtSourcePaths::realDownloadsDir();
        case sf::documents:
            return CanAccessAtSourcePaths::realDocumentsDir();
        case sf::pictures:
            return CanAccessAtSourcePaths::realPicturesDir();
        case sf::desktop:
            return CanAccessAtSourcePaths::realDesktopDir();
        case sf::movies:
            return CanAccessAtSourcePaths::realMoviesDir();
        case sf::music:
            return CanAccessAtSourcePaths::realMusicDir();
        case sf::dropbox: {
            // The cloud-sync row only stands for a folder that is really there.
            const QString dir = CanAccessAtSourcePaths::realDropboxDir();
            return QFileInfo(dir).isDir() ? dir : QString();
        }
        case sf::applications:
            return CanAccessAtSourcePaths::realUserApplicationsDir();
        }
        // An empty path matches nothing in samePath, so an unknown folder value is simply passed
        // over.
        return QString();
    }

    QString systemApplicationsPath() override { return QStringLiteral("/usr/share/applications"); }

    sidebarIconHelper::fileKind fileKindAtPath(const QString& path) override
    {
        // QFileInfo follows symbolic links: a link to a folder counts as a folder, and a dangling
        // link as missing.
        const QFileInfo info(path);
        if (!info.exists())
            return sidebarIconHelper::fileKind::missing;
        return info.isDir() ? sidebarIconHelper::fileKind::folder : sidebarIconHelper::fileKind::other;
    }
};

bool samePath(const QString& a, const QString& b)
{
    // Two empty paths must not compare equal, since a provider returns an empty path for a special
    // folder that is absent.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return platform::Bookmark::standardizedPath(textController::normalizeString(a))
        == platform::Bookmark::standardizedPath(textController::normalizeString(b));
}

struct iconRow {
    // The lookup key, compared exactly. The names returned by kindAtPath must each have a row
    // here, or iconNamed shows the plain file icon instead.
    const char* resource;
    const char* theme;
    QStyle::StandardPixmap fallback;
};

// Resources and named images, their freedesktop symbolic theme icons and the style's stand-in.
const iconRow iconRows[] = {
    { "SidebarInternalDisk.icns", "drive-harddisk", QStyle::SP_DriveHDIcon },
    { "SidebarExternalDisk.icns", "drive-removable-media", QStyle::SP_DriveFDIcon },
    { "SidebarHomeFolder.icns", "user-home", QStyle::SP_DirHomeIcon },
    { "SidebarDownloadsFolder.icns", "folder-download", QStyle::SP_DirIcon },
    { "SidebarDocumentsFolder.icns", "folder-documents", QStyle::SP_DirIcon },
    { "SidebarPicturesFolder.icns", "folder-pictures", QStyle::SP_DirIcon },
    { "SidebarDesktopFolder.icns", "user-desktop", QStyle::SP_DesktopIcon },
    { "SidebarMoviesFolder.icns", "folder-videos", QStyle::SP_DirIcon },
    { "SidebarMusicFolder.icns", "folder-music", QStyle::SP_DirIcon },
    { "SidebarDropBoxFolder.icns", "folder-remote", QStyle::SP_DirIcon },
    { "SidebarApplicationsFolder.icns", "application-x-executable", QStyle::SP_DirIcon },
    { "SidebarGenericFolder.icns", "folder", QStyle::SP_DirIcon },
    { "ftpServerIconTemplate", "network-server", QStyle::SP_DriveNetIcon },
    { "localServerIconTemplate", "network-server", QStyle::SP_DriveNetIcon },
    { "historyIconTemplate", "document-open-recent", QStyle::SP_FileDialogDetailedView },
    { "addServerIconTemplate", "list-add", QStyle::SP_FileDialogNewFolder },
    { "addLocalFolderIconTemplate", "folder-new", QStyle::SP_FileDialogNewFolder },
    { "NSAddTemplateTemplate", "list-add", QStyle::SP_FileDialogNewFolder },
};

const iconRow* rowForName(const QString& name)
{
    for (const iconRow& row : iconRows) {
        if (name == QLatin1String(row.resource))
            return &row;
    }
    return nullptr;
}

QIcon styleIcon(QStyle::StandardPixmap pixmap)
{
    // The style belongs to QApplication, so without one (no instance, or a core or GUI
    // application) the result is a null icon.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QIcon();
    return QApplication::style()->standardIcon(pixmap);
}

} // namespace

sidebarIconHelper::sidebarIconHelper() = default;

sidebarIconHelper& sidebarIconHelper::sharedInstance()
{
    static sidebarIconHelper instance;
    return instance;
}

std::shared_ptr<sidebarIconHelper::Provider> sidebarIconHelper::provider()
{
    // The system provider is made on first use, and again after setProvider(nullptr). Callers get
    // shared ownership, so a provider swapped out meanwhile lives until they finish with it.
    std::lock_guard lock(m_mutex);
    if (!m_provider)
        m_provider = std::make_shared<systemProvider>();
    return m_provider;
}

void sidebarIconHelper::setProvider(std::shared_ptr<Provider> provider)
{
    {
        std::lock_guard lock(m_mutex);
        m_provider = std::move(provider);
    }
    // Raised after the swap, so whoever sees the new generation also gets the new provider.
    volumesDidChange();
}

quint64 sidebarIconHelper::volumeGeneration()
{
    return volumeTableGeneration.load();
}

void sidebarIconHelper::volumesDidChange()
{
    ++volumeTableGeneration;
}

sidebarIconHelper::volumeKind sidebarIconHelper::volumeKindOfMount(
    const platform::MountEntry& mount, bool removable, const QString& sysfsPath)
{
    // Tested first, so a system running from a USB stick still shows its root as an internal disk.
    if (mount.mountPoint == QLatin1String("/"))
        return volumeKind::internalVolume;
    if (isNetworkOrFuseType(mount.fsType))
        return volumeKind::otherVolume;
    // USB hard disks often report a removable flag of 0, so the bus in the sysfs path decides for
    // them.
    if (removable || sysfsPath.contains(QLatin1String("/usb")))
        return volumeKind::otherVolume;
    return volumeKind::internalVolume;
}

QString sidebarIconHelper::kindAtPath(const QString& path, Provider& provider)
{
    // Volumes come before special folders: a home folder that is itself a mount point gets a disk
    // icon, not the home icon.
    switch (provider.volumeKindAtPath(path)) {
    case volumeKind::internalVolume:
        return QStringLiteral("SidebarInternalDisk.icns");
    case volumeKind::otherVolume:
        return QStringLiteral("SidebarExternalDisk.icns");
    case volumeKind::notVolume:
        break;
    }
    struct folderRow {
        specialFolder folder;
        const char* resource;
    };
    static const folderRow folders[] = {
        { specialFolder::home, "SidebarHomeFolder.icns" },
        { specialFolder::downloads, "SidebarDownloadsFolder.icns" },
        { specialFolder::documents, "SidebarDocumentsFolder.icns" },
        { specialFolder::pictures, "SidebarPicturesFolder.icns" },
        { specialFolder::desktop, "SidebarDesktopFolder.icns" },
        { specialFolder::movies, "SidebarMoviesFolder.icns" },
        { specialFolder::music, "SidebarMusicFolder.icns" },
        { specialFolder::dropbox, "SidebarDropBoxFolder.icns" },
    };
    // The first match wins, so if downloads is set to the home folder itself, the path gets the
    // home icon.
    for (const folderRow& row : folders) {
        if (samePath(path, provider.specialFolderPath(row.folder)))
            return QString::fromLatin1(row.resource);
    }
    // The cheap text test spares the provider calls for most paths. It also means an applications
    // folder whose path lacks that word is treated as a generic folder.
    if (path.toLower().contains(QLatin1String("applications"))
        && (samePath(path, provider.specialFolderPath(specialFolder::applications))
            || samePath(path, provider.systemApplicationsPath())))
        return QStringLiteral("SidebarApplicationsFolder.icns");
    if (provider.fileKindAtPath(path) == fileKind::folder)
        return QStringLiteral("SidebarGenericFolder.icns");
    // A null string tells iconAtPath that no sidebar resource fits, as for plain files and missing
    // paths.
    return QString();
}

QString sidebarIconHelper::themeNameForResource(const QString& name)
{
    const iconRow* row = rowForName(name);
    return row ? QString::fromLatin1(row->theme) : QString();
}

QIcon sidebarIconHelper::iconNamed(const QString& name)
{
    const iconRow* row = rowForName(name);
    if (!row)
        return styleIcon(QStyle::SP_FileIcon);
    const QString theme = QString::fromLatin1(row->theme);
    // The symbolic variant is preferred, then the ordinary theme icon, then the row's style icon.
    QIcon icon = QIcon::fromTheme(theme + QStringLiteral("-symbolic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(theme);
    if (icon.isNull())
        return styleIcon(row->fallback);
    // Marks the theme icon as a mask so that it can be tinted to suit its surroundings. Style
    // icons have already returned above and keep their own colours.
    icon.setIsMask(true);
    return icon;
}

QIcon sidebarIconHelper::iconAtPath(const QString& path)
{
    // Holds the provider for the whole call, because kindAtPath only borrows it by reference.
    const std::shared_ptr<Provider> facts = provider();
    const QString kind = kindAtPath(path, *facts);
    if (!kind.isNull())
        return iconNamed(kind);
    // QFileIconProvider draws on the application's style, so without a QApplication the answer is
    // a null icon.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QIcon();
    return QFileIconProvider().icon(QFileInfo(path));
}
