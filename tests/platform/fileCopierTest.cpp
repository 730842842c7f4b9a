/*
 * Checks FileCopier on real files in temporary directories, first through copyRegularFile, then
 * through copyItem and finishFolder. The helpers look at folders and metadata without following
 * links, so that leftovers, broken links and FIFOs show up. Several copyItem tests run twice, with
 * an unnamed temporary file and with a hidden part file, because both ways must give the same
 * visible result. Failures are provoked through the write hook and the progress callback. The
 * crash test starts this same program again as a child and kills it in the middle of a copy.
 */
#include "platform/FileCopier.h"

#include "testHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using platform::FileCopier;

namespace {

// False when the file cannot be opened or takes fewer bytes than given. An existing file is
// truncated.
bool writeCopierFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable or missing file gives the same empty array as an empty one, so the tests compare
// against content that is not empty.
QByteArray readCopierFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList copierFolderEntries(const QString& folder)
{
    // Hidden is needed to see part files whose name starts with a dot, and System to see FIFOs and
    // broken links. Without them a leftover could go unnoticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(fileCopier, copiesARegularFileWholeWithProgress)
{
    tavrintest::BuildTreeTempDir dir;
    // Three full chunks and 17 bytes more make the copy loop end on a short step as well as run
    // full ones.
    QByteArray bytes(3 * int(FileCopier::chunkBytes) + 17, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    // The bytes follow a pattern modulo 256, e.g. index 37 gives 259, stored as 3, so lost or
    // shifted bytes show in the comparison.
    ASSERT_TRUE(writeCopierFile(dir.filePath("source.bin"), bytes));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    qint64 reported = 0;
    // This callback gets the size of each step, so the test adds the steps up. The progress of
    // copyItem below gets the running total instead.
    const QString copy = FileCopier::copyRegularFile(
        dir.filePath("source.bin"), dir.filePath("out"), "copy.bin", [&](qint64 n) { reported += n; }, nullptr);
    EXPECT_EQ(copy, dir.filePath("out/copy.bin"));
    EXPECT_EQ(readCopierFile(copy), bytes);
    EXPECT_EQ(reported, bytes.size());
    EXPECT_EQ(copierFolderEntries(dir.filePath("out")), QStringList { "copy.bin" });
}

TEST(fileCopier, refusesWhatIsNotARegularFileOrWouldReplaceOne)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(writeCopierFile(dir.filePath("source.bin"), "new"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    // Nothing ever opens the other end of this FIFO, so a plain blocking open for reading would
    // hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("source.bin"), dir.filePath("link")));
    ASSERT_TRUE(writeCopierFile(dir.filePath("out/taken.bin"), "old"));
    struct refusal {
        const char* name;
        QString source;
        QString targetName;
    };
    // Each row must be refused for one reason only: the first four have an unsuitable source and a
    // free name, the last three a good source and a bad name. "../escape.bin" would land beside
    // "out" instead of in it.
    const QList<refusal> cases {
        { "a FIFO, which must not block the copy", dir.filePath("fifo"), "fifo" },
        { "a link", dir.filePath("link"), "link" },
        { "a folder", dir.filePath("out"), "folder" },
        { "a missing file", dir.filePath("missing"), "missing" },
        { "an existing target", dir.filePath("source.bin"), "taken.bin" },
        { "a name with a separator", dir.filePath("source.bin"), "../escape.bin" },
        { "a dot-dot name", dir.filePath("source.bin"), ".." },
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // A refusal is a null string together with an error text; an empty progress callback and a
        // null stop flag are valid arguments.
        EXPECT_TRUE(
            FileCopier::copyRegularFile(c.source, dir.filePath("out"), c.targetName, {}, nullptr, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
    // Checked once after all the rows, so any one of them leaving a file behind or touching the
    // old target fails here.
    EXPECT_EQ(readCopierFile(dir.filePath("out/taken.bin")), QByteArray("old"));
    EXPECT_EQ(copierFolderEntries(dir.filePath("out")), QStringList { "taken.bin" });
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape.bin")));
}

TEST(fileCopier, aStopMidFileLeavesNothingUnderTheName)
{
    tavrintest::BuildTreeTempDir dir;
    // Four chunks, so that a stop in the second step still leaves data to copy.
    ASSERT_TRUE(writeCopierFile(dir.filePath("source.bin"), QByteArray(4 * int(FileCopier::chunkBytes), 'x')));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    std::atomic<bool> stop { false };
    int steps = 0;
    const QString copy = FileCopier::copyRegularFile(
        dir.filePath("source.bin"), dir.filePath("out"), "copy.bin",
        [&](qint64) {
            // The flag is raised from within the second progress call. That steps is still 2 at
            // the end shows no further chunk was copied once it was set.
            if (++steps == 2)
                stop = true;
        },
        &stop);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(copierFolderEntries(dir.filePath("out")).isEmpty());
}

// ---- One item of a file task

namespace {

using Outcome = FileCopier::Outcome;

bool setCopierTimes(const QString& path, time_t seconds)
{
    // The same second is used for access and modification. AT_SYMLINK_NOFOLLOW sets a link's own
    // times; following it would fail for a link whose target does not exist.
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

struct stat copierStat(const QString& path)
{
    // Zeroed first, so a missing path gives mode 0 and fails every type check instead of reading
    // stray memory.
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QByteArray copierTag(const QString& path)
{
    char value[256];
    // Reads the attribute of the item itself, not of a link's target. A missing attribute and a
    // value over 256 bytes both give an empty array.
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), "user.xdg.tags", value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, n);
}

// Finds temporary names from either stage: part files being written and old targets moved aside
// during a replacement.
bool hasCopierLeftovers(const QString& folder)
{
    for (const QString& name : copierFolderEntries(folder)) {
        if (name.startsWith(FileCopier::temporaryPrefix()) || name.startsWith(QLatin1String(".tavoAside")))
            return true;
    }
    return false;
}

} // namespace

TEST(fileCopier, copiesEachKindWithItsMetadata)
{
    for (const bool unnamed : { true, false }) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "hidden part file");
        tavrintest::BuildTreeTempDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
        ASSERT_TRUE(writeCopierFile(dir.filePath("file.txt"), "bytes"));
        ::chmod(QFile::encodeName(dir.filePath("file.txt")).constData(), 0640);
        // Not every file system takes user attributes, so the tag is compared later only if it
        // could be set here.
        const bool tagged
            = ::setxattr(QFile::encodeName(dir.filePath("file.txt")).constData(), "user.xdg.tags", "red", 3, 0) == 0;
        // The times are set after the content, since writing would move the modification time
        // again.
        ASSERT_TRUE(setCopierTimes(dir.filePath("file.txt"), 1000000000));
        ASSERT_EQ(::symlink("nowhere/at/all", QFile::encodeName(dir.filePath("link")).constData()), 0);
        ASSERT_TRUE(setCopierTimes(dir.filePath("link"), 1100000000));
        // mkfifo is subject to the umask, but the common 022 takes nothing from 0604, which has no
        // write bit for group or others.
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0604), 0);
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
        ::chmod(QFile::encodeName(dir.filePath("folder")).constData(), 0751);
        ASSERT_TRUE(setCopierTimes(dir.filePath("folder"), 1200000000));

        FileCopier::ItemOptions options;
        options.unnamedTemporaryFile = unnamed;
        qint64 lastProgress = -1;
        // Returning true lets the copy go on; false would stop it.
        const auto progress = [&](qint64 copied) {
            lastProgress = copied;
            return true;
        };
        for (const char* name : { "file.txt", "link", "fifo", "folder" }) {
            SCOPED_TRACE(name);
            int error = 0;
            EXPECT_EQ(FileCopier::copyItem(
                          dir.filePath(name), dir.filePath(QStringLiteral("out/") + name), options, progress, &error),
                Outcome::copied)
                << error;
        }
        // Called after the items, because each entry created in a folder moves that folder's
        // modification time, so its times can only be settled at the end.
        ASSERT_TRUE(FileCopier::finishFolder(dir.filePath("folder"), dir.filePath("out/folder")));

        EXPECT_EQ(readCopierFile(dir.filePath("out/file.txt")), QByteArray("bytes"));
        // The five bytes of the file. The link, the FIFO and the folder are copied later and must
        // not leave another number here.
        EXPECT_EQ(lastProgress, 5);
        // The mask keeps the permission and special bits and drops the file type, so 0100640
        // compares as 0640.
        EXPECT_EQ(copierStat(dir.filePath("out/file.txt")).st_mode & 07777, 0640u);
        EXPECT_EQ(copierStat(dir.filePath("out/file.txt")).st_mtim.tv_sec, 1000000000);
        if (tagged)
            EXPECT_EQ(copierTag(dir.filePath("out/file.txt")), QByteArray("red"));
        // Qt returns the target as an absolute path, so only the end can be compared with the
        // relative text stored in the link.
        EXPECT_EQ(QFile::symLinkTarget(dir.filePath("out/link")).endsWith("nowhere/at/all"), true);
        EXPECT_TRUE(S_ISLNK(copierStat(dir.filePath("out/link")).st_mode));
        EXPECT_EQ(copierStat(dir.filePath("out/link")).st_mtim.tv_sec, 1100000000);
        EXPECT_TRUE(S_ISFIFO(copierStat(dir.filePath("out/fifo")).st_mode));
        EXPECT_EQ(copierStat(dir.filePath("out/fifo")).st_mode & 07777, 0604u);
        EXPECT_TRUE(S_ISDIR(copierStat(dir.filePath("out/folder")).st_mode));
        EXPECT_EQ(copierStat(dir.filePath("out/folder")).st_mode & 07777, 0751u);
        EXPECT_EQ(copierStat(dir.filePath("out/folder")).st_mtim.tv_sec, 1200000000);
        EXPECT_FALSE(hasCopierLeftovers(dir.filePath("out")));
    }
}

TEST(fileCopier, itemsInTheWayAreReplacedOnlyWhenAskedAndNeverByThemselves)
{
    // One collision: what lies at the target, what is copied onto it, whether replacing was asked
    // for, and the outcome expected.
    struct clash {
        const char* name;
        bool targetIsFolder;
        bool sourceIsFolder;
        bool replace;
        Outcome outcome;
    };
    // A folder onto a folder reports exists even with replace set, so the target's content
    // survives and the caller can merge item by item.
    const QList<clash> cases {
        { "file onto file, not asked", false, false, false, Outcome::exists },
        { "file onto file, replace", false, false, true, Outcome::copied },
        { "file onto folder, replace", true, false, true, Outcome::copied },
        { "folder onto file, replace", false, true, true, Outcome::copied },
        { "folder onto folder, replace: merged by the caller", true, true, true, Outcome::exists },
    };
    for (const bool unnamed : { true, false }) {
        for (const clash& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.name).arg(unnamed).toStdString());
            tavrintest::BuildTreeTempDir dir;
            ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
            const QString source = dir.filePath("item");
            const QString target = dir.filePath("out/item");
            ASSERT_TRUE(c.sourceIsFolder ? QDir(dir.path()).mkdir("item") : writeCopierFile(source, "new"));
            // The target folder has a folder inside it, so replacing must cope with one that is
            // not empty, which a plain rename or rmdir refuses.
            ASSERT_TRUE(c.targetIsFolder ? QDir().mkpath(target + "/inside") : writeCopierFile(target, "old"));
            FileCopier::ItemOptions options;
            options.replace = c.replace;
            options.unnamedTemporaryFile = unnamed;
            EXPECT_EQ(FileCopier::copyItem(source, target, options, {}), c.outcome);
            const bool replaced = c.outcome == Outcome::copied;
            if (replaced && !c.sourceIsFolder)
                EXPECT_EQ(readCopierFile(target), QByteArray("new"));
            // After a replacement the target has the source's kind, otherwise it keeps its own.
            // For "file onto folder, replace" the outcome is copied and the source is a file, so
            // isDir() must be false.
            EXPECT_EQ(QFileInfo(target).isDir(), replaced ? c.sourceIsFolder : c.targetIsFolder);
            if (!replaced && !c.targetIsFolder)
                EXPECT_EQ(readCopierFile(target), QByteArray("old"));
            EXPECT_FALSE(hasCopierLeftovers(dir.filePath("out")));
        }
    }

    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(writeCopierFile(dir.filePath("self"), "mine"));
    FileCopier::ItemOptions replace;
    replace.replace = true;
    // Source and target are the same file here. Replacing would put the only copy at risk, so the
    // answer is exists although replace is set.
    EXPECT_EQ(FileCopier::copyItem(dir.filePath("self"), dir.filePath("self"), replace, {}), Outcome::exists);
    EXPECT_EQ(readCopierFile(dir.filePath("self")), QByteArray("mine"));
}

TEST(fileCopier, aFailedStoppedOrOvertakenCopyLeavesNothingAndKeepsWhatWasThere)
{
    for (const bool unnamed : { true, false }) {
        tavrintest::BuildTreeTempDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
        ASSERT_TRUE(writeCopierFile(dir.filePath("big"), QByteArray(3 * int(FileCopier::chunkBytes), 'b')));
        // One interrupted copy: how it is disturbed, by hook or by progress, and the outcome and
        // errno it must end with.
        struct run {
            const char* name;
            FileCopier::WriteHook hook;
            FileCopier::ItemProgress progress;
            Outcome outcome;
            int error;
        };
        const QString target = dir.filePath("out/big");
        // The hook returns 0 to go on or an errno to make the write fail, here ENOSPC once some
        // bytes are written. The second run stops through its progress callback as soon as a whole
        // chunk is copied. The third puts another file under the name during the copy, after any
        // check made at the start, so it must be caught when the finished copy gets its name.
        const QList<run> runs {
            { "a full disk", [](qint64 written) { return written > 0 ? ENOSPC : 0; }, {}, Outcome::failed, ENOSPC },
            { "a stop", {}, [](qint64 copied) { return copied < FileCopier::chunkBytes; }, Outcome::stopped, 0 },
            { "the name taken meanwhile",
                [&](qint64 written) {
                    if (written > 0 && !QFileInfo::exists(target))
                        writeCopierFile(target, "theirs");
                    return 0;
                },
                {}, Outcome::exists, EEXIST },
        };
        for (const run& r : runs) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(r.name).arg(unnamed).toStdString());
            // The last run leaves its file under the target name. Removing it first keeps the runs
            // independent of their order, and each copy starts with the name free.
            QFile::remove(target);
            FileCopier::ItemOptions options;
            options.unnamedTemporaryFile = unnamed;
            options.writeHook = r.hook;
            int error = 0;
            EXPECT_EQ(FileCopier::copyItem(dir.filePath("big"), target, options, r.progress, &error), r.outcome);
            EXPECT_EQ(error, r.error);
            // Only the file put there by the hook may remain; the other two runs must leave the
            // folder wholly empty, hidden files included.
            EXPECT_EQ(copierFolderEntries(dir.filePath("out")),
                r.outcome == Outcome::exists ? QStringList { "big" } : QStringList {});
            if (r.outcome == Outcome::exists)
                EXPECT_EQ(readCopierFile(target), QByteArray("theirs"));
        }
    }
}

TEST(fileCopier, socketsAreSkipped)
{
    tavrintest::BuildTreeTempDir dir;
    // The name is kept to one letter because a socket address holds only a short path.
    const QString path = dir.filePath("s");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address { };
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Refusing equality as well leaves room for the closing zero byte: where sun_path holds 108
    // bytes, as on Linux, a path of 107 fits and one of 108 does not.
    if (encoded.size() >= qsizetype(sizeof address.sun_path)) {
        ::close(fd);
        GTEST_SKIP() << "the build tree's path is too long for a socket";
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    // bind() is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Skipped is an outcome of its own, neither a failure nor a copy.
    EXPECT_EQ(FileCopier::copyItem(path, dir.filePath("copy"), {}, {}), Outcome::skipped);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("copy")));
    ::close(fd);
}

// The child half of the crash test: copies the file named in the environment and blocks once a
// few steps are written, after saying so on its output, until it is killed.
TEST(fileCopierChild, copiesUntilKilled)
{
    // Without the variable, as in an ordinary run of the whole program, this test skips itself and
    // does not block.
    const QByteArray job = qgetenv("TAVRIN_COPIER_CHILD");
    if (job.isEmpty())
        GTEST_SKIP() << "runs only as the crash test's child";
    // Source, target and "1" or "0" for the unnamed file, separated by '|'. A path with that
    // character in it would give more than three parts and fail the next check.
    const QList<QByteArray> parts = job.split('|');
    ASSERT_EQ(parts.size(), 3);
    FileCopier::ItemOptions options;
    options.unnamedTemporaryFile = parts.at(2) == "1";
    options.writeHook = [](qint64 written) {
        // Holding after four chunks means the temporary file already has data while the copy is
        // still unfinished.
        if (written >= 4 * FileCopier::chunkBytes) {
            std::fputs("copying\n", stdout);
            // Output to a pipe is buffered in blocks, so without the flush the parent would wait
            // for a line that never leaves the child.
            std::fflush(stdout);
            // pause() returns after a handled signal, hence the loop; only the parent's kill is
            // meant to end it.
            for (;;)
                ::pause();
        }
        return 0;
    };
    FileCopier::copyItem(QFile::decodeName(parts.at(0)), QFile::decodeName(parts.at(1)), options, {});
    // Reached only if copyItem returned, which means the hook never held it and the parent's test
    // would prove nothing.
    FAIL() << "the copy was not held";
}

TEST(fileCopier, aKilledCopyLeavesNothingUnderTheName)
{
    for (const bool unnamed : { true, false }) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "hidden part file");
        tavrintest::BuildTreeTempDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
        {
            // The inner block closes the file before the child reads it. Eight chunks are really
            // written, so the child's hold after four falls within true data; the resize then sets
            // the length to 200,000,000 bytes without writing the rest.
            QFile big(dir.filePath("big"));
            ASSERT_TRUE(big.open(QIODevice::WriteOnly));
            ASSERT_TRUE(big.write(QByteArray(int(8 * FileCopier::chunkBytes), 'k')));
            ASSERT_TRUE(big.resize(200 * 1000 * 1000));
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            "TAVRIN_COPIER_CHILD", dir.filePath("big") + "|" + dir.filePath("out/big") + "|" + (unnamed ? "1" : "0"));
        child.setProcessEnvironment(environment);
        // Starts this same test program with a filter that lets only the child half run.
        child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=fileCopierChild.*" });
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray said;
        // The output may come in pieces and begins with the test framework's own lines, so it is
        // gathered until the word appears. The state check ends the loop if the child exits early,
        // and the assertion below then shows what it said.
        while (!said.contains("copying\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(60000);
            said += child.readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains("copying\n")) << said.constData();
        // kill() sends SIGKILL, which cannot be caught, so no destructor or cleanup code runs in
        // the child.
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        const QStringList left = copierFolderEntries(dir.filePath("out"));
        EXPECT_FALSE(left.contains("big"));
        // An unnamed file has no folder entry and the kernel frees it with the process, so nothing
        // is left. A part file does stay behind, but only one, under the known prefix by which it
        // can be recognised.
        if (unnamed) {
            EXPECT_TRUE(left.isEmpty()) << left.join(',').toStdString();
        } else {
            ASSERT_EQ(left.size(), 1);
            EXPECT_TRUE(left.first().startsWith(FileCopier::temporaryPrefix()));
        }
    }
}
