#pragma once

#include "app/FBTaskCellView.h"

// The row of a task stopped by a failure (states 2, 3 and 10): the alert text and Stop.
class FBTaskStopAlertView : public FBTaskCellView {
    Q_OBJECT
public:
    explicit FBTaskStopAlertView(FBFileManager& manager, QWidget* parent = nullptr);

    QLabel* alertTextField() const { return m_alertTextField; }
    void setObjectValue(const std::shared_ptr<FBTaskOperation>& task) override;

protected:
    FBTaskStopAlertView(FBFileManager& manager, const QString& identifier, QWidget* parent);
    // Shows task with text (kept as it was when empty) and the icon of the task's item.
    void showTask(const std::shared_ptr<FBTaskOperation>& task, const QString& text);

private:
    QLabel* m_alertTextField = nullptr;
};
