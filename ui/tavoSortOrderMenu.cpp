/*
 * Fills a menu with checkable sort entries and maps an entry back to its sort order. Filling
 * leaves the category on the menu as a dynamic property, and the reverse lookup reads it to know
 * whether a face action comes before the entries. That lookup goes by position, not by tag or
 * data, so an action inserted ahead of the entries would shift every answer.
 */
#include "ui/tavoSortOrderMenu.h"

#include "items/tavoSortDescriptor.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QObject>

void tavoSortOrderMenu::setSortOrderMenu(QMenu* menu, int category)
{
    if (!menu)
        return;
    // Entries the menu owns are dropped, others only taken out (clear() would delete the menu's own
    // ones itself, so a second pass over them would delete them twice).
    const QList<QAction*> old = menu->actions();
    for (QAction* action : old) {
        menu->removeAction(action);
        if (action->parent() == menu)
            delete action;
    }
    menu->setProperty(categoryProperty, category);
    if (category == pullDownCategory) {
        auto* face = new QAction(QIcon::fromTheme(QStringLiteral("view-sort")), QString(), menu);
        menu->addAction(face);
    }
    const QStringList titles = menuLists();
    for (int order = 0; order < sortOrderCount; ++order) {
        auto* item = new QAction(titles.at(order), menu);
        item->setProperty(responderChain::actionNameProperty, QStringLiteral("changeSortOrder:"));
        // Tags run from 161 for order 0 to 174 for order 13.
        item->setProperty(responderChain::tagProperty, firstSortTag + order);
        item->setData(order);
        item->setCheckable(true);
        menu->addAction(item);
    }
}

QStringList tavoSortOrderMenu::menuLists()
{
    // One list of titles for every sort menu: the sort descriptor's own.
    QStringList list;
    for (int order = 0; order < sortOrderCount; ++order) {
        // Held in a local so that the bytes stay alive while translate reads them.
        const QByteArray title = tavoSortDescriptor::menuTitleOfSortOrder(order).toLatin1();
        list.append(QCoreApplication::translate("tavoSortOrderMenu", title.constData()));
    }
    return list;
}

int tavoSortOrderMenu::sortOrderOfItem(const QAction* item)
{
    if (!item)
        return -1;
    const auto* menu = qobject_cast<const QMenu*>(item->parent());
    if (!menu || !menu->property(categoryProperty).isValid())
        return -1;
    const qsizetype index = menu->actions().indexOf(const_cast<QAction*>(item));
    if (index < 0)
        return -1;
    // The pull-down's face sits at index 0, so index 3 means order 2 there but order 3 in a plain
    // menu. The face itself comes out as -1.
    const int order = int(index) - (menu->property(categoryProperty).toInt() == pullDownCategory ? 1 : 0);
    return order >= 0 && order < sortOrderCount ? order : -1;
}
