#pragma once

#include "platform/IndexSet.h"
#include "ui/responderChain.h"

#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <memory>

class browserControllerInterface;
class browserListViewDragDelegate;

// The list's document view (identifier "listView"): rows of equal height, whole-row selection,
// several rows at a time, scrolled by the pixel. No widget lives in a row: cells are painted by
// delegates, and the only editor is the one line field of an edit in progress.
//
// Besides the table it keeps the row of the last click (-1 on empty space), so that a command can
// act on a right-clicked row outside the selection without changing the selection; it passes Space
// on to its parent and refuses the Print command.
class browserListView : public QTreeView, public menuResponder {
    Q_OBJECT
public:
    // The rows that can be seen: a row is displayed when location <= row <= location + length.
    struct displayedRange {
        qint64 location = 0;
        qint64 length = 0;
        bool operator==(const displayedRange& other) const = default;
    };

    explicit browserListView(QWidget* parent = nullptr);
    ~browserListView() override;

    // The displayed rows of a list of count rows of height rowHeight, seen from top over a viewport of
    // height: a row partly visible at either end counts. Location = floor(top / rowHeight), last =
    // ceil((top + height) / rowHeight) - 1 cut to the list, length = last - location; with no rows or
    // no height the range is (0, -1).
    static displayedRange displayedRangeFor(double top, double height, double rowHeight, qint64 count);
    // The rows visible in the viewport now (rangeOfDisplayedItems).
    displayedRange rangeOfDisplayedItems() const;
    // The rows' common height in pixels, 0 without rows.
    int uniformRowHeight() const;

    // The row of the last press, -1 when it fell on no row (clickedRow).
    qint64 clickedRow() const { return m_clickedRow; }
    void setClickedRow(qint64 row) { m_clickedRow = row; }
    qint64 clickedColumn() const { return m_clickedColumn; }
    // The selected rows; when a row was clicked outside the selection, that row alone.
    platform::IndexSet selectedRows() const;
    platform::IndexSet selectedIndexSetCompareWithClickedIndex() const;

    // The window's controller, asked about the sandbox popover on a press.
    void setBrowserController(browserControllerInterface* browser) { m_browser = browser; }

    // The controller that performs the item commands (a QObject that is a menuResponder); the table
    // hands it every action but "print:".
    void setCommandResponder(QObject* responder) { m_commandResponder = responder; }
    // Drags out of and drops onto the list go through the delegate (none: no drag, no drop).
    void setDragDelegate(std::unique_ptr<browserListViewDragDelegate> delegate);
    browserListViewDragDelegate* dragDelegate() const { return m_dragDelegate.get(); }
    // The table proposal at a viewport point (setDropRow:dropOperation: terms): on row r (0), above
    // row r (1), below row r as above r + 1, and off the rows above the row past the end.
    void dropProposalAt(const QPoint& viewportPoint, qint64& row, int& tableOperation) const;
    // The row highlighted as a drop target, -1 for none.
    qint64 dropTargetRow() const { return m_dropTargetRow; }

    // menuResponder: the table takes "print:" only to refuse it.
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // Opens the editor of a cell although edit triggers are off (setCellViewToRename:).
    bool editCell(const QModelIndex& index);
    // The cell's editor while one is open.
    QWidget* openEditor() const;
    // The style options a delegate gets for a cell, its rectangle in viewport coordinates.
    QStyleOptionViewItem viewOptionForIndex(const QModelIndex& index) const;

    // The header's height as a whole number when the view is the list ("listView"), else 0.
    static int getHeaderHeightFromListView(const QWidget* view);
    // Where the list starts: the top, at the left end (or the right end when right to left and wider
    // than its viewport). Qt's viewport lies below the header, so the top is 0, not minus its height.
    QPoint getResetViewPointWithRtl(bool rightToLeft) const;

    // The narrowest the name column gets when the view shrinks; below it the list scrolls sideways.
    static constexpr int minimumFileNameWidth = 200;
    // Gives the name column the width the other shown columns leave (at least minimumFileNameWidth):
    // only the first column takes up a change of the view's width or of another column.
    void fitFileNameColumn();

Q_SIGNALS:
    // Return or Enter with a selection.
    void returnPressed();
    // A left click released on the view (the table's action); row -1 off the rows.
    void clicked(qint64 row, int column, const QPoint& position);
    // A double click (the table's double action).
    void doubleClickedRow(qint64 row, int column);
    // The viewport scrolled or changed its size.
    void displayedRowsMayHaveChanged();
    // The open editor closed; committed is false for Escape.
    void editorClosed(bool committed);
    // A right press at a viewport point (after the press named its row).
    void contextMenuRequested(const QPoint& position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;

private:
    // The drag operation at the event's point (0 refuses), with the proposal maybe retargeted.
    int proposeDrop(QDropEvent* event, qint64& row, int& tableOperation);
    void setDropTargetRow(qint64 row);

    browserControllerInterface* m_browser = nullptr;
    qint64 m_clickedRow = -1;
    int m_clickedColumn = -1;
    bool m_leftPressed = false;
    QPersistentModelIndex m_editingIndex;
    QPointer<QWidget> m_editor;
    QPointer<QObject> m_commandResponder;
    menuResponder* commandResponder() const;
    std::unique_ptr<browserListViewDragDelegate> m_dragDelegate;
    qint64 m_dropTargetRow = -1;
};
