// The item commands the list and the grid share: opening, revealing, renaming, trashing, favourites,
// custom icons, reading history, ratings, the category and writer of the file-name convention, and
// Open With. Each acts on the acting set (the selection, or in the list the clicked row alone when
// the click fell outside it) or on the item its menu entry carries.

#include "browser/content/baseViewController.h"

#include "browser/content/contentPathParts.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listPopUpCellDelegate.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/Rates.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "platform/desktop/ApplicationLauncher.h"
#include "support/textcontroller/textController.h"
#include "tasks/FBFileManagerInterface.h"
#include "ui/FBApplicationsMenu.h"
#include "ui/contextMenuController.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>

namespace {

using commandMember = void (baseViewController::*)(QAction*);

// The actions the item views answer, and the member each runs.
struct commandRow {
    // Matched whole and case-sensitively against the action name, so the trailing colon is part of
    // the key.
    const char* action;
    commandMember member;
};

// respondsToAction and performAction both search this table, so a command is answered exactly when
// it has a row here. The six open actions share one member, which tells them apart again by the
// sender's action name in openRows. A new open command therefore needs a row in both tables.
const commandRow commandRows[] = {
    { "openDocument:", &baseViewController::openDocument },
    { "openDocumentInContextMenu:", &baseViewController::openDocument },
    { "openDocumentInTab:", &baseViewController::openDocument },
    { "openDocumentInTabInContextMenu:", &baseViewController::openDocument },
    { "openDocumentInSeparatedTab:", &baseViewController::openDocument },
    { "openDocumentInSeparatedTabInContextMenu:", &baseViewController::openDocument },
    { "revealInFinder:", &baseViewController::revealInFinder },
    { "openEnclosingFolder:", &baseViewController::openEnclosingFolder },
    { "renameFileName:", &baseViewController::renameFileName },
    { "deleteFile:", &baseViewController::deleteFile },
    { "addItemToFavortes:", &baseViewController::addItemToFavortes },
    { "removeCustomIcon:", &baseViewController::removeCustomIcon },
    { "resetOnlyWasRead:", &baseViewController::resetOnlyWasRead },
    { "clearHistoryInContextMenu:", &baseViewController::clearHistoryInContextMenu },
    { "setRates:", &baseViewController::setRates },
    { "renameCategory:", &baseViewController::renameCategory },
    { "removeCategory:", &baseViewController::removeCategory },
    { "renameWriter:", &baseViewController::renameWriter },
    { "removeWriter:", &baseViewController::removeWriter },
    { "openFileItemWithApplication:", &baseViewController::openFileItemWithApplication },
};

// The open commands: (from the context menu, open category).
struct openRow {
    // Must be spelled as in commandRows, since openDocument compares the sender's action name with
    // it.
    const char* action;
    bool fromContextMenu;
    int openCategory;
};

// The six rows are the three open categories, each once for the context menu and once for
// elsewhere. openDocument passes both values on to openItemInContextMenu; a name without a row
// here opens nothing.
const openRow openRows[] = {
    { "openDocument:", false, baseViewController::openInWindow },
    { "openDocumentInContextMenu:", true, baseViewController::openInWindow },
    { "openDocumentInTab:", false, baseViewController::openInTab },
    { "openDocumentInTabInContextMenu:", true, baseViewController::openInTab },
    { "openDocumentInSeparatedTab:", false, baseViewController::openEachInTab },
    { "openDocumentInSeparatedTabInContextMenu:", true, baseViewController::openEachInTab },
};

// The context menu of the list and the grid: (title, action, tag); a row with a submenu tag and no
// action is a submenu, a row without either a separator. Each title has its own underlined letter,
// so the keys choose an entry as well as the pointer.
struct contextMenuRow {
    // Also the key for the translation lookup, ampersand included, so changing the English text
    // detaches its translations. Null makes the row a separator.
    const char* title;
    const char* action;
    // Written to the entry as its tag property. The four submenu rows need a tag of their own
    // because commandSubMenuEntry finds them by it; the other rows carry 0.
    int tag;
};

// Entries appear in row order. The underlined letters taken so far are O, T, S, R, E, N, M, F, I,
// K, Y, G, C, W and H, so a new row has to pick one outside these.
const contextMenuRow contextMenuRows[] = {
    { "&Open", "openDocumentInContextMenu:", 0 },
    { "Open in New &Tab", "openDocumentInTabInContextMenu:", 0 },
    { "Open in &Separate Tabs", "openDocumentInSeparatedTabInContextMenu:", 0 },
    { nullptr, nullptr, 0 },
    { "&Reveal in File Manager", "revealInFinder:", 0 },
    { "Open &Enclosing Folder", "openEnclosingFolder:", 0 },
    { nullptr, nullptr, 0 },
    { "Re&name", "renameFileName:", 0 },
    { "&Move to Trash", "deleteFile:", 0 },
    { "Add to &Favorites", "addItemToFavortes:", 0 },
    { "Remove Custom &Icon", "removeCustomIcon:", 0 },
    { nullptr, nullptr, 0 },
    { "Reset Read Mar&k", "resetOnlyWasRead:", 0 },
    { "Clear Histor&y", "clearHistoryInContextMenu:", 0 },
    { nullptr, nullptr, 0 },
    { "Ratin&g", nullptr, baseViewController::ratesSubMenuTag },
    { "&Category", nullptr, baseViewController::categorySubMenuTag },
    { "&Writer", nullptr, baseViewController::writerSubMenuTag },
    { "Open Wit&h", nullptr, baseViewController::openWithSubMenuTag },
};

// Zero to five stars: initalizeSetRatesSubMenu counts n from 0 up to but not including 6.
constexpr int commandRatesCount = 6;
// Dynamic property set on an entry once its triggered signal is connected. Without it, repeated
// calls of connectMenuEntries would connect an entry again and one click would run the command
// several times.
constexpr const char* commandConnectedProperty = "tavoCommandConnected";

// Looks the text up in the "Localizable" translation context; when no translation is installed for
// it, Qt hands back the English text itself.
QString commandLocalized(const char* english)
{
    return QCoreApplication::translate("Localizable", english);
}

// Null for a null entry and also for one whose data holds no item, since QVariant::value then
// returns a default-constructed pointer. Callers take null to mean that the command applies to the
// acting set.
std::shared_ptr<FileListItem> commandItemOf(const QAction* entry)
{
    return entry ? entry->data().value<std::shared_ptr<FileListItem>>() : nullptr;
}

// Tells the category pull-down from the context menu's category submenu by the title of the menu
// holding the entry. renameCategory and removeCategory need this because a pull-down entry acts on
// the item it carries, not on the acting set.
bool commandIsCategoryPullDown(const QAction* entry)
{
    const QMenu* menu = contextMenuController::menuOf(entry);
    return menu && menu->title() == QLatin1String(listPopUpCellDelegate::categoryMenuTitle);
}

// Looks at the menu's direct entries and returns the first with the tag, without descending into
// submenus. Search for a submenu tag, not 0, which the plain rows of contextMenuRows share.
QAction* commandSubMenuEntry(QMenu* menu, int tag)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (responderChain::tagOf(action) == tag)
            return action;
    }
    return nullptr;
}

} // namespace

// ---- menuResponder

bool baseViewController::respondsToAction(const QString& name) const
{
    // A linear search by name. connectMenuEntries and validateMenuEntries both ask here first, so
    // an entry with an unknown action stays disabled and does nothing when triggered.
    for (const commandRow& row : commandRows) {
        if (name == QLatin1String(row.action))
            return true;
    }
    return false;
}

// Runs the member of the first row with this name and passes the sender through, which may be null
// for members that allow it. An unknown name is ignored.
void baseViewController::performAction(const QString& name, QAction* sender)
{
    for (const commandRow& row : commandRows) {
        if (name == QLatin1String(row.action)) {
            (this->*row.member)(sender);
            return;
        }
    }
}

// ---- The context menu

void baseViewController::fillContextMenu(QMenu* menu)
{
    // Adds to whatever the menu already holds, without clearing it first, so a second call on the
    // same menu would double the entries.
    if (!menu)
        return;
    for (const contextMenuRow& row : contextMenuRows) {
        if (!row.title) {
            menu->addSeparator();
            continue;
        }
        QAction* entry = nullptr;
        if (row.action) {
            entry = contextMenuController::makeEntry(
                commandLocalized(row.title), QString::fromLatin1(row.action), nullptr);
            // Adding an action to a menu does not hand over ownership, so the menu is made the
            // parent and the entry is destroyed with it.
            entry->setParent(menu);
            menu->addAction(entry);
        } else {
            auto* sub = new QMenu(commandLocalized(row.title), menu);
            // A submenu row is represented by the submenu's own action. That action belongs to the
            // submenu, which is why setOpenWithApplicationMenu must not delete such a submenu
            // while keeping its entry.
            entry = sub->menuAction();
            menu->addAction(entry);
        }
        // Set on submenu entries as well as plain ones; for submenus this is what lets
        // commandSubMenuEntry find them later.
        entry->setProperty(responderChain::tagProperty, row.tag);
    }
    connectMenuEntries(menu);
}

// Connects the entries of the menu and, by recursion, of its submenus to performAction. It may be
// called again after a submenu is refilled: entries already connected are skipped, and just the
// new ones gain a connection.
void baseViewController::connectMenuEntries(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        // An entry that opens a submenu is not a command itself, so its children are connected in
        // its place.
        if (QMenu* sub = action->menu()) {
            connectMenuEntries(sub);
            continue;
        }
        if (action->isSeparator() || action->property(commandConnectedProperty).toBool())
            continue;
        action->setProperty(commandConnectedProperty, true);
        QPointer<baseViewController> weak(this);
        QObject::connect(action, &QAction::triggered, this, [weak, action] {
            // The action name is read at the moment of the click, not when connecting, so a later
            // change of the property takes effect without a new connection.
            const QString name = action->property(responderChain::actionNameProperty).toString();
            if (weak && weak->respondsToAction(name))
                weak->performAction(name, action);
        });
    }
}

// Prepares the menu for the item under the pointer. The order matters: the three submenus are
// refilled first, then their new entries are connected, and validation comes last so that it sees
// the final entries and can enable and mark them.
void baseViewController::contextMenuWillOpen(const std::shared_ptr<FileListItem>& item, qint64 index)
{
    QMenu* menu = contextMenu();
    if (!menu)
        return;
    setSubMenuInContextualMenu(menu, item, index, categoryKind);
    setSubMenuInContextualMenu(menu, item, index, writerKind);
    setSubMenuInContextualMenu(menu, item, index, openWithKind);
    connectMenuEntries(menu);
    validateMenuEntries(menu);
}

void baseViewController::initalizeSetRatesSubMenu()
{
    // Needs a context menu already filled by fillContextMenu, since the rating submenu is found by
    // its tag; without one, nothing happens.
    QAction* entry = commandSubMenuEntry(contextMenu(), ratesSubMenuTag);
    QMenu* sub = entry ? entry->menu() : nullptr;
    if (!sub)
        return;
    sub->clear();
    // The entries carry no item: they rate the acting set.
    for (int n = 0; n < commandRatesCount; ++n) {
        // The title is the star string for n. Validation later compares these same titles with the
        // items' rating strings to place the marks, so both have to come from the same spelling.
        QAction* rate = contextMenuController::makeEntry(makeStarRatesAs(n), QStringLiteral("setRates:"), nullptr);
        rate->setParent(sub);
        sub->addAction(rate);
    }
    connectMenuEntries(sub);
}

// Refills one submenu of the context menu, chosen by kind. Category and writer values come from
// the manager, and a missing manager or an absent answer counts as an empty list, so the submenu
// is still rebuilt and keeps no values of an earlier folder.
void baseViewController::setSubMenuInContextualMenu(
    QMenu* menu, const std::shared_ptr<FileListItem>& item, qint64 index, int kind)
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (kind == categoryKind || kind == writerKind) {
        QAction* entry = commandSubMenuEntry(menu, kind == categoryKind ? categorySubMenuTag : writerSubMenuTag);
        QMenu* sub = entry ? entry->menu() : nullptr;
        if (!sub)
            return;
        if (kind == categoryKind) {
            const std::optional<QList<QVariantMap>> found = manager ? manager->categoryItems() : std::nullopt;
            // doRenameCategory later turns an entry's position back into a category, so it depends
            // on the order in which this call lays the entries out.
            contextMenuController::setCategoryMenuAtMenu(sub, found.value_or(QList<QVariantMap>()), item, index);
        } else {
            const std::optional<QStringList> found = manager ? manager->writerItems() : std::nullopt;
            contextMenuController::setWriterMenuAtMenu(sub, found.value_or(QStringList()), item, index);
        }
        return;
    }
    if (kind == openWithKind)
        setOpenWithApplicationMenu(item, commandSubMenuEntry(menu, openWithSubMenuTag));
}

// Puts the applications for the item under the entry, replacing what an earlier opening left
// there. How the old submenu goes depends on who owns the entry: a submenu whose own action is the
// entry must survive, while one merely attached with setMenu can be swapped and deleted.
void baseViewController::setOpenWithApplicationMenu(const std::shared_ptr<FileListItem>& item, QAction* entry)
{
    if (!entry)
        return;
    entry->setText(commandLocalized("Open Wit&h"));
    QMenu* old = entry->menu();
    auto* menu = new FBApplicationsMenu(item);
    if (old) {
        // The old submenu was the entry's own (made with it) or an earlier application menu.
        if (old->menuAction() == entry) {
            // Deleting this submenu would destroy the entry with it, so it is emptied and takes
            // over the new actions instead.
            old->clear();
            for (QAction* action : menu->actions())
                old->addAction(action);
            // The actions are reparented before the temporary menu is deleted; otherwise those it
            // owns would be destroyed along with it and vanish from the submenu just filled.
            for (QAction* action : menu->actions())
                action->setParent(old);
            delete menu;
            return;
        }
        // The new menu is attached before the old one is deleted, so the entry does not point at a
        // destroyed menu in between.
        entry->setMenu(menu);
        delete old;
        return;
    }
    entry->setMenu(menu);
}

// ---- Commands

baseViewController::itemArray baseViewController::actingItems() const
{
    // The view's own list answers, whether or not a manager stands behind it.
    itemArray items;
    // Collecting stops at the first index without an item instead of skipping it: if the view
    // answers for the first two of four indexes and not for the third, the result holds two items,
    // even when the fourth would resolve.
    for (const qint64 index : getCurrentSelectedIndexSetCompareWithClickedIndex()) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            break;
        items.append(item);
    }
    return items;
}

// Serves the six open actions. The sender's action name picks the row in openRows that gives the
// origin and the open category; a null sender, as from a direct call, counts as plain
// "openDocument:". For example, "openDocumentInTabInContextMenu:" opens with the context menu flag
// set and the openInTab category.
void baseViewController::openDocument(QAction* sender)
{
    const QString name
        = sender ? sender->property(responderChain::actionNameProperty).toString() : QStringLiteral("openDocument:");
    for (const openRow& row : openRows) {
        if (name == QLatin1String(row.action)) {
            openItemInContextMenu(row.fromContextMenu, row.openCategory);
            return;
        }
    }
}

void baseViewController::revealInFinder(QAction*)
{
    // Acts on the single current item, not on the whole acting set. An empty path is dropped here
    // before it reaches the browser.
    const std::shared_ptr<FileListItem> item = currentSelectedItem();
    browserControllerInterface* browser = browserCtr();
    if (item && browser && !item->fullPath().isEmpty())
        browser->revealInFinderWithPath(item->fullPath());
}

// Shows the folder that holds the current item and passes the item's name along for selection. An
// FTP item gets a folder object with the same login and connection settings; a local one gets a
// folder object for its parent path, and an item without a parent path does nothing.
void baseViewController::openEnclosingFolder(QAction*)
{
    const std::shared_ptr<FileListItem> item = currentSelectedItem();
    contentViewController* content = contentViewCtr();
    if (!item || !content)
        return;
    const QString fullPath = item->fullPath();
    std::shared_ptr<FileSystemItem> folder;
    if (item->networkType() == ftpNetworkType) {
        // The folder logs in as the item does; the password comes from where the item has it, the
        // credential store, never from archived data.
        folder = FileSystemItem::initWithFtp(textController::enclosingPathOfFtpPath(fullPath), item->idString(),
            item->passwordString(), item->portNumber(), item->passiveMode(), item->encoding());
        // The object is built from a path and login alone, so it is marked as a folder explicitly.
        if (folder)
            folder->setIsFolder(true);
    } else {
        const QString parent = contentFolderOf(fullPath);
        if (parent.isEmpty())
            return;
        folder = FileSystemItem::initWithPath(parent);
    }
    if (!folder)
        return;
    const QString title = contentLastComponent(fullPath);
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    // If the enclosing folder is the one the manager already lists, the manager's own foundation
    // item is shown again rather than the newly made object for the same path.
    if (manager && manager->foundation() && folder->fullPath() == manager->pathOfFoundation()) {
        content->setItemViewWithItem(manager->foundation(), true, false, title, true);
        return;
    }
    content->openFolderWithSelectTitle(folder, title);
}

void baseViewController::renameFileName(QAction*)
{
    // The check keeps renameSelectedFile from being called without a current item.
    if (currentSelectedItem())
        renameSelectedFile();
}

void baseViewController::deleteFile(QAction*)
{
    contentViewController* content = contentViewCtr();
    if (!content)
        return;
    // The count handed on is that of the acting indexes, not of the paths. Items without a path
    // are left out of the list, so three indexes with one pathless item give two paths and a count
    // of 3.
    const platform::IndexSet indexes = getCurrentSelectedIndexSetCompareWithClickedIndex();
    QStringList paths;
    for (const std::shared_ptr<FileListItem>& item : actingItems()) {
        if (!item->fullPath().isEmpty())
            paths.append(item->fullPath());
    }
    content->deleteFilesInArray(paths, indexes.count());
}

void baseViewController::addItemToFavortes(QAction*)
{
    browserControllerInterface* browser = browserCtr();
    if (!browser)
        return;
    for (const std::shared_ptr<FileListItem>& item : actingItems()) {
        // An item qualifies by its folder flag or, when local, by being a directory on disk;
        // QFileInfo follows symbolic links, so a link to a directory counts. An FTP path is not
        // looked up on disk, where it could name an unrelated local file.
        if (item->isFolder() || (item->networkType() != ftpNetworkType && QFileInfo(item->fullPath()).isDir()))
            browser->addItemToFavortes(item);
    }
}

void baseViewController::removeCustomIcon(QAction*)
{
    for (const std::shared_ptr<FileListItem>& item : actingItems())
        item->removeCustomIcon();
    // The icons are removed from the whole set first and the views reloaded once afterwards,
    // rather than once per item.
    reloadItems(actingItems());
}

void baseViewController::resetOnlyWasRead(QAction*)
{
    // The argument is the one difference from clearHistoryInContextMenu, which passes 1 to the
    // same call.
    if (contentViewController* content = contentViewCtr())
        content->removeHistoryAtSelectionsWthRemoveCategory(0);
}

void baseViewController::clearHistoryInContextMenu(QAction*)
{
    if (contentViewController* content = contentViewCtr())
        content->removeHistoryAtSelectionsWthRemoveCategory(1);
}

// Applies the rating read from the entry. An entry that carries an item rates that item alone and
// returns even when the item is on FTP and nothing was changed; an entry without one, like those
// of the rating submenu, rates the acting set. FTP items are skipped in both cases.
void baseViewController::setRates(QAction* sender)
{
    const int rates = Rates::getRatesNumberFromMenu(sender);
    if (const std::shared_ptr<FileListItem> item = commandItemOf(sender)) {
        if (item->networkType() != ftpNetworkType)
            contentViewController::fileService().changeRatesAtItem(item, rates);
        return;
    }
    const platform::IndexSet indexes = getCurrentSelectedIndexSetCompareWithClickedIndex();
    // One index past the end means the selection is stale, and then nothing is rated at all. With
    // 5 items, a last index of 4 passes and 5 stops the command.
    if (indexes.isEmpty() || indexes.lastIndex() >= numberOfItems())
        return;
    for (const std::shared_ptr<FileListItem>& item : actingItems()) {
        if (item->networkType() != ftpNetworkType)
            contentViewController::fileService().changeRatesAtItem(item, rates);
    }
}

// Gives the items the category named by the chosen entry. An entry of the category pull-down
// renames the item it carries, looked up again by its present index; an entry of the context
// submenu renames each item of the acting set.
void baseViewController::renameCategory(QAction* sender)
{
    if (commandIsCategoryPullDown(sender)) {
        const qint64 index = indexOfItem(commandItemOf(sender));
        // The 1 discounts one leading entry of the pull-down when the entry's position is turned
        // into a category; the context submenu has none, hence the 0 below.
        if (index != noIndex)
            doRenameCategory(sender, index, 1);
        return;
    }
    for (const qint64 index : getCurrentSelectedIndexSetCompareWithClickedIndex())
        doRenameCategory(sender, index, 0);
}

void baseViewController::removeCategory(QAction* sender)
{
    if (commandIsCategoryPullDown(sender)) {
        const qint64 index = indexOfItem(commandItemOf(sender));
        // The carried item may have left the list since the menu was built; it then has no index
        // and nothing is renamed.
        if (index != noIndex)
            doRemoveString(sender, categoryKind, index);
        return;
    }
    for (const qint64 index : getCurrentSelectedIndexSetCompareWithClickedIndex())
        doRemoveString(sender, categoryKind, index);
}

void baseViewController::renameWriter(QAction* sender)
{
    // Writers have no pull-down case here, so the command goes to the acting set whatever menu the
    // sender is in.
    for (const qint64 index : getCurrentSelectedIndexSetCompareWithClickedIndex())
        doRenameWriter(sender, index);
}

void baseViewController::removeWriter(QAction* sender)
{
    for (const qint64 index : getCurrentSelectedIndexSetCompareWithClickedIndex())
        doRemoveString(sender, writerKind, index);
}

// Builds a new file name with the category "(...)" or writer "[...]" token changed, without
// touching the disk. A null newValue removes the token, a filled oldValue is replaced, and
// otherwise the new token is put in front. With category A and title "(A) x.txt", B gives "(B)
// x.txt" and null gives "x.txt"; "x.txt" without a category becomes "(B) x.txt". A null result
// means there is no usable name.
QString baseViewController::titleWithChangedTag(
    const QString& title, const QString& oldValue, const QString& newValue, int kind)
{
    const QString format = kind == categoryKind ? QStringLiteral("(%1)") : QStringLiteral("[%1]");
    QString result;
    // Null and empty differ here: only a null value asks for removal, so callers that remove pass
    // QString().
    if (newValue.isNull()) {
        if (oldValue.isEmpty())
            return QString();
        result = title;
        result.replace(format.arg(oldValue), QString());
        // Drops the space that followed a leading token: "(A) x.txt" is " x.txt" at this point.
        result.remove(QRegularExpression(QStringLiteral("^\\s*")));
        // A title that was only the token would leave its extension alone: a hidden file, not a name.
        if (result.startsWith(QLatin1Char('.')) && !title.startsWith(QLatin1Char('.')))
            return QString();
    } else if (!oldValue.isEmpty()) {
        result = title;
        result.replace(format.arg(oldValue), format.arg(newValue));
    } else {
        result = format.arg(newValue) + QLatin1Char(' ') + title;
    }
    return result.isEmpty() ? QString() : result;
}

namespace {

// Renames item to newTitle in its own folder through the content area; a refusal puts the view back.
bool commandRenameItem(
    contentViewController* content, const std::shared_ptr<FileListItem>& item, const QString& newTitle)
{
    if (!content || !item)
        return false;
    // An empty title is how titleWithChangedTag reports that no name is left, and FTP items are
    // not renamed by this path. Both count as refusals, so the view is put back.
    if (newTitle.isEmpty() || item->networkType() == ftpNetworkType) {
        content->restoreFromFailedRename(item);
        return false;
    }
    const QString oldPath = item->fullPath();
    // An unchanged name is no failure: there is nothing to rename, so it returns without restoring
    // the view. This is also where a tag replaced by itself ends up.
    if (newTitle == contentLastComponent(oldPath))
        return false;
    const QString newPath = contentFolderOf(oldPath) + QLatin1Char('/') + newTitle;
    // The name is checked before the rename is attempted, since the short circuit keeps an invalid
    // name from reaching doRenameFrom.
    if (!contentViewController::isValidFileName(newTitle) || !content->doRenameFrom(oldPath, newPath)) {
        content->restoreFromFailedRename(item);
        return false;
    }
    return true;
}

} // namespace

// Finds the category by the entry's position in its menu, not by its text. The menu must therefore
// list the user's categories, one separator and then the folder's categories, in the same order as
// the two lists read here; adder is the number of entries ahead of them. Returns whether the file
// was renamed.
bool baseViewController::doRenameCategory(QAction* entry, qint64 index, int adder)
{
    const std::shared_ptr<FileListItem> item = itemAtIndex(index);
    const QMenu* menu = contextMenuController::menuOf(entry);
    if (!item || !menu)
        return false;
    // An entry missing from the menu gives -1 or less, which fails both range checks below and
    // leaves the category empty.
    const qsizetype position = menu->actions().indexOf(entry) - adder;
    const QList<QVariantMap> user = contextMenuController::userCategories();
    QString category;
    if (position >= 0 && position < user.size()) {
        category = contextMenuController::categoryName(user.at(position));
    } else {
        const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
        const QList<QVariantMap> folder
            = manager ? manager->categoryItems().value_or(QList<QVariantMap>()) : QList<QVariantMap>();
        // Past the user's categories and their separator.
        const qsizetype folderIndex = position - user.size() - 1;
        // With 3 user categories and adder 0, positions 0 to 2 are the user's, 3 is the separator
        // and gives -1 here, and 4 gives 0, the folder's first category.
        if (folderIndex >= 0 && folderIndex < folder.size())
            category = contextMenuController::categoryName(folder.at(folderIndex));
    }
    if (category.isEmpty())
        return false;
    return commandRenameItem(
        contentViewCtr(), item, titleWithChangedTag(item->title(), item->category(), category, categoryKind));
}

// Removes the category or writer token from the name of the item at index. Unlike the rename
// members it takes the value from the item itself, so the entry plays no part.
bool baseViewController::doRemoveString(QAction* entry, int kind, qint64 index)
{
    (void)entry;
    const std::shared_ptr<FileListItem> item = itemAtIndex(index);
    if (!item)
        return false;
    const QString value = kind == categoryKind ? item->category() : item->writer();
    // Without a value there is no token to remove; the view is restored in case it already shows a
    // change.
    if (value.isEmpty()) {
        if (contentViewController* content = contentViewCtr())
            content->restoreFromFailedRename(item);
        return false;
    }
    const QString newTitle = titleWithChangedTag(item->title(), value, QString(), kind);
    // Nothing would be left but an extension, so the file keeps its name and no rename is
    // attempted.
    if (newTitle.isEmpty())
        return false;
    return commandRenameItem(contentViewCtr(), item, newTitle);
}

// The writer counterpart of doRenameCategory. There are no user-defined writers and no separator
// to skip, so the entry's position is directly the index into the manager's writer list, and the
// menu must keep that list's order.
bool baseViewController::doRenameWriter(QAction* entry, qint64 index)
{
    const std::shared_ptr<FileListItem> item = itemAtIndex(index);
    const QMenu* menu = contextMenuController::menuOf(entry);
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (!item || !menu || !manager)
        return false;
    const QStringList writers = manager->writerItems().value_or(QStringList());
    const qsizetype position = menu->actions().indexOf(entry);
    if (position < 0 || position >= writers.size() || writers.at(position).isEmpty())
        return false;
    return commandRenameItem(
        contentViewCtr(), item, titleWithChangedTag(item->title(), item->writer(), writers.at(position), writerKind));
}

void baseViewController::openFileItemWithApplication(QAction* sender)
{
    // The application is stored on the FBApplicationsMenuItem itself, so a sender of another type
    // cannot be served. Entries moved into an older submenu by setOpenWithApplicationMenu are the
    // same objects and still pass the cast.
    const auto* entry = qobject_cast<const FBApplicationsMenuItem*>(sender);
    const std::shared_ptr<FileListItem> item = commandItemOf(sender);
    if (!entry || !item || item->networkType() == ftpNetworkType)
        return;
    const QString path = item->fullPath();
    const QString application = entry->applicationUrl();
    // Only a desktop entry, started by GIO with the file as one URI: nothing in the name reaches a shell.
    if (path.isEmpty() || application.isEmpty() || !platform::ApplicationLauncher::isDesktopEntry(application)
        || !QFileInfo::exists(path))
        return;
    platform::ApplicationLauncher::launch(application, path);
}
