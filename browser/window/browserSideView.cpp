/*
 * Shows an outline whose presses, focus, context menus and drags are reported to a side delegate,
 * which decides what they mean. Rows are selected on release, leaving a press free to start a
 * drag: the press records the row, the move measures the distance and startDrag runs the drag. For
 * incoming drags, proposeDrop turns the pointer position into a target, asks the delegate and sets
 * the mark that paintEvent draws. The dragged data is copied once and kept while the pointer is
 * over the view, so entering and leaving must clear it.
 */
#include "browser/window/browserSideView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

browserSideView::browserSideView(QWidget* parent)
    : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The view's built-in indicator is off because paintEvent draws its own mark from m_dropLine.
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

browserSideView::~browserSideView() = default;

void browserSideView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    // The window coming back to the front, or a menu closing, hands the focus back to the outline
    // that had it: the outline did not take it anew.
    const Qt::FocusReason reason = event->reason();
    if (m_sideDelegate && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_sideDelegate->sideViewDidTakeFocus();
}

void browserSideView::mousePressEvent(QMouseEvent* event)
{
    // The delegate hears of the press before the view acts on it.
    if (m_sideDelegate)
        m_sideDelegate->sideViewWillPress();
    m_pressPosition = event->position().toPoint();
    // Only a left press can lead to a drag; any other button clears the row. A persistent index
    // stays correct if rows are inserted or removed before the pointer moves.
    m_pressedIndex
        = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(m_pressPosition)) : QPersistentModelIndex();
    QTreeView::mousePressEvent(event);
}

void browserSideView::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both directions: with a start distance of 10, moving 6 across and
    // 4 down is enough.
    if ((event->buttons() & Qt::LeftButton) && m_pressedIndex.isValid()
        && (m_pressedIndex.flags() & Qt::ItemIsDragEnabled)
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        startDrag(Qt::CopyAction | Qt::MoveAction);
        // The base class does not see this move, so it cannot start a drag of its own.
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void browserSideView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_sideDelegate)
        return;
    // Over empty space the index is invalid and the delegate is still asked, so it can offer a
    // menu there or none.
    const QModelIndex index = indexAt(event->pos());
    QPointer<QMenu> menu = m_sideDelegate->sideViewMenuForIndex(index);
    if (!menu)
        return;
    // The menu runs its own event loop, in which a command may delete this view; members are
    // touched afterwards only if it still exists.
    QPointer<browserSideView> self(this);
    menu->exec(event->globalPos());
    if (self && m_sideDelegate)
        m_sideDelegate->sideViewMenuDidClose();
}

QItemSelectionModel::SelectionFlags browserSideView::selectionCommand(
    const QModelIndex& index, const QEvent* event) const
{
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        // A press may start a drag; the row is chosen when the button comes up over it.
        return QItemSelectionModel::NoUpdate;
    }
    if (event && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // A release of another button, over empty space or over a row that cannot be selected
        // keeps the current selection.
        if (mouse->button() != Qt::LeftButton || !index.isValid() || !(index.flags() & Qt::ItemIsSelectable))
            return QItemSelectionModel::NoUpdate;
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QTreeView::selectionCommand(index, event);
}

// An empty result means the position is unknown, and sideViewDragEnded has to be ready for that.
// The prefix test also covers platform names such as wayland-egl.
std::optional<QPoint> browserSideView::releasedPointerPosition()
{
    // Wayland does not tell a client where the pointer is outside its own windows.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::nullopt;
    return QCursor::pos();
}

void browserSideView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    // Uses the row recorded at the press, or the current row when none was recorded. It is copied
    // first because the record is cleared next, which keeps later moves from starting the same
    // drag again.
    const QModelIndex index = m_pressedIndex.isValid() ? QModelIndex(m_pressedIndex) : currentIndex();
    m_pressedIndex = QPersistentModelIndex();
    if (!index.isValid() || !(index.flags() & Qt::ItemIsDragEnabled) || !model())
        return;
    QMimeData* data = model()->mimeData({ index });
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect rect = visualRect(index);
    if (!rect.isEmpty()) {
        drag->setPixmap(viewport()->grab(rect));
        // Keeps the picture where the row was gripped: with the pointer at (30, 50) and the row
        // starting at (20, 44), the hot spot is (10, 6).
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    }
    // The drag also runs an event loop and may outlive the view.
    QPointer<browserSideView> self(this);
    // Qt never removes the dragged row: a move is done by the drop, through the shared model.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::IgnoreAction);
    if (!self)
        return;
    setDropLine(QRect());
    // The drag took the pointer from the outline without telling it: the row it started from would
    // stay drawn as hovered.
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
    QCoreApplication::sendEvent(viewport(), &leave);
    viewport()->update();
    if (m_sideDelegate)
        m_sideDelegate->sideViewDragEnded(data, action, releasedPointerPosition());
}

// Turns a position into either a row to drop onto or a place between rows, given as parent and
// child index. Here a header is a row without a parent.
browserSideView::dropProposal browserSideView::dropProposalAt(const QPoint& pos) const
{
    dropProposal proposal;
    if (!model())
        return proposal;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        // Below the last row: after the last header.
        proposal.childIndex = model()->rowCount();
        return proposal;
    }
    const QRect rect = visualRect(index);
    // The edge bands are at least one pixel high. With an edge of 5, a row at 100 that is 20 high
    // has its top band at 100 to 104, its bottom band at 115 to 119 and the drop onto the row in
    // between.
    const int edge = std::max(1, rect.height() / edgeDivisor);
    const bool top = pos.y() < rect.top() + edge;
    const bool bottom = pos.y() >= rect.bottom() + 1 - edge;
    if (!top && !bottom) {
        proposal.item = index;
        return proposal;
    }
    const QModelIndex parent = index.parent();
    if (!parent.isValid() && bottom && isExpanded(index) && model()->rowCount(index) > 0) {
        // Under an open header's bottom edge lies its first entry.
        proposal.item = index;
        proposal.childIndex = 0;
        return proposal;
    }
    proposal.item = parent;
    // For row 2, the top band gives child index 2 and the bottom band 3, so the place between two
    // neighbours is the same from either side.
    proposal.childIndex = index.row() + (bottom ? 1 : 0);
    return proposal;
}

// Settles one drag position: asks the delegate, sets the event's action and moves the mark.
// Returns false, with the event ignored and the mark removed, when the drop is refused.
bool browserSideView::proposeDrop(QDropEvent* event)
{

    const dropProposal proposal = dropProposalAt(event->position().toPoint());
    const int operation = m_sideDelegate
        ? m_sideDelegate->sideViewValidateDrop(dragData(event), proposal.item, proposal.childIndex)
        : 0;
    // The delegate's answer 16 means move and 1 means copy; any other number refuses, as does
    // having no delegate. The drag's source must also offer the chosen action.
    const Qt::DropAction action = operation == 16 ? Qt::MoveAction : operation == 1 ? Qt::CopyAction : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
        event->ignore();
        setDropLine(QRect());
        return false;
    }
    event->setDropAction(action);
    event->accept();
    QRect line;
    // A negative child index means onto the row itself, so the whole row is marked.
    if (proposal.childIndex < 0) {
        line = visualRect(proposal.item);
    } else if (model()) {
        const int count = model()->rowCount(proposal.item);
        // An index past the last child has no row of its own, so the line goes under the last one:
        // with 3 children, index 1 uses the top of row 1 and index 3 the bottom of row 2.
        const QModelIndex before = proposal.childIndex < count ? model()->index(proposal.childIndex, 0, proposal.item)
                                                               : model()->index(count - 1, 0, proposal.item);
        const QRect row = visualRect(before);
        const int y = proposal.childIndex < count ? row.top() : row.bottom();
        // The height of 2 matters beyond looks: paintEvent tells an insertion line from a row
        // frame by it.
        line = QRect(row.left(), y - 1, viewport()->width() - row.left(), 2);
    }
    setDropLine(line);
    return true;
}

// Returns a copy holding only the formats the model names, possibly none of them. The view owns
// it, and the pointer is good until the next enter, leave or drop clears it.
const QMimeData* browserSideView::dragData(const QDropEvent* event)
{
    if (event->mimeData() == m_dragDataSource && m_dragData)
        return m_dragData.get();
    // The outline's own formats, read once per drag: another program's data crosses the window
    // system on each read, and has been seen to read empty by the time it is dropped.
    auto copy = std::make_unique<QMimeData>();
    if (const QMimeData* data = event->mimeData(); data && model()) {
        for (const QString& format : model()->mimeTypes()) {
            if (data->hasFormat(format))
                copy->setData(format, data->data(format));
        }
    }
    m_dragData = std::move(copy);
    m_dragDataSource = event->mimeData();
    return m_dragData.get();
}

void browserSideView::dragEnterEvent(QDragEnterEvent* event)
{
    // The copy is matched by the source's address, which a later drag could reuse, so each drag
    // starts without one.
    m_dragData.reset();
    m_dragDataSource = nullptr;
    // Entering is accepted for any data, so that moves over other rows are asked about too.
    event->acceptProposedAction();
    proposeDrop(event);
    // proposeDrop may have ignored the event, so it is accepted once more.
    event->accept();
}

void browserSideView::dragMoveEvent(QDragMoveEvent* event)
{
    proposeDrop(event);
}

void browserSideView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dragData.reset();
    m_dragDataSource = nullptr;
    setDropLine(QRect());
    event->accept();
}

void browserSideView::dropEvent(QDropEvent* event)
{

    setDropLine(QRect());
    // The delegate is asked again at the drop itself, so an earlier answer given during a move is
    // not relied on.
    if (!proposeDrop(event)) {
        event->ignore();
        return;
    }
    const dropProposal proposal = dropProposalAt(event->position().toPoint());
    const bool accepted
        = m_sideDelegate && m_sideDelegate->sideViewAcceptDrop(dragData(event), proposal.item, proposal.childIndex);
    // Released only after the delegate is done, as it reads from this copy.
    m_dragData.reset();
    m_dragDataSource = nullptr;
    if (accepted) {
        event->accept();
        return;
    }
    // Reports to the drag's source that nothing was moved or copied.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void browserSideView::setDropLine(const QRect& rect)
{
    // Moves within the same band give the same mark and cause no repaint.
    if (rect == m_dropLine)
        return;
    // Both the old and the new place are repainted, with a margin of 2 pixels for the pen.
    viewport()->update(m_dropLine.adjusted(-2, -2, 2, 2));
    m_dropLine = rect;
    viewport()->update(m_dropLine.adjusted(-2, -2, 2, 2));
}

void browserSideView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the mark lies on top of them.
    QTreeView::paintEvent(event);
    if (m_dropLine.isEmpty())
        return;
    QPainter painter(viewport());
    const QColor colour = palette().color(QPalette::Highlight);
    if (m_dropLine.height() <= 2) {
        painter.fillRect(m_dropLine, colour);
        return;
    }
    painter.setPen(QPen(colour, 2));
    // The pen is 2 wide and centred on the outline, so insetting by 1 keeps the frame inside the
    // row.
    painter.drawRect(m_dropLine.adjusted(1, 1, -1, -1));
}
