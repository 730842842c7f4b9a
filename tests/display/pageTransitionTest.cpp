/*
 * Follows page turns from preparation to their end: a second scroll view is placed beside the
 * current one, moved in by a push, a fade or swipe steps, and then either takes over or is
 * dropped. The old page is red and the new one blue, so a pixel's colour tells which page lies
 * there. A page must be prepared before it can be turned to, and the completion handler's calls
 * are counted to catch a missing or repeated answer. Where exact frames matter, the animation is
 * paused and moved with setCurrentTime, so results don't depend on the clock.
 */
#include "displayTestSupport.h"

#include "display/fadeSnapshotView.h"

#include <QPalette>
#include <QPixmap>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace displaytest;

namespace {

// The expected numbers below come from this size: a full page is 1280 sideways and 800 up or down,
// and half a page is 640 or 400.
const QSize windowSize(1280, 800);

// A page area showing a red page that fills the window, with a blue page prepared to come in.
struct turnFixture {
    pageArea area { windowSize };

    explicit turnFixture(int option = 0)
    {
        // The option goes in before the page is shown, so that the page is laid out under it from
        // the start.
        area.viewer.option = option;
        area.showSingle(makePage(windowSize, Qt::red, QStringLiteral("old.png")));
    }
    void prepare(int direction, QSize size = windowSize)
    {
        // Creates the incoming view next to the current page without starting a turn. A size
        // larger than the window gives a page that can be scrolled, under the options that don't
        // shrink it to fit.
        area.controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(
            makePage(size, Qt::blue, QStringLiteral("new.png")), direction, false);
    }
    QPointF origin(const tavoScrollView* view) const { return area.controller->frameOrigin(view); }
};

// The first x on row y whose colour is near to, from the left.
int firstColumnOf(const QImage& image, int y, QColor colour)
{
    // Finds the border between two pages on a row. The result is −1 if the colour isn't there,
    // which no check for a column near the middle can mistake for a hit.
    for (int x = 0; x < image.width(); ++x)
        if (near(image.pixelColor(x, y), colour))
            return x;
    return -1;
}

} // namespace

TEST(pageTransitions, startingOriginsOfTheIncomingPage)
{
    pageArea area(windowSize);
    const struct {
        int direction;
        QPointF origin;
    } rows[] = {
        { 0, QPointF(0, 0) },
        { 1, QPointF(0, -800) },
        { 2, QPointF(0, 800) },
        { 3, QPointF(-1280, 0) },
        { 4, QPointF(1280, 0) },
        { 5, QPointF(0, 0) },
    };
    // Directions 1 to 4 start exactly one window away, vertically for 1 and 2 and sideways for 3
    // and 4. The codes 0 and 5 name no side, so the page starts in place.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.direction);
        EXPECT_EQ(area.controller->getInitialPoint(r.direction), r.origin);
    }
}

TEST(pageTransitions, swipeOffsetsAndBackwardScroll)
{
    // Rows: the step's direction, the prepared one, the offset.
    const int offsets[][3] = {
        { 1, 1, -1 },
        { 1, 2, 1 },
        { 2, 2, 1 },
        { 2, 1, -1 },
        { 3, 3, -1 },
        { 3, 4, 1 },
        { 4, 4, 1 },
        { 4, 3, -1 },
        { 0, 3, 0 },
        { 9, 4, 0 },
    };
    // Along one axis the prepared direction sets the sign, not the step's: prepared with 3 the
    // page stays on the negative side even when the finger turns and the step says 4. A step with
    // code 0 or 9 has no axis and gives 0.
    for (const auto& r : offsets) {
        SCOPED_TRACE(testing::Message() << r[0] << " against " << r[1]);
        EXPECT_EQ(pageViewController::swipeOffset(r[0], r[1]), r[2]);
    }
    // The scroll position at the page's far end. The incoming page's offset p, in window widths,
    // is turned into a scroll during the second half of the swipe. For direction 3 the result is
    // −2p × bx, so −0.25 gives 500 and 0 gives 0. For direction 4 it is (1 − 2p) × bx, so 0.25
    // gives 500 and 0 gives 1000. Half-way there is no value yet, and a vertical direction has
    // none.
    const double bx = 1000;
    const struct {
        int direction;
        double p;
        std::optional<double> x;
    } scrolls[] = {
        { 3, -0.5, std::nullopt }, // half-way: not yet
        { 3, -0.49, std::nullopt }, // q 0.51 would scroll; just under half does not
        { 3, -0.25, 500.0 },
        { 3, 0.0, 0.0 },
        { 4, 0.5, std::nullopt },
        { 4, 0.25, 500.0 },
        { 4, 0.0, 1000.0 },
        { 1, 0.0, std::nullopt },
    };
    for (const auto& r : scrolls) {
        SCOPED_TRACE(testing::Message() << r.direction << " at " << r.p);
        const std::optional<double> x = pageViewController::backwardSwipeScrollX(r.direction, r.p, bx);
        if (r.direction == 3 && r.p == -0.49) {
            ASSERT_TRUE(x.has_value());
            EXPECT_NEAR(*x, 980, 1e-6);
            continue;
        }
        ASSERT_EQ(x.has_value(), r.x.has_value());
        if (x) {
            EXPECT_NEAR(*x, *r.x, 1e-9);
        }
    }
}

TEST(pageTransitions, pushMovesBothPagesAndSplitsTheWindowAtHalfTime)
{
    turnFixture turn;
    turn.prepare(4);
    ASSERT_TRUE(turn.area.controller->newScrollView());
    EXPECT_EQ(turn.origin(turn.area.controller->newScrollView()), QPointF(1280, 0));
    int calls = 0;
    bool answer = false;
    turn.area.controller->animateWithTransitionWithDirectionWithCompletionHandler(1, 4, [&](bool finished) {
        ++calls;
        answer = finished;
    });
    EXPECT_TRUE(turn.area.controller->isTransition());
    QVariantAnimation* animation = turn.area.controller->transitionAnimation();
    ASSERT_TRUE(animation);
    // Stops the clock from moving the animation, so the frames below are exactly the ones asked
    // for.
    animation->pause();
    // Both views are kept now because their roles change at the end: the incoming view becomes the
    // one that scroll() returns.
    tavoScrollView* incoming = turn.area.controller->newScrollView();
    tavoScrollView* outgoing = turn.area.scroll();
    const struct {
        int ms;
        double incomingX;
        double outgoingX;
    } frames[] = { { 0, 1280, 0 }, { 75, 640, -640 } };
    // The two pages stay one window width apart: at half time the incoming one is at 1280 − 640 =
    // 640 and the outgoing one at −640.
    for (const auto& f : frames) {
        SCOPED_TRACE(f.ms);
        animation->setCurrentTime(f.ms);
        EXPECT_NEAR(turn.origin(incoming).x(), f.incomingX, 1);
        EXPECT_NEAR(turn.origin(outgoing).x(), f.outgoingX, 1);
        EXPECT_EQ(turn.origin(incoming).y(), 0);
    }
    // At half time the old page holds the left half and the new one the right half.
    const QImage shot = turn.area.grab();
    const int row = 600;
    EXPECT_TRUE(near(shot.pixelColor(100, row), Qt::red));
    EXPECT_TRUE(near(shot.pixelColor(1180, row), Qt::blue));
    // The first blue column is the border itself, so this also catches a gap or an overlap that
    // the two single pixels would miss.
    EXPECT_NEAR(firstColumnOf(shot, row, Qt::blue), 640, 2);
    EXPECT_EQ(calls, 0);

    animation->resume();
    // Reaching the end time finishes the animation within this call, so the handler and the swap
    // can be checked without waiting.
    animation->setCurrentTime(pageViewController::transitionDurationMs);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(answer);
    EXPECT_EQ(turn.area.scroll(), incoming);
    EXPECT_FALSE(turn.area.controller->newScrollView());
    EXPECT_EQ(turn.origin(incoming), QPointF(0, 0));
    // The flag outlives the animation a little, so keys pressed at its end are still refused.
    EXPECT_TRUE(turn.area.controller->isTransition());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !turn.area.controller->isTransition(); }));
    EXPECT_TRUE(near(turn.area.grab().pixelColor(640, row), Qt::blue));
    // Counted again after the flag has cleared, in case its delayed reset answered a second time.
    EXPECT_EQ(calls, 1);
}

TEST(pageTransitions, fadeSwapsAtOnceAndFadesAPictureOfTheOldPage)
{
    turnFixture turn;
    turn.prepare(3);
    tavoScrollView* incoming = turn.area.controller->newScrollView();
    int calls = 0;
    // Transition 2 is the fade, while 1 is the push used above.
    turn.area.controller->animateWithTransitionWithDirectionWithCompletionHandler(2, 3, [&](bool) { ++calls; });
    QVariantAnimation* animation = turn.area.controller->transitionAnimation();
    ASSERT_TRUE(animation);
    animation->pause();
    // The new page is in its final place from the first frame. Only the picture on top of it
    // changes, so no view moves during a fade.
    EXPECT_EQ(turn.origin(incoming), QPointF(0, 0));
    fadeSnapshotView* snapshot = turn.area.controller->fadeSnapshot();
    ASSERT_TRUE(snapshot);
    // The picture paints itself at its own opacity and needs no graphics effect, so opacity() is
    // the value that counts.
    EXPECT_FALSE(snapshot->graphicsEffect());
    EXPECT_EQ(snapshot->geometry(), incoming->geometry());
    // The window itself, offscreen, at each time: the old red page over the new blue one at the
    // eased opacity (the ease is symmetric, so half-way at half time).
    const struct {
        int ms;
        double opacity;
    } frames[] = { { 0, 1.0 }, { 30, 0.92 }, { 75, 0.5 }, { 120, 0.08 }, { 149, 0.0 } };
    // The curve is slow at both ends: at 30 ms a fifth of the time has passed but only 0.08 has
    // faded, and 120 ms mirrors that with 0.08 left.
    for (const auto& f : frames) {
        SCOPED_TRACE(f.ms);
        animation->setCurrentTime(f.ms);
        EXPECT_NEAR(snapshot->opacity(), f.opacity, 0.02);
        const QImage shot = turn.area.grab();
        for (const QPoint at : { QPoint(100, 600), QPoint(640, 400), QPoint(1260, 780) }) {
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(at.x()).arg(at.y()).toStdString());
            const QColor seen = shot.pixelColor(at);
            // Red over blue leaves 255 × opacity of red and the rest of blue: at 0.92 about 235
            // and 20. Green would rise if anything light showed through, such as an unpainted
            // white background.
            EXPECT_NEAR(seen.red(), 255 * f.opacity, 8);
            EXPECT_NEAR(seen.blue(), 255 * (1 - f.opacity), 8);
            EXPECT_LE(seen.green(), 8);
        }
    }
    // The picture lets clicks through to the new page under it.
    EXPECT_TRUE(snapshot->testAttribute(Qt::WA_TransparentForMouseEvents));
    animation->resume();
    animation->setCurrentTime(pageViewController::transitionDurationMs);
    EXPECT_EQ(calls, 1);
    // The handler may run before the picture is removed, so its removal is waited for.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !turn.area.controller->fadeSnapshot(); }));
    EXPECT_TRUE(near(turn.area.grab().pixelColor(640, 600), Qt::blue));
}

TEST(pageTransitions, fadePictureClampsItsOpacity)
{
    QPixmap red(40, 30);
    red.fill(Qt::red);
    QWidget below;
    below.resize(40, 30);
    below.setAutoFillBackground(true);
    QPalette palette = below.palette();
    palette.setColor(QPalette::Window, Qt::blue);
    below.setPalette(palette);
    // Declared after its parent, so it is destroyed first and leaves the parent's child list. In
    // the other order the parent would delete an object that lives on the stack.
    fadeSnapshotView snapshot(red, &below);
    snapshot.setGeometry(below.rect());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double set;
        double opacity;
        QColor colour;
    } rows[] = { { 0.25, 0.25, QColor(64, 0, 191) }, { nan, 0.25, QColor(64, 0, 191) }, { -3, 0, Qt::blue },
        { 7, 1, Qt::red } };
    // The rows build on each other: NaN is ignored and keeps the 0.25 of the row before it. Values
    // outside 0 to 1 go to the nearer end. At 0.25 the colour is 0.25 × 255 ≈ 64 of red and 191 of
    // blue.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.set);
        snapshot.setOpacity(r.set);
        EXPECT_EQ(snapshot.opacity(), r.opacity);
        const QColor seen = below.grab().toImage().pixelColor(20, 15);
        EXPECT_NEAR(seen.red(), r.colour.red(), 4);
        EXPECT_NEAR(seen.blue(), r.colour.blue(), 4);
    }
}

TEST(pageTransitions, everyTurnAnswersOnceAndLeavesNoIncomingView)
{
    // Ways in which a turn can end. Each row of the table gives how often the handler must run and
    // what it is told.
    enum class ending { normal, missingView, otherCode, controllerDeleted, viewerDeleted, secondTurn };
    const struct {
        const char* name;
        ending how;
        int calls;
        bool answer;
    } rows[] = {
        { "normal end", ending::normal, 1, true },
        { "no incoming scroll view", ending::missingView, 1, false },
        { "code 7 swaps without animation", ending::otherCode, 1, true },
        { "controller deleted mid-turn", ending::controllerDeleted, 1, false },
        { "viewer gone mid-turn", ending::viewerDeleted, 0, false },
        { "a second turn ends the first", ending::secondTurn, 1, true },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        turnFixture turn;
        // Without a prepared page there is no incoming view, which is the case that missingView
        // needs.
        if (r.how != ending::missingView)
            turn.prepare(4);
        int calls = 0;
        bool answer = false;
        auto handler = [&](bool finished) {
            ++calls;
            answer = finished;
        };
        turn.area.controller->animateWithTransitionWithDirectionWithCompletionHandler(
            r.how == ending::otherCode ? 7 : 1, 4, handler);
        switch (r.how) {
        case ending::normal:
            EXPECT_TRUE(tavrintest::waitUntil([&] { return calls > 0; }));
            break;
        case ending::missingView:
            // No turn begins, but the caller still gets its answer, false, so it isn't left
            // waiting.
            EXPECT_FALSE(turn.area.controller->isTransition());
            break;
        case ending::otherCode:
            // The handler must not run inside the starting call, even when nothing is animated; it
            // comes later through the event loop.
            EXPECT_EQ(calls, 0);
            EXPECT_TRUE(tavrintest::waitUntil([&] { return calls > 0; }));
            break;
        case ending::controllerDeleted:
            // Destroying the controller in mid-turn has to answer the open handler with false.
            turn.area.controller.reset();
            break;
        case ending::viewerDeleted:
            // Clears the property that leads from the window to the viewer, so the viewer can no
            // longer be found. The animation then runs to its end, and the handler must stay
            // silent.
            turn.area.window->setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(nullptr));
            turn.area.controller->transitionAnimation()->setCurrentTime(pageViewController::transitionDurationMs);
            break;
        case ending::secondTurn: {
            int second = 0;
            // Preparing and starting again while the first turn still runs. The first handler has
            // its answer by the time the second start returns, and the second one gets its own
            // later.
            turn.prepare(4);
            turn.area.controller->animateWithTransitionWithDirectionWithCompletionHandler(
                1, 4, [&](bool) { ++second; });
            EXPECT_EQ(calls, 1);
            EXPECT_TRUE(tavrintest::waitUntil([&] { return second == 1; }));
            break;
        }
        }
        // Gives a late or repeated answer the chance to arrive before the calls are counted.
        tavrintest::processEvents();
        EXPECT_EQ(calls, r.calls);
        if (r.calls > 0) {
            EXPECT_EQ(answer, r.answer);
        }
        // The controller is null after the reset above. In the other cases no incoming view may be
        // left over, and a current one must remain.
        if (turn.area.controller) {
            EXPECT_FALSE(turn.area.controller->newScrollView());
            EXPECT_TRUE(turn.area.scroll());
        }
    }
}

TEST(pageTransitions, swipeStepsMoveBothPages)
{
    turnFixture turn;
    // Set before the page is prepared, because preparing is what marks both page views as being
    // swiped.
    turn.area.viewer.swipeAnimated = true;
    turn.prepare(3);
    tavoScrollView* incoming = turn.area.controller->newScrollView();
    ASSERT_TRUE(incoming);
    EXPECT_TRUE(turn.area.page()->isSwipe());
    EXPECT_TRUE(turn.area.controller->newPageView()->isSwipe());
    const struct {
        float amount;
        int direction;
        QPointF current;
        QPointF incoming;
    } steps[] = {
        { 0.25f, 3, QPointF(320, 0), QPointF(-960, 0) },
        // The gesture turned: prepared with 3, moved with 4, the page sits at w × (a − 1).
        { -0.5f, 4, QPointF(-640, 0), QPointF(-1920, 0) },
        { 0.5f, 1, QPointF(0, 400), QPointF(0, 1200) },
        { 5.0f, 3, QPointF(1280, 0), QPointF(0, 0) },
        { -5.0f, 3, QPointF(-1280, 0), QPointF(-2560, 0) },
        // Ignored: the last step stands.
        { std::numeric_limits<float>::quiet_NaN(), 3, QPointF(-1280, 0), QPointF(-2560, 0) },
        { 0.7f, 0, QPointF(-1280, 0), QPointF(-2560, 0) },
        { 0.7f, 9, QPointF(-1280, 0), QPointF(-2560, 0) },
    };
    // The amount is a position and not an increment: after 0.25, a step of −0.5 gives −640. The
    // current page sits at amount × window size and the incoming one a window further: 320 − 1280
    // = −960. Along the other axis, prepared with 3, the offset is positive: 400 + 800 = 1200.
    // Amounts are limited to −1 and 1, so 5 acts as 1. The last three rows need the −5 row just
    // before them.
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.amount << " in " << s.direction);
        turn.area.controller->animate(s.amount, s.direction);
        EXPECT_EQ(turn.origin(turn.area.scroll()), s.current);
        EXPECT_EQ(turn.origin(incoming), s.incoming);
    }
}

TEST(pageTransitions, backwardSwipeInFreeZoomSlidesTheWidePageToItsStart)
{
    turnFixture turn(4);
    // At zoom 2 the 2000 × 1500 page becomes 4000 × 3000, much wider than the window, so there is
    // room to scroll sideways.
    turn.area.viewer.zoom = 2.0f;
    turn.prepare(3, QSize(2000, 1500));
    tavoScrollView* incoming = turn.area.controller->newScrollView();
    ASSERT_TRUE(incoming);
    // The top-right start: the page is 4000 wide.
    EXPECT_EQ(turn.area.controller->backScrollPoint().x(), 4000 - 1280);
    EXPECT_EQ(incoming->documentVisibleRect().x(), 4000 - 1280);
    // Half-way the incoming page is still half a window off and its scroll hasn't begun. At 0.75
    // it is a quarter off, which gives half of 2720, and at 1.0 the scroll reaches 0.
    turn.area.controller->animate(0.5f, 3);
    EXPECT_EQ(incoming->documentVisibleRect().x(), 4000 - 1280);
    turn.area.controller->animate(0.75f, 3);
    EXPECT_NEAR(incoming->documentVisibleRect().x(), (4000 - 1280) / 2.0, 1);
    turn.area.controller->animate(1.0f, 3);
    EXPECT_EQ(incoming->documentVisibleRect().x(), 0);
}

TEST(pageTransitions, cancelledSwipeSlidesBackAndCompletedSwipeKeepsTheNewPage)
{
    {
        turnFixture turn;
        turn.area.viewer.swipeAnimated = true;
        turn.prepare(4);
        turn.area.controller->animate(-0.5f, 4);
        // False cancels: the pages slide back from −640 to 0 in an animation of their own, so half
        // time finds the current page at −320.
        turn.area.controller->finishiAnimation(false);
        QVariantAnimation* back = turn.area.controller->swipeCancelAnimation();
        ASSERT_TRUE(back);
        back->pause();
        back->setCurrentTime(75);
        EXPECT_NEAR(turn.origin(turn.area.scroll()).x(), -320, 1);
        // The viewer hears of the end only when the slide is over, not when the finger lifts.
        EXPECT_FALSE(turn.area.viewer.calls.contains(QStringLiteral("swipeDone")));
        back->resume();
        back->setCurrentTime(pageViewController::transitionDurationMs);
        EXPECT_FALSE(turn.area.controller->newScrollView());
        EXPECT_EQ(turn.origin(turn.area.scroll()), QPointF(0, 0));
        EXPECT_TRUE(turn.area.viewer.calls.contains(QStringLiteral("swipeDone")));
        EXPECT_FALSE(turn.area.page()->isSwipe());
        EXPECT_TRUE(near(turn.area.grab().pixelColor(640, 600), Qt::red));
    }
    {
        turnFixture turn(2);
        turn.area.viewer.swipeAnimated = true;
        // Larger than the window under option 2, so the page needs both scrollers once it is the
        // current one.
        turn.prepare(4, QSize(2000, 1500));
        tavoScrollView* incoming = turn.area.controller->newScrollView();
        turn.area.controller->animate(-0.6f, 4);
        // True completes the swipe: the views are swapped and the page is moved from its swipe
        // position to the origin within this call.
        turn.area.controller->finishiAnimation(true);
        EXPECT_EQ(turn.area.scroll(), incoming);
        EXPECT_FALSE(turn.area.controller->newScrollView());
        EXPECT_EQ(turn.origin(incoming), QPointF(0, 0));
        // The scrollers are off during a turn, so the new page has to get back the ones its option
        // calls for.
        EXPECT_TRUE(incoming->hasVerticalScroller());
        EXPECT_TRUE(incoming->hasHorizontalScroller());
        EXPECT_FALSE(turn.area.page()->isSwipe());
        EXPECT_TRUE(turn.area.viewer.calls.contains(QStringLiteral("thumbnails")));
        // The new page follows a resize again.
        turn.area.window->resize(1000, 700);
        turn.area.controller->view()->resize(1000, 700);
        EXPECT_EQ(incoming->size(), QSize(1000, 700));
    }
    {
        // A cancel with nothing prepared only tells the main view.
        turnFixture turn;
        turn.area.controller->finishiAnimation(false);
        EXPECT_TRUE(turn.area.viewer.calls.contains(QStringLiteral("swipeDone")));
        // Completing with nothing prepared must not replace the current view with a null one.
        turn.area.controller->finishiAnimation(true);
        EXPECT_TRUE(turn.area.scroll());
    }
}

TEST(pageTransitions, aZeroSizePageAreaTurnsWithoutBadGeometry)
{
    // With no width or height a push has no distance to cover, so start and end are both (0, 0).
    // The swipe step and the turn must still run, and the handler must still be called.
    pageArea area(QSize(0, 0));
    area.controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(makePage(QSize(10, 10), Qt::blue), 4, false);
    area.controller->animate(0.5f, 4);
    int calls = 0;
    area.controller->animateWithTransitionWithDirectionWithCompletionHandler(1, 4, [&](bool) { ++calls; });
    EXPECT_TRUE(tavrintest::waitUntil([&] { return calls == 1; }));
    ASSERT_TRUE(area.scroll());
    EXPECT_EQ(area.scroll()->pos(), QPoint(0, 0));
}
