/*
 * Checks how fileHandler::hasCustomIconAtPath reads the custom icon bit from extended attributes.
 * Two helpers build the raw records, a bare FinderInfo and one wrapped in an AfpInfo stream, and
 * the fixture writes them to a real temporary file. The tests then cover flag values, damaged
 * records, folders, links and unusable paths.
 */
#include "fileHandler.h"

#include "platform/FinderInfo.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr const char* finderInfoName = "user.com.apple.FinderInfo";
constexpr const char* afpInfoName = "user.DosStream.AFP_AfpInfo:$DATA";

// Stores the flags high byte first: 0x0400 becomes the bytes 04 00.
QByteArray finderInfoWithFlags(quint16 flags)
{
    QByteArray record(platform::finderInfoSize, '\0');
    record.replace(0, 8, "TYPECRTR");
    record[platform::finderFlagsOffset] = char(flags >> 8);
    record[platform::finderFlagsOffset + 1] = char(flags & 0xFF);
    return record;
}

// A file server's AfpInfo stream: magic, version, reserved, backup time, then the FinderInfo.
QByteArray afpInfoWithFlags(quint16 flags, const QByteArray& magic = QByteArray("AFP\0", 4))
{
    // The header takes 4 + 4 + 8 = 16 bytes before the Finder record, and zeros fill the rest up
    // to 60. Explicit lengths are needed because the literals contain zero bytes, where a plain
    // conversion would stop.
    QByteArray info = magic + QByteArray("\x00\x01\x00\x00", 4) + QByteArray(8, '\0') + finderInfoWithFlags(flags);
    info += QByteArray(60 - info.size(), '\0');
    return info;
}

class FileHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir.filePath("page.cbz");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        f.close();
        // Tries one attribute first: ENOTSUP skips the test, while any other error fails it, so a
        // real fault is not hidden as a skip.
        if (::setxattr(QFile::encodeName(file).constData(), "user.tavrin.probe", "1", 1, 0) != 0) {
            if (errno == ENOTSUP)
                GTEST_SKIP() << "the build tree's file system keeps no user extended attributes";
            FAIL() << "setxattr: " << errno;
        }
    }

    // A failed ASSERT returns from this helper only; the test is marked as failed but its body
    // goes on.
    static void setAttribute(const QString& path, const char* name, const QByteArray& value)
    {
        ASSERT_EQ(::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0), 0)
            << name;
    }

    // Expects the attribute to exist, since removexattr reports an error for a missing one.
    static void removeAttribute(const QString& path, const char* name)
    {
        ASSERT_EQ(::removexattr(QFile::encodeName(path).constData(), name), 0) << name;
    }

    tavrintest::BuildTreeTempDir dir;
    QString file;
};

} // namespace

TEST_F(FileHandlerTest, CustomIconBitOfBothRecordForms)
{
    struct Case {
        const char* attribute;
        QByteArray value;
        bool hasIcon;
    };
    // 0x4400 sets the icon bit beside another one, so the flags must be masked, not compared
    // whole. 0x0004 is what 0x0400 would look like with its bytes swapped. One extra byte after
    // the 60 is accepted, but the streams cut to 10 and 40 bytes are refused, as is a wrong magic
    // of the right length.
    const Case cases[] = {
        { finderInfoName, finderInfoWithFlags(0x0400), true },
        { finderInfoName, finderInfoWithFlags(0x4400), true },
        { finderInfoName, finderInfoWithFlags(0x4000), false }, // only the invisible bit
        { finderInfoName, finderInfoWithFlags(0x0004), false }, // the other byte of the word
        { finderInfoName, finderInfoWithFlags(0x0400).left(10), false },
        { afpInfoName, afpInfoWithFlags(0x0400), true },
        { afpInfoName, afpInfoWithFlags(0x0400) + QByteArray(1, '\0'), true },
        { afpInfoName, afpInfoWithFlags(0x4000), false },
        { afpInfoName, afpInfoWithFlags(0x0400, "XYZ!"), false },
        { afpInfoName, afpInfoWithFlags(0x0400).left(40), false },
    };
    // Each case removes its attribute before the next, so a record of one form cannot answer for
    // the other.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + c.value.toHex().toStdString());
        setAttribute(file, c.attribute, c.value);
        EXPECT_EQ(fileHandler::hasCustomIconAtPath(file), c.hasIcon);
        removeAttribute(file, c.attribute);
        // Nothing is cached: without the record the answer is NO at once.
        EXPECT_FALSE(fileHandler::hasCustomIconAtPath(file));
    }
}

TEST_F(FileHandlerTest, FoldersLinksAndMissingPaths)
{
    const QString folder = dir.filePath("Comics");
    ASSERT_TRUE(QDir().mkpath(folder));
    setAttribute(folder, finderInfoName, finderInfoWithFlags(0x0400));
    EXPECT_TRUE(fileHandler::hasCustomIconAtPath(folder));

    // A link answers for what it points to.
    setAttribute(file, finderInfoName, finderInfoWithFlags(0x0400));
    const QString link = dir.filePath("link.cbz");
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_TRUE(fileHandler::hasCustomIconAtPath(link));

    // The record itself comes back whole.
    const auto record = platform::finderInfo(file);
    ASSERT_TRUE(record.has_value());
    // Compares every byte, including the type and creator text, not just the flags.
    EXPECT_EQ(*record, finderInfoWithFlags(0x0400));

    EXPECT_FALSE(fileHandler::hasCustomIconAtPath(dir.filePath("missing.cbz")));
    EXPECT_FALSE(fileHandler::hasCustomIconAtPath(QString()));
    EXPECT_FALSE(fileHandler::hasCustomIconAtPath(QStringLiteral("")));
    // The file before the embedded NUL has the icon bit set at this point, so a lookup that cut
    // the path there would wrongly answer true.
    EXPECT_FALSE(fileHandler::hasCustomIconAtPath(file + QChar(0) + "x"));
    EXPECT_FALSE(platform::finderInfo(dir.filePath("missing.cbz")).has_value());
}
