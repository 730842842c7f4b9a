/*
 * Holds either one centre page or a left and right page, and keeps the geometry, shadow, swipe
 * state and animation control for whichever is shown. Changing a page or the frame size marks the
 * image rectangles as out of date, and a later display update works from the new state.
 * m_isRenderSpread decides which pages count: the animation and path methods look at the left and
 * right pages when it is set and at the centre page otherwise. Geometry is kept unmagnified with y
 * pointing up, and is converted at the border to widget coordinates.
 */
#include "display/tavoPageView.h"

#include "display/displayViewerInterface.h"
#include "display/tavoScrollView.h"
#include "document/ReadItem.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

tavoPageView::tavoPageView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , m_frameSize(frame.size())
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    initialize();
    // The band follows each relayout, after the pass and never inside a paint.
    connect(this, &tavoPageView::drawingPassEnded, this, &tavoPageView::updateSelectionLayerWithResize,
        Qt::QueuedConnection);
}

tavoPageView::~tavoPageView()
{
    resetRenderItems();
    // The notification center outlives the view, so the observer has to be taken out by hand. A
    // frame already queued is caught by the guarded pointer in initialize.
    platform::NotificationCenter::defaultCenter().removeObserver(m_frameObserver);
}

// Meant to run once, from the constructor: a second run would register another observer and lose
// the handle of the first.
void tavoPageView::initialize()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    m_showPageSpacing = defaults.boolForKey(QStringLiteral("showSpacingBetweenPages"));
    // The spacing is stored as an integer or a float, whichever the user set; read as a float.
    const QVariant spacing = defaults.objectForKey(QStringLiteral("spacingBetweenPages"));
    // With spacing shown, a stored 20 gives 20 and no stored value gives 10; with spacing hidden
    // the result is 0 whatever is stored.
    if (!m_showPageSpacing)
        m_pageSpacing = 0;
    else
        m_pageSpacing = spacing.isValid() ? spacing.toFloat() : 10.0f;
    m_hasDropShadow = !m_flowViewItem;
    m_needsWaiting = false;
    // Guarded because the queued call may run after the view is gone. The test takes place on the
    // main thread, where widgets are destroyed, so the view cannot vanish between the test and the
    // call.
    QPointer<tavoPageView> self(this);
    m_frameObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("animationFrameWasUpdate"), nullptr, [self](const platform::Notification& note) {
            const QString path = note.userInfo().value(QStringLiteral("normalizedFullPath")).toString();
            // Frames may be announced from any thread: the view is reached on the main thread only.
            QMetaObject::invokeMethod(
                qApp,
                [self, path] {
                    if (self)
                        self->reflectUpdatedAnimationFrame(path);
                },
                Qt::QueuedConnection);
        });
}

displayViewerInterface* tavoPageView::viewer() const
{
    return displayViewerInterface::viewerOf(this);
}

tavoScrollView* tavoPageView::enclosingScrollView() const
{
    // The scroll view is expected exactly two levels up, with the clip widget between. Placed
    // anywhere else, the view finds none and magnification is 1.
    QWidget* clip = parentWidget();
    return clip ? qobject_cast<tavoScrollView*>(clip->parentWidget()) : nullptr;
}

double tavoPageView::magnification() const
{
    const tavoScrollView* scroll = enclosingScrollView();
    return scroll ? scroll->magnification() : 1.0;
}

void tavoPageView::setFrameSize(const QSizeF& size)
{
    // NaN, infinite, zero and negative lengths become 0, and larger ones are cut to the greatest
    // size Qt allows a widget. This happens before the comparison, so two different oversized
    // requests count as the same size.
    auto usable = [](double v) { return std::isfinite(v) && v > 0 ? std::min(v, double(QWIDGETSIZE_MAX)) : 0.0; };
    const QSizeF capped(usable(size.width()), usable(size.height()));
    if (capped == m_frameSize)
        return;
    m_frameSize = capped;
    m_wasMadeImageRects = false;
    // The widget is resized directly only outside a scroll view, where one unit of the frame is
    // one widget pixel.
    if (tavoScrollView* scroll = enclosingScrollView())
        scroll->reflectScrolledClipView();
    else
        resize(int(std::lround(capped.width())), int(std::lround(capped.height())));
    updateOpaquePainting();
}

QRectF tavoPageView::toWidgetRect(const QRectF& rect) const
{
    // Flips y and applies the magnification. With a frame height of 100 and magnification 2, the
    // rectangle (10, 20, 30, 40) has its top at 100 - 20 - 40 = 40 and becomes (20, 80, 60, 80).
    const double m = magnification();
    return QRectF(
        rect.x() * m, (m_frameSize.height() - rect.y() - rect.height()) * m, rect.width() * m, rect.height() * m);
}

QPointF tavoPageView::toViewPoint(const QPointF& widgetPoint) const
{
    const double m = magnification();
    return QPointF(widgetPoint.x() / m, m_frameSize.height() - widgetPoint.y() / m);
}

QRectF tavoPageView::toViewRect(const QRectF& widgetRect) const
{
    // The inverse of toWidgetRect. The lower widget edge becomes the origin: (20, 80, 60, 80) ends
    // at 160, so y is 100 - 160 / 2 = 20 and the result is (10, 20, 30, 40) again.
    const double m = magnification();
    return QRectF(widgetRect.x() / m, m_frameSize.height() - widgetRect.bottom() / m, widgetRect.width() / m,
        widgetRect.height() / m);
}

QList<QRectF> tavoPageView::shadowedRects() const
{
    if (!m_hasDropShadow || m_isSwipe)
        return {};
    // A spread casts one shadow around both pages, so a spacing gap between them stays clear.
    QRectF shown;
    // A spread casts a shadow only when both pages are there and both have been laid out.
    if (m_isRenderSpread) {
        if (m_leftItem && m_rightItem && !m_leftImageRect.isEmpty() && !m_rightImageRect.isEmpty())
            shown = currentImageRect();
    } else if (m_centerItem) {
        shown = m_centerImageRect;
    }
    if (shown.isEmpty())
        return {};
    return { shown };
}

void tavoPageView::setCenterItem(const std::shared_ptr<ReadItem>& item)
{
    // Clears the left and right pages as well, and drops the pictures even if the same page is set
    // again. Nothing is redrawn here; tavoFlowViewItem::setItem calls updateDisplay afterwards.
    resetRenderItems();
    m_centerItem = item;
    m_wasMadeImageRects = false;
}

void tavoPageView::setLeftItem(const std::shared_ptr<ReadItem>& item)
{
    // Setting the same page again keeps its pictures; only the rectangles are worked out anew. The
    // centre page is left alone.
    if (item != m_leftItem)
        dropPictures();
    m_leftItem = item;
    m_wasMadeImageRects = false;
}

void tavoPageView::setRightItem(const std::shared_ptr<ReadItem>& item)
{
    if (item != m_rightItem)
        dropPictures();
    m_rightItem = item;
    m_wasMadeImageRects = false;
}

void tavoPageView::resetRenderItems()
{
    m_centerItem.reset();
    m_leftItem.reset();
    m_rightItem.reset();
    dropPictures();
}

void tavoPageView::setCurrentZoomFactor(float factor)
{
    if (factor != m_currentZoomFactor)
        m_currentZoomFactor = factor;
}

void tavoPageView::setIsQualityDown(bool down)
{
    // tavoFlowViewItem::setItem passes the strip's state with each page, so an unchanged value
    // must not cost a redraw.
    if (down == m_isQualityDown)
        return;
    m_isQualityDown = down;
    updateDisplay();
}

void tavoPageView::setIsSwipe(bool swipe)
{
    if (swipe == m_isSwipe)
        return;
    // Set before the calls below, so that whatever they trigger sees the new state; shadowedRects,
    // for one, returns nothing during a swipe.
    m_isSwipe = swipe;
    tavoScrollView* scroll = enclosingScrollView();
    if (swipe) {
        if (scroll)
            scroll->setAllowsMagnification(false);
        // Swipe layers move over what lies under the view.
        updateOpaquePainting();
        update();
        return;
    }
    // The way back runs in order: the layers are reset, the page is displayed again, and only then
    // may the user magnify.
    resetSubLayers();
    updateDisplay();
    if (scroll)
        scroll->setAllowsMagnification(true);
}

// ---- animated pages ----
// Each shown page runs its own animation; the view starts, pauses and steps them, left page
// before right.

bool tavoPageView::isAnimationFile(const ReadItem* item)
{
    // A missing page counts as not animated, so callers can pass a null page without a test of
    // their own.
    return item && item->isAnimationFile();
}

QList<ReadItem*> tavoPageView::shownAnimationItems() const
{
    // The pointers are borrowed from the shared ones held by the view, so the list is for
    // immediate use and not for keeping across a change of pages.
    QList<ReadItem*> items;
    const QList<ReadItem*> shown = m_isRenderSpread ? QList<ReadItem*> { m_leftItem.get(), m_rightItem.get() }
                                                    : QList<ReadItem*> { m_centerItem.get() };
    for (ReadItem* item : shown) {
        if (isAnimationFile(item))
            items.append(item);
    }
    return items;
}

bool tavoPageView::containsAnimationGif() const
{
    return !shownAnimationItems().isEmpty();
}

void tavoPageView::startAnimationGif(ReadItem* item)
{
    if (isAnimationFile(item))
        item->startAnimation();
}

bool tavoPageView::isPausedAnimationItem(ReadItem* item) const
{
    // A still or missing page counts as paused. In a spread of one still and one playing page, the
    // playing one alone decides, and isPauseAnimationGif returns false.
    return !isAnimationFile(item) || item->isPaused();
}

bool tavoPageView::isPauseAnimationGif() const
{
    if (m_isRenderSpread)
        return isPausedAnimationItem(m_leftItem.get()) && isPausedAnimationItem(m_rightItem.get());
    return isPausedAnimationItem(m_centerItem.get());
}

void tavoPageView::setIsPauseAnimationGif(bool paused)
{
    updateItemIsPaused(paused);
}

void tavoPageView::updateItemIsPaused(bool paused)
{
    for (ReadItem* item : shownAnimationItems())
        item->setIsPaused(paused);
}

void tavoPageView::resumeAnimationGif()
{
    for (ReadItem* item : shownAnimationItems()) {
        // One paused page pauses all that are shown: if the left page plays and the right one is
        // paused, the left is resumed first and then paused together with the right.
        if (item->isPaused())
            setIsPauseAnimationGif(true);
        else
            item->resumeAnimation();
    }
}

void tavoPageView::moveAnimationGifFrame(int direction)
{
    // Paused first, or a running animation would move on from the frame just chosen. In a spread
    // both pages step together.
    setIsPauseAnimationGif(true);
    if (m_isRenderSpread) {
        doMoveFrame(m_leftItem.get(), direction);
        doMoveFrame(m_rightItem.get(), direction);
    } else {
        doMoveFrame(m_centerItem.get(), direction);
    }
    if (displayViewerInterface* v = viewer())
        v->updateLoupe(nullptr);
}

void tavoPageView::doMoveFrame(ReadItem* item, int direction)
{
    if (!isAnimationFile(item))
        return;
    if (direction == 0)
        item->moveBackwardFrame();
    else if (direction == 1)
        item->moveForwardFrame();
}

bool tavoPageView::isIncludedItemPath(const QString& path) const
{
    if (m_isRenderSpread)
        return (m_leftItem && m_leftItem->normalizedFullPath() == path)
            || (m_rightItem && m_rightItem->normalizedFullPath() == path);
    return m_centerItem && m_centerItem->normalizedFullPath() == path;
}

QRectF tavoPageView::animationFrameRect(const QString& path) const
{
    const auto frameRectOf = [&](const std::shared_ptr<ReadItem>& item, const QRectF& rect) {
        // Each frame has the canvas size of the ones before it, so the page keeps its place; a
        // page trimmed to its white borders may be cut differently frame by frame.
        if (!item || item->normalizedFullPath() != path || item->trimmingMargin() == trimmingModeWhiteBorders)
            return QRectF();
        return rect;
    };
    if (m_isRenderSpread) {
        const QRectF left = frameRectOf(m_leftItem, m_leftImageRect);
        const QRectF right = frameRectOf(m_rightItem, m_rightImageRect);
        // Both sides match when the two pages share a path, and the area then covers both. An
        // empty result tells the caller that no single rectangle will do.
        return left.isEmpty() ? right : right.isEmpty() ? left : left.united(right);
    }
    return frameRectOf(m_centerItem, m_centerImageRect);
}

void tavoPageView::reflectUpdatedAnimationFrame(const QString& path)
{
    if (!isIncludedItemPath(path))
        return;
    // Only the page's own rectangle changes with a new frame; anything else redraws all.
    const QRectF frame = animationFrameRect(path);
    // During a swipe, or without a usable rectangle, everything is redrawn. Otherwise the area is
    // rounded outwards, so partly covered pixels at the edges are repainted too: from 10.5 to 30.5
    // becomes 10 to 31.
    if (frame.isEmpty() || m_isSwipe)
        updateDisplay();
    else
        update(toWidgetRect(frame).toAlignedRect());
    if (displayViewerInterface* v = viewer())
        v->updateLoupe(nullptr);
}
