#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// What resolving bookmark data found. A null path means the data could not be resolved (malformed,
// or nothing exists at the recorded path); a stale bookmark still names the path it recorded.
struct BookmarkResolution {
    QString path;
    bool isStale = false;
};

// A bookmark records a location so a grant can be checked later: a binary plist dictionary
// {"version": 1, "path": standardised link-resolved path, "device": st_dev, "inode": st_ino}.
// Tests replace the shared instance with a fake.
class Bookmark {
public:
    // Bookmark data comes back from a settings file; anything larger is not ours.
    static constexpr qsizetype maxDataSize = 4096;

    virtual ~Bookmark() = default;

    // Bookmark data of path, or empty data when the path cannot be examined.
    virtual QByteArray bookmarkDataForPath(const QString& path) = 0;
    virtual BookmarkResolution resolveBookmarkData(const QByteArray& data) = 0;

    static std::shared_ptr<Bookmark> shared();
    static void setShared(std::shared_ptr<Bookmark> bookmark);

    // Removes ".", "..", repeated and trailing "/" without asking the file system ("/" stays "/").
    static QString standardizedPath(const QString& path);
    // Resolves links in the longest existing leading part of a standardised path and appends the rest.
    static QString resolvingSymlinksInPath(const QString& path);
};

// Bookmarks checked by the file's device and inode. A file that moved cannot be found by its inode
// here, so a bookmark follows the path it recorded, and a new identity at that path makes it stale.
class FileIdentityBookmark final : public Bookmark {
public:
    QByteArray bookmarkDataForPath(const QString& path) override;
    BookmarkResolution resolveBookmarkData(const QByteArray& data) override;
};

} // namespace platform
