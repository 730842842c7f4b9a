/*
 * Checks the application's temporary folder: a private root below the user's cache, unique folders
 * in it, files created under cleaned names, and removal that stays inside. Much of it plants
 * symbolic links and odd paths and then verifies that nothing outside the root was written or
 * deleted. The later tests cover runs, where an instance keeps its folders in a locked "run-"
 * folder, clears those left by ended instances at the start and removes its own at the end. The
 * root and the run are shared by the whole process, so each test begins by emptying the root and
 * must leave a usable one behind.
 */
#include "platform/TempFolder.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::TempFolder;

namespace {

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root must exist before it is emptied, and a fatal failure in SetUp keeps the test
        // body from running on leftovers.
        ASSERT_FALSE(TempFolder::ensureRoot().isNull());
        ASSERT_TRUE(TempFolder::emptyRoot());
        root = TempFolder::rootPath();
    }

    static void writeFile(const QString& path, const QByteArray& bytes = "data")
    {
        QFile f(path);
        // ASSERT needs a function returning void and leaves just this helper on failure; the
        // calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static void plantLink(const QString& target, const QString& link)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }

    static mode_t modeOf(const QString& path)
    {
        struct stat st { };
        // lstat reports on a link itself instead of its target. EXPECT is used because the
        // function returns a value.
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type and keeps the permission bits, so a private folder compares
        // equal to 0700.
        return st.st_mode & 07777;
    }

    QString root;
    // Stands for the user's other files: the links planted by the tests point here, and its
    // content has to survive.
    tavrintest::BuildTreeTempDir outside;
};

// Sets or unsets an environment variable for one scope and restores the earlier state at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // A null value unsets the variable; an empty but non-null one would set it to an empty
        // string.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // m_had is needed because qgetenv alone does not tell clearly whether a variable was unset
        // or merely empty.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST_F(TempFolderTest, RootIsPrivateFolderUnderCache)
{
    // The expected path is built from XDG_CACHE_HOME, so the test needs that variable set to an
    // absolute path.
    EXPECT_EQ(root, qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/tavrin/tavoTemp"));
    EXPECT_EQ(modeOf(root), mode_t(0700));

    // A root left with a wider mode is made private again.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    EXPECT_EQ(TempFolder::ensureRoot(), root);
    EXPECT_EQ(modeOf(root), mode_t(0700));
}

TEST_F(TempFolderTest, RootFallsBackToHomeCache)
{
    const QString expected = QDir::homePath() + QStringLiteral("/.cache/tavrin/tavoTemp");
    {
        // The null QByteArray unsets the variable for this block.
        ScopedEnv unset("XDG_CACHE_HOME", QByteArray());
        EXPECT_EQ(TempFolder::rootPath(), expected);
    }
    {
        // A relative value is treated like an unset one, as the XDG base directory rules ask.
        ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
        EXPECT_EQ(TempFolder::rootPath(), expected);
    }
    // With the variable restored the old path is back, so rootPath() must read the environment on
    // each call and not cache its result.
    EXPECT_EQ(TempFolder::rootPath(), root);
}

TEST_F(TempFolderTest, EachUseGetsAFreshPrivateFolder)
{
    const QString a = TempFolder::makeUniqueFolder();
    const QString b = TempFolder::makeUniqueFolder();
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_NE(a, b);
    for (const QString& folder : { a, b }) {
        EXPECT_TRUE(TempFolder::isInsideRoot(folder));
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // An empty folder shows that the name was not in use before, so files of two users cannot
        // mix.
        EXPECT_TRUE(QDir(folder).isEmpty());
        EXPECT_EQ(modeOf(folder), mode_t(0700));
    }
}

TEST(TempFolderNames, SanitizedFileName)
{
    const QString longBase = QString(396, QLatin1Char('a'));
    // Two bytes per character: the name is cut to 125 of them, 250 bytes plus 4 for ".jpg". One
    // more would make 256, past the 255 bytes that the row with plain letters fills exactly.
    const QString longWide = QString(200, QChar(0x00E9)); // 400 bytes of "é"
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, a surrogate pair
    struct Case {
        QString name;
        QString expected; // null: checked by the rules below only
    };
    // Separators, control characters and a lone surrogate become one underscore each, so
    // "\x1b\x7f" gives two. Dots are replaced only when they make up the whole name "." or "..":
    // in "../../etc/passwd" they stay, as the name has no separators left. Long names lose
    // characters from the base, not the extension: 251 letters plus ".cbz".
    const Case cases[] = {
        { QStringLiteral(".."), QStringLiteral("__") },
        { QStringLiteral("."), QStringLiteral("_") },
        { QString(), QStringLiteral("_") },
        { QStringLiteral(""), QStringLiteral("_") },
        { QStringLiteral("a/b"), QStringLiteral("a_b") },
        { QStringLiteral("a\\b"), QStringLiteral("a_b") },
        { QStringLiteral("/"), QStringLiteral("_") },
        { QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd") },
        { QString::fromUtf16(u"a\0b.jpg", 7), QStringLiteral("a_b.jpg") },
        { QStringLiteral("line\nbreak\x1b\x7f.png"), QStringLiteral("line_break__.png") },
        { QString::fromUtf16(u"c1\u0085.gif"), QStringLiteral("c1_.gif") },
        { QString(QChar(0xD800)) + QStringLiteral("x"), QStringLiteral("_x") },
        { QStringLiteral("Page 01.jpg"), QStringLiteral("Page 01.jpg") },
        { QString::fromUtf8("日本語の本.cbz"), QString::fromUtf8("日本語の本.cbz") },
        { QStringLiteral(".hidden"), QStringLiteral(".hidden") },
        { longBase + QStringLiteral(".cbz"), QString(251, QLatin1Char('a')) + QStringLiteral(".cbz") },
        { longWide + QStringLiteral(".jpg"), QString(125, QChar(0x00E9)) + QStringLiteral(".jpg") },
        { QString(100, QLatin1Char('b')) + QStringLiteral(".") + QString(300, QLatin1Char('x')), QString() },
        { QString(70, QLatin1Char('e')).replace(QLatin1String("e"), emoji) + QStringLiteral(".png"), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.left(40).toStdString());
        const QString got = TempFolder::sanitizedFileName(c.name);
        // A null expectation marks rows where just the general rules apply, such as an extension
        // too long to keep whole.
        if (!c.expected.isNull()) {
            EXPECT_EQ(got, c.expected);
        }
        // The limit counts UTF-8 bytes and not QChars, so the checks work on the encoded name.
        const QByteArray bytes = got.toUtf8();
        EXPECT_FALSE(got.isEmpty());
        EXPECT_LE(bytes.size(), TempFolder::maxNameBytes);
        EXPECT_NE(got, QStringLiteral("."));
        EXPECT_NE(got, QStringLiteral(".."));
        EXPECT_FALSE(bytes.contains('/'));
        EXPECT_FALSE(bytes.contains('\0'));
        // A name cut inside a character would not come back the same from its bytes.
        EXPECT_EQ(QString::fromUtf8(bytes), got); // whole characters only
    }
    // A shortened name keeps its extension, also when its characters take several bytes.
    const QString emojiName = TempFolder::sanitizedFileName(
        QString(70, QLatin1Char('e')).replace(QLatin1String("e"), emoji) + QStringLiteral(".png"));
    EXPECT_TRUE(emojiName.endsWith(QStringLiteral(".png")));
    // Position size - 5 is the one just before ".png". A high surrogate there would be the first
    // half of an emoji whose second half was cut off.
    EXPECT_FALSE(emojiName.at(emojiName.size() - 5).isHighSurrogate());
}

TEST_F(TempFolderTest, CreateFileUsesSanitizedNameAndNeverReplaces)
{
    const QString folder = TempFolder::makeUniqueFolder();
    ASSERT_FALSE(folder.isNull());

    // The four names become "__", "a_b", "_" and "x_y", all different, so none of them meets a
    // file made earlier in the loop.
    for (const QString& name :
        { QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral(""), QString::fromUtf16(u"x\0y", 3) }) {
        const auto created = TempFolder::createFile(folder, name);
        ASSERT_TRUE(created) << name.toStdString();
        EXPECT_EQ(created.path, folder + QLatin1Char('/') + TempFolder::sanitizedFileName(name));
        EXPECT_EQ(created.file->write("page"), 4);
        // Closing writes out buffered data, which the size check below depends on.
        created.file->close();
        EXPECT_EQ(modeOf(created.path), mode_t(0600));
        EXPECT_EQ(QFile(created.path).size(), 4);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList { "_", "__", "a_b", "x_y" }));

    // An existing file is never opened again.
    EXPECT_FALSE(TempFolder::createFile(folder, QStringLiteral("a_b")));
    // Only the root and folders inside it take files.
    EXPECT_FALSE(TempFolder::createFile(outside.path(), QStringLiteral("x")));
    // The path begins with the root's text but leads out of it, so comparing the beginnings alone
    // would accept it.
    EXPECT_FALSE(TempFolder::createFile(root + QStringLiteral("/../escape"), QStringLiteral("x")));
    EXPECT_FALSE(TempFolder::createFile(QStringLiteral("relative"), QStringLiteral("x")));
    // Shows that the refused call did not create the file before failing.
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("x"))));
}

TEST_F(TempFolderTest, PlantedLinksAreNotFollowed)
{
    const QString secret = outside.filePath(QStringLiteral("secret.txt"));
    // "keep" is 4 bytes long; the size check at the end uses that to show the file was neither
    // emptied nor replaced.
    writeFile(secret, "keep");
    plantLink(outside.path(), root + QStringLiteral("/linkedFolder"));
    plantLink(secret, root + QStringLiteral("/linkedFile"));

    // Creating through a linked folder or over a linked name fails and writes nothing outside.
    EXPECT_FALSE(TempFolder::createFile(root + QStringLiteral("/linkedFolder"), QStringLiteral("new.txt")));
    // The name is taken by a link, and opening it would write into secret.txt.
    EXPECT_FALSE(TempFolder::createFile(root, QStringLiteral("linkedFile")));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("new.txt"))));

    // Removing through a linked folder is refused; the link itself goes, its target stays.
    EXPECT_FALSE(TempFolder::remove(root + QStringLiteral("/linkedFolder/secret.txt")));
    EXPECT_TRUE(QFileInfo::exists(secret));
    // Here the link is the last part of the path, so removing it touches the link alone.
    EXPECT_TRUE(TempFolder::remove(root + QStringLiteral("/linkedFile")));
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/linkedFile")).isSymLink());

    // Emptying the root removes the remaining link, never what it points to.
    const QString nested = TempFolder::makeUniqueFolder();
    // This link lies one level deeper, so the recursive part of the removal is tested too, not
    // just the root's own entries.
    plantLink(outside.path(), nested + QStringLiteral("/deepLink"));
    EXPECT_TRUE(TempFolder::emptyRoot());
    EXPECT_TRUE(QDir(root).isEmpty());
    EXPECT_EQ(QFile(secret).size(), 4);
}

TEST_F(TempFolderTest, RootReplacedByLinkIsRefused)
{
    const QString secret = outside.filePath(QStringLiteral("secret.txt"));
    writeFile(secret);
    // The real root has to go first, since a link cannot be made over an existing folder.
    ASSERT_TRUE(QDir(root).removeRecursively());
    plantLink(outside.path(), root);

    // The path still looks right as text, so each of the calls below has to notice that the root
    // itself is a link.
    EXPECT_TRUE(TempFolder::ensureRoot().isNull());
    EXPECT_TRUE(TempFolder::makeUniqueFolder().isNull());
    EXPECT_FALSE(TempFolder::emptyRoot());
    EXPECT_FALSE(TempFolder::remove(root + QStringLiteral("/secret.txt")));
    EXPECT_FALSE(TempFolder::createFile(root, QStringLiteral("x")));
    EXPECT_TRUE(QFileInfo::exists(secret));
    // Exactly one file: the refused createFile() left no "x" in the link's target.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList { "secret.txt" });

    // Later tests share this root path, so the link is taken away and a real folder made in its
    // place.
    ASSERT_EQ(::unlink(QFile::encodeName(root).constData()), 0);
    EXPECT_EQ(TempFolder::ensureRoot(), root);
}

TEST_F(TempFolderTest, RemovalStaysStrictlyInsideRoot)
{
    // Lies right beside the root, so the paths with ".." below name a file that exists and could
    // really be deleted.
    const QString sibling = QFileInfo(root).absolutePath() + QStringLiteral("/sibling.txt");
    writeFile(sibling);
    const QString outsideFile = outside.filePath(QStringLiteral("f.txt"));
    writeFile(outsideFile);

    struct Case {
        QString path;
        bool inside;
    };
    // The root itself is refused, with or without a trailing slash. "/a/../../sibling.txt" goes
    // down one level and up two, ending beside the root. The "Sibling" row has the root's path as
    // a plain text prefix without a slash after it, so the comparison must include the separator.
    const Case refused[] = {
        { root, false },
        { root + QStringLiteral("/"), false },
        { root + QStringLiteral("/../sibling.txt"), false },
        { root + QStringLiteral("/a/../../sibling.txt"), false },
        { root + QStringLiteral("Sibling"), false },
        { outsideFile, false },
        { QStringLiteral("tavoTemp/x"), false },
        { QString(), false },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_FALSE(TempFolder::isInsideRoot(c.path));
        EXPECT_FALSE(TempFolder::remove(c.path));
    }
    EXPECT_TRUE(QFileInfo::exists(sibling));
    EXPECT_TRUE(QFileInfo::exists(outsideFile));
    // Two of the refused paths were the root, which must still be there.
    EXPECT_TRUE(QFileInfo(root).isDir());

    // A whole tree inside the root goes; a missing path is already removed.
    const QString folder = TempFolder::makeUniqueFolder();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/a/b/c")));
    writeFile(folder + QStringLiteral("/a/b/c/page.jpg"));
    writeFile(folder + QStringLiteral("/a/top.jpg"));
    // The "." part is resolved first, so this names the folder a/b.
    EXPECT_TRUE(TempFolder::isInsideRoot(folder + QStringLiteral("/a/./b")));
    EXPECT_TRUE(TempFolder::remove(folder + QStringLiteral("/a/./b")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/a/b")));
    // Removing a/b must leave its neighbour in a.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/a/top.jpg")));
    EXPECT_TRUE(TempFolder::remove(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Success here means "not there any more", so removing something twice is no error.
    EXPECT_TRUE(TempFolder::remove(folder + QStringLiteral("/missing")));
    // The file is outside the root, so emptying the root in the next SetUp would not clear it.
    QFile::remove(sibling);
}

TEST_F(TempFolderTest, EmptyRootLeavesAnEmptyPrivateRoot)
{
    const QString folder = TempFolder::makeUniqueFolder();
    writeFile(folder + QStringLiteral("/x.cbz"));
    // Deleting an entry needs write permission on its folder, which 0500 withholds from an
    // ordinary user, so emptyRoot() has to deal with the mode before it can delete x.cbz.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0); // read-only folders still empty
    writeFile(root + QStringLiteral("/loose.txt"));

    EXPECT_TRUE(TempFolder::emptyRoot());
    EXPECT_TRUE(QDir(root).isEmpty());
    EXPECT_EQ(modeOf(root), mode_t(0700));

    // A missing root is made again.
    ASSERT_TRUE(QDir(root).removeRecursively());
    // Emptying includes making the root, so a caller can count on the folder existing after
    // success.
    EXPECT_TRUE(TempFolder::emptyRoot());
    EXPECT_TRUE(QFileInfo(root).isDir());
}

namespace {

// Writes a lock file in the form QLockFile uses, naming process pid (whose program is name).
void writeLockOf(const QString& folder, qint64 pid, const QByteArray& name)
{
    QFile lock(folder + QLatin1Char('/') + TempFolder::runLockFileName());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lines are the process id, the program name and the host name. QLockFile can judge a
    // holder by its process id only on the same host, so the real host name is needed for a lock
    // to count as dead.
    lock.write(QByteArray::number(pid) + '\n' + name + '\n' + QSysInfo::machineHostName().toLocal8Bit() + '\n');
}

class TempFolderRunTest : public TempFolderTest {
protected:
    // The run belongs to the process and not to the fixture, so it is ended here even when a
    // failed ASSERT left the test early.
    void TearDown() override { TempFolder::endRun(); }

    // A run folder of another instance, as it would have made it.
    QString otherRun(const QString& name)
    {
        // The folder has no lock file yet; a test that needs a holder adds one with writeLockOf().
        const QString path = root + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        writeFile(path + QStringLiteral("/page.jpg"));
        return path;
    }
};

} // namespace

// Started at once or on a worker, the run is the same: a fresh folder asked for while the worker runs
// waits for it and is made inside the run.
TEST_F(TempFolderRunTest, RunFolderIsPrivateLockedAndHoldsTheFreshFolders)
{
    // Both ways of starting share the checks. Each pass ends its run, so the second begins without
    // one.
    for (const bool meanwhile : { false, true }) {
        SCOPED_TRACE(meanwhile ? "started on a worker" : "started at once");
        QString a;
        if (meanwhile) {
            TempFolder::startRunMeanwhile();
            // Asked for before anything else waits for the worker; a folder made too early would
            // lie directly in the root and fail the parent check below.
            a = TempFolder::makeUniqueFolder();
        }
        const QString run = meanwhile ? TempFolder::runPath() : TempFolder::startRun();
        ASSERT_FALSE(run.isNull());
        // Starting again returns the present run instead of making a second one.
        EXPECT_EQ(TempFolder::startRun(), run);
        EXPECT_EQ(TempFolder::runPath(), run);
        EXPECT_TRUE(QFileInfo(run).fileName().startsWith(QStringLiteral("run-")));
        EXPECT_EQ(QFileInfo(run).absolutePath(), root);
        EXPECT_EQ(modeOf(run), mode_t(0700));
        EXPECT_TRUE(QFileInfo::exists(run + QLatin1Char('/') + TempFolder::runLockFileName()));

        // Readers on different threads each take a folder of their own.
        if (a.isNull())
            a = TempFolder::makeUniqueFolder();
        const QString b = TempFolder::makeUniqueFolder();
        // Both folders come from the same run, so the names have to differ within it.
        EXPECT_NE(a, b);
        EXPECT_EQ(QFileInfo(a).absolutePath(), run);
        EXPECT_EQ(QFileInfo(b).absolutePath(), run);
        EXPECT_TRUE(TempFolder::createFile(a, QStringLiteral("x.jpg")));
        EXPECT_TRUE(TempFolder::endRun());
        // The run goes as a whole, including the lock file and the folder that still holds x.jpg.
        EXPECT_FALSE(QFileInfo::exists(run));
    }
}

TEST_F(TempFolderRunTest, StartRemovesDeadRunsOnlyAndQuitRemovesTheOwnRunOnly)
{
    QProcess finished;
    // The program exits at once, which yields a process id that was real but has no process behind
    // it.
    finished.start(QStringLiteral("true"));
    ASSERT_TRUE(finished.waitForStarted());
    // Read before waitForFinished(), because QProcess gives 0 once the process has ended.
    const qint64 deadPid = finished.processId();
    ASSERT_TRUE(finished.waitForFinished());
    QProcess live;
    // Sleeps longer than the test takes, so its lock has a living holder throughout.
    live.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    ASSERT_TRUE(live.waitForStarted());

    // Three foreign runs: one whose holder has ended, one without a lock file and one whose holder
    // lives. Only the last may survive the start.
    const QString dead = otherRun(QStringLiteral("run-dead01"));
    writeLockOf(dead, deadPid, "true");
    const QString unlocked = otherRun(QStringLiteral("run-nolock"));
    const QString alive = otherRun(QStringLiteral("run-alive1"));
    writeLockOf(alive, live.processId(), "sleep");
    {
        QLockFile check(alive + QLatin1Char('/') + TempFolder::runLockFileName());
        // Zero turns off expiry by age, leaving the holder's process as the deciding point.
        check.setStaleLockTime(0);
        // Checks the setup itself: if QLockFile took this hand-written lock for a dead one, the
        // test would say nothing about live runs.
        ASSERT_FALSE(check.tryLock(0)) << "the live holder's lock must not be free";
    }
    const QString secret = outside.filePath(QStringLiteral("secret.txt"));
    writeFile(secret, "keep");
    // Clearing the dead run must delete this link without following it into the outside folder.
    plantLink(outside.path(), dead + QStringLiteral("/linkOut"));
    // Not a run folder, so the clean-up at the start has to leave it alone.
    writeFile(root + QStringLiteral("/notARun.txt"));

    const QString run = TempFolder::startRun();
    ASSERT_FALSE(run.isNull());
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(unlocked));
    EXPECT_TRUE(QFileInfo::exists(alive + QStringLiteral("/page.jpg")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/notARun.txt")));
    EXPECT_EQ(QFile(secret).size(), 4);

    writeFile(TempFolder::makeUniqueFolder() + QStringLiteral("/page.jpg"));
    // The same trap for endRun(), this time in the process's own run.
    plantLink(outside.path(), run + QStringLiteral("/linkOut"));
    EXPECT_TRUE(TempFolder::endRun());
    EXPECT_FALSE(QFileInfo::exists(run));
    // With the run ended there is no path to return until another one is started.
    EXPECT_TRUE(TempFolder::runPath().isNull());
    // The other instance's files must survive the end of this run as well as its start.
    EXPECT_TRUE(QFileInfo::exists(alive + QStringLiteral("/page.jpg")));
    EXPECT_EQ(QFile(secret).size(), 4);
    live.kill();
    live.waitForFinished();
}

TEST_F(TempFolderRunTest, RootThatIsALinkIsNotUsed)
{
    ASSERT_TRUE(QDir(root).removeRecursively());
    // The same setup as in RootReplacedByLinkIsRefused, but here a run is started, which gives the
    // process another place to work in.
    plantLink(outside.path(), root);

    const QString run = TempFolder::startRun();
    ASSERT_FALSE(run.isNull());
    EXPECT_FALSE(run.startsWith(root + QLatin1Char('/')));
    // The run is made beside the root, in its parent folder, so nothing passes through the link.
    EXPECT_EQ(QFileInfo(run).absolutePath(), QFileInfo(root).absolutePath());
    EXPECT_EQ(modeOf(run), mode_t(0700));
    const QString folder = TempFolder::makeUniqueFolder();
    ASSERT_FALSE(folder.isNull());
    EXPECT_EQ(QFileInfo(folder).absolutePath(), run);
    // The folder is not below the root's path, yet it counts as inside: the current run is
    // accepted too, or createFile() and remove() would refuse the process's own folders.
    EXPECT_TRUE(TempFolder::isInsideRoot(folder));
    EXPECT_TRUE(TempFolder::createFile(folder, QStringLiteral("page.jpg")));
    // Neither the run, the folder nor the file ended up in the link's target.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    EXPECT_TRUE(TempFolder::endRun());
    EXPECT_FALSE(QFileInfo::exists(run));
    // Ending the run removes the run folder and leaves the link as it was.
    EXPECT_TRUE(QFileInfo(root).isSymLink());
    // Puts a real root back, because the SetUp of later tests requires ensureRoot() to succeed.
    ASSERT_EQ(::unlink(QFile::encodeName(root).constData()), 0);
    EXPECT_EQ(TempFolder::ensureRoot(), root);
}
