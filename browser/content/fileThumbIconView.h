#pragma once

#include "browser/content/fileThumbViewFlowLayout.h"
#include "browser/content/fileThumbViewItem.h"
#include "browser/content/iconFileNameField.h"
#include "platform/IndexSet.h"
#include "ui/collectionViewAccess.h"
#include "ui/gridReorderingView.h"
#include "ui/responderChain.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

class FileListItem;
class QAction;
class QMimeData;
class browserControllerInterface;
class browserListModel;
class contentViewController;

// What the grid view asks of its controller.
class fileThumbIconViewDelegate {
public:
    virtual ~fileThumbIconViewDelegate() = default;
    // Opens the entry of a cell.
    virtual void openItemAtViewItem(qint64 index) = 0;
    // Whether a name may be edited now.
    virtual bool canRenameFileName() const = 0;
    // Redraws one cell.
    virtual void reloadViewItem(qint64 index) = 0;
    // A displayed cell (or one marked for remaking) wants its thumbnail.
    virtual void requestThumbnailAtIndex(qint64 index) = 0;
    // The view scrolled or changed size.
    virtual void viewDidScrollOrResize() = 0;
    // The grid gained or lost the focus.
    virtual void firstResponderDidChange() = 0;
    // The selection changed (by a click or by code): added and removed rows.
    virtual void selectionDidChange(bool added, bool removed) = 0;
    // The context menu is asked for at a viewport point, after the right press chose its cells.
    virtual void contextMenuRequested(const QPoint& viewportPoint) = 0;
    // A drag over the grid proposes a drop on the cell at index (operation 0) or between cells
    // (operation 1): the answer is the drag operation (0 refuses), the proposal maybe retargeted.
    virtual int validateDropAt(
        const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64& index, int& operation)
        = 0;
    // Performs the drop of a validated proposal.
    virtual bool acceptDropAt(const QMimeData* mimeData, qint64 index, int operation) = 0;
    // The drag data of the cells at the indexes (null: no drag).
    virtual std::unique_ptr<QMimeData> mimeDataForDragAt(const platform::IndexSet& indexes)
    {
        (void)indexes;
        return nullptr;
    }
};

// The thumbnail grid's view: an item view over the grid's browserListModel (column 0) with per-pixel
// scrolling, laid out by a fileThumbViewFlowLayout. No widget exists per cell: only the cells meeting
// the viewport are painted, and the one line editor exists only while a name is edited. indexAt,
// visualRect, scrollTo, the rubber band and the selection's region are arithmetic on the layout.
//
// A press belongs to a cell only on the opaque pixels of its icon or near one of its text lines;
// anywhere else it goes to the grid itself (clearing the selection, starting a rubber band). A
// slow second click on a name edits it; a double click opens the entry.
//
// A change of the folder's content comes as batches of row steps (deletions, insertions, moves,
// redraws) applied to the model's rows, so the selection and the scroll position follow the cells.
// Main thread only.
class fileThumbIconView : public QAbstractItemView,
                          public menuResponder,
                          public collectionViewAccess,
                          public gridReorderingView<std::shared_ptr<FileListItem>> {
    Q_OBJECT
public:
    explicit fileThumbIconView(QWidget* parent = nullptr);
    ~fileThumbIconView() override;

    // The clock of the click-to-rename arming (null: the system clock); set before any click.
    void setRenameClock(std::shared_ptr<platform::Clock> clock);

    void setThumbDelegate(fileThumbIconViewDelegate* delegate) { m_thumbDelegate = delegate; }
    fileThumbIconViewDelegate* thumbDelegate() const { return m_thumbDelegate; }
    void setBrowserProvider(std::function<browserControllerInterface*()> provider);
    void setContentViewController(contentViewController* content);
    void setListModel(browserListModel* model);
    browserListModel* listModel() const { return m_model; }

    fileThumbViewFlowLayout& flowLayout() { return *m_layout; }
    const fileThumbViewFlowLayout& flowLayout() const { return *m_layout; }
    // Lays the cells out again (the icon size or the count changed).
    void invalidateLayout();
    // The cells' geometry inside a cell.
    fileThumbViewItem::geometry cellGeometry() const;

    // ---- Fields
    bool isFocused() const { return m_isFocused; }
    void setIsFocused(bool value) { m_isFocused = value; }
    // The row whose name is being edited, -1 when none.
    qint64 renamingItem() const;
    std::shared_ptr<FileListItem> renamingEntry() const { return m_renamingEntry; }
    iconFileNameField& fileNameField() { return *m_nameField; }

    // ---- Queries
    // The indexes of the cells meeting the viewport (first > last when none).
    std::pair<qint64, qint64> displayedRange() const;
    // The cell under a viewport point whose click zones take the point, -1 when none.
    qint64 clickableItemAt(const QPoint& viewportPoint) const;
    // The picture a cell draws now (thumbnail or icon, by the entry's flag), and the one its clicks
    // test (by the window's setting).
    QImage pictureOfRow(qint64 row) const;
    QImage hitPictureOfRow(qint64 row) const;
    qint64 dropTargetRow() const { return m_dropTargetRow; }
    // What a cell shows now (its picture, texts, selection and reading progress).
    fileThumbViewItem::content cellContent(qint64 row) const { return contentOfRow(row, palette()); }
    // Scrolls so that the cell is centred vertically.
    void scrollToCentre(qint64 row);
    // Redraws the cells of rows (only those meeting the viewport are repainted).
    void updateRow(qint64 row);

    // ---- Cells' requests
    void openItem(qint64 row);
    bool canRenameFileName() const;
    // The name of the entry changed in the cell's editor from `from` to `to`: the content area renames.
    void renameItem(const std::shared_ptr<FileListItem>& item, const QString& from, const QString& to);
    void reloadViewItem(qint64 row);
    // Starts editing the row's name when allowed (renameFileName of the cell: FTP entries never).
    bool renameFileName(qint64 row);
    // Ends an edit in progress: the typed text is applied unless cancel.
    void endEditing(bool cancel);
    QLineEdit* editor() const { return m_editor.data(); }
    // Menu validation: Print is refused while the grid is in front.
    static bool validateActionName(const QString& actionName);
    // The controller that performs the item commands (a QObject that is a menuResponder); the grid
    // hands it every action but "print:".
    void setCommandResponder(QObject* responder) { m_commandResponder = responder; }
    // menuResponder: the grid takes "print:" only to refuse it.
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // ---- collectionViewAccess
    platform::IndexSet displayedIndexes() const override;
    platform::IndexSet visibleIndexes() const override;
    void scrollToItem(qint64 index, scrollPosition position) override;
    // (these in fileThumbIconViewKeys.cpp)
    qint64 numberOfItemsInSection() const override;
    platform::IndexSet selectedItems() const override;
    // Replaces the selection in one change, so the controller hears of it once, as for a click.
    void selectItems(const platform::IndexSet& indexes) override;
    QRectF visibleRect() const override;
    QRectF frameOfItem(qint64 index) const override;
    // Centres the selection vertically and sets it again.
    void reselectItemsWithScroll();

    // ---- gridReorderingView: the steps change the model's rows; a batch lays the cells out once.
    void performBatch(const std::function<void()>& body, std::function<void()> completion) override;
    void deleteItems(const QSet<IndexPath>& indexPaths) override;
    void insertItems(
        const QSet<IndexPath>& indexPaths, const QList<std::shared_ptr<FileListItem>>& itemsAfter) override;
    void moveItem(const IndexPath& from, const IndexPath& to) override;
    void reloadItems(const QSet<IndexPath>& indexPaths) override;
    // The steps could not describe the change: the controller lists the grid again after the batch.
    void reloadAll() override { m_needsWholeReload = true; }
    // Whether a batch asked for a whole reload since the last call (and forgets it).
    bool takeWholeReloadRequest() { return std::exchange(m_needsWholeReload, false); }

    // ---- QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void keyboardSearch(const QString& search) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void reset() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Keys (fileThumbIconViewKeys.cpp): Left and Right walk the list order, Up and Down move by rows,
    // Home and End only scroll, Return opens; Space, the Page keys and Delete go up to the content area.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // The item after the last selected one (forward) or before the first becomes the selection.
    void selectNeighbourItem(bool forward);
    // The drop proposal at a viewport point, validated by the controller; the operation, 0 for none.
    int proposeDropAt(const QPointF& viewportPoint, const QMimeData* mimeData, Qt::DropActions actions, qint64& index,
        int& operation);
    void setDropTargetRow(qint64 row);
    browserControllerInterface* browser() const;
    QPointF contentOffset() const;
    QRectF contentRectOfViewport() const;
    void startEditingRow(qint64 row);
    void placeEditor();
    fileThumbViewItem::content contentOfRow(qint64 row, const QPalette& palette) const;
    void rememberFonts();

    std::unique_ptr<fileThumbViewFlowLayout> m_layout;
    browserListModel* m_model = nullptr;
    fileThumbIconViewDelegate* m_thumbDelegate = nullptr;
    std::function<browserControllerInterface*()> m_browserProvider;
    QPointer<contentViewController> m_contentViewCtr;
    std::unique_ptr<iconFileNameField> m_nameField;
    fileThumbViewItem::fonts m_fonts;
    bool m_isFocused = false;
    // While a mouse event is handled, indexAt answers only cells whose click zones take the point.
    bool m_clickZones = false;
    QPoint m_rubberOrigin;
    bool m_rubberBanding = false;
    QRect m_rubberRect;
    QPointer<QLineEdit> m_editor;
    QPointer<QObject> m_commandResponder;
    std::shared_ptr<FileListItem> m_renamingEntry;
    QString m_originalFileName;
    bool m_endingEdit = false;
    // The cell highlighted as a drop target, -1 for none.
    qint64 m_dropTargetRow = -1;
    // Inside a batch of row steps the layout waits for the batch's end.
    int m_batchDepth = 0;
    bool m_needsWholeReload = false;
};
