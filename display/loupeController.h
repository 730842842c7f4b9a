#pragma once

#include "platform/UserDefaults.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSizeF>

#include <functional>

class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;
class QWidget;
class loupePanelView;
class loupePanelWindow;

// The magnifying loupe of one viewer: places its window centred on the pointer, shows the
// pictures the viewer makes for it, and lets the user resize it (drag inside it, or pinch with
// Alt held) and change its magnification (wheel, pinch). Size and magnification live in the
// settings "loupeSizeWidth", "loupeSizeHeight" and "loupeZoomScale"; a change of either size,
// from here or from the preferences, resizes an open loupe at once.
//
// Where the platform lets programs place windows the loupe is a tool window of its own over the
// viewer; where it does not (Wayland) the same view is a child of the host view instead.
class loupeController : public QObject {
    Q_OBJECT
public:
    static constexpr float loupeMinLength = 150;
    static constexpr float screenMargin = 100;
    static constexpr float minimumZoom = 1.1f;
    static constexpr float maximumZoom = 10;
    // A pinch smaller than this either way is a tremor, not a gesture.
    static constexpr double pinchThreshold = 0.001;

    // host: the viewer's main view. ownWindow: whether the loupe gets a window of its own.
    explicit loupeController(QWidget* host, bool ownWindow, platform::UserDefaults& defaults);
    explicit loupeController(QWidget* host);
    ~loupeController() override;

    loupePanelView* loupeView() const;
    // What is shown and hidden: the loupe window, or the view itself when it lives in the host.
    QWidget* loupeWidget() const;
    bool hasOwnWindow() const;
    float loupeMaxWidth() const { return m_loupeMaxWidth; }
    float loupeMaxHeight() const { return m_loupeMaxHeight; }
    bool isOptionDown() const { return m_isOptionDown; }
    void setIsOptionDown(bool down) { m_isOptionDown = down; }

    // Shows the loupe centred on a point of the screen (global coordinates).
    void loupeAtPoint(const QPoint& globalPoint);
    void hideLoupe();
    bool isShown() const;
    // The loupe lies under the pointer, so its own window gets the pointer's plain moves (no button
    // held): they are handed on here, in global coordinates, for the owner to follow.
    void setPointerMoved(std::function<void(const QPoint&)> moved);
    // Hands the picture to the view and schedules its drawing when it changes what the view shows.
    void renderImage(const QImage& image);
    // Applies the size settings, keeping the loupe's top-left corner.
    void resizeLoupeWindow();
    QSizeF getNewLoupeSizeWithDeltaXWithDeltaY(float dx, float dy) const;

    // The user's controls over the loupe; the event forms read the amounts and call the others.
    void mouseDragged(QMouseEvent* event);
    void scrollWheel(QWheelEvent* event);
    void magnifyWithEvent(QNativeGestureEvent* event);
    void resizeByDelta(float dx, float dy);
    void scrollWheelWithDeltaY(double deltaY);
    void magnifyWithMagnification(double magnification);
    void changeLoupeSizeWidthMagnificationEvent(double magnification);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    float zoomScale() const;
    void setZoomScale(float zoom);

    platform::UserDefaults& m_defaults;
    QPointer<QWidget> m_host;
    QPointer<loupePanelWindow> m_window;
    QPointer<loupePanelView> m_view;
    QList<platform::UserDefaults::Token> m_observers;
    std::function<void(const QPoint&)> m_pointerMoved;
    QPoint m_lastDragPoint;
    float m_loupeMaxWidth = 0;
    float m_loupeMaxHeight = 0;
    bool m_isOptionDown = false;
};
