// The browser window's places: recording them in the back and forward history, moving through it and
// its menus, forwarding the sidebar commands, the sandbox-access popover and alert, and the hooks of
// the toolbar that lands later.
#include "browser/window/browserController.h"

#include "access/CanAccessAtSourcePaths.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/historyViewController.h"
#include "browser/window/sideViewController.h"
#include "browser/window/treeViewControllerInterface.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/defaultHistory.h"
#include "locations/sideViewItems.h"
#include "platform/DispatchQueue.h"
#include "platform/PermissionTester.h"
#include "ui/tavoSortOrderMenu.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// An empty path and a missing tester both count as not readable, so callers need no checks of
// their own. The test is for local paths; callers let FTP entries past it by their network type.
bool placesIsReadable(const QString& path)
{
    if (path.isEmpty())
        return false;
    const std::shared_ptr<platform::PermissionTester> tester = platform::PermissionTester::shared();
    return tester && tester->isReadableFileAtPath(path);
}

// The name of the startup volume ("/").
QString placesStartupVolumeName()
{
    const QString name = CanAccessAtSourcePaths::volumeNameAtPath(QStringLiteral("/"));
    return name.isEmpty() ? QStringLiteral("/") : name;
}

// The root has no file name, so "/" is shown by its volume name instead; "/media/Books" is shown
// as "Books".
QString placesAccessName(const QString& path)
{
    if (path == QLatin1String("/"))
        return placesStartupVolumeName();
    return QFileInfo(path).fileName();
}

} // namespace

// --- History ---

browserHistory* browserController::history() const
{
    return m_history.get();
}

// Records the current place unless it was reached by moving through the history, since adding it
// again would disturb the list being walked. The menus are rebuilt in both cases, because a move
// shifts what lies before and after.
void browserController::updateHistoryWithHistoryMove(bool historyMove)
{
    if (!historyMove && m_history) {
        const std::shared_ptr<SidebarItem> entry = currentSelectedSidebarItem();
        if (entry && entry->category() == sidebarHistoryCategory) {
            // An entry of the history category is recorded by itself; other entries are recorded
            // below together with the folder selected in the tree.
            m_history->addHistoryViewItem(entry);
        } else if (entry && (entry->networkType() == sidebarFtp || placesIsReadable(entry->fullPath()))) {
            m_history->addSideViewItem(entry, currentSelectedItemInTreeView());
        }
    }
    rebuildHistoryMenus();
}

// Saves after the update, so the last item written includes the place just recorded.
void browserController::updateAndSaveHistoryWithHistoryMove(bool historyMove)
{
    updateHistoryWithHistoryMove(historyMove);
    if (m_history)
        m_history->saveLastHistoryItem();
}

// --- Back and forward ---

bool browserController::isTreeOpeningFolder() const
{
    contentViewController* content = contentViewCtrl();
    treeViewControllerInterface* tree = content ? content->treeViewCtr() : nullptr;
    return tree && tree->isProgressOpenFolder();
}

// Needs an earlier place and a tree that is not busy opening a folder. At index 0 there is nothing
// before; with a last index of 2, index 2 can go back but not forward.
bool browserController::canMoveBackwardHistory() const
{
    return m_history && m_history->numberOfItems() > 0 && m_history->currentIndex() > 0 && !isTreeOpeningFolder();
}

bool browserController::canMoveForwardHistory() const
{
    return m_history && m_history->numberOfItems() > 0 && m_history->currentIndex() < m_history->lastIndex()
        && !isTreeOpeningFolder();
}

void browserController::moveBackwardHistory(const QVariant&)
{
    // The history's own check may pass over (and drop) places whose folders are gone.
    if (!canMoveBackwardHistory() || !m_history->canMoveBack())
        return;
    // The index moves first, then the place is reopened a little later, and the menus are rebuilt
    // around the new index.
    m_history->back();
    reopenHistoryPlaceWithDelay();
    rebuildHistoryMenus();
}

// The mirror of moveBackwardHistory. The history's own check comes second, so it does not run when
// the quick test has already refused the move.
void browserController::moveForwardHistory(const QVariant&)
{
    if (!canMoveForwardHistory() || !m_history->canMoveForward())
        return;
    m_history->forward();
    reopenHistoryPlaceWithDelay();
    rebuildHistoryMenus();
}

// Opens the place at the history's current index from the main queue after 10 ms, so the calling
// command has returned by then. Two quick moves each queue a call, and both open whatever index is
// current when they run.
void browserController::reopenHistoryPlaceWithDelay()
{
    QPointer<browserController> guard(this);
    platform::after(0.01, platform::mainQueue(), [guard] {
        // The window may have been destroyed or closed during the delay; the guarded pointer
        // covers the first and m_closed the second.
        if (!guard || guard->m_closed)
            return;
        if (sideViewController* side = guard->sideViewCtr())
            side->openHistoryItem();
    });
}

// The first use opens the history view; with that view already in the right pane, the same command
// goes back one place instead.
void browserController::toggleHistoryView(const QVariant&)
{
    if (m_currentRightPaneCateogry != rightPaneHistory) {
        if (sideViewController* side = sideViewCtr())
            side->openHistoryView();
        return;
    }
    moveBackwardHistory();
}

void browserController::rebuildHistoryMenus()
{
    makeBackwardHistoryMenu();
    makeForwardHistoryMenu();
}

void browserController::makeBackwardHistoryMenu()
{
    if (!m_backwardHistoryMenu || !m_history)
        return;
    m_backwardHistoryMenu->clear();
    // Inserted at the top one by one, so the nearest earlier place ends first.
    const qint64 current = m_history->currentIndex();
    // With the current index at 3, places 0, 1 and 2 go in and the menu reads 2, 1, 0. The second
    // bound keeps the loop inside the list if the index lies beyond it.
    for (qint64 index = 0; index < current && index < m_history->numberOfItems(); ++index)
        makeMenuItemAtIndex(index, m_backwardHistoryMenu);
}

// With the current index at 1 and the last at 4, places 2, 3 and 4 go in and the menu reads 4, 3,
// 2.
void browserController::makeForwardHistoryMenu()
{
    if (!m_forwardHistoryMenu || !m_history)
        return;
    m_forwardHistoryMenu->clear();
    // Inserted at the top, so the last place ends first and the next place last.
    for (qint64 index = m_history->currentIndex() + 1; index <= m_history->lastIndex(); ++index)
        makeMenuItemAtIndex(index, m_forwardHistoryMenu);
}

// A history entry is titled by itself, another place by the folder recorded with it. A null string
// means there is nothing to show, and makeMenuItemAtIndex leaves that place out.
QString browserController::historyMenuTitleAtIndex(qint64 index) const
{
    if (!m_history)
        return QString();
    const std::shared_ptr<SidebarItem> entry = m_history->sideViewItemAtIndex(index);
    if (!entry)
        return QString();
    if (entry->category() == sidebarHistoryCategory)
        return entry->titleString();
    const std::shared_ptr<FileSystemItem> folder = m_history->treeViewItemAtIndex(index);
    return folder ? folder->title() : QString();
}

void browserController::makeMenuItemAtIndex(qint64 index, QMenu* menu)
{
    if (!menu)
        return;
    const QString title = historyMenuTitleAtIndex(index);
    // Tests for null rather than empty, so a place whose title is an empty but non-null string
    // still gets its menu item.
    if (title.isNull())
        return;
    const QList<QAction*> present = menu->actions();
    auto* action = new QAction(title, menu);
    // The item carries its history index, which holds only as long as the list and its order do.
    // That is why the menus are rebuilt after a place is recorded or a move is made.
    action->setData(index);
    // Inserting before a null action appends, which is what an empty menu needs.
    menu->insertAction(present.isEmpty() ? nullptr : present.constFirst(), action);
    connect(action, &QAction::triggered, this, [this, action] { moveWithHistoryMenuItem(action); });
}

// Jumps straight to the index kept in the item. Unlike the back and forward commands, it opens the
// place at once and does not ask the history whether the move is possible.
void browserController::moveWithHistoryMenuItem(QAction* item)
{
    if (!item || !m_history)
        return;
    bool ok = false;
    const qint64 index = item->data().toLongLong(&ok);
    if (!ok || index < 0 || index > m_history->lastIndex())
        return;
    m_history->setCurrentIndex(index);
    if (sideViewController* side = sideViewCtr())
        side->openHistoryItem();
    // Must stay last: clearing a menu deletes the actions it owns, this one included, so the item
    // may not be used after this call.
    rebuildHistoryMenus();
}

// --- Sidebar forwarding ---

bool browserController::revealPath(const QString& path)
{
    sideViewController* side = sideViewCtr();
    return side && side->revealPath(path);
}

std::shared_ptr<SidebarItem> browserController::currentSelectedSidebarItem() const
{
    sideViewController* side = sideViewCtr();
    return side ? side->currentSelectedSidebarItem() : nullptr;
}

QString browserController::currentSelectedSidebarItemPath() const
{
    const std::shared_ptr<SidebarItem> entry = currentSelectedSidebarItem();
    return entry ? QString(entry->fullPath()) : QString();
}

// The folder the item view lists, for local content. On FTP, or without a content area or item
// source, the result is an empty string.
QString browserController::listedFolderPath() const
{
    contentViewController* content = contentViewCtrl();
    if (!content || content->rootNetworkType() == ftpNetworkType || !content->itemSourceManager())
        return QString();
    return content->itemSourceManager()->pathOfFoundation();
}

std::shared_ptr<FileSystemItem> browserController::currentSelectedItemInTreeView() const
{
    contentViewController* content = contentViewCtrl();
    return content ? content->currentSelectedTreeItem() : nullptr;
}

// Accepts folders alone; a file is ignored, as is an item from which no sidebar entry can be made.
void browserController::addItemToFavortes(const std::shared_ptr<FileListItem>& item)
{
    sideViewController* side = sideViewCtr();
    if (!side || !item || !item->isFolder())
        return;
    if (const std::shared_ptr<SidebarItem> entry = SidebarItem::initWithItem(*item))
        side->addSidebarItem(entry);
}

void browserController::editFavoriteOfSidebar(const QVariant&)
{
    if (sideViewController* side = sideViewCtr())
        side->editFavorite();
}

void browserController::deleteFavoriteOfSidebar(const QVariant&)
{
    if (sideViewController* side = sideViewCtr())
        side->deleteFavorite();
}

void browserController::addLocalFolder(const QVariant&)
{
    if (sideViewController* side = sideViewCtr())
        side->addLocalFolder();
}

void browserController::addNetworkVolume(const QVariant&)
{
    if (sideViewController* side = sideViewCtr())
        side->addNetworkVolume();
}

// --- Toolbar and menu commands ---

void browserController::changeSortOrder(const QVariant& sender)
{
    // The order comes either from a menu item, as a QAction in the variant, or as a plain number.
    // -1 stands for no usable order and is refused by the range test below.
    qint64 order = -1;
    if (const auto* item = qobject_cast<QAction*>(sender.value<QObject*>())) {
        order = tavoSortOrderMenu::sortOrderOfItem(item);
    } else {
        bool ok = false;
        order = sender.toLongLong(&ok);
        if (!ok)
            order = -1;
    }
    if (order < 0 || order >= tavoSortOrderMenu::sortOrderCount)
        return;
    // Does nothing when the order is unchanged, but the list view still gets its sort descriptor
    // below, so its own sorting is brought in line either way.
    setFileSortOrder(order);
    if (contentViewController* content = contentViewCtrl()) {
        if (listViewController* list = content->listViewCtr())
            list->changeSortOrderWithSortDescriptor(tavoSortDescriptor::makeSortDescriptorWithOrder(int(order)));
    }
}

// Tag 100 goes back and 101 forward; another tag is ignored.
void browserController::pushBackForwardHistory(int segmentTag)
{
    if (segmentTag == 100)
        moveBackwardHistory();
    else if (segmentTag == 101)
        moveForwardHistory();
}

// Tag 200 goes to the enclosing folder and 201 enters the selected item; another tag is ignored.
void browserController::pushUpDown(int segmentTag)
{
    if (segmentTag == 200)
        moveUpperPath();
    else if (segmentTag == 201)
        moveDeeperPath();
}

void browserController::reload(const QVariant&)
{
    if (contentViewController* content = contentViewCtrl())
        content->reloadFoldersInTreeView();
}

void browserController::moveUpperPath(const QVariant&)
{
    if (contentViewController* content = contentViewCtrl())
        content->moveUpperPath();
}

void browserController::moveDeeperPath(const QVariant&)
{
    if (contentViewController* content = contentViewCtrl())
        content->enterSelectedItem();
}

void browserController::toggleQuickLookPreviewPanel(const QVariant&)
{
    if (contentViewController* content = contentViewCtrl())
        content->toggleQuickLookPreviewPanel();
}

bool browserController::isQuickLook() const
{
    contentViewController* content = contentViewCtrl();
    return content && content->isQuickLook();
}

void browserController::reloadPreviewPanel()
{
    if (contentViewController* content = contentViewCtrl())
        content->reloadPreviewPanel();
}

// --- Sandbox access ---

void browserController::toggleSandboxPopover(QWidget* anchor)
{
    // The flag, not the widget's visibility, decides between opening and closing. It is cleared
    // before hiding, and the hide event then clears it again through eventFilter without harm.
    if (m_isSandboxPopover) {
        m_isSandboxPopover = false;
        if (QWidget* popover = sandboxPopover())
            popover->hide();
        return;
    }
    // Closing works without an anchor; opening needs one to find its place on the screen.
    if (!anchor)
        return;
    // The frame is built on first use and kept as a child of the window, so later openings only
    // move and show it.
    auto* popover = qobject_cast<QFrame*>(m_sandboxPopover.data());
    if (!popover) {
        popover = new QFrame(window(), Qt::Popup);
        popover->setObjectName(QStringLiteral("sandboxPopover"));
        popover->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popover);
        auto* text = new QLabel(QCoreApplication::translate("browserController",
                                    "Choose a folder in the sidebar, or add one with \"Add Local Folder\", "
                                    "to browse its books."),
            popover);
        text->setWordWrap(true);
        text->setMaximumWidth(260);
        layout->addWidget(text);
        // A popup closes itself on an outside click; the flag follows.
        popover->installEventFilter(this);
        m_sandboxPopover = popover;
    }
    m_isSandboxPopover = true;
    // Beside the sidebar's frame, on the anchor's right side.
    QWidget* side = sideView();
    // Expressed in the anchor's window so that the next line can map it to the screen. mapTo
    // requires that window to be an ancestor of the sidebar. Without a sidebar the anchor's own
    // rectangle is used.
    const QRect sideFrame = side ? QRect(side->mapTo(anchor->window(), QPoint(0, 0)), side->size()) : anchor->rect();
    // QRect::right is left + width - 1, so a sidebar 200 wide at the window's origin puts the
    // popover's top left corner at (199, 24) in the window.
    const QPoint topRight = anchor->window()->mapToGlobal(QPoint(sideFrame.right(), sideFrame.top() + 24));
    popover->adjustSize();
    popover->move(topRight);
    popover->show();
}

QWidget* browserController::sandboxPopover() const
{
    return qobject_cast<QWidget*>(m_sandboxPopover.data());
}

bool browserController::eventFilter(QObject* watched, QEvent* event)
{
    // Catches each way of hiding, including a click outside. Without this the flag would stay true
    // and the next toggle would close a popover that is already gone.
    if (watched == m_sandboxPopover.data() && event->type() == QEvent::Hide)
        m_isSandboxPopover = false;
    // The event is passed on rather than consumed, so the popover still handles its own hiding.
    return tavoDefaultTypeWindowController::eventFilter(watched, event);
}

QString browserController::sandboxAlertMessageText(const QString& path)
{
    return QCoreApplication::translate("browserController", "No rights to access %1").arg(placesAccessName(path));
}

QString browserController::sandboxAlertInformativeText(const QString& path)
{
    const QString first = QCoreApplication::translate("browserController",
        "You currently don't have permission to access \"%1\".")
                              .arg(placesAccessName(path));
    const QString second = QCoreApplication::translate("browserController",
        "For best perfomance, we recommend selecting \"%1\" in \"Allow Access\" dialog box")
                               .arg(placesStartupVolumeName());
    // Giving both texts in one call replaces the markers in a single pass, so a "%2" within a
    // folder's name is left as it is.
    return QStringLiteral("%1\n%2").arg(first, second);
}

QMessageBox* browserController::sandboxAlert() const
{
    return qobject_cast<QMessageBox*>(m_sandboxAlert.data());
}

void browserController::showAlertForSandbox(const QString& path)
{
    // Finishes an alert that is still open, so two do not stack up on the same window.
    if (QMessageBox* previous = sandboxAlert())
        previous->done(QMessageBox::Ok);
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("sandboxAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(sandboxAlertMessageText(path));
    alert->setInformativeText(sandboxAlertInformativeText(path));
    QPushButton* ok = alert->addButton(QCoreApplication::translate("browserController", "OK"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_sandboxAlert = alert;
    QApplication::beep();
    // The controller may be gone when the alert finishes, and again when the queued call runs, so
    // the guard is tested at both points.
    QPointer<browserController> guard(this);
    // The result is ignored: however the alert is closed, the fallback follows.
    connect(alert, &QMessageBox::finished, this, [guard, path](int) {
        if (!guard)
            return;
        // The fallback runs from the main queue, after the sheet has gone.
        platform::mainQueue()->async([guard, path] {
            if (guard)
                guard->runSandboxFallback(path);
        });
    });
    alert->open();
}

// Looks for another place to show once access to the path has been refused. The steps run in order
// and the first one that opens something ends the search; without a sidebar there is nothing to
// do.
void browserController::runSandboxFallback(const QString& path)
{
    sideViewController* side = sideViewCtr();
    if (!side)
        return;
    // a. The current back/forward position, when the sidebar still shows its entry.
    if (m_history && m_history->numberOfItems() > 0) {
        if (const std::shared_ptr<SidebarItem> current = m_history->sideViewItemAtCurrentHistoryIndex()) {
            bool here = false;
            // The answer needed here is the flag, which says whether the sidebar has the entry;
            // the returned index is not used.
            side->indexOfSideItem(current, &here, false);
            if (here) {
                side->openHistoryItem();
                return;
            }
        }
    }
    sideViewItems& model = sideViewItems::sharedInstance();
    // b. The path is a volume: the first local volume that can be read.
    const auto volumes = model.volumes();
    // Compares whole paths, so a folder inside a volume does not count as that volume and goes on
    // to the next step.
    const bool isVolume = std::any_of(volumes.cbegin(), volumes.cend(),
        [&path](const std::shared_ptr<SidebarItem>& entry) { return entry && QString(entry->fullPath()) == path; });
    if (isVolume) {
        for (const std::shared_ptr<SidebarItem>& entry : volumes) {
            // FTP entries are passed over here, since their paths cannot be tested on the local
            // file system. If no volume is readable, the search goes on to the favourites.
            if (entry && entry->networkType() != sidebarFtp && placesIsReadable(entry->fullPath())) {
                side->openItem(entry);
                return;
            }
        }
    }
    // c. The path is a favourite: the first FTP or readable favourite.
    const auto favorites = model.favorites();
    const bool isFavorite = std::any_of(favorites.cbegin(), favorites.cend(),
        [&path](const std::shared_ptr<SidebarItem>& entry) { return entry && QString(entry->fullPath()) == path; });
    if (isFavorite) {
        for (const std::shared_ptr<SidebarItem>& entry : favorites) {
            // An FTP favourite is taken without a test, because its readability cannot be checked
            // locally. The first match in list order wins, which need not be the favourite that
            // was asked for.
            if (entry && (entry->networkType() == sidebarFtp || placesIsReadable(entry->fullPath()))) {
                side->openItem(entry);
                return;
            }
        }
    }
    // d. Nothing readable: no selection, and the popover asks for access.
    side->deselectAll();
}
