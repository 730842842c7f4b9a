/*
 * Checks how a file list manager queues, cancels and finishes thumbnail work for a folder of real
 * images. The fixture writes the images, lists them and waits for the listing to end, so a test
 * starts with a filled list. A test then either sets which rows the front view shows and calls
 * updateThumbnails, or registers single items itself. Suspending the thumbnail queue keeps
 * operations in place while they are inspected; finished ones reach the front view through the
 * main thread, so tests process events before they read its records. The last test swaps the
 * shared thumbnailer for one that blocks.
 */
#include "items/fileItemSourceManager.h"

#include "fileItemSourceManagerFakes.h"
#include "items/FileSystemItem.h"
#include "items/makeThumbOperation.h"
#include "platform/desktop/Thumbnailer.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <condition_variable>

using namespace managertest;

namespace {

constexpr int imageCount = 10;

// A folder of real images "p00.png" … listed through a manager whose front view is the list.
class thumbnailFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < imageCount; ++i) {
            QImage image(40 + i, 30, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 30, 200, 200));
            // Two-digit numbers make name order equal number order, so index 3 is "p03.png"; the
            // tests rely on that match. The hue in the line before goes up to 9 * 30 = 270, inside
            // the 0 to 359 that fromHsv takes.
            ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')))));
        }
        ASSERT_TRUE(list(dir.path()));
        ASSERT_EQ(manager()->numberOfItems(), imageCount);
    }

    bool list(const QString& folder)
    {
        // Cleared first, so the finished() waited for below speaks of this listing and not of an
        // earlier one. The manager's own progress flag has to drop too before the list is read.
        subject.delegate->clear();
        manager()->addItemSourceByItem(
            FileSystemItem::initWithPath(folder), false, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
        return tavrintest::waitUntil([&] { return subject.delegate->finished() && !manager()->isProgressMaking(); });
    }
    const std::shared_ptr<fileItemSourceManager>& manager() { return subject.manager; }
    // The operations waiting in the thumbnail queue that are not cancelled, as item file names.
    QStringList liveOperations()
    {
        QStringList names;
        for (const auto& queued : manager()->thumbQueue().operations()) {
            const auto operation = std::dynamic_pointer_cast<makeThumbOperation>(queued);
            if (operation && !operation->isCancelled() && operation->item())
                names.append(QFileInfo(operation->item()->fullPath()).fileName());
        }
        return names;
    }
    static QStringList namesOf(const QList<std::shared_ptr<FileListItem>>& items)
    {
        QStringList names;
        for (const auto& item : items)
            names.append(QFileInfo(item->fullPath()).fileName());
        // Several thumbnails can be in the making at once and may end in any order, so names are
        // sorted before they are compared.
        names.sort();
        return names;
    }

    // The manager is built from browser and so is declared after it; members go in reverse order,
    // which ends the manager before the browser and the folder it works on.
    tavrintest::ListedTempDir dir;
    fakeBrowser browser;
    managerWithDelegate subject { browser };
};

TEST_F(thumbnailFixture, visibleItemsGetThumbnailsAndReloadTheirRows)
{
    browser.front.show(
        platform::IndexSet { 1, 2, 3 }, QSizeF(16, 16), commonItemViewControllerInterface::listViewCategory);
    manager()->updateThumbnails();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.front.reloadedItems().size() == 3; }));
    // The third reload may be heard before its operation has left the queue. Waiting for the queue
    // and then processing events lets a surplus reload arrive too, which the comparison below
    // would show.
    manager()->thumbQueue().waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    EXPECT_EQ(namesOf(browser.front.reloadedItems()), (QStringList { "p01.png", "p02.png", "p03.png" }));
    EXPECT_TRUE(browser.front.allOnMainThread);
    for (qint64 i = 0; i < imageCount; ++i)
        EXPECT_EQ(manager()->itemAtIndex(i)->thumbnailIcon().isNull(), i < 1 || i > 3) << i;

    // Asked again (coalesced) at a size the held thumbnails cover: nothing new is queued.
    const QImage held = manager()->itemAtIndex(1)->thumbnailIcon().image;
    // This count is the sign that the delayed update has really run. Without it the empty queue
    // could be read before the update had a chance to fill it.
    const int asked = browser.front.displayedAsked;
    manager()->updateThumbnailsWithDelay();
    manager()->updateThumbnailsWithDelay();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.front.displayedAsked > asked; }));
    EXPECT_EQ(manager()->thumbQueue().operationCount(), 0);
    EXPECT_EQ(manager()->itemAtIndex(1)->thumbnailIcon().image, held);
}

TEST_F(thumbnailFixture, operationsFollowTheVisibleRange)
{
    // With the queue suspended no operation can finish, so what is listed below depends on
    // registering and cancelling alone.
    manager()->thumbQueue().setSuspended(true);
    browser.front.show(platform::IndexSet { 0, 1, 2, 3, 4, 5 }, QSizeF(16, 16), 1);
    manager()->updateThumbnails();
    EXPECT_EQ(liveOperations(), (QStringList { "p00.png", "p01.png", "p02.png", "p03.png", "p04.png", "p05.png" }));

    // Scrolled: items out of view are cancelled, with thumbnails off nothing new is queued.
    browser.thumbnails = false;
    browser.front.show(platform::IndexSet { 4, 5, 6, 7 }, QSizeF(16, 16), 1);
    manager()->updateThumbnails();
    // Operations 4 and 5 survive from the first update because their rows are still in view; 0 to
    // 3 are cancelled, and 6 and 7 were never queued.
    EXPECT_EQ(liveOperations(), (QStringList { "p04.png", "p05.png" }));

    // Nothing displayed cancels everything.
    browser.front.show(platform::IndexSet(), QSizeF(16, 16), 1);
    manager()->updateThumbnails();
    EXPECT_TRUE(liveOperations().isEmpty());
    manager()->thumbQueue().setSuspended(false);
    manager()->thumbQueue().waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    EXPECT_TRUE(browser.front.reloadedItems().isEmpty());
}

TEST_F(thumbnailFixture, registrationRules)
{
    manager()->thumbQueue().setSuspended(true);
    const auto item = manager()->itemAtIndex(0);
    const auto other = manager()->itemAtIndex(1);

    // The same item and size once; a larger size is a second operation.
    manager()->registerMakeThumbnailWithItem(item, QSizeF(64, 64), false);
    manager()->registerMakeThumbnailWithItem(item, QSizeF(64, 64), false);
    manager()->registerMakeThumbnailWithItem(item, QSizeF(128, 128), false);
    EXPECT_EQ(liveOperations(), (QStringList { "p00.png", "p00.png" }));
    manager()->cancelMakeThumbnails();

    struct failureCase {
        int failedCount;
        bool queued;
    };
    // The limit lies between 5 and 6: an item with five failures is tried again, one with six is
    // refused.
    const failureCase cases[] = { { 4, true }, { 5, true }, { 6, false } };
    for (const failureCase& c : cases) {
        other->setFailedCountToMakeThumbnail(c.failedCount);
        manager()->registerMakeThumbnailWithItem(other, QSizeF(32, 32), true);
        EXPECT_EQ(liveOperations().size(), c.queued ? 1 : 0) << c.failedCount;
        manager()->cancelMakeThumbnails();
    }
    // Dropping the thumbnail clears the count, so the item is queued again.
    other->removeThumbnailIcon();
    manager()->registerMakeThumbnailWithItem(other, QSizeF(32, 32), true);
    EXPECT_EQ(liveOperations(), QStringList { "p01.png" });
    manager()->cancelMakeThumbnails();

    // A thumbnail at least as large as asked is kept; none is queued while a list is made.
    QImage marker(4, 4, QImage::Format_RGB32);
    // The picture is 4 by 4 pixels but is recorded as made for 128 by 96. The recorded size is
    // what decides, not the pixels.
    other->setThumbnailIconImage(itemPicture::fromImage(marker), QSizeF(128, 96));
    // The fraction is dropped in the comparison: 96.9 counts as 96 and is covered, while rounding
    // would give 97 and queue an operation.
    manager()->registerMakeThumbnailWithItem(other, QSizeF(128.4, 96.9), true);
    EXPECT_TRUE(liveOperations().isEmpty());
    // A suspended making queue holds the new listing at its start, so the manager stays in the
    // making state while the registration is tried.
    manager()->makingQueue().setSuspended(true);
    manager()->addItemSourceByItem(
        FileSystemItem::initWithPath(dir.path()), false, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
    manager()->registerMakeThumbnailWithItem(item, QSizeF(64, 64), true);
    EXPECT_TRUE(liveOperations().isEmpty());
    manager()->cancelMakeItemsSource();
    manager()->makingQueue().setSuspended(false);
    manager()->thumbQueue().setSuspended(false);
}

TEST_F(thumbnailFixture, cleanDropsThumbnailsAndLeavesQueuedOperations)
{
    const auto item = manager()->itemAtIndex(2);
    QImage marker(4, 4, QImage::Format_RGB32);
    item->setThumbnailIconImage(itemPicture::fromImage(marker), QSizeF(16, 16));
    manager()->thumbQueue().setSuspended(true);
    // Cleaning empties the items' thumbnails but does not touch the queue, so this operation has
    // to be live afterwards.
    manager()->registerMakeThumbnailWithItem(manager()->itemAtIndex(3), QSizeF(16, 16), true);
    manager()->cleanThumbnails();
    EXPECT_TRUE(item->thumbnailIcon().isNull());
    EXPECT_EQ(liveOperations(), QStringList { "p03.png" });
    manager()->setDisplayThumbnailIcon(false);
    EXPECT_FALSE(item->displayThumbnailIcon());
    manager()->thumbQueue().setSuspended(false);
}

TEST_F(thumbnailFixture, failedThumbnailReachesTheFrontViewForARetry)
{
    const QString path = dir.filePath("p05.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Only the signature is written, so the file looks like a PNG but holds no image to decode,
    // and making its thumbnail fails.
    file.write(QByteArray("\x89PNG\r\n\x1a\n", 8));
    file.close();
    const auto item = manager()->itemAtIndex(manager()->indexOfPath(path));
    ASSERT_TRUE(item);
    manager()->registerMakeThumbnailWithItem(item, QSizeF(16, 16), true);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.front.failedItems().size() == 1; }));
    EXPECT_EQ(browser.front.failedItems().first(), item);
    EXPECT_EQ(item->failedCountToMakeThumbnail(), 1);
    EXPECT_TRUE(browser.front.allOnMainThread);
}

TEST_F(thumbnailFixture, thumbnailFinishingAfterTheFolderChangedReloadsNothing)
{
    // A sibling whose name starts with the listed folder's name.
    tavrintest::ListedTempDir other;
    const QString shorter = other.filePath("a");
    // A check by plain string prefix would take ".../ab/q.png" for an entry of ".../a"; this pair
    // of names catches that.
    const QString longer = other.filePath("ab");
    QDir().mkpath(shorter);
    QDir().mkpath(longer);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(longer + "/q.png"));
    ASSERT_TRUE(image.save(shorter + "/r.png"));
    ASSERT_TRUE(list(longer));
    const auto item = manager()->itemAtIndex(0);

    // The operation is held back until the list belongs to another folder. The local pointer keeps
    // the item alive after it has left the list.
    manager()->thumbQueue().setSuspended(true);
    manager()->registerMakeThumbnailWithItem(item, QSizeF(16, 16), true);
    ASSERT_TRUE(list(shorter));
    manager()->thumbQueue().setSuspended(false);
    manager()->thumbQueue().waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    EXPECT_FALSE(item->thumbnailIcon().isNull());
    EXPECT_TRUE(browser.front.reloadedItems().isEmpty());
}

// Holds every picture request until released, counting how many run at once.
class gatedThumbnailer : public platform::Thumbnailer {
public:
    QImage thumbnail(const QString&, const QSizeF& size, bool) override
    {
        std::unique_lock lock(mutex);
        ++inside;
        most = std::max(most, inside);
        changed.notify_all();
        // Waiting gives up the mutex, so further requests can enter and be counted while this one
        // is held. Once open is set it stays set, and later requests pass straight through.
        changed.wait(lock, [&] { return open; });
        --inside;
        QImage image(qMax(1, int(size.width())), qMax(1, int(size.height())), QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }
    bool canMake(const QString&) const override { return true; }
    int running()
    {
        std::lock_guard lock(mutex);
        return inside;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int most = 0;
    bool open = false;
};

TEST_F(thumbnailFixture, atMostThreeThumbnailsAreMadeAtOnce)
{
    gatedThumbnailer gate;
    platform::Thumbnailer::setSharedInstance(&gate);
    // Whatever happens, no operation is left waiting on the gate when it goes.
    struct openGate {
        gatedThumbnailer& gate;
        fileItemSourceManager& manager;
        // Order matters: the gate opens first, or the wait would never return; the shared
        // thumbnailer is put back last, when no operation can still be inside gate. Declared after
        // gate, this guard also runs before it goes when an assertion leaves the test early.
        ~openGate()
        {
            gate.release();
            manager.thumbQueue().waitUntilAllOperationsAreFinished();
            platform::Thumbnailer::setSharedInstance(nullptr);
        }
    } guard { gate, *manager() };
    browser.front.show(platform::IndexSet(platform::IndexSet::Range { 0, imageCount }), QSizeF(16, 16), 1);
    manager()->updateThumbnails();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return gate.running() == 3; }));
    // Running operations count as well: three inside the gate and seven waiting make ten.
    EXPECT_EQ(manager()->thumbQueue().operationCount(), imageCount);
    gate.release();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return browser.front.reloadedItems().size() == imageCount; }));
    manager()->thumbQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gate.most, 3);
}

} // namespace
