/*
 * Checks the file info cache, which maps a path to a file size, an image size and a count of
 * users, and the item type it stores. Storing a path leaves it with at least one user,
 * beginContentAccess adds one and a discount takes one away. An entry may expire only when its
 * count is zero and its lifetime has passed. Time comes from a clock the tests move by hand, so
 * expiry is tested to the second without waiting.
 */
#include "tasks/FBFileInfoCache.h"
#include "tasks/FBFileInfoCacheItem.h"
#include "tasks/FBThumbnail.h"

#include <gtest/gtest.h>

namespace {

class fileInfoCacheTest : public ::testing::Test {
protected:
    // The cache reads the time through a lambda that returns this member, so assigning to it moves
    // the cache's clock at once. The lifetime given to the cache is 60 seconds.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    FBFileInfoCache cache { 1, 60, [this] { return now; } };
    const QString path = QStringLiteral("/books/a.cbz");

    // Returns -1 when there is no entry, which keeps a missing entry apart from one with zero
    // users.
    qint64 usersOf(const QString& key)
    {
        const auto entry = cache.fileInfoForKey(key);
        return entry ? entry->usingCount() : -1;
    }
};

} // namespace

TEST_F(fileInfoCacheTest, unusedEntriesExpireUsedOnesNever)
{
    cache.setFileInfoWithFileSize(10, QSizeF(3, 4), path);
    // Storing counted one user, so this discount leaves the entry unused and free to expire;
    // "/books/used" keeps its user.
    cache.discountFileInfoForKey(path);
    cache.setFileInfoWithFileSize(20, QSizeF(), QStringLiteral("/books/used"));

    now = now.addSecs(60);
    EXPECT_EQ(cache.fileSizeForKey(path), 10);
    EXPECT_EQ(cache.imageSizeForKey(path), QSizeF(3, 4));

    // The limit is inclusive: the entry is still there at 60 seconds and gone at 61. The reads
    // made at 60 seconds did not extend its life.
    now = now.addSecs(1);
    EXPECT_EQ(cache.fileInfoForKey(path), nullptr);
    EXPECT_EQ(cache.fileSizeForKey(path), fileInfoSizeNotFound);
    EXPECT_EQ(cache.imageSizeForKey(path), QSizeF(0, 0));

    now = now.addSecs(3600);
    EXPECT_EQ(cache.fileSizeForKey(QStringLiteral("/books/used")), 20);
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(fileInfoCacheTest, storingKeepsTheUsersOfThePath)
{
    const struct {
        const char* name;
        int usersBefore; // -1: no entry
        qint64 usersAfter;
    } cases[] = { { "new path", -1, 1 }, { "no users", 0, 1 }, { "one user", 1, 1 }, { "three users", 3, 3 } };
    for (const auto& c : cases) {
        const QString key = QStringLiteral("/books/") + QString::fromLatin1(c.name);
        // Storing gives a new entry one user, so the discount first brings it to zero and the loop
        // then adds exactly usersBefore. The second store must leave the larger of that number and
        // one: 0 becomes 1, while 3 stays 3.
        if (c.usersBefore >= 0) {
            cache.setFileInfoWithFileSize(1, QSizeF(), key);
            cache.discountFileInfoForKey(key);
            for (int i = 0; i < c.usersBefore; ++i)
                cache.fileInfoForKey(key)->beginContentAccess();
        }
        cache.setFileInfoWithFileSize(2, QSizeF(5, 6), key);
        EXPECT_EQ(usersOf(key), c.usersAfter) << c.name;
        EXPECT_EQ(cache.fileSizeForKey(key), 2) << c.name;
    }
}

// The entry has two users before the rename, one from storing and one from beginContentAccess, and
// both move to the new key. Its date becomes the time of the rename, 30 seconds after the store,
// so its lifetime starts again. A second rename fails because the old key no longer has an entry.
TEST_F(fileInfoCacheTest, renameMovesValuesAndUsersWithAFreshDate)
{
    cache.setFileInfoWithFileSize(10, QSizeF(3, 4), path);
    cache.fileInfoForKey(path)->beginContentAccess();
    now = now.addSecs(30);
    const QString renamed = QStringLiteral("/books/b.cbz");
    EXPECT_TRUE(cache.renameFileInfoFromOldKey(path, renamed));
    EXPECT_EQ(cache.fileInfoForKey(path), nullptr);
    const auto moved = cache.fileInfoForKey(renamed);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->fileSize(), 10);
    EXPECT_EQ(moved->imageSize(), QSizeF(3, 4));
    EXPECT_EQ(moved->usingCount(), 2);
    EXPECT_EQ(moved->expiringCacheItemDate(), now);
    EXPECT_FALSE(cache.renameFileInfoFromOldKey(path, renamed));

    // Both users leave: the moved entry expires like any other.
    cache.discountFileInfoForKey(renamed);
    cache.discountFileInfoForKey(renamed);
    now = now.addSecs(61);
    EXPECT_EQ(cache.fileInfoForKey(renamed), nullptr);
}

TEST_F(fileInfoCacheTest, oneDiscountEndsOneAccessAndNeverGoesBelowZero)
{
    cache.setFileInfoWithFileSize(10, QSizeF(), path);
    cache.fileInfoForKey(path)->beginContentAccess();
    // The count goes from 2 to 1 here, then to 0, and the extra discount leaves it at 0 instead of
    // -1. Otherwise the next user would bring the count only to zero, and an entry in use could
    // expire.
    cache.discountFileInfoForKey(path);
    EXPECT_EQ(usersOf(path), 1);
    cache.discountFileInfoForKey(path);
    cache.discountFileInfoForKey(path);
    EXPECT_EQ(usersOf(path), 0);
    EXPECT_TRUE(cache.fileInfoForKey(path)->isContentDiscarded());
    // Discounting a path that has no entry must do nothing.
    cache.discountFileInfoForKey(QStringLiteral("/nowhere"));
    cache.removeFileInfoForKey(path);
    EXPECT_EQ(cache.fileInfoForKey(path), nullptr);
}

// The fifty old keys are never looked up again, so they have to go without a lookup of their own.
// What remains is "/kept", which still has a user, and the 60 new entries: 61 in all.
TEST_F(fileInfoCacheTest, storesSweepExpiredUnusedEntries)
{
    for (int i = 0; i < 50; ++i) {
        const QString key = QStringLiteral("/old/%1").arg(i);
        cache.setFileInfoWithFileSize(i, QSizeF(), key);
        cache.discountFileInfoForKey(key);
    }
    cache.setFileInfoWithFileSize(1, QSizeF(), QStringLiteral("/kept"));
    now = now.addSecs(120);
    for (int i = 0; i < 60; ++i)
        cache.setFileInfoWithFileSize(i, QSizeF(), QStringLiteral("/new/%1").arg(i));
    EXPECT_EQ(cache.count(), 61);
    EXPECT_EQ(cache.fileSizeForKey(QStringLiteral("/kept")), 1);
}

TEST(fileInfoCacheItemTest, copyCarriesEveryField)
{
    FBFileInfoCacheItem item(42, QSizeF(7, 8));
    EXPECT_EQ(item.usingCount(), 0);
    EXPECT_FALSE(item.expiringCacheItemDate().isValid());
    EXPECT_EQ(item.thumbnailIcon(), nullptr);
    EXPECT_TRUE(item.beginContentAccess());
    // The item has one user at this point, so the discard must leave its content alone; the copy
    // confirms this by not being discarded.
    item.discardContentIfPossible();
    const QDateTime date = QDateTime::fromSecsSinceEpoch(5, Qt::UTC);
    item.setExpiringCacheItemDate(date);
    QImage picture(4, 2, QImage::Format_RGB32);
    item.setThumbnailIcon(std::make_shared<FBThumbnail>(picture, QSizeF(4, 2)));

    const FBFileInfoCacheItem copy(item);
    EXPECT_EQ(copy.fileSize(), 42);
    EXPECT_EQ(copy.imageSize(), QSizeF(7, 8));
    EXPECT_EQ(copy.usingCount(), 1);
    EXPECT_EQ(copy.expiringCacheItemDate(), date);
    ASSERT_NE(copy.thumbnailIcon(), nullptr);
    EXPECT_EQ(copy.thumbnailIcon()->thumbnailSize(), QSizeF(4, 2));
    EXPECT_FALSE(copy.isContentDiscarded());
}
