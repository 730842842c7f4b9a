#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class QWidget;
class valueTransformer;

namespace platform {
class UserDefaults;
}

// Ties one control to one setting, "key" or "key.subKey": the control shows the stored value (else
// the registered one) and follows every later change, whoever makes it, and the user's edits are
// written back at once in the type the setting is registered with.
//
// Controls: QCheckBox (boolean), QSpinBox and QSlider (whole number), QDoubleSpinBox (real),
// QLineEdit (text, written when editing ends), QComboBox (the item data of the chosen item), a
// colorWell (an archived colour) and QLabel (shown only, through the transformer when given).
//
// Changes made on another thread reach the control on the main thread; showing a value never
// writes it back. The binding belongs to its control and ends with it.
class settingsBinding : public QObject {
    Q_OBJECT
public:
    settingsBinding(QWidget* control, const QString& keyPath, platform::UserDefaults& defaults,
        std::shared_ptr<const valueTransformer> transformer = {});
    ~settingsBinding() override;

    QString key() const { return m_key; }
    QString subKey() const { return m_subKey; }
    QWidget* control() const { return m_control; }

    // The value the control shows: the setting, or its sub-key, before any transformer.
    QVariant storedValue() const;
    // Shows the current value in the control (signals blocked, so nothing is written back).
    void showValue();

    // Writes value under key, or under subKey of a copy of key's whole dictionary (stored, else
    // registered), in the type the setting or sub-key is registered with.
    static void writeSetting(
        platform::UserDefaults& defaults, const QString& key, const QString& subKey, const QVariant& value);
    // value converted to the registered type of key (and sub-key): booleans, 64-bit whole numbers for
    // integers, reals for floats and doubles; anything else as given.
    static QVariant typedValue(const QString& key, const QString& subKey, const QVariant& value);

private:
    void connectControl();
    void controlChanged(const QVariant& value);

    QPointer<QWidget> m_control;
    QString m_key;
    QString m_subKey;
    platform::UserDefaults& m_defaults;
    std::shared_ptr<const valueTransformer> m_transformer;
    quint64 m_token = 0;
    // Lives as long as the binding; an observer call from another thread checks it on the main
    // thread before it touches the binding.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};
