/*
 * Owns one window and links the two both ways: the controller holds a guarded pointer, and the
 * window names the controller. A single connection shared by all controllers turns main-window
 * changes into calls on the controllers concerned. Menu actions arrive by name in performAction,
 * while validateMenuItem keeps their titles and check marks in step with the window's state.
 */
#include "ui/tavoDefaultTypeWindowController.h"

#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "platform/RectString.h"
#include "ui/tavoDefaultTypeWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QScreen>

namespace {

// Null windows and windows of other types both give null, because qobject_cast accepts null and
// fails quietly.
tavoDefaultTypeWindowController* controllerOf(QWidget* window)
{
    auto* typed = qobject_cast<tavoDefaultTypeWindow*>(window);
    return typed ? typed->windowController() : nullptr;
}

// One hand-over for all windows, so the window that stops being main hears it before the new one.
void followMainWindow()
{
    // Remembers which order object is connected, so repeated setWindow calls do not connect twice.
    // If that object is destroyed the guard turns null, and the next call connects again.
    static QPointer<platform::WindowOrder> followed;
    platform::WindowOrder& order = platform::WindowOrder::shared();
    if (followed == &order)
        return;
    followed = &order;
    QObject::connect(&order, &platform::WindowOrder::mainWindowChanged, &order, [](QWidget* now, QWidget* previous) {
        // The resigning controller's override may destroy the window that is becoming main; the
        // guard then reads null and the second call is skipped.
        QPointer<QWidget> next(now);
        if (tavoDefaultTypeWindowController* resigned = controllerOf(previous))
            resigned->windowDidResignMain();
        if (tavoDefaultTypeWindowController* became = next ? controllerOf(next) : nullptr)
            became->windowDidBecomeMain();
    });
}

} // namespace

tavoDefaultTypeWindowController::tavoDefaultTypeWindowController(QObject* parent)
    : QObject(parent)
{ }

tavoDefaultTypeWindowController::~tavoDefaultTypeWindowController()
{
    delete m_window.data();
}

tavoDefaultTypeWindow* tavoDefaultTypeWindowController::window() const
{
    return m_window;
}

void tavoDefaultTypeWindowController::setWindow(tavoDefaultTypeWindow* window)
{
    if (window == m_window)
        return;
    // Deleting through the guarded pointer is harmless when the window is already gone. Passing
    // null to setWindow therefore just deletes the current window.
    delete m_window.data();
    m_window = window;
    if (!window)
        return;
    window->setWindowController(this);
    followMainWindow();
    // Comes last, so an override finds window() set, the window linked back to this controller and
    // main-window changes being followed.
    windowDidLoad();
}

void tavoDefaultTypeWindowController::windowDidLoad() { }

void tavoDefaultTypeWindowController::windowDidBecomeMain() { }

void tavoDefaultTypeWindowController::windowDidResignMain() { }

void tavoDefaultTypeWindowController::toggleFullScreen(const QVariant&)
{
    if (!m_window)
        return;
    if (m_window->isFullScreen())
        m_window->showNormal();
    else
        m_window->showFullScreen();
}

void tavoDefaultTypeWindowController::saveWindowState(const QString& prefix) const
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const tavoDefaultTypeWindow* w = m_window;
    // With no window at all, a zero point is still written here and an empty rectangle below,
    // replacing whatever was stored under this prefix.
    if (!w || !w->isFullScreen()) {
        const QPointF origin = w ? QPointF(w->pos()) : QPointF();
        defaults.setString(platform::stringFromPoint(origin), prefix + QStringLiteral("LastOrigin"));
    }
    const QScreen* screen = w ? w->screen() : nullptr;
    const QRectF screenFrame = screen ? QRectF(screen->geometry()) : QRectF();
    defaults.setString(platform::stringFromRect(screenFrame), prefix + QStringLiteral("LastScreenFrame"));
}

void tavoDefaultTypeWindowController::toggleFloatOnTop(const QVariant&)
{
    if (!m_window)
        return;
    // Each branch tests for an exact level, so a window at a level other than 0 or 25 is not
    // moved.
    if (m_window->level() == tavoDefaultTypeWindow::normalWindowLevel)
        m_window->setLevel(tavoDefaultTypeWindow::statusWindowLevel);
    else if (m_window->level() == tavoDefaultTypeWindow::statusWindowLevel)
        m_window->setLevel(tavoDefaultTypeWindow::normalWindowLevel);
}

double tavoDefaultTypeWindowController::windowAlpha() const
{
    // Without a window the answer is 1.0, fully opaque.
    return m_window ? m_window->windowOpacity() : 1.0;
}

void tavoDefaultTypeWindowController::setWindowAlpha(double alpha)
{
    if (m_window && m_window->windowOpacity() != alpha)
        m_window->setWindowOpacity(alpha);
}

bool tavoDefaultTypeWindowController::respondsToAction(const QString& name) const
{
    return name == QLatin1String("toggleFloatOnTop:") || name == QLatin1String("toggleFullScreen:");
}

void tavoDefaultTypeWindowController::performAction(const QString& name, QAction* sender)
{
    if (name == QLatin1String("toggleFloatOnTop:"))
        toggleFloatOnTop(QVariant::fromValue<QObject*>(sender));
    else if (name == QLatin1String("toggleFullScreen:"))
        toggleFullScreen(QVariant::fromValue<QObject*>(sender));
}

bool tavoDefaultTypeWindowController::validateMenuItem(QAction* item)
{
    // A null item yields an empty name, which matches neither action and returns below before item
    // is dereferenced.
    const QString name = item ? item->property(responderChain::actionNameProperty).toString() : QString();
    if (name == QLatin1String("toggleFullScreen:")) {
        const bool full = m_window && m_window->isFullScreen();
        item->setText(QCoreApplication::translate(
            "tavoDefaultTypeWindowController", full ? "Exit Full Screen" : "Enter Full Screen"));
        // With no window the item reads "Enter Full Screen" and is refused.
        return m_window != nullptr;
    }
    if (name != QLatin1String("toggleFloatOnTop:"))
        return true;
    if (!m_window)
        return true;
    // The check mark is brought up to date before the full-screen test, so a refused item still
    // shows the current level.
    if (m_window->level() == tavoDefaultTypeWindow::statusWindowLevel)
        item->setChecked(true);
    else if (m_window->level() == tavoDefaultTypeWindow::normalWindowLevel)
        item->setChecked(false);
    return !m_window->isFullScreen();
}
