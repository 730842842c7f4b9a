#pragma once

#include "browser/window/treeViewControllerInterface.h"
#include "items/treeItemManagerDelegate.h"
#include "ui/responderChain.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FBEventItem;
class FBEventItems;
class FBViewItemSets;
class FileListItem;
class FileSystemItem;
struct treeBatchFacts;
class treeEventCore;
class SidebarItem;
class browserControllerInterface;
class browserTreeView;
class treeItemManager;
class treeOutlineModel;
class QMenu;
class QPoint;
class QWidget;
class clickRenameArming;
class paneDragOperations;
class QMimeData;

namespace platform {
class Clock;
class Notification;
} // namespace platform

// What the folder tree pane tells the content area. Every call comes on the main thread; the
// bodies here do nothing, so a delegate overrides only what it handles.
class treeViewControllerDeleagte {
public:
    virtual ~treeViewControllerDeleagte() = default;

    // A selected folder is handed over.
    virtual void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint, bool historyMove,
        const QString& selectItemTitle, bool isClearView)
    {
        (void)item, (void)resetViewPoint, (void)historyMove, (void)selectItemTitle, (void)isClearView;
    }
    // The first hand-over after a reload that was asked for before it.
    virtual void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool isClearView)
    {
        (void)item, (void)isClearView;
    }
    // The already selected folder was selected again with a title to choose.
    virtual void chooseFile(const QString& title) { (void)title; }
    // Whether toggleIndicator() should be sent at all.
    virtual bool respondsToToggleIndicator() const { return true; }
    // true when the pane starts work the user waits for, false when it ends.
    virtual void toggleIndicator(bool on) { (void)on; }
    virtual void setIsProgressContentsSetting(bool value) { (void)value; }
    // The user dismissed the connection alert of that status.
    virtual void processFailed(int status, const std::shared_ptr<FileSystemItem>& item) { (void)status, (void)item; }
    virtual void processFailedForLoading() { }
    virtual void processRenameItem(
        const std::shared_ptr<FileSystemItem>& item, const QString& from, const QString& to, QWidget* inView)
    {
        (void)item, (void)from, (void)to, (void)inView;
    }
    virtual void restoreFromFailedRename(const std::shared_ptr<FileSystemItem>& item) { (void)item; }
    virtual void deleteFilesInArray(
        const QList<std::shared_ptr<FileListItem>>& items, const QList<qint64>& selectedIndexSet)
    {
        (void)items, (void)selectedIndexSet;
    }
    // After every selection change.
    virtual void reloadPreviewPanel() { }
    virtual void resetHistoryUpdateValue() { }
    virtual void updateTitleBarAndAddressBar() { }
};

// The browser's folder tree pane: an outline of the folders under the current root, listed in the
// background by its tree item manager. The content area creates it, makes itself the delegate and
// drives it; every operation runs on the main thread unless it says otherwise.
class treeViewController : public QObject,
                           public treeViewControllerInterface,
                           public treeItemManagerDelegate,
                           public menuResponder {
    Q_OBJECT
public:
    // Tells whether a local path may be read; the default asks the platform's permission tester.
    using readableCheck = std::function<bool(const QString&)>;
    // Shows the connection alert and calls back with true when its button (or Return) dismissed it.
    using alertPresenter = std::function<void(
        const QString& message, const QString& informative, std::function<void(bool accepted)> done)>;

    // initWithBrowserCtr: + viewDidLoad. The pane observes the three sorting notifications.
    explicit treeViewController(browserControllerInterface* browserCtr, QObject* parent = nullptr);
    ~treeViewController() override;

    // ---- Accessors
    QWidget* view() const override;
    browserTreeView* treeView() const;
    treeOutlineModel* outlineModel() const;
    std::shared_ptr<treeItemManager> itemManager() const;
    browserControllerInterface* browserCtr() const;
    treeViewControllerDeleagte* delegate() const;
    void setDelegate(treeViewControllerDeleagte* delegate);
    // A content area that hears the hand-overs through its own interface.
    void setDelegate(contentViewControllerInterface* delegate) override;
    bool isSettled() const override;
    bool isProgressSetRootItem() const override;
    bool abortOpenFolder() const;
    void setAbortOpenFolder(bool abort) override;
    bool isProgressOpenFolder() const override;
    void setIsProgressOpenFolder(bool value);
    std::function<void()> stopAnimationHandler() const;
    void setStopAnimationHandler(std::function<void()> handler);
    QString chooseTitle() const;
    void setChooseTitle(const QString& title) override;
    std::shared_ptr<FileSystemItem> lastSelectedItem() const;

    // Seams: the sandbox check's readability test and the connection alert.
    void setReadableCheck(readableCheck check);
    void setAlertPresenter(alertPresenter presenter);

    // ---- Root
    void setRootItemWithItem(const std::shared_ptr<FileListItem>& item, int status,
        const std::shared_ptr<FileListItem>& subItem, const QStringList& expandItem);
    void setRootItemWithItem(const std::shared_ptr<FileSystemItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const QStringList& expandItem) override;
    QString rootPath() const override;
    qint64 rootNetworkType() const override;
    void updateSortInformationOfRootItem();
    void processSelectSubFolderWithStatus(
        int status, const std::shared_ptr<FileListItem>& subItem, const QStringList& expandItem);
    bool analyzeSandbox();
    void displayAlert(int status);
    void stopAnimationWithHandler(std::function<void()> handler);
    void completeStopAnimation();

    // ---- Teardown
    void abortMakeChildrenInItems() override;
    void removeAllChildrenOfRootItem() override;
    void prepareRemoveFromSuperView() override;
    void setFilePresetner();
    void addFilePresenter();
    void doAddFilePresenter();
    void removeFilePresenter() override;

    // ---- Opening and selecting
    void loadFirstFolder();
    void openFolder(const std::shared_ptr<FileListItem>& item, bool isExpand);
    void openFolder(const std::shared_ptr<SidebarItem>& item, bool isExpand);
    void openFolderWithSelectTitle(
        const std::shared_ptr<FileListItem>& item, bool isExpand, const QString& title) override;
    void openFolderWithHistoryMove(const std::shared_ptr<FileListItem>& item, bool isExpand, bool historyMove);
    void openFolder(const std::shared_ptr<FileListItem>& item, bool isExpand, bool withHistoryMove) override;
    // May be called from any thread: its end steps run on the main thread and are waited for.
    void openFileItem(
        const std::shared_ptr<FileListItem>& item, bool isExpand, const QString& selectItemTitle, bool historyMove);
    void didFinishOpenTreeItem(const std::shared_ptr<FileListItem>& item,
        const QList<std::shared_ptr<FileSystemItem>>& items, bool isExpand, const QString& selectItemTitle,
        bool historyMove);
    void processAbortOpenFolder();
    void endOpenFolder();
    void forceExpandItemForMove(const std::shared_ptr<FileSystemItem>& item);
    void forceExpandItem(const std::shared_ptr<FileSystemItem>& item, bool isMoveTarget);
    int expandUntilItem(const std::shared_ptr<FileListItem>& item);
    std::shared_ptr<FileSystemItem> getNewSelectionUpperItem(const std::shared_ptr<FileListItem>& item);
    int getNewSelectionUpperIndex(const std::shared_ptr<FileListItem>& item);
    void selectTreeViewItem(const std::shared_ptr<FileListItem>& item, bool isExpand, const QString& selectItemTitle,
        bool historyMove, bool scrollToSelectItem, bool reloadItemView);
    void doSelectTreeViewItem(const std::shared_ptr<FileListItem>& item, bool isExpand, bool historyMove,
        bool scrollToSelectItem, bool reloadItemView);
    std::shared_ptr<FileSystemItem> clickedItem() const;
    // Row counted in visible order from 0 (the root), -1 when no row has that full path.
    int findRowAtPath(const QString& path) const;
    int findRowAtPath(const QString& path, const std::shared_ptr<FileSystemItem>& parent) const;
    QString currentPath() const;
    bool canMoveUpperPath() const override;
    bool moveUpperPath() override;
    void openItemInContextMenu(bool fromContextMenu, bool inTab) override;
    bool hasFocus() const override;

    // ---- Commands, the context menu and in-place rename (treeViewControllerCommands.cpp)
    // Where books go: (URLs or FTP items, open event 0 local / 1 FTP, tab mode 1 in a tab);
    // null: the application delegate.
    using openFilesHandler = std::function<void(const QVariantList& files, int openEvent, int tabMode)>;
    // The open panel (tab mode); null: the application delegate's.
    using openPanelHandler = std::function<void(int tabMode)>;
    void setOpenFilesHandler(openFilesHandler handler);
    void setOpenPanelHandler(openPanelHandler handler);
    // The pane's context menu ("treeContextMenu"), made on first use.
    QMenu* contextMenu();
    // A right click at a viewport point: the row under it becomes the clicked row, its node is held
    // for the menu's commands, and the menu opens at the global point.
    void showContextMenu(const QPoint& viewportPosition, const QPoint& globalPosition);
    // The node the commands act on: while the context menu is up the node it opened for (null once
    // that node has left the tree), else clickedItem().
    std::shared_ptr<FileSystemItem> commandItem() const;
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    // Enables by the rows as the pane sees them; for a rating entry also sets the check marks of its menu.
    bool validateMenuItem(QAction* item) override;
    bool validateAction(const QString& name) const;
    void openFile(const std::shared_ptr<FileSystemItem>& item, bool willOpenInTab);
    int numberOfRates(int row) const;
    void revealInFinder();
    void deleteFolder();
    void setRates(int rates);
    void addItemToFavortes();
    void renameSelectedFile();
    // Click-to-rename: a click on a row (viewport point) and a double click.
    void doClick(int row, const QPoint& viewportPosition);
    void doDoubleClick(int row);
    clickRenameArming& renameArming();
    // Opens the editor of the selected row once the arm is ready.
    void setCellViewToRename();
    // The editor closed: its committed text, or none for Escape (the name as it was).
    void controlTextDidEndEditing(const std::optional<QString>& committedText);
    QString originalString() const;

    // ---- Drag and drop (treeViewControllerDragging.cpp)
    // A proposed drop: into item (null: the tree's root) at childIndex, or onto it for -1.
    struct dropProposal {
        std::shared_ptr<FileSystemItem> item;
        qint64 childIndex = -1;
    };
    // The part of a row a point falls in: its top quarter, its middle half or its bottom quarter.
    enum class dropZone { top, middle, bottom };
    static dropZone dropZoneAt(int y, int rowTop, int rowHeight);
    // The proposal for a zone of a row: the middle → (node, -1); the top → (parent, index); the
    // bottom → (parent, index + 1), or (node, 0) when the row is expanded. The root row (no parent)
    // takes every drop onto itself.
    static dropProposal proposeDrop(dropZone zone, const std::shared_ptr<FileSystemItem>& node,
        const std::shared_ptr<FileSystemItem>& parent, qint64 indexInParent, bool expanded);
    // The proposal for a viewport point; the empty area proposes (root, -1).
    dropProposal proposalAt(const QPoint& viewportPosition) const;
    // The pane base's rules the tree asks (not owned); null: nothing drags out and no drop is taken.
    void setDragOperations(paneDragOperations* operations);
    // A drag over the tree at a viewport point: the action the rules allow, the target highlighted.
    Qt::DropAction validateDrop(const QMimeData* mimeData, Qt::DropActions actions, const QPoint& position);
    bool acceptDrop(const QMimeData* mimeData, Qt::DropActions actions, const QPoint& position);
    // The drag data for dragged nodes; null when the rules wrote nothing.
    QMimeData* mimeDataForItems(const QList<std::shared_ptr<FileSystemItem>>& items);

    // ---- Current selection
    std::shared_ptr<FileSystemItem> currentSelectedTreeItem() const override;
    std::shared_ptr<FileSystemItem> lastSelectedTreeItem() const;
    std::shared_ptr<FileSystemItem> currentSelectedTreeItemWithExist(bool check) const;

    // ---- Reload, re-sort, information
    void reloadTreeView();
    void reloadParentItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren);
    void renameItem(const std::shared_ptr<FileSystemItem>& item, const QString& path, bool reloadItemView);
    void reloadFolders() override;
    void restoreStateWithResetRoot(bool resetRoot);
    void processRestoreStateWithStatus(
        int status, const std::shared_ptr<FileListItem>& item, const QStringList& expandItem);
    // Acts only when the notification's object is this pane's browser controller.
    void rearrangeTreeView(const platform::Notification& notification);
    void rearrangeTreeView() override;
    void rearrangeTreeViewWithoutScrollToSelection() override;
    void rearrangeTreeViewWithScrollToSelection(bool scroll);
    void updateFileInformationsAtRootItem() override;
    void cancelUpdateFileInformationAtRootItem() override;

    // ---- Listing children when a row needs them
    bool isItemExpandable(const std::shared_ptr<FileSystemItem>& item);
    qint64 numberOfChildrenOfItem(const std::shared_ptr<FileSystemItem>& item);
    void makeChildrenOfItem(const std::shared_ptr<FileSystemItem>& item, bool byCode);
    void doMakeChildrenOfItem(const std::shared_ptr<FileSystemItem>& item, int status);
    // Lists the rows drawn since the view last rested that are still in view (as isItemExpandable).
    void listDrawnRows();

    // ---- Outline notifications
    void outlineViewSelectionDidChange();
    void outlineViewItemWillCollapse(const std::shared_ptr<FileSystemItem>& item);
    void outlineViewItemDidExpand(const std::shared_ptr<FileSystemItem>& item);

    // ---- Tree item manager reports (main thread)
    void processSetupRootItem(const std::shared_ptr<FileSystemItem>& rootItem, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>& subItem,
        const QList<std::shared_ptr<FileSystemItem>>& expandItem) override;
    void processSetupRootItem(const std::shared_ptr<FileSystemItem>& item, int result, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileSystemItem>& expandItem) override;
    void checkItem(const std::shared_ptr<FileSystemItem>& item, qint32 result, qint32 status,
        const std::shared_ptr<FileSystemItem>& subItem, const QList<std::shared_ptr<FileSystemItem>>& expandItem,
        const QList<std::shared_ptr<FileSystemItem>>& openItems) override;
    void checkItem(const std::shared_ptr<FileSystemItem>& item, int result, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileSystemItem>& expandItem,
        const QList<std::shared_ptr<FileSystemItem>>& openItems) override;
    void reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>& item) override;

    // ---- Change events (main thread)
    // The side of the pane shared with the file presenter's queue: the pending events, the batch
    // flags and the presenter callbacks.
    std::shared_ptr<treeEventCore> eventCore() const;
    // Where the 0.1 s quiet period before a batch is timed; tests install a manual clock.
    void setEventClock(std::shared_ptr<platform::Clock> clock);
    void endUpdateTreeViewWithDelay();
    void endUpdateTreeView();
    void startProcessEvents();
    void reorderingWithLastSelectedItem(const std::shared_ptr<FileSystemItem>& item, bool expand);
    // Selects the nearest row above a removed row (row > 1), else the first row from 1 down that
    // holds an item, else row 0.
    void selectUpperItemAtIndex(int row);
    void forceReloadItemsAtParent(const std::shared_ptr<FileSystemItem>& parent);
    // The node's index in its parent's children, FBEventItem::noIndex without a parent.
    qint64 indexInParentOfItem(const std::shared_ptr<FileSystemItem>& item) const;
    // Re-reads the root's rating in the background and redraws its row.
    void processChangeAtRoot();
    // The presenter lost reports: the root is listed again, keeping the open rows.
    void relistAfterLostReports();

private:
    void setUpCommands();
    void setUpDragging();
    // The validated target of a proposal (retargeted onto the item when the rules allow) and the
    // operation; none when refused.
    int validatedTarget(
        const QMimeData* mimeData, Qt::DropActions actions, const QPoint& position, dropProposal* target) const;
    bool nodeIsInTree(const std::shared_ptr<FileSystemItem>& item) const;
    // The row validation looks at (clicked, else first selected) and whether a row was clicked.
    int validationRow(bool* clicked) const;
    void setRatesMarks(QAction* item, int row, bool clicked) const;
    void applyEventBatch(const FBEventItems& batch, const treeBatchFacts& facts);
    void processEventItems(const QList<FBEventItem>& events, int category);
    bool processMoveEventsInEventItems(const QList<FBEventItem>& events);
    bool doProcessMoveEventsInEventItems(const QList<FBEventItem>& events);
    bool processOtherEventsInEventItems(const QList<FBEventItem>& events, int category);
    void processInformationWillUpdateInEventItems(const QList<FBEventItem>& events, bool needsRenew);
    void processInformationWillUpdateAtItem(const std::shared_ptr<FileSystemItem>& item, bool needsRenew);
    bool processInformationWasUpdateInEventArray(const QList<FBEventItem>& events);
    FBViewItemSets& treeViewEventItemSets();
    void noteTouchedParent(const std::shared_ptr<FileSystemItem>& parent);
    void bringTouchedParentsInLine();
    // The presenter watches a node once its children are made, and a moved branch at its new place.
    void watchListedFolder(const std::shared_ptr<FileSystemItem>& item);
    void watchListedBranch(const std::shared_ptr<FileSystemItem>& item);

    struct state;
    std::unique_ptr<state> d;
};
