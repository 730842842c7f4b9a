#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class commonItemViewControllerInterface;
class FileListItem;
class FileSystemItem;
class SidebarItem;

// The content area of a browser window, as the item model reaches its front view and as the sidebar
// pane and the folder-tree pane (its delegates' side) call it. The real controller is the QObject
// that the browser controller answers as contentViewCtr(); it implements this too. Every default
// does nothing, so a pane can be built against it before the content area exists. All calls but
// currentViewCtr's readers come on the main thread.
class contentViewControllerInterface {
public:
    virtual ~contentViewControllerInterface() = default;

    // The front item view (grid or list); null during a switch or when there is none. Main thread.
    virtual commonItemViewControllerInterface* currentViewCtr() const { return nullptr; }

    // ---- From the sidebar pane
    // The sidebar chose a location: it becomes the tree's root with the root status (1 new root,
    // 2 remembered folder, 3 reload, 4 history move, 8 reveal, 12-14 failed server connections).
    // subItem is the folder to open below the root, contentItem the entry to select in it.
    virtual void setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem)
    {
        (void)item;
        (void)status;
        (void)subItem;
        (void)contentItem;
    }
    // YES starts the window's busy indicator; NO stops it once nothing is listing.
    virtual void toggleIndicator(bool isOn) { (void)isOn; }

    // ---- From the folder-tree pane
    // The tree selected a folder: list it when it is still the tree's selection.
    virtual void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint,
        bool withHistoryMove, const QString& selectItemTitle, bool isClearView)
    {
        (void)item;
        (void)resetViewPoint;
        (void)withHistoryMove;
        (void)selectItemTitle;
        (void)isClearView;
    }
    // The same with a reset view point, no history move and no title.
    virtual void setItemViewWithItemIsClearView(const std::shared_ptr<FileSystemItem>& item, bool isClearView)
    {
        (void)item;
        (void)isClearView;
    }
    virtual bool isProgressContentsSetting() const { return false; }
    virtual void setIsProgressContentsSetting(bool value) { (void)value; }
    // A listing could not start: the view is blanked and the indicators stop.
    virtual void processFailedForLoading() { }
    // A listing failed with a root status (12, 13, 14 server connections) or another code.
    virtual void processFailed(int status, const std::shared_ptr<FileSystemItem>& item)
    {
        (void)status;
        (void)item;
    }
    // Selects the listed entry whose normalised title is title.
    virtual void chooseFile(const QString& title) { (void)title; }
    // The selection changed: a shown preview panel follows it.
    virtual void reloadPreviewPanel() { }
    // The window's title and address follow the folder chosen in the tree (or the list's selection
    // in it), as after the tree brought its rows in line with the disk.
    virtual void updateTitleBarAndAddressBar() { }
    // An in-place edit ended: the item is renamed from before to after, as edited in that place (0
    // the grid, 1 the list, 2 the tree). A refused name leaves the file and its row as they were.
    virtual void processRenameItem(
        const std::shared_ptr<FileListItem>& item, const QString& before, const QString& after, int place)
    {
        (void)item;
        (void)before;
        (void)after;
        (void)place;
    }
    // Moves the items to the Trash; indexes are their rows in the pane that asked.
    virtual void deleteFilesInArray(
        const QList<std::shared_ptr<FileListItem>>& items, const QList<qint64>& selectedIndexSet)
    {
        (void)items;
        (void)selectedIndexSet;
    }
};
