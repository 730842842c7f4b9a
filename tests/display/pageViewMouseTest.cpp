/*
 * Sends mouse events straight to a page view and checks whether a press scrolls by hand, drags the
 * page out, picks a level, selects an area or is left to the window to turn the page. Hold times
 * run on a manual clock, so a case moves time forward itself between press, drag and release. A
 * probe on the window counts the releases that the page view lets through. The second half asks
 * the view for the colour under a point, on bitmap and PDF pages, for different transformations
 * and scales.
 */
#include "display/tavoPageView.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "platform/Pasteboard.h"

#include "displayTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using displaytest::pageArea;

// Answers with a fixed current index, which the cases expect back as the index of the page dragged
// out or pointed at. It has no item sources to give.
class fixedGroup : public readItemSourceGroupInterface {
public:
    explicit fixedGroup(qint64 index)
        : m_index(index)
    { }
    bool sourceGroupHasPath(const QString&) const override { return false; }
    bool isProgressLoading() const override { return false; }
    qint64 numberOfItems() const override { return 100; }
    qint64 currentIndex() const override { return m_index; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64) const override { return nullptr; }

private:
    qint64 m_index;
};

// Stands in for the main view: records each release that reaches the window and whether the page
// view was scrolling by hand when it arrived (the main view turns the page only when it was not).
struct releaseProbe : QObject {
    // Until this is set, releases are counted but no turn is.
    tavoPageView* page = nullptr;
    int releases = 0;
    int turns = 0;
    // Installed on the window and not on the page view, so it sees a release only when the page
    // view passes it on. Returning true stops the event here.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            ++releases;
            // Read while the release is being delivered: the page view has to pass the release on
            // first and end hand scrolling afterwards, or a scroll would count as a turn.
            if (page && !page->isAutoscroll())
                ++turns;
            event->accept();
            return true;
        }
        return false;
    }
};

// Delivery is synchronous, so the effects can be checked as soon as this returns. The position is
// in the widget's own coordinates, y down.
void sendPageMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, {});
    QCoreApplication::sendEvent(widget, &event);
}

struct mouseArea : pageArea {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    releaseProbe probe;

    explicit mouseArea(int option, QSize size = QSize(600, 400))
        : pageArea(size)
    {
        viewer.option = option;
        viewer.group = std::make_shared<fixedGroup>(7);
        // The page is much taller than the window, so options 1 and 2 leave something to scroll,
        // while option 0 fits the whole page and leaves nothing.
        showSingle(displaytest::makePage(QSize(800, 3000), Qt::white));
        grab();
        page()->setClock(clock);
        probe.page = page();
        // The probe is destroyed before the base's window, and Qt drops a destroyed filter by
        // itself.
        window->installEventFilter(&probe);
    }
    // The middle of the 600 x 400 window in page coordinates, mapped through the screen so that it
    // holds wherever the page is scrolled.
    QPoint centre() const { return page()->mapFromGlobal(window->mapToGlobal(QPoint(300, 200))); }
    void press(QPoint at) { sendPageMouse(page(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    // A move has no button of its own; the held one is only in the set of buttons.
    void drag(QPoint to) { sendPageMouse(page(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
    // The set of buttons is empty because the released button no longer counts as held.
    void release(QPoint at) { sendPageMouse(page(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
};

enum class pressGesture { click, holdThenDrag, holdStill, dragEarly };

} // namespace

// Runs each gesture under several scaling options and compares three outcomes. A page that fits
// cannot be scrolled by hand, so under option 0 even a hold followed by a drag turns the page. A
// drag-out does not stop the turn; hand scrolling does.
TEST(pageViewMouse, pressTable)
{
    struct row {
        int option;
        pressGesture what;
        bool scrolls;
        bool dragsOut;
        bool turns;
    };
    const row rows[] = {
        { 0, pressGesture::click, false, false, true },
        { 0, pressGesture::holdThenDrag, false, false, true },
        { 0, pressGesture::holdStill, false, true, true },
        { 0, pressGesture::dragEarly, false, false, true },
        { 1, pressGesture::click, false, false, true },
        { 1, pressGesture::holdThenDrag, true, false, false },
        { 1, pressGesture::holdStill, false, true, true },
        { 1, pressGesture::dragEarly, false, false, true },
        { 2, pressGesture::click, false, false, true },
        { 2, pressGesture::holdThenDrag, true, false, false },
        { 2, pressGesture::holdStill, false, true, true },
        { 2, pressGesture::dragEarly, false, false, true },
        { 4, pressGesture::holdThenDrag, true, false, false },
        { 4, pressGesture::holdStill, false, true, true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "option " << r.option << " pressGesture " << int(r.what));
        mouseArea area(r.option);
        const QPoint at = area.centre();
        const QRectF before = area.scroll()->documentVisibleRect();
        area.press(at);
        bool sawHand = false;
        switch (r.what) {
        case pressGesture::click:
            break;
        case pressGesture::holdThenDrag:
            // 250 is long enough to start hand scrolling but too short for the drag-out.
            area.clock->advance(250);
            area.drag(at + QPoint(0, -60));
            // The cursor has to be read while the button is down, because the release changes it
            // back.
            sawHand = area.page()->cursor().shape() == Qt::ClosedHandCursor;
            // The press has now lasted 450, beyond the 400 at which a still press drags the page
            // out, so the move must have called the drag-out off.
            area.clock->advance(200);
            break;
        case pressGesture::holdStill:
            area.clock->advance(400);
            break;
        case pressGesture::dragEarly:
            area.clock->advance(100);
            // After only 100 the move comes too early to scroll, and the press stays an ordinary
            // page turn.
            area.drag(at + QPoint(0, -60));
            break;
        }
        // Taken before the release, so the comparison covers the gesture alone.
        const QRectF after = area.scroll()->documentVisibleRect();
        // The click too is released 60 points away from its press, and still counts as a turn.
        area.release(at + QPoint(0, -60));
        EXPECT_EQ(after != before, r.scrolls);
        EXPECT_EQ(sawHand, r.scrolls);
        // 7 is the group's current index; the list also shows that the drag-out started only once.
        EXPECT_EQ(area.viewer.dragIndexes, r.dragsOut ? QList<qint64> { 7 } : QList<qint64> {});
        EXPECT_EQ(area.probe.releases, 1);
        EXPECT_EQ(area.probe.turns, r.turns ? 1 : 0);
        // The release always ends hand scrolling and the pending drag-out.
        EXPECT_FALSE(area.page()->isAutoscroll());
        EXPECT_FALSE(area.page()->hasDraggingTimer());
        EXPECT_NE(area.page()->cursor().shape(), Qt::ClosedHandCursor);
    }
}

TEST(pageViewMouse, handScrollMovesThePageWithThePointer)
{
    // At actual size the page is 3000 high in a window of 400, which leaves room for a move of 80.
    mouseArea area(2);
    const QPoint at = area.centre();
    area.press(at);
    area.clock->advance(250);
    const QRectF before = area.scroll()->documentVisibleRect();
    area.drag(at + QPoint(0, -80));
    const QRectF after = area.scroll()->documentVisibleRect();
    // Pulling the page up shows what lies below it: y-up, the visible rectangle moves down.
    EXPECT_NEAR(after.y(), before.y() - 80, 0.5);
    area.release(at);
}

// With the viewer in flow view the page view keeps no hold, starts no drag-out and leaves no timer
// behind; the release goes on to the window.
TEST(pageViewMouse, inTheStripEveryPressPassesOn)
{
    mouseArea area(2);
    area.viewer.flowView = true;
    const QPoint at = area.centre();
    area.press(at);
    // Longer than the 400 that drags a page out elsewhere.
    area.clock->advance(500);
    area.drag(at + QPoint(0, 30));
    area.release(at);
    EXPECT_FALSE(area.page()->mouseIsHeldDown());
    EXPECT_TRUE(area.viewer.dragIndexes.isEmpty());
    EXPECT_EQ(area.probe.releases, 1);
    EXPECT_EQ(area.clock->pendingTimers(), 0);
}

TEST(pageViewMouse, levelPickingTakesThePressAndTheReleaseEndsIt)
{
    mouseArea area(0, QSize(400, 400));
    area.viewer.pickingWhite = true;
    // Replaces the page shown by the constructor. The following grab lays it out, which the
    // rectangle read next depends on.
    area.showSingle(displaytest::makePage(QSize(100, 100), QColor(200, 100, 40)));
    area.grab();
    const QRectF page = area.page()->centerImageRect();
    // Image rectangles count y upwards and mouse positions downwards, so the rectangle is
    // converted before its centre is used.
    const QPoint onPage = area.page()->toWidgetRect(page).center().toPoint();
    area.press(onPage);
    area.release(onPage);
    EXPECT_FALSE(area.viewer.pickingWhite);
    ASSERT_EQ(area.viewer.levels.size(), 1);
    // Matches the weighted brightness 0.299 x 200 + 0.587 x 100 + 0.114 x 40 = 123.06; a plain
    // average would give 113.
    EXPECT_EQ(area.viewer.levels.first(), 123);
    // The release is kept from the window, or picking a level would also turn the page.
    EXPECT_EQ(area.probe.releases, 0);

    // Outside every page: no level, and the release still ends the picking.
    area.viewer.pickingBlack = true;
    area.press(QPoint(-20, -20));
    area.release(QPoint(-20, -20));
    EXPECT_FALSE(area.viewer.pickingBlack);
    EXPECT_EQ(area.viewer.levels.size(), 1);
}

TEST(pageViewMouse, selectionDragFramesAClampedBand)
{
    // The corners may come in any order. They span x 10 to 300 and y 100 to 500; the bounds start
    // at x 50, so 250 of the width remains.
    EXPECT_EQ(tavoPageView::selectionBandWithin(QPointF(10, 500), QPointF(300, 100), QRectF(50, 0, 400, 600)),
        QRectF(50, 100, 250, 400));
    // Cut at the far edges instead, x 450 and y 600. Empty bounds, as in the next check, give an
    // empty band.
    EXPECT_EQ(tavoPageView::selectionBandWithin(QPointF(100, 100), QPointF(900, 900), QRectF(50, 0, 400, 600)),
        QRectF(100, 100, 350, 500));
    EXPECT_EQ(tavoPageView::selectionBandWithin(QPointF(0, 0), QPointF(10, 10), QRectF()), QRectF());

    mouseArea area(0);
    area.viewer.sharing = true;
    area.page()->setIsSelecting(true);
    const QPoint at = area.centre();
    area.press(at);
    EXPECT_TRUE(area.page()->isMouseSelecting());
    EXPECT_EQ(area.viewer.selections, QList<int> { 4 });
    area.drag(at + QPoint(40, 30));
    const QRectF band = area.page()->selectedArea();
    // The area is in page points, so the distance on screen is divided by the magnification.
    EXPECT_NEAR(band.width(), 40 / area.page()->magnification(), 1);
    EXPECT_NEAR(band.height(), 30 / area.page()->magnification(), 1);
    area.release(at + QPoint(40, 30));
    EXPECT_FALSE(area.page()->isMouseSelecting());
    EXPECT_TRUE(area.viewer.calls.contains(QStringLiteral("hideCursor")));
    EXPECT_EQ(area.probe.releases, 0);
    EXPECT_TRUE(area.viewer.dragIndexes.isEmpty());
}

// The group's current index belongs to the page read first: the left one normally, the right one
// when reading right to left. The other page is one higher.
TEST(pageViewMouse, spreadIndexFollowsTheReadingDirection)
{
    for (bool rtl : { false, true }) {
        pageArea area(QSize(900, 600));
        area.viewer.rtl = rtl;
        area.viewer.group = std::make_shared<fixedGroup>(10);
        area.showSpread(displaytest::makePage(QSize(400, 600), Qt::red, QStringLiteral("a.png")),
            displaytest::makePage(QSize(400, 600), Qt::blue, QStringLiteral("b.png")));
        area.grab();
        const QRectF left = area.page()->leftImageRect();
        const QRectF right = area.page()->rightImageRect();
        EXPECT_EQ(area.page()->getIndexInLocation(left.center()), rtl ? 11 : 10);
        EXPECT_EQ(area.page()->getIndexInLocation(right.center()), rtl ? 10 : 11);
    }
}

TEST(pageViewMouse, aViewGoneBeforeItsTimerFiresIsLeftAlone)
{
    auto area = std::make_unique<mouseArea>(2);
    // A second reference keeps the clock alive after the area is gone, so its timers can still
    // come due.
    std::shared_ptr<platform::ManualClock> clock = area->clock;
    area->press(area->centre());
    area.reset();
    clock->advance(1000);
    // Reaching this line is the result: the timer of the press must not touch the destroyed view.
    SUCCEED();
}

TEST(pageViewMouse, theEndOfADragEmptiesThePasteboard)
{
    platform::Pasteboard& board = platform::Pasteboard::named(QStringLiteral("tavoPasteboard"));
    auto page = std::make_unique<QMimeData>();
    page->setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/page.png")) });
    board.setMimeData(std::move(page));
    // Makes sure the board held something, so that finding it empty at the end means the drag's
    // end cleared it.
    ASSERT_FALSE(board.isEmpty());
    tavoPageView view(QRect(0, 0, 10, 10));
    EXPECT_EQ(view.draggingSourceOperationMask(), Qt::CopyAction);
    view.draggingSessionEnded(QPointF(), Qt::CopyAction);
    EXPECT_TRUE(board.isEmpty());
}

namespace {

// A page whose every pixel has its own colour: red from x, green from y.
std::shared_ptr<ReadItem> coordinatePage(QSize size)
{
    auto item = ReadItem::initWithPath(QStringLiteral("/book/grid.png"), QStringLiteral("/book"), nullptr, {});
    QImage image(size, QImage::Format_RGB32);
    // Red and green repeat after 256 pixels, so blue holds the number of whole repeats, x in its
    // upper half and y in its lower. Pixel (700, 1000) becomes red 188, green 232 and blue 2 x 16
    // + 3 = 35. This works up to 4096 pixels a side.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, (x / 256) * 16 + y / 256));
    }
    item->setDecodedImage(readItemStillImage, image);
    return item;
}

// Undoes the colouring of coordinatePage: 188 + 256 x 2 = 700 and 232 + 256 x 3 = 1000.
QPoint pixelOf(const QColor& colour)
{
    return QPoint(colour.red() + 256 * (colour.blue() / 16), colour.green() + 256 * (colour.blue() % 16));
}

} // namespace

TEST(pageViewColour, eachTransformationReadsItsPixel)
{
    // A 4x3 picture at scale 1, the point (1, 2) from the page's origin.
    struct row {
        int code;
        QPoint pixel;
    };
    // The point counts y upwards, so code 1 reads row 3 - 2 = 1, and code 2 mirrors x to 4 - 1 =
    // 3. Codes 5 to 8 swap the sides, and the page is drawn 3 wide and 4 high: for code 6 the
    // column is 4 - 2 = 2 and the row 3 - 1 = 2.
    const row rows[] = {
        { 1, { 1, 1 } },
        { 2, { 3, 1 } },
        { 3, { 3, 2 } },
        { 4, { 1, 2 } },
        { 5, { 2, 1 } },
        { 6, { 2, 2 } },
        { 7, { 2, 2 } },
        { 8, { 2, 1 } },
        { 0, { 0, 0 } },
    };
    tavoPageView view(QRect(0, 0, 4, 3));
    auto page = coordinatePage(QSize(4, 3));
    view.setCenterItem(page);
    view.setCurrentZoomFactor(1);
    for (const row& r : rows) {
        page->setTransformation(r.code);
        const QColor colour = view.getColorFromItem(page.get(), QPointF(1, 2));
        // A missed point gives transparent black, which would decode to pixel (0, 0) and pass for
        // the answer expected for code 0; the alpha tells them apart.
        EXPECT_EQ(colour.alpha(), 255) << r.code;
        EXPECT_EQ(pixelOf(colour), r.pixel) << r.code;
    }
}

TEST(pageViewColour, scaleOutsideAndMissingPages)
{
    tavoPageView view(QRect(0, 0, 500, 750));
    auto page = coordinatePage(QSize(1000, 1500));
    view.setCenterItem(page);
    view.setCurrentZoomFactor(0.5f);
    // At half size x is 100 / 0.5 = 200, and the row is (750 - 700) / 0.5 = 100 from the top.
    EXPECT_EQ(pixelOf(view.getColorFromItem(page.get(), QPointF(100, 700))), QPoint(200, 100));
    EXPECT_EQ(view.getColorFromItem(page.get(), QPointF(900, 900)), QColor(Qt::transparent));
    EXPECT_EQ(view.getColorFromItem(nullptr, QPointF(1, 1)), QColor(Qt::transparent));
    EXPECT_DOUBLE_EQ(view.getWhiteValueFromItem(nullptr, QPointF(1, 1)), 0);
    // No pixel can be worked out at scale 0, since that would divide by zero; the answer is
    // transparent.
    view.setCurrentZoomFactor(0);
    EXPECT_EQ(view.getColorFromItem(page.get(), QPointF(1, 1)), QColor(Qt::transparent));
}

namespace {

// A 200 x 300 point PDF page in quarters: red top left, blue top right, green bottom left, white
// bottom right.
std::shared_ptr<ReadItem> quartersPdfPage()
{
    // The inner scope ends the painter, the writer and the buffer, in that order, before the bytes
    // are read; the PDF is complete only then.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots an inch one painter unit is one point, so the rectangles below are in page
        // points.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(200, 300), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, 200, 300), Qt::white);
        painter.fillRect(QRectF(0, 0, 100, 150), Qt::red);
        painter.fillRect(QRectF(100, 0, 100, 150), Qt::blue);
        painter.fillRect(QRectF(0, 150, 100, 150), Qt::green);
    }
    auto page = pdfPageRef::create(pdfDocumentRef::createFromData(bytes), 0);
    if (!page)
        return nullptr;
    auto item = ReadItem::initWithPath(QStringLiteral("/book/quarters.pdf"), QStringLiteral("/book"), nullptr, {});
    item->setDecodedPdfPage(readItemPdfPage, page);
    return item;
}

} // namespace

TEST(pageViewColour, aPdfPageGivesTheColourDrawnUnderThePoint)
{
    auto page = quartersPdfPage();
    ASSERT_NE(page, nullptr);
    // Makes sure the colours come from the PDF page and not from a decoded bitmap.
    ASSERT_EQ(page->imageType(), readItemPdfPage);
    // Points from the page's origin, y up, on the page drawn at twice its size (400 x 600), and
    // turned a quarter clockwise (600 x 400): the red quarter then lies top right.
    struct row {
        int code;
        QPointF point;
        QColor colour;
    };
    const row rows[] = {
        { 1, { 50, 550 }, Qt::red },
        { 1, { 350, 550 }, Qt::blue },
        { 1, { 50, 50 }, Qt::green },
        { 1, { 350, 50 }, Qt::white },
        { 6, { 550, 350 }, Qt::red },
        { 6, { 550, 50 }, Qt::blue },
        { 6, { 50, 350 }, Qt::green },
        { 6, { 50, 50 }, Qt::white },
    };
    tavoPageView view(QRect(0, 0, 600, 600));
    view.setCenterItem(page);
    view.setCurrentZoomFactor(2);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.code << " at " << r.point.x() << ", " << r.point.y());
        page->setTransformation(r.code);
        const QColor colour = view.getColorFromItem(page.get(), r.point);
        EXPECT_EQ(colour.alpha(), 255);
        // Compared loosely, because rendering may shift a colour slightly.
        EXPECT_TRUE(displaytest::near(colour, r.colour)) << colour.name().toStdString();
    }
    // The last row left the page turned and 600 wide, where x 450 would still hit it. Upright it
    // is only 400 wide, so the point lies beside it.
    page->setTransformation(1);
    EXPECT_EQ(view.getColorFromItem(page.get(), QPointF(450, 300)), QColor(Qt::transparent));
}
