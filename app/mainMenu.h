#pragma once

#include "ui/responderChain.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class AppDelegate;
class QAction;
class QMainWindow;
class QMenu;

// The main menu: one set of actions owned by the application delegate and placed in the menu bar of
// every top-level window. Each action carries its action name (property "actionName") and tag
// (property "tag"); triggering it, by click or shortcut, performs the name along the responder chain.
class mainMenu : public QObject {
    Q_OBJECT
public:
    explicit mainMenu(AppDelegate* owner);

    // Adds the File, Edit, View, Window, Go, Image, Animation, Slideshow and Help menus to window's menu bar.
    void installInto(QMainWindow* window);
    // The same in two steps, for a window whose layout is wanted before its menus are filled: the menu
    // bar's titles, which alone decide its height, then the rows and submenus of each title. Nothing
    // is shown or handled between the two; the rows' shortcuts work once the second has run.
    void installTitlesInto(QMainWindow* window);
    void fillMenusOf(QMainWindow* window);

    // The action named name, or null.
    QAction* actionNamed(const QString& name) const;
    const QList<QAction*>& actions() const;
    // The empty submenu the sort entries go into.
    QMenu* sortOrderMenu() const;

    // The application delegate's part of the chain: the actions it performs itself.
    menuResponder* delegateResponder() const;

    // Validates every action of menu along the current chain (run before it shows).
    void validateMenu(QMenu* menu);
    // Performs action along the current chain.
    void perform(QAction* action);

private:
    void fillMenu(QMenu* menu, int group);
    void restoreOwnActionName(QAction* action);

    QPointer<AppDelegate> m_owner;
    QList<QAction*> m_actions;
    QList<int> m_groups;
    QMenu* m_sortOrderMenu = nullptr;
    std::unique_ptr<menuResponder> m_delegateResponder;
};
