/*
 * Builds the common part of a task row and passes its button clicks to the file manager. The
 * constructor lays out icon, content and buttons, and setObjectValue then gives the row the task
 * that the buttons act on. Until a task is set, Stop, Skip and the box do nothing. The manager is
 * held by reference and must outlive the row, while the task is shared.
 */
#include "app/FBTaskCellView.h"

#include "tasks/FBFileManager.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int rowIconSize = 32;

} // namespace

FBTaskCellView::FBTaskCellView(FBFileManager& manager, const QString& identifier, QWidget* parent)
    : QFrame(parent)
    , m_manager(manager)
{
    setObjectName(identifier);
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    m_iconView = new QLabel(this);
    m_iconView->setObjectName(QStringLiteral("iconView"));
    m_iconView->setFixedSize(rowIconSize, rowIconSize);
    row->addWidget(m_iconView, 0, Qt::AlignTop);
    m_content = new QVBoxLayout;
    row->addLayout(m_content, 1);
    m_applyAllCheckBox = new QCheckBox(tr("Apply to All"), this);
    m_applyAllCheckBox->setObjectName(QStringLiteral("applyAllCheckBox"));
    // The box and the Skip button start hidden; Stop is there from the start.
    m_applyAllCheckBox->hide();
    m_buttons = new QVBoxLayout;
    row->addLayout(m_buttons);
    m_skipButton = new QPushButton(tr("Skip"), this);
    m_skipButton->setObjectName(QStringLiteral("skipButton"));
    m_skipButton->hide();
    m_stopButton = new QPushButton(tr("Stop"), this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_buttons->addWidget(m_skipButton);
    m_buttons->addWidget(m_stopButton);
    m_buttons->addStretch();
    connect(m_stopButton, &QPushButton::clicked, this, &FBTaskCellView::stop);
    connect(m_skipButton, &QPushButton::clicked, this, &FBTaskCellView::skip);
    // The box's state rides with the task from the moment it changes.
    connect(m_applyAllCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        // Qt also sends toggled when code changes the box, so a row that sets it on refresh should
        // store the new task first, or the old one gets the value.
        if (m_task)
            m_task->setApplyAll(checked);
    });
}

void FBTaskCellView::setObjectValue(const std::shared_ptr<FBTaskOperation>& task)
{
    m_task = task;
}

void FBTaskCellView::setIconForPath(const QString& path)
{
    // Made on first use and shared by all rows.
    static QFileIconProvider provider;
    const QIcon icon = path.isEmpty() ? provider.icon(QFileIconProvider::File) : provider.icon(QFileInfo(path));
    m_iconView->setPixmap(icon.pixmap(rowIconSize, rowIconSize));
}

void FBTaskCellView::focusToStop()
{
    // isVisibleTo asks whether the button would show with its window, so this also works before
    // the window is shown.
    if (m_stopButton->isVisibleTo(window()) && m_stopButton->isEnabled()
        && m_stopButton->focusPolicy() != Qt::NoFocus)
        m_stopButton->setFocus(Qt::OtherFocusReason);
}

void FBTaskCellView::stop()
{
    if (m_task)
        m_manager.stopFBOperation(m_task);
}

void FBTaskCellView::skip()
{
    if (m_task)
        m_manager.skipFBOperation(m_task, m_questionId, m_applyAllCheckBox->isChecked());
}
