#include "thumbnailTestSupport.h"

#include "display/lineAlertBox.h"
#include "display/lineAlertController.h"
#include "display/thumbnailBarFlowLayout.h"
#include "display/thumbnailCollectionLayout.h"
#include "display/thumbnailCollectionView.h"
#include "display/thumbnailDisplayView.h"
#include "display/thumbnailItem.h"
#include "display/thumbnailScrollView.h"
#include "document/makeThumbnailsOperation.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>

using namespace displaytest;

namespace {

// The viewer's window part: a main view with a position bar and the thumbnails placed by the
// controller's rules, the way the viewer places them.
struct thumbnailsWindow {
    fakeThumbnailViewer viewer;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<QWidget> window;
    QWidget* progressBar = nullptr;
    std::unique_ptr<thumbnailsController> controller;

    thumbnailsWindow(int pages, int style, int position = 1, QSize size = QSize(1000, 700))
    {
        ensureSettings();
        viewer.setPages(pages);
        viewer.style = style;
        viewer.position = position;
        window = makeViewerWindow(viewer, size);
        progressBar = new QWidget(window.get());
        controller = std::make_unique<thumbnailsController>(style, &viewer, clock);
        // The fake pages have no files: their thumbnails are never made, so cells stay as the test sets them.
        controller->makeThumbQueue().setSuspended(true);
        QWidget* view = controller->view();
        view->setParent(window.get());
        place();
        window->show();
        view->show();
    }
    ~thumbnailsWindow() { controller.reset(); }

    void place()
    {
        const QRectF main(QPointF(0, 0), QSizeF(window->size()));
        const double h = viewer.barHeight;
        const QRectF bar
            = viewer.position == 0 ? QRectF(0, 0, main.width(), h) : QRectF(0, main.height() - h, main.width(), h);
        progressBar->setGeometry(bar.toRect());
        const auto constraints = controller->getConstraintsForMainView(window.get(), progressBar);
        EXPECT_TRUE(constraints.has_value());
        if (constraints)
            controller->view()->setGeometry(layoutConstraint::frameFromConstraints(*constraints, main, bar).toRect());
    }
    thumbnailCollectionView* grid() const { return controller->thumbView(); }
    void settle() { clock->advance(1000); }
    thumbnailItem* cell(qint64 index) const { return qobject_cast<thumbnailItem*>(grid()->itemAtIndex(index)); }
};

} // namespace

TEST(thumbnailsController, emptyDocumentHasNoItemsAndIgnoresRequests)
{
    thumbnailsWindow w(0, 1);
    EXPECT_EQ(w.grid()->numberOfItems(), 0);
    w.controller->scrollToIndex(0, std::nullopt);
    w.controller->scrollToIndex(-1, QPointF(5, 5));
    EXPECT_TRUE(w.grid()->selectionIndexes().isEmpty());
    EXPECT_EQ(w.grid()->cellCount(), 0);
}

TEST(thumbnailsController, placementForStylesAndPositions)
{
    using C = layoutConstraint;
    const struct {
        int style;
        int position;
        QList<C> expected;
        bool none;
    } cases[] = {
        { 0, 0,
            { { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 }, { C::height, 276 },
                { C::topToMainTop, 12 } },
            false },
        { 0, 1,
            { { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 }, { C::height, 276 },
                { C::bottomToMainBottom, 12 } },
            false },
        { 0, 7,
            { { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 }, { C::height, 276 },
                { C::bottomToMainBottom, 12 } },
            false },
        { 1, 0,
            { { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 }, { C::topToProgressBarBottom, 0 },
                { C::bottomToMainBottom, 0 } },
            false },
        { 1, 1,
            { { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 }, { C::topToMainTop, 0 },
                { C::bottomToProgressBarTop, 0 } },
            false },
        { 1, 7, {}, true },
    };
    for (const auto& c : cases) {
        fakeThumbnailViewer viewer;
        viewer.position = c.position;
        thumbnailsController controller(c.style, &viewer);
        const auto got = controller.getConstraintsForMainView(nullptr, nullptr);
        EXPECT_EQ(!got.has_value(), c.none) << c.style << " " << c.position;
        if (got) {
            EXPECT_EQ(*got, c.expected) << c.style << " " << c.position;
        }
    }
    fakeThumbnailViewer viewer;
    thumbnailsController unknown(5, &viewer);
    EXPECT_FALSE(unknown.getConstraintsForMainView(nullptr, nullptr).has_value());
    EXPECT_EQ(unknown.getThumbnailsHeight(), 0);
    EXPECT_EQ(unknown.currentLayout(), nullptr);
    // A stored size out of range gives a bar of the nearest limit.
    viewer.size = 1e9;
    thumbnailsController bar(0, &viewer);
    EXPECT_EQ(bar.getThumbnailsHeight(), 532);
    viewer.size = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(bar.getThumbnailsHeight(), 276);
    EXPECT_EQ(bar.getStartOriginOnMainView(nullptr), QPointF(0, -276));
}

TEST(thumbnailsController, onlyDisplayedCellsExistAndShowLoading)
{
    thumbnailsWindow w(300, 0);
    w.settle();
    const QList<qint64> shown = w.grid()->indexPathsForVisibleItems();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LE(shown.size(), 5);
    EXPECT_LE(w.grid()->cellCount(), int(shown.size()) + platform::CollectionView::maxPooledCells);
    // No thumbnails yet: every cell is dashed with its banner.
    thumbnailItem* first = w.cell(shown.first());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->thumbDisplayView()->canDrawn());
    // A cell without a page draws the loading frame too.
    first->setItem(nullptr);
    EXPECT_FALSE(first->canDraw());
}

TEST(thumbnailsController, twoNotificationsWithinTheBatchReloadOnce)
{
    thumbnailsWindow w(20, 1);
    w.settle();
    ASSERT_NE(w.cell(2), nullptr);
    const auto page = w.viewer.group->itemAtIndex(2);
    // A reloaded cell is prepared for reuse, which clears its check mark: the mark tells reloads apart.
    w.cell(2)->setWasChecked(true);
    w.controller->updateItem(page);
    w.controller->updateItem(page);
    QCoreApplication::processEvents();
    w.clock->advance(40);
    EXPECT_TRUE(w.cell(2)->wasChecked());
    w.clock->advance(20);
    ASSERT_NE(w.cell(2), nullptr);
    EXPECT_FALSE(w.cell(2)->wasChecked());
    EXPECT_EQ(w.cell(2)->item(), page);
    // Both requests were served by that one reload.
    w.cell(2)->setWasChecked(true);
    QCoreApplication::processEvents();
    w.clock->advance(100);
    EXPECT_TRUE(w.cell(2)->wasChecked());
    // A page that is not in the document, and no page, reload nothing.
    w.controller->updateItem(makePage(QSize(4, 4), Qt::red, QStringLiteral("gone.png")));
    w.controller->updateItem(nullptr);
    QCoreApplication::processEvents();
    w.clock->advance(100);
    EXPECT_TRUE(w.cell(2)->wasChecked());
}

TEST(thumbnailsController, resizeRenewsOnlyForAChangedSize)
{
    thumbnailsWindow w(50, 0);
    w.settle();
    w.controller->setIsShownThumbnails(false);
    const QSize size = w.controller->scrollView()->size();
    // An identical size: nothing is scheduled.
    w.controller->renewThumbnailsWhenResize();
    EXPECT_EQ(w.clock->pendingTimers(), 0);
    // A height-only change renews.
    w.controller->view()->resize(size.width(), size.height() - 30);
    EXPECT_GT(w.clock->pendingTimers(), 0);
    w.settle();
    // While the viewer animates the thumbnails nothing happens.
    w.viewer.animating = true;
    w.controller->view()->resize(size.width(), size.height() - 60);
    EXPECT_EQ(w.clock->pendingTimers(), 0);
}

TEST(thumbnailsController, selectionKeepsTheLastSingleIndex)
{
    thumbnailsWindow w(30, 1);
    w.settle();
    w.controller->scrollToIndex(7, std::nullopt);
    EXPECT_EQ(w.controller->lastThumbnailIndex(), 7);
    w.grid()->setSelectionIndexPaths({ 3, 4 });
    EXPECT_EQ(w.controller->lastThumbnailIndex(), 7);
    w.controller->collectionViewDidSelectItems({ 3, 4 });
    EXPECT_EQ(w.controller->lastThumbnailIndex(), 7);
}

TEST(thumbnailsController, barScrollsToPagesCentredOrUnderThePointer)
{
    for (const bool rtl : { false, true }) {
        thumbnailsWindow w(50, 0);
        w.viewer.rtl = rtl;
        w.grid()->invalidateLayout();
        w.settle();
        auto* scroll = w.controller->scrollView();
        const double visible = scroll->documentVisibleRect().width();
        w.controller->scrollToIndex(20, std::nullopt);
        const QRectF frame = w.grid()->frameOfItem(20);
        EXPECT_NEAR(scroll->documentVisibleRect().center().x(), frame.center().x(), 1.0) << rtl;
        EXPECT_EQ(w.grid()->selectedPath(), 20);
        // The last page under the pointer: right to left it is leftmost, so the bar goes to 0.
        w.controller->scrollToIndex(49, QPointF(visible / 2, 5));
        if (rtl) {
            EXPECT_EQ(scroll->documentVisibleRect().x(), 0);
        } else {
            EXPECT_NEAR(scroll->documentVisibleRect().right(), scroll->contentSize().width(), 1.0);
        }
        // After a pinch the selected thumbnail is centred again.
        w.controller->scrollToIndex(20, std::nullopt);
        scroll->magnifyWithEvent(0.5);
        EXPECT_EQ(w.viewer.size, 306);
        w.controller->setStyle(0);
        w.controller->changeStyle(0, false);
        w.controller->finishChangeStyleWithReset(false);
        w.settle();
        scroll->clipView()->repositionToSelectedItem();
        // The bar centres the page's slot, which starts a spacing before the cell: 5 points off its centre.
        EXPECT_NEAR(scroll->documentVisibleRect().center().x(), w.grid()->frameOfItem(20).center().x(), 5.0);
        // A pinch past the limits stops at them.
        scroll->magnifyWithEvent(10);
        EXPECT_EQ(w.viewer.size, 512);
        scroll->magnifyWithEvent(-10);
        EXPECT_EQ(w.viewer.size, 100);
    }
}

TEST(thumbnailsController, plainWheelMovesTheBarSideways)
{
    for (const bool rtl : { false, true }) {
        thumbnailsWindow w(50, 0);
        w.viewer.rtl = rtl;
        w.settle();
        auto* scroll = w.controller->scrollView();
        scroll->scrollToPoint(QPointF(500, 0));
        QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        EXPECT_EQ(scroll->documentVisibleRect().x(), rtl ? 480 : 520);
        // A trackpad gesture goes to the platform scroll: by its pixels.
        QWheelEvent pixels(QPointF(50, 50), QPointF(50, 50), QPoint(0, 0), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::ScrollUpdate, false);
        const double before = scroll->documentVisibleRect().x();
        QApplication::sendEvent(scroll->viewport(), &pixels);
        EXPECT_EQ(scroll->documentVisibleRect().x(), before);
    }
}

TEST(thumbnailsController, gridKeys)
{
    thumbnailsWindow w(30, 1);
    w.settle();
    thumbnailCollectionView* grid = w.grid();
    grid->setSelectionIndexPaths({});
    // Left with nothing selected selects the last item; Right at the end does nothing.
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->selectedPath(), 29);
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->selectedPath(), 29);
    grid->selectIndexPath(0);
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->selectedPath(), 0);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    // The scroll view around the grid holds the focus: its keys are the grid's.
    QTest::keyClick(w.controller->scrollView(), Qt::Key_Right);
    EXPECT_EQ(grid->selectedPath(), 3);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(w.viewer.pageMoves, QList<qint64>({ 3 }));
    // Right to left the arrows swap.
    w.viewer.rtl = true;
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->selectedPath(), 2);
    // Escape hides the thumbnails, or with "escToHide" the application (thumbnails stay).
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(w.viewer.hides, 1);
    platform::UserDefaults::standard().setBool(true, QStringLiteral("escToHide"));
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(w.viewer.hides, 1);
    EXPECT_TRUE(w.controller->view()->isVisible());
    platform::UserDefaults::standard().setBool(false, QStringLiteral("escToHide"));
    // Home and End scroll to the ends.
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(grid->documentVisibleRect().topLeft(), grid->lastScrollPoint());
    QTest::keyClick(grid, Qt::Key_Home);
    EXPECT_EQ(grid->documentVisibleRect().topLeft(), QPointF(0, 0));
}

TEST(thumbnailsController, doubleClickGoesToThePageAndMenuValidates)
{
    thumbnailsWindow w(10, 1);
    w.settle();
    thumbnailItem* cell = w.cell(4);
    ASSERT_NE(cell, nullptr);
    QTest::mouseDClick(cell->view(), Qt::LeftButton, Qt::NoModifier, cell->view()->rect().center());
    EXPECT_EQ(w.viewer.pageMoves, QList<qint64>({ 4 }));

    QAction toggle;
    toggle.setProperty("command", QStringLiteral("toggleBookmark:"));
    QAction reveal;
    reveal.setProperty("command", QStringLiteral("revealInFinder:"));
    EXPECT_TRUE(cell->validateMenuItem(&toggle));
    EXPECT_EQ(toggle.text(), QStringLiteral("Add Bookmark"));
    cell->toggleBookmark();
    EXPECT_TRUE(cell->item()->isBookmarked());
    EXPECT_TRUE(cell->validateMenuItem(&toggle));
    EXPECT_EQ(toggle.text(), QStringLiteral("Delete Bookmark"));
    EXPECT_TRUE(cell->validateMenuItem(&reveal));
    cell->revealInFinder();
    EXPECT_EQ(w.viewer.reveals, QList<qint64>({ 4 }));
    w.viewer.access = false;
    EXPECT_FALSE(cell->validateMenuItem(&toggle));
    EXPECT_FALSE(cell->validateMenuItem(&reveal));
    // A right click selects the cell first.
    cell->rightClick(cell->view());
    EXPECT_EQ(w.grid()->selectedPath(), 4);
}

TEST(thumbnailsController, frameColours)
{
    EXPECT_FALSE(thumbnailDisplayView::frameFillColour(true, false, false).isValid());
    EXPECT_EQ(thumbnailDisplayView::frameFillColour(true, true, true), QColor::fromRgbF(0.01f, 0.621f, 1.0f, 0.5f));
    EXPECT_EQ(thumbnailDisplayView::frameFillColour(true, false, true), QColor::fromRgbF(0.01f, 0.621f, 1.0f, 1.0f));
    EXPECT_EQ(thumbnailDisplayView::frameFillColour(true, true, false), QColor::fromRgbF(0.75f, 0.75f, 0.75f, 0.5f));
    EXPECT_EQ(thumbnailDisplayView::frameFillColour(false, false, false), QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.5f));
    auto page = makePage(QSize(8, 8), Qt::white);
    page->setThumbnailWasBroken(true);
    EXPECT_EQ(thumbnailDisplayView::drawnThumbnailSize(*page), QSizeF(1000, 1400));

    // A bookmarked page's cell draws blue inside its frame; an unmarked one without a thumbnail grey.
    thumbnailsWindow w(6, 1);
    w.settle();
    w.viewer.group->itemAtIndex(1)->setIsBookmarked(true);
    w.cell(1)->reload();
    const QImage marked = w.cell(1)->thumbDisplayView()->grab().toImage();
    const QColor inner = marked.pixelColor(8, marked.height() / 2);
    EXPECT_GT(inner.blue(), 200);
    EXPECT_LT(inner.red(), 120);
    const QImage plain = w.cell(2)->thumbDisplayView()->grab().toImage();
    const QColor grey = plain.pixelColor(8, plain.height() / 2);
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 10);
}

TEST(thumbnailsController, cellPictureFollowsItsPage)
{
    // A tall thin thumbnail: centred, it leaves the frame's inner edge free.
    const auto thumbnail = [](QColor colour) {
        QImage image(20, 200, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    thumbnailsWindow w(6, 1);
    w.settle();
    const auto page = w.viewer.group->itemAtIndex(1);
    const auto shown = [&] {
        thumbnailItem* cell = w.cell(1);
        return cell ? cell->thumbDisplayView()->grab().toImage() : QImage();
    };
    const auto centre = [](const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); };
    const auto edge = [](const QImage& image) { return image.pixelColor(8, image.height() / 2); };
    const QImage loading = shown();
    ASSERT_FALSE(loading.isNull());

    // Each change after a paint shows at the next paint: the thumbnail made, made again, dropped, the
    // bookmark, the selection, a new cell size.
    page->setThumbCompressedImage(thumbnail(Qt::red));
    w.cell(1)->reload();
    EXPECT_TRUE(near(centre(shown()), Qt::red, 16));
    page->setThumbCompressedImage(thumbnail(Qt::green));
    w.cell(1)->reload();
    EXPECT_TRUE(near(centre(shown()), Qt::green, 16));
    page->setIsBookmarked(true);
    w.cell(1)->reload();
    EXPECT_GT(edge(shown()).blue(), 200);
    EXPECT_TRUE(near(centre(shown()), Qt::green, 16));
    page->setIsBookmarked(false);
    w.cell(1)->reload();
    const QImage unselected = shown();
    EXPECT_LT(edge(unselected).blue(), 200);
    w.cell(1)->setSelected(true);
    const QImage selectedPicture = shown();
    const QColor selected = edge(selectedPicture);
    EXPECT_LT(std::abs(selected.red() - selected.blue()), 10);
    EXPECT_GT(selected.red(), edge(loading).red());
    EXPECT_TRUE(near(centre(selectedPicture), Qt::green, 16));
    // A frame laid under the kept thumbnail is the picture drawn whole: deselected, it is the same again.
    w.cell(1)->setSelected(false);
    EXPECT_EQ(shown(), unselected);
    const QSize before = shown().size();
    w.viewer.size = 180;
    w.grid()->invalidateLayout();
    const QImage smaller = shown();
    EXPECT_LT(smaller.width(), before.width());
    EXPECT_TRUE(near(centre(smaller), Qt::green, 16));
    page->setThumbCompressedImage(QImage());
    w.cell(1)->reload();
    const QImage dropped = shown();
    EXPECT_FALSE(near(centre(dropped), Qt::green, 60));
    EXPECT_LT(std::abs(edge(dropped).red() - edge(dropped).blue()), 10);
    EXPECT_GT(edge(dropped).alpha(), 0);
}

// A page's drawn thumbnail is kept for all cells of a size: a cell re-used for a page another cell drew shows
// that cell's very picture, back on its own page it shows what it showed before, and a thumbnail made again
// is drawn anew.
TEST(thumbnailsController, aCellReusedForAnotherPageShowsItsPicture)
{
    thumbnailsWindow w(6, 1);
    w.settle();
    const QColor colours[] = { Qt::darkCyan, Qt::darkMagenta };
    for (const qint64 index : { 1, 2 }) {
        QImage thumbnail(20, 200, QImage::Format_RGB32);
        thumbnail.fill(colours[index - 1]);
        w.viewer.group->itemAtIndex(index)->setThumbCompressedImage(thumbnail);
        w.cell(index)->reload();
    }
    const auto shown = [&](qint64 index) { return w.cell(index)->thumbDisplayView()->grab().toImage(); };
    const QImage first = shown(1);
    const QImage second = shown(2);
    ASSERT_NE(first, second);
    thumbnailItem* cell = w.cell(1);
    cell->setItem(w.viewer.group->itemAtIndex(2));
    EXPECT_EQ(shown(1), second);
    cell->setItem(w.viewer.group->itemAtIndex(1));
    EXPECT_EQ(shown(1), first);
    QImage remade(20, 200, QImage::Format_RGB32);
    remade.fill(Qt::yellow);
    w.viewer.group->itemAtIndex(1)->setThumbCompressedImage(remade);
    cell->reload();
    const QImage again = shown(1);
    EXPECT_TRUE(near(again.pixelColor(again.width() / 2, again.height() / 2), Qt::yellow, 16));
}

// The frames are drawn once for all cells of a size: a cell that takes a frame another cell drew first shows
// the same picture as that cell, and the frame it had before comes back unchanged, for every kind of frame.
TEST(thumbnailsController, cellsOfOneSizeShowTheSameFrames)
{
    thumbnailsWindow w(6, 1);
    w.settle();
    QImage thumbnail(20, 200, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkCyan);
    for (const qint64 index : { 1, 2 }) {
        const auto page = w.viewer.group->itemAtIndex(index);
        page->setThumbCompressedImage(thumbnail);
        w.cell(index)->reload();
    }
    const auto shown = [&](qint64 index) { return w.cell(index)->thumbDisplayView()->grab().toImage(); };
    const struct {
        const char* what;
        bool hasThumbnail;
        bool bookmarked;
    } frames[] = { { "thumbnail", true, false }, { "bookmarked", true, true }, { "loading", false, false },
        { "loading and bookmarked", false, true } };
    for (const auto& [what, hasThumbnail, bookmarked] : frames) {
        SCOPED_TRACE(what);
        for (const qint64 index : { 1, 2 }) {
            const auto page = w.viewer.group->itemAtIndex(index);
            if (!hasThumbnail)
                page->setThumbCompressedImage(QImage());
            page->setIsBookmarked(bookmarked);
            w.cell(index)->setSelected(false);
            w.cell(index)->reload();
        }
        const QImage before = shown(1);
        ASSERT_EQ(before, shown(2));
        // The selection moves from one cell to the other, as on a page turn.
        w.cell(1)->setSelected(true);
        const QImage selectedFirst = shown(1);
        EXPECT_NE(selectedFirst, before);
        w.cell(1)->setSelected(false);
        w.cell(2)->setSelected(true);
        EXPECT_EQ(shown(2), selectedFirst);
        EXPECT_EQ(shown(1), before);
        w.cell(2)->setSelected(false);
        EXPECT_EQ(shown(2), before);
    }
}

TEST(thumbnailsController, resizeStripsLetPressesThrough)
{
    const struct {
        int style;
        int position;
        bool thumbsAtBottom;
    } cases[] = { { 0, 0, true }, { 0, 1, false }, { 1, 0, false }, { 1, 1, true } };
    for (const auto& c : cases)
        EXPECT_EQ(thumbnailCollectionView::resizeAreaIsAtBottom(c.style, c.position), c.thumbsAtBottom);
    for (const int position : { 0, 1 }) {
        thumbnailsWindow w(10, 1, position);
        w.viewer.style = 1;
        w.settle();
        thumbnailCollectionView* grid = w.grid();
        const double h = grid->height();
        const double edge = position == 1 ? h - 1 : 1;
        const double outside = position == 1 ? h - 6 : 6;
        EXPECT_TRUE(grid->isResizeProgressBarAtPoint(QPointF(20, edge)));
        EXPECT_FALSE(grid->isResizeProgressBarAtPoint(QPointF(20, outside)));
        EXPECT_EQ(grid->isExistInResizeAreaAtPoint(QPointF(20, edge)), true);
        // A press in the strip is left to the views behind.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, edge), grid->mapToGlobal(QPointF(20, edge)),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
        EXPECT_FALSE(press.isAccepted());
    }
    fakeThumbnailViewer viewer;
    viewer.position = 7;
    thumbnailsController controller(1, &viewer);
    controller.view();
    EXPECT_TRUE(controller.thumbView()->resizeProgressBarArea().isNull());
    // The cursor strips: both in the bar, one in the grid on the position bar's side.
    EXPECT_EQ(thumbnailScrollView::cursorStripRects(0, 1, QSize(100, 50)).size(), 2);
    EXPECT_EQ(thumbnailScrollView::cursorStripRects(1, 1, QSize(100, 50)), QList<QRect>({ QRect(0, 49, 100, 1) }));
    EXPECT_EQ(thumbnailScrollView::cursorStripRects(1, 0, QSize(100, 50)), QList<QRect>({ QRect(0, 0, 100, 1) }));
    EXPECT_TRUE(thumbnailScrollView::cursorStripRects(1, 7, QSize(100, 50)).isEmpty());
}

namespace {

// Every paint of the scroll view and the widgets in it, in the scroll view's coordinates.
struct scrollViewPaints : QObject {
    QWidget* scrollView;
    QRegion painted;
    explicit scrollViewPaints(QWidget* view)
        : scrollView(view)
    {
        qApp->installEventFilter(this);
    }
    ~scrollViewPaints() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && (widget == scrollView || scrollView->isAncestorOf(widget)))
            painted += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(scrollView, QPoint(0, 0)));
        return false;
    }
};

// Every widget painted, with the region of each paint.
struct widgetPaints : QObject {
    QList<QWidget*> widgets;
    QList<std::pair<QWidget*, QRegion>> regions;
    widgetPaints() { qApp->installEventFilter(this); }
    ~widgetPaints() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget) {
            widgets.append(widget);
            regions.append({ widget, static_cast<QPaintEvent*>(event)->region() });
        }
        return false;
    }
};

// Paints now what is waiting to be painted.
void flushPaints(QWidget* window)
{
    tavrintest::processEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
}

// What the window shows, as its backing store holds it.
QImage shownPixels(QWidget* window)
{
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A button an earlier test left down would make every move a drag: a click on a spot that does
// nothing (the stand-in position bar) lets it go.
void releaseThePointer(const thumbnailsWindow& w)
{
    const QPoint spot = w.progressBar->geometry().center();
    QTest::mousePress(w.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, spot);
    QTest::mouseRelease(w.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, spot);
    tavrintest::processEvents();
}

// Moves the pointer to point in view and answers the cursor shown there: the first one set on the widget
// under the pointer or the views it lies in.
Qt::CursorShape cursorAfterMoveTo(QWidget* view, const QPoint& point)
{
    QWidget* window = view->window();
    const QPoint inWindow = view->mapTo(window, point);
    QTest::mouseMove(window, inWindow);
    tavrintest::processEvents();
    QWidget* under = window->childAt(inWindow);
    for (QWidget* widget = under ? under : window; widget; widget = widget->parentWidget()) {
        if (widget->testAttribute(Qt::WA_SetCursor))
            return widget->cursor().shape();
    }
    return Qt::ArrowCursor;
}

} // namespace

TEST(thumbnailsController, aBarScrollRepaintsOnlyTheBandItUncovers)
{
    for (const int shift : { 30, -45 }) {
        SCOPED_TRACE(shift);
        thumbnailsWindow w(200, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        w.settle();
        auto* scroll = w.controller->scrollView();
        // Nothing lies over the thumbnails while the scrollers are not used.
        EXPECT_TRUE(scroll->horizontalScroller()->isHidden());
        EXPECT_TRUE(scroll->verticalScroller()->isHidden());
        scroll->scrollToPoint(QPointF(2000, 0));
        w.settle();
        flushPaints(w.window.get());
        QRegion painted;
        {
            scrollViewPaints paints(scroll);
            scroll->scrollToPoint(QPointF(2000 + shift, 0));
            flushPaints(w.window.get());
            painted = paints.painted;
        }
        ASSERT_EQ(scroll->documentVisibleRect().x(), 2000 + shift);
        const QRect viewport = scroll->viewport()->geometry();
        const QRect band = shift > 0 ? QRect(viewport.right() + 1 - shift, viewport.top(), shift, viewport.height())
                                     : QRect(viewport.left(), viewport.top(), -shift, viewport.height());
        EXPECT_FALSE(painted.isEmpty());
        EXPECT_TRUE((painted - QRegion(band)).isEmpty())
            << "painted " << painted.boundingRect().x() << "," << painted.boundingRect().width();
        // The moved pixels show what a repaint of the whole strip shows.
        const QRect inWindow(scroll->mapTo(w.window.get(), QPoint(0, 0)), scroll->size());
        const QImage scrolled = shownPixels(w.window.get()).copy(inWindow);
        w.window->update();
        scroll->viewport()->update();
        for (QWidget* child : scroll->viewport()->findChildren<QWidget*>())
            child->update();
        flushPaints(w.window.get());
        EXPECT_EQ(scrolled, shownPixels(w.window.get()).copy(inWindow));
    }
}

// A page turn moves the selection between two shown cells: the strip's opaque background repaints their
// places with them over it, and nothing under the strip (the window here, the page area in the viewer) is
// drawn again.
TEST(thumbnailsController, aSelectionChangeRepaintsItsCellsOverTheStripAlone)
{
    for (const int style : { 0, 1 }) {
        SCOPED_TRACE(style);
        thumbnailsWindow w(40, style);
        // The page area: a view of its own under the thumbnails, as in the viewer.
        auto* page = new QWidget(w.window.get());
        page->setGeometry(w.window->rect());
        page->setAutoFillBackground(true);
        page->lower();
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        w.settle();
        QList<qint64> shown;
        for (platform::CollectionViewItem* cell : w.grid()->visibleItems()) {
            if (w.grid()->documentVisibleRect().contains(w.grid()->frameOfItem(cell->index())))
                shown.append(cell->index());
        }
        std::sort(shown.begin(), shown.end());
        ASSERT_GE(shown.size(), 3);
        const qint64 from = shown.at(1);
        const qint64 to = shown.at(2);
        w.grid()->setSelectionIndexPaths({ from });
        flushPaints(w.window.get());
        QWidget* strip = w.grid();
        QList<QWidget*> painted;
        QRegion cellsPainted;
        {
            widgetPaints paints;
            w.grid()->setSelectionIndexPaths({ to });
            flushPaints(w.window.get());
            painted = paints.widgets;
            for (const auto& [widget, region] : paints.regions) {
                if (qobject_cast<thumbnailDisplayView*>(widget))
                    cellsPainted += region.translated(widget->mapTo(strip, QPoint(0, 0)));
            }
        }
        EXPECT_TRUE(w.cell(to)->isSelected());
        EXPECT_FALSE(w.cell(from)->isSelected());
        // What lies under the strip is not drawn again, but under the grid's line alert, which lets it show
        // through: there the window repaints everything, the alert over the cells.
        EXPECT_EQ(painted.contains(page), style == 1);
        for (QWidget* widget : painted)
            EXPECT_TRUE(widget == strip || !widget->isAncestorOf(strip)) << widget->metaObject()->className();
        // Both cells' pictures are drawn again whole.
        for (const qint64 index : { from, to }) {
            const QWidget* picture = w.cell(index)->thumbDisplayView();
            const QRect place(picture->mapTo(strip, QPoint(0, 0)), picture->size());
            EXPECT_TRUE((QRegion(place) - cellsPainted).isEmpty()) << index;
        }
        // What shows is what a repaint of everything shows.
        const QRect inWindow(strip->mapTo(w.window.get(), QPoint(0, 0)), strip->size());
        const QImage moved = shownPixels(w.window.get()).copy(inWindow);
        w.window->update();
        for (QWidget* child : w.window->findChildren<QWidget*>())
            child->update();
        flushPaints(w.window.get());
        EXPECT_EQ(moved, shownPixels(w.window.get()).copy(inWindow));
    }
}

TEST(thumbnailsController, theResizeCursorShowsOverTheEdgeStrips)
{
    const struct {
        int style;
        int position;
    } cases[] = { { 0, 1 }, { 0, 0 }, { 1, 1 }, { 1, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " position " << c.position);
        thumbnailsWindow w(30, c.style, c.position);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        releaseThePointer(w);
        w.settle();
        auto* scroll = w.controller->scrollView();
        const QList<QRect> strips = scroll->cursorStripRects();
        ASSERT_FALSE(strips.isEmpty());
        for (const QRect& strip : strips) {
            EXPECT_EQ(cursorAfterMoveTo(scroll, strip.center()), Qt::SizeVerCursor);
            // No widget of its own: the thumbnails, or the line alert over them, lie under the strip.
            QWidget* under = w.window->childAt(scroll->mapTo(w.window.get(), strip.center()));
            EXPECT_TRUE(under == scroll->viewport() || scroll->viewport()->isAncestorOf(under)
                || (w.controller->alertCtr() && w.controller->alertCtr()->view()->isAncestorOf(under)));
            // One point inside, the cursor is the window's again.
            const QPoint inside = strip.center() + QPoint(0, strip.top() == 0 ? 1 : -1);
            EXPECT_EQ(cursorAfterMoveTo(scroll, inside), Qt::ArrowCursor);
        }
        EXPECT_EQ(cursorAfterMoveTo(scroll, scroll->rect().center()), Qt::ArrowCursor);
        // Leaving from the strip leaves no resize cursor behind.
        cursorAfterMoveTo(scroll, strips.first().center());
        EXPECT_EQ(cursorAfterMoveTo(w.progressBar, w.progressBar->rect().center()), Qt::ArrowCursor);
        EXPECT_FALSE(scroll->pointerContainer()->testAttribute(Qt::WA_SetCursor));
    }
}

TEST(thumbnailsController, scrollersShowOnUseAndAreHiddenOtherwise)
{
    const QString setting = QStringLiteral("thumbnailBarDisplayScroller");
    platform::UserDefaults::standard().setBool(false, setting);
    thumbnailsWindow w(200, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    releaseThePointer(w);
    QApplication::setActiveWindow(w.window.get());
    w.settle();
    auto* scroll = w.controller->scrollView();
    tavoScroller* scroller = scroll->horizontalScroller();
    const auto shown = [&] { return !scroller->isHidden() && scroller->alphaValue() == 1.0; };
    EXPECT_TRUE(scroller->isHidden());
    // Off, a move onto its place shows nothing.
    const QPoint onScroller = scroller->geometry().center();
    cursorAfterMoveTo(scroll, scroll->rect().center());
    cursorAfterMoveTo(scroll, onScroller);
    EXPECT_TRUE(scroller->isHidden());

    // Switched on, the bar's scroller shows; the vertical one has no use on the bar.
    platform::UserDefaults::standard().setBool(true, setting);
    EXPECT_TRUE(tavrintest::waitUntil(shown));
    EXPECT_TRUE(scroll->verticalScroller()->isHidden());
    // The pointer leaves it: it fades out and goes.
    cursorAfterMoveTo(scroll, scroll->rect().center());
    scroller->pointerExited();
    w.clock->advance(50);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return scroller->isHidden(); }));
    EXPECT_EQ(scroller->alphaValue(), 0.0);
    // A move onto its place brings it back, drawn over the thumbnails.
    const QRect inWindow(scroll->mapTo(w.window.get(), QPoint(0, 0)), scroll->size());
    flushPaints(w.window.get());
    const QImage without = shownPixels(w.window.get()).copy(inWindow);
    cursorAfterMoveTo(scroll, onScroller);
    EXPECT_TRUE(tavrintest::waitUntil(shown));
    flushPaints(w.window.get());
    const QImage with = shownPixels(w.window.get()).copy(inWindow);
    // Its knob is drawn over the thumbnails; nothing else changes.
    QRegion changed;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y))
                changed += QRect(x, y, 1, 1);
        }
    }
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE((changed - QRegion(scroller->geometry())).isEmpty());
    // A wheel step shows it too.
    scroller->setAlphaValue(0.0);
    EXPECT_TRUE(scroller->isHidden());
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_TRUE(shown());

    // Switched off, it is hidden at once.
    platform::UserDefaults::standard().setBool(false, setting);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return scroller->isHidden(); }));

    // On the grid both scrollers are in use.
    platform::UserDefaults::standard().setBool(true, setting);
    w.controller->setStyle(1);
    w.controller->changeStyle(1, false);
    w.controller->finishChangeStyleWithReset(false);
    w.settle();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !scroll->verticalScroller()->isHidden(); }));
    platform::UserDefaults::standard().setBool(false, setting);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return scroll->verticalScroller()->isHidden(); }));
}

TEST(thumbnailsController, lineAlertShowsUntilClosed)
{
    ensureSettings();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("alertThumbnailShortcutChangedInThumbnails"));
    {
        thumbnailsWindow w(5, 1);
        ASSERT_NE(w.controller->alertCtr(), nullptr);
        QWidget* bar = w.controller->alertCtr()->view();
        EXPECT_EQ(bar->geometry(), QRect(0, 0, w.controller->view()->width(), 21));
        // Switching to the bar removes it without storing anything.
        w.controller->removeAlert(QString());
        EXPECT_EQ(w.controller->alertCtr(), nullptr);
        EXPECT_TRUE(
            platform::UserDefaults::standard().boolForKey(QStringLiteral("alertThumbnailShortcutChangedInThumbnails")));
        w.controller->displayAlert();
        ASSERT_NE(w.controller->alertCtr(), nullptr);
        QTest::mouseClick(w.controller->alertCtr()->closeButton(), Qt::LeftButton);
        EXPECT_EQ(w.controller->alertCtr(), nullptr);
        EXPECT_FALSE(
            platform::UserDefaults::standard().boolForKey(QStringLiteral("alertThumbnailShortcutChangedInThumbnails")));
        w.controller->displayAlert();
        EXPECT_EQ(w.controller->alertCtr(), nullptr);
    }
    platform::UserDefaults::standard().setBool(true, QStringLiteral("alertThumbnailShortcutChangedInThumbnails"));
}

TEST(lineAlert, placementDelegateAndColours)
{
    QWidget target;
    target.resize(400, 300);
    target.show();
    lineAlertController alert;
    alert.addAlertToPosition(1, &target);
    EXPECT_EQ(alert.view()->geometry(), QRect(0, 279, 400, 21));
    target.resize(500, 200);
    EXPECT_EQ(alert.view()->geometry(), QRect(0, 179, 500, 21));
    lineAlertController top;
    top.addAlertToPosition(0, &target);
    EXPECT_EQ(top.view()->geometry(), QRect(0, 0, 500, 21));
    EXPECT_TRUE(lineAlertController::alertFrame(3, QSize(10, 10)).isNull());
    // No delegate: closing does nothing.
    alert.closeAlert();
    alert.displayAlert(QStringLiteral("x"));
    alert.displayAlert(QString());
    EXPECT_EQ(alert.alertField()->text(), QStringLiteral("x"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    EXPECT_EQ(lineAlertBox::fillColour(dark), QColor::fromRgbF(0.924f, 0.649f, 0.126f));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::Highlight, QColor(1, 2, 3));
    EXPECT_EQ(lineAlertBox::fillColour(light), QColor(1, 2, 3));
}

TEST(lineAlert, boxFillsInsideAOnePointOutline)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::PlaceholderText, QColor(10, 200, 30));
    const QRgb fill = lineAlertBox::fillColour(palette).rgb();
    const QRgb outline = QColor(10, 200, 30).rgb();
    for (const QSize size : { QSize(400, 21), QSize(7, 21), QSize(3, 3) }) {
        lineAlertBox box;
        box.setPalette(palette);
        box.resize(size);
        const QImage image = box.grab().toImage();
        ASSERT_EQ(image.size(), size);
        int wrong = 0;
        QPoint firstWrong(-1, -1);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool edge = x == 0 || y == 0 || x == size.width() - 1 || y == size.height() - 1;
                if (qRgb(qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y)))
                    != (edge ? outline : fill)) {
                    if (wrong++ == 0)
                        firstWrong = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << size.width() << "x" << size.height() << " first at " << firstWrong.x() << ","
                            << firstWrong.y();
    }
}

TEST(thumbnailsController, onlyDisplayedPagesAreQueuedAfterAFastScroll)
{
    thumbnailsWindow w(1000, 0);
    w.settle();
    platform::OperationQueue& queue = w.controller->makeThumbQueue();
    queue.setSuspended(true);
    auto* scroll = w.controller->scrollView();
    for (int x = 0; x < 100000; x += 2000) {
        scroll->scrollToPoint(QPointF(x, 0));
        w.controller->makeThumbnails();
    }
    QSet<ReadItem*> shown;
    for (qint64 index : w.grid()->indexPathsForVisibleItems())
        shown.insert(w.viewer.group->itemAtIndex(index).get());
    int live = 0;
    for (const auto& operation : queue.operations()) {
        if (operation->isCancelled())
            continue;
        ++live;
        auto* make = dynamic_cast<makeThumbnailsOperation*>(operation.get());
        ASSERT_NE(make, nullptr);
        EXPECT_TRUE(shown.contains(make->readItem().get()));
    }
    EXPECT_GT(live, 0);
    queue.cancelAllOperations();
    queue.setSuspended(false);
}

TEST(thumbnailsController, badInputIsHarmless)
{
    thumbnailsWindow w(20, 1);
    w.settle();
    // The document empties while shown.
    const auto page = w.viewer.group->itemAtIndex(3);
    w.viewer.group->pages.clear();
    w.controller->updateItem(page);
    w.controller->reload();
    w.settle();
    EXPECT_EQ(w.grid()->numberOfItems(), 0);
    // A page deleted between the notification and the reload is skipped.
    w.viewer.setPages(10);
    w.controller->reload();
    const auto doomed = w.viewer.group->itemAtIndex(2);
    w.controller->updateItem(doomed);
    w.viewer.group->pages.erase(w.viewer.group->pages.begin() + 2);
    QCoreApplication::processEvents();
    w.settle();
    w.viewer.size = std::numeric_limits<double>::quiet_NaN();
    w.grid()->invalidateLayout();
    EXPECT_EQ(w.grid()->frameOfItem(0).size(), QSizeF(236, 256));
}
