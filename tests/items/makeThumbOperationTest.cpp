/*
 * Runs thumbnail operations on the test's own thread and checks what they leave on the item and
 * what they tell their delegate. The fixture writes real image files or damaged bytes, run()
 * starts one operation and then processes events so that the queued main-thread report can arrive,
 * and the recording delegate keeps the reloads and failures. The tests cover reuse of a held
 * thumbnail, forced remakes, the retry limit, and operations that are cancelled or lose their
 * item.
 */
#include "items/makeThumbOperation.h"
#include "items/FileListItem.h"
#include "platform/MainThread.h"

#include "testHelpers.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Records what the operations tell their delegate and on which thread.
class recordingThumbDelegate : public makeThumbOperationDelegate {
public:
    void reloadIconAtItem(const std::shared_ptr<FileListItem>& item) override
    {
        // The lock guards the lists in case reports come from different threads.
        std::lock_guard lock(mutex);
        reloaded.append(item);
        // Once a single report arrives off the main thread this stays false, so one check at the
        // end of a test covers all reloads.
        reloadedOnMainThread = reloadedOnMainThread && platform::isMainThread();
    }
    void failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item) override
    {
        std::lock_guard lock(mutex);
        failed.append(item);
    }
    qsizetype reloadCount()
    {
        std::lock_guard lock(mutex);
        return reloaded.size();
    }

    std::mutex mutex;
    QList<std::shared_ptr<FileListItem>> reloaded;
    QList<std::shared_ptr<FileListItem>> failed;
    // Starts true, so it says something only when at least one reload was recorded.
    bool reloadedOnMainThread = true;
};

class makeThumbOperationTest : public ::testing::Test {
protected:
    // The suffix of the name selects the image format when saving.
    QString writeImage(const QString& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QString writeBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Runs one operation on this thread and lets its main-thread report arrive.
    void run(const std::shared_ptr<FileListItem>& item, const QSizeF& size)
    {
        const auto operation = makeThumbOperation::initWithItem(item, size, true);
        // The delegate must be set before start, because the work is done on this thread during
        // that call.
        operation->setDelegate(delegate);
        operation->start();
        tavrintest::processEvents();
    }

    tavrintest::BuildTreeTempDir dir;
    std::shared_ptr<recordingThumbDelegate> delegate = std::make_shared<recordingThumbDelegate>();
};

// A held thumbnail of 128 by 96 serves any request that fits once fractions are dropped: 128.4 by
// 96.9 counts as 128 by 96 and is served. One more whole pixel on either side, such as 129 by 96,
// makes a new one.
TEST_F(makeThumbOperationTest, heldThumbnailServesAsksUpToItsFlooredSize)
{
    struct sizeCase {
        QSizeF asked;
        bool remade;
    };
    const sizeCase cases[] = {
        { QSizeF(128, 96), false },
        { QSizeF(128.4, 96.9), false },
        { QSizeF(64, 32), false },
        { QSizeF(129, 96), true },
        { QSizeF(128, 97), true },
    };
    const QString path = writeImage(QStringLiteral("page.png"), 400, 300);
    // A small magenta picture that the file could never yield, so comparing against it tells a
    // kept thumbnail from a remade one.
    QImage marker(8, 8, QImage::Format_RGB32);
    marker.fill(Qt::magenta);
    for (const sizeCase& c : cases) {
        // A fresh item per case, since a remade thumbnail would change the held size for the next
        // one.
        const auto item = FileListItem::initWithPath(path, localNetworkType, false);
        item->setThumbnailIconImage(itemPicture::fromImage(marker), QSizeF(128, 96));
        delegate->reloaded.clear();
        run(item, c.asked);
        EXPECT_EQ(item->thumbnailIcon().image != marker, c.remade) << c.asked.width() << "x" << c.asked.height();
        // The delegate hears of one reload in both situations, whether the thumbnail was kept or
        // made anew.
        EXPECT_EQ(delegate->reloaded, QList { item }) << c.asked.width() << "x" << c.asked.height();
        if (c.remade) {
            EXPECT_EQ(item->thumbnailSize(), c.asked);
        }
    }
    EXPECT_TRUE(delegate->reloadedOnMainThread);
    // The failed list is not cleared between cases, so this covers all of them.
    EXPECT_TRUE(delegate->failed.isEmpty());
}

TEST_F(makeThumbOperationTest, remakeMarkMakesItAgain)
{
    const QString path = writeImage(QStringLiteral("page.png"), 200, 200);
    const auto item = FileListItem::initWithPath(path, localNetworkType, false);
    QImage marker(8, 8, QImage::Format_RGB32);
    marker.fill(Qt::magenta);
    item->setThumbnailIconImage(itemPicture::fromImage(marker), QSizeF(128, 128));
    item->setRemakeThumbnailIcon(true);
    // 64 by 64 would fit within the held 128 by 128, so only the mark can cause the remake. The
    // mark is cleared by the run.
    run(item, QSizeF(64, 64));
    EXPECT_NE(item->thumbnailIcon().image, marker);
    EXPECT_FALSE(item->remakeThumbnailIcon());
    EXPECT_EQ(delegate->reloadCount(), 1);
}

TEST_F(makeThumbOperationTest, truncatedJpegCountsFailuresAndAsksForRetriesBelowTheLimit)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    {
        const QString full = dir.filePath(QStringLiteral("whole.jpg"));
        ASSERT_TRUE(image.save(full, "JPEG"));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        jpeg = file.readAll();
    }
    // Cut inside the header: no picture can be made from it.
    const QString path = writeBytes(QStringLiteral("cut.jpg"), jpeg.left(24));
    const auto item = FileListItem::initWithPath(path, localNetworkType, false);
    // Goes one attempt past the limit to show that the count keeps rising after retries stop. With
    // a limit of 5, for example, attempts 1 to 4 would ask for a retry, and attempts 5 and 6 would
    // not.
    for (int attempt = 1; attempt <= maxFailedCountToMakeThumbnail + 1; ++attempt) {
        // Emptied each time so that the size below is the number of retry requests from this
        // attempt alone.
        delegate->failed.clear();
        run(item, QSizeF(64, 64));
        EXPECT_EQ(item->failedCountToMakeThumbnail(), attempt);
        // A retry is asked for only while the count stays below the limit.
        EXPECT_EQ(delegate->failed.size(), attempt < maxFailedCountToMakeThumbnail ? 1 : 0) << attempt;
    }
    EXPECT_EQ(delegate->reloadCount(), 0);
}

TEST_F(makeThumbOperationTest, failedArchiveIsNeverRetried)
{
    const QString path = writeBytes(QStringLiteral("broken.cbz"), "not a zip");
    const auto item = FileListItem::initWithPath(path, localNetworkType, false);
    run(item, QSizeF(64, 64));
    // A single failure puts the count beyond the limit at once, so no retry is requested, unlike
    // the truncated JPEG above.
    EXPECT_EQ(item->failedCountToMakeThumbnail(), maxFailedCountToMakeThumbnail + 1);
    EXPECT_TRUE(delegate->failed.isEmpty());
    EXPECT_EQ(delegate->reloadCount(), 0);
}

TEST_F(makeThumbOperationTest, cancelledOrOrphanedOperationDoesNothing)
{
    const QString path = writeImage(QStringLiteral("page.png"), 200, 200);
    auto item = FileListItem::initWithPath(path, localNetworkType, false);
    const auto cancelled = makeThumbOperation::initWithItem(item, QSizeF(64, 64), true);
    cancelled->setDelegate(delegate);
    // Cancelled before it starts, so start must finish without touching the item or the delegate.
    cancelled->cancel();
    cancelled->start();

    const auto orphaned = makeThumbOperation::initWithItem(item, QSizeF(64, 64), true);
    orphaned->setDelegate(delegate);
    EXPECT_TRUE(orphaned->isForItem(item));
    const std::weak_ptr<FileListItem> weakItem = item;
    item.reset();
    // Both operations were given the item, yet dropping the test's pointer destroys it: an
    // operation does not keep its item alive.
    ASSERT_TRUE(weakItem.expired());
    orphaned->start();
    // Another item for the same path is no match; the operation belongs to the item object, not to
    // the file.
    EXPECT_FALSE(orphaned->isForItem(FileListItem::initWithPath(path, localNetworkType, false)));
    tavrintest::processEvents();

    EXPECT_EQ(delegate->reloadCount(), 0);
    EXPECT_TRUE(delegate->failed.isEmpty());
    // Doing nothing must still end in the finished state for both operations.
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(orphaned->isFinished());
}

} // namespace
