/*
 * Turns the state and byte counters of a copy or move into a file name, a bar and an information
 * text. Every update asks FBTaskRowContent how far the task is and then takes either the prepare
 * display or the running one. Both share m_barType, the kind the bar has now, so the bar is set up
 * again only when its kind changes.
 */
#include "app/FBTaskProgressView.h"

#include "tasks/FBTaskFileOperation.h"
#include "tasks/FBTaskRowContent.h"
#include "ui/indicatorType.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>

FBTaskProgressView::FBTaskProgressView(FBFileManager& manager, QWidget* parent)
    : FBTaskCellView(manager, QString::fromLatin1(FBTaskRowContent::progressIdentifier), parent)
{
    m_fileNameField = new QLabel(this);
    m_fileNameField->setObjectName(QStringLiteral("fileNameField"));
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    m_informationField = new QLabel(this);
    m_informationField->setObjectName(QStringLiteral("informationField"));
    contentLayout()->addWidget(m_fileNameField);
    contentLayout()->addWidget(m_progressIndicator);
    contentLayout()->addWidget(m_informationField);
}

void FBTaskProgressView::displayPrepareStateAtOperation(const FBTaskOperation& task)
{
    // A task that is not a file operation has no source path here, so the name becomes empty and
    // the icon is set for an empty path.
    const auto* fileTask = dynamic_cast<const FBTaskFileOperation*>(&task);
    const QString first = fileTask ? fileTask->firstSourceFilePath() : QString();
    // Keeps what follows the last slash: in "/a/b.txt" it is at index 2, so mid(3) gives "b.txt".
    // Without a slash lastIndexOf gives -1 and the whole text stays.
    m_fileNameField->setText(first.mid(first.lastIndexOf(QLatin1Char('/')) + 1));
    setIconForPath(first);
    m_informationField->setText(FBTaskRowContent::prepareText(task.category()));
    if (m_barType != indicatorType::indeterminateType) {
        m_barType = indicatorType::indeterminateType;
        indicatorType::setIndicatorType(m_progressIndicator, m_barType);
    }
}

void FBTaskProgressView::setObjectValue(const std::shared_ptr<FBTaskOperation>& task)
{
    FBTaskCellView::setObjectValue(task);
    if (!task)
        return;
    const int category = task->category();
    // Tasks of other categories get only the base class's handling; name, bar and text stay as
    // they were.
    if (category != FBTaskCategoryCopy && category != FBTaskCategoryMove)
        return;
    const FBTaskRowContent::Progress progress
        = FBTaskRowContent::progressFor(task->state(), task->originalFileSize(), task->totalBytesWritten());
    if (progress.preparing) {
        displayPrepareStateAtOperation(*task);
    } else {
        const auto* fileTask = dynamic_cast<const FBTaskFileOperation*>(task.get());
        const QString current = fileTask ? fileTask->currentSourcePath() : QString();
        // The tooltip doubles as the memory of the last full path shown, so name and icon are set
        // again only when the task moves on to another item.
        if (!current.isEmpty() && current != m_fileNameField->toolTip()) {
            m_fileNameField->setToolTip(current);
            m_fileNameField->setText(current.mid(current.lastIndexOf(QLatin1Char('/')) + 1));
            setIconForPath(current);
        }
        if (progress.determinate) {
            if (m_barType != indicatorType::percentType) {
                m_barType = indicatorType::percentType;
                indicatorType::setIndicatorType(m_progressIndicator, m_barType);
            }
            // With neither determinate nor keepBar the bar turns indeterminate; with keepBar alone
            // it holds its kind and its last value.
            m_progressIndicator->setValue(progress.percent);
        } else if (!progress.keepBar && m_barType != indicatorType::indeterminateType) {
            m_barType = indicatorType::indeterminateType;
            indicatorType::setIndicatorType(m_progressIndicator, m_barType);
        }
        if (!progress.information.isEmpty())
            m_informationField->setText(progress.information);
    }
    focusToStop();
}
