/*
 * Stacks the task rows in a column without gaps, and hands a left press over to the window system
 * as a window move.
 */
#include "app/FBTaskTableView.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

FBTaskTableView::FBTaskTableView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("taskListView"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays last and takes the spare height, which keeps the rows at the top.
    m_rows->addStretch();
}

void FBTaskTableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && mouseDownCanMoveWindow()) {
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}
