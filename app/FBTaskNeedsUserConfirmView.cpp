/*
 * Adds an Overwrite button and the apply-to-all box to the stop-alert row, so one row can put a
 * question and take its answer. A Replace answer goes both to the task and to the file manager.
 */
#include "app/FBTaskNeedsUserConfirmView.h"

#include "tasks/FBFileManager.h"
#include "tasks/FBTaskRowContent.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

FBTaskNeedsUserConfirmView::FBTaskNeedsUserConfirmView(FBFileManager& manager, QWidget* parent)
    : FBTaskStopAlertView(manager, QString::fromLatin1(FBTaskRowContent::needsUserConfirmIdentifier), parent)
{
    m_overwriteButton = new QPushButton(tr("Overwrite"), this);
    m_overwriteButton->setObjectName(QStringLiteral("overwriteButton"));
    buttonLayout()->insertWidget(0, m_overwriteButton);
    contentLayout()->addWidget(applyAllCheckBox());
    connect(m_overwriteButton, &QPushButton::clicked, this, &FBTaskNeedsUserConfirmView::overwrite);
}

void FBTaskNeedsUserConfirmView::setObjectValue(const std::shared_ptr<FBTaskOperation>& task)
{
    if (!task) {
        FBTaskCellView::setObjectValue(task);
        return;
    }
    // showTask() also stores the task's current question id in the row, and overwrite() sends that
    // id later.
    showTask(task, FBTaskRowContent::confirmText(FBTaskRowContent::itemNameOf(*task)));
    skipButton()->setVisible(task->showSkip());
    applyAllCheckBox()->setVisible(task->showApplyAll());
}

void FBTaskNeedsUserConfirmView::overwrite()
{
    const std::shared_ptr<FBTaskOperation> task = objectValue();
    if (!task)
        return;
    task->setFileAction(FBFileActionReplace);
    // The id comes from the row, not afresh from the task, so the answer stays tied to the
    // question the user saw.
    manager().userConfirmedAtFBOperation(task, questionId(), FBFileActionReplace, applyAllCheckBox()->isChecked());
}
