#pragma once

#include "app/FBTaskCellView.h"

class QProgressBar;

// The row of a task at work: the item's name, a progress bar and "written/total", or the prepare
// display while the task measures.
class FBTaskProgressView : public FBTaskCellView {
    Q_OBJECT
public:
    explicit FBTaskProgressView(FBFileManager& manager, QWidget* parent = nullptr);

    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* fileNameField() const { return m_fileNameField; }
    QLabel* informationField() const { return m_informationField; }

    void setObjectValue(const std::shared_ptr<FBTaskOperation>& task) override;
    void displayPrepareStateAtOperation(const FBTaskOperation& task);

private:
    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_fileNameField = nullptr;
    QLabel* m_informationField = nullptr;
    int m_barType = -1;
};
