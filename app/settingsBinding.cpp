/*
 * Ties one control to one setting, or to one entry of a dictionary setting, in both directions. A
 * change in the settings reaches showValue on the main thread, which finds the control's kind and
 * displays the value with its signals blocked. A change by the user goes through controlChanged to
 * writeSetting, which first converts the value to the type registered for the setting. The binding
 * is a child of its control and ends with it.
 */
#include "app/settingsBinding.h"

#include "app/preferences/colorWell.h"
#include "app/valueTransformer.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "ui/performBlock.h"
#include "ui/settingsTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaType>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVariantMap>

#include <algorithm>

namespace {

// The registered value of key or key.subKey, whose type the writes follow.
QVariant registeredSettingValue(const QString& key, const QString& subKey)
{
    static const QVariantMap table = settingsTable();
    const QVariant value = table.value(key);
    // An unregistered key or entry gives an invalid value, which typedValue takes as a sign to
    // leave the type alone.
    return subKey.isEmpty() ? value : value.toMap().value(subKey);
}

bool isRegisteredRealType(int type)
{
    return type == QMetaType::Float || type == QMetaType::Double;
}

bool isRegisteredIntegerType(int type)
{
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
        || type == QMetaType::ULongLong || type == QMetaType::Short || type == QMetaType::Long;
}

// Text that reads as YES, as the settings read booleans stored as text.
bool settingVariantAsBool(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // "12", "yes" and " True" count as on; "0", "no" and empty text count as off.
        return platform::leadingIntegerOfText(text) != 0 || text.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive)
            || text.startsWith(QLatin1Char('T'), Qt::CaseInsensitive);
    }
    return value.toBool();
}

} // namespace

settingsBinding::settingsBinding(QWidget* control, const QString& keyPath, platform::UserDefaults& defaults,
    std::shared_ptr<const valueTransformer> transformer)
    : QObject(control)
    , m_control(control)
    , m_defaults(defaults)
    , m_transformer(std::move(transformer))
{
    // The path is split at its first dot: "progressBarValue.progressBarAlpha" gives the key
    // "progressBarValue" and the entry "progressBarAlpha". Later dots stay in the entry's name.
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    m_key = dot < 0 ? keyPath : keyPath.left(dot);
    m_subKey = dot < 0 ? QString() : keyPath.mid(dot + 1);

    // A change may be stored on another thread and shown later. The weak pointer expires with the
    // binding, so a block that runs after its end does nothing; it must not keep m_alive itself,
    // or the check would always succeed.
    std::weak_ptr<char> alive = m_alive;
    settingsBinding* self = this;
    m_token = m_defaults.observe(m_key, [alive, self](const QVariant&, const QVariant&) {
        auto show = [alive, self] {
            if (alive.lock())
                self->showValue();
        };
        performBlock::inMainThreadBlock(show);
    });
    connectControl();
    // The control is already connected, but showValue blocks its signals, so this first display is
    // not written back.
    showValue();
}

settingsBinding::~settingsBinding()
{
    // The observer holds a plain pointer to this binding, so it has to be removed before the
    // binding goes.
    m_defaults.removeObserver(m_token);
}

QVariant settingsBinding::storedValue() const
{
    const QVariant value = m_defaults.objectForKey(m_key);
    return m_subKey.isEmpty() ? value : value.toMap().value(m_subKey);
}

void settingsBinding::showValue()
{
    QWidget* control = m_control;
    if (!control)
        return;
    QVariant value = storedValue();
    // The transformer affects only what is shown; controlChanged stores the control's value
    // without it.
    if (m_transformer)
        value = m_transformer->transformedValue(value);
    // Without this, showing a value would count as a change by the user. A stored 100 in a spin
    // box that ends at 50 shows 50, and the write-back would turn the setting into 50.
    const QSignalBlocker blocker(control);
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // A plain setting is read by the settings' own boolean rule; an entry or a transformed
        // value exists only as a variant and is converted here.
        box->setChecked(
            m_subKey.isEmpty() && !m_transformer ? m_defaults.boolForKey(m_key) : settingVariantAsBool(value));
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        // Clamped while still 64 bits wide, so a large number ends at the maximum instead of
        // wrapping round in the conversion to int.
        spin->setValue(int(std::clamp<qint64>(value.toLongLong(), spin->minimum(), spin->maximum())));
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
        // Shown at the precision the setting is kept in, so 0.63 stays 0.63 and not 0.6299999.
        spin->setValue(double(float(value.toDouble())));
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        slider->setValue(int(std::clamp<qint64>(qint64(value.toDouble()), slider->minimum(), slider->maximum())));
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        field->setText(value.toString());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A number that no item carries gives index -1, which leaves the box without a selection.
        combo->setCurrentIndex(combo->findData(QVariant::fromValue<qint64>(value.toLongLong())));
    } else if (auto* well = qobject_cast<colorWell*>(control)) {
        // Data that does not decode to a colour leaves the well as it was.
        if (const auto color = platform::colorFromArchivedData(value.toByteArray()))
            well->setColor(*color);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(value.toString());
    }
}

// Connects the signal that marks a finished choice for each kind of control. A label gets none, as
// it only displays.
void settingsBinding::connectControl()
{
    QWidget* control = m_control;
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        connect(box, &QCheckBox::toggled, this, [this](bool on) { controlChanged(on); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        // Typed numbers count when the field is left or Return is pressed, not per key stroke.
        spin->setKeyboardTracking(false);
        connect(spin, &QSpinBox::valueChanged, this, [this](int value) { controlChanged(value); });
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this](double value) { controlChanged(value); });
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        // A drag then reports its value once, on release, rather than at each step.
        slider->setTracking(false);
        connect(slider, &QSlider::valueChanged, this, [this](int value) { controlChanged(value); });
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        connect(field, &QLineEdit::editingFinished, this, [this, field] { controlChanged(field->text()); });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // activated comes only from the user, and the item's data, not its index, is what gets
        // stored.
        connect(
            combo, &QComboBox::activated, this, [this, combo](int index) { controlChanged(combo->itemData(index)); });
    } else if (auto* well = qobject_cast<colorWell*>(control)) {
        connect(well, &colorWell::colorChanged, this,
            [this](const QColor& color) { controlChanged(platform::archivedColor(color)); });
    }
}

void settingsBinding::controlChanged(const QVariant& value)
{
    writeSetting(m_defaults, m_key, m_subKey, value);
}

QVariant settingsBinding::typedValue(const QString& key, const QString& subKey, const QVariant& value)
{
    // The browser keeps its thumbnail size as a real although it is registered as a whole number.
    if (subKey.isEmpty() && key == QLatin1String("thumbnailSizeFactor"))
        return value.toDouble();
    // The registered type decides, not the control's: a slider's 3 is stored as 3.0 for a real
    // setting and as on for a boolean one.
    const int type = registeredSettingValue(key, subKey).metaType().id();
    if (type == QMetaType::Bool)
        return settingVariantAsBool(value);
    // Going through double cuts a fraction, so 3.7 is stored as 3.
    if (isRegisteredIntegerType(type))
        return QVariant::fromValue<qint64>(qint64(value.toDouble()));
    if (isRegisteredRealType(type))
        return value.toDouble();
    if (type == QMetaType::QString)
        return value.toString();
    return value;
}

void settingsBinding::writeSetting(
    platform::UserDefaults& defaults, const QString& key, const QString& subKey, const QVariant& value)
{
    const QVariant typed = typedValue(key, subKey, value);
    if (!subKey.isEmpty()) {
        // The settings hold the dictionary as a whole, so it is read, changed in one entry and
        // stored again, which keeps the other entries. A missing dictionary starts empty and ends
        // up with just this entry.
        QVariantMap dictionary = defaults.objectForKey(key).toMap();
        dictionary.insert(subKey, typed);
        defaults.setObject(dictionary, key);
        return;
    }
    // typedValue returns registered whole numbers as qint64, so LongLong is the only integer case
    // needed. An int for an unregistered key keeps its type and is stored by the default branch.
    switch (typed.metaType().id()) {
    case QMetaType::Bool:
        defaults.setBool(typed.toBool(), key);
        break;
    case QMetaType::LongLong:
        defaults.setInteger(typed.toLongLong(), key);
        break;
    case QMetaType::Double:
        defaults.setDouble(typed.toDouble(), key);
        break;
    case QMetaType::QString:
        defaults.setString(typed.toString(), key);
        break;
    default:
        defaults.setObject(typed, key);
    }
}
