/*
 * Exercises paging, wheel handling, the fading overlay scroller, the hit test of the viewer's bars
 * and the JPEG snapshot, mostly on real Qt widgets. Paging is checked first as arithmetic on
 * rectangles and then through an adapter on a live list. In the scroller tests a manual clock
 * drives the delay before a fade, while the opacity change itself is awaited by polling, so a test
 * advances the clock and then waits. The scroller also depends on a display setting in the shared
 * standard defaults, which its fixture writes before use.
 */
#include "platform/UserDefaults.h"
#include "ui/browserScrollView.h"
#include "ui/commonContentScrollView.h"
#include "ui/detectProgressBarAndThumbnailsArea.h"
#include "ui/disabledScrollView.h"
#include "ui/tavoScroller.h"
#include "ui/viewPointReset.h"
#include "viewer/inertViewerController.h"

#include "testHelpers.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

TEST(viewPointPaging, scrollUpAndDownClampAtTheEnds)
{
    // One paging case: the visible rectangle and document height go in, and up and down hold the y
    // of the new origin. An empty optional means that the view must stay where it is.
    struct row {
        const char* name;
        QRectF visible;
        double height;
        std::optional<double> up, down;
    };
    // Document 1000 high, visible 300 high.
    const QList<row> cases = {
        { "from the bottom", { 0, 0, 200, 300 }, 1000, 300.0, std::nullopt },
        { "near the top: stops at the end", { 0, 600, 200, 300 }, 1000, 700.0, 300.0 },
        { "1.5 points left above: nothing", { 0, 698.5, 200, 300 }, 1000, std::nullopt, 399.0 },
        { "2 points left above", { 0, 698, 200, 300 }, 1000, 700.0, 398.0 },
        { "y below 1: no page down", { 0, 0.9, 200, 300 }, 1000, 300.9, std::nullopt },
        { "page down never below 0", { 0, 100, 200, 300 }, 1000, 400.0, 0.0 },
    };
    // Up adds a page of 300 to y and stops at 1000 - 300 = 700; down subtracts a page and stops at
    // 0. From y = 600 that gives 700 and 300, from y = 100 it gives 400 and 0.
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF bounds(0, 0, 200, c.height);
        const auto up = scrollUpPoint(c.visible, bounds);
        const auto down = scrollDownPoint(c.visible, bounds);
        // Presence has to agree before the values are compared, because the checks below test only
        // the computed point and then dereference the expected one.
        ASSERT_EQ(up.has_value(), c.up.has_value());
        ASSERT_EQ(down.has_value(), c.down.has_value());
        if (up)
            EXPECT_DOUBLE_EQ(up->y(), *c.up);
        if (down)
            EXPECT_DOUBLE_EQ(down->y(), *c.down);
    }
}

// Runs the paging calls on a live widget, where the adapter has to turn a computed point into a
// scroll bar position and read it back.
TEST(viewPointPaging, flippedItemViewsPageInTheirOwnCoordinates)
{
    QListWidget list;
    // In per-item mode the scroll bar would count rows, and its value could not be compared with a
    // page height in pixels.
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int i = 0; i < 200; ++i)
        list.addItem(QStringLiteral("row %1").arg(i));
    list.resize(200, 150);
    list.show();
    flippedScrollAreaAdapter flipped(&list);
    const double page = flipped.documentVisibleRect().height();
    // With more than three pages of content, a step from the top is a full page and does not run
    // into the end.
    ASSERT_GT(flipped.documentFrameSize().height(), page * 3);
    EXPECT_EQ(flipped.documentVisibleRect().y(), 0);
    // Larger y is further down the list in a flipped view.
    scrollUp(&flipped);
    EXPECT_DOUBLE_EQ(flipped.documentVisibleRect().y(), page);
    scrollDown(&flipped);
    EXPECT_DOUBLE_EQ(flipped.documentVisibleRect().y(), 0);
    scrollDown(&flipped);
    EXPECT_DOUBLE_EQ(flipped.documentVisibleRect().y(), 0);
    // One pixel short of the end is less than the gap of two points that paging up needs, so the
    // view stays at end - 1 and does not snap to the end.
    const double end = flipped.documentFrameSize().height() - page;
    resetViewPoint(&flipped, QPointF(0, end - 1));
    scrollUp(&flipped);
    EXPECT_DOUBLE_EQ(flipped.documentVisibleRect().y(), end - 1);
}

// Nests one scroll area in another, both with more content than they can show, so a wheel event
// that gets through is visible as movement of either bar.
TEST(scrollViews, disabledViewSwallowsTheWheel)
{
    QScrollArea parentArea;
    auto* inner = new QScrollArea;
    auto* content = new QWidget;
    content->resize(400, 2000);
    inner->setWidget(content);
    auto* outerContent = new QWidget;
    outerContent->resize(400, 4000);
    // Ownership follows the Qt parents: parentArea takes outerContent, which owns inner, which
    // owns content. Destroying parentArea on the stack frees them all.
    inner->setParent(outerContent);
    inner->setGeometry(0, 0, 300, 300);
    parentArea.setWidget(outerContent);
    parentArea.resize(350, 350);
    disabledScrollView::install(inner);
    parentArea.show();
    EXPECT_EQ(inner->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(inner->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    const QPointF at(100, 100);
    // An angle delta of -120 is one notch of an ordinary wheel, turned down. Both areas start at
    // 0, so only a downward turn could move them.
    QWheelEvent wheel(at, inner->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(inner->viewport(), &wheel);
    // Checking the inner bar alone would not be enough: Qt passes an ignored wheel event on to the
    // parent widget, so the outer bar shows whether the event was really consumed.
    EXPECT_EQ(inner->verticalScrollBar()->value(), 0);
    EXPECT_EQ(parentArea.verticalScrollBar()->value(), 0);

    // Without the behaviour the same wheel scrolls (so the check above can fail).
    QScrollArea plain;
    auto* tall = new QWidget;
    tall->resize(400, 2000);
    plain.setWidget(tall);
    plain.resize(300, 300);
    plain.show();
    QWheelEvent again(at, plain.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(plain.viewport(), &again);
    EXPECT_GT(plain.verticalScrollBar()->value(), 0);
}

TEST(scrollViews, browserAndContentScrollViews)
{
    QListWidget list;
    browserScrollView::install(&list);
    EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    struct row {
        const char* name;
        int category;
    };
    // The category comes from the view's object name. An empty or unknown name falls back to 0,
    // the same value as sideView.
    for (const row& c : { row { "sideView", 0 }, row { "treeView", 1 }, row { "listView", 2 },
             row { "thumbnailView", 3 }, row { "", 0 }, row { "other", 0 } }) {
        QListWidget view;
        view.setObjectName(QString::fromLatin1(c.name));
        commonContentScrollView* behaviour = commonContentScrollView::of(&view);
        EXPECT_EQ(behaviour->detectCategory(), c.category) << c.name;
        // Asking again for the same view must return the same behaviour object, otherwise the
        // clicked button stored below would be lost between calls.
        EXPECT_EQ(commonContentScrollView::of(&view), behaviour);
        behaviour->setClickedButton(2);
        EXPECT_EQ(commonContentScrollView::of(&view)->clickedButton(), 2);
    }
}

// ---- The overlay scroller

namespace {

// Members are initialised in declaration order, so clock and window must stay above scroller,
// whose initialiser uses both. The window is not shown, which is why the tests ask isHidden(), the
// scroller's own flag, and not isVisible().
struct scrollerFixture {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    QWidget window;
    tavoScroller* scroller = new tavoScroller(Qt::Horizontal, &window, clock);
    explicit scrollerFixture(bool display)
    {
        platform::UserDefaults::standard().setBool(display, QStringLiteral("thumbnailBarDisplayScroller"));
        scroller->setRange(0, 100);
        scroller->setAlphaValue(0.0);
    }
};

// Polls until the opacity is within 1e-6 of alpha, which leaves an animated change time to finish.
bool alphaReaches(const tavoScroller& scroller, double alpha)
{
    return tavrintest::waitUntil([&] { return std::abs(scroller.alphaValue() - alpha) < 1e-6; });
}

} // namespace

TEST(tavoScroller, entersShowAndLeavesFadeOut)
{
    scrollerFixture on(true);
    // Clear, it is hidden: nothing of it lies over what it scrolls.
    EXPECT_TRUE(on.scroller->isHidden());
    on.scroller->pointerEntered();
    EXPECT_TRUE(alphaReaches(*on.scroller, 1.0));
    EXPECT_FALSE(on.scroller->isHidden());
    // Leaving only schedules the fade; the opacity does not have to change until the clock has
    // moved on.
    on.scroller->pointerExited();
    EXPECT_TRUE(on.scroller->isFadeOutPending());
    // Coming back within 0.05 seconds cancels the fade.
    on.clock->advance(40);
    on.scroller->pointerEntered();
    EXPECT_FALSE(on.scroller->isFadeOutPending());
    // Together with the 40 above, this moves the clock to 140, well past the cancelled deadline of
    // 50. A fade that survived the return of the pointer would start here.
    on.clock->advance(100);
    EXPECT_TRUE(alphaReaches(*on.scroller, 1.0));
    on.scroller->pointerExited();
    // Advancing by exactly 50 is enough, so the deadline itself counts as reached.
    on.clock->advance(50);
    EXPECT_TRUE(alphaReaches(*on.scroller, 0.0));
    EXPECT_TRUE(on.scroller->isHidden());
    // Out of use it stays hidden whatever its opacity, and comes back with its opacity.
    on.scroller->setInUse(false);
    on.scroller->setAlphaValue(1.0);
    EXPECT_TRUE(on.scroller->isHidden());
    on.scroller->setInUse(true);
    EXPECT_FALSE(on.scroller->isHidden());
}

TEST(tavoScroller, withTheSettingOffEnteringShowsNothingButLeavingStillFades)
{
    scrollerFixture off(false);
    off.scroller->pointerEntered();
    off.scroller->pointerMoved();
    EXPECT_EQ(off.scroller->alphaValue(), 0.0);
    // Entering left the scroller clear, so the opacity is raised by hand to give the fade
    // something to remove.
    off.scroller->setAlphaValue(1.0);
    off.scroller->pointerExited();
    off.clock->advance(50);
    EXPECT_TRUE(alphaReaches(*off.scroller, 0.0));
}

TEST(tavoScroller, drawsTheKnobOnly)
{
    scrollerFixture on(true);
    // At this size x = 20 must fall inside the knob and x = 195 on the bare track, both at y = 5,
    // the middle row of 11.
    on.scroller->resize(200, 11);
    on.scroller->setPageStep(50);
    on.scroller->setValue(0);
    on.scroller->setAlphaValue(1.0);
    QImage image(on.scroller->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's background out of the image, so
    // a non-zero alpha can only come from what the scroller paints.
    on.scroller->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The knob sits at the start; the far end of the track stays clear.
    EXPECT_GT(qAlpha(image.pixel(20, 5)), 0);
    EXPECT_EQ(qAlpha(image.pixel(195, 5)), 0);
    on.scroller->setAlphaValue(0.0);
    image.fill(Qt::transparent);
    on.scroller->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(20, 5)), 0);
}

// ---- The bars' hit test and the snapshot

namespace {

// Answers the hit test from plain fields, so a case can set the bars and frames directly. The
// remaining overrides do nothing or return null.
struct barViewer : inertViewerController {
    bool progressBar = false;
    bool thumbnails = false;
    int position = 1;
    QRectF barFrame, thumbFrame;
    QWidget* window() const override { return nullptr; }
    void showWindow() override { }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }
    bool isDisplayProgressBar() const override { return progressBar; }
    QRectF progressBarFrame() const override { return barFrame; }
    bool hasThumbnails() const override { return thumbnails; }
    QRectF thumbnailsRect() const override { return thumbFrame; }
    int progressBarPosition() const override { return position; }
};

} // namespace

TEST(barHitTest, extensionsTowardThePages)
{
    struct row {
        const char* name;
        bool progressBar, thumbnails;
        int position;
        QPointF point;
        bool hit;
    };
    // Position bar at the bottom (y 500 to 540) or the top (y 0 to 40); thumbnails at y 400 to 540.
    const QList<row> cases = {
        { "no bars never hit", false, false, 1, { 100, 520 }, false },
        { "in the bottom bar", true, false, 1, { 100, 520 }, true },
        { "bottom bar, 4 px into the extension", true, false, 1, { 100, 496 }, true },
        { "bottom bar, 6 px into the extension", true, false, 1, { 100, 494 }, false },
        { "top bar, 4 px into the extension", true, false, 0, { 100, 44 }, true },
        { "top bar, 6 px into the extension", true, false, 0, { 100, 46 }, false },
        { "thumbnails over the position bar", true, true, 1, { 100, 420 }, true },
        { "thumbnails replace the bar's area", true, true, 1, { 100, 394 }, false },
    };
    // The hit area reaches a few pixels past the bar on the side of the pages. For the bottom bar,
    // 500 - 4 = 496 hits and 500 - 6 = 494 misses; for the top bar, 44 hits and 46 misses.
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        barViewer viewer;
        viewer.progressBar = c.progressBar;
        viewer.thumbnails = c.thumbnails;
        viewer.position = c.position;
        viewer.barFrame = c.position == 0 ? QRectF(0, 0, 800, 40) : QRectF(0, 500, 800, 40);
        // Set in every case, even without thumbnails. The miss at y = 494 therefore also shows
        // that this frame is ignored while hasThumbnails() is false, since 494 lies between 400
        // and 540.
        viewer.thumbFrame = QRectF(0, 400, 800, 140);
        EXPECT_EQ(detectProgressBarAndThumbnailsArea::isExistInProgressBarAndThumbnails(&viewer, c.point), c.hit);
    }
}

namespace {

class twoColourWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), QColor(200, 30, 30));
        // The right part takes the remainder, so an odd width leaves no unpainted column: 101
        // splits into 50 and 51.
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(30, 30, 200));
    }
};

} // namespace

TEST(jpegSnapshot, coloursSizeAndRefusals)
{
    twoColourWidget widget;
    widget.resize(100, 40);
    const QByteArray data = detectProgressBarAndThumbnailsArea::getJpegImageAtRect(&widget, QRectF(40, 0, 100, 40));
    ASSERT_FALSE(data.isEmpty());
    // JPEG data begins with the bytes FF D8.
    EXPECT_TRUE(data.startsWith("\xff\xd8"));
    const QImage image = QImage::fromData(data, "jpeg");
    // The rectangle is cut to the widget: 60 × 40 at the device pixel ratio.
    const double ratio = widget.devicePixelRatioF();
    EXPECT_EQ(image.size(), QSize(int(60 * ratio), int(40 * ratio)));
    // The crop starts at widget x = 40, so x = 3 is widget x = 43, left of the colour border at
    // 50, and x = 50 is widget x = 90, right of it. The tolerance of 12 allows for lossy
    // compression.
    const QColor red = image.pixelColor(int(3 * ratio), int(20 * ratio));
    const QColor blue = image.pixelColor(int(50 * ratio), int(20 * ratio));
    EXPECT_NEAR(red.red(), 200, 12);
    EXPECT_NEAR(red.blue(), 30, 12);
    EXPECT_NEAR(blue.blue(), 200, 12);
    EXPECT_NEAR(blue.red(), 30, 12);

    // An empty rectangle, and one that starts at x = 200 beside a widget 100 wide, leave nothing
    // to grab, and the result is an empty array.
    EXPECT_TRUE(detectProgressBarAndThumbnailsArea::getJpegImageAtRect(&widget, QRectF()).isEmpty());
    EXPECT_TRUE(detectProgressBarAndThumbnailsArea::getJpegImageAtRect(&widget, QRectF(200, 0, 10, 10)).isEmpty());
    // A selection of 300 megapixels is refused before anything is allocated.
    QWidget huge;
    // The widget is as large as the selection; on a smaller one the rectangle would be cut down
    // first and the size limit would not be reached.
    huge.resize(20000, 15000);
    EXPECT_TRUE(detectProgressBarAndThumbnailsArea::getJpegImageAtRect(&huge, QRectF(0, 0, 20000, 15000)).isEmpty());
}
