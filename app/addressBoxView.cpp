/*
 * Shows a text in a read-only, centred field with a progress bar beside it. Text given to the view
 * goes to the field's setStringValue(), which stores it before posting the notification, so an
 * observer reads the new value. The bar's range carries its state: 0 to 0 while it runs, 0 to 1 at
 * rest.
 */
#include "app/addressBoxView.h"

#include "platform/NotificationCenter.h"

#include <QHBoxLayout>
#include <QProgressBar>

addressBoxTextField::addressBoxTextField(QWidget* parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setObjectName(QStringLiteral("addressField"));
}

void addressBoxTextField::setStringValue(const QString& text)
{
    setText(text);
    // setText() leaves the cursor at the end, so a text wider than the field would show its tail;
    // position 0 brings the start into view.
    setCursorPosition(0);
    platform::NotificationCenter::defaultCenter().post(addressTextWasChangedNotification, static_cast<QWidget*>(this));
}

addressBoxView::addressBoxView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("addressBox"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    m_addressField = new addressBoxTextField(this);
    layout->addWidget(m_addressField, 1);
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedWidth(48);
    m_progressIndicator->setMaximumHeight(12);
    m_progressIndicator->setRange(0, 1);
    layout->addWidget(m_progressIndicator, 0);
    // Hidden until someone starts it.
    m_progressIndicator->hide();
}

addressBoxView::~addressBoxView() = default;

void addressBoxView::setAddressBoxWithString(const QString& text)
{
    // An empty but non-null string passes: it clears the field and is announced.
    if (text.isNull() || !m_addressField)
        return;
    m_addressField->setStringValue(text);
}

QString addressBoxView::addressString() const
{
    return m_addressField ? m_addressField->stringValue() : QString();
}

void addressBoxView::startIndicator()
{
    if (!m_progressIndicator)
        return;
    // A range of 0..0 is Qt's indeterminate, animated bar.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->show();
}

void addressBoxView::stopIndicator()
{
    if (!m_progressIndicator)
        return;
    m_progressIndicator->setRange(0, 1);
    m_progressIndicator->hide();
}

bool addressBoxView::isIndicatorAnimating() const
{
    // isHidden() reports an explicit hide, so a started bar counts as running even before its
    // window is on screen.
    return m_progressIndicator && !m_progressIndicator->isHidden() && m_progressIndicator->maximum() == 0;
}
