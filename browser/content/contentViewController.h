#pragma once

#include "browser/window/sideViewController.h"
#include "items/contentViewControllerInterface.h"
#include "platform/desktop/PreviewPanel.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileListItem;
class FileSystemItem;
class QKeyEvent;
class QSplitter;
class QWidget;
class SidebarItem;
class baseViewController;
class browserControllerInterface;
class commonItemViewControllerInterface;
class fileItemSourceManager;
class fileThumbViewController;
class ftpManager;
class listViewController;
class treeViewControllerInterface;
class contentSourceDelegate;
class contentEventCore;
class FBEventItem;
namespace platform {
class Coalescer;
class FilePresenter;
class OperationQueue;
} // namespace platform

// The right pane of a browser window while a location is open: a splitter with the folder-tree pane
// on the left and the item view on the right. It turns a sidebar choice into a tree root, the tree's
// selected folder into a background listing through its item-source manager, and a finished listing
// into a filled item view with the old selection or scroll point restored.
//
// Made by the browser controller the first time the right pane shows it; lives on the main thread.
// The manager reports from its queues; each report hops to the main queue through a small shared
// delegate that the controller detaches when it goes, so a late report never reaches it.
class contentViewController : public QObject,
                              public contentViewControllerInterface,
                              public sideViewControllerDeleagte,
                              public platform::PreviewPanelController {
    Q_OBJECT
public:
    using itemArray = QList<std::shared_ptr<FileListItem>>;
    // Makes the tree pane for a browser; tests give a fake. The default makes the real pane.
    using treePaneFactory
        = std::function<treeViewControllerInterface*(browserControllerInterface* browserCtr, QObject* parent)>;

    // Smallest widths of the tree pane and the item view, in points.
    static constexpr int minimumTreePaneWidth = 180;
    static constexpr int minimumItemViewWidth = 300;
    // Short main-queue delays: reselecting after a switch, choosing a title after a listing.
    static constexpr double reselectDelay = 0.1;

    // initWithInitialViewValue:withBrowserCtr: — category 0 grid, 1 list. The view is made on first use.
    contentViewController(int initialViewValue, browserControllerInterface* browserCtr, QObject* parent = nullptr);
    ~contentViewController() override;

    // Replaces the factory of tree panes (null restores the real one); for tests.
    static void setTreePaneFactory(treePaneFactory factory);

    // ---- View
    // The splitter: child 0 holds the tree pane, child 1 the item container. Loads on first call.
    QSplitter* view();
    bool isViewLoaded() const { return m_isViewLoaded; }
    QWidget* itemContainer() const;

    // ---- Panes and views
    treeViewControllerInterface* treeViewCtr() const;
    std::shared_ptr<fileItemSourceManager> itemSourceManager() const { return m_itemSourceManager; }
    std::shared_ptr<ftpManager> contentFtpManager() const { return m_contentFtpManager; }
    browserControllerInterface* browserCtr() const;
    // 0 when the grid is in front, else 1.
    int getCurrentItemViewCategory() const;
    commonItemViewControllerInterface* currentViewCtr() const override;
    baseViewController* currentBaseViewCtr() const;
    listViewController* listViewCtr() const;
    fileThumbViewController* thumbViewCtr() const;
    QWidget* currentItemView() const;
    void setInitialView(int category);
    void switchView(int category);
    void doSwitchView(int category);
    void makeItemViewToFirstResponder(bool toItemView);
    void updateKeyLoop();

    // ---- Sidebar and tree delegate calls
    void setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem) override;
    void toggleIndicator(bool isOn) override;
    // The sidebar's request to stop file-information work (cancelUpdateInformationAtAllView).
    void cancelUpdateInformation() override;
    void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint, bool withHistoryMove,
        const QString& selectItemTitle, bool isClearView) override;
    void setItemViewWithItemIsClearView(const std::shared_ptr<FileSystemItem>& item, bool isClearView) override;
    bool isProgressContentsSetting() const override;
    void setIsProgressContentsSetting(bool value) override;
    void processFailedForLoading() override;
    void processFailed(int status, const std::shared_ptr<FileSystemItem>& item) override;
    void chooseFile(const QString& title) override;

    // ---- Listing
    void selectItemView(int category, const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint,
        const QString& selectItemTitle, bool isClearView);
    void makeItemSourceWithItem(const std::shared_ptr<FileSystemItem>& item, bool resetAddress, bool resetViewPoint,
        const QString& selectItemTitle, const QString& searchText, bool isClearView);
    void cancelMakeItemSource();
    void updateInformationWithResetAddress(bool resetAddress);
    void updateItemViewSourceWith(const QString& searchText, bool resetAddress, bool resetViewPoint);
    // Manager reports, already on the main thread.
    void setItemViewWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle, int result,
        bool isComplete);
    void finishSetItemViewWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
        const QString& selectedItemTitle, bool setIsComplete, bool isReselectedWithScroll);
    void selectTitle(const QString& title);
    void updateLastSelectedIndexSet();
    bool treeViewRootItemEqualToSidebarSelectedItem() const;
    void updateStatusBarWithIndicatorIsComplete(bool isComplete);
    void resettleItemViewToBlank(bool blank, bool cancelInfoUpdate);
    void abortItemProcesses();

    // ---- Forwarders (nothing when the target does not exist)
    void openFolder(const std::shared_ptr<FileListItem>& item);
    void openFolderWithSelectTitle(const std::shared_ptr<FileListItem>& item, const QString& title);
    bool canMoveUpperPath() const;
    bool moveUpperPath();
    void reloadFoldersInTreeView();
    void reloadItemViewWithResetViewPoint(bool resetViewPoint);
    void resetViewPoint();
    qint64 rootNetworkType() const;
    bool startAccess();
    bool stopAccess();
    void updateFileInformations();
    void updateFileInformationsAtAllView();
    void updateFileInformationsIncludeTreeView();
    void cancelUpdateInformationAtAllView();

    // ---- Selection and opening
    std::shared_ptr<FileListItem> currentSelectedItem() const;
    itemArray currentSelectedItems() const;
    bool currentViewHasSelectedItem() const;
    bool currentViewSelectedItemIsFolder() const;
    std::shared_ptr<FileSystemItem> currentSelectedTreeItem() const;
    // 0 none, 1 the tree, 2 the list, 3 the grid.
    int currentFirstResponder() const;
    // Whether the focus is in the tree or in the item view in front.
    bool isFirstResponder() const { return currentFirstResponder() != 0; }

    // ---- Quick Look (contentViewControllerQuickLook.cpp)
    // Closes the shared panel when it shows; else, unless the tree's root is on an FTP server, shows
    // it for this window.
    void toggleQuickLookPreviewPanel();
    // Whether the shared panel shows under this content area's control.
    bool isQuickLook() const;
    void reloadPreviewPanel() override;
    platform::PreviewPanel* previewPanel() const { return m_previewPanel; }
    bool acceptsPreviewPanelControl(platform::PreviewPanel* panel) override;
    void beginPreviewPanelControl(platform::PreviewPanel* panel) override;
    void endPreviewPanelControl(platform::PreviewPanel* panel) override;
    int numberOfPreviewItems(platform::PreviewPanel* panel) override;
    platform::PreviewItem previewItemAtIndex(platform::PreviewPanel* panel, int index) override;
    // Arrow keys move the selection of the focused pane, which the panel then follows.
    bool handleEvent(platform::PreviewPanel* panel, QKeyEvent* event) override;
    // The focused pane's own view (the tree's outline, the list's table or the grid's view).
    QWidget* focusedPaneView() const;

    // ---- Keys: Backspace goes back in the window's history, Space shows or hides the preview.
    void installKeyHandling(QWidget* view);
    bool handleContentKey(QKeyEvent* event);

    // ---- Thumbnails or icons: the switch waits while the contents are set or listed.
    void registerChangeDisplayThumbnailIcon(bool display);
    void resumeChangeDisplayThumbnailIcon();
    void cancelChangeDisplayThumbnailIcon();
    bool isChangeDisplayThumbnailIconPending() const;
    void openSelectedItem();
    // openSelectedItem for a known pane (a key that reached that pane's view).
    void openSelectedItemInPane(int responder);
    void enterSelectedItem();

    // ---- Renaming in place
    // Where an in-place edit happened: the grid's name field, the list, the tree.
    enum renamePlace { renameInGrid = 0, renameInList = 1, renameInTree = 2 };
    // Ends an in-place edit of an item's text (its name, or in the list its writer) that read `before`
    // and now reads `after`: renames the file, or restores the item's row when the edit changed nothing
    // or the rename is refused.
    // In the list, the edited column is the list's armed rename column ("FileName" or "Writer"): the list
    // calls this before it disarms. The new name stays in the item's folder and never replaces an
    // existing entry; on success the item-source manager, the reading history and the front view follow.
    void processRenameItem(
        const std::shared_ptr<FileListItem>& item, const QString& before, const QString& after, int place) override;
    // The item's title with every occurrence of before replaced by after. An empty after (or an empty
    // before, which names nothing to replace) makes valid false and newName null.
    static void getNewFileName(QString& newName, bool& valid, const std::shared_ptr<FileListItem>& item,
        const QString& before, const QString& after);
    // "name.extension", or the name alone when the extension is empty.
    static QString appendToString(const QString& name, const QString& extension);
    // Puts the front view back after a refused or failed edit: the item's row is redrawn and the
    // selection chosen again without scrolling.
    void restoreFromFailedRename(const std::shared_ptr<FileListItem>& item);
    // Renames oldPath to newPath in the same folder; false (nothing changed on disk) for a new name that
    // cannot name an entry, another folder, or an existing entry at newPath.
    bool doRenameFrom(const QString& oldPath, const QString& newPath);
    // Whether a typed name can name an entry of a folder: not empty, not "." or "..", without "/" or
    // NUL, and at most 255 bytes in the file system's encoding.
    static bool isValidFileName(const QString& name);
    // true while the content area applies a rename it made itself.
    bool isRenameItem() const;

    // ---- Deleting, custom icons and reading history (contentDeleting.cpp)
    // Moves the paths to the Trash: at once when "alertBeforeDeleteFileInBrowser" is off, otherwise
    // after the window-modal alert's "Yes" (and only while this area exists). selectedCount is the
    // number of rows the user chose, which picks the alert's text.
    void deleteFilesInArray(const QStringList& paths, qint64 selectedCount);
    // The tree pane's delete: its items' paths.
    void deleteFilesInArray(
        const QList<std::shared_ptr<FileListItem>>& items, const QList<qint64>& selectedIndexSet) override;
    // The shared file service (a test may stand one in).
    static class FBFileManagerInterface& fileService();
    // The file service's removeFiles with the paths (undoable).
    void deleteFilesAtPathArray(const QStringList& paths);
    // The delete alert while it is shown; null otherwise.
    class QMessageBox* deleteAlert() const;
    // The alert's informative text for the paths and the number of rows chosen.
    static QString deleteAlertText(const QStringList& paths, qint64 selectedCount);
    // Every selected item of the front view drops its custom icon.
    void removeCustomIcon();
    // Resets the read mark (category 0) or removes the whole record (1) of the acting set's books.
    void removeHistoryAtSelectionsWthRemoveCategory(int removeCategory);
    void removeHistoryAtPaths(const QStringList& paths, int removeCategory);
    // The front view's selected items, or none without a front view.
    std::optional<itemArray> currentSelectedItemsInItemView() const;

    // ---- Change events (outside changes under the shown folder, applied in batches)
    // The quiet period after the last event before a batch is applied, and the wait before a folder
    // named "New Folder" that arrived in a batch is put into editing.
    static constexpr double processEventsDelay = 0.1;
    static constexpr double newFolderRenameDelay = 0.2;
    // A changed entry and its index when its event was made.
    struct fileInformationRecord {
        std::shared_ptr<FileListItem> item;
        qint64 oldIndex;
    };
    // What the reporting threads share with this area.
    std::shared_ptr<contentEventCore> eventCore() const { return m_events; }
    // Any thread.
    void addProcessEventItem(const FBEventItem& event);
    void endUpdateProcessEventsWithDelay();
    void endUpdateProcessEvents();
    void startProcessEvents();
    // A taken batch is on its way: arranged off the main thread, not yet swapped in and shown.
    // The next batch waits for it.
    bool isApplyingEventBatch() const { return m_eventBatch != nullptr; }
    // Each answers false when the batch needs a full reload instead.
    struct eventBatch;
    bool processMoveEventsInEventItems(const QList<FBEventItem>& events, eventBatch& batch);
    bool processAddEventsInEventItems(const QList<FBEventItem>& events, eventBatch& batch);
    bool processModifyEventsInEventItems(const QList<FBEventItem>& events, eventBatch& batch);
    bool processInformationWillUpdateEventsInEventItems(const QList<FBEventItem>& events);
    bool processInformationWasUpdateEventsInEventItems(const QList<FBEventItem>& events, eventBatch& batch);
    // Main thread, when the batch comes back arranged: swaps it in and shows it.
    void finishProcessEvents(const std::shared_ptr<eventBatch>& batch);
    // Selects the folders named "New Folder" a batch added and puts them into rename a moment later.
    void selectNewFolders(baseViewController& current);
    // Drops the pending batch and stops running updates (before a switch, a clearing, a close).
    void stopAnimation();
    void cancelAnimationProcessInItemView();
    bool isProcessEventItems() const;
    void setIsProcessEventItems(bool value);

    // ---- File presenter (the listed folder watched for outside changes)
    void setFilePresenter();
    void addFilePresenter();
    void doAddFilePresenter();
    void removeFilePresenter();
    // The presenter now registered; null when none.
    std::shared_ptr<platform::FilePresenter> filePresenter() const;
    // A file-name or indexed search below the shown folder is in use.
    bool usingSearchUnderPath() const;
    // The shown folder was moved: the list follows it to newPath, keeping the selection.
    void followMovedFoundation(const QString& newPath);
    // Reports were lost: the folder is listed again, keeping selection and scroll point.
    void relistAfterLostReports();

    // ---- Address line
    void updateAddressBarWithReset(bool reset);
    // Whether the list's selection belongs to the folder chosen in the tree (and so may name the address).
    bool selectionIsInListedFolder() const;
    void updateTitleBarAndAddressBar() override;
    void updateAddressBarAndStatusBar();
    // The window's title and address box (updateTitleBar:addressBox:); a null title leaves none.
    void updateTitleBarWithAddress(const QString& title, const QString& address);

    // ---- Flags
    bool isProgressSearching() const;
    void setIsProgressSearching(bool value);

    // The address-box texts of a failed listing.
    static QString failureMessageForStatus(int status);

private:
    void viewDidLoad();
    void setupSplitViewSubViewsConstraints();
    listViewController* makeListViewController();
    fileThumbViewController* makeThumbViewController();
    // Makes the view of the category the front one (the other is gone).
    baseViewController* makeFrontViewController(int category);
    void removeItemViewControllers();
    // The manager's reports, hopped to the main thread by the source delegate.
    void processWithResultOnMain(int result, bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle);
    void processFailedOnMain(int status, const std::shared_ptr<FileSystemItem>& item);
    // What the reporting threads read of the window, copied for them.
    void refreshEventSettings();
    QString selectedTreePath() const;
    friend class contentSourceDelegate;

    browserControllerInterface* const m_browserCtr;
    const QPointer<QObject> m_browserObject;
    const bool m_browserIsObject;
    const int m_initialViewValue;
    bool m_isViewLoaded = false;
    QPointer<QSplitter> m_splitView;
    QPointer<QWidget> m_itemContainer;
    treeViewControllerInterface* m_treeViewCtr = nullptr;
    QPointer<QObject> m_treeObject;
    QPointer<listViewController> m_listViewCtr;
    QPointer<fileThumbViewController> m_thumbViewCtr;
    std::shared_ptr<contentSourceDelegate> m_sourceDelegate;
    std::shared_ptr<fileItemSourceManager> m_itemSourceManager;
    std::shared_ptr<ftpManager> m_contentFtpManager;
    std::shared_ptr<contentEventCore> m_events;
    std::unique_ptr<platform::Coalescer> m_eventsCoalescer;
    // The batch being arranged, and whether a quiet period ended meanwhile.
    std::shared_ptr<eventBatch> m_eventBatch;
    bool m_eventBatchWanted = false;
    itemArray m_newFolders;
    QPointer<platform::PreviewPanel> m_previewPanel;
    QObject* m_keyFilter = nullptr;
    QPointer<class QMessageBox> m_deleteAlert;
    std::shared_ptr<platform::OperationQueue> m_displayThumbnailQueue;
};
