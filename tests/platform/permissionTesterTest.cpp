/*
 * Checks the permission tester against real files and folders whose modes are changed on disk,
 * because its answers have to agree with what the file system allows.
 */
#include "platform/PermissionTester.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::SystemPermissionTester;

namespace {

TEST(PermissionTesterTest, levelsOnRealFiles)
{
    tavrintest::BuildTreeTempDir dir;
    const QString file = dir.filePath(QStringLiteral("a.cbz"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    SystemPermissionTester tester;
    // The same file passes at levels 0, 1 and 2, while a missing path and an empty one fail at
    // each. The level 7 below is refused even for that file.
    for (int level = 0; level <= 2; ++level) {
        EXPECT_TRUE(tester.passes(file, level)) << level;
        EXPECT_FALSE(tester.passes(dir.filePath(QStringLiteral("missing")), level)) << level;
        EXPECT_FALSE(tester.passes(QString(), level)) << level;
    }
    EXPECT_FALSE(tester.passes(file, 7));
    EXPECT_FALSE(tester.isDeletableFileAtPath(QStringLiteral("/")));
}

TEST(PermissionTesterTest, folderRulesForDeletion)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    tavrintest::BuildTreeTempDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString file = locked + QStringLiteral("/a.cbz");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    SystemPermissionTester tester;
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    // The file keeps its own mode, so it is still writable, but deleting it changes the folder,
    // which is now read-only. The checks are EXPECT so that the last chmod is reached and the
    // folder can be removed.
    EXPECT_TRUE(tester.isWritableFileAtPath(file));
    EXPECT_FALSE(tester.isDeletableFileAtPath(file));
    ::chmod(QFile::encodeName(locked).constData(), 0000);
    EXPECT_FALSE(tester.isReadableFileAtPath(file));
    EXPECT_FALSE(tester.isReadableFileAtPath(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

} // namespace
