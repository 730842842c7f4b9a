#include "platform/RenameNoReplace.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <unistd.h>

namespace {

bool renameTestWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray renameTestRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList renameTestEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

using renameFunction = std::function<int(const QString&, const QString&)>;

struct renameImplementation {
    const char* name;
    renameFunction rename;
};

const renameImplementation renameImplementations[] = {
    { "atomic", platform::renameNoReplace },
    { "look then rename", platform::renameNoReplaceByTest },
};

TEST(RenameNoReplaceTest, renamesToAFreeNameAndNeverReplaces)
{
    for (const renameImplementation& impl : renameImplementations) {
        SCOPED_TRACE(impl.name);
        tavrintest::BuildTreeTempDir dir;
        const QString a = dir.filePath(QStringLiteral("Story.zip"));
        const QString b = dir.filePath(QStringLiteral("[Writer A] Story.zip"));
        const QString taken = dir.filePath(QStringLiteral("Taken.zip"));
        const QString folder = dir.filePath(QStringLiteral("Folder"));
        ASSERT_TRUE(renameTestWrite(a, "first"));
        ASSERT_TRUE(renameTestWrite(taken, "second"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));

        // A free name: the entry moves with its content.
        EXPECT_EQ(impl.rename(a, b), 0);
        EXPECT_FALSE(QFileInfo::exists(a));
        EXPECT_EQ(renameTestRead(b), "first");

        // An existing file is never replaced; both stay as they were.
        EXPECT_EQ(impl.rename(b, taken), EEXIST);
        EXPECT_EQ(renameTestRead(b), "first");
        EXPECT_EQ(renameTestRead(taken), "second");

        // A dangling link in the way counts as taken, and is not followed.
        const QString link = dir.filePath(QStringLiteral("Link.zip"));
        ASSERT_EQ(::symlink("nowhere", QFile::encodeName(link).constData()), 0);
        EXPECT_EQ(impl.rename(b, link), EEXIST);
        EXPECT_EQ(QFileInfo(link).symLinkTarget().section(QLatin1Char('/'), -1), QStringLiteral("nowhere"));
        EXPECT_EQ(renameTestRead(b), "first");

        // A folder in the way, and a folder renamed with its content.
        EXPECT_EQ(impl.rename(taken, folder), EEXIST);
        EXPECT_EQ(impl.rename(folder, dir.filePath(QStringLiteral("Folder 2"))), 0);
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Folder 2/inner"))).isDir());

        // A source that is not there.
        EXPECT_EQ(impl.rename(dir.filePath(QStringLiteral("Gone.zip")), dir.filePath(QStringLiteral("New.zip"))),
            ENOENT);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("New.zip"))));
        // Empty paths are refused.
        EXPECT_NE(impl.rename(QString(), b), 0);
        EXPECT_NE(impl.rename(b, QString()), 0);
        EXPECT_EQ(renameTestRead(b), "first");

        EXPECT_EQ(renameTestEntries(dir.path()),
            (QStringList { QStringLiteral("Folder 2"), QStringLiteral("Link.zip"), QStringLiteral("Taken.zip"),
                QStringLiteral("[Writer A] Story.zip") }));
    }
}

TEST(RenameNoReplaceTest, letterCaseChangesAndNamesThatShareAFile)
{
    tavrintest::BuildTreeTempDir dir;
    const QString lower = dir.filePath(QStringLiteral("story.zip"));
    const QString upper = dir.filePath(QStringLiteral("Story.zip"));
    ASSERT_TRUE(renameTestWrite(lower, "book"));

    // On a file system that keeps case apart, a case-only change is an ordinary rename.
    EXPECT_EQ(platform::renameNoReplace(lower, upper), 0);
    EXPECT_EQ(renameTestEntries(dir.path()), QStringList { QStringLiteral("Story.zip") });

    // The same name: nothing to do, nothing lost.
    EXPECT_EQ(platform::renameNoReplace(upper, upper), 0);
    EXPECT_EQ(renameTestRead(upper), "book");

    // Two names of one file (a hard link) that differ only in case are two entries here: the
    // rename through a free name finds the target taken, puts the file back and leaves no trace.
    const QString shouting = dir.filePath(QStringLiteral("STORY.zip"));
    ASSERT_EQ(::link(QFile::encodeName(upper).constData(), QFile::encodeName(shouting).constData()), 0);
    EXPECT_EQ(platform::renameNoReplace(upper, shouting), EEXIST);
    EXPECT_EQ(renameTestEntries(dir.path()), (QStringList { QStringLiteral("STORY.zip"), QStringLiteral("Story.zip") }));
    EXPECT_EQ(renameTestRead(upper), "book");
    EXPECT_EQ(renameTestRead(shouting), "book");

    // Other names of one file are never merged either.
    const QString other = dir.filePath(QStringLiteral("Other.zip"));
    ASSERT_EQ(::link(QFile::encodeName(upper).constData(), QFile::encodeName(other).constData()), 0);
    EXPECT_EQ(platform::renameNoReplace(upper, other), EEXIST);
    EXPECT_EQ(renameTestEntries(dir.path()).size(), 3);
}

} // namespace

TEST(renameReplacing, theOldEntryGoesOnlyOnceTheNewOneIsInPlace)
{
    struct replacement {
        const char* name;
        bool fromIsFolder;
        bool toIsFolder;
        bool fromExists;
        int error;
    };
    const QList<replacement> cases {
        { "file over file", false, false, true, 0 },
        { "folder over file", true, false, true, 0 },
        { "file over a full folder", false, true, true, 0 },
        { "folder over a full folder", true, true, true, 0 },
        { "a missing source changes nothing", false, true, false, ENOENT },
    };
    for (const replacement& c : cases) {
        SCOPED_TRACE(c.name);
        tavrintest::BuildTreeTempDir dir;
        const QString from = dir.filePath("from");
        const QString to = dir.filePath("to");
        if (c.fromExists)
            ASSERT_TRUE(c.fromIsFolder ? QDir().mkpath(from + "/new") : renameTestWrite(from, "new"));
        ASSERT_TRUE(c.toIsFolder ? QDir().mkpath(to + "/old/deeper") : renameTestWrite(to, "old"));
        // A link inside the old entry: removing it must leave what it points to.
        ASSERT_TRUE(renameTestWrite(dir.filePath("outside"), "keep"));
        if (c.toIsFolder)
            ASSERT_TRUE(QFile::link(dir.filePath("outside"), to + "/old/link"));
        bool oldRemoved = false;
        EXPECT_EQ(platform::renameReplacing(from, to, &oldRemoved), c.error);
        EXPECT_EQ(renameTestRead(dir.filePath("outside")), QByteArray("keep"));
        if (c.error != 0) {
            EXPECT_TRUE(QFileInfo::exists(to + "/old/deeper"));
            continue;
        }
        EXPECT_TRUE(oldRemoved);
        EXPECT_EQ(renameTestEntries(dir.path()), (QStringList { "outside", "to" }));
        if (c.fromIsFolder)
            EXPECT_EQ(renameTestEntries(to), QStringList { "new" });
        else
            EXPECT_EQ(renameTestRead(to), QByteArray("new"));
    }
}
