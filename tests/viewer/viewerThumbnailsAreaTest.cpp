// The viewer's thumbnails area: its placement rules as pure numbers, and a real viewer attaching the
// real thumbnails controller (offscreen, scripted document, stepped clock, animations driven to
// their end) by command, by swipe and by hovering over the position bar.
#include "barViewerFixture.h"

#include "display/thumbnailCollectionView.h"
#include "display/thumbnailScrollView.h"
#include "display/thumbnailsController.h"
#include "platform/desktop/CollectionViewItem.h"
#include "platform/DelayedCalls.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/progressBarController.h"
#include "viewer/progressBarView.h"
#include "viewer/thumbnailsAreaGeometry.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using geometry = thumbnailsAreaGeometry;

// ---- pure geometry ----

TEST(thumbnailsAreaGeometryTest, restingAndSwipePlaces)
{
    // B 12, H 276, M 600.
    EXPECT_DOUBLE_EQ(geometry::restingOriginY(1, 12, 276, 600), 12);
    EXPECT_DOUBLE_EQ(geometry::restingOriginY(0, 12, 276, 600), 312);
    EXPECT_DOUBLE_EQ(geometry::restingOriginY(2, 12, 276, 600), 0);

    const struct {
        int position;
        int direction;
        double amount;
        double y;
    } steps[] = {
        { 1, 1, 0.0, -276 }, // outside, below
        { 1, 1, 0.5, (12 - 276) / 2.0 }, // half-way
        { 1, 1, 1.0, 12 }, // resting
        { 1, 2, -1.0, -276 }, // hiding all the way
        { 1, 2, 0.0, 12 },
        { 0, 2, 0.0, 600 }, // outside, above
        { 0, 2, -1.0, 312 },
        { 0, 1, 0.0, 312 },
        { 0, 1, 1.0, 600 },
        { 2, 1, 0.5, 0 },
        { 1, 3, 0.5, 0 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(
            testing::Message() << "position " << s.position << " direction " << s.direction << " a " << s.amount);
        EXPECT_DOUBLE_EQ(geometry::swipeOriginY(s.position, s.direction, s.amount, 12, 276, 600), s.y);
    }
}

TEST(thumbnailsAreaGeometryTest, swipeOutcomes)
{
    using outcome = geometry::swipeOutcome;
    EXPECT_EQ(geometry::outcomeOfSwipe(1, true), (outcome { 1, false }));
    EXPECT_EQ(geometry::outcomeOfSwipe(1, false), (outcome { 0, true }));
    EXPECT_EQ(geometry::outcomeOfSwipe(0, true), (outcome { 0, true }));
    EXPECT_EQ(geometry::outcomeOfSwipe(0, false), (outcome { 1, false }));
    EXPECT_EQ(geometry::outcomeOfSwipe(5, true), (outcome { 0, false }));
    EXPECT_EQ(geometry::outcomeOfSwipe(5, false), (outcome { 0, false }));
}

TEST(thumbnailsAreaGeometryTest, barHeightOffsetAndSizeClamp)
{
    EXPECT_DOUBLE_EQ(geometry::verticalOffsetForBarHeight(12.7, 0), 12);
    EXPECT_DOUBLE_EQ(geometry::verticalOffsetForBarHeight(12.7, 1), -12);
    const struct {
        double requested;
        bool taken;
        double size;
    } sizes[] = {
        { 99, true, 100 },
        { 100, true, 100 },
        { 300, true, 300 },
        { 512, true, 512 },
        { 513, true, 512 },
        { 1e6, true, 512 },
        { -4, true, 100 },
        { std::numeric_limits<double>::quiet_NaN(), false, 0 },
        { std::numeric_limits<double>::infinity(), false, 0 },
    };
    for (const auto& s : sizes) {
        double size = 0;
        EXPECT_EQ(geometry::clampThumbnailSize(s.requested, &size), s.taken) << s.requested;
        if (s.taken)
            EXPECT_DOUBLE_EQ(size, s.size) << s.requested;
    }
}

// ---- a real viewer ----

class viewerThumbnailsAreaTest : public barViewerFixture {
protected:
    void SetUp() override
    {
        barViewerFixture::SetUp();
        settings.set(QStringLiteral("thumbnailsStyle"), 0);
        settings.set(QStringLiteral("previewThumbnailSize"), 256);
    }

    viewerController& openViewer() { return barViewerFixture::openViewer(40, QStringLiteral("/books/thumbs")); }

    // Ends the running slide, swipe return or style change as if its time had passed.
    void finishAnimation(viewerController& v)
    {
        if (QPropertyAnimation* animation = v.thumbnailsAnimation())
            animation->setCurrentTime(animation->duration());
        settle();
    }

    static QRect area(viewerController& v) { return v.thumbnailsCtr()->view()->geometry(); }
    static int mainHeight(viewerController& v) { return v.mainView()->height(); }
};

TEST_F(viewerThumbnailsAreaTest, showingTurnsTheBarOnAndHidingTurnsItOffAgain)
{
    viewerController& v = openViewer();
    v.toggleProgressBar(nullptr);
    ASSERT_FALSE(v.hasProgressBar());

    v.showThumbnails(nullptr);
    EXPECT_TRUE(v.hasThumbnails());
    EXPECT_TRUE(v.isShownThumbnails());
    EXPECT_TRUE(v.hasProgressBar());
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("hasProgressBar")));
    EXPECT_TRUE(v.isProgressAnimationOfThumbnails());
    // Show and hide during the slide are ignored.
    v.hideThumbnails(nullptr);
    finishAnimation(v);
    EXPECT_TRUE(v.hasThumbnails());
    EXPECT_FALSE(v.isProgressAnimationOfThumbnails());
    // Resting above the bar, full width, thumbnail size + 20 high.
    EXPECT_EQ(area(v), QRect(0, mainHeight(v) - 12 - 276, v.mainView()->width(), 276));
    EXPECT_TRUE(v.thumbnailsConstraints().has_value());
    // The area opened by command keeps the bar from fading.
    clock->advance(10'000);
    tavrintest::processEvents();
    EXPECT_FALSE(v.progressBarCtr()->view()->isHidden());
    // The window's bars, in window coordinates.
    const QRectF both = v.thumbnailsRect();
    EXPECT_DOUBLE_EQ(both.height(), 288);

    v.hideThumbnails(nullptr);
    finishAnimation(v);
    EXPECT_FALSE(v.hasThumbnails());
    EXPECT_FALSE(v.isShownThumbnails());
    EXPECT_FALSE(v.hasProgressBar());
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("hasProgressBar")));
}

TEST_F(viewerThumbnailsAreaTest, cancelledSwipesReturnToWhereTheyStarted)
{
    viewerController& v = openViewer();
    // A showing swipe attaches the area outside the main view and moves it with the gesture.
    v.startShowThumbnails();
    ASSERT_TRUE(v.hasThumbnails());
    EXPECT_EQ(area(v).top(), mainHeight(v));
    v.doAnimateThumbnailsWithAmount(0.5f, 1);
    // Half-way: origin y (B − H) / 2 in the main view's upward numbers.
    EXPECT_EQ(mainHeight(v) - area(v).bottom() - 1, (12 - 276) / 2);
    v.completeAnimateThumbnails(false);
    finishAnimation(v);
    EXPECT_FALSE(v.hasThumbnails());
    EXPECT_FALSE(v.isProgressAnimationOfThumbnails());

    // A cancelled hiding swipe puts it back at rest, under its rules again.
    v.showThumbnails(nullptr);
    finishAnimation(v);
    const QRect resting = area(v);
    v.startHideThumbnails();
    EXPECT_FALSE(v.thumbnailsConstraints().has_value());
    v.doAnimateThumbnailsWithAmount(-0.5f, 2);
    EXPECT_NE(area(v), resting);
    v.completeAnimateThumbnails(false);
    finishAnimation(v);
    EXPECT_TRUE(v.hasThumbnails());
    EXPECT_EQ(area(v), resting);
    EXPECT_TRUE(v.thumbnailsConstraints().has_value());

    // A completed hiding swipe removes it.
    v.startHideThumbnails();
    v.doAnimateThumbnailsWithAmount(-1.0f, 2);
    v.completeAnimateThumbnails(true);
    settle();
    EXPECT_FALSE(v.hasThumbnails());
}

TEST_F(viewerThumbnailsAreaTest, styleSizeAndBarHeight)
{
    viewerController& v = openViewer();
    v.showThumbnails(nullptr);
    // A style change during the slide switches at once.
    QPropertyAnimation* slide = v.thumbnailsAnimation();
    v.setThumbnailsStyle(1);
    EXPECT_EQ(v.thumbnailsAnimation(), slide);
    EXPECT_EQ(v.thumbnailsCtr()->style(), 1);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("thumbnailsStyle")), 1);
    finishAnimation(v);
    // The collection covers the page area except the bar.
    EXPECT_EQ(area(v), QRect(0, 0, v.mainView()->width(), mainHeight(v) - 12));

    // Back to the bar, animated this time.
    v.setThumbnailsStyle(0);
    settle();
    ASSERT_TRUE(v.thumbnailsAnimation());
    finishAnimation(v);
    EXPECT_EQ(area(v).height(), 276);

    int writes = 0;
    const auto token = platform::UserDefaults::standard().observe(
        QStringLiteral("previewThumbnailSize"), [&](const QVariant&, const QVariant&) { ++writes; });
    v.setThumbnailSize(256);
    EXPECT_EQ(writes, 0);
    v.setThumbnailSize(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(v.thumbnailSize(), 256);
    v.setThumbnailSize(1e6);
    EXPECT_DOUBLE_EQ(v.thumbnailSize(), 512);
    EXPECT_EQ(area(v).height(), 532);
    v.setThumbnailSize(99);
    EXPECT_DOUBLE_EQ(v.thumbnailSize(), 100);
    EXPECT_EQ(writes, 2);
    EXPECT_DOUBLE_EQ(platform::UserDefaults::standard().doubleForKey(QStringLiteral("previewThumbnailSize")), 100);
    platform::UserDefaults::standard().removeObserver(token);

    // The bar grows to 12.7: the area's bottom stands 12 whole points above the main view's.
    v.setProgressBarHeight(12.7);
    ASSERT_TRUE(v.thumbnailsConstraints().has_value());
    EXPECT_DOUBLE_EQ(v.thumbnailsConstraints()->at(3).constant, 12);
    EXPECT_EQ(area(v).bottom() + 1, mainHeight(v) - 12);
}

TEST_F(viewerThumbnailsAreaTest, hoveringOpensAndLeavingCloses)
{
    viewerController& v = openViewer();
    progressBarView* bar = v.progressBarCtr()->view();
    v.shouldShowProgressBar();
    bar->mouseEntered(QPointF(200, 6));
    clock->advance(299);
    EXPECT_FALSE(v.hasThumbnails());
    clock->advance(1);
    settle();
    ASSERT_TRUE(v.hasThumbnails());
    EXPECT_FALSE(v.isShownThumbnails());
    finishAnimation(v);
    // Following the pointer over the bar selects the page under it.
    bar->mouseMoved(QPointF(400, 6));
    EXPECT_EQ(v.progressBarLastSelectedIndex(), 20);
    // A point beside the track gives a negative index, which scrolls nothing.
    const qint64 before = v.thumbnailsCtr()->lastThumbnailIndex();
    v.scrollToPointInThumbnails(QPointF(-30, v.mainView()->height() - 6));
    EXPECT_LT(v.progressBarLastSelectedIndex(), 0);
    EXPECT_EQ(v.thumbnailsCtr()->lastThumbnailIndex(), before);

    bar->mouseExited();
    finishAnimation(v);
    EXPECT_FALSE(v.hasThumbnails());
    // The bar is as it was.
    EXPECT_TRUE(v.hasProgressBar());
}

TEST_F(viewerThumbnailsAreaTest, theAreaShowsWhereItStartsAtOnce)
{
    viewerController& v = openViewer();
    // Every time a view of the main view shows, and where it stands then.
    struct showWatch : QObject {
        QWidget* main = nullptr;
        QList<std::pair<QWidget*, QRect>> shown;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Show && widget && widget->parentWidget() == main)
                shown.push_back({ widget, widget->geometry() });
            return false;
        }
    } watch;
    watch.main = v.mainView();
    qApp->installEventFilter(&watch);
    const struct {
        const char* name;
        std::function<void()> show;
        bool slidesIn;
    } ways[] = {
        { "by command", [&] { v.showThumbnails(nullptr); }, true },
        { "by a swipe", [&] { v.startShowThumbnails(); }, false },
    };
    for (const auto& [name, show, slidesIn] : ways) {
        SCOPED_TRACE(name);
        watch.shown.clear();
        show();
        ASSERT_TRUE(v.hasThumbnails());
        QWidget* view = v.thumbnailsCtr()->view();
        const QRect start = view->geometry();
        // It starts below the main view's bottom and slides in from there.
        EXPECT_GE(start.top(), mainHeight(v) - 12);
        QList<QRect> shownAt;
        for (const auto& [widget, frame] : watch.shown) {
            if (widget == view)
                shownAt.push_back(frame);
        }
        ASSERT_FALSE(shownAt.isEmpty());
        for (const QRect& frame : shownAt)
            EXPECT_EQ(frame, start);
        // Slid in and closed again for the next way.
        if (slidesIn) {
            finishAnimation(v);
            v.hideThumbnails(nullptr);
            finishAnimation(v);
            ASSERT_FALSE(v.hasThumbnails());
        }
    }
    qApp->removeEventFilter(&watch);
}

TEST_F(viewerThumbnailsAreaTest, draggingTheBorderResizesTheThumbnailsUnderTheResizeCursor)
{
    viewerController& v = openViewer();
    v.showThumbnails(nullptr);
    finishAnimation(v);
    QWidget* window = v.window();
    QWidget* view = v.thumbnailsCtr()->view();
    const auto cursorAt = [&](const QPoint& point) {
        QTest::mouseMove(window, point);
        tavrintest::processEvents();
        QWidget* under = window->childAt(point);
        for (QWidget* widget = under ? under : window; widget; widget = widget->parentWidget()) {
            if (widget->testAttribute(Qt::WA_SetCursor))
                return widget->cursor().shape();
        }
        return Qt::ArrowCursor;
    };
    const QPoint border = view->mapTo(window, QPoint(view->width() / 2, 0));
    EXPECT_EQ(cursorAt(border + QPoint(0, 60)), Qt::ArrowCursor);
    EXPECT_EQ(cursorAt(border), Qt::SizeVerCursor);
    const int height = area(v).height();
    // Upwards with a bar at the bottom: larger thumbnails. The window's events go to the views under
    // the pointer as the platform's do.
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, border);
    QTest::mouseMove(handle, border - QPoint(0, 20));
    QTest::mouseMove(handle, border - QPoint(0, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, border - QPoint(0, 40));
    clock->advance(1000);
    settle();
    EXPECT_EQ(v.thumbnailSize(), 256 + 40);
    EXPECT_EQ(area(v).height(), height + 40);
    EXPECT_EQ(area(v).bottom() + 1, mainHeight(v) - 12);
    // The page did not move.
    EXPECT_EQ(v.readGroup()->currentIndex(), 0);
}

TEST_F(viewerThumbnailsAreaTest, aStripScrollPaintsOnlyTheBandItUncovers)
{
    viewerController& v = openViewer();
    v.showThumbnails(nullptr);
    finishAnimation(v);
    thumbnailScrollView* scroll = v.thumbnailsCtr()->scrollView();
    QWidget* window = v.window();
    const auto flushPaints = [&] {
        tavrintest::processEvents();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &request);
    };
    scroll->scrollToPoint(QPointF(300, 0));
    settle();
    flushPaints();
    // Every paint in the window, in the scroll view's coordinates.
    struct paintWatch : QObject {
        QWidget* window = nullptr;
        QWidget* scroll = nullptr;
        QRegion painted;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Paint && widget && widget->window() == window)
                painted += static_cast<QPaintEvent*>(event)->region().translated(
                    widget->mapTo(window, QPoint(0, 0)) - scroll->mapTo(window, QPoint(0, 0)));
            return false;
        }
    } watch;
    watch.window = window;
    watch.scroll = scroll;
    qApp->installEventFilter(&watch);
    scroll->scrollToPoint(QPointF(330, 0));
    flushPaints();
    qApp->removeEventFilter(&watch);
    ASSERT_EQ(scroll->documentVisibleRect().x(), 330);
    const QRect viewport = scroll->viewport()->geometry();
    const QRect band(viewport.right() + 1 - 30, viewport.top(), 30, viewport.height());
    EXPECT_FALSE(watch.painted.isEmpty());
    EXPECT_TRUE((watch.painted - QRegion(band)).isEmpty())
        << watch.painted.boundingRect().x() << " " << watch.painted.boundingRect().width();
}

TEST_F(viewerThumbnailsAreaTest, menuRowsFollowTheArea)
{
    viewerController& v = openViewer();
    QAction show;
    show.setProperty("actionName", QStringLiteral("showThumbnails:"));
    QAction hide;
    hide.setProperty("actionName", QStringLiteral("hideThumbnails:"));
    ASSERT_TRUE(v.respondsToAction(QStringLiteral("showThumbnails:")));
    EXPECT_TRUE(v.validateMenuItem(&show));
    EXPECT_EQ(show.text(), QStringLiteral("Show Thumbnails Bar"));
    EXPECT_FALSE(v.validateMenuItem(&hide));
    v.performAction(QStringLiteral("showThumbnails:"), &show);
    EXPECT_TRUE(v.hasThumbnails());
    // While it slides in, neither row is offered.
    EXPECT_FALSE(v.validateMenuItem(&hide));
    finishAnimation(v);
    EXPECT_FALSE(v.validateMenuItem(&show));
    EXPECT_TRUE(v.validateMenuItem(&hide));
    v.performAction(QStringLiteral("hideThumbnails:"), &hide);
    finishAnimation(v);
    EXPECT_FALSE(v.hasThumbnails());
}

} // namespace

TEST_F(viewerThumbnailsAreaTest, oneClickOnAThumbnailOpensItsPageAsTheSettingSays)
{
    struct clickCase {
        int clicks; // "thumbnailBarOpenClickCount"
        bool doubleClick;
        qint64 page;
    };
    // One click opens the page by default; with two asked for, one click leaves the page as it is.
    const clickCase cases[] = { { 1, false, 2 }, { 2, false, 0 }, { 2, true, 2 } };
    for (const clickCase& c : cases) {
        SCOPED_TRACE(c.clicks * 10 + int(c.doubleClick));
        settings.set(QStringLiteral("thumbnailBarOpenClickCount"), c.clicks);
        viewerController& v = openViewer();
        v.showThumbnails(nullptr);
        finishAnimation(v);
        platform::CollectionViewItem* item = v.thumbnailsCtr()->thumbView()->itemAtIndex(2);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->view(), nullptr);
        QWidget* window = v.window();
        const QPoint centre = item->view()->mapTo(window, item->view()->rect().center());
        // Through the window, as the platform delivers them: the click goes to the widget under it.
        QWindow* handle = window->windowHandle();
        QTest::mouseClick(handle, Qt::LeftButton, {}, centre);
        if (c.doubleClick)
            QTest::mouseDClick(handle, Qt::LeftButton, {}, centre);
        clock->advance(1000);
        settle();
        EXPECT_EQ(v.readGroup()->currentIndex(), c.page);
        viewer.reset();
        tavrintest::processEvents();
    }
}
