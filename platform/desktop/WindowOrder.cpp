/*
 * Keeps the application's windows in front-to-back order and works out from it which one is the
 * main window. Focus changes and show events move a window to the front, while close notices and
 * destruction take it out. These changes end in checkMainWindow(), which emits a signal only when
 * the answer differs from the last one. The order lives in two parallel lists, m_order for finding
 * a window by identity and m_alive for using it, and both must change together at the same index.
 */
#include "platform/desktop/WindowOrder.h"

#include "platform/NotificationCenter.h"
#include "platform/desktop/WindowTabGroup.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace platform {

WindowOrder& WindowOrder::shared()
{
    // Parented to the application so it goes before the widgets' world does.
    static QPointer<WindowOrder> order;
    // The pointer clears itself when the application deletes the object, so a later call builds a
    // new one. Windows already visible are added in the toolkit's listing order, so the last one
    // listed starts in front.
    if (!order) {
        order = new WindowOrder(QCoreApplication::instance());
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && isOrderedWindow(widget))
                order->bringToFront(widget);
        }
    }
    return *order;
}

WindowOrder::WindowOrder(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::focusWindowChanged, this, &WindowOrder::focusWindowChanged);
        connect(gui, &QGuiApplication::applicationStateChanged, this, &WindowOrder::checkMainWindow);
    }
    QPointer<WindowOrder> self(this);
    m_closeObservation = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(windowWillCloseNotification), nullptr, [self](const Notification& note) {
            // The notice carries an untyped pointer, so its sender must pass the address as a
            // QWidget pointer for this cast to hold.
            if (self && note.object())
                self->removeWindow(static_cast<QWidget*>(const_cast<void*>(note.object())));
        });
}

WindowOrder::~WindowOrder()
{
    NotificationCenter::defaultCenter().removeObserver(m_closeObservation);
}

bool WindowOrder::isOrderedWindow(const QWidget* widget)
{
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    // Popups, tool tips and splash screens have other types and stay out of the order.
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

QList<QWidget*> WindowOrder::windowsFrontToBack() const
{
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& window : m_alive) {
        // Hidden windows keep their place in the lists and are only left out here; a tab behind a
        // visible one still counts.
        if (window && (window->isVisible() || WindowTabGroup::isVisibleOrTabbedBehindVisible(window)))
            windows.append(window);
    }
    return windows;
}

QWidget* WindowOrder::mainWindow() const
{
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return nullptr;
    for (const QPointer<QWidget>& window : m_alive) {
        // Dialogs and tool windows are passed over, so opening one leaves the main window as it
        // was.
        if (window && window->isVisible() && window->windowType() == Qt::Window)
            return window;
    }
    return nullptr;
}

void WindowOrder::checkMainWindow()
{
    QWidget* now = mainWindow();
    if (now == m_mainWindow)
        return;
    QWidget* previous = m_mainWindow;
    // Stored before the signal, so a slot that leads back here compares against the new value and
    // does not emit twice.
    m_mainWindow = now;
    Q_EMIT mainWindowChanged(now, previous);
}

void WindowOrder::bringToFront(QWidget* window)
{
    if (!isOrderedWindow(window))
        return;
    const qsizetype at = m_order.indexOf(window);
    if (at == 0) {
        // The order stands, but a front window that was hidden and is shown again can become the
        // main window.
        checkMainWindow();
        return;
    }
    if (at > 0) {
        m_order.removeAt(at);
        m_alive.removeAt(at);
    } else {
        // Connected only on entry to the lists; removeWindow() undoes it, so a window shown again
        // after closing is connected afresh.
        connect(window, &QObject::destroyed, this, &WindowOrder::forgetDestroyed, Qt::UniqueConnection);
    }
    m_order.prepend(window);
    m_alive.prepend(window);
    checkMainWindow();
}

void WindowOrder::removeWindow(QWidget* window)
{
    const qsizetype at = m_order.indexOf(window);
    if (at < 0)
        return;
    m_order.removeAt(at);
    m_alive.removeAt(at);
    disconnect(window, &QObject::destroyed, this, &WindowOrder::forgetDestroyed);
    checkMainWindow();
}

void WindowOrder::forgetDestroyed(QObject* object)
{
    // The widget part is gone already: compare identities only.
    const qsizetype at = m_order.indexOf(object);
    if (at >= 0) {
        // The guarded pointer in m_alive is already null by now, which is why the index was looked
        // up in m_order.
        m_order.removeAt(at);
        m_alive.removeAt(at);
        checkMainWindow();
    }
}

void WindowOrder::focusWindowChanged(QWindow* window)
{
    // No focus window means that focus has left the application's windows, and the order is kept
    // for its return.
    if (!window)
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) {
            bringToFront(widget);
            return;
        }
    }
}

bool WindowOrder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // The filter sees show events of child widgets too, and this test drops them.
        if (isOrderedWindow(widget))
            bringToFront(widget);
    } else if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        // The widget is still visible while its hide event is delivered: look again afterwards.
        QMetaObject::invokeMethod(this, &WindowOrder::checkMainWindow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
