/*
 * Finds the object that handles a menu action by walking from the focus widget out to the active
 * window and then to the caller's last responder. A chain is a list of unowned pointers taken at
 * one moment. The action carries its name as a property; the first responder that takes the name
 * decides whether it is enabled, and performing it validates it again first.
 */
#include "ui/responderChain.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

menuResponder* responderChain::controllerOf(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QVariant value = widget->property(controllerProperty);
    // An unset property gives a null QObject, and the cast gives null for an object that is not a
    // menuResponder.
    return dynamic_cast<menuResponder*>(value.value<QObject*>());
}

QList<menuResponder*> responderChain::current(menuResponder* last)
{
    QList<menuResponder*> chain;
    auto add = [&chain](menuResponder* responder) {
        if (responder && !chain.contains(responder))
            chain.append(responder);
    };
    QWidget* window = QApplication::activeWindow();
    // Stops short of the window, whose controller is added after the loop. Without a focus widget
    // the loop is skipped, and a null window adds nothing.
    for (QWidget* widget = QApplication::focusWidget(); widget && widget != window; widget = widget->parentWidget())
        add(controllerOf(widget));
    add(controllerOf(window));
    add(last);
    return chain;
}

menuResponder* responderChain::firstResponder(const QList<menuResponder*>& chain, const QString& name)
{
    for (menuResponder* responder : chain) {
        if (responder->respondsToAction(name))
            return responder;
    }
    return nullptr;
}

bool responderChain::validate(const QList<menuResponder*>& chain, QAction* item)
{
    if (!item)
        return false;
    // Validation may rename the action, so the first responder is looked up again afterwards.
    menuResponder* responder = firstResponder(chain, item->property(actionNameProperty).toString());
    bool enabled = responder && responder->validateMenuItem(item);
    if (enabled) {
        menuResponder* after = firstResponder(chain, item->property(actionNameProperty).toString());
        // If the new name belongs to another responder, that one decides; the same responder is
        // not asked twice.
        if (after != responder)
            enabled = after && after->validateMenuItem(item);
    }
    item->setEnabled(enabled);
    return enabled;
}

bool responderChain::perform(const QList<menuResponder*>& chain, QAction* item)
{
    if (!validate(chain, item))
        return false;
    // Read only now, because validation may have changed the name.
    const QString name = item->property(actionNameProperty).toString();
    menuResponder* responder = firstResponder(chain, name);
    if (!responder)
        return false;
    responder->performAction(name, item);
    return true;
}

int responderChain::tagOf(const QObject* sender)
{
    return sender ? sender->property(tagProperty).toInt() : 0;
}
