/*
 * Opens real pages through a read group and checks what reaches the screen. The group calls back
 * into pageAreaDocumentViewer, which passes each item to the page area's controller and notes the
 * call; the tests then grab the area and look at its pixels. Decoding and thumbnail making run in
 * the background, so nearly each step is followed by a wait on a condition before anything is
 * checked. The group is given a plain pointer to the viewer, and both tests shut the group down
 * while the viewer and the area still exist.
 */
#include "displayTestSupport.h"

#include "document/documentViewerInterface.h"
#include "document/makeThumbnailer.h"
#include "document/readItemSourceGroup.h"
#include "document/requestMakeImageData.h"
#include "documentFolderMaker.h"
#include "pageGate.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <mutex>

using namespace displaytest;

namespace {

const QColor background(backgroundGrey, backgroundGrey, backgroundGrey);

// The viewer side of a read group that puts each page it is given into the page area, as the
// viewer does for a single page.
class pageAreaDocumentViewer : public QObject, public documentViewerInterface {
public:
    explicit pageAreaDocumentViewer(pageArea& area)
        : m_area(area)
    { }
    // Set after construction, because the group needs the viewer's address to be created. It is
    // weak so that the viewer doesn't keep alive the group that calls it.
    std::weak_ptr<readItemSourceGroup> group;
    QList<int> completions;
    // shown, events and quick grow together, one entry for each page handed over, so the same
    // position in all three describes the same call.
    QList<qint64> shown;
    QList<int> events;
    QList<bool> quick;

    bool hasPageView() const override { return true; }
    void completeMakeSourceGroup(int loadingStatus) override { completions.append(loadingStatus); }
    void setViewerWithIndex(
        qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading) override
    {
        Q_UNUSED(spread);
        Q_UNUSED(transition);
        // With the group gone or not yet set there is no item to show, and the call is not
        // recorded either.
        const std::shared_ptr<readItemSourceGroup> owner = group.lock();
        if (!owner)
            return;
        // Event 2 is the turn to the previous page; any other event, such as 0, 3 or 9, counts as
        // forward.
        m_area.controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(
            owner->itemAtIndex(index), isInitialSetting, isQuickLoading, event != 2);
        shown.append(index);
        events.append(event);
        quick.append(isQuickLoading);
    }

private:
    pageArea& m_area;
};

// A flat-colour page with the dark marker square at its top-left, written as a PNG.
bool writePage(const QString& path, QColor colour)
{
    QImage image(QSize(300, 450), QImage::Format_RGB32);
    image.fill(colour);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&image).fillRect(QRect(0, 0, 30, 30), markerColour);
    return image.save(path, "PNG");
}

// A 600 × 800 page of one colour with a block of one-pixel black and white rows at stripeBlock: shown
// at its size the rows stay crisp; a thumbnail scaled back up blurs them to grey.
const QRect stripeBlock(200, 300, 200, 200);

QByteArray stripedPage(QColor colour)
{
    QImage image(QSize(600, 800), QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    // Even rows are black and odd rows white, from row 300 to row 499, so each row differs from
    // the next by the full 255.
    for (int y = stripeBlock.top(); y <= stripeBlock.bottom(); ++y)
        painter.fillRect(QRect(stripeBlock.left(), y, stripeBlock.width(), 1), (y % 2) ? Qt::white : Qt::black);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The mean grey difference of vertically neighbouring pixels inside rect: about 255 on the crisp rows.
double rowContrast(const QImage& shot, const QRect& rect)
{
    // The 6-pixel inset keeps the block's edges, where scaling mixes in the page colour, out of
    // the mean. Cutting to the shot keeps the reads below inside it.
    const QRect inner = rect.adjusted(6, 6, -6, -6).intersected(shot.rect());
    double sum = 0;
    int samples = 0;
    // Stops one row short of the last because each sample also reads the row below. The stripes
    // run across, so every fifth column is enough.
    for (int y = inner.top(); y < inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); x += 5) {
            sum += std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x, y + 1)));
            ++samples;
        }
    }
    // A rect with nothing left after the inset gives 0, the same as a flat area, instead of
    // dividing by zero.
    return samples > 0 ? sum / samples : 0;
}

// Sets the quick-loading settings for one test and removes them afterwards.
struct quickLoadingOn {
    // Events are processed after the change so that whatever it queued is handled before the test
    // builds anything on these settings.
    quickLoadingOn()
    {
        ensureSettings();
        platform::UserDefaults::standard().setBool(true, QStringLiteral("isUsingQuickLoad"));
        platform::UserDefaults::standard().setInteger(1, QStringLiteral("quickLoadImageCount"));
        tavrintest::processEvents();
    }
    ~quickLoadingOn()
    {
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("isUsingQuickLoad"));
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("quickLoadImageCount"));
        tavrintest::processEvents();
    }
};

// Records the pages named by "completeMakingThumbnail".
struct thumbnailCompletions {
    std::mutex mutex;
    // Plain addresses, compared with an item's own address and never followed, so they don't keep
    // any page alive.
    QList<const void*> pages;
    platform::NotificationCenter::Token token = 0;

    thumbnailCompletions()
    {
        // The callback captures this, so the destructor has to remove the observer before the list
        // goes away. It takes the same lock as recorded(), which returns a copy, so a page can be
        // added from another thread while the test polls.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("completeMakingThumbnail"), nullptr, [this](const platform::Notification& n) {
                std::lock_guard lock(mutex);
                pages.append(n.object());
            });
    }
    ~thumbnailCompletions() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    QList<const void*> recorded()
    {
        std::lock_guard lock(mutex);
        return pages;
    }
};

} // namespace

TEST(pageAreaEndToEnd, aFolderOpenedInAReadGroupTurnsPagesInThePageArea)
{
    tavrintest::BuildTreeTempDir dir;
    const QList<QColor> colours { QColor(200, 40, 40), QColor(40, 180, 60), QColor(50, 70, 210) };
    for (qsizetype i = 0; i < colours.size(); ++i)
        ASSERT_TRUE(writePage(dir.filePath(QStringLiteral("p%1.png").arg(i)), colours.at(i)));

    pageArea area;
    pageAreaDocumentViewer viewer(area);
    std::shared_ptr<readItemSourceGroup> group = readItemSourceGroup::initWithPaths({ dir.path() }, &viewer);
    // Needed before the group starts work: without it setViewerWithIndex returns early and no page
    // would be shown.
    viewer.group = group;
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer.completions.isEmpty(); }, 20000));
    ASSERT_EQ(viewer.completions, QList<int> { loadingStatusReady });
    ASSERT_EQ(group->numberOfItems(), 3);

    struct row {
        int event;
        qint64 index;
    };
    // Go to the first page, then next, next, and previous.
    const row rows[] = { { 0, 0 }, { 3, 1 }, { 3, 2 }, { 2, 1 } };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "event " << r.event << " to page " << r.index);
        const qsizetype before = viewer.shown.size();
        // Event 0 names the page to go to, while the turns pass the current page and leave the
        // group to find the neighbour: from 1, event 3 must arrive at 2, and event 2 then goes
        // back to 1.
        group->prepareViewer(r.event == 0 ? r.index : group->currentIndex(), r.event, 0, 0);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.shown.size() > before; }, 20000));
        EXPECT_EQ(viewer.shown.last(), r.index);
        const QColor colour = colours.at(r.index);
        const auto pageRect = [&] { return area.inWindow(area.controller->centerImageRect()); };
        // Samples a part clear of the marker. On a 533 × 800 page it starts 106 across and 160
        // down, while the 30-pixel marker, enlarged by 800 / 450, reaches about 53.
        const auto middle = [](const QRect& page) {
            return QRect(page.left() + page.width() / 5, page.top() + page.height() / 5, page.width() / 2,
                page.height() / 2);
        };
        // The page is handed over at once and decoded on a worker: a busy machine may grab before it is drawn.
        tavrintest::waitUntil([&] { return filledWith(area.grab(), middle(pageRect()), colour); }, 20000);
        // The wait above isn't asserted: if it times out, the colour checks below fail and name
        // the row.
        const QImage shot = area.grab();
        // 300 × 450 fitted into 1280 × 800: 533 × 800, centred.
        const QRect page = pageRect();
        EXPECT_NEAR(page.width(), 534, 1);
        EXPECT_EQ(page.height(), 800);
        EXPECT_NEAR(page.center().x(), 640, 1);
        EXPECT_TRUE(filledWith(shot, middle(page), colour));
        EXPECT_TRUE(near(shot.pixelColor(page.left() + 5, page.top() + 5), markerColour));
        // The fitted page spans roughly x 373 to 907, so x 100 and x 1200 lie on the empty bars at
        // either side.
        EXPECT_TRUE(near(shot.pixelColor(100, 400), background));
        EXPECT_TRUE(near(shot.pixelColor(1200, 400), background));
    }
    group->prepareRemove();
    group.reset();
    tavrintest::processEvents();
}

TEST(pageAreaEndToEnd, aTurnShowsThePageThumbnailThenTheFullPageAndARotationRemakesOnlyItsThumbnail)
{
    // Declared first and so destroyed last: the settings stay on until the group, the viewer and
    // the area are gone.
    quickLoadingOn settings;
    tavrintest::BuildTreeTempDir dir;
    const QList<QColor> colours { QColor(200, 40, 40), QColor(40, 180, 60), QColor(50, 70, 210), QColor(210, 190, 40),
        QColor(160, 60, 190), QColor(40, 190, 200) };
    QList<QPair<QString, QByteArray>> entries;
    for (qsizetype i = 0; i < colours.size(); ++i)
        entries.append({ QStringLiteral("p%1.png").arg(i), stripedPage(colours.at(i)) });
    const QString book = dir.filePath(QStringLiteral("book.cbz"));
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(book, entries));

    pageArea area;
    pageAreaDocumentViewer viewer(area);
    std::shared_ptr<readItemSourceGroup> group = readItemSourceGroup::initWithPaths({ book }, &viewer);
    viewer.group = group;
    group->makeSourceGroupWithEvent(0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer.completions.isEmpty(); }, 20000));
    ASSERT_EQ(viewer.completions, QList<int> { loadingStatusReady });
    ASSERT_EQ(group->numberOfItems(), colours.size());
    ASSERT_TRUE(group->thumbnailer());
    const std::shared_ptr<platform::OperationQueue> making = group->thumbnailer()->makingQueue();
    // Work can sit in any of three places: the thumbnail queue, the image requests, or a page
    // still being set in the viewer. Checking one alone could report rest too early.
    const auto idle = [&] {
        return making->operationCount() == 0 && group->requestImageData()->numberOfWorks() == 0
            && !group->isProgressSetViewer();
    };

    // The first page, then every page's thumbnail made by the maker.
    group->prepareViewer(0, 0, 0, 0);
    // All thumbnails must exist before the turn, since the quick picture is the thumbnail. Waiting
    // for idle as well keeps this work from mixing with what is measured later.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            for (qint64 i = 0; i < group->numberOfItems(); ++i) {
                if (!group->itemAtIndex(i)->hasThumbImage())
                    return false;
            }
            return !viewer.shown.isEmpty() && idle();
        },
        60000));
    tavrintest::processEvents();

    // The next page's full decode is held back: the turn shows its thumbnail first.
    const std::shared_ptr<ReadItem> next = group->itemAtIndex(1);
    std::shared_ptr<pageGate> gate = pageGate::create(next->delegate());
    // The hold has to be in place before the turn asks for the page, or the full picture could
    // arrive before the quick one is checked.
    gate->hold(next);
    // Drops the decoded page in case it was loaded ahead, so that the turn has to request it
    // again.
    next->removeImages();
    ASSERT_FALSE(next->hasImageData());
    viewer.shown.clear();
    viewer.events.clear();
    viewer.quick.clear();
    group->prepareViewer(0, 3, 0, 0);
    // Waits for the request as well as for the showing, which proves that the full decode was
    // asked for and is held, not merely late.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !viewer.shown.isEmpty() && gate->requests() > 0; }, 20000));
    EXPECT_EQ(viewer.shown, QList<qint64> { 1 });
    EXPECT_EQ(viewer.quick, QList<bool> { true });
    EXPECT_FALSE(next->hasImageData());

    const auto stripesOnScreen = [&] {
        const QRect page = area.inWindow(area.controller->centerImageRect());
        // Maps the block from page to screen. At a page height of 800 the scale is 1, so the
        // stripes start 200 right of and 300 below the page's corner.
        const double scale = page.height() / 800.0;
        return QRect(page.left() + int(stripeBlock.left() * scale), page.top() + int(stripeBlock.top() * scale),
            int(stripeBlock.width() * scale), int(stripeBlock.height() * scale));
    };
    const auto colourShown = [&](const QImage& shot) {
        const QRect page = area.inWindow(area.controller->centerImageRect());
        // An eighth of the way down is row 100 of 800, well above the stripes that begin at row
        // 300, so this reads the plain page colour.
        return shot.pixelColor(page.left() + page.width() / 2, page.top() + page.height() / 8);
    };
    // The 600 × 800 page fills the 800-high area at its own size, whichever picture stands for it.
    EXPECT_EQ(area.inWindow(area.controller->centerImageRect()).size(), QSize(600, 800));
    const QImage quickShot = area.grab();
    EXPECT_TRUE(near(colourShown(quickShot), colours.at(1), 10)) << colourShown(quickShot).name().toStdString();
    const double quickContrast = rowContrast(quickShot, stripesOnScreen());
    // Crisp rows would give about 255, so staying under 120 shows that the enlarged thumbnail is
    // on screen and not the full page.
    EXPECT_LT(quickContrast, 120) << "the rows look as sharp as the full page";

    gate->open();
    // The same page is shown a second time once its decode is let through, now with event 9 and
    // not as a quick loading.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer.shown.size() >= 2 && idle(); }, 20000));
    EXPECT_EQ(viewer.shown, (QList<qint64> { 1, 1 }));
    EXPECT_EQ(viewer.events.value(1), 9);
    EXPECT_EQ(viewer.quick.value(1), false);
    const QImage fullShot = area.grab();
    EXPECT_TRUE(near(colourShown(fullShot), colours.at(1), 6)) << colourShown(fullShot).name().toStdString();
    EXPECT_GT(rowContrast(fullShot, stripesOnScreen()), 200) << "after the thumbnail's " << quickContrast;

    // Turning page 3 remakes its thumbnail alone, announced once.
    ASSERT_TRUE(tavrintest::waitUntil(idle, 20000));
    tavrintest::processEvents();
    // Starts listening after the queues are empty, so that thumbnails finished earlier aren't
    // counted with the rotation's.
    thumbnailCompletions completions;
    const std::shared_ptr<ReadItem> third = group->itemAtIndex(3);
    ASSERT_TRUE(group->doRotateClockwiseImageAtIndex(3));
    // Waiting for idle after the first announcement, then processing events, gives a second or a
    // wrong page's announcement time to appear in the list and fail the comparison.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !completions.recorded().isEmpty() && idle(); }, 20000));
    tavrintest::processEvents();
    EXPECT_EQ(completions.recorded(), QList<const void*> { third.get() });
    EXPECT_TRUE(third->hasThumbImage());
    // The remade thumbnail is turned: the page was portrait, its thumbnail is now landscape.
    const QImage remade = third->thumbCompressedImage();
    EXPECT_GT(remade.width(), remade.height());

    // The group is told to stop and released before the locals are destroyed, as the viewer it
    // points to would otherwise go first.
    group->prepareRemove();
    group.reset();
    tavrintest::processEvents();
}
