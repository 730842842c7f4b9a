#include "flowTestSupport.h"

#include "platform/NotificationCenter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

double shownTop(const flowStrip& s)
{
    return s.strip()->documentVisibleRect().top();
}

void postReady(const std::shared_ptr<ReadItem>& page)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("completeMakingImageData"), page.get());
    tavrintest::processEvents();
}

// A page of 100 × 150 pixels in squares of ten, each of its own colour, stored in format: an
// alpha format with every pixel opaque looks the same but does not tell the strip so.
std::shared_ptr<ReadItem> squaresPage(QImage::Format format, int seed)
{
    QImage image(100, 150, format);
    QPainter painter(&image);
    for (int y = 0; y < 150; y += 10) {
        for (int x = 0; x < 100; x += 10)
            painter.fillRect(
                QRect(x, y, 10, 10), QColor::fromHsv((x * 7 + y * 3 + seed * 40) % 360, 200, 90 + x + y / 2));
    }
    painter.end();
    auto page = makePage(QSize(100, 150), Qt::white);
    page->setDecodedImage(readItemStillImage, image);
    return page;
}

// The pixels the window's paints left on screen, not a fresh rendering of it.
QImage shownPixels(const QWidget& window)
{
    tavrintest::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(flowRefresh, zoomKeepsTheTopLeftPointAndIgnoresOutOfRange)
{
    for (float bad : { 1.5f, 0.0f, -1.0f }) {
        SCOPED_TRACE(bad);
        flowStrip s;
        s.scrollTo(1000);
        s.controller->setCurrentZoomFactor(bad);
        EXPECT_FLOAT_EQ(s.controller->currentZoomFactor(), 1.0f);
        EXPECT_DOUBLE_EQ(shownTop(s), 1000);
    }
    flowStrip s;
    s.scrollTo(1000);
    s.controller->setCurrentZoomFactor(0.5f);
    EXPECT_FLOAT_EQ(s.controller->currentZoomFactor(), 0.5f);
    EXPECT_DOUBLE_EQ(shownTop(s), 500);
    // The pages are laid out at the new zoom: half as tall.
    EXPECT_DOUBLE_EQ(s.flow()->frameAtIndex(1).top(), 250);
}

TEST(flowRefresh, zoomsDrawFastUntilTheySettleThenTheVisibleCellsRedrawOnce)
{
    flowStrip s;
    s.scrollTo(300); // pages 0 and 1 on screen
    auto pagesDrawFast = [&s] {
        QList<bool> fast;
        for (platform::CollectionViewItem* cell : s.strip()->visibleItems())
            fast.append(qobject_cast<tavoFlowViewItem*>(cell)->pageView()->isQualityDown());
        return fast;
    };
    s.controller->setCurrentZoomFactor(0.5f);
    EXPECT_TRUE(s.controller->isQualityDown());
    s.advance(150);
    s.controller->setCurrentZoomFactor(0.8f);
    s.advance(150);
    // Still within the run of zooms: every visible cell, old or new, draws fast.
    EXPECT_TRUE(s.controller->isQualityDown());
    const QList<qint64> shown = s.strip()->indexPathsForVisibleItems();
    EXPECT_EQ(pagesDrawFast(), QList<bool>(shown.size(), true));
    s.viewer.group->releases.clear();

    s.advance(100);
    EXPECT_FALSE(s.controller->isQualityDown());
    EXPECT_EQ(pagesDrawFast(), QList<bool>(shown.size(), false));
    // Each visible cell was drawn again, once.
    QList<ReadItem*> expected;
    for (qint64 index : shown)
        expected.append(s.viewer.group->pages[size_t(index)].get());
    EXPECT_EQ(s.viewer.group->releases, expected);
}

TEST(flowRefresh, pinchZoomsWithinItsLimits)
{
    struct row {
        const char* name;
        float zoom;
        double magnification;
        float expected;
    } rows[] = {
        { "0.5 from 0.8", 0.8f, 0.5, 0.4f },
        // Below the viewer's smallest zoom the pinch stops there.
        { "down to 0.1", 1.0f, 0.1, tavoFlowViewController::minimumZoomFactor },
        // A pinch never passes zoom 1.
        { "up past 1", 0.5f, 4.0, 1.0f },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s;
        s.controller->setCurrentZoomFactor(r.zoom);
        s.controller->startMagnification();
        EXPECT_TRUE(s.strip()->isLiveMagnification());
        s.scroll()->setMagnification(r.magnification);
        s.controller->endMagnification();
        EXPECT_FALSE(s.strip()->isLiveMagnification());
        EXPECT_FLOAT_EQ(s.controller->currentZoomFactor(), r.expected);
        EXPECT_DOUBLE_EQ(s.scroll()->magnification(), 1.0);
        ASSERT_FALSE(s.viewer.zoomRequests.isEmpty());
        EXPECT_FLOAT_EQ(s.viewer.zoomRequests.last(), r.expected);
    }
}

TEST(flowRefresh, liveResizeKeepsThePageAtTheTop)
{
    flowStrip s;
    // A step before any start has no width to compare with.
    s.controller->progressWindowResize();
    EXPECT_DOUBLE_EQ(shownTop(s), 0);

    s.scrollTo(1000); // page 2 at the top
    tavrintest::processEvents();
    s.controller->startWindowResize();
    EXPECT_EQ(s.controller->lastViewFrameSize(), QSizeF(500, 400));
    s.controller->view()->resize(250, 400);
    s.controller->progressWindowResize();
    EXPECT_EQ(s.controller->lastViewFrameSize(), QSizeF(250, 400));
    EXPECT_DOUBLE_EQ(shownTop(s), 500);
    EXPECT_EQ(s.controller->getCurrentDisplayedIndex(), 2);
}

TEST(flowRefresh, aResizePlacesCellsOnlyWhereTheReaderIs)
{
    // 40 square pages, 500 points tall in a 500 × 400 view; page 10 at the top. A new width scales
    // every page, and the same page comes to the top: no cell is made for a page the reader is not
    // shown, and the page on screen is never let go meanwhile.
    struct row {
        const char* name;
        int width;
        double top;
        QList<qint64> shown;
    } rows[] = {
        { "wider", 1000, 10000, { 10 } },
        { "narrower", 250, 2500, { 10, 11 } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s(QSize(500, 400), 40);
        s.scrollTo(5000);
        tavrintest::processEvents();
        ASSERT_EQ(s.strip()->indexPathsForVisibleItems(), QList<qint64>({ 10 }));
        s.viewer.group->releases.clear();

        s.controller->view()->resize(r.width, 400);
        tavrintest::processEvents();
        EXPECT_DOUBLE_EQ(shownTop(s), r.top);
        EXPECT_EQ(s.strip()->indexPathsForVisibleItems(), r.shown);
        EXPECT_TRUE(s.viewer.group->releases.isEmpty()) << "pages let go: " << s.viewer.group->releases.size();
        s.advance(1000);
        const auto& pages = s.viewer.group->pages;
        for (ReadItem* asked : s.viewer.group->dataRequests)
            EXPECT_TRUE(r.shown.contains(s.viewer.group->indexOfItem(asked)));
    }
}

TEST(flowRefresh, theEndOfQualityDownRedrawsExactlyTheVisibleCells)
{
    flowStrip s;
    s.scrollTo(300); // pages 0 and 1 on screen
    s.controller->setIsQualityDown(true);
    EXPECT_TRUE(s.controller->isQualityDown());
    auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isQualityDown());
    EXPECT_TRUE(s.viewer.group->releases.isEmpty());
    s.controller->setIsQualityDown(false);
    const auto& pages = s.viewer.group->pages;
    EXPECT_EQ(s.viewer.group->releases, QList<ReadItem*>({ pages[0].get(), pages[1].get() }));
}

// While the strip draws fast (a zoom or a resize going on), a plain page is scaled straight from its
// bitmap, with no picture made for a size that lasts a frame; a turned page still goes through the
// drawing toolkit. Either way the cell shows what it shows at full quality.
TEST(flowRefresh, aFastDrawnPlainPageMakesNoPictureAndLooksAsAtFullQuality)
{
    struct row {
        int transformation;
        bool picture;
        QColor top;
    };
    const row rows[] = {
        { transformationAsStored, false, Qt::red }, { 3, true, Qt::blue }, // half a turn
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.transformation);
        flowStrip s; // cells of 500 × 500 in a 500 × 400 window
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter(&image).fillRect(QRect(0, 50, 100, 50), Qt::blue);
        const std::shared_ptr<ReadItem> page = s.viewer.group->pages[0];
        page->setDecodedImage(readItemStillImage, image);
        page->setTransformation(r.transformation);
        s.controller->setIsQualityDown(true);
        s.controller->reloadVisibleItems();
        const QImage fast = s.window->grab().toImage();
        const auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->pageView()->cachedPictureCount() > 0, r.picture);

        s.controller->setIsQualityDown(false);
        const QImage full = s.window->grab().toImage();
        for (const QPoint probe : { QPoint(250, 100), QPoint(20, 20), QPoint(480, 230), QPoint(250, 390) }) {
            SCOPED_TRACE(probe.y());
            const QColor expected = probe.y() < 250 ? r.top : (r.top == Qt::red ? QColor(Qt::blue) : QColor(Qt::red));
            EXPECT_EQ(fast.pixelColor(probe), expected);
            EXPECT_EQ(full.pixelColor(probe), expected);
        }
    }
}

TEST(flowRefresh, aReadyPageReloadsOnlyWhenItsCellStillWaits)
{
    flowStrip s;
    const auto& pages = s.viewer.group->pages;
    auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0));
    ASSERT_TRUE(cell);

    // Drawn in full: no reload, and no layout pass while the size is unchanged.
    int passes = 0;
    QObject::connect(s.strip(), &platform::CollectionView::layoutPassEnded, [&] { ++passes; });
    postReady(pages[0]);
    s.advance(100);
    EXPECT_TRUE(s.viewer.group->releases.isEmpty());
    EXPECT_EQ(passes, 0);

    // Its size changed: the strip lays out again.
    pages[0]->setOriginalImageSize(QSizeF(1000, 2000));
    postReady(pages[0]);
    s.advance(100);
    EXPECT_GE(passes, 1);
    EXPECT_DOUBLE_EQ(s.flow()->frameAtIndex(1).top(), 1000);

    // Still waiting for its image: the cell is loaded again.
    s.viewer.group->releases.clear();
    cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0));
    ASSERT_TRUE(cell);
    postReady(pages[0]);
    // Set after the events ran: a paint of the cell would clear it.
    cell->pageView()->setNeedsWaiting(true);
    s.advance(100);
    EXPECT_EQ(s.viewer.group->releases, QList<ReadItem*>({ pages[0].get() }));
}

TEST(flowRefresh, aDecodeReportedAtOnceIsNotDrawnAgainForItsNotification)
{
    struct paintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };
    flowStrip s;
    const auto& pages = s.viewer.group->pages;
    const auto pageViewOf = [&](qint64 index) {
        auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(index));
        return cell ? cell->pageView() : nullptr;
    };
    ASSERT_TRUE(pageViewOf(0));

    // The decode's notification, then its report to the strip, which loads the waiting cell again.
    postReady(pages[0]);
    // Set after the events ran: a paint of the cell would clear it.
    pageViewOf(0)->setNeedsWaiting(true);
    s.controller->updateItem(pages[0], false);
    ASSERT_EQ(s.viewer.group->releases, QList<ReadItem*>({ pages[0].get() }));
    ASSERT_TRUE(pageViewOf(0));
    tavrintest::processEvents();
    paintCounter counter;
    pageViewOf(0)->installEventFilter(&counter);
    s.advance(100);
    tavrintest::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // A notification with no refresh after it still redraws the cell.
    postReady(pages[0]);
    s.advance(100);
    tavrintest::processEvents();
    EXPECT_GT(counter.paints, 0);
}

TEST(flowRefresh, refreshesOfGoneOrClosingPagesDoNothing)
{
    flowStrip s;
    auto& pages = s.viewer.group->pages;
    qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0))->pageView()->setNeedsWaiting(true);

    // Closing cancels the pending refresh.
    postReady(pages[0]);
    s.controller->prepareClose();
    s.advance(100);
    EXPECT_TRUE(s.viewer.group->releases.isEmpty());
}

TEST(flowRefresh, aPageRemovedBeforeItsRefreshIsLeftAlone)
{
    flowStrip s;
    auto& pages = s.viewer.group->pages;
    const std::shared_ptr<ReadItem> gone = pages[0];
    qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0))->pageView()->setNeedsWaiting(true);
    postReady(gone);
    pages.erase(pages.begin());
    s.advance(100);
    EXPECT_TRUE(s.viewer.group->releases.isEmpty());
    // A width of zero has no ratio: the refresh neither divides by it nor lays out again.
    auto empty = makeStripPage(QSizeF(0, 0));
    pages[0] = empty;
    s.controller->reload();
    int passes = 0;
    QObject::connect(s.strip(), &platform::CollectionView::layoutPassEnded, [&] { ++passes; });
    s.controller->updateItem(empty, false);
    EXPECT_EQ(passes, 0);
}

TEST(flowRefresh, offScreenReadinessRenewsTheSetupOnlyWhileItRuns)
{
    flowStrip s(QSize(500, 400), 20);
    const auto& pages = s.viewer.group->pages;
    s.controller->setIsProgressInitialSetting(true);
    s.controller->setupInitialScrollIndex(15);
    s.controller->turnOffIsProgressInitialSettingWithDelay();
    postReady(pages[15]);
    s.advance(100);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !s.controller->isProgressInitialSetting(); }));

    // After the set-up, an off-screen page's readiness changes nothing.
    s.advance(1000);
    tavrintest::processEvents();
    s.viewer.group->releases.clear();
    const QList<qint64> before = s.strip()->indexPathsForVisibleItems();
    postReady(pages[18]);
    s.advance(100);
    EXPECT_EQ(s.strip()->indexPathsForVisibleItems(), before);
    EXPECT_FALSE(s.viewer.group->releases.contains(pages[18].get()));
}

TEST(flowRefresh, resizingKeepsThePageAndRedrawsOnceAtTheEnd)
{
    flowStrip s;
    s.scrollTo(1000); // page 2 at the top
    tavrintest::processEvents();
    s.controller->view()->resize(250, 400);
    s.controller->view()->resize(200, 400);
    EXPECT_TRUE(s.controller->isLiveResize());
    EXPECT_TRUE(s.controller->isQualityDown());
    EXPECT_NEAR(shownTop(s), 400, 0.01);
    EXPECT_EQ(s.strip()->indexPathsForVisibleItems().first(), 2);

    // 0.2 s without a change ends it: the cells on screen draw once more, at full quality.
    s.viewer.group->releases.clear();
    s.advance(100);
    EXPECT_TRUE(s.controller->isLiveResize());
    s.advance(150);
    EXPECT_FALSE(s.controller->isLiveResize());
    EXPECT_FALSE(s.controller->isQualityDown());
    QList<ReadItem*> visible;
    for (qint64 index : s.strip()->indexPathsForVisibleItems())
        visible.append(s.viewer.group->pages[size_t(index)].get());
    EXPECT_EQ(s.viewer.group->releases, visible);
}

// A cell showing an opaque page over all of its view is painted by the page alone: the strip does
// not paint its background under it. A zoom draws its frames fast, picking nearest pixels as the
// painter does; once the zooms settle the strip shows exactly what it shows when nothing is opaque.
TEST(flowRefresh, opaquePagesSkipTheBackgroundAndTheRedrawAfterAZoomIsUnchanged)
{
    flowStrip opaque(QSize(500, 400), 0);
    flowStrip reference(QSize(500, 400), 0);
    for (int i = 0; i < 6; ++i) {
        opaque.viewer.group->pages.push_back(squaresPage(QImage::Format_RGB32, i));
        reference.viewer.group->pages.push_back(squaresPage(QImage::Format_ARGB32_Premultiplied, i));
    }
    for (flowStrip* s : { &opaque, &reference }) {
        s->controller->reload();
        s->scrollTo(600); // pages 0 and 1, 750 points tall, on screen
    }
    auto cellOf = [](const flowStrip& s, qint64 index) {
        const auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(index));
        return cell ? cell->pageView() : nullptr;
    };
    ASSERT_TRUE(cellOf(opaque, 0) && cellOf(reference, 0));
    const QImage before = shownPixels(*opaque.window);
    EXPECT_EQ(before, shownPixels(*reference.window));
    EXPECT_TRUE(cellOf(opaque, 0)->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(cellOf(reference, 0)->testAttribute(Qt::WA_OpaquePaintEvent));

    // Zoomed out, the pages are half as wide and the strip's background shows beside them.
    for (flowStrip* s : { &opaque, &reference })
        s->controller->setCurrentZoomFactor(0.5f);
    ASSERT_TRUE(opaque.controller->isQualityDown());
    const QImage fast = shownPixels(*opaque.window);
    EXPECT_EQ(fast, shownPixels(*reference.window));
    EXPECT_NE(fast, before);
    const QColor background = opaque.strip()->backgroundColor();
    EXPECT_EQ(fast.pixelColor(5, 200), background);
    EXPECT_EQ(fast.pixelColor(494, 200), background);

    for (flowStrip* s : { &opaque, &reference })
        s->advance(250);
    ASSERT_FALSE(opaque.controller->isQualityDown());
    const QImage rest = shownPixels(*opaque.window);
    EXPECT_EQ(rest, shownPixels(*reference.window));
    EXPECT_EQ(rest.pixelColor(5, 200), background);
    // Painted afresh, the window shows the same.
    opaque.window->repaint();
    EXPECT_EQ(shownPixels(*opaque.window), rest);
}

// Only a plain page with no alpha that covers the cell's whole view makes the view opaque; a page
// that stops covering it (its image let go) has the strip paint under it again.
TEST(flowRefresh, aCellIsOpaqueExactlyWhileItsPageCoversIt)
{
    struct row {
        const char* name;
        QImage::Format format;
        bool waiting;
        bool opaque;
    };
    const row rows[] = {
        { "opaque pixels", QImage::Format_RGB32, false, true },
        { "an alpha channel", QImage::Format_ARGB32_Premultiplied, false, false },
        { "no image yet", QImage::Format_RGB32, true, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s(QSize(500, 400), 0);
        for (int i = 0; i < 3; ++i)
            s.viewer.group->pages.push_back(squaresPage(r.format, i));
        if (r.waiting) {
            s.viewer.group->pages[0] = makeBlankPage();
            s.viewer.group->pages[0]->setOriginalImageSize(QSizeF(100, 150));
        }
        s.controller->reload();
        shownPixels(*s.window);
        const auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->pageView()->testAttribute(Qt::WA_OpaquePaintEvent), r.opaque);
    }

    flowStrip s(QSize(500, 400), 0);
    for (int i = 0; i < 3; ++i)
        s.viewer.group->pages.push_back(squaresPage(QImage::Format_RGB32, i));
    s.controller->reload();
    shownPixels(*s.window);
    auto* cell = qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(0));
    ASSERT_TRUE(cell && cell->pageView()->testAttribute(Qt::WA_OpaquePaintEvent));
    s.viewer.group->pages[0]->setDecodedImage(readItemStillImage, QImage());
    cell->redraw();
    const QImage shown = shownPixels(*s.window);
    EXPECT_FALSE(cell->pageView()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(shown.pixelColor(5, 5), s.strip()->backgroundColor());
}
