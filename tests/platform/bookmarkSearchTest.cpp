#include "platform/Bookmark.h"
#include "platform/Plist.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::FileIdentityBookmark;

namespace {

// Exercises finding a bookmarked file or folder again after it has moved. Each test makes real
// entries in a temporary tree, takes a bookmark, moves or removes the entry and then resolves the
// bytes with the search that follows moves. Together they mark out its limits: nearby folders are
// searched, links are not followed, and the number of entries examined is bounded. A null path
// means that nothing was found.
class BookmarkSearchTest : public ::testing::Test {
protected:
    tavrintest::BuildTreeTempDir dir;
    // The canonical form is needed because results are compared as text and the temporary folder
    // may itself be reached through a link. It reads dir, so dir must stay declared before it.
    QString root = QFileInfo(dir.path()).canonicalFilePath();
    FileIdentityBookmark bookmark;

    // Creates missing parent folders as well, and leaves an existing folder as it is, so a test
    // may ask for the same folder repeatedly.
    QString make(const QString& relative, bool folder = false)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(folder ? path : QFileInfo(path).absolutePath());
        if (!folder) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("pages");
        }
        return path;
    }
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }
};

// Where a moved book is found, and where it is not.
TEST_F(BookmarkSearchTest, findsMovedFilesNearby)
{
    struct Case {
        const char* from;
        const char* to;
        bool folder;
        bool found;
    };
    // From lib/x the search must find a new name in the same folder, a move to the sibling lib/y
    // and a move up into lib. The last case leaves lib entirely and must not be found.
    const Case cases[] = {
        { "lib/x/a.cbz", "lib/x/renamed.cbz", false, true },
        { "lib/x/b", "lib/y/b", true, true },
        { "lib/x/c.cbz", "lib/y/c.cbz", false, true },
        { "lib/x/d.cbz", "lib/d.cbz", false, true },
        { "lib/x/e.cbz", "elsewhere/deep/e.cbz", false, false },
    };
    for (const Case& c : cases) {
        const QString from = make(QString::fromLatin1(c.from), c.folder);
        // Made on each pass so that the sibling folder exists before the rename; after the first
        // pass this changes nothing.
        make(QStringLiteral("lib/y"), true);
        const QByteArray data = bookmark.bookmarkDataForPath(from);
        ASSERT_FALSE(data.isEmpty());
        const QString to = at(QString::fromLatin1(c.to));
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QDir().rename(from, to)) << c.from;
        const platform::BookmarkResolution resolution = bookmark.resolveBookmarkDataFollowingMove(data);
        if (c.found) {
            EXPECT_EQ(resolution.path, to) << c.from;
            // The new path comes with the stale mark, which tells the caller that the stored bytes
            // no longer describe where the entry is.
            EXPECT_TRUE(resolution.isStale) << c.from;
        } else {
            EXPECT_TRUE(resolution.path.isNull()) << c.from;
        }
    }
}

TEST_F(BookmarkSearchTest, deletedFilesAndForeignBytesResolveToNothing)
{
    const QString path = make(QStringLiteral("lib/a.cbz"));
    const QByteArray data = bookmark.bookmarkDataForPath(path);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(bookmark.resolveBookmarkDataFollowingMove(data).path.isNull());
    EXPECT_TRUE(
        bookmark.resolveBookmarkDataFollowingMove(QByteArray("bplist00 and then nothing useful")).path.isNull());
    // Bytes with no plist header at all, next to the case above that has the right header but no
    // valid contents.
    EXPECT_TRUE(bookmark.resolveBookmarkDataFollowingMove(QByteArray(300, '\xff')).path.isNull());
}

TEST_F(BookmarkSearchTest, followsNoSymbolicLink)
{
    const QString path = make(QStringLiteral("lib/x/a.cbz"));
    const QByteArray data = bookmark.bookmarkDataForPath(path);
    make(QStringLiteral("outside"), true);
    ASSERT_TRUE(QFile::rename(path, at(QStringLiteral("outside/a.cbz"))));
    // The link puts the moved file within reach at lib/x/link/a.cbz, one level below its old
    // folder. Only a search that went through links would find it there, as the folder itself lies
    // outside lib.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("outside")), at(QStringLiteral("lib/x/link"))));
    EXPECT_TRUE(bookmark.resolveBookmarkDataFollowingMove(data).path.isNull());
}

// The search stops after its budget of entries: a crowded old folder hides a move to a sibling.
TEST_F(BookmarkSearchTest, examinesABoundedNumberOfEntries)
{
    const QString path = make(QStringLiteral("lib/x/a.cbz"));
    const QByteArray data = bookmark.bookmarkDataForPath(path);
    // Fifty more than the limit, so the old folder alone uses up the budget. The move below is the
    // same kind as that of c.cbz, which is found when the folder is not crowded.
    for (int i = 0; i < FileIdentityBookmark::maxSearchedEntries + 50; ++i) {
        QFile decoy(at(QStringLiteral("lib/x/decoy%1").arg(i)));
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    }
    make(QStringLiteral("lib/y"), true);
    ASSERT_TRUE(QFile::rename(path, at(QStringLiteral("lib/y/a.cbz"))));
    EXPECT_TRUE(bookmark.resolveBookmarkDataFollowingMove(data).path.isNull());
}

// Bookmarks written before the creation time was recorded still resolve by device and inode.
TEST_F(BookmarkSearchTest, olderBookmarksStillResolve)
{
    const QString path = make(QStringLiteral("lib/a.cbz"));
    // The device and inode are read directly, since the dictionary is put together by hand without
    // the creation time that bookmarkDataForPath() would add.
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    QVariantMap dict;
    dict.insert(QStringLiteral("version"), qint64(1));
    dict.insert(QStringLiteral("path"), path);
    dict.insert(QStringLiteral("device"), qint64(st.st_dev));
    dict.insert(QStringLiteral("inode"), qint64(st.st_ino));
    const platform::BookmarkResolution same
        = bookmark.resolveBookmarkDataFollowingMove(platform::writeBinaryPlist(dict));
    EXPECT_EQ(bookmark.resolveBookmarkData(platform::writeBinaryPlist(dict)).path, path);
    EXPECT_EQ(same.path, path);
    // A file still in its place must not count as stale merely because the creation time is
    // absent.
    EXPECT_FALSE(same.isStale);
    ASSERT_TRUE(QFile::rename(path, at(QStringLiteral("lib/b.cbz"))));
    // Plain resolution never follows a file that left its path.
    EXPECT_TRUE(bookmark.resolveBookmarkData(platform::writeBinaryPlist(dict)).path.isNull());
    EXPECT_EQ(bookmark.resolveBookmarkDataFollowingMove(platform::writeBinaryPlist(dict)).path,
        at(QStringLiteral("lib/b.cbz")));
}

} // namespace
