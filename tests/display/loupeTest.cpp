/*
 * Checks the magnifier in two halves. The loupe tests drive a controller over a bare host widget
 * whose settings live in an in-memory store, then read the outcome back from that store, from the
 * widget's geometry or from grabbed pixels. Size and magnification travel through the settings: a
 * gesture writes them, and the widget takes its size from them. The loupePicture tests ask a real
 * page view for the magnified picture and sample its colours on either side of a known edge. Those
 * take the magnification from the process-wide settings, so each sets it before building its page
 * area.
 */
#include "display/loupeController.h"
#include "display/loupePanelView.h"
#include "display/loupePanelWindow.h"

#include "displayTestSupport.h"

#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Member order matters: destruction runs backwards, so the controller goes first, then the host it
// was given, then the settings it holds by reference.
struct loupeFixture {
    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    QWidget host;
    std::unique_ptr<loupeController> loupe;

    explicit loupeFixture(bool ownWindow = true)
    {
        // The expected numbers in the tests are worked out from this start: 300 by 300 at twofold
        // magnification.
        defaults->registerDefaults(
            { { "loupeSizeWidth", 300.0 }, { "loupeSizeHeight", 300.0 }, { "loupeZoomScale", 2.0 } });
        host.resize(800, 600);
        host.show();
        loupe = std::make_unique<loupeController>(&host, ownWindow, *defaults);
    }
    // These read the store, not the controller, so a test sees what was really written to the
    // settings.
    double width() const { return defaults->doubleForKey("loupeSizeWidth"); }
    double height() const { return defaults->doubleForKey("loupeSizeHeight"); }
    double zoom() const { return defaults->doubleForKey("loupeZoomScale"); }
};

// The size limits depend on the screen the tests run on, so they are computed from it instead of
// being fixed numbers.
QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(loupe, sizeStaysBetweenTheSmallestSideAndTheScreenLessAMargin)
{
    loupeFixture f;
    const QRect screen = availableArea();
    EXPECT_FLOAT_EQ(f.loupe->loupeMaxWidth(), float(screen.width() - 100));
    EXPECT_FLOAT_EQ(f.loupe->loupeMaxHeight(), float(screen.height() - 100));
    struct row {
        float dx, dy;
        QSizeF expected;
    };
    // Each side is limited on its own. From 300 by 300, (50, -20) gives 350 by 280; -1000 would
    // give -700 and stops at 150; -150 lands exactly on that lower limit while the height stays
    // 300. The screen must be at least 450 by 400 for the unclamped values to fit.
    const row rows[] = {
        { 50, -20, QSizeF(350, 280) },
        { 100000, 100000, QSizeF(screen.width() - 100, screen.height() - 100) },
        { -1000, -1000, QSizeF(150, 150) },
        { -150, 0, QSizeF(150, 300) },
    };
    // Every row starts from 300 by 300 again, so the call has to work out a size without storing
    // it; otherwise the second row would spoil the third.
    for (const row& r : rows)
        EXPECT_EQ(f.loupe->getNewLoupeSizeWithDeltaXWithDeltaY(r.dx, r.dy), r.expected) << r.dx << "," << r.dy;
}

TEST(loupe, draggingInsideResizesThroughTheSettings)
{
    loupeFixture f;
    f.loupe->loupeAtPoint(QPoint(400, 300));
    loupePanelView* view = f.loupe->loupeView();
    // The view has to be on screen before simulated mouse input is sent to it.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return view->isVisible(); }));
    EXPECT_EQ(f.loupe->loupeWidget()->size(), QSize(300, 300));
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand so that the event carries the held left button; a move has no button of its
    // own, hence NoButton for the cause.
    QMouseEvent move(
        QEvent::MouseMove, QPointF(40, 30), view->mapToGlobal(QPointF(40, 30)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &move);
    // The pointer went from (10, 10) to (40, 30), so the sides grow by 30 and 20.
    EXPECT_DOUBLE_EQ(f.width(), 330);
    EXPECT_DOUBLE_EQ(f.height(), 320);
    // No events are processed since the move was sent, so the widget must already have its new
    // size when the handler returns.
    EXPECT_EQ(f.loupe->loupeWidget()->size(), QSize(330, 320));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, 30));
}

TEST(loupe, wheelAndPinchChangeTheMagnificationWithinItsRange)
{
    loupeFixture f;
    // A wheel unit is worth a tenth: 2 + 5 * 0.1 = 2.5. The next two calls would reach 52.5 and
    // -40 and stop at the limits, 10 and 1.1.
    f.loupe->scrollWheelWithDeltaY(5);
    EXPECT_NEAR(f.zoom(), 2.5, 1e-5);
    f.loupe->scrollWheelWithDeltaY(500);
    EXPECT_NEAR(f.zoom(), 10, 1e-5);
    f.loupe->scrollWheelWithDeltaY(-500);
    EXPECT_NEAR(f.zoom(), 1.1, 1e-5);

    // One real wheel notch is a tenth.
    QWheelEvent notch(
        QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.loupe->loupeView(), &notch);
    EXPECT_NEAR(f.zoom(), 1.2, 1e-5);

    // Too small a pinch is ignored: had it been added, the result would be 1.2005, well outside
    // the tolerance.
    f.loupe->magnifyWithMagnification(0.0005);
    EXPECT_NEAR(f.zoom(), 1.2, 1e-5);
    // A pinch is added to the magnification, not multiplied with it: 1.2 + 0.3 = 1.5, where a
    // product would give 1.56. Then -2 and 20 run into the two limits.
    f.loupe->magnifyWithMagnification(0.3);
    EXPECT_NEAR(f.zoom(), 1.5, 1e-5);
    f.loupe->magnifyWithMagnification(-2);
    EXPECT_NEAR(f.zoom(), 1.1, 1e-5);
    f.loupe->magnifyWithMagnification(20);
    EXPECT_NEAR(f.zoom(), 10, 1e-5);
}

TEST(loupe, pinchWithAltResizesInsteadOfZooming)
{
    loupeFixture f;
    f.loupe->setIsOptionDown(true);
    // The same threshold holds for resizing, so the width stays at exactly 300.
    f.loupe->magnifyWithMagnification(0.0005);
    EXPECT_DOUBLE_EQ(f.width(), 300);
    // With Alt a pinch counts a hundred points per unit on both sides: 0.2 adds 20. The
    // magnification must stay as it was.
    f.loupe->magnifyWithMagnification(0.2);
    EXPECT_NEAR(f.width(), 320, 1e-4);
    EXPECT_NEAR(f.height(), 320, 1e-4);
    EXPECT_NEAR(f.zoom(), 2, 1e-6);
    f.loupe->setIsOptionDown(false);

    // The gesture event carries its own modifiers.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(5, 5),
        QPointF(5, 5), QPointF(5, 5), -0.2, QPointF(), 0);
    // The controller's own flag was cleared above, so only the event's modifier can turn this
    // pinch into a resize, which takes the 20 points back.
    pinch.setModifiers(Qt::AltModifier);
    QCoreApplication::sendEvent(f.loupe->loupeView(), &pinch);
    EXPECT_NEAR(f.width(), 300, 1e-4);
    EXPECT_NEAR(f.zoom(), 2, 1e-6);
}

TEST(loupe, aSettingsChangeResizesAnOpenLoupe)
{
    loupeFixture f;
    f.loupe->loupeAtPoint(QPoint(300, 300));
    const QPoint corner = f.loupe->loupeWidget()->pos();
    // Written straight to the store, past the controller, as a settings page would do. The wait
    // below allows the news to arrive through the event loop.
    f.defaults->setDouble(420, "loupeSizeWidth");
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.loupe->loupeWidget()->width() == 420; }));
    // The loupe grows to the right from a fixed corner, so for now it is no longer centred on the
    // pointer.
    EXPECT_EQ(f.loupe->loupeWidget()->pos(), corner);
    // The next placement centres it again.
    f.loupe->loupeAtPoint(QPoint(300, 300));
    EXPECT_EQ(f.loupe->loupeWidget()->pos(), QPoint(300 - 210, 300 - 150));
}

TEST(loupe, eachPictureIsDrawnOnce)
{
    loupeFixture f;
    f.loupe->loupeAtPoint(QPoint(300, 300));
    loupePanelView* view = f.loupe->loupeView();
    QImage picture(300, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0, 200, 0));
    f.loupe->renderImage(picture);
    // No events have run since the picture was handed over, so it is still waiting to be painted.
    EXPECT_TRUE(view->hasLoupeImage());
    // Grabbing paints the view at once, which uses the picture up; the second grab therefore finds
    // the bare dark grey plate.
    const QImage first = view->grab().toImage();
    EXPECT_FALSE(view->hasLoupeImage());
    EXPECT_TRUE(displaytest::near(first.pixelColor(150, 150), QColor(0, 200, 0)));
    const QImage second = view->grab().toImage();
    EXPECT_TRUE(displaytest::near(second.pixelColor(150, 150), QColor(51, 51, 51), 8));
    // The corner lies outside the rounded plate.
    EXPECT_LT(second.pixelColor(0, 0).alpha(), 20);
}

// The view keeps two things apart: the picture it holds for the next paint and the one it drew
// last. Setting a picture answers whether the plate will look different, judged by the identity of
// the image and not by its pixels.
TEST(loupe, aPictureChangesWhatThePlateShowsUnlessItIsTheOneHeldOrDrawnLast)
{
    loupePanelView view;
    view.resize(20, 20);
    QImage a(4, 4, QImage::Format_RGB32);
    a.fill(Qt::red);
    // A deep copy has equal pixels but a cache key of its own, which makes it another picture to
    // the view.
    const QImage sameContent = a.copy();
    QImage b(4, 4, QImage::Format_RGB32);
    b.fill(Qt::blue);
    enum class step { set, paint };
    // The steps form one sequence on a single view: each expects the state left by the one before,
    // so rows cannot be reordered or dropped alone.
    const struct {
        step what;
        QImage image; // what is set
        bool changes; // what setting it answers
        QImage held; // what the view holds afterwards
    } steps[] = {
        { step::set, a, true, a },
        { step::set, a, false, a }, // the held picture again
        // Another picture, though of the same pixels: told apart without reading them, and drawn alike.
        { step::set, sameContent, true, sameContent },
        { step::paint, {}, false, {} }, // drawn once, then let go
        { step::set, sameContent, false, {} }, // the picture on the plate again
        { step::set, b, true, b },
        { step::set, {}, true, {} }, // none lets go of the held picture
        { step::set, {}, false, {} },
        { step::set, b, true, b },
        { step::paint, {}, false, {} },
        { step::paint, {}, false, {} }, // a paint with no picture leaves the plate empty...
        { step::set, b, true, b }, // ...so the picture drawn before it is new to it
    };
    int index = 0;
    for (const auto& s : steps) {
        if (s.what == step::set)
            EXPECT_EQ(view.setLoupeImage(s.image), s.changes) << "step " << index;
        else
            view.grab();
        EXPECT_EQ(view.hasLoupeImage(), !s.held.isNull()) << "step " << index;
        // Compared by cache key, because QImage's == compares pixels and could not tell the first
        // picture from its copy.
        if (!s.held.isNull())
            EXPECT_EQ(view.loupeImage().cacheKey(), s.held.cacheKey()) << "step " << index;
        ++index;
    }
}

TEST(loupe, aPictureIsRepaintedOnlyWhenItChangesWhatTheLoupeShows)
{
    loupeFixture f;
    f.loupe->loupeAtPoint(QPoint(300, 300));
    loupePanelView* view = f.loupe->loupeView();
    // Returning false lets each paint go on to the view; swallowing it would leave the picture
    // undrawn and still held.
    struct paintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    view->installEventFilter(&counter);
    // The paints caused by showing the loupe must be over before counting starts, or they would
    // pass for repaints.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return counter.paints > 0; })); // shown
    tavrintest::processEvents();

    QImage picture(300, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0, 200, 0));
    // Rows build on each other: whether one repaints depends on what the row before left on the
    // plate.
    const struct {
        QImage image;
        bool repainted;
    } rows[] = {
        { picture, true },
        { picture, false }, // what the loupe shows already
        { picture.copy(), true },
        { QImage(), true }, // the plate is emptied
        { QImage(), false },
        { picture, true },
    };
    int index = 0;
    for (const auto& r : rows) {
        const int before = counter.paints;
        f.loupe->renderImage(r.image);
        if (r.repainted) {
            EXPECT_TRUE(tavrintest::waitUntil([&] { return counter.paints > before; })) << "row " << index;
            // Drawn and let go.
            EXPECT_FALSE(view->hasLoupeImage()) << "row " << index;
        } else {
            // Two rounds, so that a paint queued while the first is handled would be counted as
            // well.
            tavrintest::processEvents();
            tavrintest::processEvents();
            EXPECT_EQ(counter.paints, before) << "row " << index;
        }
        // Lets late paints finish before the next row takes its starting count.
        tavrintest::processEvents();
        ++index;
    }
    view->removeEventFilter(&counter);
}

TEST(loupe, withoutWindowPlacementTheViewLivesInTheHost)
{
    loupeFixture f(false);
    EXPECT_FALSE(f.loupe->hasOwnWindow());
    EXPECT_EQ(f.loupe->loupeView()->parentWidget(), &f.host);
    f.loupe->loupeAtPoint(f.host.mapToGlobal(QPoint(400, 300)));
    EXPECT_TRUE(f.loupe->loupeView()->isVisible());
    // The point arrives in screen coordinates and is mapped back to the host: (400, 300) less half
    // of 300 gives the corner (250, 150).
    EXPECT_EQ(f.loupe->loupeView()->geometry(), QRect(250, 150, 300, 300));
    f.loupe->hideLoupe();
    EXPECT_FALSE(f.loupe->loupeView()->isVisible());
}

TEST(loupe, ownWindowFloatsWithoutTakingTheFocus)
{
    loupeFixture f;
    auto* window = qobject_cast<loupePanelWindow*>(f.loupe->loupeWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->parentWidget(), &f.host);
    f.loupe->loupeAtPoint(QPoint(500, 400));
    // Centred on the point: 500 - 150 and 400 - 150.
    EXPECT_EQ(window->pos(), QPoint(350, 250));
    EXPECT_EQ(window->cursor().shape(), Qt::CrossCursor);
    // In Qt an empty mask means that nothing is clipped, not that everything is.
    EXPECT_TRUE(window->mask().isEmpty());
    // Near the page area's top edge the part above it is cut away; back inside, nothing is.
    const QPoint nearTop = f.host.mapToGlobal(QPoint(400, 20));
    f.loupe->loupeAtPoint(nearTop);
    // With the pointer 20 below the host's top edge, the loupe starts 130 above it. Those 130 rows
    // are masked off and 170 of the 300 remain.
    EXPECT_EQ(window->mask().boundingRect(), QRect(0, 130, 300, 170));
    f.loupe->loupeAtPoint(f.host.mapToGlobal(QPoint(400, 300)));
    EXPECT_TRUE(window->mask().isEmpty());
}

namespace {

// Left half red, right half blue, so one sampled pixel tells which side of the page's middle it
// came from.
std::shared_ptr<ReadItem> makeHalvesPage(QSize size)
{
    auto item = ReadItem::initWithPath(QStringLiteral("/book/halves.png"), QStringLiteral("/book"), nullptr, {});
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The temporary painter ends with this statement, so painting is finished before the image is
    // handed to the item.
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
    item->setDecodedImage(readItemStillImage, image);
    return item;
}

// The loupe's magnification for the duration of a test.
struct zoomSetting {
    explicit zoomSetting(double zoom)
    {
        displaytest::ensureSettings();
        platform::UserDefaults::standard().setDouble(zoom, QStringLiteral("loupeZoomScale"));
    }
    // Removes the key instead of putting an earlier value back, so two of these must not overlap.
    ~zoomSetting() { platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("loupeZoomScale")); }
};

} // namespace

TEST(loupePicture, showsThePageMagnifiedWithThePointerAtTheCentre)
{
    zoomSetting zoom(2);
    displaytest::pageArea area(QSize(600, 700));
    area.showSingle(makeHalvesPage(QSize(400, 600)));
    // Painting once makes the view lay out its page; the rectangle read below depends on it.
    area.grab();
    tavoPageView* page = area.page();
    const QRectF cr = page->centerImageRect();
    ASSERT_FALSE(cr.isEmpty());

    // 20 points in from the left edge: the page starts 40 pixels left of the loupe's centre.
    QImage picture = page->newLoupeImageWithSize(QSizeF(300, 300), QPointF(cr.x() + 20, cr.center().y()));
    ASSERT_EQ(picture.size(), QSize(300, 300));
    // The page begins at 150 - 40 = 110, so x = 100 is still transparent and 120 is 10 pixels into
    // the red. At 299 the loupe shows a spot about 95 points in, short of the middle.
    EXPECT_EQ(picture.pixelColor(100, 150).alpha(), 0);
    EXPECT_TRUE(displaytest::near(picture.pixelColor(120, 150), Qt::red));
    EXPECT_TRUE(displaytest::near(picture.pixelColor(299, 150), Qt::red));

    // At the page's middle the halves meet at the loupe's centre.
    picture = page->newLoupeImageWithSize(QSizeF(300, 300), cr.center());
    // Sampled 5 pixels to either side, because scaling may blend the two colours right at the
    // edge.
    EXPECT_TRUE(displaytest::near(picture.pixelColor(145, 150), Qt::red));
    EXPECT_TRUE(displaytest::near(picture.pixelColor(155, 150), Qt::blue));

    // Through the page area, as the viewer asks for it.
    EXPECT_EQ(area.controller->newLoupeImageWithSize(QSizeF(200, 100), cr.center()).size(), QSize(200, 100));
}

TEST(loupePicture, spreadPagesSitSideBySideAroundThePointer)
{
    zoomSetting zoom(3);
    displaytest::pageArea area(QSize(900, 700));
    auto left = displaytest::makePage(QSize(400, 600), Qt::green, QStringLiteral("l.png"));
    auto right = displaytest::makePage(QSize(400, 600), Qt::yellow, QStringLiteral("r.png"));
    area.showSpread(left, right);
    area.grab();
    tavoPageView* page = area.page();
    const QRectF l = page->leftImageRect();
    const QRectF r = page->rightImageRect();
    ASSERT_FALSE(l.isEmpty());
    // The right page's left edge is put at the loupe's centre, so each page must fill its own side
    // of the picture.
    const QPointF seam(r.x(), l.center().y());
    const QImage picture = page->newLoupeImageWithSize(QSizeF(300, 300), seam);
    EXPECT_TRUE(displaytest::near(picture.pixelColor(140, 150), Qt::green));
    EXPECT_TRUE(displaytest::near(picture.pixelColor(160, 150), Qt::yellow));
}

// The loupe follows the pointer: reading where the pages lie must not lay the view out again, which
// would refresh the status line on every move.
TEST(loupePicture, pointerMovesLeaveTheStatusLineAndZoomAlone)
{
    zoomSetting zoom(2);
    for (const bool spread : { false, true }) {
        SCOPED_TRACE(spread ? "spread" : "single page");
        displaytest::pageArea area(QSize(900, 700));
        if (spread)
            area.showSpread(displaytest::makePage(QSize(400, 600), Qt::green, QStringLiteral("l.png")),
                displaytest::makePage(QSize(400, 600), Qt::yellow, QStringLiteral("r.png")));
        else
            area.showSingle(makeHalvesPage(QSize(400, 600)));
        area.grab();
        tavoPageView* page = area.page();
        const QRectF shown = page->currentImageRect();
        // Guards the loop below: with no page laid out, the unchanged counts would prove nothing.
        ASSERT_FALSE(shown.isEmpty());
        // Taken after the grab, since the first layout may refresh the status line itself.
        const int updates = area.viewer.statusBarUpdates;
        const float factor = page->currentZoomFactor();
        for (int step = 0; step < 5; ++step) {
            const QImage picture
                = page->newLoupeImageWithSize(QSizeF(300, 300), shown.center() + QPointF(step * 10, step * 5));
            EXPECT_EQ(picture.size(), QSize(300, 300));
        }
        EXPECT_EQ(area.viewer.statusBarUpdates, updates);
        EXPECT_EQ(page->currentZoomFactor(), factor);
    }
}

TEST(loupePicture, nothingToShowGivesNoPicture)
{
    zoomSetting zoom(2);
    displaytest::pageArea area(QSize(600, 700));
    // No page has been shown yet, so there is nothing to magnify.
    EXPECT_TRUE(area.page()->newLoupeImageWithSize(QSizeF(300, 300), QPointF(10, 10)).isNull());
    area.showSingle(makeHalvesPage(QSize(400, 600)));
    // With a page shown, one side of zero is enough to get a null image, and negative sides are
    // treated alike.
    EXPECT_TRUE(area.page()->newLoupeImageWithSize(QSizeF(0, 300), QPointF(10, 10)).isNull());
    EXPECT_TRUE(area.page()->newLoupeImageWithSize(QSizeF(-5, -5), QPointF(10, 10)).isNull());
}
