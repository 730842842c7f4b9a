/*
 * Checks two ways of saving bytes: writeNewFile, which turns a suggested name into a file that did
 * not exist before, and writeFileReplacing, which swaps the file at a given path. The tests plant
 * files, folders and links in a temporary folder, call the function, and then list the folders as
 * well as reading the files. The listing is what shows that nothing escaped the target folder and
 * that no temporary file remained. Files are planted and read back with small helpers that do not
 * use the functions under test.
 */
#include "platform/WriteNewFile.h"

#include "platform/TempFolder.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison
// fails visibly in both cases.
QByteArray writeNewFileTestRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeNewFileTestWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and System bring in dot files and dangling links, which a plain listing would leave out.
QStringList writeNewFileTestEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(WriteNewFileTest, everyNameBecomesOneNewFileInsideTheFolder)
{
    struct nameCase {
        QString name;
        QString expected;
    };
    // 296 letters and ".png" make 300 bytes. The expected name keeps the extension and cuts the
    // base to 251, so 251 + 4 = 255.
    const QString longBase = QString(296, QLatin1Char('n'));
    // Slashes and the zero character become "_" while dots stay, so "../../x.jpg" turns into
    // ".._.._x.jpg" and can no longer climb. Names made only of dots would mean a folder, so "."
    // and ".." become "_" and "__". A null and an empty name both give "_".
    const nameCase cases[] = {
        { QStringLiteral("page.jpg"), QStringLiteral("page.jpg") },
        { QStringLiteral("../../x.jpg"), QStringLiteral(".._.._x.jpg") },
        { QStringLiteral("/etc/passwd"), QStringLiteral("_etc_passwd") },
        { QStringLiteral("a/b.png"), QStringLiteral("a_b.png") },
        { QString(), QStringLiteral("_") },
        { QStringLiteral(""), QStringLiteral("_") },
        { QStringLiteral("."), QStringLiteral("_") },
        { QStringLiteral(".."), QStringLiteral("__") },
        { QStringLiteral("nul") + QChar(0) + QStringLiteral("x.png"), QStringLiteral("nul_x.png") },
        { longBase + QStringLiteral(".png"), QString(251, QLatin1Char('n')) + QStringLiteral(".png") },
    };
    for (const nameCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        tavrintest::BuildTreeTempDir outer;
        // Two levels deep on purpose: a name that climbed one or two folders would land in "drop"
        // or in the outer folder, and both are listed below.
        const QString folder = outer.filePath(QStringLiteral("drop/inner"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Starts at a value that is not success, so the check proves that the call sets it to 0.
        int error = -1;
        const QString written = platform::writeNewFile(folder, c.name, "bytes", &error);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(written, folder + QLatin1Char('/') + c.expected);
        // Compares the real parent folder with links resolved, which the text comparison above
        // cannot do.
        EXPECT_EQ(QFileInfo(written).canonicalPath(), QFileInfo(folder).canonicalFilePath());
        EXPECT_EQ(writeNewFileTestRead(written), "bytes");
        // One file, inside the folder; nothing above it and no temporary file.
        EXPECT_EQ(writeNewFileTestEntries(folder), QStringList { c.expected });
        EXPECT_EQ(writeNewFileTestEntries(outer.filePath(QStringLiteral("drop"))), QStringList { "inner" });
        EXPECT_EQ(writeNewFileTestEntries(outer.path()), QStringList { "drop" });
    }
}

TEST(WriteNewFileTest, takenNamesAreNumberedAndNothingIsReplacedOrFollowed)
{
    tavrintest::BuildTreeTempDir dir;
    const QString folder = dir.filePath(QStringLiteral("shelf"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(writeNewFileTestWrite(folder + QStringLiteral("/page.jpg"), "first"));
    ASSERT_TRUE(writeNewFileTestWrite(outside + QStringLiteral("/target.jpg"), "outside"));
    // A link to a file and a dangling link, planted where the next names would go.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target.jpg"), folder + QStringLiteral("/linked.jpg")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/none.jpg"), folder + QStringLiteral("/dangling.jpg")));

    struct takenCase {
        QString name;
        QString expected;
    };
    // The rows share one folder and depend on their order: "page.jpg" exists already, so the first
    // row gets number 2 and the second number 3. A leading dot does not start an extension, so the
    // number goes after ".hidden" as a whole.
    const takenCase cases[] = {
        { QStringLiteral("page.jpg"), QStringLiteral("page 2.jpg") },
        { QStringLiteral("page.jpg"), QStringLiteral("page 3.jpg") },
        { QStringLiteral("linked.jpg"), QStringLiteral("linked 2.jpg") },
        { QStringLiteral("dangling.jpg"), QStringLiteral("dangling 2.jpg") },
        { QStringLiteral(".hidden"), QStringLiteral(".hidden") },
        { QStringLiteral(".hidden"), QStringLiteral(".hidden 2") },
        { QStringLiteral("plain"), QStringLiteral("plain") },
        { QStringLiteral("plain"), QStringLiteral("plain 2") },
    };
    for (const takenCase& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The expected name also serves as the content, so each file holds different bytes and a
        // mix-up would show.
        const QString written = platform::writeNewFile(folder, c.name, c.expected.toUtf8());
        EXPECT_EQ(written, folder + QLatin1Char('/') + c.expected);
        EXPECT_EQ(writeNewFileTestRead(written), c.expected.toUtf8());
    }
    EXPECT_EQ(writeNewFileTestRead(folder + QStringLiteral("/page.jpg")), "first");
    EXPECT_EQ(writeNewFileTestRead(outside + QStringLiteral("/target.jpg")), "outside");
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/linked.jpg")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/dangling.jpg")).isSymLink());
    // Creating "dangling.jpg" through the link would have made this file. The name counts as taken
    // even though its target does not exist.
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/none.jpg")));
    EXPECT_EQ(writeNewFileTestEntries(outside), QStringList { "target.jpg" });
    // Three entries were planted, the page and two links, and each of the eight rows adds one: 11
    // in all.
    EXPECT_EQ(writeNewFileTestEntries(folder).size(), 3 + qsizetype(std::size(cases)));
}

TEST(WriteNewFileTest, candidateNamesKeepTheExtensionWithinTheNameLimit)
{
    // The first attempt is the name itself; numbers appear from 2 on. Only the part after the last
    // dot is the extension, so "a.b" is the base.
    EXPECT_EQ(platform::writeNewFileCandidateName(QStringLiteral("a.b.jpg"), 1), QStringLiteral("a.b.jpg"));
    EXPECT_EQ(platform::writeNewFileCandidateName(QStringLiteral("a.b.jpg"), 7), QStringLiteral("a.b 7.jpg"));
    // The name is already 255 bytes long. " 1000" needs five more, so the base shrinks from 251 to
    // 246 letters: 246 + 5 + 4 = 255.
    const QString longName = QString(251, QLatin1Char('n')) + QStringLiteral(".png");
    const QString numbered = platform::writeNewFileCandidateName(longName, 1000);
    EXPECT_EQ(numbered.toUtf8().size(), platform::TempFolder::maxNameBytes);
    EXPECT_TRUE(numbered.endsWith(QStringLiteral(" 1000.png")));
}

TEST(WriteNewFileTest, failuresWriteNothingAndLeaveNoTemporaryFile)
{
    tavrintest::BuildTreeTempDir dir;
    const QString notFolder = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeNewFileTestWrite(notFolder, "keep"));
    struct failureCase {
        const char* what;
        QString folder;
        int error;
    };
    const failureCase cases[] = {
        { "folder is a file", notFolder, ENOTDIR },
        { "missing folder", dir.filePath(QStringLiteral("none")), ENOENT },
        { "no folder", QString(), ENOENT },
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        // Failure is told by a null string, which is stricter than an empty one, and the error
        // number gives the cause.
        EXPECT_TRUE(platform::writeNewFile(c.folder, QStringLiteral("x.jpg"), "bytes", &error).isNull());
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(writeNewFileTestRead(notFolder), "keep");
    EXPECT_EQ(writeNewFileTestEntries(dir.path()), QStringList { "file" });

    // Every name taken: nothing written, the temporary file removed.
    const QString full = dir.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    // Takes the names from the same function for attempts 1 up to and including the maximum, so
    // the writer finds no free one.
    for (int attempt = 1; attempt <= platform::writeNewFileMaxNames; ++attempt)
        ASSERT_TRUE(
            writeNewFileTestWrite(full + QLatin1Char('/') + platform::writeNewFileCandidateName(QStringLiteral("p.jpg"), attempt), "x"));
    int error = 0;
    EXPECT_TRUE(platform::writeNewFile(full, QStringLiteral("p.jpg"), "bytes", &error).isNull());
    EXPECT_EQ(error, EEXIST);
    // The count matches the planted files exactly, so a temporary file left behind would make it
    // one too many.
    EXPECT_EQ(writeNewFileTestEntries(full).size(), platform::writeNewFileMaxNames);
}

TEST(WriteNewFileTest, replacingWriteSwapsTheWholeFileOrLeavesItAlone)
{
    tavrintest::BuildTreeTempDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.jpg"));
    const QString outside = dir.filePath(QStringLiteral("outside.jpg"));
    ASSERT_TRUE(writeNewFileTestWrite(path, "old"));
    ASSERT_TRUE(writeNewFileTestWrite(outside, "outside"));

    // The path is taken here, but unlike writeNewFile this function replaces the file and does not
    // look for a numbered name.
    EXPECT_TRUE(platform::writeFileReplacing(path, "new bytes"));
    EXPECT_EQ(writeNewFileTestRead(path), "new bytes");

    // A link at the path is replaced as a link; its target stays as it was.
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    ASSERT_TRUE(QFile::link(outside, link));
    EXPECT_TRUE(platform::writeFileReplacing(link, "through"));
    // The link has become a regular file. Had the write followed it, "outside" would have been
    // overwritten.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(writeNewFileTestRead(outside), "outside");

    // A path under a file, and a folder in the way: false, nothing changed, no temporary file.
    int error = 0;
    // "saved.jpg" is a file, so nothing can be created below it.
    EXPECT_FALSE(platform::writeFileReplacing(path + QStringLiteral("/x.jpg"), "bytes", &error));
    EXPECT_NE(error, 0);
    // A folder holds the wanted name, and a file cannot take the place of a folder.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder.jpg"))));
    EXPECT_FALSE(platform::writeFileReplacing(dir.filePath(QStringLiteral("folder.jpg")), "bytes", &error));
    EXPECT_NE(error, 0);
    // Called without an error pointer, so that argument is optional; an empty path is a plain
    // failure.
    EXPECT_FALSE(platform::writeFileReplacing(QString(), "bytes"));
    EXPECT_EQ(writeNewFileTestRead(path), "new bytes");
    // The full listing covers all the calls above at once: a temporary file from one of the failed
    // writes would appear as an extra name.
    EXPECT_EQ(writeNewFileTestEntries(dir.path()),
        (QStringList { "folder.jpg", "link.jpg", "outside.jpg", "saved.jpg" }));
}

} // namespace
