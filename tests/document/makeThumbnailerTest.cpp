// The viewer's thumbnail maker over real groups: which pages it queues in which order for each
// quick-loading setting, remakes, the completion notice, and the faults of a release mid-run and of
// a main thread that holds a lock a thumbnail needs.
#include "document/ReadItem.h"

#include "document/makeThumbnailer.h"
#include "document/makeThumbnailsOperation.h"
#include "document/readItemSourceGroup.h"
#include "document/requestMakeImageData.h"
#include "documentFolderMaker.h"
#include "mainThreadWatchdog.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace {

const QString usingQuickLoadForThumbnails = QStringLiteral("isUsingQuickLoad");
const QString imageCountForThumbnails = QStringLiteral("quickLoadImageCount");
// The key is matched as text, spelling included; the quality test relies on a change under exactly
// this name being noticed.
const QString qualityForThumbnails = QStringLiteral("quickLoadImageQuailityOption");

// Sets the quick-loading settings for one test and removes them afterwards.
struct quickLoadSettingsForThumbnails {
    // Declare this before the book: the book is then torn down first, while the settings it ran
    // with still stand. Processing events lets reactions to the change run before the book opens.
    quickLoadSettingsForThumbnails(bool on, int count)
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.setBool(on, usingQuickLoadForThumbnails);
        defaults.setInteger(count, imageCountForThumbnails);
        tavrintest::processEvents();
    }
    ~quickLoadSettingsForThumbnails()
    {
        auto& defaults = platform::UserDefaults::standard();
        // The quality key is removed as well, although the constructor never sets it, because a
        // test may have set it itself and the next one must not inherit it.
        for (const QString& key : { usingQuickLoadForThumbnails, imageCountForThumbnails, qualityForThumbnails })
            defaults.removeObjectForKey(key);
        tavrintest::processEvents();
    }
};

// A folder book of count small pages, opened in a real group with the recording viewer.
struct openedBookForThumbnails {
    // Members are destroyed in reverse order, so the group goes before the viewer it holds a
    // pointer to and before the folder its pages come from.
    QTemporaryDir dir;
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;

    bool open(int count)
    {
        if (!documentFolderMaker::makeManyImages(dir.path(), count, QSize(8, 12)))
            return false;
        return openPaths({ dir.path() });
    }
    // True means that loading ended, the first reported status was ready and a thumbnailer exists.
    // Callers assert on it because maker() is dereferenced without a check afterwards.
    bool openPaths(const QStringList& paths)
    {
        group = readItemSourceGroup::initWithPaths(paths, &viewer);
        group->makeSourceGroupWithEvent(0);
        return viewer.waitForCompletion() && viewer.completeStatuses.value(0) == loadingStatusReady
            && group->thumbnailer();
    }
    std::shared_ptr<makeThumbnailer> maker() const { return group->thumbnailer(); }
    // Holds the maker's queue so the test reads what was queued before any of it runs.
    void holdQueue() const { maker()->makingQueue()->setSuspended(true); }
    // Gives the page indexes in queue order. Operations of other kinds fail the cast and are
    // skipped, and cancelled ones are left out because a held queue may still list them, so a
    // cancelled queue reads as empty.
    QList<qint64> queued() const
    {
        QList<qint64> indexes;
        for (const std::shared_ptr<platform::Operation>& operation : maker()->makingQueue()->operations()) {
            auto making = std::dynamic_pointer_cast<makeThumbnailsOperation>(operation);
            if (making && !making->isCancelled())
                indexes.append(group->indexOfItem(making->readItem().get()));
        }
        return indexes;
    }
    // Stops at the first page without a thumbnail. A group with no pages counts as complete, so
    // tests check that the book opened first.
    bool allPagesHaveThumbnails() const
    {
        for (qint64 i = 0; i < group->numberOfItems(); ++i) {
            if (!group->itemAtIndex(i)->hasThumbImage())
                return false;
        }
        return true;
    }
    // Stores a tiny grey picture directly, so the page counts as having a thumbnail without the
    // queue running.
    void giveThumbnail(qint64 index) const
    {
        QImage image(4, 6, QImage::Format_RGB32);
        image.fill(Qt::gray);
        group->itemAtIndex(index)->setThumbCompressedImage(image);
    }
    ~openedBookForThumbnails()
    {
        // A held queue keeps what it was given and its threads waiting: cancel it and let it run dry.
        const std::shared_ptr<makeThumbnailer> thumbnailer = group ? maker() : nullptr;
        if (const std::shared_ptr<platform::OperationQueue> queue
            = thumbnailer ? thumbnailer->makingQueue() : nullptr) {
            // Cancelling comes before resuming, so that held work does not start as ordinary work.
            // Resuming has to come before the wait, because a suspended queue with operations left
            // in it would never finish.
            queue->cancelAllOperations();
            queue->setSuspended(false);
            queue->waitUntilAllOperationsAreFinished();
        }
        if (group)
            group->prepareRemove();
        tavrintest::processEvents();
    }
};

// Records "completeMakingThumbnail" notifications: the page, its user info and the thread.
struct completionRecorderForThumbnails {
    // Guards the three fields below, as the observer runs on whichever thread delivers the notice.
    // offMainThread only ever turns from false to true, so one stray delivery stays on record.
    std::mutex mutex;
    QList<const void*> pages;
    QList<QVariantMap> infos;
    bool offMainThread = false;
    platform::NotificationCenter::Token token = 0;

    completionRecorderForThumbnails()
    {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("completeMakingThumbnail"), nullptr, [this](const platform::Notification& n) {
                std::lock_guard lock(mutex);
                pages.append(n.object());
                infos.append(n.userInfo());
                offMainThread = offMainThread || !platform::isMainThread();
            });
    }
    // The observer captured this, so it has to be removed before the recorder's fields go.
    ~completionRecorderForThumbnails() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(pages.size());
    }
};

} // namespace

// Both functions are pure index arithmetic, so no book is opened here.
TEST(makeThumbnailer, outwardOrderVisitsEveryPageOnceNearestFirst)
{
    struct row {
        qint64 index;
        qint64 count;
        QList<qint64> order;
    };
    // From 3 of 5: 3 itself, one ahead is 4, one behind is 2, two ahead wraps to 0, two behind is
    // 1. With an even count the opposite page is reached from both sides and listed once: from 0
    // of 4, page 2 comes last. An empty book gives an empty list.
    const QList<row> rows {
        { 3, 5, { 3, 4, 2, 0, 1 } },
        { 0, 4, { 0, 1, 3, 2 } },
        { 0, 1, { 0 } },
        { 1, 2, { 1, 0 } },
        { 0, 2, { 0, 1 } },
        { 6, 7, { 6, 0, 5, 1, 4, 2, 3 } },
        { 0, 0, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.index << " of " << r.count);
        EXPECT_EQ(makeThumbnailer::outwardOrder(r.index, r.count), r.order);
    }
    // The preload window is queued nearest first, ahead before behind, wrapping at the ends.
    EXPECT_EQ(makeThumbnailer::nearestFirstOrder({ 3, 4, 5, 6, 7 }, 5, 40), (QList<qint64> { 5, 6, 4, 7, 3 }));
    // One behind page 0 wraps to 39 and two behind to 38, so the distances run 0, 1, 1, 2, 2.
    EXPECT_EQ(makeThumbnailer::nearestFirstOrder({ 0, 1, 2, 38, 39 }, 0, 40), (QList<qint64> { 0, 1, 39, 2, 38 }));
}

TEST(makeThumbnailer, settingsDecideWhichPagesAreQueued)
{
    enum class expect { nothing, everyPage, preloadWindow };
    struct row {
        const char* name;
        bool quick;
        int count;
        bool flowView;
        expect queued;
        // How many times the viewer is told to renew its thumbnails in the course of one check.
        int renewals;
    };
    // A shown strip outranks the settings and needs every page. Without it the count matters only
    // while quick loading is on: 1 means every page, 0 the preload window, and 2 queues nothing.
    const QList<row> rows {
        { "quick, every page", true, 1, false, expect::everyPage, 0 },
        { "quick, preload window", true, 0, false, expect::preloadWindow, 1 },
        { "quick, other count", true, 2, false, expect::nothing, 0 },
        { "off, count 1", false, 1, false, expect::nothing, 1 },
        { "off, count 0", false, 0, false, expect::nothing, 1 },
        { "strip shown, off", false, 0, true, expect::everyPage, 0 },
        { "strip shown, quick window", true, 0, true, expect::everyPage, 0 },
    };
    constexpr qint64 current = 17;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        quickLoadSettingsForThumbnails settings(r.quick, r.count);
        openedBookForThumbnails book;
        ASSERT_TRUE(book.open(40));
        // The queue is held before the check; otherwise operations could finish and vanish before
        // queued() reads them.
        book.holdQueue();
        book.viewer.flowView = r.flowView;
        book.group->setCurrentIndex(current);
        book.group->checkMakeThumbnails();
        const QList<qint64> queued = book.queued();
        switch (r.queued) {
        case expect::nothing:
            EXPECT_TRUE(queued.isEmpty());
            break;
        case expect::everyPage:
            EXPECT_EQ(queued, makeThumbnailer::outwardOrder(current, 40));
            break;
        case expect::preloadWindow: {
            // The expected window is computed from the group's own viewer snapshot, so no window
            // size is fixed here. Comparing sets ignores order, which is why the current page's
            // first place is checked separately.
            const QList<qint64> window
                = requestMakeImageData::getPreloadIndexes(current, 40, book.group->viewerSnapshot());
            ASSERT_FALSE(queued.isEmpty());
            EXPECT_EQ(queued.first(), current);
            EXPECT_EQ(QSet<qint64>(queued.begin(), queued.end()), QSet<qint64>(window.begin(), window.end()));
            EXPECT_LT(queued.size(), 40);
            break;
        }
        }
        EXPECT_EQ(book.viewer.thumbnailRenewals.load(), r.renewals);
        // Asking again queues nothing twice.
        const QList<qint64> before = book.queued();
        book.group->checkMakeThumbnails();
        if (r.queued == expect::everyPage)
            EXPECT_EQ(book.queued(), before);
    }
}

TEST(makeThumbnailer, turningQuickLoadingOffCancelsTheQueue)
{
    quickLoadSettingsForThumbnails settings(true, 1);
    openedBookForThumbnails book;
    ASSERT_TRUE(book.open(12));
    book.holdQueue();
    // The current page is the centre of the order, so it is set before anything is queued.
    book.group->setCurrentIndex(4);
    book.group->checkMakeThumbnails();
    ASSERT_EQ(book.queued().size(), 12);
    // Only the setting changes; the test calls neither the maker nor the group. The reaction may
    // come with a later event, hence the wait.
    platform::UserDefaults::standard().setBool(false, usingQuickLoadForThumbnails);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return book.queued().isEmpty(); }));
    // Queueing every page caused no renewal, so this single one belongs to the switch to off.
    EXPECT_EQ(book.viewer.thumbnailRenewals.load(), 1);
    // On again, every page is queued again.
    platform::UserDefaults::standard().setBool(true, usingQuickLoadForThumbnails);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return book.queued().size() == 12; }));
    // From 4 of 12 the order is 4, 5, 3, 6, 2, 7, 1, 8, 0, 9, 11, 10: behind page 0 it wraps to
    // 11, and 10 is the page opposite.
    EXPECT_EQ(book.queued(), makeThumbnailer::outwardOrder(4, 12));
}

TEST(makeThumbnailer, qualityChangeRemakesAllOrTheCurrentThumbnails)
{
    {
        SCOPED_TRACE("every page");
        quickLoadSettingsForThumbnails settings(true, 1);
        openedBookForThumbnails book;
        ASSERT_TRUE(book.open(9));
        book.holdQueue();
        // With a thumbnail on each page the check finds nothing to do, so whatever is queued later
        // comes from the quality change alone.
        for (qint64 i = 0; i < 9; ++i)
            book.giveThumbnail(i);
        book.group->setCurrentIndex(6);
        book.group->checkMakeThumbnails();
        EXPECT_TRUE(book.queued().isEmpty());
        platform::UserDefaults::standard().setInteger(2, qualityForThumbnails);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return book.queued().size() == 9; }));
        EXPECT_EQ(book.queued(), makeThumbnailer::outwardOrder(6, 9));
        // The queue is still held and nothing new has been made, so the old thumbnails must be
        // dropped when the remake is queued, not when it finishes.
        for (qint64 i = 0; i < 9; ++i)
            EXPECT_FALSE(book.group->itemAtIndex(i)->hasThumbImage());
    }
    {
        SCOPED_TRACE("preload window");
        quickLoadSettingsForThumbnails settings(true, 0);
        openedBookForThumbnails book;
        ASSERT_TRUE(book.open(40));
        book.holdQueue();
        book.giveThumbnail(30);
        book.giveThumbnail(31);
        book.group->setCurrentIndex(2);
        // Queued and present thumbnails are made again; no others.
        book.maker()->makeThumbnailAtIndex(5);
        platform::UserDefaults::standard().setInteger(1, qualityForThumbnails);
        // Page 5 was queued, 30 and 31 had thumbnails. The pages around the current page 2 had
        // neither and stay out, which leaves three.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return book.queued().size() == 3; }));
        const QList<qint64> queued = book.queued();
        EXPECT_EQ(QSet<qint64>(queued.begin(), queued.end()), (QSet<qint64> { 5, 30, 31 }));
        EXPECT_FALSE(book.group->itemAtIndex(30)->hasThumbImage());
    }
}

TEST(makeThumbnailer, turningAPageRemakesOnlyItsThumbnail)
{
    quickLoadSettingsForThumbnails settings(true, 1);
    openedBookForThumbnails book;
    ASSERT_TRUE(book.open(6));
    book.holdQueue();
    // Every page needs its thumbnail first; with quick loading set to every page, missing ones
    // could be queued beside the turned page.
    for (qint64 i = 0; i < 6; ++i)
        book.giveThumbnail(i);
    ASSERT_TRUE(book.group->doRotateClockwiseImageAtIndex(3));
    EXPECT_EQ(book.queued(), QList<qint64> { 3 });
    EXPECT_FALSE(book.group->itemAtIndex(3)->hasThumbImage());
    EXPECT_TRUE(book.group->itemAtIndex(2)->hasThumbImage());
    // A page of another open book posting the same notice changes nothing here.
    openedBookForThumbnails other;
    ASSERT_TRUE(other.open(2));
    other.giveThumbnail(1);
    // Index 1 exists in both books, so a maker that went by position instead of by the page itself
    // would queue page 1 in the first book.
    ASSERT_TRUE(other.group->doRotateClockwiseImageAtIndex(1));
    EXPECT_EQ(book.queued(), QList<qint64> { 3 });
}

TEST(makeThumbnailer, everyPageIsMadeOnceAndAnnouncedOnTheMainThread)
{
    quickLoadSettingsForThumbnails settings(true, 1);
    // Declared before the book, so it still listens while the book is torn down.
    completionRecorderForThumbnails completions;
    openedBookForThumbnails book;
    ASSERT_TRUE(book.open(30));
    // The queue is not held this time: preparing the viewer is enough to start the thumbnails, and
    // they run to the end.
    book.group->prepareViewer(3, 0, 0, 0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return book.allPagesHaveThumbnails(); }, 30000));
    // A page can have its thumbnail before its notice has come in, so the notices get a wait of
    // their own. The event processing after it gives a surplus notice the chance to arrive and
    // break the exact count of 30.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return completions.count() >= 30; }, 10000));
    tavrintest::processEvents();
    // The lock is held to the end of the test, so the fields are read directly from here on:
    // count() takes the same mutex, which is not recursive, and would block.
    std::lock_guard lock(completions.mutex);
    EXPECT_EQ(completions.pages.size(), 30);
    EXPECT_FALSE(completions.offMainThread);
    QSet<const void*> distinct(completions.pages.begin(), completions.pages.end());
    EXPECT_EQ(distinct.size(), 30);
    // Two run at once: the current page and the next one start first.
    const QSet<const void*> firstTwo { book.group->itemAtIndex(3).get(), book.group->itemAtIndex(4).get() };
    EXPECT_TRUE(firstTwo.contains(completions.pages.value(0)));
    for (int i = 0; i < completions.pages.size(); ++i) {
        // The notice carries the page's bare address. The cast holds because the book is still
        // open and owns its pages.
        const auto* page = static_cast<const ReadItem*>(completions.pages.at(i));
        EXPECT_EQ(completions.infos.at(i).value(QStringLiteral("imageUID")).toString(), page->imageUID());
    }
}

TEST(makeThumbnailer, quickLoadingShowsTheThumbnailThenTheFullPage)
{
    {
        SCOPED_TRACE("with thumbnails");
        quickLoadSettingsForThumbnails settings(true, 1);
        openedBookForThumbnails book;
        ASSERT_TRUE(book.open(12));
        // This first view only sets the scene: once all thumbnails exist, each later request has
        // one to show at once.
        book.group->prepareViewer(0, 0, 0, 0);
        ASSERT_TRUE(book.viewer.waitForUpdates(1));
        ASSERT_TRUE(tavrintest::waitUntil([&] { return book.allPagesHaveThumbnails(); }, 30000));
        // Old updates are cleared so that positions 0 and 1 below belong to the next request.
        book.viewer.updates.clear();
        book.group->prepareViewer(5, 0, 0, 0);
        // One request yields two updates: the thumbnail, flagged as quick loading, and then the
        // full page, which arrives under event 9.
        ASSERT_TRUE(book.viewer.waitForUpdates(2));
        EXPECT_EQ(book.viewer.updates.at(0).index, 5);
        EXPECT_TRUE(book.viewer.updates.at(0).isQuickLoading);
        EXPECT_EQ(book.viewer.updates.at(1).index, 5);
        EXPECT_EQ(book.viewer.updates.at(1).event, 9);
        EXPECT_FALSE(book.viewer.updates.at(1).isQuickLoading);

        // A turn names the page it turns from: both steps show the page turned to.
        book.viewer.updates.clear();
        // With 3 as the second argument the viewer moves from page 5 to 6; with the 0 used
        // elsewhere it shows the page named.
        book.group->prepareViewer(5, 3, 0, 0);
        ASSERT_TRUE(book.viewer.waitForUpdates(2));
        EXPECT_EQ(book.viewer.updates.at(0).index, 6);
        EXPECT_TRUE(book.viewer.updates.at(0).isQuickLoading);
        EXPECT_EQ(book.viewer.updates.at(1).index, 6);
        EXPECT_EQ(book.viewer.updates.at(1).event, 9);

        // A newer request before the follow-up drops it.
        book.viewer.updates.clear();
        // The two requests follow each other without processing events in between, so the second
        // is made before a follow-up to the first can be handled in the event loop.
        book.group->prepareViewer(7, 0, 0, 0);
        book.group->prepareViewer(8, 0, 0, 0);
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            for (const recordedViewerUpdate& update : book.viewer.updates) {
                if (update.event == 9 && update.index == 8)
                    return true;
            }
            return false;
        }));
        // Looked at only after the follow-up for page 8 has arrived. Quick updates for page 7 are
        // allowed; only its full-page follow-up must be absent.
        for (const recordedViewerUpdate& update : book.viewer.updates)
            EXPECT_FALSE(update.event == 9 && update.index == 7);
    }
    {
        SCOPED_TRACE("without thumbnails");
        quickLoadSettingsForThumbnails settings(false, 1);
        openedBookForThumbnails book;
        ASSERT_TRUE(book.open(12));
        book.group->prepareViewer(5, 0, 0, 0);
        ASSERT_TRUE(book.viewer.waitForUpdates(1));
        // Gives a second update the chance to turn up before the count is taken. With quick
        // loading off there is just the full page, under the event that was asked for.
        tavrintest::processEvents();
        ASSERT_EQ(book.viewer.updates.size(), 1);
        EXPECT_FALSE(book.viewer.updates.at(0).isQuickLoading);
        EXPECT_EQ(book.viewer.updates.at(0).event, 0);
    }
}

TEST(makeThumbnailer, badPagesGetBrokenThumbnailsAndTheQueueGoesOn)
{
    quickLoadSettingsForThumbnails settings(true, 1);
    QTemporaryDir dir;
    QImage good(30, 40, QImage::Format_RGB32);
    good.fill(Qt::green);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        good.save(&buffer, "JPEG");
    }
    // The first 100 bytes begin like a JPEG and then break off, unlike the next file, which exists
    // but has no bytes at all.
    ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("a-truncated.jpg")), jpeg.left(100)));
    ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("b-empty.jpg")), QByteArray("")));
    // This file has to exist while the book opens, or the group would count three pages; it is
    // deleted before any thumbnail is asked for.
    ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("c-gone.jpg")), jpeg));
    ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("d-good.jpg")), jpeg));
    openedBookForThumbnails book;
    ASSERT_TRUE(book.openPaths({ dir.path() }));
    ASSERT_EQ(book.group->numberOfItems(), 4);
    // The page goes without the document hearing of it, as on a share that reports nothing.
    book.group->removeFilePresenters();
    QFile::remove(dir.filePath(QStringLiteral("c-gone.jpg")));
    book.group->setCurrentIndex(0);
    book.group->checkMakeThumbnails();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return book.allPagesHaveThumbnails(); }, 30000));
    for (qint64 i = 0; i < 4; ++i) {
        const std::shared_ptr<ReadItem> page = book.group->itemAtIndex(i);
        SCOPED_TRACE(page->title().toStdString());
        // Inside the loop this flag hides the image of the same name above.
        const bool good = page->title().contains(QStringLiteral("good"));
        // A page that cannot be read still gets a thumbnail, marked as broken and 366 by 512 in
        // size, which is why the wait above can end. The good page keeps its own 30 by 40.
        EXPECT_EQ(page->thumbnailSize(), good ? QSizeF(30, 40) : QSizeF(366, 512));
        EXPECT_EQ(page->thumbnailWasBroken(), !good);
    }
}

namespace {

// An archive page's source that holds the thumbnail bytes until the test lets them go.
class heldEntryForThumbnails : public ReadItemDelegate {
public:
    QByteArray bytes;
    // entered tells the test that the thumbnail thread is inside the call, and go keeps it there.
    // A promise can be fulfilled only once, so one entry serves a single thumbnail request.
    std::promise<void> entered;
    std::promise<void> go;
    bool makeDataFromArchiveItem(ReadItem* item, int makeType) override
    {
        // Other kinds of request are turned down before either promise is touched, so they neither
        // block nor use up the signal.
        if (makeType != readItemMakeThumbnail)
            return false;
        entered.set_value();
        go.get_future().wait();
        item->processThumbImageFromData(bytes);
        return true;
    }
};

QByteArray pngOfForThumbnails(QColor colour)
{
    return documentFolderMaker::pngBytes(QSize(8, 12), colour);
}

} // namespace

TEST(makeThumbnailer, aMainThreadHoldingAPageLockNeverWaitsOnTheMaker)
{
    // Declared first and so destroyed last, it also spans the teardown of the book.
    mainThreadWatchdog watchdog(20000);
    completionRecorderForThumbnails completions;
    openedBookForThumbnails book;
    const QString fixtures = documentFolderMaker::pageFixtures();
    ASSERT_FALSE(fixtures.isEmpty());
    ASSERT_TRUE(book.openPaths({ fixtures + QStringLiteral("/gated.cbz") }));
    const std::shared_ptr<ReadItem> page = book.group->itemAtIndex(2);
    auto entry = std::make_shared<heldEntryForThumbnails>();
    entry->bytes = pngOfForThumbnails(Qt::red);
    // The delegate has to be in place before the thumbnail is requested, or the operation could
    // start without the held entry.
    page->setDelegate(entry);
    // The queue is fetched now because the test still has to wait on it after the group has
    // released its thumbnailer.
    const std::shared_ptr<platform::OperationQueue> queue = book.maker()->makingQueue();
    book.maker()->makeThumbnailAtIndex(2);
    ASSERT_EQ(entry->entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    // The thumbnail thread will need the page's lock to store its result; the main thread has it.
    page->lock();
    // The page's lock is already held at this point. In the other order the thread could store its
    // result before the release, and the case under test would not arise.
    entry->go.set_value();
    QElapsedTimer clock;
    clock.start();
    book.group->releaseThumbnailer();
    // The thread can finish only after the unlock below, so a release that waited for it would
    // never return; the bound of two seconds leaves room for a slow machine.
    EXPECT_LT(clock.elapsed(), 2000);
    page->unlock();

    // This wait needs the page unlocked first, as the operation ends only once it can store its
    // result.
    EXPECT_TRUE(queue->waitUntilAllOperationsAreFinishedWithin(20000));
    tavrintest::processEvents();
    // Released before it finished: the page keeps what it made, but nothing is announced.
    EXPECT_EQ(completions.count(), 0);
}

TEST(makeThumbnailer, aMakerReleasedMidRunAnnouncesNothingMore)
{
    quickLoadSettingsForThumbnails settings(true, 1);
    completionRecorderForThumbnails completions;
    // Held by pointer so that the book can be destroyed in the middle of the test while the
    // recorder goes on listening.
    auto book = std::make_unique<openedBookForThumbnails>();
    ASSERT_TRUE(book->open(60));
    const std::shared_ptr<platform::OperationQueue> queue = book->maker()->makingQueue();
    book->group->setCurrentIndex(0);
    book->group->checkMakeThumbnails();
    // One notice proves that the run is under way; with 60 pages, work is normally still left when
    // the release comes.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return completions.count() >= 1; }, 20000));
    book->group->releaseThumbnailer();
    // Read straight after the release with no events processed in between, so a notice delivered
    // later raises the count above this value.
    const int atRelease = completions.count();
    EXPECT_TRUE(queue->waitUntilAllOperationsAreFinishedWithin(20000));
    tavrintest::processEvents();
    EXPECT_EQ(completions.count(), atRelease);
    // The group and its pages go while late work may still be on its way out.
    book.reset();
    // The recorder and the local queue pointer both outlive the book, so a notice sent after its
    // end would still be counted.
    tavrintest::processEvents();
    EXPECT_EQ(completions.count(), atRelease);
}
