/*
 * Keeps custom-view toolbar items up to date after input. An application-wide event filter turns
 * key releases, mouse releases and focus changes into requests, and a coalescer with no delay
 * folds them into one validateVisibleItems call. The coalescer exists only once
 * revalidateAfterInput has run; before that, requests and cancellations do nothing.
 */
#include "ui/tavoToolbar.h"

#include "platform/Coalescer.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidgetAction>

tavoToolbar::tavoToolbar(QWidget* parent)
    : QToolBar(parent)
{ }

tavoToolbar::tavoToolbar(const QString& title, QWidget* parent)
    : QToolBar(title, parent)
{ }

tavoToolbar::~tavoToolbar()
{
    // The waiting callback holds this, so it must not run once the toolbar is going away.
    cancelRevalidation();
}

void tavoToolbar::revalidateAfterInput()
{
    if (!m_revalidate)
        m_revalidate = std::make_unique<platform::Coalescer>([this] { validateVisibleItems(); }, 0);
    // Qt keeps an object only once in a filter list, so calling this again does not double the
    // requests.
    qApp->installEventFilter(this);
}

void tavoToolbar::cancelRevalidation()
{
    if (m_revalidate)
        m_revalidate->cancel();
}

void tavoToolbar::validateVisibleItemsSoon()
{
    // A request already waiting is left alone rather than restarted, so steady input cannot keep
    // putting the validation off.
    if (m_revalidate && !m_revalidate->isPending())
        m_revalidate->restart();
}

bool tavoToolbar::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn:
        validateVisibleItemsSoon();
        break;
    default:
        break;
    }
    return QToolBar::eventFilter(watched, event);
}

QList<menuResponder*> tavoToolbar::respondersAround(const QWidget* view)
{
    QList<menuResponder*> responders;
    // Nested widgets may share a controller; it keeps its innermost place in the list.
    const auto add = [&responders](menuResponder* responder) {
        if (responder && !responders.contains(responder))
            responders.append(responder);
    };
    // From the view's parent outward, as the next responder of a view is its superview.
    for (const QWidget* widget = view ? view->parentWidget() : nullptr; widget; widget = widget->parentWidget())
        add(responderChain::controllerOf(widget));
    // For a nested view the walk above has already passed its window; this covers a view that is
    // itself a window.
    if (view)
        add(responderChain::controllerOf(view->window()));
    if (shellServices* shell = shellServices::shared())
        add(shell->shellResponder());
    return responders;
}

void tavoToolbar::validateVisibleItems()
{
    for (QAction* action : actions()) {
        if (!qobject_cast<QWidgetAction*>(action) || !action->isVisible())
            continue;
        QWidget* view = widgetForAction(action);
        if (!view || !view->isVisible())
            continue;
        const QString name = action->property(responderChain::actionNameProperty).toString();
        // Every responder that takes the action is asked; none stops the walk.
        for (menuResponder* responder : respondersAround(view)) {
            if (responder->respondsToAction(name))
                responder->validateToolbarItem(action);
        }
    }
}
