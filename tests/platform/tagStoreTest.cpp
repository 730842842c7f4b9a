#include "platform/TagStore.h"
#include "platform/Xattr.h"
#include "testHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

using platform::TagStore;
using platform::XattrTagStore;

namespace {

// Skips the calling test when the folder's file system keeps no user attributes.
bool userAttributesWork(const QString& file)
{
    int error = 0;
    if (platform::Xattr::set(file, "user.tavrin.probe", "1", &error))
        return platform::Xattr::remove(file, "user.tavrin.probe");
    return error != ENOTSUP && error != EOPNOTSUPP;
}

QString makeFile(const tavrintest::BuildTreeTempDir& dir, const QString& name)
{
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
    const Case cases[] = {
        { "", QStringList() },
        { "Red", QStringList { "Red" } },
        { "Red,,Blue,", QStringList { "Red", "Blue" } },
        { " spaced ,\xE2\x9C\xAD", QStringList { " spaced ", QString(QChar(0x272D)) } },
        { "ok,\xFF\xFE", std::nullopt },
        { QByteArray(TagStore::maxValueSize + 1, 'a'), std::nullopt },
    };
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
    EXPECT_EQ(store.read(file), QStringList());
    ASSERT_TRUE(store.write(file, { "Red", "work item", "\u272D\u272D" }));
    EXPECT_EQ(platform::Xattr::get(file, TagStore::attributeName, 1024),
        QByteArray("Red,work item,\xE2\x9C\xAD\xE2\x9C\xAD"));
    EXPECT_EQ(store.read(file), (QStringList { "Red", "work item", "\u272D\u272D" }));
    ASSERT_TRUE(store.write(file, {}));
    int error = 0;
    EXPECT_FALSE(platform::Xattr::get(file, TagStore::attributeName, 1024, &error).has_value());
    EXPECT_EQ(error, ENODATA);
}

TEST(TagStoreTest, foreignValuesReadAsUnreadable)
{
    tavrintest::BuildTreeTempDir dir;
    const QString file = makeFile(dir, QStringLiteral("foreign.cbz"));
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes here";
    XattrTagStore store;
    ASSERT_TRUE(platform::Xattr::set(file, TagStore::attributeName, "Red,\xC3\x28"));
    EXPECT_FALSE(store.read(file).has_value());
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
    EXPECT_FALSE(platform::Xattr::get(file, TagStore::attributeName, 1000, &error).has_value());
    EXPECT_EQ(error, E2BIG);
    EXPECT_EQ(platform::Xattr::get(file, TagStore::attributeName, 2000), value);
    // The store's own cap only matters on file systems that hold values above it.
    const QByteArray big(TagStore::maxValueSize + 1, 'b');
    if (!platform::Xattr::set(file, TagStore::attributeName, big))
        return;
    EXPECT_FALSE(XattrTagStore().read(file).has_value());
    EXPECT_EQ(platform::Xattr::get(file, TagStore::attributeName, big.size()), big);
}

} // namespace
