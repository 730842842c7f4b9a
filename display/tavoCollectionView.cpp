/*
 * Paints the backdrop and shadows behind the strip's cells, keeps a selection box over them, and
 * reads the left button as one of three gestures: drawing the box, scrolling by hand or dragging a
 * page out. A press starts two timers: the shorter one turns on hand scrolling, the longer one
 * starts the page drag, and a mouse move cancels the drag. The box is held in document coordinates
 * and mapped to the widget when the rubber band is placed. The timers use the controller's clock,
 * so setFlowViewCtr builds them anew on each call.
 */
#include "display/tavoCollectionView.h"

#include "display/displayViewerInterface.h"
#include "display/flowPageEvent.h"
#include "display/pageShadow.h"
#include "display/tavoCollectionFlow.h"
#include "display/tavoFlowViewController.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/desktop/CollectionScrollView.h"
#include "platform/desktop/CollectionViewItem.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRubberBand>

#include <algorithm>
#include <cmath>

namespace {

constexpr int selectionCategoryAccessory = 2;

// Narrows to 32 bits so that the edges compared in the box arithmetic have the same precision.
float selectionFloat(double value)
{
    return float(value);
}

} // namespace

tavoCollectionView::tavoCollectionView(QWidget* parent)
    : platform::CollectionView(parent)
{
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole exposed
    // region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive just while a button is down, so mouseMoveEvent can treat a
    // move as part of a press.
    setMouseTracking(false);
    // A layout pass can change the strip's size, so a box on show is scaled to the new one
    // afterwards.
    connect(this, &platform::CollectionView::layoutPassEnded, this, [this] {
        if (m_selectionLayer)
            updateSelectionLayerWithResize();
    });
    // A null controller still builds the three timers, on the system clock; the mouse handlers use
    // m_heldDownTimer and m_draggingTimer without testing them.
    setFlowViewCtr(nullptr);
}

tavoCollectionView::~tavoCollectionView()
{
    stopDraggingItem();
    delete m_selectionLayer.data();
}

tavoFlowViewController* tavoCollectionView::flowViewCtr() const
{
    return m_flowViewCtr;
}

void tavoCollectionView::setFlowViewCtr(tavoFlowViewController* controller)
{
    // The controller must be stored before clock() is called, because clock() picks the time
    // source from it.
    m_flowViewCtr = controller;
    const std::shared_ptr<platform::Clock> timers = clock();
    QPointer<tavoCollectionView> self(this);
    m_bringToFront = std::make_unique<platform::Coalescer>(
        [self] {
            if (self)
                self->bringSelectionLayerToFront();
        },
        bringToFrontDelaySeconds, timers);
    m_heldDownTimer = std::make_unique<platform::Coalescer>(
        [self] {
            if (self)
                self->checkMouseIsHeldDown();
        },
        autoscrollDelaySeconds, timers);
    // This fires 0.35 s after the press, when the 0.2 s check has already turned hand scrolling
    // on, so that mode is ended once the drag returns.
    m_draggingTimer = std::make_unique<platform::Coalescer>(
        [self] {
            if (!self)
                return;
            // The drag runs to its end inside this call; the view may be gone afterwards.
            self->startDraggingWithEvent(self->m_pressPoint);
            if (self)
                self->stopAutoscroll();
        },
        draggingDelaySeconds, timers);
}

std::shared_ptr<platform::Clock> tavoCollectionView::clock() const
{
    return m_flowViewCtr ? m_flowViewCtr->sharedClock() : platform::Clock::system();
}

QRectF tavoCollectionView::stripFrame() const
{
    // Without a layout the widget's own size stands in for the strip's.
    const platform::CollectionViewLayout* layout = collectionViewLayout();
    return QRectF(QPointF(0, 0), layout ? layout->contentSize() : QSizeF(size()));
}

// ---- drawing ----

void tavoCollectionView::paintEvent(QPaintEvent* event)
{
    // The page area's soft shadow behind every cell; the cells paint over their own frames.
    QList<QRectF> frames;
    for (platform::CollectionViewItem* cell : visibleItems()) {
        if (const QWidget* view = cell->view())
            frames.append(QRectF(view->geometry()));
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // The background goes down first because the shadow is painted over it; the other order would
    // wipe the shadow out.
    for (const QRect& r : event->region())
        painter.fillRect(r, m_backgroundColor);
    pageShadow::paint(painter, event->region(), frames, devicePixelRatioF());
}

// ---- selection box ----

void tavoCollectionView::setBackgroundColor(const QColor& colour)
{
    if (colour == m_backgroundColor)
        return;
    m_backgroundColor = colour;
    update();
}

bool tavoCollectionView::hasSelectionLayer() const
{
    return !m_selectionLayer.isNull();
}

QWidget* tavoCollectionView::selectionLayer() const
{
    return m_selectionLayer;
}

void tavoCollectionView::displaySelectionLayerAtItemIndex(qint64 index, int category)
{
    const auto* flow = dynamic_cast<const tavoCollectionFlow*>(collectionViewLayout());
    m_selectionBox = flow ? flow->frameAtIndex(index) : QRectF();
    processDisplaySelectionLayerForCategory(category);
}

void tavoCollectionView::displaySelectionLayerFromStartItemIndex(qint64 start, qint64 end, int category)
{
    const auto* flow = dynamic_cast<const tavoCollectionFlow*>(collectionViewLayout());
    // The union covers the pages between the two ends and does not depend on their order: frames
    // at y 100 to 200 and 320 to 420 give a box from 100 to 420.
    m_selectionBox = flow ? flow->frameAtIndex(start).united(flow->frameAtIndex(end)) : QRectF();
    processDisplaySelectionLayerForCategory(category);
}

void tavoCollectionView::processDisplaySelectionLayerForCategory(int category)
{
    // Other categories leave the mode as it was; hideSelectionLayer or setIsSelecting turns it
    // off.
    if (category == selectionCategoryAccessory)
        m_isSelecting = true;
    doDisplaySelectionLayer();
}

void tavoCollectionView::doDisplaySelectionLayer()
{
    // An empty box neither creates, moves nor hides the band; removing it is the work of
    // hideSelectionLayer.
    if (m_selectionBox.width() > 0 && m_selectionBox.height() > 0) {
        if (!m_selectionLayer) {
            m_selectionLayer = new QRubberBand(QRubberBand::Rectangle, this);
            // The strip size at the band's creation is the base from which resizeSelectionBox
            // works out its first ratio.
            m_lastSize = stripFrame().size();
        }
        // toAlignedRect rounds outwards, so the band covers the whole box: edges at 10.4 and 20.2
        // become 10 and 21.
        m_selectionLayer->setGeometry(widgetRect(m_selectionBox).toAlignedRect());
        m_selectionLayer->show();
    }
    // Raised a moment later, above cells made meanwhile.
    if (m_bringToFront)
        m_bringToFront->restart();
}

void tavoCollectionView::updateLastSelectionLayer()
{
    doDisplaySelectionLayer();
}

void tavoCollectionView::hideSelectionLayer()
{
    m_isSelecting = false;
    // Deleting the band clears the guarded pointer, so the next display makes a new one.
    // m_selectionBox is kept, which lets updateLastSelectionLayer bring the same box back.
    delete m_selectionLayer.data();
}

void tavoCollectionView::bringSelectionLayerToFront()
{
    if (m_selectionLayer)
        m_selectionLayer->raise();
}

// The start may lie on any side of the end. In a frame of 100 by 60 at the origin, a drag from
// (50, 30) to (-20, 90) has its left edge raised from -20 to 0 and its height cut from 60 to 30,
// giving (0, 30, 50, 30).
QRectF tavoCollectionView::selectionRectFromPoints(const QPointF& start, const QPointF& end, const QRectF& frame)
{
    const float frameLeft = selectionFloat(frame.left());
    const float frameTop = selectionFloat(frame.top());
    const float frameRight = selectionFloat(frame.right());
    const float frameBottom = selectionFloat(frame.bottom());
    const float left = std::min(std::max(selectionFloat(std::min(start.x(), end.x())), frameLeft), frameRight);
    const float top = std::min(std::max(selectionFloat(std::min(start.y(), end.y())), frameTop), frameBottom);
    // The width is taken from the clamped left edge, so the part of the drag outside the frame is
    // not counted: 50 in the example above, not 70.
    float width = std::fabs(selectionFloat(std::max(start.x(), end.x())) - left);
    float height = std::fabs(selectionFloat(std::max(start.y(), end.y())) - top);
    if (left + width > frameRight)
        width = frameRight - left;
    if (top + height > frameBottom)
        height = frameBottom - top;
    return QRectF(left, top, width, height);
}

void tavoCollectionView::resizeSelectionBox()
{
    // An empty last size would make the ratios below divide by zero.
    if (m_selectionBox.isEmpty() || m_lastSize.isEmpty())
        return;
    const QSizeF frame = stripFrame().size();
    const float rw = selectionFloat(frame.width() / m_lastSize.width());
    const float rh = selectionFloat(frame.height() / m_lastSize.height());
    // Position and size scale together, so the box stays over the same part of the strip: when 800
    // by 4000 shrinks to 400 by 2000, a box at (0, 1000) of 800 by 500 moves to (0, 500) with 400
    // by 250.
    m_selectionBox = QRectF(m_selectionBox.x() * rw, m_selectionBox.y() * rh,
        std::min(m_selectionBox.width() * rw, frame.width()), std::min(m_selectionBox.height() * rh, frame.height()));
    // The new size becomes the base; without this the next layout pass would apply the same ratio
    // again.
    m_lastSize = frame;
}

void tavoCollectionView::updateSelectionLayerWithResize()
{
    resizeSelectionBox();
    doDisplaySelectionLayer();
}

QImage tavoCollectionView::getImageFromSelectionBox()
{
    return getImageInRect(m_selectionBox);
}

QImage tavoCollectionView::getImageInRect(const QRectF& rect)
{
    // The band is a child widget and would show up in the grabbed picture, so it goes first.
    hideSelectionLayer();
    QImage result;
    // Just the part of the rectangle inside the widget can be grabbed; with no overlap the result
    // stays null, as it does when the JPEG cannot be written.
    const QRect area = widgetRect(rect).toAlignedRect().intersected(this->rect());
    if (!area.isEmpty()) {
        const QImage picture = grab(area).toImage();
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(int(std::lround(jpegQuality * 100)));
        if (writer.write(picture))
            result = QImage::fromData(data, "jpeg");
    }
    // Hiding the band also ended selecting, so the mode is turned on here and the band is redrawn
    // from m_selectionBox, which need not be the rectangle that was grabbed.
    m_isSelecting = true;
    updateLastSelectionLayer();
    return result;
}

// ---- mouse ----

void tavoCollectionView::setCurrentEventToScrollPoint(const QPointF& point)
{
    // This has to run before the scroll, since the target is compared with the present top. A
    // target equal to the top counts as backward.
    const std::shared_ptr<readItemSourceGroupInterface> group = m_flowViewCtr ? m_flowViewCtr->readGroup() : nullptr;
    if (group)
        group->setCurrentEvent(
            point.y() > documentVisibleRect().y() ? flowPageEventScrollForward : flowPageEventScrollBackward);
}

void tavoCollectionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mouseIsHeldDown = true;
    displayViewerInterface* viewer = m_flowViewCtr ? m_flowViewCtr->viewer() : nullptr;
    const QPointF point = documentPoint(event->position());
    // While a box is being drawn neither timer is started, so a slow drag cannot turn into hand
    // scrolling or a page drag.
    if (viewer && (viewer->isSharing() || viewer->isGenerateIcon()) && m_isSelecting) {
        m_selectStartPoint = point;
        m_selectedArea = QRectF();
        m_isMouseSelecting = true;
        event->accept();
        return;
    }
    if (viewer && viewer->hasThumbnails()) {
        // The thumbnails' rectangle is in window coordinates, so the press is mapped there before
        // the test.
        const QPointF inWindow = mapTo(window(), event->position());
        if (viewer->thumbnailsRect().contains(inWindow)) {
            event->ignore();
            return;
        }
    }
    m_pressPoint = point;
    // Screen coordinates are kept because the strip slides under the pointer while scrolling,
    // which would distort a distance measured in its own coordinates.
    m_lastDragPoint = event->globalPosition();
    m_heldDownTimer->restart();
    m_draggingTimer->restart();
    event->accept();
}

void tavoCollectionView::mouseMoveEvent(QMouseEvent* event)
{
    // Moving the mouse drops the pending page drag, so a page is dragged out just when the pointer
    // has rested for the full delay.
    stopDraggingItem();
    if (m_isMouseSelecting) {
        m_selectedArea = selectionRectFromPoints(m_selectStartPoint, documentPoint(event->position()), stripFrame());
        m_selectionBox = m_selectedArea;
        doDisplaySelectionLayer();
        event->accept();
        return;
    }
    if (m_isAutoscroll) {
        const double dy = event->globalPosition().y() - m_lastDragPoint.y();
        m_lastDragPoint = event->globalPosition();
        const QPointF origin = documentVisibleRect().topLeft();
        // The page follows the hand: the pointer moving up by 30 gives dy -30, and a top of 500
        // becomes 530, which counts as forward.
        const QPointF target(origin.x(), origin.y() - double(selectionFloat(dy)));
        setCurrentEventToScrollPoint(target);
        if (platform::CollectionScrollView* scroll = enclosingScrollView())
            scroll->scrollToPoint(target);
        event->accept();
        return;
    }
    // A move before the 0.2 s check leaves that timer running, so hand scrolling can still begin
    // later in the same press.
    event->ignore();
}

void tavoCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    stopDraggingItem();
    // A click shorter than the delay must not turn on hand scrolling after the button is up.
    m_heldDownTimer->cancel();
    m_mouseIsHeldDown = false;
    if (m_isMouseSelecting) {
        m_isMouseSelecting = false;
        event->accept();
        return;
    }
    event->ignore();
    stopAutoscroll();
}

void tavoCollectionView::checkMouseIsHeldDown()
{
    if (!m_mouseIsHeldDown)
        return;
    m_isAutoscroll = true;
    setCursor(Qt::ClosedHandCursor);
}

void tavoCollectionView::stopAutoscroll()
{
    m_isAutoscroll = false;
    unsetCursor();
}

void tavoCollectionView::startDraggingWithEvent(const QPointF& documentPoint)
{
    const qint64 index = indexAtPoint(documentPoint);
    // A press that hits no page has nothing to drag.
    if (index < 0)
        return;
    if (displayViewerInterface* viewer = m_flowViewCtr ? m_flowViewCtr->viewer() : nullptr)
        viewer->startDraggingAtView(this, documentPoint, index);
}

void tavoCollectionView::stopDraggingItem()
{
    if (m_draggingTimer)
        m_draggingTimer->cancel();
}

// ---- collectionViewAccess ----

platform::IndexSet tavoCollectionView::displayedIndexes() const
{
    platform::IndexSet set;
    for (qint64 index : indexPathsForVisibleItems())
        set.addIndex(index);
    return set;
}

platform::IndexSet tavoCollectionView::visibleIndexes() const
{
    return displayedIndexes();
}

void tavoCollectionView::scrollToItem(qint64 index, collectionViewAccess::scrollPosition position)
{
    switch (position) {
    case collectionViewAccess::scrollTop:
        platform::CollectionView::scrollToItem(index, platform::CollectionView::scrollTop);
        break;
    case collectionViewAccess::scrollCentre:
        platform::CollectionView::scrollToItem(index, platform::CollectionView::scrollCentred);
        break;
    case collectionViewAccess::scrollBottom:
        platform::CollectionView::scrollToItem(index, platform::CollectionView::scrollBottom);
        break;
    // Positions without a counterpart here fall back to the nearest placement.
    default:
        platform::CollectionView::scrollToItem(index, platform::CollectionView::scrollNearest);
        break;
    }
}
