/*
 * Checks the service that measures files and folders in the background, keeps the results in the
 * file info cache and announces changes through a notification center. A request goes either
 * straight to the operation queue or into a pending list that is flushed after a quiet period. The
 * finished operation stores its size under the path and posts an announcement, which the fixture
 * collects. Tests therefore wait with finishMeasuring before they read sizes or announcements.
 * Items register as users of a cache entry, and the last tests follow that count through
 * notifications and renames.
 */
#include "items/FileListItem.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "tasks/FBFileManager.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// One collected notification: the path it was about and whether the thumbnail has to be made
// again. Equality lets a test compare the whole list, so an extra or missing announcement fails
// too.
struct Announcement {
    QString path;
    bool needsRemakeIcon;
    bool operator==(const Announcement& other) const
    {
        return path == other.path && needsRemakeIcon == other.needsRemakeIcon;
    }
};

// GoogleTest finds this overload by argument type and uses it to print failed comparisons as text
// instead of raw bytes.
void PrintTo(const Announcement& a, std::ostream* os)
{
    *os << a.path.toStdString() << (a.needsRemakeIcon ? " remake" : " keep");
}

// A short write counts as a failure. The file is closed when the function returns, so the bytes
// are on hand for a measurement started afterwards.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class fileInfoServiceTest : public ::testing::Test {
protected:
    void SetUp() override { makeService({}); }
    // The service goes first because it holds a pointer to the center and a callback that reads
    // the fixture's clock. The observer is removed after it, as its callback writes to members of
    // this fixture.
    void TearDown() override
    {
        service.reset();
        center.removeObserver(token);
    }

    // Replaces the service, so a test can call it again with its own way of measuring; an empty
    // function leaves the service to measure the real files. The old service is destroyed before
    // the new one is built, so the two never listen to the same center together. The observer is
    // added only while the token is still 0, since a second one would record every announcement
    // twice.
    void makeService(FBFileManager::SizeMeasure measure)
    {
        service.reset();
        FBFileManager::Options options;
        // Pending requests are flushed by this manual clock, so nothing is flushed until a test
        // advances it.
        options.flushClock = clock;
        options.now = [this] { return now; };
        options.center = &center;
        options.measureSize = std::move(measure);
        service = std::make_unique<FBFileManager>(options);
        if (!token) {
            token = center.addObserver(
                fileIformationWasUpdateNotificationName, nullptr, [this](const platform::Notification& n) {
                    // The lock allows an announcement to arrive on a thread other than the one
                    // reading the list, which is also why announcements() hands out a copy.
                    std::lock_guard lock(mutex);
                    announced.append({ n.userInfo().value(informationUpdatedPathKey).toString(),
                        n.userInfo().value(needsRemakeIconKey).toBool() });
                });
        }
    }

    // A plain local item, so the program's shared service plays no part.
    std::shared_ptr<FileListItem> item(const QString& path, qint64 networkType = localNetworkType)
    {
        auto made = std::make_shared<FileListItem>();
        made->setFullPath(path);
        made->setNetworkType(networkType);
        return made;
    }

    QList<Announcement> announcements()
    {
        std::lock_guard lock(mutex);
        return announced;
    }
    void forgetAnnouncements()
    {
        std::lock_guard lock(mutex);
        announced.clear();
    }
    // Blocks until the queue is empty, after which the results can be checked without a race.
    void finishMeasuring() { service->infoOperationQueue().waitUntilAllOperationsAreFinished(); }
    // Gives -1 for a path without an entry, so "no entry" and "no users" stay distinct.
    qint64 usersOf(const QString& path)
    {
        const auto entry = service->fileInfoCache()->fileInfoForKey(path);
        return entry ? entry->usingCount() : -1;
    }

    tavrintest::BuildTreeTempDir dir;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    QDateTime now = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    platform::NotificationCenter center;
    platform::NotificationCenter::Token token = 0;
    std::unique_ptr<FBFileManager> service;
    std::mutex mutex;
    QList<Announcement> announced;
};

} // namespace

TEST_F(fileInfoServiceTest, canUseFileInfoNeedsASizeAndForImagesAPixelSize)
{
    const struct {
        const char* path;
        qint64 size; // -1: no entry
        QSizeF pixels;
        // For a book the file size is enough, but an image is usable only once its pixel size is
        // known too, so "listed.jpg" fails with the same 100 bytes that serve "book.cbz".
        bool canUse;
    } cases[] = {
        { "/b/listed.jpg", 100, QSizeF(0, 0), false },
        { "/b/measured.jpg", 100, QSizeF(30, 20), true },
        { "/b/book.cbz", 100, QSizeF(0, 0), true },
        { "/b/unknown.cbz", fileInfoSizeNotFound, QSizeF(0, 0), false },
        { "/b/absent.cbz", -1, QSizeF(0, 0), false },
    };
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        if (c.size >= 0)
            service->registerFileInfoWithFileSizeWithImageSizeForKeyFotStartItem(c.size, c.pixels, path, nullptr);
        const auto asked = item(path);
        EXPECT_EQ(service->canUseFileInfoForItem(asked.get()), c.canUse) << c.path;
        EXPECT_EQ(service->existFileInfoForItem(asked.get()), c.size >= 0) << c.path;
    }
    EXPECT_FALSE(service->canUseFileInfoForItem(nullptr));
    EXPECT_EQ(service->fileSizeForItem(nullptr), fileInfoSizeNotFound);
    EXPECT_EQ(service->imageSizeForItem(nullptr), QSizeF(0, 0));
}

TEST_F(fileInfoServiceTest, twoWindowsShareOneMeasurementUntilBothWithdraw)
{
    const QString folder = dir.filePath(QStringLiteral("series"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QObject firstWindow;
    QObject secondWindow;
    const auto first = item(folder);
    const auto second = item(folder);
    // With the queue suspended, the operation stays queued while requests join it and withdraw
    // again.
    service->infoOperationQueue().setSuspended(true);

    // Only the first request creates an operation; later ones for the same path join it and return
    // false. The second window asks twice, so there are 2 referrers but 3 references.
    EXPECT_TRUE(service->addFileInfoOperationAtItem(first, false, &firstWindow));
    EXPECT_FALSE(service->addFileInfoOperationAtItem(second, false, &secondWindow));
    EXPECT_FALSE(service->addFileInfoOperationAtItem(second, false, &secondWindow));
    const auto queued = service->infoOperationQueue().operations();
    ASSERT_EQ(queued.size(), 1);
    const auto operation = std::dynamic_pointer_cast<fileInfoOperation>(queued.first());
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->referrences().size(), 2);
    EXPECT_EQ(operation->referrenceCount(), 3);
    EXPECT_EQ(operation->firstBrowserCtr(), &firstWindow);

    // Each call withdraws one reference of that window, so the second window has to withdraw
    // twice. The operation is cancelled when the count goes from 3 to 0, and until then the
    // remaining window moves up to be the first.
    service->cancelInfoOperationsAtBrowser(&firstWindow);
    EXPECT_FALSE(operation->isCancelled());
    EXPECT_EQ(operation->firstBrowserCtr(), &secondWindow);
    service->cancelInfoOperationsAtBrowser(&secondWindow);
    EXPECT_FALSE(operation->isCancelled());
    service->cancelInfoOperationsAtBrowser(&secondWindow);
    EXPECT_TRUE(operation->isCancelled());

    // The cancelled measurement runs to nothing: no entry, no announcement.
    service->infoOperationQueue().setSuspended(false);
    finishMeasuring();
    EXPECT_FALSE(service->existFileInfoForPath(folder));
    EXPECT_TRUE(announcements().isEmpty());
}

TEST_F(fileInfoServiceTest, firstMeasurementIsAnnouncedAndAnUnchangedOneIsNot)
{
    const QString folder = dir.filePath(QStringLiteral("series"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.jpg"), QByteArray(3, 'a')));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/inner/b.txt"), QByteArray(5, 'b')));
    const auto asked = item(folder);
    QObject window;

    EXPECT_TRUE(service->addFileInfoOperationAtItem(asked, false, &window));
    finishMeasuring();
    EXPECT_EQ(announcements(), QList<Announcement>({ { folder, false } }));
    const qint64 measured = service->fileSizeForItem(asked.get());
    // The two files hold 3 + 5 = 8 bytes. Only a lower bound is checked here, and the exact check
    // comes later as a difference of 7 bytes once "c.txt" is added.
    EXPECT_GE(measured, 8);
    EXPECT_TRUE(asked->usedFileInfoCache());
    EXPECT_EQ(usersOf(folder), 1);

    // Cached: no measurement, but the answer is announced again.
    forgetAnnouncements();
    // The announcement is checked without waiting, because a cached answer has to be announced
    // before this call returns.
    EXPECT_FALSE(service->addFileInfoOperationAtItem(asked, false, &window));
    EXPECT_EQ(announcements(), QList<Announcement>({ { folder, false } }));

    // Renewed with the same result: nothing to announce.
    forgetAnnouncements();
    EXPECT_TRUE(service->addFileInfoOperationAtItem(asked, true, &window));
    finishMeasuring();
    EXPECT_TRUE(announcements().isEmpty());

    // Grown: announced with a remake of the thumbnail, users kept.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/c.txt"), QByteArray(7, 'c')));
    EXPECT_TRUE(service->addFileInfoOperationAtItem(asked, true, &window));
    finishMeasuring();
    EXPECT_EQ(announcements(), QList<Announcement>({ { folder, true } }));
    EXPECT_EQ(service->fileSizeForItem(asked.get()), measured + 7);
    EXPECT_EQ(usersOf(folder), 1);
}

// The stored size is 4 and the file has 10 bytes, so each renewal finds a change and announces it.
// Up to 5 failed thumbnails the announcement asks for a remake; at 6 it no longer does, although
// the new size is still stored.
TEST_F(fileInfoServiceTest, remakeFlagFollowsTheFailureCount)
{
    const struct {
        int failures;
        bool remake;
    } cases[] = { { 0, true }, { 5, true }, { 6, false } };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("failed%1.cbz").arg(c.failures));
        ASSERT_TRUE(writeFile(path, QByteArray(10, 'z')));
        service->registerFileInfoWithFileSizeWithImageSizeForKeyFotStartItem(4, QSizeF(), path, nullptr);
        const auto asked = item(path);
        asked->setFailedCountToMakeThumbnail(c.failures);
        forgetAnnouncements();
        EXPECT_TRUE(service->addFileInfoOperationAtItem(asked, true, nullptr));
        finishMeasuring();
        EXPECT_EQ(announcements(), QList<Announcement>({ { path, c.remake } })) << c.failures;
        EXPECT_EQ(service->fileSizeForItem(asked.get()), 10);
    }
}

TEST_F(fileInfoServiceTest, imagesGetTheirPixelSize)
{
    const QString path = dir.filePath(QStringLiteral("page.png"));
    QImage page(30, 20, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(path, "png"));
    const auto asked = item(path);
    // Only the file size is registered, as a folder listing would do, so the entry exists but
    // lacks the pixel size an image needs.
    service->registerFileInfoWithFileSizeForKeyFotItem(QFileInfo(path).size(), path, asked.get());
    EXPECT_FALSE(service->canUseFileInfoForItem(asked.get()));

    // An existing entry is enough to turn down a plain request, even though the image cannot use
    // it yet; it takes a renewing request to measure the pixels.
    EXPECT_TRUE(service->addFileInfoOperationAtItem(asked, false, nullptr) == false);
    EXPECT_TRUE(service->addFileInfoOperationAtItem(asked, true, nullptr));
    finishMeasuring();
    EXPECT_EQ(service->imageSizeForItem(asked.get()), QSizeF(30, 20));
    EXPECT_TRUE(service->canUseFileInfoForItem(asked.get()));
    // Only the last announcement is compared, since the earlier request may have added its own.
    // The file size did not change, so no remake is asked for.
    EXPECT_EQ(announcements().last(), (Announcement { path, false }));
}

TEST_F(fileInfoServiceTest, missingPathsAndOnlineItemsAreNeverQueued)
{
    EXPECT_FALSE(service->addFileInfoOperationAtItem(item(dir.filePath(QStringLiteral("gone"))), false, nullptr));
    const QString path = dir.filePath(QStringLiteral("here.cbz"));
    ASSERT_TRUE(writeFile(path, QByteArray(1, 'x')));
    // The file does exist locally, so it is the network type alone that keeps this item out of the
    // queue.
    EXPECT_FALSE(service->addFileInfoOperationAtItem(item(path, ftpNetworkType), false, nullptr));
    EXPECT_FALSE(service->addFileInfoOperationAtItem(nullptr, false, nullptr));
    EXPECT_EQ(service->infoOperationQueue().operationCount(), 0);
}

TEST_F(fileInfoServiceTest, pendingRequestsMergeByPathAndFlushAfterTheLastOne)
{
    const QString path = dir.filePath(QStringLiteral("book.cbz"));
    ASSERT_TRUE(writeFile(path, QByteArray(6, 'x')));
    const auto asked = item(path);
    QObject window;

    service->addUpdateFileInfoOperationAtItem(asked, false, &window);
    // The next request comes at 300 and restarts the wait of 500. Had the first request set the
    // time, the flush would have come at 500; instead the list is still full at 799 and empties at
    // 800.
    clock->advance(300);
    service->addUpdateFileInfoOperationAtItem(asked, false, &window);
    ASSERT_EQ(service->updateFileInformationItems().size(), 1);
    EXPECT_FALSE(service->updateFileInformationItems().first()->needsRenew());

    // A renewing request joins the pending item for the same path and switches its needsRenew on,
    // so merging does not lose the stronger request.
    service->addUpdateFileInfoOperationAtItem(asked, true, &window);
    service->addUpdateFileInfoOperationAtItem(asked, true, &window);
    ASSERT_EQ(service->updateFileInformationItems().size(), 1);
    EXPECT_TRUE(service->updateFileInformationItems().first()->needsRenew());

    clock->advance(499);
    EXPECT_EQ(service->updateFileInformationItems().size(), 1);
    clock->advance(1);
    EXPECT_TRUE(service->updateFileInformationItems().isEmpty());
    finishMeasuring();
    EXPECT_EQ(announcements(), QList<Announcement>({ { path, false } }));
    EXPECT_EQ(service->fileSizeForItem(asked.get()), 6);
}

TEST_F(fileInfoServiceTest, unmeasurableSizeIsStoredAsUnknown)
{
    makeService([](const QString&, const std::function<void(bool, bool, bool*, qint64)>& handler) {
        bool stop = false;
        // Reports a size of 0 with the second flag false. The service has to store that as "not
        // found" and not as a real size of 0, so the entry exists but cannot be used.
        handler(true, false, &stop, 0);
    });
    const QString path = dir.filePath(QStringLiteral("locked.cbz"));
    ASSERT_TRUE(writeFile(path, QByteArray(6, 'x')));
    const auto asked = item(path);
    EXPECT_TRUE(service->addFileInfoOperationAtItem(asked, false, nullptr));
    finishMeasuring();
    EXPECT_TRUE(service->existFileInfoForPath(path));
    EXPECT_EQ(service->fileSizeForItem(asked.get()), fileInfoSizeNotFound);
    EXPECT_FALSE(service->canUseFileInfoForItem(asked.get()));
}

TEST_F(fileInfoServiceTest, measurementCancelledAfterItsWalkStoresNothing)
{
    // The lambda needs the service that is only created by makeService, so it captures this
    // pointer by reference. The pointer has to be set before the operation is queued, because the
    // measurement calls through it.
    FBFileManager* measuring = nullptr;
    makeService([&](const QString&, const std::function<void(bool, bool, bool*, qint64)>& handler) {
        bool stop = false;
        handler(true, true, &stop, 6);
        // The cancel comes after the size has been reported, so the operation must look at its
        // cancelled state again before it stores or announces anything.
        measuring->cancelAllFileInfoOperations();
    });
    measuring = service.get();
    const QString path = dir.filePath(QStringLiteral("book.cbz"));
    ASSERT_TRUE(writeFile(path, QByteArray(6, 'x')));
    EXPECT_TRUE(service->addFileInfoOperationAtItem(item(path), false, nullptr));
    finishMeasuring();
    EXPECT_FALSE(service->existFileInfoForPath(path));
    EXPECT_TRUE(announcements().isEmpty());
}

TEST_F(fileInfoServiceTest, itemsCountAsUsersUntilTheyAreReleased)
{
    const QString path = QStringLiteral("/listed/book.cbz");
    const auto first = item(path);
    const auto second = item(path);
    service->registerFileInfoWithFileSizeForKeyFotItem(100, path, first.get());
    // A second item for a known path becomes another user, but its size of 999 does not replace
    // the stored 100.
    service->registerFileInfoWithFileSizeForKeyFotItem(999, path, second.get());
    EXPECT_TRUE(first->usedFileInfoCache());
    EXPECT_TRUE(second->usedFileInfoCache());
    EXPECT_EQ(service->fileSizeForItem(second.get()), 100);
    EXPECT_EQ(usersOf(path), 2);
    // Without an item nobody would give the access back, so none is taken.
    service->registerFileInfoWithFileSizeForKeyFotItem(100, path, nullptr);
    EXPECT_EQ(usersOf(path), 2);

    // Adding an access works only for a path that already has an entry; for others it returns
    // false and creates nothing.
    EXPECT_TRUE(service->increaseFileInfoAccessAtPath(path));
    EXPECT_FALSE(service->increaseFileInfoAccessAtPath(QStringLiteral("/listed/other")));
    EXPECT_EQ(usersOf(path), 3);

    // This notification gives back one access, taking the count from 3 to 2. An empty path or a
    // discount of 0 changes nothing.
    center.post(fileListItemDiscountNotificationName, nullptr, { { fileListItemDiscountPathKey, path } });
    EXPECT_EQ(usersOf(path), 2);
    center.post(fileListItemDiscountNotificationName, nullptr, { { fileListItemDiscountPathKey, QString() } });
    service->discountFileInfoAccessAtPath(path, 0);
    EXPECT_EQ(usersOf(path), 2);

    EXPECT_TRUE(service->renameFileInfoFromOldKey(path, QStringLiteral("/listed/renamed.cbz")));
    EXPECT_EQ(usersOf(QStringLiteral("/listed/renamed.cbz")), 2);
    // Discounting 5 from 2 users stops at 0, and the entry itself stays, as the count of 0 instead
    // of -1 shows.
    service->discountFileInfoAccessAtPath(QStringLiteral("/listed/renamed.cbz"), 5);
    EXPECT_EQ(usersOf(QStringLiteral("/listed/renamed.cbz")), 0);
}
