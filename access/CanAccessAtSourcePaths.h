#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

// Stateless queries on files, folders and volumes shared by the file tasks, the browser, the item
// model and the sidebar. Safe from any thread; the size operations report synchronously on the
// calling thread.
class CanAccessAtSourcePaths {
public:
    CanAccessAtSourcePaths() = delete;

    // Unknown sizes and free space.
    static constexpr qint64 unknownSize = 9223372036854775807LL;

    // finished, succeeded, stop flag the receiver may set, size in bytes.
    using SizeHandler = std::function<void(bool finished, bool succeeded, bool* stop, qint64 size)>;

    // One item met by walkFolderAtPath. The strings live only during the visit.
    struct FolderWalkEntry {
        const std::string& path; // the item's full path, in the file system's encoding
        const char* name; // its last component
        int parentFd; // the open folder that holds it
        bool hasLinkStat; // false when its attributes could not be read
        const struct stat& linkStat; // its own attributes (a link is not followed); zero without them
        int depth; // 0 for the items directly inside the walked folder
        // Whether something exists at the path, following a final link.
        bool exists() const;
    };
    // Returns false to end the walk.
    using FolderVisitor = std::function<bool(const FolderWalkEntry& entry)>;

    // Walks the items below folder depth first, skipping hidden names (and all inside hidden folders),
    // never descending through a link and passing over items and folders it cannot read. Memory stays
    // flat in the size of the tree. False when the walk was ended by the visitor.
    static bool walkFolderAtPath(const QString& folder, const FolderVisitor& visitor);

    static bool isReadableAtPaths(const QStringList& paths);
    static bool isDeletableFileAtPaths(const QStringList& paths);
    // The sources whose names exist in targetFolder (exact, case-sensitive names, hidden entries
    // included); nothing when the folder cannot be listed, is empty, or nothing clashes.
    static std::optional<QStringList> findSamePathInSourcePaths(
        const QStringList& sources, const QString& targetFolder);

    static void calculateSizeAtPath(const QString& path, const SizeHandler& handler);
    static void calculateSizeAtPaths(const QStringList& paths, const SizeHandler& handler);
    static void fileSizeAtPath(const QString& path, const SizeHandler& handler);
    static void folderSizeAtPath(const QString& path, const SizeHandler& handler);

    static QString volumeNameAtPath(const QString& path);
    static qint64 avaliableSizeOfVolumeAtPath(const QString& path);

    // True when the path, or the target of an alias at the path, exists.
    static bool fileExistsAtPath(
        const QString& path, QString* aliasOriginalPath = nullptr, bool* isDirectory = nullptr);

    static QString realHomeDir();
    static QString realHomeSubFolder(const QString& name);
    static QString realDownloadsDir();
    static QString realDocumentsDir();
    static QString realPicturesDir();
    static QString realDesktopDir();
    static QString realMoviesDir();
    static QString realMusicDir();
    static QString realUserApplicationsDir();
    static QString realDropboxDir();
    static bool isRealHomeDir(const QString& path);
    static bool isRealDownloadsDir(const QString& path);
    static bool isRealDocumentsDir(const QString& path);
    static bool isRealPicturesDir(const QString& path);
    static bool isRealDesktopDir(const QString& path);
    static bool isRealMoviesDir(const QString& path);
    static bool isRealMusicDir(const QString& path);
    static bool isRealUserApplicationsDir(const QString& path);
    static bool isRealDropboxDir(const QString& path);

    // The folders an XDG user-dirs file names ("XDG_DOWNLOAD_DIR" → path), "$HOME" replaced by home.
    static QHash<QString, QString> parseUserDirs(const QByteArray& text, const QString& home);

    // The last component of a path, ignoring trailing "/"; "/" for the root.
    static QString lastPathComponent(const QString& path);
};
