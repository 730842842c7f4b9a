/*
 * Runs the effects panel, a set of switches, sliders and colour buttons that edit the effect
 * dictionaries of the viewer in the main window. A table describes the controls; each is stored in
 * m_controls under the key it edits. User input goes through write or chooseColour into a
 * dictionary, and the dictionary's valueChanged signal comes back through refreshKey to the
 * control, with m_refreshing breaking the loop. Window changes and notifications lead to
 * updateContent, which chooses the viewer, and to updateEffectsGui, which locks the controls while
 * the viewer is being set up. updateEnabling combines these states.
 */
#include "viewer/effectsController.h"

#include "document/readItemSourceGroupInterface.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/performBlock.h"
#include "ui/shellServices.h"
#include "ui/undoMenuCommands.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "viewer/effectsDictionary.h"
#include "viewer/tavoHudContentView.h"
#include "viewer/tavoHudPanel.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>
#include <utility>

namespace {

// Flag in a notification's user info; when true, the viewer is handled at once instead of after
// the delay.
const QString viewerWillResetKey = QStringLiteral("viewerWillReset");

enum controlKind { checkControl, sliderControl, colourControl };

// One control of the panel and the key it edits. Sliders hold integers: the stored value is the
// slider's value times scale.
struct binding {
    // Serves as dictionary key, object name and index into m_controls, so it must be unique in the
    // table.
    const char* key;
    int kind;
    const char* title;
    int minimum = 0;
    int maximum = 0;
    // With a scale of 0.05 the slider range 0 to 100 stands for 0 to 5, so position 30 is stored
    // as 1.5.
    double scale = 1;
    // Chooses the stored type: float when set, otherwise an int rounded from the scaled value.
    bool isFloat = false;
};

// The panel's rows, top to bottom; a slider sits beside the switch above it.
const QList<binding>& bindingTable()
{
    // The order matters to buildControls. A slider lands in the row of the last switch before it,
    // and the row of colour buttons is placed when colorizeLightestColor is reached, so that entry
    // has to stay the last colour.
    static const QList<binding> table {
        { "isAutoLevel", checkControl, QT_TRANSLATE_NOOP("effectsController", "Auto Level") },
        { "isSetBlackPointAsManually", checkControl, QT_TRANSLATE_NOOP("effectsController", "Manual black point") },
        { "blackPoint", sliderControl, nullptr, 0, 255, 1, false },
        { "isSetWhitePointAsManually", checkControl, QT_TRANSLATE_NOOP("effectsController", "Manual white point") },
        { "whitePoint", sliderControl, nullptr, 0, 255, 1, false },
        { "isBlur", checkControl, QT_TRANSLATE_NOOP("effectsController", "Blur") },
        { "isSharpen", checkControl, QT_TRANSLATE_NOOP("effectsController", "Sharpen") },
        { "coreSharpenBias", sliderControl, nullptr, 0, 100, 0.05, true },
        { "isUnsharpen", checkControl, QT_TRANSLATE_NOOP("effectsController", "Unsharp Mask") },
        { "unsharpenBias", sliderControl, nullptr, 1, 20, 1, false },
        { "isGrayscale", checkControl, QT_TRANSLATE_NOOP("effectsController", "Grayscale") },
        { "isInvertColor", checkControl, QT_TRANSLATE_NOOP("effectsController", "Invert Color") },
        { "isColorize", checkControl, QT_TRANSLATE_NOOP("effectsController", "Colorize") },
        // The stored switch makes colorize skip pages that already have colour.
        { "isColorizeAffectToColor", checkControl,
            QT_TRANSLATE_NOOP("effectsController", "Leave colour pages uncoloured") },
        { "colorizeDarkestColor", colourControl, QT_TRANSLATE_NOOP("effectsController", "Darkest") },
        { "colorizeDarkColor", colourControl, QT_TRANSLATE_NOOP("effectsController", "Dark") },
        { "colorizeLightColor", colourControl, QT_TRANSLATE_NOOP("effectsController", "Light") },
        { "colorizeLightestColor", colourControl, QT_TRANSLATE_NOOP("effectsController", "Lightest") },
        { "isSpreadPageShadow", checkControl, QT_TRANSLATE_NOOP("effectsController", "Shadow in spread pages") },
        { "spreadPageShadowWidth", sliderControl, nullptr, 0, 50, 0.01, true },
    };
    return table;
}

// These keys live in the viewer's dictionary, which covers the whole window; the other keys belong
// to the item's dictionary.
bool isWholeWindowKey(const QString& key)
{
    return key == QLatin1String("isSpreadPageShadow") || key == QLatin1String("spreadPageShadowWidth");
}

struct buttonEntry {
    const char* name;
    const char* title;
    void (effectsController::*action)();
};

const QList<buttonEntry>& buttonTable()
{
    static const QList<buttonEntry> table {
        { "resetColorizeColor", QT_TRANSLATE_NOOP("effectsController", "Reset Colours"),
            &effectsController::resetColorizeColor },
        { "restoreToDefault", QT_TRANSLATE_NOOP("effectsController", "Restore to Default"),
            &effectsController::restoreToDefault },
        { "saveAsDefault", QT_TRANSLATE_NOOP("effectsController", "Save as Default"),
            &effectsController::saveAsDefault },
        { "initialize", QT_TRANSLATE_NOOP("effectsController", "Initialize…"), &effectsController::initialize },
    };
    return table;
}

// The style sheet shows the colour without its alpha, since name() gives #rrggbb. The property
// keeps the full colour for reading back.
void showColour(QWidget* button, const QColor& colour)
{
    button->setStyleSheet(QStringLiteral("background-color: %1; min-width: 28px;").arg(colour.name()));
    button->setProperty("colour", colour);
}

} // namespace

viewerController* effectsController::currentViewer() const { return m_currentViewer.data(); }

// The steps depend on each other: the controls must exist before updateContent fills them, and the
// observers are registered before that first update. The closing calls pick up a viewer that is
// already in the main window without waiting for a change.
effectsController::effectsController(
    QObject* parent, std::shared_ptr<platform::Clock> clock, platform::WindowOrder* order)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_order(order ? order : &platform::WindowOrder::shared())
    , m_disableDelay({}, disableDelaySeconds, m_clock)
{
    m_panel = new tavoHudPanel(QString::fromLatin1(tavoHudPanel::effectsPanelName));
    m_panel->setWindowTitle(tr("Effects"));
    // updateContent reads this same property from a viewer window to find its controller.
    m_panel->setProperty(responderChain::controllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    m_panel->setWillClose([this] { windowWillClose(); });
    // A cancelled dialog returns an invalid colour, which chooseColour takes as no change.
    m_chooseColor
        = [this](const QColor& current) { return QColorDialog::getColor(current, m_panel, tr("Colorize Colour")); };
    buildControls();

    // The menu bar belongs to the viewer windows: the panel takes Undo and Redo itself.
    addUndoShortcuts(m_panel, this, [this](const QString& name, QAction* action) { performAction(name, action); });

    m_disableDelay.setAction([this] { disableEffectsGui(); });
    // A block queued for the main thread can outlive the controller even after the observer is
    // removed, so each block checks this guarded pointer before using it.
    QPointer<effectsController> self(this);
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Both may be posted from worker queues: the reaction hops to the main thread.
    m_observations.append(center.addObserver(
        QStringLiteral("viewerStatusIsChanged"), nullptr, [self](const platform::Notification& note) {
            const QVariantMap userInfo = note.userInfo();
            performBlock::inMainThreadBlock([self, userInfo] {
                if (self)
                    self->updateContentWithDelay(userInfo);
            });
        }));
    m_observations.append(
        center.addObserver(QStringLiteral("checkupViewerStatus"), nullptr, [self](const platform::Notification&) {
            performBlock::inMainThreadBlock([self] {
                if (self)
                    self->updateEffectsGui();
            });
        }));
    if (m_order)
        connect(m_order, &platform::WindowOrder::mainWindowChanged, this, [this] { updateContentWithDelay({}); });
    m_panel->adjustSize();
    m_panel->awakeFromNib();
    updateContent();
    updateEffectsGui();
}

effectsController::~effectsController()
{
    // Observers and connections go first, so that no callback reaches the controller while the
    // panel is being deleted.
    for (platform::NotificationCenter::Token token : std::as_const(m_observations))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    for (const QMetaObject::Connection& connection : std::as_const(m_bindings))
        disconnect(connection);
    // The panel was created without a parent, so the controller deletes it.
    delete m_panel;
}

QWidget* effectsController::window() const
{
    return m_panel;
}

// Lays the table out in a grid: switches in column 0, sliders in column 1, pipettes in column 2.
// Colour buttons share one row, and the action buttons close the panel.
void effectsController::buildControls()
{
    auto* outer = new QVBoxLayout(m_panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new tavoHudContentView;
    outer->addWidget(content);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(10, 8, 10, 8);
    // Starts at -1 because each new row increments it first; the first switch gets row 0.
    int row = -1;
    auto* colours = new QHBoxLayout;
    for (const binding& entry : bindingTable()) {
        const QString key = QString::fromLatin1(entry.key);
        switch (entry.kind) {
        case checkControl: {
            auto* box = new QCheckBox(tr(entry.title));
            box->setObjectName(key);
            // toggled also fires when refreshKey sets the box, and write ignores those calls.
            connect(box, &QCheckBox::toggled, this, [this, key](bool on) { write(key, on); });
            grid->addWidget(box, ++row, 0);
            m_controls.insert(key, box);
            break;
        }
        case sliderControl: {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName(key);
            // Set before the signal is connected, because a minimum of 1 moves a new slider from 0
            // to 1 and would emit valueChanged.
            slider->setRange(entry.minimum, entry.maximum);
            slider->setMinimumWidth(140);
            const double scale = entry.scale;
            const bool isFloat = entry.isFloat;
            connect(slider, &QSlider::valueChanged, this, [this, key, scale, isFloat](int value) {
                write(key, isFloat ? QVariant(float(value * scale)) : QVariant(int(std::lround(value * scale))));
            });
            // The row is not advanced: blackPoint, for example, joins its manual switch in row 1.
            grid->addWidget(slider, row, 1);
            m_controls.insert(key, slider);
            break;
        }
        case colourControl: {
            auto* button = new QPushButton;
            button->setObjectName(key);
            button->setToolTip(tr(entry.title));
            button->setAccessibleName(tr(entry.title));
            connect(button, &QPushButton::clicked, this, [this, key] { chooseColour(key); });
            colours->addWidget(button);
            m_controls.insert(key, button);
            if (key == QLatin1String("colorizeLightestColor"))
                grid->addLayout(colours, ++row, 0, 1, 2);
            break;
        }
        }
    }
    // The pipettes pick the point from a click into the page.
    for (auto [pipette, key, title] : { std::tuple { &m_blackPipette, "isSetBlackPointAsManually", "Pick Black" },
             std::tuple { &m_whitePipette, "isSetWhitePointAsManually", "Pick White" } }) {
        auto* button = new QToolButton;
        button->setText(tr(title));
        // Taken from the untranslated title, so "Pick Black" becomes "PickBlack" in every
        // language.
        button->setObjectName(QString::fromLatin1(title).remove(QLatin1Char(' ')));
        button->setCheckable(true);
        *pipette = button;
        // Looks up the row of the matching manual switch, so the pipette stays beside it when the
        // table changes. The switch must already be in the grid.
        QWidget* box = m_controls.value(QString::fromLatin1(key));
        const int at = grid->indexOf(box);
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(at, &r, &c, &rs, &cs);
        grid->addWidget(button, r, 2);
    }
    // Uses clicked and not toggled, so that setChecked in updateEnabling is not taken for a
    // command. The refresh afterwards shows the state that the viewer reports, which may differ
    // from the click.
    connect(m_blackPipette, &QToolButton::clicked, this, [this](bool on) {
        if (m_currentViewer)
            m_currentViewer->setIsProgressSelectBlackPoint(on);
        refreshAll();
    });
    connect(m_whitePipette, &QToolButton::clicked, this, [this](bool on) {
        if (m_currentViewer)
            m_currentViewer->setIsProgressSelectWhitePoint(on);
        refreshAll();
    });
    auto* buttons = new QHBoxLayout;
    for (const buttonEntry& entry : buttonTable()) {
        auto* button = new QPushButton(tr(entry.title));
        button->setObjectName(QString::fromLatin1(entry.name));
        const auto action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        buttons->addWidget(button);
        m_buttons.append(button);
    }
    grid->addLayout(buttons, ++row, 0, 1, 3);
}

QMessageBox* effectsController::confirmation() const
{
    return m_confirmation;
}

QAbstractButton* effectsController::blackPipette() const
{
    return m_blackPipette;
}

QAbstractButton* effectsController::whitePipette() const
{
    return m_whitePipette;
}

QAbstractButton* effectsController::buttonNamed(const QString& objectName) const
{
    // Searches the action buttons of the bottom row; the pipettes and colour buttons are not in
    // this list.
    for (QAbstractButton* button : m_buttons) {
        if (button->objectName() == objectName)
            return button;
    }
    return nullptr;
}

// ---- following the main window ----

void effectsController::updateContentWithDelay(const QVariantMap& userInfo)
{
    // A reset is handled within this call, so the panel does not go on following the viewer during
    // the delay.
    if (userInfo.value(viewerWillResetKey).toBool()) {
        updateContent(userInfo);
        return;
    }
    QPointer<effectsController> self(this);
    // Each call starts its own timer and none is cancelled. That does no harm, since updateContent
    // looks up the main window when the timer fires and repeated runs settle on the same viewer.
    m_clock->startTimer(qint64(statusDelaySeconds * 1000), [self, userInfo] {
        if (self)
            self->updateContent(userInfo);
    });
}

// Follows the viewer of the main window, or none if the main window is of another type. A
// different viewer is adopted; the one already followed is refreshed, or let go when the reset
// flag is set.
void effectsController::updateContent(const QVariantMap& userInfo)
{
    const bool reset = userInfo.value(viewerWillResetKey).toBool();
    QWidget* main = m_order ? m_order->mainWindow() : nullptr;
    viewerController* candidate = nullptr;
    if (qobject_cast<tavoViewerWindow*>(main))
        candidate
            = qobject_cast<viewerController*>(main->property(responderChain::controllerProperty).value<QObject*>());
    if (candidate) {
        if (candidate != m_currentViewer) {
            setCurrentViewer(candidate);
        } else if (reset) {
            // Returning here is enough, because setCurrentViewer has already cleared the button
            // state and refreshed the controls.
            setCurrentViewer(nullptr);
            return;
        }
        updateEffectsGui();
        const std::shared_ptr<readItemSourceGroupInterface> group = candidate->readGroup();
        // The action buttons need a group with at least one item, independently of the lock that
        // updateEffectsGui puts on the controls.
        m_canEnableButton = group && group->numberOfItems() > 0;
    } else {
        setCurrentViewer(nullptr);
    }
    // With the action buttons unavailable, no control of the panel should keep the keyboard focus.
    if (!m_canEnableButton && m_panel && m_panel->focusWidget())
        m_panel->focusWidget()->clearFocus();
    updateEnabling();
}

void effectsController::updateStatusWithResetViewer(viewerControllerInterface* viewer)
{
    // The interface pointer is cast to QObject so that both sides compare as the same object. The
    // last test keeps a failed cast, which gives null, from matching an absent viewer.
    if (viewer && dynamic_cast<QObject*>(viewer) == m_currentViewer.data() && m_currentViewer)
        setCurrentViewer(nullptr);
}

void effectsController::setCurrentViewer(viewerController* viewer)
{
    // A null viewer still goes on while bindings remain. When the followed viewer is destroyed,
    // m_currentViewer can already read null, yet its connections have to be dropped and the
    // controls reset.
    if (viewer == m_currentViewer && (viewer || m_bindings.isEmpty()))
        return;
    m_currentViewer = viewer;
    if (!viewer)
        m_canEnableButton = false;
    rebind();
}

// Drops the connections to the former viewer before making new ones; otherwise its changes would
// go on refreshing controls that now show another viewer. Either dictionary may be null and is
// then skipped.
void effectsController::rebind()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_bindings))
        disconnect(connection);
    m_bindings.clear();
    if (m_currentViewer) {
        for (effectsDictionary* dict :
            { m_currentViewer->viewerEffectsDictionary(), m_currentViewer->itemEffectsDictionary() }) {
            if (dict)
                m_bindings.append(connect(
                    dict, &effectsDictionary::valueChanged, this, [this](const QString& key) { refreshKey(key); }));
        }
        // Clears the panel as soon as the viewer dies, without waiting for a window change.
        m_bindings.append(connect(m_currentViewer, &QObject::destroyed, this, [this] { setCurrentViewer(nullptr); }));
    }
    refreshAll();
}

// Returns null without a viewer, or when the viewer lacks that kind of effects. Callers rely on
// this: write drops the value, refreshKey shows a default and updateEnabling disables the control.
effectsDictionary* effectsController::dictionaryOf(const QString& key) const
{
    if (!m_currentViewer)
        return nullptr;
    const bool whole = isWholeWindowKey(key);
    if (whole ? !m_currentViewer->hasViewerEffects() : !m_currentViewer->hasItemEffects())
        return nullptr;
    return whole ? m_currentViewer->viewerEffectsDictionary() : m_currentViewer->itemEffectsDictionary();
}

void effectsController::refreshKey(const QString& key)
{
    QWidget* control = m_controls.value(key);
    // A dictionary can report keys that have no control here.
    if (!control)
        return;
    const effectsDictionary* dict = dictionaryOf(key);
    const QVariant value = dict ? dict->value(key) : QVariant();
    // The old flag is saved and restored, not simply cleared, so a nested refresh does not lift
    // the guard of the outer one.
    const bool wasRefreshing = std::exchange(m_refreshing, true);
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // A value of another type, such as the number 1, leaves the box unchecked.
        box->setChecked(value.typeId() == QMetaType::Bool && value.toBool());
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        for (const binding& entry : bindingTable()) {
            if (key == QLatin1String(entry.key)) {
                bool ok = false;
                const double number = value.toDouble(&ok);
                // Reverses the scale used for writing: 1.5 divided by 0.05 gives position 30. A
                // missing, non-numeric or non-finite value shows the minimum, and setValue clamps
                // the rest to the slider's range.
                slider->setValue(ok && std::isfinite(number) ? int(std::lround(number / entry.scale)) : entry.minimum);
            }
        }
    } else {
        const QColor fallback(Qt::gray);
        showColour(control, platform::colorFromArchivedData(value.toByteArray()).value_or(fallback));
    }
    m_refreshing = wasRefreshing;
    // The pipettes depend on the values of switches, so a changed value can also change what is
    // enabled.
    updateEnabling();
}

void effectsController::refreshAll()
{
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        refreshKey(it.key());
    updateEnabling();
}

// Two separate conditions apply. The controls need an unlocked panel and a dictionary for their
// key, while the action buttons need m_canEnableButton; a viewer being set up therefore locks the
// first group and not the second.
void effectsController::updateEnabling()
{
    const bool effectsOn = m_currentViewer && m_canEnableEffectsGui;
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        it.value()->setEnabled(effectsOn && dictionaryOf(it.key()) != nullptr);
    for (QAbstractButton* button : std::as_const(m_buttons))
        button->setEnabled(m_currentViewer && m_canEnableButton);
    // A pipette needs auto level and its own manual switch. With auto level and the manual black
    // point on but the manual white point off, the black pipette alone is enabled.
    const auto pipetteOn = [&](const char* manualKey) {
        const effectsDictionary* dict = dictionaryOf(QString::fromLatin1(manualKey));
        return effectsOn && dict && dict->boolValue(QStringLiteral("isAutoLevel"))
            && dict->boolValue(QString::fromLatin1(manualKey));
    };
    if (m_blackPipette) {
        m_blackPipette->setEnabled(pipetteOn("isSetBlackPointAsManually"));
        m_blackPipette->setChecked(m_currentViewer && m_currentViewer->isProgressSelectBlackPoint());
    }
    if (m_whitePipette) {
        m_whitePipette->setEnabled(pipetteOn("isSetWhitePointAsManually"));
        m_whitePipette->setChecked(m_currentViewer && m_currentViewer->isProgressSelectWhitePoint());
    }
}

void effectsController::write(const QString& key, const QVariant& value)
{
    // Showing a value must not store it again: 1.52 at a scale of 0.05 shows as position 30 and
    // would be written back as 1.5.
    if (m_refreshing)
        return;
    if (effectsDictionary* dict = dictionaryOf(key))
        dict->setValue(key, value);
}

void effectsController::chooseColour(const QString& key)
{
    effectsDictionary* dict = dictionaryOf(key);
    if (!dict || !m_chooseColor)
        return;
    // A missing or unreadable colour starts the dialog at gray, the same fallback that refreshKey
    // shows.
    const QColor current = platform::colorFromArchivedData(dict->value(key).toByteArray()).value_or(QColor(Qt::gray));
    const QColor chosen = m_chooseColor(current);
    // The dialog runs its own loop: the viewer may have gone meanwhile.
    if (chosen.isValid() && (dict = dictionaryOf(key)))
        dict->setValue(key, platform::archivedColor(chosen, platform::archivedColorDeviceRGB));
}

// ---- set-up of the viewer's display ----

void effectsController::updateEffectsGui()
{
    if (!m_currentViewer)
        return;
    const std::shared_ptr<readItemSourceGroupInterface> group = m_currentViewer->readGroup();
    // Locking waits for the delay while unlocking is immediate, so a set-up that ends within the
    // delay never makes the controls flicker.
    if (group && group->isProgressSetViewer())
        disableEffectsGuiWithDelay();
    else
        enableEffectsGui();
}

void effectsController::disableEffectsGuiWithDelay()
{
    m_disableDelay.restart();
}

void effectsController::disableEffectsGui()
{
    m_canEnableEffectsGui = false;
    updateEnabling();
}

void effectsController::enableEffectsGui()
{
    // A pending delay must be cancelled, or it would lock the controls again after the set-up has
    // ended.
    m_disableDelay.cancel();
    m_canEnableEffectsGui = true;
    updateEnabling();
}

// ---- buttons ----

void effectsController::resetColorizeColor()
{
    // The controls are not refreshed here; changes to the dictionaries reach them through the
    // valueChanged bindings.
    if (m_currentViewer)
        m_currentViewer->resetColorizeColor();
}

void effectsController::saveAsDefault()
{
    if (m_currentViewer)
        m_currentViewer->saveCurrentAsDefaultEffects(nullptr);
}

void effectsController::restoreToDefault()
{
    if (m_currentViewer)
        m_currentViewer->restoreToDefaultEffects(nullptr);
}

void effectsController::initialize()
{
    // One confirmation at a time: a second click while the box is open does nothing.
    if (!m_currentViewer || m_confirmation)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Do you want initialize effects setting?"),
        tr("Do you want initialize effects setting?"), QMessageBox::NoButton, m_panel);
    box->setInformativeText(tr("All effects setting will be initialized."));
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Return confirms and Escape cancels.
    box->setDefaultButton(ok);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself when closed, so m_confirmation is cleared on finished to avoid a
    // stale pointer and to let the question be asked again.
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    connect(box, &QMessageBox::finished, this, [this] { m_confirmation = nullptr; });
    connect(box, &QMessageBox::buttonClicked, this, [this, ok](QAbstractButton* clicked) {
        // The box does not block, so the viewer may have changed since it opened. The one followed
        // at the moment of the click is initialised, if there is one.
        if (clicked == ok && m_currentViewer)
            m_currentViewer->initializeEffects(nullptr);
    });
    QApplication::beep();
    box->open();
}

// ---- undo, closing ----

platform::UndoManager* effectsController::windowWillReturnUndoManager() const
{
    // The panel has no undo history of its own: Undo and Redo in it act on the viewer's history,
    // and the result is null without a viewer.
    return m_currentViewer ? m_currentViewer->undoManager() : nullptr;
}

bool effectsController::respondsToAction(const QString& name) const
{
    return isUndoMenuAction(name);
}

void effectsController::performAction(const QString& name, QAction*)
{
    // The manager is looked up on each call, so the action follows a change of viewer.
    performUndoMenuAction(name, windowWillReturnUndoManager());
}

bool effectsController::validateMenuItem(QAction* item)
{
    return validateUndoMenuItem(item, windowWillReturnUndoManager());
}

void effectsController::windowWillClose()
{
    // Without a delegate, closing the panel has no further effect.
    if (shellServices* delegate = shellServices::shared())
        delegate->checkExit(m_panel);
}
