/*
 * Checks how pages apply colour effects to their image: which pixels, type and bitmap they end
 * with, and what the viewer is told. Effects live in a settings object shared with the pages, and
 * changing it does nothing until a check, a new request or a group update runs the effects pass.
 * That pass takes its working bitmap from an allocator the tests replace, so they can count the
 * bitmaps made and hold a pass midway. The first tests drive single pages, and the last two drive
 * a whole group with its viewer, using a hand-moved clock for the loading indicator.
 */
#include "document/ReadItem.h"

#include "document/imaging/imageEffects.h"
#include "document/readItemSource.h"
#include "document/requestMakeImageData.h"
#include "documentFolderMaker.h"
#include "pageGate.h"
#include "pageModelFixture.h"
#include "platform/Coalescer.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

QByteArray pngOf(QColor colour, QSize size = QSize(12, 16))
{
    return documentFolderMaker::pngBytes(size, colour);
}

// The caller has to keep the returned pointer while the page is in use, because pages hold their
// settings weakly.
std::shared_ptr<viewerItemSettings> settingsWith(const QVariantMap& effects)
{
    viewerItemSettings::values values;
    values.itemEffects = effects;
    return std::make_shared<viewerItemSettings>(values);
}

void setEffects(viewerItemSettings& settings, const QVariantMap& effects)
{
    // Changes the object the pages already refer to, so they need no new settings pointer. Both
    // tables and single values are replaced whole: an empty map turns all effects off.
    settings.update([&](viewerItemSettings::values& v) { v.itemEffects = effects; });
}

const QVariantMap grayscaleOn { { "isGrayscale", true } };

bool isGray(QRgb pixel)
{
    // Equal red, green and blue count as gray; alpha is not looked at.
    return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
}

// Counts the working bitmaps the effects make and, while closed, holds every run at its allocation.
class heldAllocator {
public:
    heldAllocator()
    {
        // The counters are static because the allocator is a pair of plain functions with no
        // object to reach. They start from zero here, so only one of these objects should exist at
        // a time.
        s_made = 0;
        s_waiting = 0;
        m_previous = setEffectBitmapAllocator({ &allocate, &release });
    }
    ~heldAllocator()
    {
        // Opening comes first, so a pass still waiting can go on even when a failed assertion ends
        // a test with the allocator closed.
        open();
        setEffectBitmapAllocator(m_previous);
    }
    void close()
    {
        std::lock_guard lock(s_mutex);
        s_closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(s_mutex);
            s_closed = false;
        }
        // Notified after the lock is given up, so the woken passes do not run straight into it.
        // All are woken, as several may be waiting.
        s_changed.notify_all();
    }
    int made() const { return s_made.load(); }
    int waiting() const { return s_waiting.load(); }
    void reset() { s_made = 0; }

private:
    static void* allocate(std::size_t bytes)
    {
        // Raised before the wait, which lets a test see that a pass has arrived. It also rises
        // briefly while the allocator is open, so it tells something only after close().
        ++s_waiting;
        std::unique_lock lock(s_mutex);
        // The condition is tested before sleeping and after waking: an open allocator lets the
        // pass straight through, and a stray wake-up does not.
        s_changed.wait(lock, [] { return !s_closed; });
        --s_waiting;
        // Counted after the wait, so a held pass shows in waiting() but not yet in made().
        ++s_made;
        return std::malloc(bytes);
    }
    // Pairs with the malloc above, as the buffers must be returned to where they came from.
    static void release(void* buffer) { std::free(buffer); }

    effectBitmapAllocator m_previous;
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_closed = false;
    static inline std::atomic<int> s_made { 0 };
    static inline std::atomic<int> s_waiting { 0 };
};

// A page of one colour, (200, 100, 50), made from a PNG file with settings.
std::shared_ptr<ReadItem> madePngPage(
    const tavrintest::BuildTreeTempDir& dir, const std::shared_ptr<viewerItemSettings>& settings)
{
    const QString path = dir.filePath(QStringLiteral("page.png"));
    // A failed write gives null, which the tests assert on before using the page.
    if (!documentFolderMaker::writeBytes(path, pngOf(QColor(200, 100, 50))))
        return nullptr;
    std::shared_ptr<ReadItem> page
        = ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
    // Settings go in before the image is made, so the first request already runs the effects.
    page->setItemSettings(settings);
    page->makeImageDataWithReplace(true);
    return page;
}

} // namespace

TEST(readItemEffects, aPngPageWithGrayscaleShowsGrayAndKeepsItsType)
{
    tavrintest::BuildTreeTempDir dir;
    const std::shared_ptr<viewerItemSettings> settings = settingsWith(grayscaleOn);
    const std::shared_ptr<ReadItem> page = madePngPage(dir, settings);
    ASSERT_NE(page, nullptr);
    // A PNG page keeps its type with effects on, unlike the PDF page further down, which changes
    // to a type of its own.
    EXPECT_EQ(page->imageType(), readItemPngImage);
    EXPECT_TRUE(page->isUsingEffects());
    // (30 × 200 + 59 × 100 + 11 × 50) ÷ 100 = 124.
    EXPECT_EQ(page->imageData().pixel(3, 3), qRgb(124, 124, 124));

    // Effects off: the plain bitmap again.
    setEffects(*settings, {});
    // The settings change alone leaves the page as it was; this call compares and brings back the
    // plain bitmap.
    page->checkEffectedData();
    EXPECT_FALSE(page->isUsingEffects());
    EXPECT_EQ(page->imageData().pixel(3, 3), qRgb(200, 100, 50));
}

// A re-make whose work was stopped before it reached the page (a newer one replaced it) leaves the
// page's effects as they are, and its handler hears it stopped, once.
TEST(readItemEffects, aRemakeStoppedBeforeItBeginsLeavesThePageAsItIs)
{
    tavrintest::BuildTreeTempDir dir;
    const std::shared_ptr<viewerItemSettings> settings = settingsWith(grayscaleOn);
    const std::shared_ptr<ReadItem> page = madePngPage(dir, settings);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->imageData().pixel(3, 3), qRgb(124, 124, 124));

    setEffects(*settings, { { "isInvertColor", true } });
    QList<int> heard;
    // Raises the stop flag at the first unfinished call, so the inverting pass ends before it
    // alters the page.
    page->checkEffectedDataWithCompletionHandler([&](bool finished, int status, bool* stop) {
        if (!finished)
            *stop = true;
        else
            heard.append(status);
    });
    EXPECT_EQ(heard, QList<int> { readItemCallbackStopped });
    EXPECT_TRUE(page->isUsingEffects());
    // Still the gray of the earlier pass: 124 is neither the plain red of 200 nor its inverse of
    // 55.
    EXPECT_EQ(page->imageData().pixel(3, 3), qRgb(124, 124, 124));

    heard.clear();
    // The same request without the stop now goes through, so the stopped one left nothing behind
    // that blocks a later one.
    page->checkEffectedDataWithCompletionHandler([&](bool finished, int status, bool*) {
        if (finished)
            heard.append(status);
    });
    EXPECT_EQ(heard, QList<int> { readItemCallbackComplete });
    // Inverted from the plain colour: 255 less 200, 100 and 50. Inverting the gray result instead
    // would have given 131 in all three channels.
    EXPECT_EQ(page->imageData().pixel(3, 3), qRgb(55, 155, 205));
}

TEST(readItemEffects, aPdfPageWithEffectsIsRenderedAndTyped)
{
    const QString pdfs = documentFolderMaker::pdfFixtures();
    ASSERT_FALSE(pdfs.isEmpty());
    recordingDocumentViewer viewer;
    // Pages of a source take their effects from its viewer, so the settings are in place before
    // the source is opened.
    viewer.settings = settingsWith(grayscaleOn);
    std::shared_ptr<readItemSource> source
        = readItemSource::initWithPath(pdfs + QStringLiteral("/corners.pdf"), &viewer);
    source->makeReadSourceWithCompletionHanlder(
        [](bool, qint8, const QString&, int, double, const readItemInnerFile*, bool, bool*) {});
    std::shared_ptr<ReadItem> page = source->itemAtIndex(0);
    ASSERT_NE(page, nullptr);
    page->makeImageDataWithReplace(true);
    EXPECT_EQ(page->imageType(), readItemPdfPageWithEffects);
    const QImage effected = page->effectedData();
    // Drawn at the screen's scale, in the page's proportions.
    ASSERT_FALSE(effected.isNull());
    // Width and height are whole pixels, so their ratio can miss two thirds slightly; hence the
    // tolerance.
    EXPECT_NEAR(double(effected.width()) / effected.height(), 200.0 / 300.0, 0.01);
    // The red corner mark, in gray: (30 × 255) ÷ 100.
    EXPECT_EQ(effected.pixel(effected.width() / 40, effected.height() / 60), qRgb(76, 76, 76));

    setEffects(*viewer.settings, {});
    page->checkEffectedData();
    // With the effects gone the page returns to the plain PDF type and gives up its effected
    // bitmap.
    EXPECT_EQ(page->imageType(), readItemPdfPage);
    EXPECT_TRUE(page->effectedData().isNull());
}

// A re-make runs only the effects pass, and draws it over the page's previous effected bitmap unless
// someone still holds that one: then a new bitmap is taken and the held pixels stay as they were.
TEST(readItemEffects, aReplaceWithEffectsAndDataRerunsOnlyThePassOverTheEarlierBitmap)
{
    const struct {
        const char* name;
        bool holdEarlier;
    } cases[] = { { "nothing holds the earlier result", false }, { "a reader holds the earlier result", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so its count starts from zero.
        heldAllocator allocator;
        std::shared_ptr<ReadItem> page = ReadItem::initWithPath(
            QStringLiteral("p01.png"), 0, 100, QDateTime(), QStringLiteral("/books/a.cbz"), nullptr, QString());
        const std::shared_ptr<viewerItemSettings> settings = settingsWith(grayscaleOn);
        page->setItemSettings(settings);
        // The page's bytes come through the gate, so its request count shows whether the page was
        // fetched again.
        std::shared_ptr<pageGate> gate = pageGate::create(nullptr, pngOf(QColor(10, 200, 90)));
        gate->open();
        gate->hold(page);
        page->makeImageDataWithReplace(true);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return page->hasImageData(); }));
        EXPECT_EQ(gate->requests(), 1);
        EXPECT_EQ(allocator.made(), 1);
        // This copy shares the page's pixels, and as long as it exists the page is not their only
        // owner.
        QImage held = page->effectedData();
        // The key and the address are noted now, because one case lets the copy go before they are
        // compared.
        const qint64 earlierKey = held.cacheKey();
        const uchar* earlierBits = held.constBits();
        ASSERT_TRUE(isGray(held.pixel(2, 2)));
        if (!c.holdEarlier)
            held = QImage();

        // As the page pipeline asks: with a handler waiting for the result, and another effect on.
        setEffects(*settings, { { "isInvertColor", true } });
        int finals = 0;
        // The final status is expected before the call returns, since the page already has its
        // data and needs nothing from the gate.
        page->makeImageDataWithReplace(true, [&](bool finished, int, bool*) { finals += finished ? 1 : 0; });
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(gate->requests(), 1);
        const QImage remade = page->effectedData();
        // The plain colour (10, 200, 90) inverted, which shows the pass started from the plain
        // bitmap and not from the gray one it may be drawing over.
        EXPECT_EQ(remade.pixel(2, 2), qRgb(245, 55, 165));
        EXPECT_NE(remade.cacheKey(), earlierKey); // drawn pictures of the earlier result are not reused
        // With the earlier result let go, the pass reuses its buffer and the count stays at 1.
        // With it held, a second bitmap is taken.
        EXPECT_EQ(allocator.made(), c.holdEarlier ? 2 : 1);
        // The same address is expected only where nothing held the earlier pixels.
        EXPECT_EQ(remade.constBits() == earlierBits, !c.holdEarlier);
        if (c.holdEarlier)
            EXPECT_TRUE(isGray(held.pixel(2, 2)));
    }
}

TEST(readItemEffects, updateEffectedDataRemakesEachPageOnceAndTellsTheViewerOnce)
{
    tavrintest::BuildTreeTempDir dir;
    const QColor colours[] = { QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200) };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("p%1.png").arg(i)), pngOf(colours[i])));
    pageModelFixture f;
    // Starts without effects, so the pages are first made plain.
    f.viewer.settings = settingsWith({});
    ASSERT_TRUE(f.open({ dir.path() }));
    ASSERT_EQ(f.group->numberOfItems(), 3);
    f.group->prepareViewer(0, 0, 0, 0);
    ASSERT_TRUE(f.viewer.waitForUpdates(1));
    ASSERT_TRUE(f.waitForIdle());
    for (qint64 i = 0; i < 3; ++i)
        f.group->makeImageDataAtItem(f.group->itemAtIndex(i));
    ASSERT_TRUE(f.waitForIdle());
    ASSERT_EQ(f.pagesHoldingImages(), (QList<qint64> { 0, 1, 2 }));

    // Installed after the pages are made and idle, so the three bitmaps counted below belong to
    // the remake alone.
    heldAllocator allocator;
    allocator.close();
    setEffects(*f.viewer.settings, grayscaleOn);
    f.group->UpdateEffectedData();
    // Waits for one pass, not three, so the test does not depend on how many run at once.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return allocator.waiting() >= 1; }));
    // While the effects are remade, pages answer their plain bitmap.
    for (qint64 i = 0; i < 3; ++i) {
        const QImage shown = f.group->itemAtIndex(i)->imageData();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.pixel(1, 1), colours[i].rgb()) << i;
    }
    allocator.open();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.viewer.preloadDataFinishes >= 1; }));
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    // Compared after the group is idle and the events are handled, so a second report arriving
    // late would be counted too.
    EXPECT_EQ(f.viewer.preloadDataFinishes, 1);
    EXPECT_EQ(allocator.made(), 3);
    for (qint64 i = 0; i < 3; ++i)
        EXPECT_TRUE(isGray(f.group->itemAtIndex(i)->imageData().pixel(1, 1))) << i;

    // Of two overlapping remakes only the last reports. The grey results are still held (as a drawn page
    // holds its bitmap), so the remake takes new bitmaps, waits at the closed allocator, and leaves the
    // held ones grey.
    QList<QImage> held;
    // Without these copies the remake would draw over the gray bitmaps and allocate nothing, and
    // the wait for a held pass below would not be met.
    for (qint64 i = 0; i < 3; ++i)
        held.append(f.group->itemAtIndex(i)->effectedData());
    allocator.close();
    setEffects(*f.viewer.settings, { { "isInvertColor", true } });
    f.group->UpdateEffectedData();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return allocator.waiting() >= 1; }));
    // Comes while the first remake is held at the allocator, which makes the overlap certain
    // rather than a matter of timing.
    f.group->UpdateEffectedData();
    allocator.open();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.viewer.preloadDataFinishes >= 2; }));
    ASSERT_TRUE(f.waitForIdle());
    tavrintest::processEvents();
    // One report came from the gray remake and one from the overlapping pair together.
    EXPECT_EQ(f.viewer.preloadDataFinishes, 2);
    EXPECT_FALSE(f.group->isProgressUpdateEffectedData());
    // The first page's plain colour (200, 40, 40) becomes (55, 215, 215).
    EXPECT_EQ(f.group->itemAtIndex(0)->imageData().pixel(1, 1), qRgb(255 - 200, 255 - 40, 255 - 40));
    for (const QImage& grey : std::as_const(held))
        EXPECT_TRUE(isGray(grey.pixel(1, 1)));
}

// The loading indicator comes on only for a re-make still running after its short wait, and goes
// with the re-make's end; a re-make ended within the wait never shows it.
TEST(readItemEffects, theLoadingIndicatorShowsOnlyForARemakeOutlastingItsWait)
{
    tavrintest::BuildTreeTempDir dir;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(documentFolderMaker::writeBytes(
            dir.filePath(QStringLiteral("p%1.png").arg(i)), pngOf(QColor(200, 40 + 100 * i, 40))));
    pageModelFixture f;
    f.viewer.settings = settingsWith({});
    ASSERT_TRUE(f.open({ dir.path() }));
    const auto clock = std::make_shared<platform::ManualClock>();
    // Time now moves only when the test advances it, so the indicator's wait cannot run out on a
    // slow machine.
    f.group->setTimerClock(clock);
    for (qint64 i = 0; i < 2; ++i)
        f.group->makeImageDataAtItem(f.group->itemAtIndex(i));
    ASSERT_TRUE(f.waitForIdle());

    struct row {
        const char* name;
        QVariantMap effects;
        bool outlastsWait;
    };
    // Neighbouring rows differ in their effects, so each update has something to remake; gray can
    // come back last because inversion stands between.
    const row rows[] = {
        { "ends within the wait", grayscaleOn, false },
        { "outlasts the wait", { { "isInvertColor", true } }, true },
        { "ends within the wait again", grayscaleOn, false },
    };
    heldAllocator allocator;
    // The viewer's finish count runs on through the rows, so each row waits for it to pass the
    // previous value.
    int finishes = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int shows = f.viewer.loadingIndicatorShows;
        // The earlier results stay held, as drawn pages hold them: the re-make takes new bitmaps.
        QList<QImage> held;
        for (qint64 i = 0; i < 2; ++i)
            held.append(f.group->itemAtIndex(i)->effectedData());
        // Only the long row holds the pass. In the others the clock stands still during the
        // remake, so it ends with none of the wait used up.
        if (r.outlastsWait)
            allocator.close();
        setEffects(*f.viewer.settings, r.effects);
        f.group->UpdateEffectedData();
        if (r.outlastsWait) {
            ASSERT_TRUE(tavrintest::waitUntil([&] { return allocator.waiting() >= 1; }));
            // At 99 the indicator must still be hidden and at 100 it must be on. The events are
            // handled in between, so a show already posted would be noticed.
            clock->advance(99);
            tavrintest::processEvents();
            EXPECT_FALSE(f.viewer.loadingIndicatorShown);
            clock->advance(1);
            EXPECT_TRUE(f.viewer.loadingIndicatorShown);
            // Lets the held passes end, and the indicator has to go with them.
            allocator.open();
        }
        ASSERT_TRUE(tavrintest::waitUntil([&] { return f.viewer.preloadDataFinishes > finishes; }));
        finishes = f.viewer.preloadDataFinishes;
        ASSERT_TRUE(f.waitForIdle());
        tavrintest::processEvents();
        // A wait left over from the ended re-make shows nothing.
        clock->advance(100);
        tavrintest::processEvents();
        EXPECT_FALSE(f.viewer.loadingIndicatorShown);
        // The difference covers this row alone: one show for the remake that outlasted the wait,
        // none for the others.
        EXPECT_EQ(f.viewer.loadingIndicatorShows - shows, r.outlastsWait ? 1 : 0);
    }
    EXPECT_FALSE(f.viewer.calledOffMainThread);
}
