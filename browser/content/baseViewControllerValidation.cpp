// Which item commands the list and the grid enable, and the marks of the rating, category and writer
// entries. The acting set and what the checks read of it (star strings, categories, writers, history
// and icon flags) are read once per menu opening; no entry reads the set again.

#include "browser/content/baseViewController.h"

#include "browser/content/contentViewController.h"
#include "browser/content/listPopUpCellDelegate.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "locations/defaultHistoryItem.h"
#include "ui/contextMenuController.h"

#include <QAction>
#include <QMenu>

namespace {

// The actions whose rule is "R and a current local item, idle and without Quick Look".
bool validationIsTagWithoutClick(int tag)
{
    // Both ranges include their ends: 31 to 36 and 400 to 402 pass, while 30, 37, 399 and 403 do
    // not.
    return (tag >= 400 && tag <= 402) || (tag >= 31 && tag <= 36);
}

// A missing item is not local either, so callers need no null check of their own.
bool validationIsLocal(const std::shared_ptr<FileListItem>& item)
{
    return item && item->networkType() != ftpNetworkType;
}

} // namespace

baseViewController::menuValidationState baseViewController::makeValidationState(bool fromContextMenu) const
{
    // Reads the acting set once into a snapshot that the checks of one menu opening share. base
    // says whether there is a subject to act on, first is the index tested against count, and the
    // sets gather the values used for the marks.
    menuValidationState state;
    state.fromContextMenu = fromContextMenu;
    state.count = numberOfItems();
    if (currentItemViewCategory() == listViewCategory) {
        const qint64 clicked = clickedIndex();
        state.clicked = clicked >= 0;
        // The keyboard and the main menu act on the selection; only a context menu opened over the
        // empty area below the rows has no subject.
        if (state.clicked || !fromContextMenu) {
            state.indexes = getCurrentSelectedIndexSetCompareWithClickedIndex();
            state.base = state.clicked || !state.indexes.isEmpty();
            // Without a clicked row, a selection stands in for the click, so clicked ends up true
            // whenever there is a subject.
            state.clicked = state.base;
        } else {
            state.indexes = getCurrentSelectedIndexSet();
        }
        // In the list, the later test of first against count thus asks just whether there are any
        // rows; in the grid it tests the first selected index.
        state.first = 0;
    } else {
        state.indexes = getCurrentSelectedIndexSet();
        state.base = !state.indexes.isEmpty();
        state.clicked = true;
        state.first = state.indexes.isEmpty() ? 0 : state.indexes.firstIndex();
    }
    // A stale index at or past the end names no item (the grid would fall back to the shown folder).
    if (state.first >= state.count)
        state.base = false;
    state.current = currentSelectedItem();
    for (const qint64 index : state.indexes) {
        const std::shared_ptr<FileListItem> item = itemAtIndex(index);
        if (!item)
            break;
        // Empty ratings are kept, unlike the empty categories and writers below, because an
        // unrated item has to mark the zero-star entry.
        state.starStrings.insert(item->rates());
        const QString category = item->category();
        // Untagged items leave no trace in the set. One item with category A and one without give
        // just {A}, which is why checkSubMenuItem also looks at the number of indexes.
        if (!category.isEmpty())
            state.categories.insert(category);
        const QString writer = item->writer();
        if (!writer.isEmpty())
            state.writers.insert(writer);
    }
    return state;
}

// During a validateMenuEntries pass the snapshot of that pass is reused; at other times a fresh
// one is built that does not count as a context menu.
bool baseViewController::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    if (m_menuState)
        return validateMenuItemWithState(item, *m_menuState);
    menuValidationState state = makeValidationState(false);
    return validateMenuItemWithState(item, state);
}

void baseViewController::validateMenuEntries(QMenu* menu)
{
    if (!menu)
        return;
    // Submenus are validated by recursion, and this flag makes the outermost call alone create the
    // snapshot and drop it again. If an inner call reset it, the rest of the outer loop would read
    // an empty optional.
    const bool outermost = !m_menuState;
    if (outermost)
        m_menuState = makeValidationState(true);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (QMenu* sub = action->menu()) {
            // The children are validated even when the submenu itself ends up disabled, so their
            // marks are brought up to date too.
            validateMenuEntries(sub);
            const int tag = responderChain::tagOf(action);
            action->setEnabled(m_menuState->base || (!m_menuState->clicked && validationIsTagWithoutClick(tag)));
            continue;
        }
        const QString name = action->property(responderChain::actionNameProperty).toString();
        // An entry without an action (the FTP item's categories, "<None>") stays disabled.
        action->setEnabled(
            !name.isEmpty() && respondsToAction(name) && validateMenuItemWithState(action, *m_menuState));
    }
    // Dropped so that the next opening reads the selection afresh.
    if (outermost)
        m_menuState.reset();
}

// Decides whether one entry is enabled and, for ratings, categories and writers, also sets its
// mark. It writes to the state: the three costlier answers on read marks, history and custom icons
// are worked out on first request and kept there for later entries.
bool baseViewController::validateMenuItemWithState(QAction* item, menuValidationState& state)
{
    const QString name = item->property(responderChain::actionNameProperty).toString();
    const int tag = responderChain::tagOf(item);
    bool base = state.base;
    // A context menu over the list's empty area has no subject, so the tag alone decides in place
    // of base.
    if (currentItemViewCategory() == listViewCategory && state.fromContextMenu && !state.clicked)
        base = validationIsTagWithoutClick(tag);
    const bool rule = name == QLatin1String("openDocument:") ? true : base;
    const bool inside = state.first < state.count;
    const std::shared_ptr<FileListItem>& current = state.current;
    const bool isList = currentItemViewCategory() == listViewCategory;

    if (name == QLatin1String("openDocument:"))
        return true;
    if (name == QLatin1String("openDocumentInContextMenu:") || name == QLatin1String("openDocumentInTab:")
        || name == QLatin1String("openDocumentInTabInContextMenu:"))
        return canOpenSelectedItem();
    // Separate tabs make sense from two items up, so a single item leaves these entries disabled.
    if (name == QLatin1String("openDocumentInSeparatedTab:")
        || name == QLatin1String("openDocumentInSeparatedTabInContextMenu:"))
        return canOpenSelectedItem() && getCurrentSelectedIndexSetCompareWithClickedIndex().count() >= 2;
    if (name == QLatin1String("renameFileName:") || name == QLatin1String("deleteFile:")) {
        contentViewController* content = contentViewCtr();
        browserControllerInterface* browser = browserCtr();
        // Quick Look may be reported by either the content area or the browser; one of them is
        // enough to block renaming and trashing.
        const bool quickLook = (content && content->isQuickLook()) || (browser && browser->isQuickLook());
        return rule && validationIsLocal(current) && inside && !quickLook && !isManagerBusy();
    }
    if (name == QLatin1String("resetOnlyWasRead:")) {
        if (!state.canResetRead)
            state.canResetRead = canResetOnlyWasReadAtIndexes(state.indexes);
        return *state.canResetRead;
    }
    if (name == QLatin1String("clearHistoryInContextMenu:")) {
        if (!state.canClearHistory)
            state.canClearHistory = canClearHistoryAtIndexes(state.indexes);
        return *state.canClearHistory;
    }
    if (name == QLatin1String("revealInFinder:"))
        return rule && validationIsLocal(current);
    if (name == QLatin1String("openEnclosingFolder:")) {
        browserControllerInterface* browser = browserCtr();
        // Offered during a search, when the rows may come from different folders; without search
        // text the entry is disabled.
        return rule && current && browser && !browser->searchString().isEmpty();
    }
    if (name == QLatin1String("addItemToFavortes:"))
        return rule && current && current->isFolder();
    if (name == QLatin1String("removeCustomIcon:")) {
        if (!state.hasCustomIcon) {
            bool found = false;
            for (const qint64 index : state.indexes) {
                const std::shared_ptr<FileListItem> entry = itemAtIndex(index);
                if (!entry)
                    break;
                // The first custom icon settles the answer, so the remaining items are not read.
                if ((found = entry->hasCustomIcon()))
                    break;
            }
            state.hasCustomIcon = found;
        }
        return *state.hasCustomIcon;
    }
    const bool inSubmenu = contextMenuController::isInSubmenu(item);
    if (name == QLatin1String("setRates:")) {
        QMenu* menu = contextMenuController::menuOf(item);
        bool enabled = inSubmenu ? (inside && rule) : isList;
        // With no valid item, marks left from an earlier opening are cleared before the entry is
        // disabled.
        if (inSubmenu && !inside && menu) {
            for (QAction* entry : menu->actions())
                contextMenuController::setItemState(entry, contextMenuController::offState);
        }
        if (!validationIsLocal(current))
            return false;
        if (inSubmenu && menu && inside) {
            const QString none = makeStarRatesAs(0);
            // One shared rating is marked as on; several are each marked as mixed. Two items, one
            // with three stars and one unrated, give a mixed mark on the three-star and the
            // zero-star entry.
            const int marked
                = state.starStrings.size() == 1 ? contextMenuController::onState : contextMenuController::mixedState;
            for (QAction* entry : menu->actions()) {
                const QString title = entry->text();
                // An unrated item may report an empty string, which counts as the zero-star title.
                const bool in
                    = state.starStrings.contains(title) || (title == none && state.starStrings.contains(QString()));
                contextMenuController::setItemState(entry, in ? marked : contextMenuController::offState);
            }
        }
        return enabled;
    }
    if (name == QLatin1String("renameCategory:")) {
        // Called for its mark, which is set whether or not the entry is then enabled.
        checkSubMenuItem(item, state, categoryKind);
        return inSubmenu ? rule : isList;
    }
    if (name == QLatin1String("renameWriter:")) {
        checkSubMenuItem(item, state, writerKind);
        return rule;
    }
    if (name == QLatin1String("removeCategory:") || name == QLatin1String("removeWriter:")) {
        const bool category = name == QLatin1String("removeCategory:");
        if (!inSubmenu) {
            // Outside a submenu the entry carries its own item, and that item must have a value to
            // remove; inside one, the current item is asked below.
            const auto entryItem = item->data().value<std::shared_ptr<FileListItem>>();
            return isList && entryItem && !(category ? entryItem->category() : entryItem->writer()).isEmpty();
        }
        return inside && !state.indexes.isEmpty() && current
            && !(category ? current->category() : current->writer()).isEmpty();
    }
    // Commands without a rule of their own, such as "openFileItemWithApplication:", need just a
    // subject.
    return rule;
}

// Marks an entry by comparing its text with the values found in the acting set. With no values the
// mark is left untouched.
void baseViewController::checkSubMenuItem(QAction* item, const menuValidationState& state, int kind) const
{
    const QSet<QString>& values = kind == categoryKind ? state.categories : state.writers;
    if (values.isEmpty())
        return;
    const QString title = item->text();
    if (values.size() == 1) {
        // A lone value is a full mark only when a single item is involved. With two or more it
        // stays mixed even if they agree, since the set cannot show whether some of them lack a
        // value.
        const int marked
            = state.indexes.count() < 2 ? contextMenuController::onState : contextMenuController::mixedState;
        contextMenuController::setItemState(item, values.contains(title) ? marked : contextMenuController::offState);
        return;
    }
    contextMenuController::setItemState(
        item, values.contains(title) ? contextMenuController::mixedState : contextMenuController::offState);
}

bool baseViewController::canOpenSelectedItem() const
{
    // The list counts a clicked row outside the selection as openable; the grid asks for a
    // selected item.
    if (currentItemViewCategory() == listViewCategory)
        return !getCurrentSelectedIndexSetCompareWithClickedIndex().isEmpty();
    return hasSelectedItem();
}

namespace {

// Whether some item at the indexes has a history record (that is marked read when readOnly).
bool validationHasHistory(const baseViewController& view, const platform::IndexSet& indexes, bool readOnly)
{
    defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance();
    if (!history || indexes.isEmpty())
        return false;
    for (const qint64 index : indexes) {
        const std::shared_ptr<FileListItem> item = view.itemAtIndex(index);
        // Stops at the first index without an item, as makeValidationState does, so both look at
        // the same items.
        if (!item)
            break;
        const std::shared_ptr<defaultHistoryItem> record = history->getHistoryItemAtPath(item->fullPath(), QString());
        // One matching record is enough, so a mixed selection enables the command.
        if (record && (!readOnly || record->wasRead()))
            return true;
    }
    return false;
}

} // namespace

bool baseViewController::canResetOnlyWasReadAtIndexes(const platform::IndexSet& indexes) const
{
    // Asks for a record marked read, so an item with a record that is not read can have its
    // history cleared but offers no read mark to reset.
    return validationHasHistory(*this, indexes, true);
}

bool baseViewController::canClearHistoryAtIndexes(const platform::IndexSet& indexes) const
{
    return validationHasHistory(*this, indexes, false);
}

bool baseViewController::isManagerBusy() const
{
    // Without a manager nothing can be in progress, which counts as idle.
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    return manager && manager->isProgressMaking();
}
