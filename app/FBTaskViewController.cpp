/*
 * Keeps a column of row widgets in step with the file manager's task list. reload() matches the
 * shown rows to the tasks, makes the missing ones, deletes the leftovers and puts them in order,
 * then measures the list and reports a changed size. updateTaskAtRow() refreshes a single row and
 * falls back to reload() when that row no longer fits its task.
 */
#include "app/FBTaskViewController.h"

#include "app/FBTaskNeedsUserConfirmView.h"
#include "app/FBTaskProgressView.h"
#include "app/FBTaskStopAlertView.h"
#include "app/FBTaskTableView.h"
#include "tasks/FBFileManager.h"
#include "tasks/FBTaskRowContent.h"

#include <QScrollArea>
#include <QVBoxLayout>

FBTaskViewController::FBTaskViewController(
    FBFileManager& manager, std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_delayed(std::move(clock))
{
    m_view = new QScrollArea;
    m_view->setObjectName(QStringLiteral("taskScrollView"));
    m_view->setWidgetResizable(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setFrameShape(QFrame::NoFrame);
    m_taskListView = new FBTaskTableView;
    m_view->setWidget(m_taskListView);
}

FBTaskViewController::~FBTaskViewController()
{
    m_delayed.cancelAll();
    // Placed in a window the view goes with it; never placed, it goes here.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

FBTaskCellView* FBTaskViewController::makeRow(const QString& identifier)
{
    if (identifier == QLatin1String(FBTaskRowContent::stopAlertIdentifier))
        return new FBTaskStopAlertView(m_manager, m_taskListView);
    if (identifier == QLatin1String(FBTaskRowContent::needsUserConfirmIdentifier))
        return new FBTaskNeedsUserConfirmView(m_manager, m_taskListView);
    // The progress row is the fallback for every identifier but the two tested above.
    return new FBTaskProgressView(m_manager, m_taskListView);
}

void FBTaskViewController::reload()
{
    QList<QPointer<FBTaskCellView>> rows;
    const qint64 count = m_manager.numberOfFBOperations();
    for (qint64 i = 0; i < count; ++i) {
        const std::shared_ptr<FBTaskOperation> task = m_manager.FBOperationAtIndex(i);
        if (!task)
            continue;
        const QString identifier = FBTaskRowContent::identifierForState(task->state());
        FBTaskCellView* row = nullptr;
        for (const QPointer<FBTaskCellView>& shown : std::as_const(m_rows)) {
            // The object name is compared with the identifier, so a task whose state now needs
            // another kind of row gets a new widget. The contains() test keeps one widget from
            // filling two places.
            if (shown && shown->objectValue() == task && shown->objectName() == identifier && !rows.contains(shown)) {
                row = shown;
                break;
            }
        }
        // Read before setObjectValue(), which may replace the id; afterwards there would be
        // nothing to compare the new question with. A new row counts as 0.
        const quint64 shownQuestion = row ? row->questionId() : 0;
        if (!row)
            row = makeRow(identifier);
        row->setObjectValue(task);
        // A question that appears gives Stop the focus a moment later, once the row is in place.
        if (identifier == QLatin1String(FBTaskRowContent::needsUserConfirmIdentifier)
            && (shownQuestion == 0 || shownQuestion != row->questionId())) {
            // A later reload may delete the row before the delay is over, so the call holds it
            // weakly.
            QPointer<FBTaskCellView> asking(row);
            m_delayed.schedule(focusToStopDelay, [asking] {
                if (asking)
                    asking->focusToStop();
            });
        }
        rows.append(row);
    }
    for (const QPointer<FBTaskCellView>& shown : std::as_const(m_rows)) {
        // Deleting a widget also takes it out of its layout. With rows A, B and C, losing B moves
        // C from index 2 to 1, so the loop below need not move it.
        if (shown && !rows.contains(shown))
            delete shown.data();
    }
    m_rows = rows;
    QVBoxLayout* layout = m_taskListView->rowLayout();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Row i belongs at layout index i, ahead of the stretch. A row not yet in the layout has
        // index -1 and is therefore inserted.
        if (layout->indexOf(m_rows.at(i)) != i) {
            layout->removeWidget(m_rows.at(i));
            layout->insertWidget(int(i), m_rows.at(i));
        }
        m_rows.at(i)->show();
    }
    updatePreferredContentSize();
}

void FBTaskViewController::removeTaskAtRow(qint64 row)
{
    // The number is not needed, since reload() finds the rows to drop by comparing them with the
    // manager's list.
    Q_UNUSED(row);
    reload();
}

void FBTaskViewController::updateTaskAtRow(qint64 row)
{
    const std::shared_ptr<FBTaskOperation> task = m_manager.FBOperationAtIndex(row);
    FBTaskCellView* view = viewAtRow(row);
    if (!task || !view || view->objectValue() != task
        || view->objectName() != FBTaskRowContent::identifierForState(task->state())) {
        reload();
        return;
    }
    view->setObjectValue(task);
}

qint64 FBTaskViewController::numberOfRowsInTableView() const
{
    // Counts the manager's tasks, not the widgets, so it can differ from m_rows until the next
    // reload.
    return m_manager.numberOfFBOperations();
}

FBTaskCellView* FBTaskViewController::viewAtRow(qint64 row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).data() : nullptr;
}

void FBTaskViewController::updatePreferredContentSize()
{
    m_taskListView->adjustSize();
    const QSize size(listWidth, m_taskListView->sizeHint().height());
    // Stopping here on an equal size spares the handler a call for each reload that changes no
    // height.
    if (size == m_preferredContentSize)
        return;
    m_preferredContentSize = size;
    if (m_sizeChanged)
        m_sizeChanged();
}
