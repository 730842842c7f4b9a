/*
 * Checks the selection band from its style values up to its painted pixels and its behaviour on a
 * resize. The first case works on a bare selectionShape; the others show pages in a pageArea and
 * reach the band through the page view or its controller. Dashes are stopped before pixels or
 * repaints are examined, because a running dash would change the picture by itself. Boxes are
 * compared in the page view's own coordinates and converted with toWidgetRect or inWindow where
 * widget positions are needed.
 */
#include "display/selectionLayer.h"
#include "display/tavoPageView.h"
#include "document/imaging/drawController.h"

#include "displayTestSupport.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>

#include <gtest/gtest.h>

namespace {

// Records the regions a widget is asked to paint.
struct paintProbe : QObject {
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent*>(event)->region());
        // Returning false lets the paint go on to the widget, so the probe watches without
        // changing what is drawn.
        return false;
    }
};

void sendSelectionMouse(
    QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // A move passes NoButton with the left button still held, and a release passes the left button
    // with none held, as Qt reports a real drag.
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, {});
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

TEST(selectionLayer, toolkitStyleAndPath)
{
    selectionShape shape;
    drawController::setSelectionLayer(&shape);
    EXPECT_DOUBLE_EQ(shape.lineWidth, 2.0);
    EXPECT_EQ(shape.strokeColor, QColor(Qt::white));
    EXPECT_EQ(shape.fillColor.red(), 255);
    EXPECT_NEAR(shape.fillColor.alphaF(), 0.5, 0.01);
    // One dash and one gap add up to 15, the same as dashPhaseTo, so a phase that runs from 0 to
    // 15 ends on the pattern it began with and can repeat without a jump.
    EXPECT_EQ(shape.dashPattern, (QList<double> { 10, 5 }));
    EXPECT_DOUBLE_EQ(shape.dashPhaseTo, 15);
    EXPECT_DOUBLE_EQ(shape.dashPhaseSeconds, 0.75);
    drawController::displaySelection(&shape, QRectF(10, 20, 30, 40));
    EXPECT_EQ(shape.path.boundingRect(), QRectF(10, 20, 30, 40));
    // Both functions must accept a null shape; these calls have no result to compare and pass by
    // returning.
    drawController::setSelectionLayer(nullptr);
    drawController::displaySelection(nullptr, QRectF());
}

TEST(selectionLayer, framesWholePagesAndPaintsTheBand)
{
    displaytest::pageArea area(QSize(900, 600));
    area.showSpread(displaytest::makePage(QSize(400, 600), Qt::white, QStringLiteral("a.png")),
        displaytest::makePage(QSize(400, 600), Qt::white, QStringLiteral("b.png")));
    area.grab();
    tavoPageView* page = area.page();
    const QRectF l = page->leftImageRect();
    const QRectF r = page->rightImageRect();
    struct row {
        int position;
        QRectF box;
    };
    // Position 3 spans both pages, from the left page's left edge to the right page's right edge,
    // including any gap. The left height serves for both since the pages are equal in size.
    const row rows[] = { { 1, l }, { 2, r }, { 3, QRectF(l.x(), l.y(), r.right() - l.x(), l.height()) } };
    for (const row& rw : rows) {
        area.controller->displaySelectionAreaForCateogry(rw.position, 1);
        EXPECT_EQ(page->selectionBox(), rw.box) << rw.position;
        EXPECT_EQ(area.controller->cropBox(), rw.box);
    }
    ASSERT_NE(page->selectionLayerView(), nullptr);
    page->selectionLayerView()->setDashesRunning(false);
    const QImage shot = area.grab();
    // Half-clear red over the white pages.
    const QColor inside = shot.pixelColor(area.inWindow(l).center());
    // Half of white's green, 255, is about 128, so the limits 90 and 160 leave room for blending
    // differences, while red stays near 255 in both layers.
    EXPECT_GT(inside.red(), 240);
    EXPECT_LT(inside.green(), 160);
    EXPECT_GT(inside.green(), 90);

    // A zero-size box leaves the band as it was; hiding removes it.
    page->displaySelectionLayer(7);
    EXPECT_NE(page->selectionLayerView(), nullptr);
    area.controller->hideSelectionArea();
    EXPECT_EQ(page->selectionLayerView(), nullptr);
    EXPECT_TRUE(area.grab().pixelColor(area.inWindow(l).center()) == QColor(Qt::white));
}

TEST(selectionLayer, aDashStepRepaintsOnlyTheOutline)
{
    displaytest::pageArea area(QSize(600, 600));
    area.showSingle(displaytest::makePage(QSize(400, 600), Qt::white));
    area.grab();
    tavoPageView* page = area.page();
    page->displaySelectionLayer(0);
    selectionLayer* layer = page->selectionLayerView();
    ASSERT_NE(layer, nullptr);
    layer->setDashesRunning(false);
    area.grab();
    paintProbe probe;
    // The probe goes in after the grab, so the band's first full paint is not recorded as part of
    // the dash step.
    layer->installEventFilter(&probe);
    layer->setDashPhase(7);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !probe.regions.isEmpty(); }));
    const QRect band = layer->outlineBand();
    // For a 400 x 600 box this gives 380 x 580, and the quarter taken off each side below leaves
    // 190 x 290 in the middle. That second check is needed because the band is a plain rectangle
    // that encloses the middle too, so a full repaint would pass the first.
    const QRect inner = page->toWidgetRect(page->selectionBox()).toAlignedRect().adjusted(10, 10, -10, -10);
    for (const QRegion& region : probe.regions) {
        EXPECT_TRUE(band.contains(region.boundingRect()));
        // The middle of the box is not repainted by a dash step.
        EXPECT_FALSE(region.intersects(
            inner.adjusted(inner.width() / 4, inner.height() / 4, -inner.width() / 4, -inner.height() / 4)));
    }
}

TEST(selectionLayer, aDraggedBandFollowsAResize)
{
    displaytest::pageArea area(QSize(600, 600));
    area.viewer.sharing = true;
    area.showSingle(displaytest::makePage(QSize(400, 600), Qt::white));
    area.grab();
    tavoPageView* page = area.page();
    page->setIsSelecting(true);
    const QRectF pageRect = page->currentImageRect();
    const QPoint from = page->toWidgetRect(pageRect).center().toPoint();
    sendSelectionMouse(page, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendSelectionMouse(page, QEvent::MouseMove, from + QPoint(60, 40), Qt::NoButton, Qt::LeftButton);
    sendSelectionMouse(page, QEvent::MouseButtonRelease, from + QPoint(60, 40), Qt::LeftButton, Qt::NoButton);
    const QRectF before = page->selectionBox();
    ASSERT_FALSE(before.isEmpty());
    const float zoomBefore = page->currentZoomFactor();
    // Dividing by the zoom turns the offset into page units, which should stay the same when the
    // page is scaled.
    const QPointF relative = (before.topLeft() - pageRect.topLeft()) / zoomBefore;

    area.window->resize(900, 900);
    area.controller->view()->resize(900, 900);
    // Waits for both the zoom and the box to change, so the box is not compared while it still
    // belongs to the old zoom.
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        tavrintest::processEvents();
        return page->currentZoomFactor() != zoomBefore && page->selectionBox() != before;
    }));
    // The box scales with the page: if the zoom went from 1 to 1.5, a 60 x 40 drag would become 90
    // x 60. The tolerance of 1 allows for rounding.
    const float k = page->currentZoomFactor() / zoomBefore;
    const QRectF after = page->selectionBox();
    EXPECT_NEAR(after.width(), before.width() * k, 1);
    EXPECT_NEAR(after.height(), before.height() * k, 1);
    const QPointF relativeAfter = (after.topLeft() - page->currentImageRect().topLeft()) / page->currentZoomFactor();
    EXPECT_NEAR(relativeAfter.x(), relative.x(), 1);
    EXPECT_NEAR(relativeAfter.y(), relative.y(), 1);
}
