#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class FileListItem;
class QAction;
class QMenu;

// The builders of the category and writer menus that the browser's item views, their pull-downs and
// the application's menus share, and the three-way mark of a menu entry.
//
// Every entry names its action in responderChain::actionNameProperty; an entry made for an item
// carries the item as its data, one made for no item carries no data at all.
class contextMenuController {
public:
    contextMenuController() = delete;

    // The property a marked entry keeps its state in: -1 mixed, 0 off, 1 on.
    static constexpr const char* stateProperty = "state";
    static constexpr int mixedState = -1;
    static constexpr int offState = 0;
    static constexpr int onState = 1;
    // Marks an entry: checkable, checked only when on; a mixed entry shows a dash as its icon, since
    // Qt's menus draw no mixed state of their own.
    static void setItemState(QAction* item, int state);
    static int itemState(const QAction* item);

    // The user's categories (the setting "fileCategory"): its dictionaries whose "defaultCategoryName"
    // is a non-empty text; anything else in the setting is left out, so a damaged setting gives a
    // shorter menu, never a broken one.
    static QList<QVariantMap> userCategories();
    // The name a category dictionary gives.
    static QString categoryName(const QVariantMap& category);

    // A menu entry titled title that names actionName (none when empty) and carries item when given.
    static QAction* makeEntry(
        const QString& title, const QString& actionName, const std::shared_ptr<FileListItem>& item);

    // Inserts one entry per category at addAdder, addAdder + 1, … of menu, titled by its name, with
    // the action "renameCategory:" unless item lives on an FTP server, and item as its data.
    // index is accepted, not used.
    static void setCategoryMenu(QMenu* menu, const QList<QVariantMap>& subItems,
        const std::shared_ptr<FileListItem>& item, qint64 index, int addAdder);
    // Empties menu and fills it: the user's categories, a separator, then only for a clicked index
    // (not -1) the folder's categories and a separator, and last "Remove Category" ("removeCategory:").
    static void setCategoryMenuAtMenu(QMenu* menu, const QList<QVariantMap>& folderCategories,
        const std::shared_ptr<FileListItem>& item, qint64 index);
    // Empties menu and fills it: one entry per writer ("renameWriter:"), a separator and
    // "Remove Writer" ("removeWriter:").
    static void setWriterMenuAtMenu(
        QMenu* menu, const QStringList& writers, const std::shared_ptr<FileListItem>& item, qint64 index);

    // The menu an entry sits in (null when none), and whether that menu is the submenu of another.
    static QMenu* menuOf(const QAction* item);
    static bool isInSubmenu(const QAction* item);
};
