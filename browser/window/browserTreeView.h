#pragma once

#include "browser/window/FBOutlineViewItemSet.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <memory>

class FileSystemItem;
class treeOutlineModel;
class QMimeData;

// An outline as the expanded-state and reordering services drive it. Rows are visible rows in
// order from 0; items are the tree's nodes, compared as objects. The row edits answer false when
// the outline does not agree with the index (nothing is changed then).
class outlineReorderingView {
public:
    virtual ~outlineReorderingView() = default;

    virtual void beginUpdates() { }
    virtual void endUpdates() { }
    virtual bool insertItemAtIndex(
        const std::shared_ptr<FileSystemItem>& item, int index, const std::shared_ptr<FileSystemItem>& parent)
    {
        (void)item, (void)index, (void)parent;
        return false;
    }
    virtual bool moveItemAtIndex(int fromIndex, const std::shared_ptr<FileSystemItem>& fromParent, int toIndex,
        const std::shared_ptr<FileSystemItem>& toParent)
    {
        (void)fromIndex, (void)fromParent, (void)toIndex, (void)toParent;
        return false;
    }
    virtual bool removeItemAtIndex(int index, const std::shared_ptr<FileSystemItem>& parent)
    {
        (void)index, (void)parent;
        return false;
    }
    virtual void reloadItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren)
    {
        (void)item, (void)reloadChildren;
    }

    // Expanded state.
    virtual QList<std::shared_ptr<FileSystemItem>> itemsInRowOrder() const { return {}; }
    virtual bool isItemExpanded(const std::shared_ptr<FileSystemItem>& item) const
    {
        (void)item;
        return false;
    }
    virtual void expandItem(const std::shared_ptr<FileSystemItem>& item) { (void)item; }
};

// Saving and restoring expanded rows as paths, and turning before-and-after descriptions into row
// insertions, moves and removals; where the description and the outline disagree, the parents'
// rows follow their nodes instead. Main thread.
class StateSavingExtensions {
public:
    // Called before every step with (nil, 0, the enumeration's own stop value, the stop flag);
    // setting the flag stops the work.
    using stopHandler = std::function<void(
        const std::shared_ptr<FileSystemItem>& object, qint64 index, bool enumerationStop, bool* stop)>;

    // Full paths of the expanded rows, in row order.
    static QStringList expandedItems(const outlineReorderingView& outline);
    // Expands, path by path, the first row with that full path; rows revealed by an earlier path
    // count for the later ones; a path without a row is skipped.
    static void restoreExpandedStateWithArray(outlineReorderingView& outline, const QStringList& paths);

    static void reorderingWithItemSets(
        outlineReorderingView& outline, const QList<FBOutlineViewItemSet>& sets, const stopHandler& handler);
    static void reorderingWithOriginItems(outlineReorderingView& outline,
        const QList<std::shared_ptr<FileSystemItem>>& originItems, const std::shared_ptr<FileSystemItem>& originParent,
        const QList<std::shared_ptr<FileSystemItem>>& targetItems, const std::shared_ptr<FileSystemItem>& targetParent,
        const QList<std::shared_ptr<FileSystemItem>>& reloadItems, const stopHandler& handler);
};

// The folder tree's outline: one column, no header, uniform rows, the root row without a
// disclosure triangle and every level one step to the left of Qt's standard layout.
class browserTreeView : public QTreeView, public outlineReorderingView {
    Q_OBJECT
public:
    explicit browserTreeView(QWidget* parent = nullptr);
    ~browserTreeView() override;

    void setOutlineModel(treeOutlineModel* model);
    treeOutlineModel* outlineModel() const { return m_model; }

    // Visible rows from 0 (the root).
    int numberOfRows() const;
    std::shared_ptr<FileSystemItem> itemAtRow(int row) const;
    int rowForItem(const std::shared_ptr<FileSystemItem>& item) const;
    // The first selected row, -1 without a selection or when it is hidden under a collapsed row.
    int selectedRow() const;
    // The item of the first selected row, hidden or not; null without a selection.
    std::shared_ptr<FileSystemItem> selectedItem() const;
    // Selects that row alone (or clears the selection for -1); scrolls it into view when asked.
    void selectRow(int row, bool scrollToRow);
    void scrollRowToVisible(int row);
    // The row of the last mouse press, -1 when none.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }
    bool isRowExpanded(int row) const;
    // Lays the rows out now instead of on the next pass of the event loop, so an expansion made by
    // code asks for its rows at once; the scroll bars the new rows show or hide are settled too.
    void layoutNow();
    void expandRow(int row);

    // Keeps the rows from being drawn until as many releases as holds came: changes made in steps
    // on the event loop (an expansion, then the selection it leads to) show at once, in their end
    // state, instead of drawing every row once per step.
    void holdRepaints();
    void releaseRepaints();

    bool allowsEmptySelection() const { return m_allowsEmptySelection; }
    void setAllowsEmptySelection(bool value) { m_allowsEmptySelection = value; }

    // Heard after a node's row was expanded or collapsed, by the user or by code.
    std::function<void(const std::shared_ptr<FileSystemItem>&)> onItemExpanded;
    std::function<void(const std::shared_ptr<FileSystemItem>&)> onItemCollapsed;
    // Heard for each row as it is drawn.
    std::function<void(const std::shared_ptr<FileSystemItem>&)> onItemDisplayed;
    // Heard before a press is handled (a shown sandbox popover closes first).
    std::function<void()> onMousePress;
    // A left click released on the row it was pressed on, and a double click (row, viewport point).
    std::function<void(int row, const QPoint& position)> onRowClicked;
    std::function<void(int row)> onRowDoubleClicked;
    // A context menu asked for at a viewport point (global point to show it at).
    std::function<void(const QPoint& position, const QPoint& globalPosition)> onContextMenu;
    // The outline took the keyboard focus.
    std::function<void()> onFocusIn;
    // The name editor closed: committed (Return, focus lost) or not (Escape).
    std::function<void(bool committed)> onEditorClosed;
    // Drags: the data for the dragged rows' nodes (null: no drag), and the three drop steps
    // (viewport point; the answer is the action taken, Qt::IgnoreAction for none).
    std::function<QMimeData*(const QList<std::shared_ptr<FileSystemItem>>& items)> onMimeDataForItems;
    std::function<Qt::DropAction(const QMimeData* data, Qt::DropActions actions, const QPoint& position)> onDragMove;
    std::function<bool(const QMimeData* data, Qt::DropActions actions, const QPoint& position)> onDrop;
    std::function<void()> onDragLeave;

    // Opens the name editor of a row although edit triggers are off; its editor, or null.
    QWidget* editRow(int row);
    QWidget* openEditor() const;
    // The row highlighted as a drop target, -1 for none.
    int dropHighlightRow() const { return m_dropHighlightRow; }
    void setDropHighlightRow(int row);
    // The point of the last release, in viewport coordinates.
    QPoint lastReleasePosition() const { return m_lastRelease; }
    // The drag data for the rows (through onMimeDataForItems); null when nothing is written.
    QMimeData* mimeDataForIndexes(const QModelIndexList& indexes) const;

    // outlineReorderingView
    bool insertItemAtIndex(
        const std::shared_ptr<FileSystemItem>& item, int index, const std::shared_ptr<FileSystemItem>& parent) override;
    bool moveItemAtIndex(int fromIndex, const std::shared_ptr<FileSystemItem>& fromParent, int toIndex,
        const std::shared_ptr<FileSystemItem>& toParent) override;
    bool removeItemAtIndex(int index, const std::shared_ptr<FileSystemItem>& parent) override;
    void reloadItem(const std::shared_ptr<FileSystemItem>& item, bool reloadChildren) override;
    QList<std::shared_ptr<FileSystemItem>> itemsInRowOrder() const override;
    bool isItemExpanded(const std::shared_ptr<FileSystemItem>& item) const override;
    void expandItem(const std::shared_ptr<FileSystemItem>& item) override;

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Qt's own drag removes the dragged rows after a move, even a failed one: rows change only
    // through change events here.
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void mousePressEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    treeOutlineModel* m_model = nullptr;
    int m_clickedRow = -1;
    int m_dropHighlightRow = -1;
    QPersistentModelIndex m_editingIndex;
    QPoint m_lastRelease;
    int m_repaintHolds = 0;
    bool m_allowsEmptySelection = true;
};
