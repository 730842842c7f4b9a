#pragma once

#include "platform/DelayedCalls.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class FBFileManager;
class FBTaskCellView;
class FBTaskOperation;
class FBTaskTableView;
#include <QScrollArea>

// The task window's list: row i shows task i of the file service. A row widget is kept while its
// task and its kind stay the same, so its buttons and focus survive progress; a new kind of row
// replaces it. Main thread only.
class FBTaskViewController : public QObject {
    Q_OBJECT
public:
    // How long a question row waits before Stop takes the focus.
    static constexpr double focusToStopDelay = 0.1;
    // The list's width.
    static constexpr int listWidth = 460;

    FBTaskViewController(FBFileManager& manager, std::shared_ptr<platform::Clock> clock, QObject* parent = nullptr);
    ~FBTaskViewController() override;

    // The scroll area that holds the list (owned by whoever places it).
    QScrollArea* view() const { return m_view; }
    FBTaskTableView* taskListView() const { return m_taskListView; }

    // Rebuilds the rows from the service's list, keeping the widgets that still fit.
    void reload();
    void addNewTask() { reload(); }
    void removeTaskAtRow(qint64 row);
    // Refreshes the one row that shows task (or reloads when its row needs another kind).
    void updateTaskAtRow(qint64 row);
    qint64 numberOfRowsInTableView() const;
    // The row widget of row i, or null.
    FBTaskCellView* viewAtRow(qint64 row) const;

    // The list's width and fitting height.
    QSize preferredContentSize() const { return m_preferredContentSize; }
    void updatePreferredContentSize();
    // Called after the preferred size changed.
    void setContentSizeChanged(std::function<void()> handler) { m_sizeChanged = std::move(handler); }

private:
    FBTaskCellView* makeRow(const QString& identifier);

    FBFileManager& m_manager;
    QPointer<QScrollArea> m_view;
    FBTaskTableView* m_taskListView = nullptr;
    QList<QPointer<FBTaskCellView>> m_rows;
    QSize m_preferredContentSize;
    std::function<void()> m_sizeChanged;
    platform::DelayedCalls m_delayed;
};
