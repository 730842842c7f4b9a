/*
 * Checks how tags are kept in a file's extended attribute as comma-separated UTF-8 text. The tests
 * go through the store for tags and through Xattr for the raw bytes, so each side verifies the
 * other. An empty list means the file has no tags, while nullopt means the value or the file could
 * not be read. Where the file system has no user attributes, the tests that need them skip.
 */
#include "platform/TagStore.h"
#include "platform/Xattr.h"
#include "testHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

using platform::TagStore;
using platform::XattrTagStore;

namespace {

// Skips the calling test when the folder's file system keeps no user attributes.
bool userAttributesWork(const QString& file)
{
    int error = 0;
    // The probe attribute is removed again, so the test starts with a file without attributes.
    if (platform::Xattr::set(file, "user.tavrin.probe", "1", &error))
        return platform::Xattr::remove(file, "user.tavrin.probe");
    // Only "not supported" counts as a reason to skip. Any other error returns true, so the test
    // runs and shows the failure.
    return error != ENOTSUP && error != EOPNOTSUPP;
}

QString makeFile(const tavrintest::BuildTreeTempDir& dir, const QString& name)
{
    // The file is closed when f goes out of scope, so it is on disk once the path is returned.
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return f.fileName();
}

TEST(TagStoreTest, parsesCommaSeparatedNames)
{
    struct Case {
        QByteArray value;
        std::optional<QStringList> tags;
    };
    // Empty parts are dropped, but spaces belong to the name. A single bad byte rejects the whole
    // value, including the readable "ok" before it, and so does a length one byte over the cap.
    const Case cases[] = {
        { "", QStringList() },
        { "Red", QStringList { "Red" } },
        { "Red,,Blue,", QStringList { "Red", "Blue" } },
        { " spaced ,\xE2\x9C\xAD", QStringList { " spaced ", QString(QChar(0x272D)) } },
        { "ok,\xFF\xFE", std::nullopt },
        { QByteArray(TagStore::maxValueSize + 1, 'a'), std::nullopt },
    };
    // The message shows the first 20 bytes, as the last value is huge.
    for (const Case& c : cases)
        EXPECT_EQ(TagStore::parseValue(c.value), c.tags) << c.value.left(20).toStdString();
}

TEST(TagStoreTest, keepsOrderAndRemovesOnEmptyList)
{
    tavrintest::BuildTreeTempDir dir;
    const QString file = makeFile(dir, QStringLiteral("book.cbz"));
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes here";
    XattrTagStore store;
    // A file that was never tagged gives an empty list, not nullopt.
    EXPECT_EQ(store.read(file), QStringList());
    ASSERT_TRUE(store.write(file, { "Red", "work item", "\u272D\u272D" }));
    // Reads the raw bytes to pin the stored form: commas without spaces around them, and three
    // bytes for each U+272D.
    EXPECT_EQ(platform::Xattr::get(file, TagStore::attributeName, 1024),
        QByteArray("Red,work item,\xE2\x9C\xAD\xE2\x9C\xAD"));
    EXPECT_EQ(store.read(file), (QStringList { "Red", "work item", "\u272D\u272D" }));
    ASSERT_TRUE(store.write(file, {}));
    int error = 0;
    EXPECT_FALSE(platform::Xattr::get(file, TagStore::attributeName, 1024, &error).has_value());
    // ENODATA shows that writing an empty list removed the attribute, rather than leaving one with
    // an empty value.
    EXPECT_EQ(error, ENODATA);
}

TEST(TagStoreTest, foreignValuesReadAsUnreadable)
{
    tavrintest::BuildTreeTempDir dir;
    const QString file = makeFile(dir, QStringLiteral("foreign.cbz"));
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes here";
    XattrTagStore store;
    // 0xC3 opens a two-byte character, but 0x28 cannot continue it.
    ASSERT_TRUE(platform::Xattr::set(file, TagStore::attributeName, "Red,\xC3\x28"));
    EXPECT_FALSE(store.read(file).has_value());
    // A missing file must also give nullopt, or it would look like an untagged one.
    EXPECT_FALSE(store.read(dir.filePath(QStringLiteral("missing"))).has_value());
}

TEST(TagStoreTest, oversizedValuesAreRefusedBeforeReading)
{
    tavrintest::BuildTreeTempDir dir;
    const QString file = makeFile(dir, QStringLiteral("big.cbz"));
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes here";
    const QByteArray value(2000, 'b');
    ASSERT_TRUE(platform::Xattr::set(file, TagStore::attributeName, value));
    int error = 0;
    // The limit is half the value's size, and the call must fail with E2BIG rather than return the
    // first 1000 bytes.
    EXPECT_FALSE(platform::Xattr::get(file, TagStore::attributeName, 1000, &error).has_value());
    EXPECT_EQ(error, E2BIG);
    // The limit is inclusive: a value of exactly 2000 bytes is returned whole.
    EXPECT_EQ(platform::Xattr::get(file, TagStore::attributeName, 2000), value);
}

// The kernel holds no attribute value above 64 KiB, which is the store's cap, so the largest value
// that can exist on disk is one of exactly that size: the store reads it whole. Most disk file systems
// keep far less per file; tmpfs keeps the full size, so the check runs in the first folder that does.
TEST(TagStoreTest, aValueOfTheCapsSizeReadsWhole)
{
    const QByteArray big(TagStore::maxValueSize, 'b');
    const QByteArray tooBig(TagStore::maxValueSize + 1, 'b');
    // The build tree first, then memory-backed folders.
    std::vector<std::unique_ptr<tavrintest::BuildTreeTempDir>> dirs;
    dirs.push_back(std::make_unique<tavrintest::BuildTreeTempDir>());
    for (const QString& root : { QStringLiteral("/dev/shm"), qEnvironmentVariable("XDG_RUNTIME_DIR") }) {
        // XDG_RUNTIME_DIR may be unset, which gives an empty name here.
        if (!root.isEmpty() && QFileInfo(root).isDir() && QFileInfo(root).isWritable())
            dirs.push_back(std::make_unique<tavrintest::BuildTreeTempDir>(root));
    }
    for (const auto& dir : dirs) {
        const QString file = makeFile(*dir, QStringLiteral("big.cbz"));
        // A refusal means that this file system keeps less per file, so the next folder is tried.
        if (!platform::Xattr::set(file, TagStore::attributeName, big))
            continue;
        const std::optional<QStringList> tags = XattrTagStore().read(file);
        ASSERT_TRUE(tags.has_value());
        // The value has no comma, so it is one single tag as long as the cap.
        EXPECT_EQ(*tags, QStringList { QString::fromLatin1(big) });
        int error = 0;
        EXPECT_FALSE(platform::Xattr::set(file, TagStore::attributeName, tooBig, &error));
        EXPECT_EQ(error, E2BIG);
        // One folder that holds the value is enough; the skip below is reached when none did.
        return;
    }
    GTEST_SKIP() << "no folder here keeps a 64 KiB user attribute (the build tree, /dev/shm, XDG_RUNTIME_DIR)";
}

} // namespace
