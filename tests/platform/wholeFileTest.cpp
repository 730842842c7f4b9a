/*
 * Exercises reading, replacing and cleaning up whole files against a real file system. Each test
 * works in its own QTemporaryDir, plants files, links or a pipe there with plain Qt and POSIX
 * calls, and then looks at the folder again through fileBytes and entriesIn, so results are
 * checked without the functions under test. The full-disk test also swaps the function that writes
 * bytes. That hook is shared state outside any object, so a guard object puts it in and takes it
 * out again.
 */
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

using platform::wholeFileStatus;

namespace {

// The ASSERT macros return from this helper only: a failure is recorded, but the calling test
// carries on. They also need the void return type. The file is closed when it goes out of scope,
// so the bytes are on disk for the next step.
void writeTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened and an empty file both give an empty array, so only a comparison
// with non-empty bytes also proves that the file is there.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and System make the list show dot files, pipes and broken links too, so a leftover of
// whatever kind breaks the comparison. Sorting by name lets callers compare with a fixed list.
QStringList entriesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Every write of a file's bytes fails with a full disk once room bytes have gone.
class fullDiskLayer {
public:
    // The lambda keeps its own copy of room, and mutable lets it count down across calls. With
    // room 100 and a request for 8000 bytes, the first call writes 100 and returns that short
    // count; the next one returns -1 with ENOSPC.
    explicit fullDiskLayer(qint64 room)
    {
        platform::setWholeFileWriteFunction([room](int fd, const char* data, size_t size) mutable -> ssize_t {
            if (room <= 0) {
                errno = ENOSPC;
                return -1;
            }
            // room is above zero here, so the cast to an unsigned type cannot wrap.
            const size_t now = std::min<size_t>(size, size_t(room));
            room -= qint64(now);
            return ::write(fd, data, now);
        });
    }
    // An empty function takes the lambda out again. Being in the destructor, this also happens
    // when a failed ASSERT leaves the test early, so later tests do not meet a full disk.
    ~fullDiskLayer() { platform::setWholeFileWriteFunction({}); }
};

} // namespace

// What a reader gets for each thing that may lie at a path, and that it never reads past its limit nor
// waits on a pipe or a device.
TEST(WholeFile, ReadsRegularFilesWithinTheLimitOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("regular"));
    writeTestFile(regular, "twelve bytes");
    const QString large = dir.filePath(QStringLiteral("large"));
    writeTestFile(large, QByteArray(100, 'x'));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // No process opens the other end, so a plain blocking open for reading would hang the test
    // here. Mode 0600 lets the owner read it, so a refusal comes from the file's type, not from
    // its permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toRandom = dir.filePath(QStringLiteral("random"));
    // Both devices deliver bytes without end, so a reader that waited for the end of the file
    // would never return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), toRandom));
    const QString toZero = dir.filePath(QStringLiteral("zero"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), toZero));
    const QString toRegular = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(regular, toRegular));

    // One row per kind of thing at the path. The name only labels a failure through SCOPED_TRACE.
    const struct {
        const char* name;
        QString path;
        platform::wholeFileLinks links;
        wholeFileStatus status;
    } cases[] = {
        { "regular file", regular, platform::wholeFileLinks::follow, wholeFileStatus::read },
        { "link to a regular file", toRegular, platform::wholeFileLinks::follow, wholeFileStatus::read },
        { "link not followed", toRegular, platform::wholeFileLinks::refuse, wholeFileStatus::notRegular },
        { "nothing there", dir.filePath(QStringLiteral("none")), platform::wholeFileLinks::follow,
            wholeFileStatus::absent },
        { "folder", dir.path(), platform::wholeFileLinks::follow, wholeFileStatus::folder },
        { "larger than the limit", large, platform::wholeFileLinks::follow, wholeFileStatus::tooLarge },
        { "a pipe nobody writes", fifo, platform::wholeFileLinks::follow, wholeFileStatus::notRegular },
        { "link to /dev/urandom", toRandom, platform::wholeFileLinks::follow, wholeFileStatus::notRegular },
        { "link to /dev/zero", toZero, platform::wholeFileLinks::follow, wholeFileStatus::notRegular },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 50 lies between the two regular files: the 12 bytes of "twelve bytes" fit,
        // the 100 bytes of the large file do not.
        const platform::wholeFileContents got = platform::readWholeFile(c.path, 50, c.links);
        EXPECT_EQ(got.status, c.status);
        if (c.status == wholeFileStatus::read)
            EXPECT_EQ(got.bytes, QByteArray("twelve bytes"));
        else
            EXPECT_TRUE(got.bytes.isEmpty());
        // A missing file counts as an ordinary answer and carries no reason. The refusals, such as
        // a folder or a file that is too large, must explain themselves.
        EXPECT_EQ(got.reason.isEmpty(), c.status == wholeFileStatus::read || c.status == wholeFileStatus::absent);
    }
}

TEST(WholeFile, WriteReplacesTheFileAndKeepsItsPermissions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sub/settings.plist"));
    // The folder "sub" does not exist yet, so this also shows that the write creates the folder it
    // needs.
    ASSERT_TRUE(platform::writeWholeFile(path, "first", 0600).ok);
    EXPECT_EQ(fileBytes(path), QByteArray("first"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permission bits with
    // set-user-ID, set-group-ID and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The mode is changed to one that differs from the 0600 passed below, so the result tells
    // which of the two wins. For an existing file it is the file's own mode; the argument counts
    // for a new file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(platform::writeWholeFile(path, "second", 0600).ok);
    EXPECT_EQ(fileBytes(path), QByteArray("second"));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Just one name may remain: a temporary file left by either write would show up here.
    EXPECT_EQ(entriesIn(dir.filePath(QStringLiteral("sub"))), QStringList { QStringLiteral("settings.plist") });
}

// A link in the file's place is replaced by the file; what it pointed at is never written.
TEST(WholeFile, WriteReplacesALinkInsteadOfFollowingIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    writeTestFile(elsewhere, "not yours");
    const QString path = dir.filePath(QStringLiteral("history.plist"));
    ASSERT_TRUE(QFile::link(elsewhere, path));
    const QString toNull = dir.filePath(QStringLiteral("device.plist"));
    // Writing through this link would succeed and lose the data, so only reading the bytes back
    // shows that a real file took its place.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), toNull));

    ASSERT_TRUE(platform::writeWholeFile(path, "records", 0600).ok);
    ASSERT_TRUE(platform::writeWholeFile(toNull, "records", 0600).ok);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(fileBytes(path), QByteArray("records"));
    EXPECT_EQ(fileBytes(elsewhere), QByteArray("not yours"));
    EXPECT_FALSE(QFileInfo(toNull).isSymLink());
    EXPECT_EQ(fileBytes(toNull), QByteArray("records"));
    // With enough rights, a replacement that resolved the link first could put a regular file
    // where the system's null device was. The device must still be a character device.
    struct stat info { };
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A disk that fills up during the write, or at once: the old file stays whole, nothing is left behind,
// and the caller hears why.
TEST(WholeFile, AFullDiskLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rupek.tavrin2.plist"));
    // Old and new content differ in both length and letter, so a mixed or cut-off file cannot pass
    // for the old one.
    const QByteArray old(5000, 'o');
    ASSERT_TRUE(platform::writeWholeFile(path, old).ok);
    // With 0 the very first write fails; 100 and 4096 let part of the 8000 bytes through before
    // the error.
    for (const qint64 room : { 0, 100, 4096 }) {
        SCOPED_TRACE(room);
        // The guard lives for one pass of the loop, so each pass starts with its full room.
        fullDiskLayer disk(room);
        const platform::wholeFileWritten written = platform::writeWholeFile(path, QByteArray(8000, 'n'));
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.error, ENOSPC);
        EXPECT_FALSE(written.reason.isEmpty());
        EXPECT_EQ(fileBytes(path), old);
        EXPECT_EQ(entriesIn(dir.path()), QStringList { QStringLiteral("rupek.tavrin2.plist") });
    }
}

// Temporary files of writers that died: only the names the writer makes, only those last changed before
// this process began, only regular files.
TEST(WholeFile, StaleTemporaryFilesAreRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.plist"));
    writeTestFile(path, "records");
    // The time is set after the content, because writing would move the modification time back to
    // now. One hour ago lies before the start of this process as long as the test run is younger
    // than that.
    const auto made = [&](const char* name, bool old) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        writeTestFile(file, "partial");
        if (old) {
            const utimbuf times { std::time(nullptr) - 3600, std::time(nullptr) - 3600 };
            ::utime(QFile::encodeName(file).constData(), &times);
        }
    };
    made("history.plist.a1B2c3", true); // stale: removed
    made("history.plist.Zz9Yy8", true); // stale: removed
    // "newOne" has six letters and fits the name pattern, so only its recent time keeps it.
    made("history.plist.newOne", false); // another writer's, still being written
    made("history.plist.unreadable-20260101T000000000Z", true); // a set-aside copy
    // Five characters after the last dot instead of six.
    made("history.plist.a1B2c", true); // not the pattern
    made("other.plist.a1B2c3", true); // another file's
    // "folder" has six letters as well, so its name alone would fit the pattern.
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("history.plist.folder"))));

    // The return value counts the files removed, here the two marked stale.
    EXPECT_EQ(platform::removeStaleWholeFileTemporaries(path), 2);
    EXPECT_EQ(entriesIn(dir.path()),
        (QStringList { QStringLiteral("history.plist"), QStringLiteral("history.plist.a1B2c"),
            QStringLiteral("history.plist.folder"), QStringLiteral("history.plist.newOne"),
            QStringLiteral("history.plist.unreadable-20260101T000000000Z"), QStringLiteral("other.plist.a1B2c3") }));
    EXPECT_TRUE(
        platform::isWholeFileTemporaryName(QStringLiteral("history.plist.AbC123"), QStringLiteral("history.plist")));
    // Six characters again, but the hyphen is neither a letter nor a digit.
    EXPECT_FALSE(
        platform::isWholeFileTemporaryName(QStringLiteral("history.plist.Ab-123"), QStringLiteral("history.plist")));
}
