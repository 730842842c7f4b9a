/*
 * Passes the list's drag questions on to the pane controller, which supplies the drag data, picks
 * the operation and performs the drop. The controller is held through a QPointer, so once it is
 * destroyed there is no drag data and drops are refused. validateDrop remembers the latest
 * proposal that passed the flicker guard and compares the next one with it.
 */
#include "browser/content/listDropTarget.h"

#include "browser/content/FBDraggingInfos.h"
#include "browser/content/baseViewController.h"
#include "platform/Coalescer.h"

listDropTarget::listDropTarget(baseViewController* controller, std::shared_ptr<platform::Clock> clock)
    : m_controller(controller)
    , m_clock(clock ? std::move(clock) : platform::Clock::system())
{ }

listDropTarget::~listDropTarget() = default;

std::unique_ptr<QMimeData> listDropTarget::mimeDataForRows(const platform::IndexSet& rows)
{
    return m_controller ? m_controller->writeItemsAtIndexes(rows) : nullptr;
}

int listDropTarget::validateDrop(
    const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64& row, int& tableOperation)
{
    if (!m_controller)
        return 0;
    const qint64 newTime = m_clock->now();
    const qint64 count = m_controller->numberOfItems();
    // Between the row past the end and the last row the table's proposal can alternate on every
    // move; the second answer within the guard is refused so the highlight does not flicker.
    if (m_lastDropOnRow == count && m_lastTableDropOperation == FBDraggingInfos::tableDropAbove && row == count - 1
        && tableOperation == FBDraggingInfos::tableDropOn && newTime - m_previousTime < flickerGuard)
        return 0;
    // A refused proposal does not get here, so it cannot prolong the guard: after a pass at 1000,
    // a flip at 1020 is refused and one at 1030 goes through. The row is stored as proposed,
    // before any retargeting below.
    m_previousTime = newTime;
    m_lastDropOnRow = row;
    m_lastTableDropOperation = tableOperation;
    const FBDraggingInfos infos = FBDraggingInfos::initTableView(mimeData, sourceOperationMask, row, tableOperation);
    bool canDropOnItem = true;
    const int operation = m_controller->determineDragOperation(infos, &canDropOnItem);
    // An accepted drop between rows, or one the item cannot take, is aimed at the whole table.
    if ((tableOperation == FBDraggingInfos::tableDropAbove && operation != 0) || !canDropOnItem)
        row = -1;
    return operation;
}

bool listDropTarget::acceptDrop(const QMimeData* mimeData, qint64 row, int tableOperation)
{
    if (!m_controller)
        return false;
    return m_controller->determineAcceptDrop(
        mimeData, row >= 0 ? row : baseViewController::noIndex, tableOperation == FBDraggingInfos::tableDropOn);
}
