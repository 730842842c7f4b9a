#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QProgressBar>

// The name of the notification the address field posts whenever its text is set, with the field
// (as QWidget*) as object.
inline const QString addressTextWasChangedNotification = QStringLiteral("addressTextWasChanged");

// The display-only field of the address box: every text set through setStringValue is announced.
class addressBoxTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit addressBoxTextField(QWidget* parent = nullptr);
    void setStringValue(const QString& text);
    QString stringValue() const { return text(); }
};

// The address line of a window: a display-only field with a small busy indicator beside it. The
// browser shows the current folder's path in it and spins the indicator while it lists.
class addressBoxView : public QWidget {
    Q_OBJECT
public:
    explicit addressBoxView(QWidget* parent = nullptr);
    ~addressBoxView() override;

    addressBoxTextField* addressField() const { return m_addressField; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }

    // The field shows the string; a null string leaves it unchanged.
    void setAddressBoxWithString(const QString& text);
    QString addressString() const;

    // Shows the indicator and starts it (busy, no range); stopIndicator hides and stops it. Neither
    // touches progressIndicatorIsOn, which the owner keeps.
    void startIndicator();
    void stopIndicator();
    // Whether the indicator runs now.
    bool isIndicatorAnimating() const;

    bool progressIndicatorIsOn() const { return m_progressIndicatorIsOn; }
    void setProgressIndicatorIsOn(bool value) { m_progressIndicatorIsOn = value; }

private:
    QPointer<addressBoxTextField> m_addressField;
    QPointer<QProgressBar> m_progressIndicator;
    bool m_progressIndicatorIsOn = false;
};
