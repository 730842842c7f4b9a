#include "ui/tavoClickEventView.h"

#include <QMouseEvent>

tavoClickEventView::tavoClickEventView(QWidget* parent)
    : QWidget(parent)
{ }

void tavoClickEventView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && m_delegate && m_delegate->respondsToRightClick())
        m_delegate->rightClick(this);
    QWidget::mousePressEvent(event);
}

void tavoClickEventView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_delegate && m_delegate->respondsToDoubleClick())
        m_delegate->doubleClick(this);
}
