#pragma once

#include "browser/content/baseViewController.h"
#include "browser/content/clickRenameArming.h"
#include "items/tavoSortDescriptor.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QModelIndex;
class QRect;
class browserListModel;
class browserListView;

// The list item view: a table of the listed folder, one row per entry, in seven columns addressed by
// identifier ("FileName" always shown; "Rates", "Category", "Writer", "Size", "pixelSize", "ModDate"
// shown or hidden from the header's menu). A header click re-sorts through the item-source manager
// and stores the order; thumbnails are asked for the rows on screen only; a slow second click on a
// name or a writer edits it in place, and the edit ends in the content area's rename.
//
// Every row number the controller hands on is resolved against the list snapshot the view shows
// (the base's), never against the manager's live list. Delays (the 0.5 s rename arming, the 0.2 s
// edit start and the 0.1 s thumbnail flush) run on a platform clock that tests replace. Main thread.
class listViewController : public baseViewController {
    Q_OBJECT
public:
    // The identifier of the list's document view.
    static constexpr const char* documentViewIdentifier = "listView";
    // The list's icon side length, in points.
    static constexpr int listIconSize = 16;
    // Click-to-rename delays and the thumbnail flush, in seconds.
    static constexpr double renameArmDelay = clickRenameArming::armDelay;
    static constexpr double renameStartDelay = clickRenameArming::startDelay;
    static constexpr double thumbnailFlushDelay = 0.1;
    // Header-menu tags of the optional columns, in the menu's order.
    static constexpr int ratesMenuTag = 31;
    static constexpr int categoryMenuTag = 32;
    static constexpr int writerMenuTag = 33;
    static constexpr int sizeMenuTag = 34;
    static constexpr int pixelSizeMenuTag = 35;
    static constexpr int modDateMenuTag = 36;
    // The setting that keeps the header's layout (widths and hidden columns).
    static inline const QString columnLayoutKey = QStringLiteral("listViewColumnLayout");

    listViewController(
        browserControllerInterface* browserCtr, contentViewController* contentViewCtr, QObject* parent = nullptr);
    ~listViewController() override;

    // The clock of the controllers made from now on (null: the system clock); for tests.
    static void setClock(std::shared_ptr<platform::Clock> clock);
    // The clock controllers made now take (the system clock unless a test set one).
    static std::shared_ptr<platform::Clock> clock();

    QWidget* view() const override;
    QAbstractScrollArea* scrollView() const override;
    browserListView* listView() const;
    browserListModel* listModel() const { return m_model; }

    // ---- Columns and sorting
    // The ascending sort order a column's header sets (its even number), -1 for none.
    static int sortOrderOfColumn(int column);
    // The column whose header sets an order (either direction), -1 for none.
    static int columnOfSortOrder(qint64 order);
    // The table's sort descriptors (one, or none).
    const QList<sortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void initializeSortDescriptor();
    // A click on a column's header: its ascending order, or the next (descending) one when the
    // column already sorts ascending.
    void headerClicked(int column);
    void changeSortOrderWithSortDescriptor(const sortDescriptor& descriptor);
    void tableViewSortDescriptorsDidChange();
    void doReorderWithSortDescriptor(const sortDescriptor& descriptor);
    // The header's menu: one checkable entry per optional column (tags 31 to 36).
    QMenu* headerMenu() const { return m_headerMenu; }
    void setHeaderMenu();
    void toggleColumn(QAction* action);
    static int columnOfMenuTag(int tag);
    // The pull-down menu of the "Rates" and "Category" cells, once one was opened.
    QMenu* popUpMenu() const;
    // The table's context menu, titled "listViewContextMenu" (tags 500 to 503 for its submenus).
    static constexpr const char* contextMenuTitle = "listViewContextMenu";
    QMenu* contextMenu() const override { return m_contextMenu; }
    // The context menu opens: its submenus are filled for the clicked row (none off the rows).
    void menuWillOpenContextMenu();
    // Opens the context menu at a viewport point.
    void showContextMenu(const QPoint& position);

    // ---- Selection (rows of the view's snapshot)
    platform::IndexSet getCurrentSelectedIndexSet() const override;
    platform::IndexSet getCurrentSelectedIndexSetCompareWithClickedIndex() const override;
    std::shared_ptr<FileListItem> currentSelectedItem() const override;
    void chooseFileWithIndexSet(const platform::IndexSet& indexes, qint64 scrollToIndex) override;
    void scrollToIndex(qint64 index) override;
    QPointF getResetViewPoint() const override;
    void selectItems(const itemArray& items, bool withScroll) override;
    // Replaces the selection with the rows (an empty set clears it), scrolling the first into view.
    void selectIndexes(const platform::IndexSet& indexes, bool withScroll);
    void tableViewSelectionDidChange();

    // ---- Reloading
    void reloadData() override;
    void reloadDataWithReselect() override;
    void reloadItems(const itemArray& items) override;
    void remakeItems(const itemArray& items);
    void reloadRowAtIndex(qint64 index, bool remakeThumbnail);
    void reloadRowAtIndexes(const platform::IndexSet& indexes, bool remakeThumbnail);

    // ---- Remembered selection for sorts
    void clearLastSelectedIndexSet();
    void updateLastSelectedIndexSet();
    const platform::IndexSet& lastSelectedIndexSet() const { return m_lastSelectedIndexSet; }
    void setClickedRow(qint64 row);

    // ---- Thumbnails
    platform::IndexSet displayedIndexSet() const override;
    bool isDisplayedRow(qint64 row) const;
    QSizeF targetThumbnailSize() const override;
    int currentItemViewCategory() const override { return listViewCategory; }
    void makeThumbnailIconAtRow(qint64 row);
    void reloadItem(const std::shared_ptr<FileListItem>& item) override;
    void reloadThumbIndexes();
    void cancelReloadThumbIndexes();

    // ---- Change events: a batch was applied to the manager's list; the rows follow. Rows whose
    // order is unchanged are redrawn in place; otherwise the rows are taken again, keeping the
    // selection. Thumbnails are renewed afterwards unless the update was stopped.
    void startProcessEventAnimations() override;
    void cancelProcessEventAnimations() override { m_stopAnimation = true; }
    const platform::IndexSet& waitingThumbIndexes() const { return m_reloadThumbIndexes; }

    // ---- Reading marks
    void checkReadingIndicator(const platform::Notification& notification);
    void reloadReadingIndicatorAtIndex(qint64 index);

    // ---- Click-to-rename
    void doClick(qint64 row, int column, const QPoint& position);
    void doDoubleClickAtRow(qint64 row);
    // Opens the double-clicked row: folders entered, anything else opened in the viewer window.
    void doDoubleClick(const QModelIndex& index);
    void setClickedRenameRow(qint64 row) { m_rename.arm(row, m_rename.armedColumn()); }
    qint64 clickedRenameRow() const { return m_rename.armedRow(); }
    void setClickedRenameColumn(qint64 column) { m_rename.arm(m_rename.armedRow(), column); }
    qint64 clickedRenameColumn() const { return m_rename.armedColumn(); }
    bool canRename() const { return m_rename.canRename(); }
    void setCanRename(bool value) { m_rename.setCanRename(value); }
    void setCannotRename() { m_rename.setCanRename(false); }
    void setTimeLagForDoubleClickEditing() { m_rename.setCanRename(true); }
    // The item of a row that may be renamed in place (inside the list, manager idle, not FTP), or null.
    std::shared_ptr<FileListItem> renameItemAtIndex(qint64 index) const;
    void startRenameTimer(double seconds);
    void stopRenameTimer();
    bool isRenameTimerPending() const;
    bool isEditStartPending() const;
    // Starts editing the armed cell of the selected row.
    void setCellViewToRename();
    void renameSelectedFile() override;
    // Whether a point of the viewport lies over the text of a cell (mousePointerIsLocatedInTextField:).
    bool mousePointerIsLocatedInTextField(const QModelIndex& index, const QPoint& position) const;
    // The text rectangle of a cell narrowed to its text's width, in viewport coordinates.
    QRect textRectOfCell(const QModelIndex& index) const;
    // An editor closed: its committed text, or none for Escape (which counts as unchanged).
    void controlTextDidEndEditing(const std::optional<QString>& committedText);
    QString originalString() const { return m_originalString; }

protected:
    // Whether the item-source manager is making the list (no manager: not busy); tests stand in.
    virtual bool managerIsBusy() const;
    bool isManagerBusy() const override { return managerIsBusy(); }
    std::shared_ptr<platform::Clock> viewClock() const override { return m_clock; }
    qint64 clickedIndex() const override;
    void reloadDocumentView() override;

private:
    void installCellDelegates();
    void observeNotifications();
    void applySortIndicator();
    void saveColumnLayout();
    void openPopUp(const QModelIndex& index, int kind, const QRect& cellRect);

    QPointer<browserListView> m_listView;
    browserListModel* m_model = nullptr;
    QMenu* m_headerMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    QList<sortDescriptor> m_sortDescriptors;
    QString m_originalString;
    std::shared_ptr<FileListItem> m_editingItem;
    std::optional<QString> m_committedText;
    platform::IndexSet m_lastSelectedIndexSet;
    platform::IndexSet m_reloadThumbIndexes;
    bool m_inDisplayedQuery = false;
    std::shared_ptr<platform::Clock> m_clock;
    bool m_stopAnimation = false;
    clickRenameArming m_rename;
    std::unique_ptr<platform::Coalescer> m_thumbFlush;
    QList<platform::NotificationCenter::Token> m_observers;
    QPointer<QMenu> m_popUpMenu;
};
