/*
 * Shows the browser's rows in a flat tree view and turns mouse, key and drag input into signals
 * and delegate calls, leaving file operations to others. A press records the clicked row, which
 * menu commands combine with the selection; clicked is sent on release, and only if the press was
 * not taken by a cell's delegate. Drags and drops bypass Qt's model-based handling: dropProposalAt
 * turns a point into a row and an operation, the drag delegate judges it, and drawRow paints the
 * target. Uniform rows and scrolling by pixels let the displayed range be computed by plain
 * division.
 */
#include "browser/content/browserListView.h"

#include <algorithm>

#include "browser/content/listDropTarget.h"
#include "browser/content/paneDrops.h"
#include "items/browserControllerInterface.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace {

// The list claims this action itself: respondsToAction says yes, performAction does nothing and
// validateMenuItem refuses it, all before the command responder is asked.
const QString browserListPrintAction = QStringLiteral("print:");

} // namespace

browserListView::browserListView(QWidget* parent)
    : QTreeView(parent)
{
    // getHeaderHeightFromListView recognises the list by this name, so both must change together.
    setObjectName(QStringLiteral("listView"));
    setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    // uniformRowHeight measures the first row only and takes its height for all rows.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With no triggers set, clicks and keys never open an editor; editCell does it by an explicit
    // call.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the scroll bar's value a number of pixels, which rangeOfDisplayedItems divides by the
    // row height. Scrolling by item would make that result wrong.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSortingEnabled(false);
    // Rows drag out as the pane base writes them; drops are validated by the pane base, not by the
    // model, and a move never removes rows here: the change events show what the target did.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Qt's own indicator is off because drawRow outlines the target row.
    setDropIndicatorShown(false);
    // Only the first column takes up a change of the view's width.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    connect(header(), &QHeaderView::sectionResized, this, [this](int section) {
        // The first section is left out because fitFileNameColumn resizes it, and that sends this
        // same signal again.
        if (section != 0)
            fitFileNameColumn();
    });
}

void browserListView::fitFileNameColumn()
{
    QHeaderView* columns = header();
    if (columns->count() == 0)
        return;
    int others = 0;
    for (int section = 1; section < columns->count(); ++section) {
        if (!columns->isSectionHidden(section))
            others += columns->sectionSize(section);
    }
    // The first column gets what the visible others leave, but never less than its minimum; below
    // that the list scrolls sideways. In a viewport 800 wide with 300 taken by the others it gets
    // 500, if the minimum is not larger.
    const int width = std::max(minimumFileNameWidth, viewport()->width() - others);
    if (columns->sectionSize(0) != width)
        columns->resizeSection(0, width);
}

browserListView::~browserListView() = default;

void browserListView::setDragDelegate(std::unique_ptr<browserListViewDragDelegate> delegate)
{
    m_dragDelegate = std::move(delegate);
}

// The second value of the result is the distance from the first to the last row, not a number of
// rows: one visible row gives 0 and none gives -1. For top 50, height 100 and rows 20 high, the
// first row is floor(2.5) = 2 and the last is ceil(7.5) - 1 = 7, so the result is 2 and 5.
browserListView::displayedRange browserListView::displayedRangeFor(
    double top, double height, double rowHeight, qint64 count)
{
    // Written as negated comparisons so that a NaN is turned away too, before the divisions below.
    if (count <= 0 || !(rowHeight > 0) || !(height > 0))
        return { 0, -1 };
    const double safeTop = std::max(0.0, top);
    qint64 location = qint64(std::floor(safeTop / rowHeight));
    location = std::min(location, count - 1);
    qint64 last = qint64(std::ceil((safeTop + height) / rowHeight)) - 1;
    // A list shorter than the viewport ends at its last row: with 3 rows a computed 7 becomes 2.
    last = std::clamp(last, location, count - 1);
    return { location, last - location };
}

int browserListView::uniformRowHeight() const
{
    if (!model() || model()->rowCount() <= 0)
        return 0;
    return visualRect(model()->index(0, 0)).height();
}

browserListView::displayedRange browserListView::rangeOfDisplayedItems() const
{
    const qint64 count = model() ? model()->rowCount() : 0;
    if (count <= 0)
        return { 0, -1 };
    return displayedRangeFor(verticalScrollBar()->value(), viewport()->height(), uniformRowHeight(), count);
}

platform::IndexSet browserListView::selectedRows() const
{
    platform::IndexSet rows;
    if (!selectionModel())
        return rows;
    // Both ends of a selection range are inclusive, hence the + 1: rows 3 to 5 make a length of 3.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        rows.addIndexesInRange({ range.top(), qint64(range.bottom()) - range.top() + 1 });
    return rows;
}

platform::IndexSet browserListView::selectedIndexSetCompareWithClickedIndex() const
{
    platform::IndexSet rows = selectedRows();
    // A click outside the selection stands for that row alone, a click inside it for the whole
    // selection. With rows 2 to 4 selected, a click on 7 gives 7 and a click on 3 gives 2 to 4.
    // After a key press m_clickedRow is -1 and the selection counts.
    if (m_clickedRow >= 0 && !rows.containsIndex(m_clickedRow))
        return platform::IndexSet(m_clickedRow);
    return rows;
}

menuResponder* browserListView::commandResponder() const
{
    // The responder is held as another type, so the cast can fail as well as find nothing; callers
    // treat both as having no responder.
    return dynamic_cast<menuResponder*>(m_commandResponder.data());
}

bool browserListView::respondsToAction(const QString& name) const
{
    if (name == browserListPrintAction)
        return true;
    const menuResponder* responder = commandResponder();
    return responder && responder->respondsToAction(name);
}

void browserListView::performAction(const QString& name, QAction* sender)
{
    if (name == browserListPrintAction)
        return;
    if (menuResponder* responder = commandResponder())
        responder->performAction(name, sender);
}

bool browserListView::validateMenuItem(QAction* item)
{
    if (!item || item->property(responderChain::actionNameProperty).toString() == browserListPrintAction)
        return false;
    // Only the commands the controller performs are its to judge.
    menuResponder* responder = commandResponder();
    const QString name = item->property(responderChain::actionNameProperty).toString();
    // An action the responder does not claim passes as valid here; only a claimed one can be
    // refused by it.
    return !responder || !responder->respondsToAction(name) || responder->validateMenuItem(item);
}

bool browserListView::editCell(const QModelIndex& index)
{
    if (!index.isValid() || !(index.flags() & Qt::ItemIsEditable))
        return false;
    // Set before the editor opens, because openEditor and closeEditor know the list's editor by
    // this index.
    m_editingIndex = index;
    QTreeView::edit(index);
    // edit() returns nothing, so success is read from the view: it must be editing and have a
    // widget on the cell.
    return state() == QAbstractItemView::EditingState && indexWidget(index) != nullptr;
}

QWidget* browserListView::openEditor() const
{
    if (!m_editingIndex.isValid() || state() != QAbstractItemView::EditingState)
        return nullptr;
    // The kept index is persistent and follows its row through inserts and moves, so the editor is
    // still found afterwards.
    return indexWidget(m_editingIndex);
}

QStyleOptionViewItem browserListView::viewOptionForIndex(const QModelIndex& index) const
{
    // Delegates normally get their option while painting. For a mouse press it is built here, with
    // the cell's rectangle and selected state added to the view's defaults.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (selectionModel() && selectionModel()->isSelected(index))
        option.state |= QStyle::State_Selected;
    return option;
}

int browserListView::getHeaderHeightFromListView(const QWidget* view)
{
    if (!view || view->objectName() != QLatin1String("listView"))
        return 0;
    const auto* tree = qobject_cast<const QTreeView*>(view);
    if (!tree || !tree->header())
        return 0;
    return tree->header()->height();
}

QPoint browserListView::getResetViewPointWithRtl(bool rightToLeft) const
{
    // In a right-to-left layout the start of a row lies at the far end of the scroll range: a
    // maximum of 240 gives the point 240, 0.
    const int x = rightToLeft ? horizontalScrollBar()->maximum() : 0;
    return QPoint(x, 0);
}

void browserListView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Has to be asked before the base call, which releases the editor, so that indexWidget would
    // no longer find it.
    const bool wasOurs = m_editingIndex.isValid() && indexWidget(m_editingIndex) == editor;
    QTreeView::closeEditor(editor, hint);
    if (!wasOurs)
        return;
    // Cleared before the signal, so that a receiver may start the next edit without losing its
    // index.
    m_editingIndex = QPersistentModelIndex();
    Q_EMIT editorClosed(hint != QAbstractItemDelegate::RevertModelCache);
}

void browserListView::keyPressEvent(QKeyEvent* event)
{
    // Copy and Paste are the window's commands on files; the table's own copy of a cell's text must
    // not take them. An open editor keeps its keys.
    if ((event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste))
        && state() != QAbstractItemView::EditingState) {
        // An ignored key event goes on to the parent widget. Returning here also keeps
        // m_clickedRow, so the row of a right click still counts for the copy or paste.
        event->ignore();
        return;
    }
    // A key acts on the selection: the row of an earlier click no longer names the subject.
    m_clickedRow = -1;
    // Space belongs to the content area around the table.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && state() != QAbstractItemView::EditingState) {
        Q_EMIT returnPressed();
        event->accept();
        return;
    }
    // Without a current row the view's own move lands on the first row whatever the key; End and
    // Home go to the last and the first row, as in any list.
    const bool endOrHome = event->key() == Qt::Key_End || event->key() == Qt::Key_Home;
    // Applies only while no row is current; otherwise the base class moves from the current row.
    // With 50 rows End goes to row 49 and Home to row 0.
    if (endOrHome && event->modifiers() == Qt::NoModifier && !currentIndex().isValid() && model()
        && model()->rowCount() > 0) {
        const int row = event->key() == Qt::Key_End ? model()->rowCount() - 1 : 0;
        setCurrentIndex(model()->index(row, 0));
        scrollTo(currentIndex());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void browserListView::mousePressEvent(QMouseEvent* event)
{
    if (m_browser && m_browser->isSandboxPopover())
        m_browser->toggleSandboxPopover(nullptr);
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    m_clickedRow = index.isValid() ? index.row() : -1;
    // Below the last row there is no index, but the column is still found from the horizontal
    // position.
    m_clickedColumn = index.isValid() ? index.column() : columnAt(position.x());
    // A right press names the row a command acts on; the selection stays as it is.
    if (event->button() == Qt::RightButton) {
        event->accept();
        Q_EMIT contextMenuRequested(position);
        return;
    }
    // Cleared before the delegate is asked: if it takes the press, the release that follows must
    // not be reported as a click.
    m_leftPressed = false;
    // A cell's delegate may take the press itself (the pull-down cells open their menu on it); Qt's
    // item views only hand it releases and double clicks.
    if (event->button() == Qt::LeftButton && index.isValid() && state() != QAbstractItemView::EditingState) {
        if (QAbstractItemDelegate* delegate = itemDelegateForIndex(index)) {
            if (delegate->editorEvent(event, model(), viewOptionForIndex(index), index)) {
                event->accept();
                return;
            }
        }
    }
    m_leftPressed = event->button() == Qt::LeftButton;
    QTreeView::mousePressEvent(event);
}

void browserListView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_leftPressed)
        return;
    // Cleared before the signal, so each press gives at most one click, even if a receiver runs an
    // event loop. The row reported is the one under the release, which may differ from the row
    // pressed.
    m_leftPressed = false;
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    Q_EMIT clicked(
        index.isValid() ? index.row() : -1, index.isValid() ? index.column() : columnAt(position.x()), position);
}

void browserListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
    // The release that ends a double click is not a further single click.
    m_leftPressed = false;
    const QModelIndex index = indexAt(event->position().toPoint());
    // Beside the cells both values are -1, whereas clicked still names the column there.
    Q_EMIT doubleClickedRow(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1);
}

void browserListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Runs after the base class has laid out the viewport, whose width the calculation uses.
    fitFileNameColumn();
    Q_EMIT displayedRowsMayHaveChanged();
}

void browserListView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Sideways scrolling leaves the same rows in view.
    if (dy != 0)
        Q_EMIT displayedRowsMayHaveChanged();
}

// ---- Drags and drops

void browserListView::startDrag(Qt::DropActions supportedActions)
{
    (void)supportedActions;
    if (!m_dragDelegate)
        return;
    platform::IndexSet rows;
    // selectedRows() gives one index per fully selected row, so a row is not added once for every
    // column.
    const QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    for (const QModelIndex& index : indexes)
        rows.addIndex(index.row());
    // The base class's startDrag is not called: it would build the data from the model and remove
    // rows after a move.
    paneDrops::execDrag(this, m_dragDelegate->mimeDataForRows(rows));
}

void browserListView::dropProposalAt(const QPoint& viewportPoint, qint64& row, int& tableOperation) const
{
    const qint64 count = model() ? model()->rowCount() : 0;
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid()) {
        // Empty space means an insertion after the last row, so row equals the number of rows.
        row = count;
        tableOperation = 1;
        return;
    }
    const QRect rect = visualRect(index);
    // The edges of a row mean a drop between rows (operation 1, above the given row) and its
    // middle a drop on the row (operation 0). A row 22 high has a margin of 4: the top 4 and the
    // bottom 4 pixels insert, the 14 between hit the row. The limits keep the margin usable, so a
    // height of 100 gives 12 instead of 18.
    const int margin = std::clamp(int(rect.height() / 5.5), 2, 12);
    if (viewportPoint.y() - rect.top() < margin) {
        row = index.row();
        tableOperation = 1;
    } else if (rect.bottom() - viewportPoint.y() < margin) {
        // The lower edge of a row is the same gap as the upper edge of the next one, so both give
        // the same proposal.
        row = index.row() + 1;
        tableOperation = 1;
    } else {
        row = index.row();
        tableOperation = 0;
    }
}

int browserListView::proposeDrop(QDropEvent* event, qint64& row, int& tableOperation)
{
    // Without a delegate the answer is 0, which the callers treat as a refusal; row and
    // tableOperation keep the values the caller set.
    if (!m_dragDelegate)
        return 0;
    dropProposalAt(event->position().toPoint(), row, tableOperation);
    return m_dragDelegate->validateDrop(
        event->mimeData(), paneDrops::sourceOperationMask(event->modifiers()), row, tableOperation);
}

void browserListView::setDropTargetRow(qint64 row)
{
    // Move events arrive constantly during a drag, and most leave the target unchanged; these
    // cause no repaint.
    if (row == m_dropTargetRow)
        return;
    m_dropTargetRow = row;
    viewport()->update();
}

void browserListView::dragEnterEvent(QDragEnterEvent* event)
{
    // What was cached for an earlier drag must not answer for this one. The rest is the same as
    // for a move.
    paneDrops::resetDragCache();
    dragMoveEvent(event);
}

void browserListView::dragMoveEvent(QDragMoveEvent* event)
{
    qint64 row = -1;
    int tableOperation = 0;
    const int operation = proposeDrop(event, row, tableOperation);
    // A drop retargeted to the whole table highlights no row.
    setDropTargetRow(operation != 0 && row >= 0 && tableOperation == 0 ? row : -1);
    paneDrops::answerDragEvent(event, operation);
}

void browserListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargetRow(-1);
    paneDrops::resetDragCache();
    event->accept();
}

void browserListView::dropEvent(QDropEvent* event)
{
    setDropTargetRow(-1);
    qint64 row = -1;
    int tableOperation = 0;
    // The proposal is made afresh from the drop's own position and modifiers, which may differ
    // from those of the last move event.
    const int operation = proposeDrop(event, row, tableOperation);
    // The order of the test matters: without a delegate the operation is 0, so the pointer is not
    // used.
    const bool accepted = operation != 0 && m_dragDelegate->acceptDrop(event->mimeData(), row, tableOperation);
    paneDrops::resetDragCache();
    paneDrops::answerDragEvent(event, accepted ? operation : paneDrops::dragOperationNone);
}

void browserListView::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const
{
    // The row is painted first, so that the outline lies above its cells.
    QTreeView::drawRow(painter, options, index);
    if (m_dropTargetRow < 0 || index.row() != m_dropTargetRow)
        return;
    painter->save();
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A pen 2 wide extends 1 pixel to each side of its path. Moving the path in by 1 keeps the
    // outline within the row, where neighbouring rows do not paint over it.
    painter->drawRoundedRect(QRectF(options.rect).adjusted(1, 1, -1, -1), 4, 4);
    painter->restore();
}
