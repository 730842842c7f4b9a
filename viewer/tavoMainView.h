#pragma once

#include "display/layoutConstraint.h"

#include <QColor>
#include <QCursor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QMimeData;
class QWheelEvent;
class viewerController;
namespace platform {
class SwipeTracker;
}

// The viewer window's content view: it paints the viewer background and keeps the display views over its whole area. It turns
// pointer, click, drag, wheel and swipe input into the viewer's commands (tavoMainViewInput.cpp) and
// takes the drops of files, folders and pages (tavoMainViewDrops.cpp).
class tavoMainView : public QWidget {
    Q_OBJECT
public:
    explicit tavoMainView(QWidget* parent = nullptr);
    ~tavoMainView() override;

    // The colour of "viewerBackgroundColor", or the registered default when it cannot be read.
    static QColor backgroundColor();

    // Adds a display view over the whole area, below the bars that lie over it.
    void addDisplayView(QWidget* view);
    // Takes a display view out (it is hidden and no longer a child).
    void removeDisplayView(QWidget* view);
    bool hasDisplayView(const QWidget* view) const;
    // Adds a view kept centred at its own size, above the display views.
    void addCentredView(QWidget* view);
    // Adds a view over the display views, placed by its owner.
    void addOverlayView(QWidget* view);
    // Takes a centred or overlay view out (hidden, no longer a child).
    void removeOverlayView(QWidget* view);
    bool hasOverlayView(const QWidget* view) const { return view && view->parentWidget() == this; }

    // ---- views placed by rules (the position bar and the thumbnails area) ----
    // Adds view above the display views; the position bar stays above everything else it holds. With
    // rules, the view follows them from before it shows.
    void addBarView(QWidget* view, bool isProgressBar, const QList<layoutConstraint>& rules = {});
    // Takes it out and forgets its rules.
    void removeBarView(QWidget* view);
    // Constraint layout: the view follows rules now and on every resize. Frame layout
    // (clearLayoutRules): it keeps the frame it is given, as during its animations.
    void setLayoutRules(QWidget* view, const QList<layoutConstraint>& rules);
    void clearLayoutRules(QWidget* view);
    bool hasLayoutRules(const QWidget* view) const;
    // Places every view that follows rules, the position bar first.
    void layoutBarViews();

    // ---- input state ----
    // The modifier state of the last input event (0 none, 1 Shift, 2 Option, 3 Command, 4 Control).
    int currentModifierKeyFlag() const { return m_currentModifierKeyFlag; }
    void setCurrentModifierKeyFlag(int flag) { m_currentModifierKeyFlag = flag; }
    // While disabled (the loupe shows and sets its own cursor) updateCursorRects changes nothing.
    void setCursorRectsDisabled(bool disabled) { m_cursorRectsDisabled = disabled; }
    bool cursorRectsDisabled() const { return m_cursorRectsDisabled; }
    // A swipe page turn is being tracked; swipe tracking sets it.
    bool isSwipeAnimated() const { return m_isSwipeAnimated; }
    // Ignored while the strip is shown; a change makes the viewer revalidate its toolbar.
    void setIsSwipeAnimated(bool value);
    bool gestureAnimationIsCompleted() const { return m_gestureAnimationIsCompleted; }
    bool isTogglePreview() const { return m_isTogglePreview; }
    // Ends the swipe state after a swipe has finished or met an end of the book; new swipes and
    // clicks are taken again a moment later.
    void processCompletionGestureSwipe();
    // A context menu of the page is open or has just closed: a mouse-up then turns no page.
    bool isDisplayContextualMenu() const { return m_isDisplayContextualMenu; }
    void setIsDisplayContextualMenu(bool value) { m_isDisplayContextualMenu = value; }
    // Follows menu's opening and closing (the page view's context menu).
    void watchContextMenu(QMenu* menu);
    bool isResizeThumbnails() const { return m_isResizeThumbnails; }
    bool isResizeProgressBar() const { return m_isResizeProgressBar; }
    void setIsResizeProgressBar(bool value) { m_isResizeProgressBar = value; }
    bool previewPanelWasDisplayed() const { return m_previewPanelWasDisplayed; }

    // A wheel turn: forward or back by the vertical delta and "scrollWheelDownToMoveDirection".
    void moveByScrollEvent(QWheelEvent* event);
    void moveByScrollDelta(double deltaY);
    // The cursor over the view and the page, after a change of the state it follows.
    void updateCursorRects();

    // The borders that resize the thumbnails and the position bar, in this view's coordinates; empty
    // while unavailable.
    QRectF getResizableBoundsOfThumbnails() const;
    QRectF getResizableBoundsOfProgressBar() const;
    // The same from the area's frame in y-up coordinates (origin bottom left) and the bar position
    // (0 top, 1 bottom): the border that faces the page.
    static QRectF thumbnailsHandle(const QRectF& thumbnails, int position);
    static QRectF progressBarHandle(const QRectF& bar, int position);
    // A drag's vertical movement (growing downward) as growth of the area at position.
    static double convertDeltaYByPosition(double deltaY, int position);
    // The size a handle drag asks for: current + delta clamped to low…high; at a limit it moves away
    // only while the pointer is over the handle.
    static double resizedValue(double current, double delta, double low, double high, bool pointerInHandle);

    // The cursor shapes of the view, first match winning.
    enum class cursorKind { arrow, crosshair, resizeUpDown, pipetteBlack, pipetteWhite, closedHand };
    struct cursorState {
        bool loupe = false;
        bool resizing = false;
        bool sharingOrIcon = false;
        bool blackPoint = false;
        bool whitePoint = false;
        bool autoscroll = false;
        QRectF thumbnailsHandle; // empty while not shown
        QRectF progressBarHandle; // empty while not displayed
    };
    static cursorKind cursorKindAt(const cursorState& state, const QPointF& point);
    static QCursor cursorOfKind(cursorKind kind);
    cursorState currentCursorState() const;

    // Drops: whether source is this window's page or strip view.
    bool isDraggingFromCurrentViewer(const QObject* source) const;
    // Opens what the data holds (with the in-process pasteboard's pages after it); NO when nothing
    // could be opened.
    bool openDroppedData(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void centreView(QWidget* view) const;

    void flagsChanged(Qt::KeyboardModifiers modifiers);
    viewerController* viewer() const;
    void pointerMoved();
    void pointerExited();
    bool pressInHandle(const QPointF& location);
    bool dragged(const QPointF& location, QPointF delta);
    bool released();
    void afterDelay(qint64 ms, std::function<void(tavoMainView&)> step);
    void startSwipeTracking(const QWheelEvent& event);
    bool swipeStep(double amount, int phase, bool isComplete);
    void startAnimationWithEvent(int event, int direction);
    void toggleThumbnailsWithDelta(double delta, bool byGesture);
    void showThumbnailsByGesture(bool byGesture);
    void hideThumbnailsByGesture(bool byGesture);
    bool acceptsDrag(const QDropEvent* event) const;

    struct ruledView {
        QPointer<QWidget> view;
        QList<layoutConstraint> rules;
    };
    std::vector<ruledView> m_ruledViews;
    QPointer<QWidget> m_progressBarView;

    int m_currentModifierKeyFlag = 0;
    bool m_isSwipeAnimated = false;
    bool m_cursorRectsDisabled = false;
    bool m_gestureAnimationIsCompleted = true;
    bool m_isDisplayContextualMenu = false;
    bool m_isResizeThumbnails = false;
    bool m_isResizeProgressBar = false;
    bool m_isStartMouseDown = false;
    double m_incrementalDelta = 0;
    bool m_previewPanelWasDisplayed = false;
    bool m_isTogglePreview = false;
    QPointF m_lastDragPoint;
    bool m_hasLastDragPoint = false;
    std::pair<quint64, QPointF> m_lastMoveStamp;
    bool m_lastMoveTaken = false;
    // The swipe being tracked, its start code and its outcome (0 finish, 1 cancelled, 2 reversed).
    std::unique_ptr<platform::SwipeTracker> m_swipe;
    int m_swipeStartCode = 0;
    int m_swipeOutcome = 0;
    bool m_swipeHorizontal = true;
};
