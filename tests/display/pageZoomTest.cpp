/*
 * Checks zooming and recentring at two levels. The first cases give viewPointMemory's functions
 * plain numbers and compare the scale, the pinch limits or the scroll target they return. The
 * later ones drive a whole page area with gesture events, zoom steps and resizes, and look at the
 * resulting zoom, frame and visible rectangle. There the order matters: the view is remembered
 * first, then the zoom or size changes, then the page is recentred. Cases that change the shrink
 * setting remove it again at their end.
 */
#include "displayTestSupport.h"

#include "display/viewPointMemory.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace displaytest;

namespace {

// Not a number and infinity are passed in on purpose: the functions have to refuse them and not
// let them into the geometry.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

// Sends one step of a two-finger gesture. A pinch is a begin, some zoom steps with a value, and an
// end.
void sendGesture(QWidget* target, Qt::NativeGestureType type, double value = 0)
{
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10), QPointF(10, 10),
        target->mapToGlobal(QPointF(10, 10)), value, QPointF());
    QCoreApplication::sendEvent(target, &event);
}

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The page point under a global position.
QPointF pagePointAt(const tavoPageView* page, QPoint global)
{
    return page->toViewPoint(QPointF(page->mapFromGlobal(global)));
}

} // namespace

TEST(viewPointMemory, pinchEndsInAZoomFactorAndAScalingOption)
{
    // The new zoom is zoom x magnification, rounded down to a hundredth. It is then matched with
    // the fit first (option 0), and against 1.00 (option 2) or the view's width (option 1); with
    // no match the option is 4, free zoom.
    const struct {
        const char* name;
        float zoom;
        float magnification;
        // Compared by hundredths: 0.5037 counts as 0.50 and so matches a zoom of 0.5.
        float fit;
        // The frame's width before the pinch: 1024 x 1.25 = 1280 equals the view's width and
        // selects option 1.
        double frameWidth;
        double viewWidth;
        // Empty when no usable zoom comes out: an infinite fit, a value that is not a number, or a
        // zoom such as 0.001 that rounds down to zero.
        std::optional<viewPointMemory::pinchScale> result;
    } rows[] = {
        { "99.6 % rounds down", 1.0f, 0.996f, 0.5f, 1000, 1280, viewPointMemory::pinchScale { 0.99f, 4 } },
        { "at the fit, to the hundredth", 1.0f, 0.5f, 0.5037f, 1000, 1280, viewPointMemory::pinchScale { 0.5f, 0 } },
        { "at 1.00", 0.5f, 2.0f, 0.5f, 1000, 1280, viewPointMemory::pinchScale { 1.0f, 2 } },
        { "fit wins over 1.00", 2.0f, 0.5f, 1.0f, 1000, 1280, viewPointMemory::pinchScale { 1.0f, 0 } },
        { "at the view's width", 1.0f, 1.25f, 0.5f, 1024, 1280, viewPointMemory::pinchScale { 1.25f, 1 } },
        { "no fit from a zero view", 1.0f, 1.5f, infinite, 1000, 0, std::nullopt },
        { "not a number", 1.0f, notANumber, 0.5f, 1000, 1280, std::nullopt },
        { "below a hundredth", 0.001f, 1.0f, 0.5f, 1000, 1280, std::nullopt },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::optional<viewPointMemory::pinchScale> got
            = viewPointMemory::scaleAfterPinch(r.zoom, r.magnification, r.fit, r.frameWidth, r.viewWidth);
        // Stops the case on a mismatch, because the values below are read through the optional.
        ASSERT_EQ(got.has_value(), r.result.has_value());
        if (got) {
            EXPECT_FLOAT_EQ(got->zoomFactor, r.result->zoomFactor);
            EXPECT_EQ(got->scalingOption, r.result->scalingOption);
        }
    }
}

// The limits are magnifications of the present frame. The upper one allows 24 times the image's
// size: 24 x 2000 / 1000 = 48. The lower one is 0.03 x 2000 / 1000 = 0.06, or the window's fit
// when shrinking below the window is off.
TEST(viewPointMemory, pinchLimits)
{
    const QSizeF image(2000, 1500);
    const QSizeF frame(1000, 750);
    const struct {
        const char* name;
        QSizeF image;
        QSizeF frame;
        bool shrink;
        float fit;
        // The lower limit has to stay below the upper one: a fit of 60 is brought down to 47.999,
        // just under 48. Zero or invalid sizes give no limits.
        std::optional<std::pair<float, float>> limits;
    } rows[] = {
        { "shrinks to 3 % of the image", image, frame, true, 0.4f, std::pair { 0.06f, 48.0f } },
        { "no smaller than the window", image, frame, false, 0.4f, std::pair { 0.4f, 48.0f } },
        { "lower above upper", image, frame, false, 60.0f, std::pair { 47.999f, 48.0f } },
        { "zero frame", image, QSizeF(0, 0), true, 1.0f, std::nullopt },
        { "zero image", QSizeF(0, 10), frame, true, 1.0f, std::nullopt },
        { "not a number", QSizeF(notANumber, 10), frame, true, 1.0f, std::nullopt },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto got = viewPointMemory::limitsForPinch(r.image, r.frame, r.shrink, r.fit);
        ASSERT_EQ(got.has_value(), r.limits.has_value());
        if (got) {
            EXPECT_NEAR(got->lower, r.limits->first, 1e-5);
            EXPECT_NEAR(got->upper, r.limits->second, 1e-5);
        }
    }
}

// The remembered point is scaled with the page, then the scroll origin is chosen so that the point
// returns to its place in the view.
TEST(viewPointMemory, recentringTargets)
{
    const QRectF frame(0, 0, 1000, 1000);
    const QSizeF doubled(2000, 2000);
    const QRectF visible(0, 0, 800, 600);
    const struct {
        const char* name;
        QRectF lastFrame;
        // Centre: 500 doubles to 1000, less half the view, 400 and 300, gives (600, 700). Under
        // the mouse: (300, 200) doubles to (600, 400); the mouse was (200, 100) from the old
        // visible corner at (100, 100), which leaves (400, 300).
        QPointF delta;
        bool underMouse;
        QPointF target;
    } rows[] = {
        { "centre", frame, QPointF(500, 500), false, QPointF(600, 700) },
        { "under the mouse", frame, QPointF(300, 200), true, QPointF(400, 300) },
        { "nothing remembered", QRectF(), QPointF(500, 500), false, QPointF(0, 0) },
        { "not a number", frame, QPointF(notANumber, 5), false, QPointF(0, 0) },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(viewPointMemory::recenterPoint(
                      r.lastFrame, r.delta, doubled, visible, QRectF(100, 100, 800, 600), r.underMouse),
            r.target);
    }
    // The page keeps its size, so the point stays at 500. Half the new view is taken off and half
    // the shrinkage given back: x is 500 - 360 + 140 = 280 and y is 500 - 250 + 50 = 300.
    EXPECT_EQ(viewPointMemory::resizeRecenterPoint(
                  frame, QPointF(500, 500), frame.size(), QRectF(0, 0, 720, 500), QSizeF(-280, -100)),
        QPointF(500 - 360 + 140, 500 - 250 + 50));
    // Without a remembered frame or a valid point this function returns nothing, whereas
    // recenterPoint returns (0, 0).
    EXPECT_FALSE(viewPointMemory::resizeRecenterPoint(QRectF(), QPointF(1, 1), frame.size(), visible, QSizeF()));
    EXPECT_FALSE(viewPointMemory::resizeRecenterPoint(frame, QPointF(notANumber, 1), frame.size(), visible, QSizeF()));
}

TEST(pageZoom, zoomStepKeepsThePointUnderTheMouseOrTheCentre)
{
    for (bool mouseInside : { true, false }) {
        SCOPED_TRACE(mouseInside);
        pageArea area;
        area.viewer.option = 4;
        area.viewer.zoom = 1.0f;
        area.showSingle(makePage(QSize(2000, 1500), Qt::red));
        area.scroll()->scrollToPoint(QPointF(300, 200));
        // The second position lies far outside the scroll view, which makes the controller keep
        // the centre instead.
        const QPoint global = mouseInside ? area.scroll()->mapToGlobal(QPoint(200, 150)) : QPoint(-5000, -5000);
        // Replaces the real cursor, so the result does not depend on where the pointer happens to
        // be.
        area.controller->setCursorPositionProvider([global] { return global; });
        const QPointF underMouse = pagePointAt(area.page(), global);
        const QPointF centre = area.scroll()->documentVisibleRect().center();
        // Has to come before the zoom changes, as it records the point to keep at the old scale.
        area.controller->saveLastViewInformation(true);
        area.viewer.zoom = 2.0f;
        area.controller->updateWithResizeFrame(true);
        area.controller->recenterPageView();
        if (mouseInside) {
            const QPointF now = pagePointAt(area.page(), global);
            // The page doubles in size, so the same spot on it has twice the coordinates.
            EXPECT_NEAR(now.x(), underMouse.x() * 2, 2);
            EXPECT_NEAR(now.y(), underMouse.y() * 2, 2);
        } else {
            const QPointF now = area.scroll()->documentVisibleRect().center();
            EXPECT_NEAR(now.x(), centre.x() * 2, 1);
            EXPECT_NEAR(now.y(), centre.y() * 2, 1);
        }
    }
}

// A changed page size alone must not replace what was remembered, and a target of (0, 0) means
// that there is nothing to scroll to.
TEST(pageZoom, unrelatedFrameChangesAndAZeroTargetLeaveTheViewAlone)
{
    pageArea area;
    area.viewer.option = 4;
    // Sizes whose fractions are exact in single precision, so the target below is exactly (0, 0).
    area.showSingle(makePage(QSize(2560, 1600), Qt::red));
    area.controller->setCursorPositionProvider([] { return QPoint(-5000, -5000); });
    area.controller->resizePageView();
    area.controller->saveLastViewInformation(false);
    const QRectF remembered = area.controller->lastPageViewFrame();
    // Doubles the page's frame while the scroll view keeps its size.
    area.viewer.zoom = 2.0f;
    area.controller->updateWithResizeFrame(true);
    // The scroll view's size did not change: nothing is remembered anew.
    area.controller->resizePageView();
    EXPECT_EQ(area.controller->lastPageViewFrame(), remembered);

    // Remembered at the bottom-left of a page at the same size: the target is (0, 0), not used.
    area.scroll()->scrollToPoint(QPointF(0, 0));
    area.controller->saveLastViewInformation(false);
    // Moves away from the remembered place, so that a scroll to (0, 0) would show.
    area.scroll()->scrollToPoint(QPointF(500, 500));
    EXPECT_EQ(area.controller->getRecenterScrollPoint(), QPointF(0, 0));
    area.controller->recenterPageView();
    EXPECT_EQ(area.scroll()->documentVisibleRect().topLeft(), QPointF(500, 500));
}

TEST(pageZoom, pinchIsBoundedAndItsEndSetsTheZoom)
{
    for (bool shrink : { true, false }) {
        SCOPED_TRACE(shrink);
        // Set before the area is built, so the setting is in force from the first layout on.
        platform::UserDefaults::standard().setBool(shrink, QStringLiteral("shrinkUnderWindowSize"));
        pageArea area;
        area.showSingle(makePage(QSize(2000, 1500), Qt::red));
        // Laid out and drawn once, as a page is before anyone can pinch it.
        area.grab();
        int starts = 0;
        int ends = 0;
        QObject::connect(area.scroll(), &tavoScrollView::willStartLiveMagnify, [&] { ++starts; });
        QObject::connect(area.scroll(), &tavoScrollView::didEndLiveMagnify, [&] { ++ends; });
        // The beginning of the gesture sets the limits for the frame as it is now, which is why
        // they are read only after it.
        sendGesture(area.scroll(), Qt::BeginNativeGesture);
        const QSizeF frame = area.page()->frameSize();
        // The frame is 2000 x 800 / 1500 = 1066.7 wide, so the upper limit is 48000 / 1066.7 = 45.
        EXPECT_NEAR(area.scroll()->maxMagnification(), 24 * 2000 / frame.width(), 0.01);
        EXPECT_NEAR(area.scroll()->minMagnification(),
            shrink ? 0.03 * 2000 / frame.width() : area.scroll()->minRatioFitToVisibleRect(), 0.001);
        // The steps multiply: three times 0.1 gives 1.1 x 1.1 x 1.1 = 1.331, not 1.3.
        for (int i = 0; i < 3; ++i)
            sendGesture(area.scroll(), Qt::ZoomNativeGesture, 0.1);
        sendGesture(area.scroll(), Qt::EndNativeGesture);
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(ends, 1);
        // Fit is 800 / 1500; 1.1³ of it, rounded down to a hundredth.
        const float expected = std::floor(100.0f * (800.0f / 1500.0f) * 1.331f) / 100.0f;
        EXPECT_FLOAT_EQ(area.viewer.zoom, expected);
        EXPECT_EQ(area.viewer.option, 4);
        // The pinch is handed over to the zoom: the frame grows to 1400 wide and the magnification
        // goes back to 1, so the enlargement is not applied twice.
        EXPECT_EQ(area.scroll()->magnification(), 1.0);
        EXPECT_NEAR(area.page()->frameSize().width(), 2000 * expected, 1);
        EXPECT_GT(area.viewer.statusBarUpdates, 0);
    }
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("shrinkUnderWindowSize"));
}

TEST(pageZoom, badPinchesLeaveNoBadGeometry)
{
    {
        // Pinched to almost nothing: held at the lower limit.
        pageArea area;
        area.showSingle(makePage(QSize(2000, 1500), Qt::red));
        sendGesture(area.scroll(), Qt::BeginNativeGesture);
        // A step of -0.9999 leaves a factor of 0.0001, which would round to a zoom of zero if
        // nothing held it.
        sendGesture(area.scroll(), Qt::ZoomNativeGesture, -0.9999);
        sendGesture(area.scroll(), Qt::EndNativeGesture);
        EXPECT_GT(area.viewer.zoom, 0.0f);
        EXPECT_TRUE(finitePoint(area.scroll()->documentVisibleRect().topLeft()));
        EXPECT_EQ(area.scroll()->magnification(), 1.0);
    }
    {
        // No page: the limits stay, the end changes nothing and the magnification returns to 1.
        pageArea area;
        const double lower = area.scroll()->minMagnification();
        sendGesture(area.scroll(), Qt::BeginNativeGesture);
        EXPECT_EQ(area.scroll()->minMagnification(), lower);
        sendGesture(area.scroll(), Qt::ZoomNativeGesture, 0.5);
        sendGesture(area.scroll(), Qt::EndNativeGesture);
        // The fake viewer records what is called on it; neither name appears, so the zoom and the
        // option were left alone.
        EXPECT_FALSE(area.viewer.calls.contains(QStringLiteral("zoom")));
        EXPECT_FALSE(area.viewer.calls.contains(QStringLiteral("option")));
        EXPECT_EQ(area.scroll()->magnification(), 1.0);
    }
    {
        // A view of size zero has no usable fit, so the pinch may not choose a scaling option, and
        // the recentring must still give finite coordinates.
        pageArea area(QSize(0, 0));
        area.showSingle(makePage(QSize(2000, 1500), Qt::red));
        sendGesture(area.scroll(), Qt::BeginNativeGesture);
        sendGesture(area.scroll(), Qt::ZoomNativeGesture, 0.5);
        sendGesture(area.scroll(), Qt::EndNativeGesture);
        EXPECT_FALSE(area.viewer.calls.contains(QStringLiteral("option")));
        area.controller->recenterPageViewAfterResize();
        EXPECT_TRUE(finitePoint(area.scroll()->documentVisibleRect().topLeft()));
    }
}

TEST(pageZoom, resizeKeepsTheSamePartOfAZoomedPageInView)
{
    pageArea area;
    area.viewer.option = 4;
    area.viewer.zoom = 2.0f;
    area.showSingle(makePage(QSize(2000, 1500), Qt::red));
    area.scroll()->scrollToPoint(QPointF(1000, 1000));
    area.controller->resizePageView();
    // Read just before the resize, so that only the resize and the recentring lie between the two
    // readings.
    const QPointF centre = area.scroll()->documentVisibleRect().center();
    area.window->resize(1000, 700);
    // The controller's view is resized separately from the window; the next line makes sure that
    // the scroll view followed.
    area.controller->view()->resize(1000, 700);
    ASSERT_EQ(area.scroll()->size(), QSize(1000, 700));
    // The page is 4000 x 3000 and larger than the view both ways, so there is a part of it to keep
    // in place.
    ASSERT_TRUE(area.controller->imageIsExceedVisibleRect());
    area.controller->recenterPageViewAfterResize();
    const QPointF now = area.scroll()->documentVisibleRect().center();
    // Under free zoom a resize does not change the page's size, so the centre keeps its
    // coordinates and does not scale.
    EXPECT_NEAR(now.x(), centre.x(), 1);
    EXPECT_NEAR(now.y(), centre.y(), 1);
}

TEST(pageZoom, fittingNeverEnlargesASmallPageUnlessAsked)
{
    struct row {
        const char* name;
        int option;
        bool shrink;
        QSize page;
        // With the setting on, a page smaller than the window keeps its own size. With it off, 60
        // x 90 grows by 800 / 90 to 533.3 x 800 and is drawn in whole points as 533 x 800. A
        // larger page is reduced: 2000 x 1600 halves to 1000 x 800.
        QSizeF drawn;
    };
    const row rows[] = {
        { "small, fit window, kept", 0, true, QSize(60, 90), QSizeF(60, 90) },
        { "small, fit width, kept", 1, true, QSize(60, 90), QSizeF(60, 90) },
        { "small, fit window, enlarged", 0, false, QSize(60, 90), QSizeF(533, 800) },
        { "large, fit window, reduced", 0, true, QSize(2000, 1600), QSizeF(1000, 800) },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::UserDefaults::standard().setBool(r.shrink, QStringLiteral("shrinkUnderWindowSize"));
        pageArea area;
        area.viewer.option = r.option;
        area.showSingle(makePage(r.page, Qt::red));
        // Drawing the area lays the page out, which gives the rectangle compared next.
        area.grab();
        EXPECT_EQ(area.page()->currentImageRect().size(), r.drawn);
    }
    // Removed and not set back to a value, so that later cases start from the default.
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("shrinkUnderWindowSize"));
}
