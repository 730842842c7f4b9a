#pragma once

#include "platform/IndexSet.h"

#include <QMimeData>
#include <QPointer>
#include <Qt>

#include <memory>

class baseViewController;
namespace platform {
class Clock;
}

// What the list view asks about drags: the data of dragged rows, and whether and where a drop over
// it lands.
class browserListViewDragDelegate {
public:
    virtual ~browserListViewDragDelegate() = default;
    // The drag data of the rows (null: no drag).
    virtual std::unique_ptr<QMimeData> mimeDataForRows(const platform::IndexSet& rows) = 0;
    // A drop proposal at row with a table operation (0 on the row, 1 above it): the drag operation
    // (0 refuses), the row maybe retargeted to the whole table (-1).
    virtual int validateDrop(
        const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64& row, int& tableOperation)
        = 0;
    virtual bool acceptDrop(const QMimeData* mimeData, qint64 row, int tableOperation) = 0;
};

// The list's drag source and drop target over the pane base: writes the dragged rows, validates a
// table proposal (refusing the flicker between "above the row past the end" and "on the last row"
// for 30 ms) and performs the drop. The proposal state lives across proposals and is never reset.
class listDropTarget : public browserListViewDragDelegate {
public:
    // The flicker guard, in milliseconds of the list's clock.
    static constexpr qint64 flickerGuard = 30;

    listDropTarget(baseViewController* controller, std::shared_ptr<platform::Clock> clock);
    ~listDropTarget() override;

    std::unique_ptr<QMimeData> mimeDataForRows(const platform::IndexSet& rows) override;
    int validateDrop(
        const QMimeData* mimeData, Qt::DropActions sourceOperationMask, qint64& row, int& tableOperation) override;
    bool acceptDrop(const QMimeData* mimeData, qint64 row, int tableOperation) override;

    qint64 lastDropOnRow() const { return m_lastDropOnRow; }
    int lastTableDropOperation() const { return m_lastTableDropOperation; }

private:
    QPointer<baseViewController> m_controller;
    std::shared_ptr<platform::Clock> m_clock;
    qint64 m_previousTime = 0;
    qint64 m_lastDropOnRow = -1;
    int m_lastTableDropOperation = 0;
};
