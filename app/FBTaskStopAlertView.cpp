/*
 * Shows a stopped task's alert text and the icon of its item. The protected constructor lets a
 * derived row reuse the label and showTask() under its own identifier, with a text of its own.
 */
#include "app/FBTaskStopAlertView.h"

#include "access/CanAccessAtSourcePaths.h"
#include "tasks/FBTaskOperation.h"
#include "tasks/FBTaskRowContent.h"

#include <QLabel>
#include <QVBoxLayout>

FBTaskStopAlertView::FBTaskStopAlertView(FBFileManager& manager, QWidget* parent)
    : FBTaskStopAlertView(manager, QString::fromLatin1(FBTaskRowContent::stopAlertIdentifier), parent)
{ }

FBTaskStopAlertView::FBTaskStopAlertView(FBFileManager& manager, const QString& identifier, QWidget* parent)
    : FBTaskCellView(manager, identifier, parent)
{
    m_alertTextField = new QLabel(this);
    m_alertTextField->setObjectName(QStringLiteral("alertTextField"));
    m_alertTextField->setWordWrap(true);
    m_alertTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout()->addWidget(m_alertTextField);
}

void FBTaskStopAlertView::showTask(const std::shared_ptr<FBTaskOperation>& task, const QString& text)
{
    // The base version is named outright: a plain virtual call would land in the override that
    // called showTask() and recurse without end.
    FBTaskCellView::setObjectValue(task);
    setQuestionId(task->questionId());
    if (!text.isEmpty())
        m_alertTextField->setText(text);
    setIconForPath(FBTaskRowContent::itemPathOf(*task));
}

void FBTaskStopAlertView::setObjectValue(const std::shared_ptr<FBTaskOperation>& task)
{
    if (!task) {
        FBTaskCellView::setObjectValue(task);
        return;
    }
    // Only the no-space state looks up the volume of the target folder; the other states pass an
    // empty name to the alert text.
    const QString volume = task->state() == FBTaskStateNoSpace
        ? CanAccessAtSourcePaths::volumeNameAtPath(task->targetFolder())
        : QString();
    showTask(task,
        FBTaskRowContent::alertText(task->state(), task->category(), FBTaskRowContent::itemNameOf(*task), volume));
}
