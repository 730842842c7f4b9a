// Pointer, click, drag, wheel and swipe input of the viewer's main view.
#include "viewer/tavoMainView.h"

#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/SwipeTracker.h"
#include "viewer/viewerController.h"

#include <QApplication>
#include <QChildEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The sizes a handle drag may give the thumbnails and the position bar.
constexpr double thumbnailSizeMin = 100;
constexpr double thumbnailSizeMax = 512;
constexpr double progressBarHeightMin = 6;
constexpr double progressBarHeightMax = 30;
// Vertical distance a drag on the page must cover to show or hide the thumbnails.
constexpr double dragToggleDistance = 100;
// Delays after a resize ends, after a swipe completes and after a context menu closed.
constexpr qint64 resizeEndDelayMs = 10;
constexpr qint64 swipeEndDelayMs = 50;
constexpr qint64 contextMenuEndDelayMs = 50;

// A rectangle of this view between Qt's coordinates (origin top left) and y-up ones (origin bottom
// left); the conversion is its own inverse.
QRectF flipped(const QRectF& rect, double height)
{
    // An empty rectangle must stay empty through both flips: the handle built from it has no
    // width, so the second flip gives a null rectangle again, and no point counts as inside an
    // unavailable border.
    if (rect.isEmpty())
        return {};
    // In a view 600 high, a rectangle at y 500 with height 100 goes to y 0, and flipping that
    // gives 600 - 0 - 100 = 500 again.
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

// The pipette cursors of black- and white-point picking: a dropper pointing at its hot spot (1, 15).
QCursor pipetteCursor(bool black)
{
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = black ? Qt::black : Qt::white;
    const QColor edge = black ? Qt::white : Qt::black;
    // The wider stroke in the contrasting colour goes first; the 1.5 wide ink line over it leaves
    // 0.75 showing on each side, so the dropper stands out on light and dark pages alike.
    painter.setPen(QPen(edge, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(1.5, 14.5), QPointF(11, 5));
    painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(1.5, 14.5), QPointF(11, 5));
    painter.setPen(QPen(edge, 1));
    painter.setBrush(ink);
    painter.drawEllipse(QRectF(9.5, 0.5, 6, 6));
    // The painter is still in scope here, so it is ended by hand before the cursor takes the
    // pixmap.
    painter.end();
    return QCursor(image, 1, 15);
}

} // namespace

// Defined here because the header only forward-declares SwipeTracker, and the unique_ptr holding
// it needs the complete type to delete it.
tavoMainView::~tavoMainView() = default;

// ---- Swipe state and modifier-driven flags ----

void tavoMainView::setIsSwipeAnimated(bool value)
{
    viewerController* v = viewer();
    if (v && v->currentDisplayViewCategory() == 1)
        return;
    if (value == m_isSwipeAnimated)
        return;
    m_isSwipeAnimated = value;
    if (v)
        v->validateToolbar();
}

// Runs step once after ms on the viewer's timer clock, or on the system clock without one. The
// timer may outlive the view: the QPointer then drops the step. A step gets the view as its
// argument instead of capturing it, and has to ask for the viewer again, since that may be gone by
// then.
void tavoMainView::afterDelay(qint64 ms, std::function<void(tavoMainView&)> step)
{
    viewerController* v = viewer();
    const std::shared_ptr<platform::Clock> clock = v && v->timerClock() ? v->timerClock() : platform::Clock::system();
    QPointer<tavoMainView> self(this);
    clock->startTimer(ms, [self, step = std::move(step)] {
        if (self)
            step(*self);
    });
}

void tavoMainView::processCompletionGestureSwipe()
{
    // The gesture counts as completed at once, but m_isSwipeAnimated stays set for the delay.
    // Until it clears, wheelEvent starts no new swipe or wheel turn and mouseReleaseEvent turns no
    // page.
    m_isTogglePreview = false;
    m_gestureAnimationIsCompleted = true;
    afterDelay(swipeEndDelayMs, [](tavoMainView& view) {
        view.updateCursorRects();
        view.setIsSwipeAnimated(false);
    });
}

void tavoMainView::watchContextMenu(QMenu* menu)
{
    // The property remembers which view watches the menu, so a second call for the same menu does
    // not connect its signals twice.
    if (!menu || menu->property("tavoWatchedByMainView").value<QObject*>() == this)
        return;
    menu->setProperty("tavoWatchedByMainView", QVariant::fromValue<QObject*>(this));
    connect(menu, &QMenu::aboutToShow, this, [this] { m_isDisplayContextualMenu = true; });
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // The click that closed the menu must not turn a page.
        afterDelay(contextMenuEndDelayMs, [](tavoMainView& view) { view.m_isDisplayContextualMenu = false; });
    });
}

// ---- Handles ----

QRectF tavoMainView::thumbnailsHandle(const QRectF& thumbnails, int position)
{
    // In y-up coordinates an area at the top faces the page with its lower edge, one at the bottom
    // with its upper edge. The band reaches 5 to either side of that edge: an area from 0 to 100
    // at the bottom gets the band 95 to 105.
    if (position == 0)
        return QRectF(thumbnails.x(), thumbnails.y() - 5, thumbnails.width(), 10);
    if (position == 1)
        return QRectF(thumbnails.x(), thumbnails.y() + thumbnails.height() - 5, thumbnails.width(), 10);
    return {};
}

QRectF tavoMainView::progressBarHandle(const QRectF& bar, int position)
{
    // This band lies almost wholly outside the bar, 5 beyond the edge and 1 inside, so presses on
    // the bar itself still reach the bar. A bottom bar from 0 to 20 gets the band 19 to 25.
    if (position == 0)
        return QRectF(bar.x(), bar.y() - 5, bar.width(), 6);
    if (position == 1)
        return QRectF(bar.x(), bar.y() + bar.height() - 1, bar.width(), 6);
    return {};
}

double tavoMainView::convertDeltaYByPosition(double deltaY, int position)
{
    // An area at the bottom grows when the pointer moves up, which is a negative delta in Qt's
    // coordinates, so the sign turns. A position other than 0 or 1 gives no growth at all.
    if (position == 1)
        return -deltaY;
    if (position == 0)
        return deltaY;
    return 0;
}

double tavoMainView::resizedValue(double current, double delta, double low, double high, bool pointerInHandle)
{
    // With a limit of 512, a current size of 512 and a delta of -10, the result stays 512 while
    // the pointer is off the handle and becomes 502 once it is on it. From 505 a delta of 20 is
    // clamped to 512.
    const double wanted = current + delta;
    // Past a limit the pointer has left the border behind: the area follows again only once the
    // pointer is back over it.
    if (!pointerInHandle && ((current >= high && wanted < high) || (current <= low && wanted > low)))
        return current;
    return std::clamp(wanted, low, high);
}

QRectF tavoMainView::getResizableBoundsOfThumbnails() const
{
    viewerController* v = viewer();
    if (!v || !v->hasThumbnails())
        return {};
    // The viewer gives its areas in window coordinates.
    const QRectF inView = v->thumbnailsRect().translated(mapFrom(window(), QPoint(0, 0)));
    // The handle is worked out in y-up coordinates and turned back. In a view 600 high, thumbnails
    // from 500 to 600 at the bottom become 0 to 100, their band 95 to 105, and the result 495 to
    // 505, around the area's top edge.
    return flipped(thumbnailsHandle(flipped(inView, height()), v->progressBarPosition()), height());
}

QRectF tavoMainView::getResizableBoundsOfProgressBar() const
{
    viewerController* v = viewer();
    if (!v || !v->isDisplayProgressBar())
        return {};
    const QRectF inView = v->progressBarFrame().translated(mapFrom(window(), QPoint(0, 0)));
    // The same two flips as for the thumbnails: a bar from 580 to 600 at the bottom of a view 600
    // high gives a border from 575 to 581.
    return flipped(progressBarHandle(flipped(inView, height()), v->progressBarPosition()), height());
}

// ---- Cursors ----

tavoMainView::cursorKind tavoMainView::cursorKindAt(const cursorState& state, const QPointF& point)
{
    // The order of the tests is the priority. Modes that hold for the whole view come before the
    // borders, which depend on the point, and autoscroll comes last.
    if (state.loupe)
        return cursorKind::crosshair;
    // A running resize keeps its cursor wherever the pointer is, because at a size limit the
    // pointer can leave the border while the button is still down.
    if (state.resizing)
        return cursorKind::resizeUpDown;
    if (state.sharingOrIcon)
        return cursorKind::crosshair;
    if (state.blackPoint)
        return cursorKind::pipetteBlack;
    if (state.whitePoint)
        return cursorKind::pipetteWhite;
    // A border that is unavailable is an empty rectangle, which contains no point, so it needs no
    // test of its own.
    if (state.thumbnailsHandle.contains(point) || state.progressBarHandle.contains(point))
        return cursorKind::resizeUpDown;
    return state.autoscroll ? cursorKind::closedHand : cursorKind::arrow;
}

QCursor tavoMainView::cursorOfKind(cursorKind kind)
{
    switch (kind) {
    case cursorKind::crosshair:
        return QCursor(Qt::CrossCursor);
    case cursorKind::resizeUpDown:
        return QCursor(Qt::SizeVerCursor);
    case cursorKind::pipetteBlack:
        return pipetteCursor(true);
    case cursorKind::pipetteWhite:
        return pipetteCursor(false);
    case cursorKind::closedHand:
        return QCursor(Qt::ClosedHandCursor);
    case cursorKind::arrow:
        break;
    }
    return QCursor(Qt::ArrowCursor);
}

tavoMainView::cursorState tavoMainView::currentCursorState() const
{
    cursorState state;
    // Taken from this view's own flags, so it is valid even when there is no viewer and the other
    // fields keep their defaults.
    state.resizing = m_isResizeThumbnails || m_isResizeProgressBar;
    viewerController* v = viewer();
    if (!v)
        return state;
    state.loupe = v->isDisplayLoupe();
    state.sharingOrIcon = v->isSharing() || v->isGenerateIcon();
    state.blackPoint = v->isProgressSelectBlackPoint();
    state.whitePoint = v->isProgressSelectWhitePoint();
    pageViewControllerInterface* page = v->hasPageView() ? v->pageViewInterface() : nullptr;
    state.autoscroll = page && page->isAutoscroll();
    state.thumbnailsHandle = getResizableBoundsOfThumbnails();
    state.progressBarHandle = getResizableBoundsOfProgressBar();
    return state;
}

void tavoMainView::updateCursorRects()
{
    if (m_cursorRectsDisabled)
        return;
    // The pointer's position is read afresh because callers such as the delayed steps have no
    // mouse event to take it from.
    const cursorKind kind = cursorKindAt(currentCursorState(), mapFromGlobal(QCursor::pos()));
    const QCursor cursor = cursorOfKind(kind);
    setCursor(cursor);
    // The page sets no cursor of its own: its viewport shows the view's.
    if (viewerController* v = viewer()) {
        pageViewControllerInterface* page = v->hasPageView() ? v->pageViewInterface() : nullptr;
        if (QWidget* pageView = page ? page->view() : nullptr) {
            // A child with a cursor of its own does not follow its parent's, so the page view's
            // direct children, its viewport among them, are set one by one.
            for (QWidget* widget : pageView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                widget->setCursor(cursor);
            pageView->setCursor(cursor);
        }
    }
}

// ---- Pointer movement ----

void tavoMainView::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // Moves and presses over the display views and bars reach their own widgets first; the
    // application's events are watched so the view sees those of its window.
    if (event->type() == QEvent::ChildAdded && !property("tavoWatchesInput").toBool() && qApp) {
        // The property marks the filter as installed, so only the first child added installs it.
        // Qt drops a destroyed filter object by itself, which is why the destructor has nothing to
        // undo.
        setProperty("tavoWatchesInput", true);
        qApp->installEventFilter(this);
    }
}

// Sees the application's events before their receivers do. Returning true swallows an event: this
// happens to a left press on a border, to the drags that follow and to the release that ends them,
// so the widget underneath never sees a part of a resize. Everything else passes through.
bool tavoMainView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::Leave && type != QEvent::MouseButtonPress
        && type != QEvent::MouseButtonRelease)
        return false;
    // The watched object may be a native window object or no widget at all; those, other windows'
    // widgets and widgets outside this view are let through.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window() || !(widget == this || isAncestorOf(widget)))
        return false;
    if (type == QEvent::Leave) {
        // A child's Leave may only mean that the pointer went on to a sibling; only the view's own
        // Leave counts as leaving.
        if (widget == this)
            pointerExited();
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The event's local position belongs to the watched widget, so the global one is mapped into
    // this view.
    const QPointF location = mapFromGlobal(mouse->globalPosition());
    if (type == QEvent::MouseButtonPress) {
        // A press that a child accepts never reaches mousePressEvent, so the modifier state is
        // taken here too. Doing it twice is harmless: flagsChanged returns when the state is the
        // same.
        flagsChanged(mouse->modifiers());
        return mouse->button() == Qt::LeftButton && pressInHandle(location);
    }
    if (type == QEvent::MouseButtonRelease) {
        if (mouse->button() != Qt::LeftButton || !(m_isResizeThumbnails || m_isResizeProgressBar))
            return false;
        return released();
    }
    // A move bubbles from the child to its parents as copies: it is handled once.
    const std::pair<quint64, QPointF> stamp(mouse->timestamp(), mouse->globalPosition());
    // An equal time and place means another copy of the same move. It gets the first answer again,
    // without a second resize step or a second pointerMoved.
    if (stamp == m_lastMoveStamp)
        return m_lastMoveTaken;
    m_lastMoveStamp = stamp;
    m_lastMoveTaken = false;
    if (m_isResizeThumbnails || m_isResizeProgressBar) {
        // The resize flags outlast the release by a short delay; a move without the left button in
        // that time must not change the size.
        if (mouse->buttons() & Qt::LeftButton)
            m_lastMoveTaken = dragged(location, m_hasLastDragPoint ? location - m_lastDragPoint : QPointF());
        return m_lastMoveTaken;
    }
    // Hover reactions are for a pointer inside the view of the active window with no button held.
    if (mouse->buttons() == Qt::NoButton && window()->isActiveWindow() && rect().contains(location.toPoint()))
        pointerMoved();
    return false;
}

void tavoMainView::pointerMoved()
{
    viewerController* v = viewer();
    if (!v)
        return;
    if (v->progressBarIsAutoHide())
        v->shouldShowProgressBar();
    v->shouldShowCursor();
    // During a resize the cursor has to stay visible; the request to hide it is made by released()
    // once the resize is over.
    if (!m_isResizeThumbnails && !m_isResizeProgressBar)
        v->shouldHideCursor();
    // The resize borders show their cursor; nothing else changes while the pointer moves.
    const cursorKind kind = cursorKindAt(currentCursorState(), mapFromGlobal(QCursor::pos()));
    if (cursor().shape() != cursorOfKind(kind).shape() || kind == cursorKind::resizeUpDown)
        updateCursorRects();
    v->updateLoupe(v);
}

void tavoMainView::pointerExited()
{
    if (viewerController* v = viewer()) {
        v->shouldHideProgressBar();
        v->shouldShowCursor();
    }
}

// ---- Presses, drags and releases ----

bool tavoMainView::pressInHandle(const QPointF& location)
{
    viewerController* v = viewer();
    if (!v)
        return false;
    // The thumbnails' border is tested first and wins where the two overlap, so a press starts one
    // resize at most.
    if (v->hasThumbnails() && getResizableBoundsOfThumbnails().contains(location))
        m_isResizeThumbnails = true;
    else if (v->isDisplayProgressBar() && getResizableBoundsOfProgressBar().contains(location))
        m_isResizeProgressBar = true;
    else
        return false;
    // The first move of the drag measures its delta from this point.
    m_lastDragPoint = location;
    m_hasLastDragPoint = true;
    v->shouldShowCursor();
    updateCursorRects();
    return true;
}

void tavoMainView::mousePressEvent(QMouseEvent* event)
{
    flagsChanged(event->modifiers());
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Accepted so that the drags and the release of this press come here too.
    event->accept();
    // Arms the drag that shows or hides the thumbnails; its vertical distance is counted from zero
    // for each press.
    m_isStartMouseDown = true;
    m_incrementalDelta = 0;
    m_lastDragPoint = event->position();
    m_hasLastDragPoint = true;
}

void tavoMainView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPointF location = event->position();
    const QPointF delta = m_hasLastDragPoint ? location - m_lastDragPoint : QPointF();
    if (dragged(location, delta))
        event->accept();
    else
        event->ignore();
}

// Serves both kinds of drag: eventFilter sends the moves of a resize here, mouseMoveEvent those of
// a drag on the page. The result says whether the move was used. The last point is stored before
// any test, so the next delta covers one move even when this one is turned down.
bool tavoMainView::dragged(const QPointF& location, QPointF delta)
{
    m_lastDragPoint = location;
    m_hasLastDragPoint = true;
    viewerController* v = viewer();
    if (!v)
        return false;
    const double deltaX = delta.x();
    const double deltaY = delta.y();
    if (m_isResizeThumbnails || m_isResizeProgressBar) {
        // A mostly sideways move belongs to the resize and is used up, but changes no size.
        if (std::abs(deltaY) < std::abs(deltaX))
            return true;
        const double d = convertDeltaYByPosition(deltaY, v->progressBarPosition());
        if (m_isResizeThumbnails) {
            const double current = v->thumbnailSize();
            // The border moves with every change of size, so it is worked out again for each move.
            const bool inHandle = getResizableBoundsOfThumbnails().contains(location);
            const double size = resizedValue(current, d, thumbnailSizeMin, thumbnailSizeMax, inHandle);
            if (size != current)
                v->setThumbnailSize(size);
        } else {
            const double current = v->progressBarHeight();
            const bool inHandle = getResizableBoundsOfProgressBar().contains(location);
            // The bar's height moves in whole steps. At height 20 a delta of 1.6 rounds 21.6 to
            // 22, so 2 is asked for; a delta of 0.4 rounds back to 20 and changes nothing.
            const double wanted = std::round(current + d) - current;
            const double height = resizedValue(current, wanted, progressBarHeightMin, progressBarHeightMax, inHandle);
            if (height != current)
                v->setProgressBarHeight(height);
            // Asks for the auto-hiding bar again on each move, as it has to stay in sight while it
            // is being resized.
            if (v->progressBarIsAutoHide())
                v->shouldShowProgressBar();
        }
        return true;
    }
    if (m_isStartMouseDown && v->scalingOption() == 0 && !m_isSwipeAnimated && !v->isThumbnailsAnimating()
        && std::abs(deltaY) >= std::abs(deltaX)) {
        // The sum is signed, so moving back takes distance off again. Moves of -60 and -50 add up
        // to -110, pass the distance of 100 and are handed on as +110, meaning upward.
        m_incrementalDelta += deltaY;
        if (std::abs(m_incrementalDelta) > dragToggleDistance) {
            // Upward is negative here: it shows the thumbnails of a bar at the bottom.
            toggleThumbnailsWithDelta(-m_incrementalDelta, false);
            m_incrementalDelta = 0;
            // One press toggles at most once; only a new press arms the drag again.
            m_isStartMouseDown = false;
        }
        return true;
    }
    return false;
}

// Ends a resize and returns true, or returns false when none was running, which lets
// mouseReleaseEvent go on to treat the release as a click. The resize flag falls only after the
// delay, so what arrives right behind the release still finds the resize on.
bool tavoMainView::released()
{
    m_hasLastDragPoint = false;
    if (m_isResizeThumbnails) {
        afterDelay(resizeEndDelayMs, [](tavoMainView& view) {
            view.m_isResizeThumbnails = false;
            // Has to come after the flag is cleared; with the flag set, the resize cursor would be
            // chosen for any point not under the loupe.
            view.updateCursorRects();
            if (viewerController* v = view.viewer())
                v->shouldHideCursor();
        });
        return true;
    }
    if (m_isResizeProgressBar) {
        afterDelay(resizeEndDelayMs, [](tavoMainView& view) {
            view.m_isResizeProgressBar = false;
            view.updateCursorRects();
            if (viewerController* v = view.viewer()) {
                v->shouldHideCursor();
                // The drag kept asking for the bar to show, so the request to hide it follows
                // here.
                v->shouldHideProgressBar();
            }
        });
        return true;
    }
    return false;
}

void tavoMainView::mouseReleaseEvent(QMouseEvent* event)
{
    flagsChanged(event->modifiers());
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (released())
        return;
    m_isStartMouseDown = false;
    m_incrementalDelta = 0;
    // This release ends a drag that toggled the thumbnails, so it must not turn a page as well.
    // The exchange clears the flag, and the next click works normally.
    if (std::exchange(m_previewPanelWasDisplayed, false))
        return;
    viewerController* v = viewer();
    if (!v || m_isDisplayContextualMenu || !v->hasPageView())
        return;
    pageViewControllerInterface* page = v->pageViewInterface();
    // No page turns while the page scrolls by itself, during a swipe or its closing delay, or
    // while a black or white point is being picked.
    if (!page || page->isAutoscroll() || !v->canMovePage() || m_isSwipeAnimated || v->isProgressSelectingPoint())
        return;
    // The modifier flag was refreshed at the top of this method, so the click is judged by the
    // keys held at the release, not at the press.
    v->moveMouseEventInLocation(page->pageViewPointFromGlobal(event->globalPosition()), m_currentModifierKeyFlag);
}

// ---- Thumbnails by drag or gesture ----

void tavoMainView::toggleThumbnailsWithDelta(double delta, bool byGesture)
{
    viewerController* v = viewer();
    if (!v)
        return;
    const int position = v->progressBarPosition();
    if (position == 1 || position == 0) {
        // A positive delta means upward for both callers. At the bottom, upward shows and anything
        // else hides; at the top it is the reverse, and a delta of 0 counts as downward.
        const bool show = position == 1 ? delta > 0 : delta <= 0;
        if (show)
            showThumbnailsByGesture(byGesture);
        else
            hideThumbnailsByGesture(byGesture);
    }
    // Set for drags only, whose release clears it in mouseReleaseEvent. A swipe has no such
    // release, so the flag would swallow the next real click.
    if (!byGesture)
        m_previewPanelWasDisplayed = true;
}

void tavoMainView::showThumbnailsByGesture(bool byGesture)
{
    viewerController* v = viewer();
    if (!v || v->hasThumbnails() || v->isThumbnailsAnimating())
        return;
    // A swipe drives the animation it starts; a drag shows them at once.
    if (byGesture)
        v->startShowThumbnails();
    else
        v->showThumbnails(nullptr);
}

void tavoMainView::hideThumbnailsByGesture(bool byGesture)
{
    viewerController* v = viewer();
    if (!v || !v->hasThumbnails() || v->isThumbnailsAnimating() || v->isThumbnailsChangingLayout())
        return;
    if (byGesture)
        v->startHideThumbnails();
    else
        v->hideThumbnails(nullptr);
}

// ---- Wheel ----

void tavoMainView::wheelEvent(QWheelEvent* event)
{
    viewerController* v = viewer();
    const platform::wheelEventKind kind = platform::wheelEventKindOf(*event);
    // A swipe being followed takes the rest of its gesture.
    if (m_swipe && m_swipe->isTracking() && kind == platform::wheelEventKind::gesture) {
        // This must come before the tests below: the running swipe has itself set
        // m_isSwipeAnimated and may be animating the thumbnails, and those tests would then drop
        // the rest of its gesture.
        m_swipe->feed(*event);
        event->accept();
        return;
    }
    if (!v || v->currentDisplayViewCategory() == 1 || v->isThumbnailsChangingLayout() || v->isThumbnailsAnimating()) {
        // Accepted without effect, so that the event does not travel on to the parent widget.
        event->accept();
        return;
    }
    const double deltaX = platform::wheelDeltaX(*event);
    const double deltaY = platform::wheelDeltaY(*event);
    const bool horizontal = std::abs(deltaY) < std::abs(deltaX);
    // The thumbnails' area is in window coordinates, so the pointer is mapped there. Sideways
    // scrolling over it must not turn pages.
    if (horizontal && v->hasThumbnails() && v->thumbnailsRect().contains(mapTo(window(), event->position()))) {
        event->accept();
        return;
    }
    bool swipeCandidate = false;
    bool wheelCandidate = false;
    if (!m_isSwipeAnimated) {
        // A gesture can only become a swipe, never a wheel turn: with swiping between pages
        // switched off it turns nothing. The event that ends a gesture cannot start a swipe.
        if (kind == platform::wheelEventKind::gesture)
            swipeCandidate = platform::swipeBetweenPagesEnabled() && event->phase() != Qt::ScrollEnd;
        else
            wheelCandidate = kind == platform::wheelEventKind::classic || kind == platform::wheelEventKind::unphased;
    }
    event->accept();
    if (!swipeCandidate && !wheelCandidate)
        return;
    if (!v->canMovePage() || v->isUpdateProgress())
        return;
    v->shouldHideCursor();
    if (swipeCandidate) {
        if (!v->isThumbnailsAnimating() && !m_isSwipeAnimated)
            startSwipeTracking(*event);
        return;
    }
    if (horizontal)
        return;
    switch (v->scalingOption()) {
    case 0:
        moveByScrollEvent(event);
        break;
    // The event stays accepted here, so it neither turns a page nor reaches the window above.
    case 3:
        break;
    default:
        // Scrolled by the window above, if at all.
        event->ignore();
        break;
    }
}

void tavoMainView::moveByScrollEvent(QWheelEvent* event)
{
    if (event)
        moveByScrollDelta(platform::wheelDeltaY(*event));
}

void tavoMainView::moveByScrollDelta(double deltaY)
{
    viewerController* v = viewer();
    if (!v || deltaY == 0)
        return;
    const QVariant stored
        = platform::UserDefaults::standard().objectForKey(QStringLiteral("scrollWheelDownToMoveDirection"));
    // Without a stored value the setting counts as 1. Values other than 0 and 1 match neither
    // branch below and turn no page.
    const qint64 setting = stored.isValid() ? stored.toLongLong() : 1;
    // A notch toward the user (down) is negative: by default it turns forward.
    if (setting == 1) {
        if (deltaY < 0)
            v->moveNextAtViewer(nullptr);
        else
            v->movePreviousAtViewer(nullptr);
    } else if (setting == 0) {
        if (deltaY < 0)
            v->movePreviousAtViewer(nullptr);
        else
            v->moveNextAtViewer(nullptr);
    }
}

// ---- Swipe tracking ----

void tavoMainView::startSwipeTracking(const QWheelEvent& event)
{
    viewerController* v = viewer();
    // The start code and outcome of the previous swipe are cleared before the first event is fed,
    // since a leftover outcome would end the new swipe at its first step.
    m_swipeStartCode = 0;
    m_swipeOutcome = 0;
    QPointer<tavoMainView> self(this);
    m_swipe = std::make_unique<platform::SwipeTracker>(
        this,
        [self](double amount, platform::SwipeTracker::phase phase, bool isComplete) {
            // The view went away: tracking ends.
            return !self || self->swipeStep(amount, int(phase), isComplete);
        },
        v ? v->timerClock() : platform::Clock::system());
    m_swipe->feed(event);
}

// Takes one report of the tracker; returning true ends the tracking. The first report fixes the
// axis and a start code: 1 up, 2 down, 3 sideways with a negative or zero amount, 4 sideways with
// a positive one. Later reports drive the page or thumbnails animation and compare their sign with
// that code to notice a reversal. The outcome then decides whether the animation is finished or
// taken back.
bool tavoMainView::swipeStep(double amount, int phase, bool isComplete)
{
    using swipePhase = platform::SwipeTracker::phase;
    const auto reported = static_cast<swipePhase>(phase);
    viewerController* v = viewer();
    if (!v)
        return true;
    if (reported == swipePhase::began) {
        // The previous swipe has not completed yet, so this one is refused before it touches any
        // shared state.
        if (!m_gestureAnimationIsCompleted)
            return true;
        m_swipeHorizontal = m_swipe ? m_swipe->isHorizontal() : true;
        setIsSwipeAnimated(true);
        m_gestureAnimationIsCompleted = false;
        if (m_swipeHorizontal) {
            m_isTogglePreview = false;
            if (v->hasPageView())
                v->pauseAnimationGif();
            // Right-to-left reading swaps the events 2 and 3, while the direction keeps following
            // the sign of the amount.
            const bool rtl = v->isRtl();
            if (amount > 0) {
                m_swipeStartCode = 4;
                if (!v->isThumbnailsAnimating())
                    startAnimationWithEvent(rtl ? 3 : 2, 3);
            } else {
                m_swipeStartCode = 3;
                if (!v->isThumbnailsAnimating())
                    startAnimationWithEvent(rtl ? 2 : 3, 4);
            }
        } else {
            const int position = v->progressBarPosition();
            const bool shown = v->hasThumbnails();
            const bool up = amount > 0;
            // A vertical swipe counts only if it would change something: with the bar at the
            // bottom, up needs hidden thumbnails and down needs shown ones; at the top it is the
            // other way round.
            const bool toggles = v->scalingOption() == 0
                && ((position == 1 && (up ? !shown : shown)) || (position == 0 && (up ? shown : !shown)));
            if (!toggles) {
                // Takes back the state set a few steps above; otherwise wheel and click input
                // would stay blocked with no animation running to release it.
                m_isTogglePreview = false;
                m_gestureAnimationIsCompleted = true;
                setIsSwipeAnimated(false);
                return true;
            }
            m_swipeStartCode = up ? 1 : 2;
            m_isTogglePreview = true;
            toggleThumbnailsWithDelta(amount, true);
        }
    }
    // There is no animation to move for this report; tracking goes on.
    if (!m_isSwipeAnimated || m_gestureAnimationIsCompleted)
        return false;
    if (!m_isTogglePreview) {
        if (v->isPreparedForSwipeAnimation()) {
            if (amount > 0) {
                // A swipe that began at -0.2 has code 3. When the amount later reaches +0.1 it has
                // crossed its starting point, so the outcome becomes 2 instead of the animation
                // running the other way. Amounts beyond 1 are held at 1.
                if (!m_swipeHorizontal || m_swipeStartCode != 3)
                    v->doAnimate(float(std::min(amount, 1.0)), m_swipeHorizontal ? 3 : 1);
                else
                    m_swipeOutcome = 2;
            } else {
                if (!m_swipeHorizontal || m_swipeStartCode != 4)
                    v->doAnimate(float(std::max(amount, -1.0)), m_swipeHorizontal ? 4 : 2);
                else
                    m_swipeOutcome = 2;
            }
        } else {
            m_swipeOutcome = 1;
        }
    } else if (v->scalingOption() == 0) {
        const bool reversed = (amount > 0 && m_swipeStartCode == 2) || (amount <= 0 && m_swipeStartCode == 1);
        if (reversed)
            m_swipeOutcome = 2;
        else
            v->doAnimateThumbnailsWithAmount(float(amount), m_swipeStartCode);
    }
    if (reported == swipePhase::ended) {
        // At the end the final amount alone decides, replacing what the step above set. Code 4
        // ending at 0.6 finishes, at -0.1 it is reversed; an amount of exactly 0 finishes.
        const bool reversed = (amount > 0 && (m_swipeStartCode == 2 || m_swipeStartCode == 3))
            || (amount < 0 && (m_swipeStartCode == 1 || m_swipeStartCode == 4));
        m_swipeOutcome = reversed ? 2 : 0;
    } else if (reported == swipePhase::cancelled) {
        m_swipeOutcome = 1;
    }
    // With nothing cancelled or reversed, reports are awaited until the tracker calls the swipe
    // complete, even after the phase has ended.
    if (!isComplete && m_swipeOutcome == 0)
        return false;
    if (!m_isSwipeAnimated)
        return true;
    if (m_swipeOutcome != 0) {
        // The display animates back and then ends the swipe state.
        if (m_isTogglePreview)
            v->completeAnimateThumbnails(false);
        else
            v->doFinishAnimation(0);
        return true;
    }
    if (m_isTogglePreview)
        v->completeAnimateThumbnails(true);
    else
        v->doFinishAnimation(1);
    // Comes after the animation is told to finish, and is reached only by a swipe that went
    // through.
    processCompletionGestureSwipe();
    return true;
}

void tavoMainView::startAnimationWithEvent(int event, int direction)
{
    // The modifier flag holds a single state, so Command and Shift exclude each other here. Event
    // 2 becomes 6 with Command and 4 with Shift, event 3 becomes 7 or 5; any other event is passed
    // on as 0.
    const bool command = m_currentModifierKeyFlag == platform::modifierCommand;
    const bool shift = m_currentModifierKeyFlag == platform::modifierShift;
    int mapped = 0;
    if (event == 2)
        mapped = command ? 6 : shift ? 4 : 2;
    else if (event == 3)
        mapped = command ? 7 : shift ? 5 : 3;
    if (viewerController* v = viewer())
        v->startAnimationWithEvent(mapped, direction);
}
