/*
 * Builds category and writer menus and keeps a three-way mark on menu entries. Entries start in
 * makeEntry as parentless actions, then get the menu as parent, so that the next clear() can
 * delete them. setCategoryMenuAtMenu and setWriterMenuAtMenu rebuild a whole menu, while
 * setCategoryMenu only inserts at a position and changes nothing for an empty list. No slot is
 * connected here: an entry holds only the name of its action.
 */
#include "ui/contextMenuController.h"

#include "items/FileListItem.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

QString contextMenuLocalized(const char* english)
{
    return QCoreApplication::translate("Localizable", english);
}

// The mixed mark: a short horizontal bar where the check mark would stand.
const QIcon& contextMenuDashIcon()
{
    // Drawn once on first use and then shared, so a QGuiApplication must exist by then. The 8 by 2
    // bar at (4, 7) sits in the centre of the 16 by 16 pixmap.
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.fillRect(QRect(4, 7, 8, 2), QColor(0x40, 0x40, 0x40));
        painter.end();
        return QIcon(pixmap);
    }();
    return icon;
}

void contextMenuInsert(QMenu* menu, QAction* entry, int position)
{
    entry->setParent(menu);
    const QList<QAction*> actions = menu->actions();
    // A null anchor makes insertAction append, so a position outside the list adds the entry last.
    menu->insertAction(position >= 0 && position < actions.size() ? actions.at(position) : nullptr, entry);
}

} // namespace

void contextMenuController::setItemState(QAction* item, int state)
{
    if (!item)
        return;
    item->setProperty(stateProperty, state);
    item->setCheckable(true);
    item->setChecked(state == onState);
    // The tavoMixedIcon property records that the icon shown is the dash; an entry that was not
    // mixed before keeps whatever icon it has when marked on or off.
    if (state == mixedState)
        item->setIcon(contextMenuDashIcon());
    else if (item->property("tavoMixedIcon").toBool())
        item->setIcon(QIcon());
    item->setProperty("tavoMixedIcon", state == mixedState);
}

int contextMenuController::itemState(const QAction* item)
{
    return item ? item->property(stateProperty).toInt() : offState;
}

QString contextMenuController::categoryName(const QVariantMap& category)
{
    const QVariant name = category.value(QStringLiteral("defaultCategoryName"));
    // The type is compared exactly, because toString would also turn a number into a name.
    return name.metaType() == QMetaType::fromType<QString>() ? name.toString() : QString();
}

QList<QVariantMap> contextMenuController::userCategories()
{
    QList<QVariantMap> categories;
    const QVariant stored = platform::UserDefaults::standard().objectForKey(QStringLiteral("fileCategory"));
    if (stored.metaType() != QMetaType::fromType<QVariantList>())
        return categories;
    for (const QVariant& entry : stored.toList()) {
        if (entry.metaType() != QMetaType::fromType<QVariantMap>())
            continue;
        const QVariantMap map = entry.toMap();
        if (!categoryName(map).isEmpty())
            categories.append(map);
    }
    return categories;
}

QAction* contextMenuController::makeEntry(
    const QString& title, const QString& actionName, const std::shared_ptr<FileListItem>& item)
{
    auto* entry = new QAction(title);
    if (item)
        entry->setData(QVariant::fromValue(item));
    if (!actionName.isEmpty())
        entry->setProperty(responderChain::actionNameProperty, actionName);
    return entry;
}

void contextMenuController::setCategoryMenu(QMenu* menu, const QList<QVariantMap>& subItems,
    const std::shared_ptr<FileListItem>& item, qint64 /*index*/, int addAdder)
{
    if (!menu || subItems.isEmpty())
        return;
    const bool ftp = item && item->networkType() == ftpNetworkType;
    // A negative start counts as 0. In a menu that has two entries or more, addAdder 2 puts three
    // categories at 2, 3 and 4, keeping their order.
    int position = std::max(0, addAdder);
    for (const QVariantMap& category : subItems) {
        // An FTP item's entries name no action: they stay disabled.
        contextMenuInsert(menu,
            makeEntry(categoryName(category), ftp ? QString() : QStringLiteral("renameCategory:"), item), position);
        ++position;
    }
}

void contextMenuController::setCategoryMenuAtMenu(
    QMenu* menu, const QList<QVariantMap>& folderCategories, const std::shared_ptr<FileListItem>& item, qint64 index)
{
    if (!menu)
        return;
    menu->clear();
    setCategoryMenu(menu, userCategories(), item, index, 0);
    menu->addSeparator();
    if (index != -1) {
        // The current size is the position just after the separator: with three user categories
        // that is 4, so the folder's entries follow at 4, 5 and so on.
        setCategoryMenu(menu, folderCategories, item, index, int(menu->actions().size()));
        menu->addSeparator();
    }
    QAction* remove = makeEntry(contextMenuLocalized("Remove Category"), QStringLiteral("removeCategory:"), item);
    remove->setParent(menu);
    menu->addAction(remove);
}

void contextMenuController::setWriterMenuAtMenu(
    QMenu* menu, const QStringList& writers, const std::shared_ptr<FileListItem>& item, qint64 /*index*/)
{
    if (!menu)
        return;
    menu->clear();
    for (const QString& writer : writers) {
        QAction* entry = makeEntry(writer, QStringLiteral("renameWriter:"), item);
        entry->setParent(menu);
        menu->addAction(entry);
    }
    menu->addSeparator();
    QAction* remove = makeEntry(contextMenuLocalized("Remove Writer"), QStringLiteral("removeWriter:"), item);
    remove->setParent(menu);
    menu->addAction(remove);
}

QMenu* contextMenuController::menuOf(const QAction* item)
{
    if (!item)
        return nullptr;
    for (QObject* object : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(object))
            return menu;
    }
    return nullptr;
}

bool contextMenuController::isInSubmenu(const QAction* item)
{
    const QMenu* menu = menuOf(item);
    if (!menu)
        return false;
    // A submenu's menuAction is an entry of its parent menu, so a QMenu among its associated
    // objects means nesting; a menu hung in a menu bar has a QMenuBar there, which does not count.
    for (QObject* object : menu->menuAction()->associatedObjects()) {
        if (qobject_cast<QMenu*>(object))
            return true;
    }
    return false;
}
