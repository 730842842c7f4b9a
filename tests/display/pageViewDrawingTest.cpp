#include "displayTestSupport.h"

#include "display/pageShadow.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"
#include "document/imaging/keptBitmap.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/readItemSource.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegion>
#include <QScreen>

#include <cmath>
#include <optional>

using namespace displaytest;

namespace {

const QColor background(backgroundGrey, backgroundGrey, backgroundGrey);
const QColor red(200, 40, 40);
const QColor green(40, 180, 60);

// Counts viewer requests made while the page view paints, by painting it directly.
QImage paintCounting(pageArea& area)
{
    bool painting = true;
    area.viewer.paintingFlag = &painting;
    const QImage image = area.page()->grab().toImage();
    area.viewer.paintingFlag = nullptr;
    return image;
}

// A page of noise over broad bands (so resampling shows), its pixels stored in format; every pixel
// is opaque unless holeAlpha is below 255, which the middle third of the page then has.
std::shared_ptr<ReadItem> noisyPage(QSize size, QImage::Format format, quint32 seed, int holeAlpha = 255)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const bool hole = y >= size.height() / 3 && y < 2 * size.height() / 3;
        for (int x = 0; x < size.width(); ++x) {
            const int band = (x / 37 + y / 23) % 5 * 40;
            row[x] = qRgba(band + int(rng.bounded(40)), 255 - band - int(rng.bounded(40)), int(rng.bounded(256)),
                hole ? holeAlpha : 255);
        }
    }
    auto item = makePage(QSize(10, 10), Qt::white, QStringLiteral("noise%1.png").arg(seed));
    item->setDecodedImage(readItemStillImage, image.convertToFormat(format));
    return item;
}

// The pixels the window's paints left on screen, not a fresh rendering of it.
QImage shownPixels(const QWidget& window)
{
    tavrintest::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(pageViewDrawing, singlePageFittedCentredWithMarker)
{
    pageArea area;
    area.showSingle(makePage(QSize(1000, 1500), red));
    const QImage shot = area.grab();
    // 1000 × 1500 into 1280 × 800: ratio 0.5333…, page 533 × 800, centred horizontally.
    const QRect page = area.inWindow(area.controller->centerImageRect());
    EXPECT_NEAR(page.width(), 534, 1);
    EXPECT_EQ(page.height(), 800);
    EXPECT_NEAR(page.center().x(), 640, 1);
    EXPECT_TRUE(filledWith(shot,
        QRect(page.left() + page.width() / 5, page.top() + page.height() / 5, page.width() / 2, page.height() / 2),
        red));
    EXPECT_TRUE(near(shot.pixelColor(page.left() + 5, page.top() + 5), markerColour));
    EXPECT_TRUE(near(shot.pixelColor(100, 400), background));
    EXPECT_TRUE(near(shot.pixelColor(1200, 400), background));
}

TEST(pageViewDrawing, dropShadowAroundThePage)
{
    pageArea area;
    area.showSingle(makePage(QSize(1000, 1500), red));
    const QImage shot = area.grab();
    const QRect page = area.inWindow(area.controller->centerImageRect());
    const int y = page.center().y();
    EXPECT_LT(shot.pixelColor(page.left() - 2, y).red(), backgroundGrey - 10);
    EXPECT_LT(shot.pixelColor(page.right() + 3, y).red(), backgroundGrey - 10);
    EXPECT_TRUE(near(shot.pixelColor(page.left() - 40, y), background));
}

TEST(pageViewDrawing, shadowInARegionOfSeveralRectanglesIsTheWholeShadowCut)
{
    // The page area repainted beside a bar lying over it: the shadow drawn in each part of the region is the
    // one drawn whole, and nothing is drawn outside the region.
    const QList<QRectF> pages { QRectF(100, 40, 200, 300), QRectF(320, 40, 200, 300) };
    const auto painted = [&](const std::optional<QRegion>& clip) {
        QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QRegion region = clip.value_or(QRegion(image.rect()));
        if (clip)
            painter.setClipRegion(region);
        pageShadow::paint(painter, region, pages, 1.0);
        return image;
    };
    const QImage whole = painted(std::nullopt);
    const QRegion parts = QRegion(0, 0, 640, 60) + QRegion(0, 320, 640, 30) + QRegion(90, 100, 20, 50);
    const QImage cut = painted(parts);
    int shaded = 0;
    for (int y = 0; y < cut.height(); ++y) {
        for (int x = 0; x < cut.width(); ++x) {
            const QRgb expected = parts.contains(QPoint(x, y)) ? whole.pixel(x, y) : qRgb(255, 255, 255);
            ASSERT_EQ(cut.pixel(x, y), expected) << x << "," << y;
            shaded += cut.pixel(x, y) != qRgb(255, 255, 255);
        }
    }
    EXPECT_GT(shaded, 0);
}

TEST(pageViewDrawing, waitingPageRequestsTheIndicatorAfterThePaint)
{
    pageArea area;
    const auto item = makePage(QSize(400, 600), red);
    item->setIsMakingImageData(true);
    area.showSingle(item);
    tavrintest::processEvents();
    area.viewer.calls.clear();
    area.page()->update();
    paintCounting(area);
    EXPECT_TRUE(area.page()->needsWaiting());
    EXPECT_EQ(area.viewer.requestsDuringPaint, 0);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return area.viewer.calls.contains(QStringLiteral("addIndicator")); }));

    // Decoded now: the next pass removes the indicator, once.
    item->setIsMakingImageData(false);
    area.page()->updateDisplay();
    paintCounting(area);
    paintCounting(area);
    EXPECT_EQ(area.viewer.requestsDuringPaint, 0);
    tavrintest::processEvents();
    EXPECT_EQ(area.viewer.calls.count(QStringLiteral("removeIndicator")), 1);
}

// A view of a fixed size, as a strip cell holds it, so that a pass runs whatever its pages are.
struct fixedView {
    fakeDisplayViewer viewer;
    std::unique_ptr<QWidget> window;
    tavoPageView* page = nullptr;
    fixedView()
    {
        ensureSettings();
        window = makeViewerWindow(viewer, QSize(1000, 400));
        page = new tavoPageView(QRect(0, 0, 1000, 400), window.get());
        page->setGeometry(0, 0, 1000, 400);
        window->show();
    }
};

TEST(pageViewDrawing, spreadWithAMissingPageDrawsNothingAndWaits)
{
    fixedView view;
    view.page->setLeftItem(makePage(QSize(400, 600), red));
    view.page->setIsRenderSpread(true);
    const QImage shot = view.window->grab().toImage();
    EXPECT_TRUE(view.page->needsWaiting());
    EXPECT_TRUE(near(shot.pixelColor(500, 200), background));
}

TEST(pageViewDrawing, dirtyAreaOutsideBothPagesDrawsNothing)
{
    fixedView view;
    view.viewer.spineShadow = true;
    view.page->setLeftItem(makePage(QSize(400, 600), red));
    view.page->setRightItem(makePage(QSize(400, 600), green));
    view.page->setIsRenderSpread(true);
    view.window->grab();
    ASSERT_GT(view.page->leftImageRect().x(), 20);
    QImage canvas(view.page->size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // A strip left of both pages.
    view.page->render(&canvas, QPoint(), QRegion(0, 0, 20, canvas.height()), QWidget::DrawChildren);
    for (int y = 0; y < canvas.height(); y += 50)
        EXPECT_EQ(qAlpha(canvas.pixel(10, y)), 0);
}

TEST(pageViewDrawing, contextQualityFollowsSettingsAndZoom)
{
    pageArea area;
    area.showSingle(makePage(QSize(1000, 1500), red));
    tavoPageView* page = area.page();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    struct row {
        bool fast;
        bool qualityDown;
        bool pixels;
        float zoom;
        int interpolation;
        bool antialias;
    };
    const row rows[] = {
        { true, false, false, 1.0f, 3, true },
        { true, true, false, 1.0f, 1, false },
        { false, true, false, 1.0f, 3, true },
        { true, false, true, 1.0f, 3, true },
        { true, false, true, 1.5f, 1, true },
    };
    for (const row& r : rows) {
        defaults.setBool(r.fast, QStringLiteral("viewerIsFastResize"));
        page->setIsQualityDown(r.qualityDown);
        area.viewer.pixels = r.pixels;
        page->setCurrentZoomFactor(r.zoom);
        const tavoPageView::contextQuality q = page->setContextQuality();
        EXPECT_EQ(q.interpolation, r.interpolation);
        EXPECT_EQ(q.antialias, r.antialias);
    }
    defaults.removeObjectForKey(QStringLiteral("viewerIsFastResize"));
}

TEST(pageViewDrawing, spineShadowDarkensTowardTheSpineAndLeavesTheGap)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("showSpacingBetweenPages"));
    platform::UserDefaults::standard().setInteger(10, QStringLiteral("spacingBetweenPages"));
    pageArea area;
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("showSpacingBetweenPages"));
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("spacingBetweenPages"));
    area.viewer.spineShadow = true;
    area.viewer.spineWidth = 0.05f;
    const QColor white(255, 255, 255);
    area.showSpread(makePage(QSize(1000, 1500), white), makePage(QSize(1000, 1500), white));
    const QImage shot = area.grab();
    const QRect left = area.inWindow(area.controller->leftImageRect());
    const QRect right = area.inWindow(area.controller->rightImageRect());
    ASSERT_GT(right.left(), left.right() + 1);
    const int y = left.center().y();
    const int strip = int(std::round(left.width() * 0.05));
    // At the spine about 55 % black, at the strip's outer side unchanged, darker toward the spine.
    EXPECT_NEAR(shot.pixelColor(left.right(), y).red(), 255 * 0.45, 8);
    EXPECT_NEAR(shot.pixelColor(left.right() - strip + 1, y).red(), 255, 8);
    EXPECT_NEAR(shot.pixelColor(right.left(), y).red(), 255 * 0.45, 8);
    EXPECT_NEAR(shot.pixelColor(right.left() + strip - 1, y).red(), 255, 8);
    int last = 256;
    for (int x = left.right() - strip + 1; x <= left.right(); ++x) {
        const int value = shot.pixelColor(x, y).red();
        EXPECT_LE(value, last);
        last = value;
    }
    // The gap between the pages stays background.
    EXPECT_TRUE(near(shot.pixelColor((left.right() + right.left()) / 2, y), background));
}

TEST(pageViewDrawing, checkerboardShrinksWithoutMoire)
{
    pageArea area(QSize(1280, 1600));
    area.viewer.option = 4;
    area.viewer.zoom = 0.48f;
    area.viewer.interpolationValue = 3;
    auto item = ReadItem::initWithPath(QStringLiteral("/book/check.png"), QStringLiteral("/book"), nullptr, {});
    QImage board(2000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(board.scanLine(y));
        for (int x = 0; x < board.width(); ++x)
            row[x] = ((x + y) & 1) ? 0xffffffff : 0xff000000;
    }
    item->setDecodedImage(readItemStillImage, board);
    area.showSingle(item);
    const QImage shot = area.grab();
    const QRect page = area.inWindow(area.controller->centerImageRect());
    EXPECT_EQ(page.size(), QSize(960, 1440));
    double sum = 0;
    double squares = 0;
    int n = 0;
    for (int y = page.top() + 2; y < page.bottom() - 2; ++y) {
        for (int x = page.left() + 2; x < page.right() - 2; ++x) {
            const double g = qGray(shot.pixel(x, y));
            sum += g;
            squares += g * g;
            ++n;
        }
    }
    const double mean = sum / n;
    EXPECT_LE(std::sqrt(squares / n - mean * mean), 8.0);
}

TEST(pageViewDrawing, swipeLayersMadeOnceAndRemoved)
{
    pageArea area;
    area.viewer.spineShadow = true;
    area.showSpread(makePage(QSize(400, 600), red), makePage(QSize(400, 600), green));
    tavoPageView* page = area.page();
    page->setIsSwipe(true);
    EXPECT_FALSE(area.scroll()->allowsMagnification());
    const QImage shot = area.grab();
    ASSERT_TRUE(page->leftLayer() && page->rightLayer() && page->shadowLayer());
    const qint64 leftPicture = page->leftLayer()->contents().cacheKey();
    EXPECT_EQ(page->leftLayer()->frame(), page->leftImageRect());
    // Each picture is made at the size it is shown, so a swipe step copies it without scaling.
    for (const std::optional<swipeLayer>* layer : { &page->leftLayer(), &page->rightLayer() }) {
        const QRectF shown = page->toWidgetRect((*layer)->frame());
        EXPECT_EQ((*layer)->contents().size(), QSize(qRound(shown.width()), qRound(shown.height())));
    }
    // The marker stands at the top-left and the spine shadow at the right: the middle is the page.
    EXPECT_TRUE(filledWith(shot, area.inWindow(page->leftImageRect()).adjusted(80, 80, -60, -20), red));
    page->update();
    area.grab();
    EXPECT_EQ(page->leftLayer()->contents().cacheKey(), leftPicture);
    EXPECT_EQ(page->shadowLayer()->gradientStops().size(), 7);
    page->setIsSwipe(false);
    EXPECT_FALSE(page->leftLayer() || page->rightLayer() || page->shadowLayer() || page->centerLayer());
    EXPECT_FALSE(page->resetSubLayers());
    EXPECT_TRUE(area.scroll()->allowsMagnification());
}

TEST(pageViewDrawing, frameNotificationRedrawsOnlyItsOwnPage)
{
    pageArea area;
    area.showSingle(makePage(QSize(400, 600), red, QStringLiteral("shown.png")));
    area.grab();
    tavoPageView* page = area.page();
    auto announce = [](const QString& path) {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("animationFrameWasUpdate"), nullptr, { { QStringLiteral("normalizedFullPath"), path } });
        tavrintest::processEvents();
    };
    // A redraw request forgets the last layout; a page not on screen asks for none.
    page->setWasMadeImageRects(true);
    announce(QStringLiteral("/book/other.png"));
    EXPECT_TRUE(page->wasMadeImageRects());
    announce(page->centerItem()->normalizedFullPath());
    EXPECT_FALSE(page->wasMadeImageRects());
}

TEST(pageViewDrawing, badInputDrawsOrWaitsWithoutCrashing)
{
    {
        SCOPED_TRACE("broken placeholder");
        pageArea area;
        auto item = ReadItem::initWithPath(QStringLiteral("/book/bad.jpg"), QStringLiteral("/book"), nullptr, {});
        item->setDecodedImage(readItemBrokenPlaceholder, drawController::newBrokenImage(QSizeF(300, 400)));
        area.showSingle(item);
        const QImage shot = area.grab();
        EXPECT_FALSE(area.page()->needsWaiting());
        const QRect page = area.inWindow(area.controller->centerImageRect());
        EXPECT_FALSE(page.isEmpty());
        EXPECT_FALSE(filledWith(shot, page, background, 10));
    }
    {
        SCOPED_TRACE("image released while shown");
        pageArea area;
        const auto item = makePage(QSize(400, 600), red);
        area.showSingle(item);
        area.grab();
        area.viewer.calls.clear();
        item->setDecodedImage(readItemStillImage, QImage());
        area.page()->updateDisplay();
        area.grab();
        EXPECT_TRUE(area.page()->needsWaiting());
        EXPECT_TRUE(area.viewer.calls.contains(QStringLiteral("addIndicator")));
    }
    {
        SCOPED_TRACE("deep zoom beyond the cache bound");
        pageArea area;
        area.viewer.option = 4;
        area.viewer.zoom = 24;
        area.showSingle(makePage(QSize(2000, 3000), red));
        const QImage shot = area.grab();
        EXPECT_EQ(area.page()->frameSize(), QSizeF(48000, 72000));
        EXPECT_EQ(area.page()->cachedPictureCount(), 0);
        // The view starts at the page's top-left: the marker fills the window.
        EXPECT_TRUE(filledWith(shot, QRect(0, 0, 1280, 800), markerColour));
    }
    {
        SCOPED_TRACE("window without a viewer");
        pageArea area(QSize(1280, 800), false);
        area.showSingle(makePage(QSize(1000, 1500), red));
        const QImage shot = area.grab();
        EXPECT_TRUE(near(shot.pixelColor(640, 400), red));
        EXPECT_EQ(area.page()->frameSize(), QSizeF(533, 800));
    }
}

namespace {

// A PDF page of size points with bands, a diagonal and text, so that any resampling shows.
QByteArray detailedPdf(const QSizeF& size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(size, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    for (int i = 0; i < 12; ++i)
        painter.fillRect(QRectF(0, i * size.height() / 12, size.width(), size.height() / 40), QColor(20 * i, 90, 200 - 15 * i));
    painter.setPen(QPen(Qt::black, 1.3));
    painter.drawLine(QPointF(0, 0), QPointF(size.width(), size.height()));
    painter.drawText(QRectF(10, 10, size.width() - 20, 40), QStringLiteral("Page 1, fine print"));
    painter.end();
    return bytes;
}

std::shared_ptr<ReadItem> pdfItem(const std::shared_ptr<pdfPageRef>& page)
{
    auto item = ReadItem::initWithPath(QStringLiteral("/book/detailed.pdf"), QStringLiteral("/book"), nullptr, {});
    item->setDecodedPdfPage(readItemPdfPage, page);
    return item;
}

} // namespace

// The book's first PDF page may be rendered ahead on a worker for the box the page view will draw
// it in; the view then draws that rendering, pixel for pixel what it renders itself. A rendering
// made for another size is dropped at the first paint and never drawn.
TEST(pageViewDrawing, aPdfPageRenderedAheadDrawsTheSamePixels)
{
    struct row {
        const char* name;
        int option; // the page view's
        int foreseenOption; // the one the box was taken with
        QSizeF page;
        QSize boxGrowth;
        bool handedOut;
        QSize window = QSize(900, 640);
    };
    const row rows[] = {
        { "fit to the window, tall page", 0, 0, { 200, 300 }, { 0, 0 }, true },
        { "fit to the window, wide page", 0, 0, { 841.9, 595.3 }, { 0, 0 }, true },
        { "fit to the width", 1, 1, { 600, 300 }, { 0, 0 }, true },
        { "box of another size", 0, 0, { 200, 300 }, { 0, 60 }, false },
        { "box of another fit", 1, 0, { 200, 300 }, { 0, 0 }, false },
        // Odd sizes centre the page area on half a pixel before the page is in.
        { "fit to the window, odd height", 0, 0, { 2000, 3000 }, { 0, 0 }, true, { 1120, 679 } },
        { "fit to the window, odd width and height", 0, 0, { 841.9, 595.3 }, { 0, 0 }, true, { 901, 641 } },
        { "fit to the width, odd width and height", 1, 1, { 600, 300 }, { 0, 0 }, true, { 901, 641 } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QByteArray bytes = detailedPdf(r.page);
        const auto plainPage = pdfPageRef::create(pdfDocumentRef::createFromData(bytes), 0);
        const auto aheadPage = pdfPageRef::create(pdfDocumentRef::createFromData(bytes), 0);
        ASSERT_TRUE(plainPage && aheadPage);

        pageArea plain(r.window);
        plain.viewer.option = r.option;
        plain.showSingle(pdfItem(plainPage));
        const QImage reference = plain.grab();

        pageArea ahead(r.window);
        ahead.viewer.option = r.option;
        ahead.showSingle(pdfItem(aheadPage));
        // As the viewer takes the box before the window is shown.
        const int foreseen = r.foreseenOption;
        const QSize area = ahead.scroll()->viewport()->size() + r.boxGrowth;
        readItemSource::renderPageAheadFor(
            *aheadPage, pageViewController::drawBoxForArea(foreseen, area, ahead.page()->devicePixelRatioF()));
        ASSERT_TRUE(aheadPage->hasRenderingAhead());
        const QImage shot = ahead.grab();

        EXPECT_EQ(aheadPage->wasRenderingAheadHandedOut(), r.handedOut);
        EXPECT_FALSE(aheadPage->hasRenderingAhead()) << "nothing is kept after the first paint";
        EXPECT_FALSE(plainPage->wasRenderingAheadHandedOut());
        ASSERT_EQ(shot.size(), reference.size());
        EXPECT_TRUE(shot == reference);
    }
}

// A plain opaque page is drawn as its bitmap resampled (or as the bitmap itself at its size), and the
// page view covering itself with it is painted alone: nothing under it is painted. The window shows
// the background and drop shadow a see-through view shows (the same pages stored with an alpha
// channel) and, on each page, exactly the toolkit's drawing of the page at its shown size.
TEST(pageViewDrawing, opaquePagesShowTheToolkitsDrawingOverTheSameBackground)
{
    struct drawCase {
        const char* name;
        QSize window;
        QSize left;
        QSize right; // empty for a single page
        int option;
    };
    const drawCase cases[] = {
        { "fitted and shrunk", QSize(1280, 800), QSize(2000, 3000), QSize(), 0 },
        { "already at the shown size", QSize(1280, 800), QSize(534, 800), QSize(), 0 },
        { "odd sizes", QSize(1001, 667), QSize(777, 1013), QSize(), 0 },
        { "fitted to the width", QSize(900, 700), QSize(1500, 1100), QSize(), 1 },
        { "enlarged", QSize(1280, 800), QSize(100, 150), QSize(), 0 },
        { "spread", QSize(1280, 800), QSize(1000, 1500), QSize(1100, 1500), 0 },
        { "spread of unequal heights", QSize(1280, 800), QSize(1000, 1500), QSize(900, 1000), 0 },
    };
    for (const drawCase& c : cases) {
        SCOPED_TRACE(c.name);
        pageArea plain(c.window);
        pageArea reference(c.window);
        for (pageArea* area : { &plain, &reference }) {
            area->viewer.option = c.option;
            const QImage::Format format = area == &plain ? QImage::Format_RGB32 : QImage::Format_ARGB32;
            if (c.right.isEmpty())
                area->showSingle(noisyPage(c.left, format, 1));
            else
                area->showSpread(noisyPage(c.left, format, 1), noisyPage(c.right, format, 2));
            area->grab();
        }
        const QImage shown = shownPixels(*plain.window);
        EXPECT_TRUE(plain.page()->testAttribute(Qt::WA_OpaquePaintEvent));
        EXPECT_FALSE(reference.page()->testAttribute(Qt::WA_OpaquePaintEvent));

        QImage expected = shownPixels(*reference.window);
        tavoPageView* view = plain.page();
        const auto pages = c.right.isEmpty()
            ? QList<std::pair<ReadItem*, QRectF>> { { view->centerItem().get(), view->centerImageRect() } }
            : QList<std::pair<ReadItem*, QRectF>> { { view->leftItem().get(), view->leftImageRect() },
                  { view->rightItem().get(), view->rightImageRect() } };
        QPainter painter(&expected);
        painter.setClipRect(view->geometry().translated(view->mapTo(plain.window.get(), QPoint()) - view->pos()));
        for (const auto& [item, rect] : pages) {
            const QRect place = plain.inWindow(rect);
            auto ctx = bitmapContext::create(place.width(), place.height());
            ASSERT_TRUE(ctx);
            ctx->setInterpolationQuality(plain.viewer.interpolationValue);
            const QRectF whole(0, 0, place.width(), place.height());
            ASSERT_TRUE(tavoPageView::drawThroughToolkit(item, false, whole, whole, ctx.get()));
            painter.drawImage(place.topLeft(), ctx->takeImage());
        }
        painter.end();
        EXPECT_TRUE(shown == expected.convertToFormat(QImage::Format_RGB32));
        // The background and the page's drop shadow around it are painted.
        EXPECT_TRUE(near(shown.pixelColor(2, 2), background));
        const QRect page = plain.inWindow(view->currentImageRect());
        if (page.left() > 40) {
            EXPECT_LT(shown.pixelColor(page.left() - 2, page.center().y()).red(), backgroundGrey - 10);
        }
        // Painted afresh, the window shows the same.
        plain.window->repaint();
        EXPECT_TRUE(shownPixels(*plain.window) == shown);
    }
}

// The view stops covering itself (a page with see-through parts, a page still being decoded, a
// swipe): what lies under it is painted again, and no pixel of the page before stays on screen.
TEST(pageViewDrawing, aViewThatStopsCoveringItselfHasWhatLiesUnderPaintedAgain)
{
    pageArea area;
    const QSize size(534, 800);
    area.showSingle(noisyPage(size, QImage::Format_RGB32, 3));
    area.grab();
    ASSERT_TRUE(area.page()->testAttribute(Qt::WA_OpaquePaintEvent));

    // Half transparent in its middle third: the background shows through, blended.
    area.showSingle(noisyPage(size, QImage::Format_ARGB32_Premultiplied, 4, 0));
    QImage shown = shownPixels(*area.window);
    EXPECT_FALSE(area.page()->testAttribute(Qt::WA_OpaquePaintEvent));
    QRect page = area.inWindow(area.page()->centerImageRect());
    EXPECT_TRUE(filledWith(shown, QRect(page.left(), page.top() + page.height() / 3 + 4, page.width(),
        page.height() / 3 - 8), background, 4));

    // Back to an opaque page, then one being decoded: the page area shows the background only.
    area.showSingle(noisyPage(size, QImage::Format_RGB32, 5));
    area.grab();
    ASSERT_TRUE(area.page()->testAttribute(Qt::WA_OpaquePaintEvent));
    const auto waiting = noisyPage(size, QImage::Format_RGB32, 6);
    waiting->setIsMakingImageData(true);
    area.showSingle(waiting);
    shown = shownPixels(*area.window);
    EXPECT_FALSE(area.page()->testAttribute(Qt::WA_OpaquePaintEvent));
    page = area.inWindow(area.page()->centerImageRect());
    EXPECT_TRUE(filledWith(shown, page, background, 4));

    // Decoded now, then swiped: the swipe's layers move over a painted background.
    waiting->setIsMakingImageData(false);
    area.page()->updateDisplay();
    area.grab();
    ASSERT_TRUE(area.page()->testAttribute(Qt::WA_OpaquePaintEvent));
    area.page()->setIsSwipe(true);
    EXPECT_FALSE(area.page()->testAttribute(Qt::WA_OpaquePaintEvent));
    area.page()->setIsSwipe(false);
    area.grab();
    EXPECT_TRUE(area.page()->testAttribute(Qt::WA_OpaquePaintEvent));
}

// A bar laid over the middle of the page area leaves the page view a region of two rectangles to
// paint: above the bar and below it, a page turned to shows the same pixels as with nothing laid over it.
TEST(pageViewDrawing, aPageAroundABarLaidOverItShowsTheSamePixels)
{
    pageArea reference;
    reference.showSingle(noisyPage(QSize(2000, 3000), QImage::Format_RGB32, 8));
    reference.grab();
    const QImage expected = shownPixels(*reference.window);

    pageArea area;
    area.showSingle(noisyPage(QSize(2000, 3000), QImage::Format_RGB32, 7));
    area.grab();
    const QRect page = area.inWindow(area.page()->centerImageRect());
    QWidget bar(area.window.get());
    bar.setAutoFillBackground(true);
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Window, green);
    bar.setPalette(palette);
    bar.setGeometry(0, page.center().y() - 50, area.window->width(), 100);
    bar.show();
    area.grab();
    struct regionWatch : QObject {
        int parts = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                parts = int(static_cast<QPaintEvent*>(event)->region().rectCount());
            return false;
        }
    } watch;
    area.page()->installEventFilter(&watch);
    area.showSingle(noisyPage(QSize(2000, 3000), QImage::Format_RGB32, 8));
    const QImage shown = shownPixels(*area.window);
    area.page()->removeEventFilter(&watch);
    EXPECT_EQ(watch.parts, 2);

    const QRect above(0, 0, area.window->width(), bar.y());
    const QRect below(
        0, bar.geometry().bottom() + 1, area.window->width(), area.window->height() - bar.geometry().bottom() - 1);
    ASSERT_TRUE(page.intersects(above) && page.intersects(below));
    for (const QRect& part : { above, below })
        EXPECT_TRUE(shown.copy(part) == expected.copy(part)) << part.y();
    EXPECT_TRUE(filledWith(shown, bar.geometry(), green));
}
