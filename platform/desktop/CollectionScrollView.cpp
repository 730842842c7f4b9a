/*
 * Scrolls and zooms one collection view, which serves as the viewport. Wheel steps, bar moves and
 * outside calls all end in scrollToPoint, which clamps the fractional m_offset, updates the bars,
 * has the collection view move its pixels and cells, and then emits boundsChanged. A resize first
 * lets the layout react, then pulls the offset back inside the content. During a pinch the zoom
 * steps only rescale a picture of the viewport; placing the cells is left to whoever handles
 * liveMagnifyEnded.
 */
#include "platform/desktop/CollectionScrollView.h"

#include "platform/desktop/CollectionView.h"
#include "platform/CollectionViewLayout.h"
#include "platform/desktop/NativeZoomGesture.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace platform {

CollectionScrollView::CollectionScrollView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(int(m_lineScroll));
    horizontalScrollBar()->setSingleStep(int(m_lineScroll));
    for (QScrollBar* bar : { verticalScrollBar(), horizontalScrollBar() }) {
        connect(bar, &QScrollBar::sliderPressed, this, [this] { setLiveScroll(true); });
        connect(bar, &QScrollBar::sliderReleased, this, [this] { setLiveScroll(false); });
    }
}

CollectionScrollView::~CollectionScrollView() = default;

void CollectionScrollView::setCollectionView(CollectionView* view)
{
    m_collectionView = view;
    setViewport(view);
    if (view) {
        view->attachScrollView(this);
        view->setAutoFillBackground(false);
    }
    updateContentSize();
}

CollectionView* CollectionScrollView::collectionView() const
{
    return m_collectionView;
}

QRectF CollectionScrollView::documentVisibleRect() const
{
    // Pixels divided by the magnification give document units: an 800 x 600 viewport at 0.5 shows
    // 1600 x 1200.
    const QSizeF size = QSizeF(viewport()->size()) / m_magnification;
    return QRectF(m_offset, size);
}

QSizeF CollectionScrollView::contentSize() const
{
    const CollectionViewLayout* layout = m_collectionView ? m_collectionView->collectionViewLayout() : nullptr;
    return layout ? layout->contentSize() : QSizeF();
}

QPointF CollectionScrollView::clamped(const QPointF& point) const
{
    const QSizeF content = contentSize();
    const QSizeF visible = documentVisibleRect().size();
    const double maxX = std::max(0.0, content.width() - visible.width());
    const double maxY = std::max(0.0, content.height() - visible.height());
    // std::clamp needs its bounds in order, which the max above ensures for content smaller than
    // the view. NaN or infinity becomes 0 and never reaches m_offset.
    auto clamp = [](double v, double high) { return std::isfinite(v) ? std::clamp(v, 0.0, high) : 0.0; };
    return QPointF(clamp(point.x(), maxX), clamp(point.y(), maxY));
}

void CollectionScrollView::scrollToPoint(const QPointF& point)
{
    const QPointF target = clamped(point);
    if (target == m_offset)
        return;
    // The offset must be in place before scrollContents, whose tile reads it back through
    // documentVisibleRect.
    m_offset = target;
    syncScrollBars();
    if (m_collectionView)
        m_collectionView->scrollContents(QPoint(int(std::lround(m_offset.x())), int(std::lround(m_offset.y()))));
    m_lastBounds = documentVisibleRect();
    Q_EMIT boundsChanged();
}

void CollectionScrollView::syncScrollBars()
{
    const QSizeF content = contentSize();
    const QSizeF visible = documentVisibleRect().size();
    // setRange and setValue can call scrollContentsBy, which would write the bars' whole numbers
    // back as the offset; the flag makes it return at once.
    m_syncingBars = true;
    QScrollBar* v = verticalScrollBar();
    // Rounded up so the bar can reach the end: 1000.4 of content in a view of 600 gives 0 to 401,
    // and clamped brings 401 back to 400.4.
    v->setRange(0, int(std::ceil(std::max(0.0, content.height() - visible.height()))));
    v->setPageStep(int(visible.height()));
    v->setValue(int(std::lround(m_offset.y())));
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, int(std::ceil(std::max(0.0, content.width() - visible.width()))));
    h->setPageStep(int(visible.width()));
    h->setValue(int(std::lround(m_offset.x())));
    m_syncingBars = false;
}

void CollectionScrollView::updateContentSize()
{
    syncScrollBars();
    const QPointF inside = clamped(m_offset);
    if (inside != m_offset)
        scrollToPoint(inside);
}

void CollectionScrollView::scrollContentsBy(int, int)
{
    if (m_syncingBars)
        return;
    // A scroll-bar drag or a wheel step on the bar: the bar's whole value is the new offset.
    QPointF target(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // A bar holds only whole numbers. If it still equals the rounded offset, this axis did not
    // move and keeps its fraction: with x at 40.4 and its bar at 40, a vertical drag leaves x at
    // 40.4.
    if (std::lround(m_offset.x()) == target.x())
        target.setX(m_offset.x());
    if (std::lround(m_offset.y()) == target.y())
        target.setY(m_offset.y());
    scrollToPoint(target);
}

void CollectionScrollView::setMagnification(double magnification)
{
    if (!std::isfinite(magnification))
        return;
    // The inner max keeps std::clamp's bounds in order when the minimum is set above the maximum;
    // the minimum then wins.
    magnification = std::clamp(magnification, m_minMagnification, std::max(m_minMagnification, m_maxMagnification));
    if (magnification == m_magnification)
        return;
    m_magnification = magnification;
    // While the pinch picture exists only it changes size: at 0.5, in an 800 x 600 viewport, it
    // shrinks to 400 x 300. No cell is placed and boundsChanged is not emitted.
    if (m_snapshot) {
        m_snapshot->resize((QSizeF(viewport()->size()) * m_magnification).toSize());
        return;
    }
    updateContentSize();
    if (m_collectionView)
        m_collectionView->tile();
    Q_EMIT boundsChanged();
}

void CollectionScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutForNewBounds(m_lastBounds, documentVisibleRect());
    // Read again, because an override of layoutForNewBounds may have scrolled.
    m_lastBounds = documentVisibleRect();
    updateContentSize();
    Q_EMIT frameChanged();
}

void CollectionScrollView::layoutForNewBounds(const QRectF& from, const QRectF& to)
{
    if (!m_collectionView)
        return;
    CollectionViewLayout* layout = m_collectionView->collectionViewLayout();
    if (layout && layout->shouldInvalidateForBoundsChange(from, to))
        layout->invalidate();
    // Needed even when the layout stays valid: a larger viewport uncovers items that have no cell
    // yet.
    m_collectionView->tile();
}

void CollectionScrollView::setLiveScroll(bool live)
{
    if (live == m_liveScroll)
        return;
    m_liveScroll = live;
    if (live)
        Q_EMIT liveScrollStarted();
    else
        Q_EMIT liveScrollEnded();
}

void CollectionScrollView::wheelEvent(QWheelEvent* event)
{
    // A touchpad gesture is one live scroll from its first touch to the end of its momentum.
    if (event->phase() == Qt::ScrollBegin)
        setLiveScroll(true);
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {
        // Pixels become document units: 30 pixels at 0.5 move the offset by 60. A positive delta
        // moves the content down or right, hence the minus.
        scrollToPoint(m_offset - QPointF(pixels) / m_magnification);
        event->accept();
    } else {
        const QPoint angle = event->angleDelta();
        // One notch (120) is three lines, as the platform's wheel scrolls.
        const double lines = 3.0;
        // With the default line of 40, a vertical delta of -120 gives a step of -120, which moves
        // the offset 120 down the document.
        const QPointF step(angle.x() / 120.0 * lines * m_lineScroll, angle.y() / 120.0 * lines * m_lineScroll);
        if (!step.isNull())
            scrollToPoint(m_offset - step);
        event->accept();
    }
    // Momentum keeps the gesture live; its own end (or the touch's, without momentum) ends it.
    if (event->phase() == Qt::ScrollMomentum)
        setLiveScroll(true);
    else if (event->phase() == Qt::ScrollEnd)
        setLiveScroll(false);
}

bool CollectionScrollView::event(QEvent* event)
{
    if (handleMagnifyGesture(event))
        return true;
    return QAbstractScrollArea::event(event);
}

bool CollectionScrollView::viewportEvent(QEvent* event)
{
    if (handleMagnifyGesture(event))
        return true;
    switch (event->type()) {
    // The collection view paints its own background and takes its own clicks; what it ignores
    // travels on to this scroll view and its parents as usual.
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
        // False lets the event go on to the collection view instead of being consumed here.
        return false;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

bool CollectionScrollView::handleMagnifyGesture(QEvent* event)
{
    if (!m_allowsMagnification)
        return false;
    const std::optional<NativeZoomStep> step = nativeZoomStep(event, m_magnification, m_liveMagnify);
    if (!step)
        return false;
    if (step->began) {
        // While the pinch lasts a picture of the viewport is scaled; the cells stay as they are.
        auto* snapshot = new QLabel(viewport());
        snapshot->setScaledContents(true);
        // The label is still hidden at this point, so the grab does not include it.
        snapshot->setPixmap(viewport()->grab());
        snapshot->setGeometry(QRect(QPoint(0, 0), viewport()->size()));
        snapshot->show();
        snapshot->raise();
        m_snapshot = snapshot;
        if (m_collectionView)
            m_collectionView->setIsLiveMagnification(true);
        Q_EMIT liveMagnifyStarted();
    }
    // m_snapshot is set before the first step and deleted after the last, so both only resize the
    // picture. Receivers of liveMagnifyEnded find the final value in magnification().
    setMagnification(step->magnification);
    if (step->ended) {
        // Deleting the label clears the QPointer, so later calls of setMagnification place the
        // cells again.
        delete m_snapshot.data();
        if (m_collectionView)
            m_collectionView->setIsLiveMagnification(false);
        Q_EMIT liveMagnifyEnded();
    }
    event->accept();
    return true;
}

} // namespace platform
