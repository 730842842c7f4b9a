#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QWidget;

// An object that can perform menu actions by name ("openDocument:", "movePrevious:" …).
class menuResponder {
public:
    virtual ~menuResponder() = default;
    // YES when this object performs the action named name.
    virtual bool respondsToAction(const QString& name) const = 0;
    virtual void performAction(const QString& name, QAction* sender) = 0;
    // Run before the item is shown or its shortcut fires; may change the item's title, its action
    // name (property "actionName") and its tag. NO disables the item.
    virtual bool validateMenuItem(QAction* item)
    {
        Q_UNUSED(item);
        return true;
    }
    // Run when a toolbar refreshes its custom-view items: a responder that takes the item's action
    // sets the item's state itself (there is no answer).
    virtual void validateToolbarItem(QAction* item) { Q_UNUSED(item); }
};

// The objects asked in turn for a menu action: the view controllers around the focus widget (inner
// first), the active window's controller, then the application delegate. A widget or window names
// its controller with the dynamic property "tavoController" (a QObject that is a menuResponder).
class responderChain {
public:
    // The chain for the active window and its focus widget, ending with last.
    static QList<menuResponder*> current(menuResponder* last);
    // The controller a widget names, or null.
    static menuResponder* controllerOf(const QWidget* widget);
    // The first responder for name, or null.
    static menuResponder* firstResponder(const QList<menuResponder*>& chain, const QString& name);
    // Validates item along chain: enables it when a responder takes its action and agrees.
    static bool validate(const QList<menuResponder*>& chain, QAction* item);
    // Validates, then performs item's action at the first responder; NO when nobody did.
    static bool perform(const QList<menuResponder*>& chain, QAction* item);

    // The tag an item or a toolbar segment carries (property "tag"); 0 for none.
    static int tagOf(const QObject* sender);

    // The property names an action and its controllers use.
    static constexpr const char* actionNameProperty = "actionName";
    static constexpr const char* tagProperty = "tag";
    static constexpr const char* controllerProperty = "tavoController";
};
