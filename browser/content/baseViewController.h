#pragma once

#include "browser/content/FBViewItemSets.h"
#include "items/commonItemViewControllerInterface.h"
#include "platform/IndexSet.h"
#include "ui/responderChain.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileListItem;
class QAbstractScrollArea;
class QAction;
class QMenu;
class QMimeData;
struct FBDraggingInfos;
class QWidget;
class browserControllerInterface;
class contentViewController;
class fileItemSourceManager;
namespace platform {
class Clock;
class Notification;
} // namespace platform

// The base of the browser's item views (the list, later the grid): weak links to the window's
// browser controller, the content area and its item-source manager, and the operations both views
// share: selection sets and their items, the remembered selection, opening and entering, choosing
// and scrolling, the status bar and the address line.
//
// A view shows the list snapshot it took at its last reloadData; every index the view reports is
// resolved against that snapshot only, never against the manager's current list, which a later
// batch or re-sort may have replaced. Main thread only.
class baseViewController : public QObject, public commonItemViewControllerInterface, public menuResponder {
    Q_OBJECT
public:
    using itemArray = QList<std::shared_ptr<FileListItem>>;
    using itemList = std::vector<std::shared_ptr<FileListItem>>;
    using itemListSnapshot = std::shared_ptr<const itemList>;

    // Open categories: a window, a tab, a tab per book, enter the folder.
    static constexpr int openInWindow = 0;
    static constexpr int openInTab = 1;
    static constexpr int openEachInTab = 2;
    static constexpr int openEnterFolder = 3;
    // The scroll code of chooseFileWithIndexSet that selects without scrolling.
    static constexpr qint64 selectWithoutScroll = -2;
    static constexpr qint64 noIndex = platform::IndexSet::NotFound;

    // Where books go: (URLs or FTP items, open event 0 local / 1 FTP, tab code 0-2).
    using openFilesHandler = std::function<void(const QVariantList& files, int openEvent, int inTab)>;

    // initWithBrowserCtr:
    baseViewController(
        browserControllerInterface* browserCtr, contentViewController* contentViewCtr, QObject* parent = nullptr);
    ~baseViewController() override;

    // Replaces the application delegate's open routine (null restores it); for tests.
    static void setOpenFilesHandler(openFilesHandler handler);

    // ---- Weak links (null once the target has gone)
    browserControllerInterface* browserCtr() const;
    contentViewController* contentViewCtr() const;
    std::shared_ptr<fileItemSourceManager> itemSourceManager() const;

    // ---- The view
    // The scroll view that the content area puts in its item container.
    virtual QWidget* view() const { return nullptr; }
    virtual QAbstractScrollArea* scrollView() const { return nullptr; }
    bool isFront() const { return m_isFront; }
    void setIsFront(bool value) { m_isFront = value; }
    // Takes the manager's current list as the view's snapshot and redraws.
    virtual void reloadData();

    // ---- The view's own list
    itemListSnapshot snapshot() const { return m_snapshot; }
    qint64 numberOfItems() const;
    // Null outside the snapshot.
    std::shared_ptr<FileListItem> itemAtIndex(qint64 index) const;
    qint64 indexOfItem(const std::shared_ptr<FileListItem>& item) const;
    QString foundationPath() const;

    // ---- Selection
    virtual platform::IndexSet getCurrentSelectedIndexSet() const { return {}; }
    virtual platform::IndexSet getCurrentSelectedIndexSetCompareWithClickedIndex() const;
    itemArray currentSelectedItems() const;
    // The distinct items at the indexes; indexes past the end are skipped.
    itemArray makeItemsFromIndexSet(const platform::IndexSet& indexes) const;
    platform::IndexSet makeIndexSetFromItems(const itemArray& items) const;
    void resetLastSelectedItems();
    void saveLastSelectedItems();
    void restoreSelectionOfLastSelectedItems();
    const itemArray& lastSelectedItems() const { return m_lastSelectedItems; }
    qint64 selectedIndexAtFirst() const;
    bool hasSelectedItem() const;
    bool selectedItemIsFolder() const;
    virtual std::shared_ptr<FileListItem> currentSelectedItem() const;
    qint64 findItemInCurrentSelectedItems(const std::shared_ptr<FileListItem>& item) const;

    // ---- Opening
    void openItemInContextMenu(bool fromContextMenu, int openCategory);
    bool openItemsAtIndexes(const platform::IndexSet& indexes, bool allowEnterFolder, int openCategory);
    bool enterItemsAtIndexes(const platform::IndexSet& indexes);
    QVariantList getItemsFromIndexes(const platform::IndexSet& indexes) const;
    qint64 findFolderFromIndexes(const platform::IndexSet& indexes) const;
    qint64 findMovieFromIndexes(const platform::IndexSet& indexes) const;
    platform::IndexSet findComicsFromIndexes(const platform::IndexSet& indexes) const;

    // ---- View helpers
    virtual void chooseFile(const QString& normalizedTitle);
    virtual void chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex);
    virtual void scrollToIndex(qint64 index) { (void)index; }
    // Reloads the view from the manager's current list and selects again the items selected before.
    // Each view implements it; the base does nothing.
    virtual void reloadDataWithReselect() { }
    // Redraws the rows of the items (their texts and icons; no new thumbnails). The base does nothing.
    virtual void reloadItems(const itemArray& items) { (void)items; }
    void reloadItemViewWithResetViewPoint(bool resetViewPoint);
    void reloadItemViewWithIndexSet(const platform::IndexSet& indexes, bool scrollToSelectedItem);
    void reloadItemViewWithItems(const itemArray& items);
    virtual void resetViewPoint();
    virtual QPointF getResetViewPoint() const { return {}; }
    QPointF getCurrentScrollPoint() const;
    void noAnimatedScrollToPoint(const QPointF& point);
    void toggleIndicator(bool isOn);

    // ---- Thumbnails, shared by both views
    // Asks the manager for the item's picture at targetThumbnailSize(): an icon for the list, a
    // thumbnail for the grid.
    void makeThumbnailWithItem(const std::shared_ptr<FileListItem>& item);
    // Hands the request to the item-source manager; tests stand in.
    virtual void makeThumbnailWithItemWithSize(
        const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon);
    // The manager renews the thumbnails of the displayed items (coalesced by the manager).
    void renewThumbnails();
    void stopRenewThumbnails();
    // A failed picture is asked for again after failures × 0.5 s, only for pictures larger than 32
    // points and fewer than 5 failures.
    void failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item) override;
    static constexpr int retryMinimumIconSize = 32;
    static constexpr int retryMaximumFailures = 5;
    static constexpr double retryDelayPerFailure = 0.5;

    // ---- Display-setting notifications; only this window's browser controller counts
    bool isNotificationOfOwnBrowser(const platform::Notification& notification) const;
    // Re-sorts in place with the current order and keeps the selection, scrolled into view.
    virtual void rearrangeItemView();
    void rearrangeItemViewWithNotification(const platform::Notification& notification);
    // Lists the folder again (the media-only filter changed).
    void remakeItemViewWithNotification(const platform::Notification& notification);
    // The string members of a notification's path list, whether it came as a list or a set.
    static QStringList listPathsOfValue(const QVariant& value);

    // ---- Drags and drops, answered by the pane base (the rules themselves are paneDrops', which
    // the folder tree shares).
    // The drag or clipboard data of the items at the indexes (snapshot order, indexes past the end
    // skipped); null when nothing is written (no listing, no item).
    virtual std::unique_ptr<QMimeData> writeItemsAtIndexes(const platform::IndexSet& indexes);
    // The drag operation for a proposed drop (0 none, 1 copy, 16 move); canDropOnItem comes back NO
    // when the drop may not land on the proposed item. The view takes the focus when it is not none.
    virtual int determineDragOperation(const FBDraggingInfos& infos, bool* canDropOnItem);
    // Performs a drop on (isDropOn) or before the item at index (noIndex: the shown folder), and
    // selects the item it landed on.
    virtual bool determineAcceptDrop(const QMimeData* mimeData, qint64 index, bool isDropOn);
    // The drop itself (acceptDrop:atItem:atIndex:inSourceManager:isDropOn:): into the item at index
    // when there is one, else, unless a search result is shown, into the listed folder.
    bool acceptDrop(const QMimeData* mimeData, qint64 index, bool isDropOn);
    // The operation the last validation decided, which the drop reads.
    int lastDropOperation() const { return m_lastDropOperation; }
    void setLastDropOperation(int operation) { m_lastDropOperation = operation; }
    int setupLastDropOpeationToNone()
    {
        m_lastDropOperation = 0;
        return m_lastDropOperation;
    }
    // The device number function of drop validation (null: the system's); for tests.
    static void setDropDeviceFunction(std::function<std::optional<quint64>(const QString&)> deviceOf);

    // ---- Change events
    // The content area applies a batch of outside changes to the manager's list, then gathers here
    // what the view must show (the rows before, their new order, the rows to redraw) and asks the
    // view to animate it. The base gathers and forgets; each view animates its own way.
    // The update gathered since the last animation; null when there is none.
    const std::optional<FBViewItemSets>& contentViewItemsSets() const { return m_contentViewItemsSets; }
    // Adds one update to the gathered sets (made on first use, for a list or grid).
    void addOriginItems(
        const itemArray& origin, const std::optional<itemArray>& target, const std::optional<itemArray>& reload);
    // Hands the gathered sets over and forgets them.
    std::optional<FBViewItemSets> takeContentViewItemsSets();
    // The view is collecting a batch's update; read and set by the content area from any thread.
    bool isUpdateProcessEvents() const { return m_isUpdateProcessEvents.load(); }
    void setIsUpdateProcessEvents(bool value) { m_isUpdateProcessEvents.store(value); }
    // An event is being registered or an update animation runs.
    bool isProgressAnimation() const { return m_isProgressAnimation.load(); }
    void setIsProgressAnimation(bool value) { m_isProgressAnimation.store(value); }
    // Shows the gathered update (the base only forgets it) and stops a running one.
    virtual void startProcessEventAnimations() { m_contentViewItemsSets.reset(); }
    virtual void cancelProcessEventAnimations() { }
    // Selects the items that are listed (scrolling to them when asked); the base does nothing.
    virtual void selectItems(const itemArray& items, bool withScroll)
    {
        (void)items;
        (void)withScroll;
    }
    // Starts editing the selected row's name; the base does nothing.
    virtual void renameSelectedFile() { }

    // ---- Status and titles
    void updateStatusBar();
    // The status text for s selected of n items, with the selection's size text and the free space.
    static QString statusText(qint64 selected, qint64 count, const QString& sizeText, const QString& freeSpace);
    QString getFileSizeStringOfIndexes(const platform::IndexSet& indexes) const;
    void updateTitleBarAndAddressBar();

    // ---- commonItemViewControllerInterface
    int currentItemViewCategory() const override { return gridViewCategory; }

    // ---- Item commands (baseViewControllerCommands.cpp) and their menu validation
    // (baseViewControllerValidation.cpp). The list and the grid views hand their menu actions here.
    // Context-menu tags: the rating, category and writer submenus and Open With.
    static constexpr int ratesSubMenuTag = 500;
    static constexpr int categorySubMenuTag = 501;
    static constexpr int writerSubMenuTag = 502;
    static constexpr int openWithSubMenuTag = 503;
    // Submenu kinds of setSubMenuInContextualMenu.
    static constexpr int categoryKind = 0;
    static constexpr int writerKind = 1;
    static constexpr int openWithKind = 2;
    // menuResponder
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;
    // The context menu (the list's or the grid's); null when the view has none.
    virtual QMenu* contextMenu() const { return nullptr; }
    // The menu opens: the submenus are filled for the clicked item and every entry is validated
    // once, with the acting set read once. Called by each view's menuWillOpen.
    void contextMenuWillOpen(const std::shared_ptr<FileListItem>& item, qint64 index);
    // Validates every entry of menu and of its submenus against one reading of the acting set.
    void validateMenuEntries(QMenu* menu);
    // Sends each entry of menu (and its submenus) that names an action here when it is chosen.
    void connectMenuEntries(QMenu* menu);
    // The context menu's entries: (title, action, tag) rows, the submenus by their tags.
    void fillContextMenu(QMenu* menu);

    void openDocument(QAction* sender);
    void revealInFinder(QAction* sender);
    void openEnclosingFolder(QAction* sender);
    void renameFileName(QAction* sender);
    void deleteFile(QAction* sender);
    void addItemToFavortes(QAction* sender);
    void removeCustomIcon(QAction* sender);
    void resetOnlyWasRead(QAction* sender);
    void clearHistoryInContextMenu(QAction* sender);
    void setRates(QAction* sender);
    void renameCategory(QAction* sender);
    void removeCategory(QAction* sender);
    void renameWriter(QAction* sender);
    void removeWriter(QAction* sender);
    void openFileItemWithApplication(QAction* sender);

    void initalizeSetRatesSubMenu();
    void setSubMenuInContextualMenu(QMenu* menu, const std::shared_ptr<FileListItem>& item, qint64 index, int kind);
    void setOpenWithApplicationMenu(const std::shared_ptr<FileListItem>& item, QAction* entry);
    bool canOpenSelectedItem() const;
    bool canResetOnlyWasReadAtIndexes(const platform::IndexSet& indexes) const;
    bool canClearHistoryAtIndexes(const platform::IndexSet& indexes) const;
    // Each answers whether the rename succeeded.
    bool doRenameCategory(QAction* entry, qint64 index, int adder);
    bool doRemoveString(QAction* entry, int kind, qint64 index);
    bool doRenameWriter(QAction* entry, qint64 index);
    // The new title of a category or writer change (kind 0 or 1): every "(old)" or "[old]" of title
    // replaced, or the new value put in front; null when the result would be empty. A null newValue
    // removes the old one (and the white space it leaves at the start).
    static QString titleWithChangedTag(
        const QString& title, const QString& oldValue, const QString& newValue, int kind);
    // What the validation reads of the acting set, once per menu opening.
    struct menuValidationState {
        platform::IndexSet indexes;
        qint64 first = 0;
        qint64 count = 0;
        bool base = false;
        bool clicked = false;
        bool fromContextMenu = false;
        std::shared_ptr<FileListItem> current;
        QSet<QString> starStrings;
        QSet<QString> categories;
        QSet<QString> writers;
        std::optional<bool> canResetRead;
        std::optional<bool> canClearHistory;
        std::optional<bool> hasCustomIcon;
    };
    menuValidationState makeValidationState(bool fromContextMenu) const;
    bool validateMenuItemWithState(QAction* item, menuValidationState& state);
    void checkSubMenuItem(QAction* item, const menuValidationState& state, int kind) const;
    // The items of the acting set.
    itemArray actingItems() const;
    // Whether the item-source manager is making the list (no manager: not busy).
    virtual bool isManagerBusy() const;

protected:
    // Observes a notification (any object); handler runs on the main thread, and only while this
    // controller lives. The caller removes the token before it goes.
    quint64 observeOnMain(const QString& name, std::function<void(const platform::Notification&)> handler);
    // The clock of the view's delays (the thumbnail retry among them); the subclasses' own.
    virtual std::shared_ptr<platform::Clock> viewClock() const;
    // Makes snapshot the view's list without asking the manager (reloadData takes the manager's).
    void takeSnapshot(itemListSnapshot snapshot);
    // Takes another list object holding the same rows in the same order, without redrawing.
    void adoptEqualSnapshot(itemListSnapshot snapshot) { m_snapshot = std::move(snapshot); }
    // The row clicked last, -1 when none (the list's); the grid has none.
    virtual qint64 clickedIndex() const { return -1; }
    // Redraws from the current snapshot (the subclass's model reset).
    virtual void reloadDocumentView() { }

private:
    browserControllerInterface* const m_browserCtr;
    const QPointer<QObject> m_browserObject;
    const bool m_browserIsObject;
    QPointer<contentViewController> m_contentViewCtr;
    std::weak_ptr<fileItemSourceManager> m_itemSourceManager;
    itemListSnapshot m_snapshot;
    itemArray m_lastSelectedItems;
    std::optional<FBViewItemSets> m_contentViewItemsSets;
    std::atomic<bool> m_isUpdateProcessEvents { false };
    std::atomic<bool> m_isProgressAnimation { false };
    bool m_isFront = false;
    // The validation state of the menu being opened; none between openings.
    std::optional<menuValidationState> m_menuState;
    int m_lastDropOperation = 0;
};
