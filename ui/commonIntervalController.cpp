/*
 * Builds and runs a sheet for entering one whole number. Typing and the stepper both end in
 * setInterval, which holds the value in m_interval and applies the tolerance range; the entry
 * field only displays it, written by refreshIntervalTimeField. The value and the label text can be
 * set before the window is loaded, because windowDidLoad fills the widgets from the stored state
 * and the setters work without them.
 */
#include "ui/commonIntervalController.h"

#include "ui/OnlyIntegerValueFormatter.h"
#include "ui/platformIntegerValue.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// An unknown type gets an empty text, for which the label takes its minimum width.
QString labelOfType(int type)
{
    switch (type) {
    case commonIntervalController::slideshowIntervalType:
        return QCoreApplication::translate("Localizable", "Slideshow Interval Time(s) :");
    case commonIntervalController::skipPageType:
        return QCoreApplication::translate("Localizable", "Skip page number :");
    case commonIntervalController::toleranceType:
        return QCoreApplication::translate("Localizable", "Tolerance(%) :");
    default:
        return QString();
    }
}

} // namespace

commonIntervalController::commonIntervalController(QObject* parent)
    : tavoAlertWindowController(parent)
{ }

commonIntervalController::commonIntervalController(int type, QObject* parent)
    : tavoAlertWindowController(parent)
    , m_controllerType(type)
    , m_introMessage(labelOfType(type))
{
    // A tolerance sheet starts inside its range.
    if (type == toleranceType)
        m_interval = toleranceMinimum;
}

void commonIntervalController::windowDidLoad()
{
    tavoAlertWindowController::windowDidLoad();
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("commonIntervalController"));
    auto* row = new QHBoxLayout;
    m_introMessageField = new QLabel(m_introMessage, dialog);
    m_introMessageField->setObjectName(QStringLiteral("introMessageField"));
    m_introMessageField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_intervalTimeField = new QLineEdit(dialog);
    m_intervalTimeField->setObjectName(QStringLiteral("intervalTimeField"));
    m_intervalTimeField->setValidator(new OnlyIntegerValueFormatter(m_intervalTimeField));
    m_intervalTimeField->setAlignment(Qt::AlignRight);
    // Each accepted edit is the new value at once, so Return reads what was typed.
    connect(m_intervalTimeField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Blank text leaves the last value in place; text that gives no number counts as 0, which
        // a tolerance sheet raises to 1. textEdited fires for the user's edits but not for
        // setText, so refreshing the field does not come back here.
        if (!text.trimmed().isEmpty())
            setInterval(platformIntegerValue(text).value_or(0));
    });

    auto* stepper = new QVBoxLayout;
    stepper->setSpacing(0);
    m_stepUp = new QToolButton(dialog);
    m_stepUp->setObjectName(QStringLiteral("intervalStepperUp"));
    m_stepUp->setArrowType(Qt::UpArrow);
    m_stepUp->setAutoRepeat(true);
    m_stepDown = new QToolButton(dialog);
    m_stepDown->setObjectName(QStringLiteral("intervalStepperDown"));
    m_stepDown->setArrowType(Qt::DownArrow);
    m_stepDown->setAutoRepeat(true);
    for (QToolButton* button : { m_stepUp.data(), m_stepDown.data() }) {
        // Clicking a stepper button leaves the keyboard focus in the entry field.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        stepper->addWidget(button);
    }
    connect(m_stepUp, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_stepDown, &QToolButton::clicked, this, [this] { step(-1); });

    row->addWidget(m_introMessageField);
    row->addWidget(m_intervalTimeField, 1);
    row->addLayout(stepper);
    // The dialog must already have a QVBoxLayout at this point, since the cast is not checked.
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
    addButtons();
    resizeIntroMessageFieldWidthToFit();
    refreshIntervalTimeField();
    m_intervalTimeField->setFocus();
}

qint64 commonIntervalController::stepperMaximumValue() const
{
    return m_controllerType == toleranceType ? toleranceMaximum : stepperMaximum;
}

void commonIntervalController::step(qint64 by)
{
    // The sum is clamped, not the starting value: from the initial 0 a step down gives 1, and from
    // a typed 12000 either direction gives 9999.
    const qint64 next = std::clamp(m_interval + by, stepperMinimum(), stepperMaximumValue());
    setInterval(next);
    refreshIntervalTimeField();
}

void commonIntervalController::setInterval(qint64 value)
{
    // Clamping comes before the comparison, so 80 on a tolerance sheet already at 50 changes
    // nothing.
    if (m_controllerType == toleranceType)
        value = std::clamp(value, toleranceMinimum, toleranceMaximum);
    if (value == m_interval)
        return;
    m_interval = value;
}

void commonIntervalController::refreshIntervalTimeField()
{
    // Null until windowDidLoad has run, and again once the field is destroyed, since QPointer
    // clears itself.
    if (m_intervalTimeField)
        m_intervalTimeField->setText(QString::number(m_interval));
}

void commonIntervalController::setIntroMessage(const QString& message)
{
    m_introMessage = message;
    if (m_introMessageField) {
        m_introMessageField->setText(message);
        resizeIntroMessageFieldWidthToFit();
    }
}

int commonIntervalController::introMessageFieldWidth(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return int(minimumLabelWidth);
    // An advance of 80.3 gives 90.3 and so 91 pixels; rounding down could cut the text. An advance
    // of 12 gives 22, which is raised to 25.
    const double width = std::max(QFontMetricsF(font).horizontalAdvance(text) + labelPadding, minimumLabelWidth);
    return int(std::ceil(width));
}

void commonIntervalController::resizeIntroMessageFieldWidthToFit()
{
    if (!m_introMessageField)
        return;
    m_introMessageField->setFixedWidth(
        introMessageFieldWidth(m_introMessageField->text(), m_introMessageField->font()));
}
