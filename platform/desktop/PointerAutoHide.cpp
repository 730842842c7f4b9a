/*
 * Hiding pushes a blank override cursor and installs this object as an event filter on the whole
 * application; show() undoes both. m_hidden guards the pair, so repeated calls cannot unbalance
 * the cursor stack, and the filter runs only while the pointer is hidden.
 */
#include "platform/desktop/PointerAutoHide.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>

namespace platform {

PointerAutoHide& PointerAutoHide::shared()
{
    static PointerAutoHide* instance = new PointerAutoHide(qApp);
    return *instance;
}

PointerAutoHide::PointerAutoHide(QObject* parent)
    : QObject(parent)
{ }

PointerAutoHide::~PointerAutoHide()
{
    show();
}

void PointerAutoHide::hideUntilMouseMoves()
{
    if (m_hidden || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    m_hidden = true;
    m_hiddenAt = QCursor::pos();
    ++m_pushes;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    QCoreApplication::instance()->installEventFilter(this);
}

void PointerAutoHide::show()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    // The instance is null when the application's own destruction deletes this child.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    ++m_pops;
    QGuiApplication::restoreOverrideCursor();
}

bool PointerAutoHide::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        // Rounded to whole pixels: hidden at (100, 50), a move to (100.4, 50) changes nothing, one
        // to (101, 50) shows the pointer.
        if (move->globalPosition().toPoint() != m_hiddenAt)
            show();
        break;
    }
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ApplicationDeactivate:
        show();
        break;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            show();
        break;
    default:
        break;
    }
    // The base class returns false, so the watched events still reach their receivers.
    return QObject::eventFilter(watched, event);
}

} // namespace platform
