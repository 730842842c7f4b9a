#pragma once

#include "app/FBTaskStopAlertView.h"

// The row of a task that asks whether to overwrite an item of the same name: Overwrite, Skip, Stop
// and apply-to-all, each answering the question the row shows.
class FBTaskNeedsUserConfirmView : public FBTaskStopAlertView {
    Q_OBJECT
public:
    explicit FBTaskNeedsUserConfirmView(FBFileManager& manager, QWidget* parent = nullptr);

    QPushButton* overwriteButton() const { return m_overwriteButton; }
    void setObjectValue(const std::shared_ptr<FBTaskOperation>& task) override;
    void overwrite();

private:
    QPushButton* m_overwriteButton = nullptr;
};
