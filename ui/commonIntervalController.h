#pragma once

#include "ui/tavoAlertWindowController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QtGlobal>

// The sheet that asks for one whole number: the slideshow interval (type 0), the number of pages
// to skip (type 1) or the tolerance of automatic trimming (type 2, kept within 1…50). A label, the
// entry field (whole numbers only) and a stepper; the presenter reads interval() after code 1.
class commonIntervalController : public tavoAlertWindowController {
    Q_OBJECT
public:
    static constexpr int slideshowIntervalType = 0;
    static constexpr int skipPageType = 1;
    static constexpr int toleranceType = 2;
    static constexpr qint64 toleranceMinimum = 1;
    static constexpr qint64 toleranceMaximum = 50;
    // The stepper of the other types stops here; typing is not limited.
    static constexpr qint64 stepperMaximum = 9999;
    // The label is never narrower than this, and grows this much past its text.
    static constexpr double minimumLabelWidth = 25;
    static constexpr double labelPadding = 10;

    // A sheet of type 0 without a label.
    explicit commonIntervalController(QObject* parent = nullptr);
    // A sheet of type with its label (none for an unknown type).
    explicit commonIntervalController(int type, QObject* parent = nullptr);

    int controllerType() const { return m_controllerType; }

    qint64 interval() const { return m_interval; }
    // Stores value when it differs, clamped to 1…50 on a tolerance sheet.
    void setInterval(qint64 value);
    // Writes interval into the entry field.
    void refreshIntervalTimeField();

    QString introMessage() const { return m_introMessage; }
    void setIntroMessage(const QString& message);

    // Fixes the label's width to its text's advance plus a margin (at least 25).
    void resizeIntroMessageFieldWidthToFit();

    // The label width the text needs (rounded up to whole pixels) in font.
    static int introMessageFieldWidth(const QString& text, const QFont& font);

    QLabel* introMessageField() const { return m_introMessageField; }
    QLineEdit* intervalTimeField() const { return m_intervalTimeField; }
    // The stepper's two halves and its range.
    QToolButton* stepUpButton() const { return m_stepUp; }
    QToolButton* stepDownButton() const { return m_stepDown; }
    qint64 stepperMinimum() const { return 1; }
    qint64 stepperMaximumValue() const;

protected:
    void windowDidLoad() override;

private:
    void step(qint64 by);

    int m_controllerType = slideshowIntervalType;
    qint64 m_interval = 0;
    QString m_introMessage;
    QPointer<QLabel> m_introMessageField;
    QPointer<QLineEdit> m_intervalTimeField;
    QPointer<QToolButton> m_stepUp;
    QPointer<QToolButton> m_stepDown;
};
