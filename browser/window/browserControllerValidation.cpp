// The browser window's menu and toolbar validation: which commands are enabled, which entries carry
// a check mark or a mixed state, and the titles that follow the window's state.
#include "browser/window/browserController.h"

#include "browser/content/contentViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/tavoBrowserDefaultToolbarItem.h"
#include "browser/window/tavoBrowserToolbar.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "ui/contextMenuController.h"
#include "ui/shellServices.h"
#include "ui/tavoSortOrderMenu.h"
#include "ui/undoMenuCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace {

// Uses the same translation context as searchTr, so both files draw on one set of translations.
QString validationTr(const char* text)
{
    return QCoreApplication::translate("browserController", text);
}

// A menu entry's mixed state: -1 mixed, 0 off, 1 on; only "on" draws a check mark.
void setItemState(QAction* item, int state)
{
    contextMenuController::setItemState(item, state);
}

} // namespace

// Returns whether the entry is enabled and, on the way, sets its title, check mark or action name.
// The first matching name decides, and names not handled here go to the base class.
bool browserController::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    // An entry without a tag reads as 0.
    const int tag = item->property(responderChain::tagProperty).toInt();
    // The viewer's previous and next rows are this window's back and forward moves.
    if (tag == menuTags::movePreviousTag || tag == menuTags::moveNextTag) {
        const bool back = tag == menuTags::movePreviousTag;
        // The new action name must be in place before the name is read below, so that the entry
        // takes the back or forward branch in this same call.
        item->setProperty(responderChain::actionNameProperty,
            back ? QStringLiteral("moveBackwardHistory:") : QStringLiteral("moveForwardHistory:"));
        item->setText(back ? validationTr("Move Back") : validationTr("Move Forward"));
    }
    const QString name = item->property(responderChain::actionNameProperty).toString();
    contentViewController* content = contentViewCtrl();
    if (name == QLatin1String("moveBackwardHistory:"))
        return canMoveBackwardHistory();
    if (name == QLatin1String("moveForwardHistory:"))
        return canMoveForwardHistory();
    // Entries with the two viewer tags were renamed above, so only entries with other tags arrive
    // here under these names.
    if (name == QLatin1String("movePrevious:") || name == QLatin1String("moveNext:"))
        return false;
    if (name == QLatin1String("moveUpperPath:"))
        return content && content->canMoveUpperPath();
    if (name == QLatin1String("moveDeeperPath:"))
        return content && content->currentViewSelectedItemIsFolder();
    if (name == QLatin1String("setSearchMethodAndKeyword:")) {
        const QVariantList numbers = item->property("searchMethodAndKeyword").toList();
        // An entry without its pair stays enabled and keeps its mark.
        if (numbers.size() != 2)
            return true;
        const qint64 method = numbers.at(0).toLongLong();
        const qint64 keyword = numbers.at(1).toLongLong();
        const platform::UserDefaults& defaults = platform::UserDefaults::standard();
        const qint64 storedMethod = defaults.integerForKey(QStringLiteral("searchMethod"));
        const qint64 storedKeyword = defaults.integerForKey(QStringLiteral("searchKeyword"));
        const bool ftp = isFtpSidebarSelected();
        // On FTP with the word search stored, the word entry is marked on and the filename search
        // mixed, while the filename filter stays off.
        int state = method == storedMethod && keyword == storedKeyword ? 1 : 0;
        // An FTP server has no metadata search: its name search stands in for it.
        if (ftp && storedMethod == searchMethodSpotlight && method == searchMethodFilename)
            state = -1;
        setItemState(item, state);
        // Keyword 0 belongs to the word search, so that entry is disabled on FTP and those with
        // keyword 1 remain available.
        return !ftp || keyword != 0;
    }
    if (name == QLatin1String("changeSortOrder:")) {
        item->setCheckable(true);
        // Sort entries have consecutive tags, and the distance from the first is the sort order:
        // firstSortTag + 2 is checked when m_fileSortOrder is 2.
        item->setChecked(tag - tavoSortOrderMenu::firstSortTag == m_fileSortOrder);
        return true;
    }
    if (name == QLatin1String("changeItemView:")) {
        // The view category is likewise the distance from asIconsTag.
        item->setChecked(tag - menuTags::asIconsTag == m_itemViewCategory);
        return true;
    }
    if (name == QLatin1String("toggleHistoryView:")) {
        item->setText(m_currentRightPaneCateogry == rightPaneHistory ? validationTr("Hide History")
                                                                     : validationTr("Show History"));
        return true;
    }
    // Pairs each action name with the getter that supplies its check mark. Another on/off option
    // takes one more row here and no new branch.
    static const QList<std::pair<QString, bool (browserController::*)() const>> toggles {
        { QStringLiteral("toggleDisplayOnlyMediaFile:"), &browserController::displayOnlyMediaFile },
        { QStringLiteral("toggleShowFolderSize:"), &browserController::showFolderSize },
        { QStringLiteral("toggleFolderIsTop:"), &browserController::folderIsTop },
        { QStringLiteral("toggleDisplayShortName:"), &browserController::displayShortName },
        { QStringLiteral("toggleDisplayThumbnailIcon:"), &browserController::displayThumbnailIcon },
    };
    for (const auto& [toggle, option] : toggles) {
        if (name == toggle) {
            item->setCheckable(true);
            item->setChecked((this->*option)());
            return true;
        }
    }
    if (name == QLatin1String("newWindowForTab:"))
        return true;
    // Undo entries are judged against the undo manager this window hands out.
    if (isUndoMenuAction(name))
        return validateUndoMenuItem(item, windowWillReturnUndoManager());
    return tavoDefaultTypeWindowController::validateMenuItem(item);
}

// Goes over every entry of the menu; those that do not stand for a history folder are passed over
// by validateHistoryMenuItem.
void browserController::validateHistoryMenu(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions())
        validateHistoryMenuItem(item);
}

// Brings one entry's title up to date with its folder. It leaves the entry's enabled state alone,
// even when the folder cannot be found.
void browserController::validateHistoryMenuItem(QAction* item)
{
    if (!item || !m_history)
        return;
    // The entry's data is its history index. Without the ok check, a separator or command with no
    // data would read as 0 and take the first folder's title.
    bool ok = false;
    const qint64 index = item->data().toLongLong(&ok);
    // The last index is itself valid: with lastIndex 4, indexes 0 to 4 pass.
    if (!ok || index < 0 || index > m_history->lastIndex())
        return;
    const std::shared_ptr<FileSystemItem> folder = m_history->treeViewItemAtIndex(index);
    // The history pane's entries and network places keep their titles.
    if (!folder || folder->networkType() != sidebarLocal)
        return;
    if (!QFileInfo::exists(QString(folder->fullPath()))) {
        // A folder moved or renamed elsewhere: its bookmark finds it again, and the entry takes the
        // new path with the title that goes with it (the path alone would leave the old name).
        const QString found = browserHistory::resolvedPathAtItem(folder);
        // Nothing found, or something that is no longer a folder, leaves both the entry and the
        // history item as they were.
        if (found.isEmpty() || !QFileInfo(found).isDir())
            return;
        // Has to come before the title is read, so that the entry shows the new name.
        folder->updateWithPathWithUpdateChildren(found, false);
    }
    const QString title = folder->title();
    // An empty title would blank the entry, and setting an equal one would only signal a change
    // that did not happen.
    if (!title.isEmpty() && item->text() != title)
        item->setText(title);
}

// Null when there is no toolbar or it is of another class, so callers have to test the result.
tavoBrowserToolbar* browserController::toolBar() const
{
    return qobject_cast<tavoBrowserToolbar*>(m_toolBar.data());
}

// Without this window's own kind of toolbar, the search field is still brought up to date
// directly.
void browserController::validateVisibleItems()
{
    if (tavoBrowserToolbar* toolbar = toolBar())
        toolbar->validateVisibleItems();
    else
        validateSearchField();
}

void browserController::validateToolbarItem(tavoBrowserDefaultToolbarItem* item)
{
    if (item)
        item->validate();
}
