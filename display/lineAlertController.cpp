/*
 * Keeps a label and a close button in one bar along an edge of a target widget. addAlertToPosition
 * stores the target and the position, and place() works out the frame from both, then and again
 * when the event filter sees the target resized. A click on the button passes through closeAlert
 * to the delegate; the bar stays up until its owner takes it down.
 */
#include "display/lineAlertController.h"

#include "display/lineAlertBox.h"
#include "display/lineAlertDelegate.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

lineAlertController::lineAlertController(QObject* parent)
    : QObject(parent)
{
    m_box = new lineAlertBox();
    auto* layout = new QHBoxLayout(m_box);
    layout->setContentsMargins(6, 0, 2, 0);
    layout->setSpacing(4);
    m_alertField = new QLabel(m_box);
    m_alertField->setTextFormat(Qt::PlainText);
    m_closeButton = new QToolButton(m_box);
    m_closeButton->setText(QStringLiteral("\u2715"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(tr("Close"));
    m_closeButton->setAccessibleName(tr("Close"));
    m_closeButton->setFixedSize(barHeight - 4, barHeight - 4);
    layout->addWidget(m_alertField, 1);
    layout->addWidget(m_closeButton);
    connect(m_closeButton.data(), &QToolButton::clicked, this, &lineAlertController::closeAlert);
}

lineAlertController::~lineAlertController()
{
    if (m_target)
        m_target->removeEventFilter(this);
    // Once added, the box is a child of the target and may have died with it; the QPointer is null
    // then and the delete does nothing.
    delete m_box.data();
}

QWidget* lineAlertController::view() const
{
    return m_box;
}

QRect lineAlertController::alertFrame(int position, const QSize& targetSize)
{
    // A target of 300 by 200 gives (0, 179) with size 300 by 21.
    if (position == 1)
        return QRect(0, targetSize.height() - barHeight, targetSize.width(), barHeight);
    if (position == 0)
        return QRect(0, 0, targetSize.width(), barHeight);
    return {};
}

void lineAlertController::addAlertToPosition(int position, QWidget* target)
{
    if (!target || !m_box)
        return;
    // Without this the former target would go on sending its events here after the bar has moved.
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    m_position = position;
    // Moving to a new parent hides a widget, so show() has to come after this.
    m_box->setParent(target);
    target->installEventFilter(this);
    place();
    m_box->show();
    m_box->raise();
}

void lineAlertController::place()
{
    if (!m_target || !m_box)
        return;
    const QRect frame = alertFrame(m_position, m_target->size());
    if (!frame.isNull())
        m_box->setGeometry(frame);
}

bool lineAlertController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

void lineAlertController::displayAlert(const QString& message)
{
    if (!message.isEmpty() && m_alertField)
        m_alertField->setText(message);
}

void lineAlertController::closeAlert()
{
    if (m_delegate)
        m_delegate->removeAlert(closedByUserReason);
}
