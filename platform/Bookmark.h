#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace platform {

// What resolving bookmark data found. A null path means the data could not be resolved (malformed,
// or nothing exists at the recorded path); a stale bookmark still names the path it recorded.
struct BookmarkResolution {
    QString path;
    bool isStale = false;
};

// A bookmark records a location so a grant can be checked later: a binary plist dictionary
// {"version": 1, "path": standardised link-resolved path, "device": st_dev, "inode": st_ino}, and,
// when the file system reports them, "birthTime"/"birthTimeNsec" (creation time) or, for files
// without one, "size", "mtime" and "mtimeNsec".
// Tests replace the shared instance with a fake.
class Bookmark {
public:
    // Bookmark data comes back from a settings file; anything larger is not ours. Room for a path of
    // the system's longest (PATH_MAX, 4,096 bytes) and the identity fields: every file that can be
    // opened by its path has a bookmark.
    static constexpr qsizetype maxDataSize = 4096 + 1024;

    virtual ~Bookmark() = default;

    // Bookmark data of path, or empty data when the path cannot be examined.
    virtual QByteArray bookmarkDataForPath(const QString& path) = 0;
    virtual BookmarkResolution resolveBookmarkData(const QByteArray& data) = 0;
    // The same, and when nothing is left at the recorded path, the file is looked for where a rename or
    // a move to a nearby folder would have taken it; a file found there resolves stale, with its path.
    virtual BookmarkResolution resolveBookmarkDataFollowingMove(const QByteArray& data)
    {
        return resolveBookmarkData(data);
    }

    static std::shared_ptr<Bookmark> shared();
    static void setShared(std::shared_ptr<Bookmark> bookmark);

    // Removes ".", "..", repeated and trailing "/" without asking the file system ("/" stays "/").
    static QString standardizedPath(const QString& path);
    // Resolves links in the longest existing leading part of a standardised path and appends the rest.
    static QString resolvingSymlinksInPath(const QString& path);
};

// Bookmarks checked by the file's identity: device and inode, with the creation time when the file
// system keeps one (else size and modification time for plain files), so a reused inode is not
// taken for the same file. A bookmark follows the path it recorded, and a new identity at that
// path makes it stale. Only resolveBookmarkDataFollowingMove looks for a file that left that path,
// with the bounded search of findMovedFile; access grants never follow a file elsewhere.
class FileIdentityBookmark final : public Bookmark {
public:
    // The most directory entries one search examines.
    static constexpr int maxSearchedEntries = 2000;

    QByteArray bookmarkDataForPath(const QString& path) override;
    BookmarkResolution resolveBookmarkData(const QByteArray& data) override;
    BookmarkResolution resolveBookmarkDataFollowingMove(const QByteArray& data) override;

    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        bool hasBirthTime = false;
        qint64 birthTime = 0;
        qint64 birthTimeNsec = 0;
        bool hasSizeAndMtime = false;
        qint64 size = 0;
        qint64 mtime = 0;
        qint64 mtimeNsec = 0;
    };

    // Looks for the file of identity after it left recordedPath: in the old folder, its parent and
    // the direct sub-folders of both, on the same device only, never through a symbolic link, and
    // examining at most maxSearchedEntries entries. The path found, or null.
    static QString findMovedFile(const QString& recordedPath, const FileIdentity& identity);

private:
    static BookmarkResolution resolve(const QByteArray& data, bool followMove);
};

} // namespace platform
