#pragma once

#include "browser/content/FBDraggingInfos.h"
#include "browser/content/baseViewController.h"
#include "browser/content/fileThumbIconView.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QMenu;
class browserListModel;

// The thumbnail-grid item view: the listed folder as a grid of cells, each with its icon or
// thumbnail, its name, two information lines and, for a book with a reading history, its reading
// pie. Thumbnails are asked for the displayed cells only; scrolling and resizing ask the item-source
// manager to renew, the rename check follows 0.1 s later, and after an animated update both follow
// 0.5 s later.
//
// Every index is resolved against the list snapshot the grid shows (the base's), which it takes
// again at each reload and when the content area brings it to the front. Main thread only.
class fileThumbViewController : public baseViewController, public fileThumbIconViewDelegate {
    Q_OBJECT
public:
    // The identifier of the grid's document view.
    static constexpr const char* documentViewIdentifier = "thumbnailView";
    // Delays, in seconds: thumbnails and the rename check after an update, the rename check after a
    // scroll, the title after a deselection.
    static constexpr double updateItemsDelay = 0.5;
    static constexpr double renameCheckDelay = 0.1;
    static constexpr double titleUpdateDelay = 0.01;
    // The grid's context menu tags.
    static constexpr int ratesMenuTag = 500;
    static constexpr int categoryMenuTag = 501;
    static constexpr int writerMenuTag = 502;
    static constexpr int openWithMenuTag = 503;
    // The notification the grid view posts when it gains or loses the focus.
    static inline const QString firstResponderNotification = QStringLiteral("thumbViewFirstResponderNotification");

    fileThumbViewController(
        browserControllerInterface* browserCtr, contentViewController* contentViewCtr, QObject* parent = nullptr);
    ~fileThumbViewController() override;

    // The clock of the controllers made from now on (null: the system clock); for tests.
    static void setClock(std::shared_ptr<platform::Clock> clock);

    QWidget* view() const override;
    QAbstractScrollArea* scrollView() const override;
    fileThumbIconView* thumbIconView() const { return m_thumbIconView.data(); }
    browserListModel* listModel() const { return m_model; }
    QMenu* menu() const { return m_menu; }
    QMenu* contextMenu() const override { return m_menu; }
    QAction* openWithMenuItem() const { return m_openWithMenuItem; }

    // ---- Updates
    void didScroll() { updateItems(); }
    void didResize() { updateItems(); }
    void updateItemsWithDelay();
    void updateItems();
    void updateIconSize();
    void reloadData() override;
    void reloadDataWithReselect() override;
    void renameSelectedFile();
    void renameAtIndex(qint64 index);
    void updateFirstResponderStatus();

    // ---- Selection
    platform::IndexSet getCurrentSelectedIndexSet() const override;
    void chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex) override;
    void scrollToIndex(qint64 index) override;
    void selectItems(const itemArray& items, bool withScroll);
    void selectIndexes(const platform::IndexSet& indexes, bool withScroll);
    void updateTitleBarWithFoundationItem();

    // ---- Reloading cells
    void reloadItems(const itemArray& items) override;
    void remakeItems(const itemArray& items);
    void reloadItemAtIndex(qint64 index);
    // Redraws the cells; remaking marks their entries and asks for new thumbnails. An empty set redraws
    // the whole grid.
    void reloadItemAtIndexes(const platform::IndexSet& indexes, bool remakeThumbnail);
    // The valid indexes of a set (inside the grid's snapshot).
    platform::IndexSet checkIndexes(const platform::IndexSet& indexes) const;
    void reloadAtIndexes(const platform::IndexSet& indexes);

    // ---- The item-source manager's reports
    platform::IndexSet displayedIndexSet() const override;
    QSizeF targetThumbnailSize() const override;
    int currentItemViewCategory() const override { return gridViewCategory; }
    void reloadItem(const std::shared_ptr<FileListItem>& item) override;

    // ---- Reading pies and the rename check
    void checkReadingIndicator(const platform::Notification& notification);
    void checkRenamingItemVisibiltyWithDelay();
    void checkRenamingItemVisibilty();

    // ---- Change events: the content area applied a batch to the list; the grid moves its cells to
    // follow (deletions, insertions and moves of the gathered sets), then renews its thumbnails and
    // checks the edited name 0.5 s later.
    void startProcessEventAnimations() override;
    // Stops a running update at its next step.
    void cancelProcessEventAnimations() override { m_stopAnimation = true; }
    void finishProcessEventAnimations() { }

    // ---- Menu
    void menuWillOpen();

    // ---- Drops
    struct dropProposal {
        qint64 index = -1;
        int operation = FBDraggingInfos::dropOn;
    };
    // Asks the pane base for the operation; a drop before an item, or one the base refuses on the
    // item, becomes a drop on the position past the last cell (the shown folder). Returns the operation
    // (0 none: the proposal is left as it was).
    int validateDrop(const QMimeData* mimeData, Qt::DropActions sourceOperationMask, dropProposal& proposal);
    void removeInsertionPointAtProposal(dropProposal& proposal) const;
    bool acceptDrop(const QMimeData* mimeData, const dropProposal& proposal);
    // The names of the files a drag of archived entries promises to a destination folder: the last
    // path components of the FTP entries. None for a destination that is not a local folder.
    static QStringList namesOfPromisedFiles(const QUrl& destination, const QList<QByteArray>& archivedItems);

    // ---- fileThumbIconViewDelegate
    void openItemAtViewItem(qint64 index) override;
    bool canRenameFileName() const override;
    void reloadViewItem(qint64 index) override;
    void requestThumbnailAtIndex(qint64 index) override;
    void viewDidScrollOrResize() override;
    void firstResponderDidChange() override;
    void selectionDidChange(bool added, bool removed) override;
    void contextMenuRequested(const QPoint& viewportPoint) override;
    int validateDropAt(
        const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64& index, int& operation) override;
    bool acceptDropAt(const QMimeData* mimeData, qint64 index, int operation) override;
    std::unique_ptr<QMimeData> mimeDataForDragAt(const platform::IndexSet& indexes) override
    {
        return writeItemsAtIndexes(indexes);
    }

    bool isRenameCheckPending() const { return m_renameCheck->isPending(); }
    bool isUpdateItemsPending() const { return m_updateItems->isPending(); }

protected:
    // Whether the item-source manager is making the list (no manager: not busy); tests stand in.
    virtual bool managerIsBusy() const;
    bool isManagerBusy() const override { return managerIsBusy(); }
    // The manager's current list, none without a manager; tests stand in.
    virtual std::optional<itemListSnapshot> managerFileItems() const;
    std::shared_ptr<platform::Clock> viewClock() const override { return m_clock; }
    void reloadDocumentView() override;

private:
    void observeNotifications();
    void buildMenu();
    // The view's list follows the model's rows as the change steps move them.
    void followModelRows();
    // Whether the grid shows the manager's list, entry for entry (true without a manager).
    bool showsManagerList() const;

    QPointer<fileThumbIconView> m_thumbIconView;
    browserListModel* m_model = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_openWithMenuItem = nullptr;
    std::shared_ptr<platform::Clock> m_clock;
    std::unique_ptr<platform::Coalescer> m_updateItems;
    std::unique_ptr<platform::Coalescer> m_renameCheck;
    std::unique_ptr<platform::Coalescer> m_titleUpdate;
    QList<platform::NotificationCenter::Token> m_observers;
    bool m_stopAnimation = false;
};
