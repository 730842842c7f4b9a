/*
 * Checks the queries about sizes, permissions, name clashes, volumes, aliases and user folders,
 * mostly on real files in a temporary folder. The size queries answer through a handler that gets
 * finished, succeeded, a stop flag and a size; Recorder keeps these calls in order, so that whole
 * sequences can be compared. A made-up mount table and a fake alias resolver supply what the
 * machine may not have. Both are set for the whole process, so the tests that install them set
 * them back to null.
 */
#include "access/CanAccessAtSourcePaths.h"
#include "access/UndoStringOfEffect.h"
#include "access/VolumeURL.h"
#include "platform/Volumes.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>

namespace {

using Call = std::tuple<bool, bool, qint64>;
// Goes with calls that have no size to tell, such as the closing call of a sequence.
constexpr qint64 unknown = CanAccessAtSourcePaths::unknownSize;

// Missing parent folders are made first. A failed ASSERT leaves only this helper, not the calling
// test, and it compiles only because the function returns void.
void writeFile(const QString& path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// lstat measures a link itself and not its target. It also gives a folder's own size, which
// depends on the file system, so expected totals are computed with it instead of being written as
// numbers.
qint64 linkSize(const QString& path)
{
    // Zeroed, so that a path that cannot be read counts as 0.
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return qint64(st.st_size);
}

// A handler that records every call and may ask to stop at the given call.
struct Recorder {
    QList<Call> calls;
    // Counted from 1, as the call is appended before the comparison; -1 matches no call, so the
    // walk runs to its end.
    int stopAtCall = -1;
    CanAccessAtSourcePaths::SizeHandler handler()
    {
        // The handler holds a pointer to this Recorder, which must stay alive and in place for as
        // long as the handler may be called.
        return [this](bool finished, bool succeeded, bool* stop, qint64 size) {
            calls.append({ finished, succeeded, size });
            if (calls.size() == stopAtCall)
                *stop = true;
        };
    }
};

class SizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hidden files are made large on purpose: a total that wrongly included one would be
        // off by 100.
        writeFile(dir.filePath(QStringLiteral("tree/a.cbz")), 3);
        writeFile(dir.filePath(QStringLiteral("tree/sub/b.cbz")), 5);
        writeFile(dir.filePath(QStringLiteral("tree/.hidden")), 100);
        writeFile(dir.filePath(QStringLiteral("tree/.hiddenFolder/c.cbz")), 100);
        writeFile(dir.filePath(QStringLiteral("hiddenOnly/.x")), 7);
        writeFile(dir.filePath(QStringLiteral("file.cbz")), 11);
        // The visible files give 3 + 5, and the subfolder adds its own size. The size of tree
        // itself is not part of the total.
        treeTotal = 3 + 5 + linkSize(dir.filePath(QStringLiteral("tree/sub")));
    }
    tavrintest::BuildTreeTempDir dir;
    qint64 treeTotal = 0;
};

TEST_F(SizeTest, singlePathSequences)
{
    struct Case {
        const char* name;
        QString path;
        QList<Call> calls;
    };
    // A successful sequence is a result followed by a closing call with succeeded false, so that
    // closing call alone does not mean failure: file.cbz gives 11, then unknown. A missing or
    // empty path gives the closing call only. In hiddenOnly the 7 bytes of .x are skipped, and the
    // result is a success of size 0.
    const Case cases[] = {
        { "file", dir.filePath(QStringLiteral("file.cbz")), { { true, true, 11 }, { true, false, unknown } } },
        { "hidden only", dir.filePath(QStringLiteral("hiddenOnly")), { { true, true, 0 }, { true, false, unknown } } },
        { "missing", dir.filePath(QStringLiteral("missing")), { { true, false, unknown } } },
        { "empty path", QString(), { { true, false, unknown } } },
    };
    for (const Case& c : cases) {
        Recorder r;
        CanAccessAtSourcePaths::calculateSizeAtPath(c.path, r.handler());
        EXPECT_EQ(r.calls, c.calls) << c.name;
    }
}

TEST_F(SizeTest, folderReportsEveryVisibleItemThenItsSize)
{
    Recorder r;
    CanAccessAtSourcePaths::calculateSizeAtPath(dir.filePath(QStringLiteral("tree")), r.handler());
    // a.cbz, sub and sub/b.cbz: three progress reports, then the result and the closing call.
    ASSERT_EQ(r.calls.size(), 5);
    qint64 last = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::get<0>(r.calls.at(i)));
        EXPECT_FALSE(std::get<1>(r.calls.at(i)));
        // The order in which a folder lists its entries is not fixed, so the single values cannot
        // be foretold; they may only not shrink.
        EXPECT_GE(std::get<2>(r.calls.at(i)), last);
        last = std::get<2>(r.calls.at(i));
    }
    EXPECT_EQ(r.calls.at(3), Call(true, true, treeTotal));
    EXPECT_EQ(r.calls.at(4), Call(true, false, unknown));
}

TEST_F(SizeTest, stoppedWalkNeverSucceeds)
{
    Recorder r;
    // Stops at the first progress report, while the walk still has items before it.
    r.stopAtCall = 1;
    CanAccessAtSourcePaths::calculateSizeAtPath(dir.filePath(QStringLiteral("tree")), r.handler());
    for (const Call& call : r.calls)
        EXPECT_FALSE(std::get<0>(call) && std::get<1>(call));
    EXPECT_EQ(r.calls.last(), Call(true, false, unknown));
    // The full walk takes 5 calls, so a stopped one must be shorter.
    EXPECT_LE(r.calls.size(), 4);

    Recorder folder;
    // The third report is that of the last visible item. Even a stop this late makes the final
    // call unsuccessful: three reports and that call make 4.
    folder.stopAtCall = 3;
    CanAccessAtSourcePaths::folderSizeAtPath(dir.filePath(QStringLiteral("tree")), folder.handler());
    EXPECT_EQ(folder.calls.size(), 4);
    EXPECT_EQ(std::get<0>(folder.calls.last()), true);
    EXPECT_EQ(std::get<1>(folder.calls.last()), false);
}

TEST_F(SizeTest, pathSetTotalsAndEndsOnStop)
{
    Recorder all;
    CanAccessAtSourcePaths::calculateSizeAtPaths(
        { dir.filePath(QStringLiteral("file.cbz")), QString(), dir.filePath(QStringLiteral("tree")) }, all.handler());
    // file: result + closing; empty path: nothing; tree: 3 progress + result + closing; then the end.
    ASSERT_EQ(all.calls.size(), 8);
    // A single path's result comes with finished false here, because the set as a whole is not
    // done yet.
    EXPECT_EQ(all.calls.at(0), Call(false, true, 11));
    // Only the last call carries the sum, 11 plus the tree; the empty path adds nothing and does
    // not make the set fail.
    EXPECT_EQ(all.calls.last(), Call(true, true, 11 + treeTotal));

    Recorder stopped;
    stopped.stopAtCall = 1;
    CanAccessAtSourcePaths::calculateSizeAtPaths(
        { dir.filePath(QStringLiteral("tree")), dir.filePath(QStringLiteral("file.cbz")) }, stopped.handler());
    EXPECT_EQ(stopped.calls.last(), Call(true, false, unknown));
    // A receiver may clean up on finished, so after a stop it has to come exactly once, and
    // file.cbz is not reported as a second end.
    EXPECT_EQ(
        std::count_if(stopped.calls.begin(), stopped.calls.end(), [](const Call& c) { return std::get<0>(c); }), 1);

    Recorder empty;
    CanAccessAtSourcePaths::calculateSizeAtPaths({}, empty.handler());
    // An empty set is a success of size 0, not a failure.
    EXPECT_EQ(empty.calls, QList<Call> { Call(true, true, 0) });
}

TEST_F(SizeTest, fileSizeAndLinks)
{
    Recorder emptyPath;
    CanAccessAtSourcePaths::fileSizeAtPath(QString(), emptyPath.handler());
    // Here an empty path succeeds with 0, whereas calculateSizeAtPath reports it as a failure.
    EXPECT_EQ(emptyPath.calls, QList<Call> { Call(true, true, 0) });
    Recorder missing;
    CanAccessAtSourcePaths::fileSizeAtPath(dir.filePath(QStringLiteral("missing")), missing.handler());
    // The failure carries 0 and not the unknown size, so a caller has to look at succeeded.
    EXPECT_EQ(missing.calls, QList<Call> { Call(true, false, 0) });

    // Links are counted by their own size when their target exists, and never descended into.
    writeFile(dir.filePath(QStringLiteral("links/f.cbz")), 10);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("links/f.cbz")), dir.filePath(QStringLiteral("links/good"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("links/dangling"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("tree")), dir.filePath(QStringLiteral("links/folder"))));
    Recorder links;
    CanAccessAtSourcePaths::folderSizeAtPath(dir.filePath(QStringLiteral("links")), links.handler());
    // Four entries give four reports, then the result. The dangling link is reported too but adds
    // nothing to the total.
    ASSERT_EQ(links.calls.size(), 5);
    EXPECT_EQ(links.calls.last(),
        Call(true, true,
            10 + linkSize(dir.filePath(QStringLiteral("links/good")))
                + linkSize(dir.filePath(QStringLiteral("links/folder")))));
}

TEST(FileSystemQueriesTest, permissionSets)
{
    tavrintest::BuildTreeTempDir dir;
    writeFile(dir.filePath(QStringLiteral("a.cbz")), 1);
    const QString file = dir.filePath(QStringLiteral("a.cbz"));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    struct Case {
        QStringList paths;
        bool result;
    };
    // One bad path spoils the whole set, while an empty set passes because nothing in it fails.
    const Case cases[] = {
        { {}, true },
        { { file }, true },
        { { file, QString() }, false },
        { { file, missing }, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanAccessAtSourcePaths::isReadableAtPaths(c.paths), c.result) << c.paths.join(',').toStdString();
        EXPECT_EQ(CanAccessAtSourcePaths::isDeletableFileAtPaths(c.paths), c.result) << c.paths.join(',').toStdString();
    }
}

TEST(FileSystemQueriesTest, nameClashes)
{
    tavrintest::BuildTreeTempDir dir;
    writeFile(dir.filePath(QStringLiteral("target/Book.cbz")), 1);
    writeFile(dir.filePath(QStringLiteral("target/.secret")), 1);
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    const QString target = dir.filePath(QStringLiteral("target"));
    // Upper and lower case count: book.cbz does not clash with Book.cbz.
    EXPECT_FALSE(CanAccessAtSourcePaths::findSamePathInSourcePaths({ QStringLiteral("/src/book.cbz") }, target));
    // Only the last part of each source path is compared, so /src need not exist. Hidden names
    // take part, and the clashing paths come back whole and in the order given.
    EXPECT_EQ(CanAccessAtSourcePaths::findSamePathInSourcePaths(
                  { QStringLiteral("/src/.secret"), QStringLiteral("/src/Book.cbz"), QStringLiteral("/x/y") }, target),
        (QStringList { QStringLiteral("/src/.secret"), QStringLiteral("/src/Book.cbz") }));
    // No clash is told by a result that tests as false. An empty and a missing target folder give
    // the same answer.
    EXPECT_FALSE(CanAccessAtSourcePaths::findSamePathInSourcePaths(
        { QStringLiteral("/src/Book.cbz") }, dir.filePath(QStringLiteral("empty"))));
    EXPECT_FALSE(CanAccessAtSourcePaths::findSamePathInSourcePaths(
        { QStringLiteral("/src/Book.cbz") }, dir.filePath(QStringLiteral("missing"))));
}

TEST(FileSystemQueriesTest, volumeQueries)
{
    tavrintest::BuildTreeTempDir dir;
    const qint64 free = CanAccessAtSourcePaths::avaliableSizeOfVolumeAtPath(dir.path());
    EXPECT_GT(free, 0);
    // The unknown size doubles as the answer for a failed query, so a real amount must lie below
    // it.
    EXPECT_LT(free, CanAccessAtSourcePaths::unknownSize);
    EXPECT_EQ(CanAccessAtSourcePaths::avaliableSizeOfVolumeAtPath(dir.filePath(QStringLiteral("missing"))),
        CanAccessAtSourcePaths::unknownSize);
    EXPECT_FALSE(CanAccessAtSourcePaths::volumeNameAtPath(dir.path()).isEmpty());
    EXPECT_TRUE(CanAccessAtSourcePaths::volumeNameAtPath(QString()).isNull());
    // -1 means that the path is on no network volume, so this test expects the build tree to be on
    // a local disk.
    EXPECT_EQ(UndoStringOfEffect::getNetworkType(dir.path()), -1);
    EXPECT_TRUE(VolumeURL::getVolumeUrlFromPath(dir.path()).isEmpty());
}

TEST(FileSystemQueriesTest, networkTypesFromTheMountTable)
{
    // The lines have the form of Linux's mountinfo: the fifth field is the mount point, and the
    // file system type and the source follow the dash.
    const QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "2 1 0:40 / /mnt/nas rw - cifs //nas/Comics rw\n"
                             "3 1 0:42 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    platform::Volumes::setProvider(platform::Volumes::mountTableProvider(table, nullptr));
    struct Case {
        const char* path;
        int type;
        const char* name;
        const char* url;
    };
    const Case cases[] = {
        { "/home/a", -1, "ext4", "" },
        { "/mnt/nas/x", 1, "smbfs", "smb://nas/Comics" },
        { "/run/user/1000/gvfs/afp-volume:host=mac,volume=V/y", 0, "afpfs", "afp://mac/V" },
        { "/run/user/1000/gvfs/smb-share:server=s,share=t/y", 1, "smbfs", "smb://s/t" },
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(UndoStringOfEffect::getNetworkType(path), c.type) << c.path;
        EXPECT_EQ(UndoStringOfEffect::networkType(path), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(VolumeURL::getVolumeUrlFromPath(path).toString(), QString::fromUtf8(c.url)) << c.path;
    }
    // Takes the made-up table away again, so that later tests do not see it.
    platform::Volumes::setProvider(nullptr);
    EXPECT_TRUE(UndoStringOfEffect::networkType(QString()).isNull());
}

class FakeAliases final : public VolumeURL::AliasResolver {
public:
    QHash<QString, QString> targets; // alias path → target path ("" = cannot resolve)
    // A path with an empty target still counts as an alias, which is how a broken one is played.
    bool isAlias(const QUrl& url) override { return targets.contains(url.toLocalFile()); }
    QUrl aliasOriginalURL(const QUrl& url) override
    {
        const QString target = targets.value(url.toLocalFile());
        return target.isEmpty() ? QUrl() : QUrl::fromLocalFile(target);
    }
};

TEST(FileSystemQueriesTest, aliasAwareExistence)
{
    tavrintest::BuildTreeTempDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("folder")));
    // This alias is also a real file, so it can still be found when its target cannot be resolved.
    // The path named alias is not made on disk and exists only through the resolver.
    writeFile(dir.filePath(QStringLiteral("brokenAlias")), 1);
    auto aliases = std::make_shared<FakeAliases>();
    aliases->targets.insert(dir.filePath(QStringLiteral("alias")), dir.filePath(QStringLiteral("folder")));
    aliases->targets.insert(dir.filePath(QStringLiteral("brokenAlias")), QString());
    VolumeURL::setAliasResolver(aliases);

    QString original;
    bool isDirectory = false;
    EXPECT_TRUE(
        CanAccessAtSourcePaths::fileExistsAtPath(dir.filePath(QStringLiteral("alias")), &original, &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(original, dir.filePath(QStringLiteral("folder")));

    QString untouched = QStringLiteral("keep");
    // A broken alias is answered for as the file it is. The original path is left untouched, but
    // isDirectory is written: it was still true from the call before.
    EXPECT_TRUE(CanAccessAtSourcePaths::fileExistsAtPath(
        dir.filePath(QStringLiteral("brokenAlias")), &untouched, &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_EQ(untouched, QStringLiteral("keep"));
    EXPECT_FALSE(CanAccessAtSourcePaths::fileExistsAtPath(dir.filePath(QStringLiteral("missing"))));
    VolumeURL::setAliasResolver(nullptr);
    // Without a resolver no path is an alias, not even one that was a moment ago.
    EXPECT_FALSE(VolumeURL::isAlias(QUrl::fromLocalFile(dir.filePath(QStringLiteral("alias")))));
    EXPECT_TRUE(VolumeURL::aliasOriginalURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("alias")))).isEmpty());
}

TEST(FileSystemQueriesTest, realUserFolders)
{
    // The expected home comes from the user database and not from HOME, which the environment may
    // have set to something else.
    const struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const QString home = QString::fromUtf8(pw->pw_dir);
    EXPECT_EQ(CanAccessAtSourcePaths::realHomeDir(), home);
    EXPECT_EQ(CanAccessAtSourcePaths::realDropboxDir(), home + QStringLiteral("/Dropbox"));
    EXPECT_EQ(CanAccessAtSourcePaths::realUserApplicationsDir(), home + QStringLiteral("/Applications"));
    // One trailing slash is ignored in the comparison; the two slashes tried below are not.
    EXPECT_TRUE(CanAccessAtSourcePaths::isRealDownloadsDir(CanAccessAtSourcePaths::realDownloadsDir() + "/"));
    EXPECT_TRUE(CanAccessAtSourcePaths::isRealHomeDir(home));
    EXPECT_FALSE(CanAccessAtSourcePaths::isRealMoviesDir(home));
    EXPECT_FALSE(CanAccessAtSourcePaths::isRealHomeDir(home + QStringLiteral("//")));

    // $HOME is replaced by the folder passed in, and a trailing slash is cut off, so /media/films/
    // becomes /media/films. An unquoted value is skipped, and its key is then absent from the
    // result.
    const QHash<QString, QString> dirs = CanAccessAtSourcePaths::parseUserDirs("# comment\n"
                                                                               "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                                                                               "XDG_VIDEOS_DIR=\"/media/films/\"\n"
                                                                               "XDG_MUSIC_DIR=unquoted\n"
                                                                               "XDG_DESKTOP_DIR=\"$HOME\"\n",
        QStringLiteral("/home/me"));
    EXPECT_EQ(dirs.value(QStringLiteral("XDG_DOWNLOAD_DIR")), QStringLiteral("/home/me/Fetched"));
    EXPECT_EQ(dirs.value(QStringLiteral("XDG_VIDEOS_DIR")), QStringLiteral("/media/films"));
    EXPECT_FALSE(dirs.contains(QStringLiteral("XDG_MUSIC_DIR")));
    EXPECT_EQ(dirs.value(QStringLiteral("XDG_DESKTOP_DIR")), QStringLiteral("/home/me"));
}

TEST(FileSystemQueriesTest, hexTextToBytes)
{
    // Both letter cases are read alike, and a last digit without a partner is dropped: 0aB gives
    // the single byte 0A. The lengths are written out because a byte array made from a bare
    // literal would end at a zero byte.
    const std::pair<const char*, QByteArray> cases[] = {
        { "FFD8FFE0", QByteArray("\xFF\xD8\xFF\xE0", 4) },
        { "ffd8ffe0", QByteArray("\xFF\xD8\xFF\xE0", 4) },
        { "0aB", QByteArray("\x0A", 1) },
        { "0a 0b", QByteArray("\x0A", 1) },
        { " 0a", QByteArray("\x00", 1) },
        { "zz0a", QByteArray("\x0A", 1) },
        { "", QByteArray() },
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(UndoStringOfEffect::CreateDataWithHexString(QString::fromUtf8(text)), bytes) << text;
}

} // namespace
