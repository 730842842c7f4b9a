#pragma once

#include <QValidator>

#include <functional>

// Lets a text field hold only a whole number while it is typed: the empty text (a cleared field),
// or white space, an optional sign, digits and trailing white space. Anything else is refused with
// a beep. A sign alone is refused too (no number can be read from it yet), unlike QIntValidator.
class OnlyIntegerValueFormatter : public QValidator {
    Q_OBJECT
public:
    explicit OnlyIntegerValueFormatter(QObject* parent = nullptr);

    // Whether text may stand as typed.
    static bool isPartialStringValid(const QString& text);

    State validate(QString& input, int& pos) const override;

    // What a refusal sounds like (the application's beep unless replaced).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

private:
    std::function<void()> m_beep;
};
