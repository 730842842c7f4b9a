/*
 * Turns pointer positions, pictures and user gestures into the state of one loupe. The owner calls
 * loupeAtPoint and renderImage, while gestures arrive through eventFilter, which watches the view
 * and, where there is one, the loupe's window. Gestures do not touch the widget directly: they
 * write the size or the magnification to the settings, and the observers of the two size keys then
 * call resizeLoupeWindow. The magnification is only stored here and has no observer in this class.
 */
#include "display/loupeController.h"

#include "display/loupePanelView.h"
#include "display/loupePanelWindow.h"
#include "ui/windowPlacement.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QRegion>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace {
const QString loupeWidthKey = QStringLiteral("loupeSizeWidth");
const QString loupeHeightKey = QStringLiteral("loupeSizeHeight");
const QString loupeZoomKey = QStringLiteral("loupeZoomScale");
// One wheel notch as the platform reports it (QWheelEvent::angleDelta is in eighths of a degree).
constexpr double loupeWheelNotch = 120;
} // namespace

loupePanelView* loupeController::loupeView() const
{
    return m_view;
}

bool loupeController::hasOwnWindow() const
{
    return m_window != nullptr;
}

loupeController::loupeController(QWidget* host)
    : loupeController(host, platformPlacesWindows(), platform::UserDefaults::standard())
{ }

loupeController::loupeController(QWidget* host, bool ownWindow, platform::UserDefaults& defaults)
    : QObject(host)
    , m_defaults(defaults)
    , m_host(host)
{
    QScreen* screen = host && host->screen() ? host->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    // The limits are taken once, from the screen in use at construction: an available area of 1920
    // by 1040 allows a loupe of 1820 by 940.
    m_loupeMaxWidth = float(visible.width()) - screenMargin;
    m_loupeMaxHeight = float(visible.height()) - screenMargin;

    if (ownWindow) {
        m_window = new loupePanelWindow(host ? host->window() : nullptr);
        m_view = m_window->loupeView();
        m_window->installEventFilter(this);
    } else {
        m_view = new loupePanelView(host);
        // A child that was not hidden explicitly would appear together with its host.
        m_view->hide();
    }
    m_view->installEventFilter(this);

    QPointer<loupeController> self(this);
    // One callback serves both keys and ignores the values passed, because resizeLoupeWindow reads
    // both settings afresh. invokeMethod runs the call directly on this object's thread and queues
    // it from another.
    auto resize = [self](const QVariant&, const QVariant&) {
        if (!self)
            return;
        // Settings may change on another thread; the window is the main thread's.
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                self->resizeLoupeWindow();
        });
    };
    m_observers.append(m_defaults.observe(loupeWidthKey, resize));
    m_observers.append(m_defaults.observe(loupeHeightKey, resize));
    // Gives the loupe its stored size before it is first shown.
    resizeLoupeWindow();
}

loupeController::~loupeController()
{
    // The settings object is only referenced here and can outlive the loupe, so the callbacks must
    // be taken out of it.
    for (platform::UserDefaults::Token token : m_observers)
        m_defaults.removeObserver(token);
    // The window belongs to the viewer's window as a Qt child; a loupe that goes takes it along.
    delete m_window.data();
    // Deleting the window also deletes the view inside it and clears both pointers. Only a view
    // living in the host is left for this branch, and it is null already if the host destroyed it
    // first.
    if (m_view && !m_window)
        delete m_view.data();
}

QWidget* loupeController::loupeWidget() const
{
    if (m_window)
        return m_window;
    return m_view;
}

void loupeController::loupeAtPoint(const QPoint& globalPoint)
{
    QWidget* widget = loupeWidget();
    if (!widget)
        return;
    // Centres the loupe: at 300 by 200 around the point (500, 400) its corner goes to (350, 300).
    const QPoint topLeft = globalPoint - QPoint(widget->width() / 2, widget->height() / 2);
    if (m_window) {
        m_window->move(topLeft);
        // Near an edge of the page area the loupe is cut there, as a loupe drawn inside it would be:
        // never over the toolbar or the window's frame. The pointer is inside, so some of it shows.
        if (m_host) {
            // The page area in global coordinates, the same as the window's frame, so that the two
            // can be compared.
            const QRect area(m_host->mapToGlobal(QPoint(0, 0)), m_host->size());
            const QRect frame(topLeft, m_window->size());
            if (area.contains(frame) || !area.intersects(frame))
                m_window->clearMask();
            else
                m_window->setMask(QRegion(area.intersected(frame).translated(-topLeft)));
        }
    } else if (m_host) {
        // A child is positioned in host coordinates and clipped by the host, so this case needs no
        // mask.
        m_view->move(m_host->mapFromGlobal(topLeft));
        m_view->raise();
    }
    widget->setCursor(Qt::CrossCursor);
    if (!widget->isVisible())
        widget->show();
}

void loupeController::hideLoupe()
{
    if (QWidget* widget = loupeWidget())
        widget->hide();
}

bool loupeController::isShown() const
{
    const QWidget* widget = loupeWidget();
    return widget && widget->isVisible();
}

void loupeController::setPointerMoved(std::function<void(const QPoint&)> moved)
{
    // An empty function turns the reporting off, and the tracking with it.
    m_pointerMoved = std::move(moved);
    // Moves without a button held reach a widget only while it tracks the mouse.
    if (m_view)
        m_view->setMouseTracking(bool(m_pointerMoved));
}

void loupeController::renderImage(const QImage& image)
{
    if (!m_view)
        return;
    if (m_view->setLoupeImage(image))
        m_view->update();
}

void loupeController::resizeLoupeWindow()
{
    QWidget* widget = loupeWidget();
    if (!widget)
        return;
    const QSize size(
        qRound(float(m_defaults.doubleForKey(loupeWidthKey))), qRound(float(m_defaults.doubleForKey(loupeHeightKey))));
    // If either side rounds to zero or less, the loupe keeps the size it has.
    if (size.isEmpty())
        return;
    widget->resize(size);
    if (m_view)
        m_view->repaint();
}

QSizeF loupeController::getNewLoupeSizeWithDeltaXWithDeltaY(float dx, float dy) const
{
    // Adds to the stored size rather than the widget's, so successive steps add up even if the
    // widget has not been resized yet.
    const float width = float(m_defaults.doubleForKey(loupeWidthKey)) + dx;
    const float height = float(m_defaults.doubleForKey(loupeHeightKey)) + dy;
    // The minimum is applied last and wins over the maximum. Without a screen the maximum is 0 -
    // 100 = -100, and the result is still 150.
    return QSizeF(std::max(loupeMinLength, std::min(m_loupeMaxWidth, width)),
        std::max(loupeMinLength, std::min(m_loupeMaxHeight, height)));
}

void loupeController::resizeByDelta(float dx, float dy)
{
    const QSizeF size = getNewLoupeSizeWithDeltaXWithDeltaY(dx, dy);
    // The two sides are written separately, so an observer may see the new width with the old
    // height for a moment.
    m_defaults.setDouble(size.width(), loupeWidthKey);
    m_defaults.setDouble(size.height(), loupeHeightKey);
}

float loupeController::zoomScale() const
{
    return float(m_defaults.doubleForKey(loupeZoomKey));
}

void loupeController::setZoomScale(float zoom)
{
    m_defaults.setDouble(zoom, loupeZoomKey);
}

void loupeController::mouseDragged(QMouseEvent* event)
{
    const QPoint point = event->globalPosition().toPoint();
    // Measured from the previous move, not from the press. Movement beyond a size limit is
    // therefore not remembered: after pulling far past the minimum, the first pixel back already
    // enlarges the loupe.
    const QPoint delta = point - m_lastDragPoint;
    m_lastDragPoint = point;
    resizeByDelta(float(delta.x()), float(delta.y()));
}

void loupeController::scrollWheel(QWheelEvent* event)
{
    scrollWheelWithDeltaY(event->angleDelta().y() / loupeWheelNotch);
}

void loupeController::scrollWheelWithDeltaY(double deltaY)
{
    // One notch changes the magnification by a tenth: from 2.0 to 2.1, and at 1.1 a notch
    // downwards changes nothing.
    setZoomScale(std::max(minimumZoom, std::min(maximumZoom, float(zoomScale() + deltaY / 10))));
}

void loupeController::magnifyWithEvent(QNativeGestureEvent* event)
{
    if (event->gestureType() != Qt::ZoomNativeGesture)
        return;
    const bool wasDown = m_isOptionDown;
    // Alt held during the pinch counts for this event only; the flag set through setIsOptionDown
    // is put back afterwards.
    m_isOptionDown = wasDown || event->modifiers().testFlag(Qt::AltModifier);
    magnifyWithMagnification(event->value());
    m_isOptionDown = wasDown;
}

void loupeController::magnifyWithMagnification(double magnification)
{
    if (std::abs(magnification) <= pinchThreshold)
        return;
    if (m_isOptionDown) {
        changeLoupeSizeWidthMagnificationEvent(magnification);
        return;
    }
    const float zoom = float(zoomScale() + magnification);
    // Only the limit the pinch moves towards is applied: from 9.8, a pinch of 0.5 stops at 10.
    setZoomScale(magnification > 0 ? std::min(maximumZoom, zoom) : std::max(minimumZoom, zoom));
}

void loupeController::changeLoupeSizeWidthMagnificationEvent(double magnification)
{
    // A pinch of 0.05 adds 5 pixels to both width and height, before the limits.
    const float delta = float(magnification * 100);
    resizeByDelta(delta, delta);
}

bool loupeController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // Each event is taken here once: accepted, so that it does not travel on to the loupe's window,
    // which this controller watches too.
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Sets the starting point of a drag; without it the first move would be measured from the
        // end of the previous one.
        m_lastDragPoint = mouse->globalPosition().toPoint();
        event->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            mouseDragged(mouse);
            event->accept();
            return true;
        }
        // The view's move reaches its window too: hand it on once.
        if (m_pointerMoved && watched == m_view.data())
            m_pointerMoved(mouse->globalPosition().toPoint());
        // A plain move is not consumed, so the widget still handles it itself.
        break;
    }
    case QEvent::Wheel:
        scrollWheel(static_cast<QWheelEvent*>(event));
        event->accept();
        return true;
    case QEvent::NativeGesture:
        magnifyWithEvent(static_cast<QNativeGestureEvent*>(event));
        event->accept();
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
