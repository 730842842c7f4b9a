/*
 * Checks the Trash functions on real files: deciding whether a path lies in a Trash, moving an
 * item there, reading its info record and putting it back. A trashed item lives in a files folder
 * and its record under the same name in the info folder beside it, and restoring needs both. Most
 * tests move a file from a temporary folder, change one thing, and compare the error number and
 * the contents afterwards. Some touch state outside their own folder, such as the environment or
 * the Trash itself, and put it back before they end.
 */
#include "platform/Trash.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(TrashTest, insideIsDecidedComponentByComponent)
{
    const QString home = platform::homeTrashFilesPath();
    const QString uid = QString::number(::getuid());
    // The root / is listed as well, so a Trash directly below it counts, while one in
    // /media/disk/sub doesn't, because that folder is no volume root.
    const QStringList roots { QStringLiteral("/media/disk"), QStringLiteral("/") };
    // The false cases guard against plain prefix matching: files2 begins with the same text as
    // files, the uid with an x appended is another folder, and files/../a.zip leaves the Trash
    // once resolved. The files folder itself isn't inside either. Cutting 6 characters removes
    // "/files" to reach the info folder beside it.
    const std::pair<QString, bool> cases[] = {
        { home + QStringLiteral("/book.cbz"), true },
        { home + QStringLiteral("/folder/inner.png"), true },
        { home + QStringLiteral("//./book.cbz"), true },
        { home, false },
        { home + QStringLiteral("2/book.cbz"), false },
        { home.left(home.size() - 6) + QStringLiteral("/info/book.cbz"), false },
        { QStringLiteral("/media/disk/.Trash-") + uid + QStringLiteral("/files/a.zip"), true },
        { QStringLiteral("/media/disk/.Trash/") + uid + QStringLiteral("/files/a.zip"), true },
        { QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/a.zip"), true },
        { QStringLiteral("/media/disk/.Trash-") + uid + QStringLiteral("x/files/a.zip"), false },
        { QStringLiteral("/media/disk/sub/.Trash-") + uid + QStringLiteral("/files/a.zip"), false },
        { QStringLiteral("/books/Trash/files/a.zip"), false },
        { QStringLiteral("/media/disk/.Trash/") + uid + QStringLiteral("/files/../a.zip"), false },
        { QString(), false },
    };
    for (const auto& [path, inside] : cases)
        EXPECT_EQ(platform::isInTrashWithVolumeRoots(path, roots), inside) << path.toStdString();
}

TEST(TrashTest, homeTrashFollowsTheDataFolder)
{
    // The variable belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/somewhere/data");
    EXPECT_EQ(platform::homeTrashFilesPath(), QStringLiteral("/somewhere/data/Trash/files"));
    EXPECT_TRUE(platform::isInTrash(QStringLiteral("/somewhere/data/Trash/files/x")));
    // A relative value has to be ignored in favour of the default below the home folder. The
    // second answer also shows that the variable is read at each call and not kept from the first.
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(platform::homeTrashFilesPath(), QDir::homePath() + QStringLiteral("/.local/share/Trash/files"));
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker text keeps a file that can't be opened apart from an empty one, so a failed
// comparison shows which it was.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(TrashTest, trashedItemHasAnInfoRecordAndComesBackWhole)
{
    tavrintest::BuildTreeTempDir dir;
    // The space and the percent sign have to be encoded in the record and decoded again, or the
    // restore wouldn't find its own path in it.
    const QString path = dir.filePath(QStringLiteral("a b%.jpg"));
    ASSERT_TRUE(writeBytes(path, "picture"));
    const QString trashed = platform::moveToTrash(path);
    ASSERT_FALSE(trashed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(platform::isInTrash(trashed)) << trashed.toStdString();
    const QString info = platform::trashInfoPathFor(trashed);
    ASSERT_TRUE(QFileInfo::exists(info)) << info.toStdString();

    EXPECT_EQ(platform::restoreFromTrash(trashed, path), 0);
    EXPECT_EQ(readBytes(path), QByteArray("picture"));
    // A restore has to take the record away along with the item; one left behind would describe
    // something no longer in the Trash.
    EXPECT_FALSE(QFileInfo::exists(info));
    EXPECT_FALSE(QFileInfo(trashed).exists());
    EXPECT_TRUE(platform::moveToTrash(dir.filePath(QStringLiteral("never-there"))).isNull());
}

TEST(TrashTest, restoreChangesNothingWhenTheRecordOrThePlaceIsWrong)
{
    enum class harm { none, occupied, itemGone, folderGone, infoGone, infoGarbage, infoNamesOther };
    // Each harm is paired with the errno value that restoreFromTrash returns: EEXIST for a taken
    // place, ENOENT for a missing item or target folder, EINVAL for a record that is missing,
    // unreadable or about another path.
    const std::pair<harm, int> cases[] = {
        { harm::occupied, EEXIST },
        { harm::itemGone, ENOENT },
        { harm::folderGone, ENOENT },
        { harm::infoGone, EINVAL },
        { harm::infoGarbage, EINVAL },
        { harm::infoNamesOther, EINVAL },
    };
    for (const auto& [what, expected] : cases) {
        SCOPED_TRACE(int(what));
        tavrintest::BuildTreeTempDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/book.cbz");
        ASSERT_TRUE(writeBytes(path, "old"));
        const QString trashed = platform::moveToTrash(path);
        ASSERT_FALSE(trashed.isEmpty());
        const QString info = platform::trashInfoPathFor(trashed);
        switch (what) {
        case harm::occupied:
            ASSERT_TRUE(writeBytes(path, "new since"));
            break;
        case harm::itemGone:
            ASSERT_TRUE(QFile::remove(trashed));
            break;
        case harm::folderGone:
            // The restore must report the missing folder and not create it again.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            break;
        case harm::infoGone:
            ASSERT_TRUE(QFile::remove(info));
            break;
        case harm::infoGarbage:
            // The length of 18 is needed because the text starts with a zero byte, at which a
            // plain C string would end.
            ASSERT_TRUE(writeBytes(info, QByteArray("\0\xff[Trash Info\nPath", 18)));
            break;
        case harm::infoNamesOther:
            // This record is well formed, so it can only be refused by comparing its Path with the
            // place asked for.
            ASSERT_TRUE(writeBytes(info, "[Trash Info]\nPath=/elsewhere/book.cbz\nDeletionDate=2020-01-01T00:00:00\n"));
            break;
        case harm::none:
            break;
        }
        EXPECT_EQ(platform::restoreFromTrash(trashed, path), expected);
        // Neither side may lose data: the newer file keeps its contents and, as checked next, the
        // trashed one stays where it was.
        if (what == harm::occupied)
            EXPECT_EQ(readBytes(path), QByteArray("new since"));
        if (what != harm::itemGone)
            EXPECT_EQ(readBytes(trashed), QByteArray("old"));
        // Leave the private Trash as it was.
        QFile::remove(trashed);
        QFile::remove(info);
    }
}

TEST(TrashTest, infoRecordsAreReadStrictly)
{
    tavrintest::BuildTreeTempDir dir;
    const QString uid = QString::number(::getuid());
    const QString volumeInfo = dir.filePath(QStringLiteral(".Trash-") + uid + QStringLiteral("/info"));
    const QString sharedInfo = dir.filePath(QStringLiteral(".Trash/") + uid + QStringLiteral("/info"));
    const QString homeInfo = dir.filePath(QStringLiteral("Trash/info"));
    for (const QString& folder : { volumeInfo, sharedInfo, homeInfo })
        ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray big(70 * 1024, 'x');
    // A relative Path is resolved against the folder that holds the volume's Trash: one level
    // above .Trash-uid, two above .Trash/uid. The home Trash accepts only absolute paths. The
    // remaining cases give a null path: a wrong or missing group line, an empty Path, an encoded
    // zero byte, and a record of over 70 KB whose first lines would be valid.
    const std::tuple<QString, QByteArray, QString> cases[] = {
        { volumeInfo, "[Trash Info]\nPath=/a/b%20c.png\n", QStringLiteral("/a/b c.png") },
        { volumeInfo, "[Trash Info]\nPath=sub/x.png\n", dir.filePath(QStringLiteral("sub/x.png")) },
        { sharedInfo, "[Trash Info]\nPath=sub/x.png\n", dir.filePath(QStringLiteral("sub/x.png")) },
        { homeInfo, "[Trash Info]\nPath=sub/x.png\n", QString() },
        { volumeInfo, "[Other]\nPath=/a/x.png\n", QString() },
        { volumeInfo, "Path=/a/x.png\n", QString() },
        { volumeInfo, "[Trash Info]\nPath=\n", QString() },
        { volumeInfo, "[Trash Info]\nPath=/a/%00x\n", QString() },
        { volumeInfo, "[Trash Info]\nPath=/a/x.png\n" + big, QString() },
    };
    int n = 0;
    for (const auto& [folder, content, expected] : cases) {
        const QString info = folder + QStringLiteral("/r%1.trashinfo").arg(n++);
        ASSERT_TRUE(writeBytes(info, content));
        EXPECT_EQ(platform::originalPathInTrashInfo(info), expected) << content.left(40).toStdString();
    }
    EXPECT_TRUE(platform::originalPathInTrashInfo(volumeInfo + QStringLiteral("/missing.trashinfo")).isNull());
    // The parent folder must be named exactly files; notfiles merely ends that way and gives a
    // null path.
    EXPECT_TRUE(platform::trashInfoPathFor(QStringLiteral("/a/notfiles/x")).isNull());
    EXPECT_EQ(platform::trashInfoPathFor(QStringLiteral("/t/files/x.png")), QStringLiteral("/t/info/x.png.trashinfo"));
}

// A file on another volume goes to that volume's own Trash.
TEST(TrashTest, itemOnAnotherVolumeGoesToThatVolumesTrash)
{
    const QString shm = QStringLiteral("/dev/shm");
    struct stat home { }, there { };
    // Equal device numbers mean that both paths are on one volume, where the home Trash could be
    // used, so there would be nothing to test. The test is skipped, not failed, because this
    // depends on the machine.
    if (::stat(QFile::encodeName(QDir::homePath()).constData(), &home) != 0
        || ::stat(shm.toLocal8Bit().constData(), &there) != 0 || home.st_dev == there.st_dev)
        GTEST_SKIP() << "no second volume at /dev/shm";
    tavrintest::BuildTreeTempDir dir(shm);
    if (!QFileInfo(dir.path()).isDir())
        GTEST_SKIP() << "/dev/shm refuses folders";
    const QString path = dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(writeBytes(path, "page"));
    const QString trashed = platform::moveToTrash(path);
    if (trashed.isEmpty())
        GTEST_SKIP() << "no usable Trash on /dev/shm";
    const QString uid = QString::number(::getuid());
    // Both layouts are accepted, since which one is used depends on whether the volume has a
    // shared .Trash folder.
    EXPECT_TRUE(trashed.startsWith(shm + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/"))
        || trashed.startsWith(shm + QStringLiteral("/.Trash/") + uid + QStringLiteral("/files/")))
        << trashed.toStdString();
    const QString info = platform::trashInfoPathFor(trashed);
    EXPECT_TRUE(QFileInfo::exists(info));
    EXPECT_EQ(platform::restoreFromTrash(trashed, path), 0);
    EXPECT_EQ(readBytes(path), QByteArray("page"));
    EXPECT_FALSE(QFileInfo::exists(info));
}

} // namespace
