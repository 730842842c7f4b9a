#pragma once

#include <QStringList>

class QAction;
class QMenu;

// The fourteen sort orders as menu entries (name, date, rates, category, writer, size and pixel size,
// each ascending then reversed), shared by the browser toolbar's sort pull-down and the main menu's
// Go > Sort Order submenu. Each entry performs "changeSortOrder:" along the responder chain, carries
// the tag 161 + order and the order itself as its data.
class tavoSortOrderMenu {
public:
    // The form of the menu: a pull-down button's menu, whose first entry is the button's face, or a
    // plain submenu.
    static constexpr int pullDownCategory = 0;
    static constexpr int plainCategory = 1;
    static constexpr int firstSortTag = 161;
    static constexpr int sortOrderCount = 14;
    // The dynamic property of a filled menu that holds its category.
    static constexpr const char* categoryProperty = "sortOrderMenuCategory";

    tavoSortOrderMenu() = delete;

    // Empties menu and fills it with the sort entries in the form of category.
    static void setSortOrderMenu(QMenu* menu, int category);
    // The fourteen localised titles, in order.
    static QStringList menuLists();
    // The order an entry of a filled menu stands for: its position in the menu, less the pull-down's
    // face; -1 for the face, a foreign action or one outside any sort menu.
    static int sortOrderOfItem(const QAction* item);
};
