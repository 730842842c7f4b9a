/*
 * Drives the sheet dialogs on real windows and checks the number field and the interval controller
 * behind them. A sheet is presented, then ended by a call, a key press or the closing of its
 * window, and its code arrives through QDialog::finished. Presenting and ending are awaited by
 * polling, so a test waits for the state it needs before it reads an answer. The later tests use
 * the controller alone, for its limits, stepper and labels.
 */
#include "testHelpers.h"
#include "ui/OnlyIntegerValueFormatter.h"
#include "ui/commonIntervalController.h"
#include "ui/tavoAlertWindowController.h"
#include "ui/tavoDefaultTypeWindow.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

namespace {

// A window showing one sheet, with the code its presenter received.
struct sheetOnWindow {
    tavoDefaultTypeWindow window;
    // Stays empty until the dialog finishes, which keeps a cancel, code 0, apart from no answer at
    // all.
    std::optional<int> answer;

    // Connects before beginning the sheet, so an early finish is not missed. The lambda writes
    // through this and has no context object to disconnect it; this object must therefore outlive
    // the dialog's signals, and the tests declare it before the controller.
    bool present(tavoAlertWindowController& controller)
    {
        window.resize(400, 300);
        window.show();
        QDialog* dialog = controller.window();
        QObject::connect(dialog, &QDialog::finished, [this](int code) { answer = code; });
        window.beginSheet(dialog);
        return tavrintest::waitUntil([&] { return dialog->isVisible() && window.hasSheet(); });
    }
};

} // namespace

TEST(Sheets, OkAndCancelAnswerTheirCodes)
{
    for (const int expected : { 1, 0 }) {
        sheetOnWindow shown;
        tavoAlertWindowController controller;
        ASSERT_TRUE(shown.present(controller));
        if (expected == 1)
            controller.ok();
        else
            controller.cancel();
        // Waits for both conditions, because the answer and the detaching of the sheet need not
        // happen at the same moment.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return shown.answer.has_value() && !shown.window.hasSheet(); }));
        EXPECT_EQ(*shown.answer, expected);
    }
}

TEST(Sheets, ReturnReadsTheTypedValueAndEscapeCancels)
{
    {
        sheetOnWindow shown;
        commonIntervalController controller(commonIntervalController::skipPageType);
        controller.setInterval(5);
        ASSERT_TRUE(shown.present(controller));
        QLineEdit* field = controller.intervalTimeField();
        EXPECT_EQ(field->text(), QStringLiteral("5"));
        field->setFocus();
        // With the text selected, typing 12 replaces the 5 instead of being added to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("12"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return shown.answer.has_value(); }));
        EXPECT_EQ(*shown.answer, 1);
        EXPECT_EQ(controller.interval(), 12);
    }
    {
        sheetOnWindow shown;
        commonIntervalController controller(commonIntervalController::skipPageType);
        ASSERT_TRUE(shown.present(controller));
        QTest::keyClick(controller.intervalTimeField(), Qt::Key_Escape);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return shown.answer.has_value(); }));
        EXPECT_EQ(*shown.answer, 0);
    }
}

TEST(Sheets, ClosingTheWindowEndsItsSheet)
{
    sheetOnWindow shown;
    tavoAlertWindowController controller;
    ASSERT_TRUE(shown.present(controller));
    // QPointer turns null when the dialog is deleted, so waiting for !dialog also proves that
    // closing the window destroys it.
    QPointer<QDialog> dialog = controller.window();
    shown.window.close();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shown.answer.has_value() && !dialog; }));
    EXPECT_EQ(*shown.answer, tavoDefaultTypeWindow::endedByWindowCode);
    EXPECT_FALSE(shown.window.hasSheet());
    EXPECT_TRUE(shown.window.sheets().isEmpty());
}

TEST(Sheets, IntegerFieldRefusesAnythingButAWholeNumber)
{
    // The form is judged, not the size: twenty nines are accepted although they exceed 64 bits.
    // Spaces may surround a number but not stand alone or split it, and an empty text is valid.
    const std::pair<const char*, bool> table[] = {
        { "", true },
        { "12", true },
        { " 12 ", true },
        { "+7", true },
        { "-5", true },
        { "99999999999999999999", true },
        { "-", false },
        { "a", false },
        { "12a", false },
        { "1-2", false },
        { "1 2", false },
        { " ", false },
    };
    int beeps = 0;
    OnlyIntegerValueFormatter formatter;
    formatter.setBeep([&] { ++beeps; });
    for (const auto& [text, valid] : table) {
        // validate() takes its text and position by non-const reference, so it needs variables of
        // its own.
        QString input = QString::fromLatin1(text);
        int position = int(input.size());
        const int before = beeps;
        EXPECT_EQ(formatter.validate(input, position), valid ? QValidator::Acceptable : QValidator::Invalid) << text;
        EXPECT_EQ(beeps - before, valid ? 0 : 1) << text;
    }
}

TEST(Sheets, TypingALetterBeepsAndLeavesTheField)
{
    sheetOnWindow shown;
    commonIntervalController controller(commonIntervalController::slideshowIntervalType);
    ASSERT_TRUE(shown.present(controller));
    QLineEdit* field = controller.intervalTimeField();
    // QLineEdit hands out its validator as const, and setBeep has to change it.
    auto* formatter = qobject_cast<OnlyIntegerValueFormatter*>(const_cast<QValidator*>(field->validator()));
    ASSERT_NE(formatter, nullptr);
    int beeps = 0;
    formatter->setBeep([&] { ++beeps; });
    field->setFocus();
    field->selectAll();
    // The 3 replaces the selected text; the x is refused with one beep and leaves the field as it
    // was.
    QTest::keyClicks(field, QStringLiteral("3x"));
    EXPECT_EQ(field->text(), QStringLiteral("3"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(controller.interval(), 3);
    // Clearing is allowed and keeps the last number.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(controller.interval(), 3);
    controller.cancel();
}

TEST(Sheets, IntervalValuesAndStepper)
{
    struct row {
        int type;
        qint64 set;
        qint64 stored;
    };
    // Type 2 is held between 1 and 50, so 0 becomes 1 and 80 becomes 50. Types 0 and 1 keep what
    // they are given here, including 0 and 100000.
    const row rows[] = { { 2, 0, 1 }, { 2, 80, 50 }, { 2, 30, 30 }, { 1, 80, 80 }, { 1, 0, 0 }, { 0, 100000, 100000 } };
    for (const row& r : rows) {
        commonIntervalController controller(r.type);
        controller.setInterval(r.set);
        EXPECT_EQ(controller.interval(), r.stored) << r.type << " " << r.set;
    }
    commonIntervalController tolerance(commonIntervalController::toleranceType);
    tolerance.window();
    tolerance.setInterval(50);
    // The value is already at the upper limit of 50, so the click must not raise it to 51.
    tolerance.stepUpButton()->click();
    EXPECT_EQ(tolerance.interval(), 50);
    tolerance.stepDownButton()->click();
    EXPECT_EQ(tolerance.interval(), 49);
    EXPECT_EQ(tolerance.intervalTimeField()->text(), QStringLiteral("49"));
    commonIntervalController skip(commonIntervalController::skipPageType);
    skip.window();
    skip.setInterval(1);
    // Stepping down from 1 stays at 1 and does not reach 0.
    skip.stepDownButton()->click();
    EXPECT_EQ(skip.interval(), 1);
    EXPECT_EQ(skip.stepperMaximumValue(), commonIntervalController::stepperMaximum);
}

TEST(Sheets, LabelsAndTheirWidths)
{
    const std::pair<int, const char*> labels[]
        = { { 0, "Slideshow Interval Time(s) :" }, { 1, "Skip page number :" }, { 2, "Tolerance(%) :" }, { 7, "" } };
    for (const auto& [type, text] : labels) {
        commonIntervalController controller(type);
        EXPECT_EQ(controller.introMessage(), QString::fromUtf8(text));
        EXPECT_EQ(controller.controllerType(), type);
        QLabel* label = controller.window() ? controller.introMessageField() : nullptr;
        ASSERT_NE(label, nullptr);
        const double advance = QFontMetricsF(label->font()).horizontalAdvance(QString::fromUtf8(text));
        // The width is the text plus 10, at least 25, rounded up: an advance of 100.3 gives 111,
        // one of 12 gives 25. The minimum and maximum are both checked, because together they fix
        // the width.
        const int expected = *text ? int(std::ceil(std::max(advance + 10, 25.0))) : 25;
        EXPECT_EQ(label->minimumWidth(), expected) << text;
        EXPECT_EQ(label->maximumWidth(), expected) << text;
    }
    // Without an argument the type is 0 as well, but the message stays empty, unlike a controller
    // built with 0 explicitly.
    commonIntervalController plain;
    EXPECT_EQ(plain.controllerType(), 0);
    EXPECT_TRUE(plain.introMessage().isEmpty());
    plain.window();
    EXPECT_EQ(plain.introMessageField()->maximumWidth(), 25);
}
