/*
 * Turns mouse events into delegate calls: a left press arms m_pressed, and a left release inside
 * the view while it is armed reports the click.
 */
#include "ui/tavoClickEventView.h"

#include <QMouseEvent>

tavoClickEventView::tavoClickEventView(QWidget* parent)
    : QWidget(parent)
{ }

void tavoClickEventView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && m_delegate && m_delegate->respondsToRightClick())
        m_delegate->rightClick(this);
    // Each press sets this anew, so pressing another button while the left one is held cancels the
    // click.
    m_pressed = event->button() == Qt::LeftButton && m_delegate && m_delegate->respondsToClick();
    if (m_pressed) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void tavoClickEventView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool clicked = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (clicked && m_delegate && m_delegate->respondsToClick()) {
        event->accept();
        m_delegate->click(this);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void tavoClickEventView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // QWidget's handler calls mousePressEvent(), which arms the second press too: a delegate
    // taking both gets click, doubleClick, click.
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_delegate && m_delegate->respondsToDoubleClick())
        m_delegate->doubleClick(this);
}
