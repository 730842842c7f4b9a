/*
 * Covers path normalising and the plain resolving of bookmarks, which looks at the recorded path
 * and does not search elsewhere. A bookmark remembers a path together with the device and inode
 * found there. Resolving therefore has three outcomes: the same entry, another entry at that path,
 * which is marked stale, or a null path. Malformed bytes must end in the last of these.
 */
#include "platform/Bookmark.h"
#include "platform/Plist.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using platform::Bookmark;
using platform::FileIdentityBookmark;

namespace {

// The path is a variant so that a case can store a number where text belongs.
QByteArray identityPlist(const QVariant& path, qint64 device, qint64 inode)
{
    QVariantMap dict;
    dict.insert(QStringLiteral("version"), qint64(1));
    dict.insert(QStringLiteral("path"), path);
    dict.insert(QStringLiteral("device"), device);
    dict.insert(QStringLiteral("inode"), inode);
    return platform::writeBinaryPlist(dict);
}

TEST(BookmarkTest, standardisesLexically)
{
    // A ".." removes the component before it, and at the root there is nothing to remove, so
    // "/../a" gives "/a". Empty input stays empty and does not become the root.
    const std::pair<const char*, const char*> cases[] = {
        { "/", "/" },
        { "//", "/" },
        { "/a/b/", "/a/b" },
        { "/a//b/./c", "/a/b/c" },
        { "/a/b/../c", "/a/c" },
        { "/../a", "/a" },
        { "/a/..", "/" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Bookmark::standardizedPath(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(BookmarkTest, resolvesLinksInTheExistingPart)
{
    tavrintest::BuildTreeTempDir dir;
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(dir.filePath(QStringLiteral("target/inner")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target")), dir.filePath(QStringLiteral("link"))));
    EXPECT_EQ(Bookmark::resolvingSymlinksInPath(dir.filePath(QStringLiteral("link/inner/"))),
        real + QStringLiteral("/target/inner"));
    // The link is resolved although the rest of the path does not exist; the missing components
    // are then appended unchanged.
    EXPECT_EQ(Bookmark::resolvingSymlinksInPath(dir.filePath(QStringLiteral("link/missing/deeper"))),
        real + QStringLiteral("/target/missing/deeper"));
}

TEST(BookmarkTest, resolvesSameStaleOrMissing)
{
    tavrintest::BuildTreeTempDir dir;
    const QString folder = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/granted");
    ASSERT_TRUE(QDir().mkpath(folder));
    FileIdentityBookmark bookmark;
    // The trailing slash is deliberate: the resolved path below must come back without it.
    const QByteArray data = bookmark.bookmarkDataForPath(folder + QStringLiteral("/"));
    ASSERT_FALSE(data.isEmpty());
    EXPECT_LE(data.size(), Bookmark::maxDataSize);

    platform::BookmarkResolution same = bookmark.resolveBookmarkData(data);
    EXPECT_EQ(same.path, folder);
    EXPECT_FALSE(same.isStale);

    // The old folder is moved aside rather than deleted: a deleted folder's inode may be handed
    // straight to its replacement, which would then be indistinguishable from it.
    ASSERT_TRUE(QDir().rename(folder, dir.filePath(QStringLiteral("granted-old"))));
    ASSERT_TRUE(QDir().mkpath(folder));
    platform::BookmarkResolution replaced = bookmark.resolveBookmarkData(data);
    EXPECT_EQ(replaced.path, folder);
    // The path is the same but the folder there has a different inode, so the caller gets the path
    // with a warning mark instead of a failure.
    EXPECT_TRUE(replaced.isStale);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    platform::BookmarkResolution missing = bookmark.resolveBookmarkData(data);
    // The original folder still exists as granted-old, yet plain resolving must not go looking for
    // it.
    EXPECT_TRUE(missing.path.isNull());
    EXPECT_TRUE(bookmark.bookmarkDataForPath(folder).isEmpty());
}

TEST(BookmarkTest, hostileDataIsAnError)
{
    FileIdentityBookmark bookmark;
    // The root folder exists on any system this runs on, so a valid bookmark can be had without
    // making files.
    const QByteArray good = bookmark.bookmarkDataForPath(QStringLiteral("/"));
    ASSERT_FALSE(good.isEmpty());

    // The oversized input is eight bytes longer than the limit because of its header. The
    // hand-built plists are readable but wrong in one respect each: a negative inode, a number as
    // the path, a relative path. The last has a string where the dictionary should be.
    const QByteArray cases[] = {
        QByteArray(),
        good.left(good.size() / 2),
        QByteArray("bplist00") + QByteArray(Bookmark::maxDataSize, '\0'),
        QByteArray("<plist>nope</plist>"),
        identityPlist(QStringLiteral("/"), 1, -1),
        identityPlist(qint64(5), 1, 1),
        identityPlist(QStringLiteral("etc"), 1, 1),
        platform::writeBinaryPlist(QStringLiteral("/")),
    };
    for (const QByteArray& data : cases)
        EXPECT_TRUE(bookmark.resolveBookmarkData(data).path.isNull()) << data.toHex().left(40).toStdString();
}

} // namespace
