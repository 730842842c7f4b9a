// Image effects: the whole-window and page effect dictionaries, their reactions, the coalesced
// re-making of the effected pages, undo of effect switches and the picking of auto-level points.
#include "viewer/viewerController.h"

#include "document/ReadItem.h"
#include "document/imaging/effectKernels.h"
#include "document/imaging/imageEffects.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"
#include "viewer/effectUndoTitles.h"
#include "viewer/effectsDictionary.h"
#include "viewer/settingsRepeatFilter.h"

#include <QAction>
#include <QCursor>
#include <QMetaType>

#include <algorithm>
#include <cmath>

namespace {

// Keeps two effect dictionaries, one for the spread shadow and one for the page effects, and turns
// changes of their values into redrawing, re-making, undo entries and history. A toggle just
// writes a value: the valueChanged signal publishes a checked copy of the page effects and hands
// the key to the repeat filter, and effectDidChange decides what a key leads to. Page effects pass
// through a coalescer to updateEffects, and didFinishUpdatePreloadData ends that round.
// setupEffects must run before a dictionary is filled. m_canUndo is held false during restores, so
// that a restore makes one undo entry.
constexpr double effectsDelaySeconds = 0.1;
// Time for which undo entries stay switched off after a restore; enableUndoAfterRestore uses it.
constexpr qint64 undoBackAfterRestoreMs = 50;

// Bounds of the numbers a stored (user-writable) dictionary may carry to the effect kernels.
constexpr int lowestLevel = 0;
constexpr int highestLevel = 255;
// Both bias ranges are symmetric around 0, so a negative bias is valid input.
constexpr double lowestSharpenBias = -effectKernels::maximumSharpenIntensity;
constexpr double highestSharpenBias = effectKernels::maximumSharpenIntensity;
constexpr int lowestUnsharpenBias = -effectKernels::maximumUnsharpenBias;
constexpr int highestUnsharpenBias = effectKernels::maximumUnsharpenBias;
constexpr double lowestShadowWidth = 0.0;
constexpr double highestShadowWidth = 0.5;
// Serves both as the fallback of spreadPageShadowWidth and as the value initializeEffects writes,
// so the two agree.
constexpr double defaultShadowWidth = 0.05;

// effectDidChange answers these keys with a page view update and no re-making of pages. A key
// added here also needs a line in restoreViewerEffects, or a restore would skip it.
const QStringList& viewerEffectKeys()
{
    static const QStringList keys { QStringLiteral("isSpreadPageShadow"), QStringLiteral("spreadPageShadowWidth") };
    return keys;
}

// Switches whose change re-makes the pages, registers an undo entry and saves the history.
const QStringList& switchKeys()
{
    // The two bias keys hold numbers yet take the same path as the switches.
    // isColorizeAffectToColor is kept out because effectDidChange acts on it only while isColorize
    // is on; blackPoint and whitePoint likewise count only while they are set by hand.
    static const QStringList keys { QStringLiteral("isAutoLevel"), QStringLiteral("isSetBlackPointAsManually"),
        QStringLiteral("isSetWhitePointAsManually"), QStringLiteral("isSharpen"), QStringLiteral("isUnsharpen"),
        QStringLiteral("coreSharpenBias"), QStringLiteral("unsharpenBias"), QStringLiteral("isGrayscale"),
        QStringLiteral("isColorize"), QStringLiteral("isBlur"), QStringLiteral("isInvertColor") };
    return keys;
}

// Pairs a dictionary key with its colour components. The key is a plain literal, which lets the
// table be constexpr, and it is wrapped in QLatin1String where it is compared or written.
struct colourKey {
    const char* key;
    platform::ArchivedColorComponents colour;
};

// The colorize colours, darkest first, with their registered colours.
constexpr colourKey colourKeys[] = {
    { "colorizeDarkestColor", { 0.098, 0.238, 0.418, 1 } },
    { "colorizeDarkColor", { 0.695, 0.258, 0.434, 1 } },
    { "colorizeLightColor", { 0.883, 0.5, 0.449, 1 } },
    { "colorizeLightestColor", { 0.965, 0.781, 0.609, 1 } },
};

// A colour added to the table is recognised here at once, but restoreItemEffects names its colour
// keys itself and has to be extended by hand.
bool isColourKey(const QString& key)
{
    return std::any_of(std::begin(colourKeys), std::end(colourKeys),
        [&](const colourKey& colour) { return key == QLatin1String(colour.key); });
}

// Keys a page dictionary is completed with when it lacks them.
QVariantMap completedItemEffects(QVariantMap effects)
{
    // Only missing keys are filled in, so a stored value wins even when it is odd;
    // checkedItemEffects deals with that later. A map with just whitePoint 240 keeps the 240 and
    // gains coreSharpenBias 0.5, unsharpenBias 1, blackPoint 0 and the false switches. The biases
    // and isInvertColor have the same fallbacks in restoreItemEffects, so both places must change
    // together.
    const std::pair<const char*, QVariant> defaults[] = {
        { "coreSharpenBias", QVariant(0.5f) },
        { "unsharpenBias", QVariant(1) },
        { "isSetBlackPointAsManually", QVariant(false) },
        { "blackPoint", QVariant(0) },
        { "isSetWhitePointAsManually", QVariant(false) },
        { "whitePoint", QVariant(0) },
        { "isInvertColor", QVariant(false) },
    };
    for (const auto& [key, value] : defaults) {
        if (!effects.contains(QLatin1String(key)))
            effects.insert(QLatin1String(key), value);
    }
    return effects;
}

// A bool or a numeric string does not count as a number, since only the listed type ids pass. NaN
// and infinity are refused too: std::clamp lets NaN through, and rounding it to an int has no
// defined result.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}

// The checked form of a page dictionary, as the workers get it: a value of the wrong type reads as
// absent (NO or 0), numbers are clamped to what the kernels take, an unreadable colour is left out
// so that its registered colour is used.
QVariantMap checkedItemEffects(const QVariantMap& effects)
{
    // Builds a new map from the keys it knows, so a key that fits none of the branches is dropped.
    // The live dictionary keeps its raw values, and the callers ask for a fresh checked copy when
    // they need one.
    QVariantMap checked;
    for (auto it = effects.cbegin(); it != effects.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (key.startsWith(QLatin1String("is"))) {
            // The type is tested as well as the value because QVariant would turn the int 1 or the
            // string "yes" into true; here both read as false.
            checked.insert(key, value.typeId() == QMetaType::Bool && value.toBool());
        } else if (key == QLatin1String("blackPoint") || key == QLatin1String("whitePoint")) {
            // Examples: 300 becomes 255, -5 becomes 0, 12.6 becomes 13 and a string becomes 0.
            checked.insert(key,
                isNumber(value) ? qRound(std::clamp(value.toDouble(), double(lowestLevel), double(highestLevel))) : 0);
        } else if (key == QLatin1String("coreSharpenBias")) {
            checked.insert(key,
                isNumber(value) ? float(std::clamp(value.toDouble(), lowestSharpenBias, highestSharpenBias)) : 0.0f);
        } else if (key == QLatin1String("unsharpenBias")) {
            // The first clamp, to plus or minus 1e9, brings the double into the range of int,
            // because rounding a larger one is undefined. The second applies the real bounds to
            // the integer, so a stored 1e20 ends no higher than highestUnsharpenBias.
            checked.insert(key,
                isNumber(value) ? std::clamp(
                    qRound(std::clamp(value.toDouble(), -1e9, 1e9)), lowestUnsharpenBias, highestUnsharpenBias)
                                : 0);
        } else if (isColourKey(key)) {
            if (platform::colorComponentsFromArchivedData(value.toByteArray())
                && value.typeId() == QMetaType::QByteArray)
                checked.insert(key, value);
        }
    }
    return checked;
}

QVariantMap defaultsDictionary(const char* key)
{
    return platform::UserDefaults::standard().dictionaryForKey(QLatin1String(key));
}

} // namespace

// ---- Dictionaries ----

void viewerController::setupEffects()
{
    // Creating the dictionaries does not mark them as installed. m_hasViewerEffects and
    // m_hasItemEffects turn true in installEffects; until then the getters return empty maps and
    // the toggles do nothing.
    m_viewerEffects = new effectsDictionary(this);
    m_itemEffects = new effectsDictionary(this);
    // Both coalescers wait 0.1 seconds on the same clock, so a quick run of changes, such as a
    // slider being dragged, ends in one call and not in one per step.
    m_effectsDelay = std::make_unique<platform::Coalescer>(
        [this] { updateEffects(); }, effectsDelaySeconds, m_environment.timerClock);
    m_colorMapDelay = std::make_unique<platform::Coalescer>(
        [this] { updateCiColorMap(); }, effectsDelaySeconds, m_environment.timerClock);
    for (effectsDictionary* dict : { m_viewerEffects, m_itemEffects }) {
        connect(dict, &effectsDictionary::valueChanged, this, [this, dict](const QString& key) {
            // Publishing comes before the filter, so that whatever the filter sets off already
            // finds the new values in m_itemSettings. Viewer keys are not part of those settings
            // and skip this step.
            if (dict == m_itemEffects)
                publishItemSettings();
            if (m_repeatFilter)
                m_repeatFilter->receive(key);
        });
    }
}

// An empty map can mean not installed or installed without values; only the m_hasViewerEffects
// flag tells the two apart. itemEffects works the same way with its own flag.
QVariantMap viewerController::viewerEffects() const
{
    return m_viewerEffects && m_hasViewerEffects ? m_viewerEffects->values() : QVariantMap();
}

QVariantMap viewerController::itemEffects() const
{
    return m_itemEffects && m_hasItemEffects ? m_itemEffects->values() : QVariantMap();
}

// Replaces a whole dictionary at once, whereas the restore methods write key by key. The installed
// flag comes in by reference so that one body serves both dictionaries. Equal contents end the
// call without a status notice, but an empty map given the first time is still installed, because
// the flag is tested first.
void viewerController::installEffects(effectsDictionary* dict, bool& installed, const QVariantMap& effects, bool isItem)
{
    if (installed && dict->values() == effects)
        return;
    dict->resetValues(isItem ? completedItemEffects(effects) : effects);
    // The flag has to be set before publishItemSettings runs: itemEffects returns an empty map
    // while it is false, and the workers would get no effects.
    installed = true;
    if (isItem)
        publishItemSettings();
    postViewerStatusIsChanged(false);
}

// Fills whichever dictionary has no contents yet from the user defaults and returns whether both
// had contents before the call. hadBoth is read first, since the setters below change the answer.
bool viewerController::installDefaultEffects()
{
    const bool hadBoth = hasViewerEffects() && hasItemEffects();
    if (!hasViewerEffects())
        setViewerEffects(defaultsDictionary("viewerOnlyEffects"));
    if (!hasItemEffects())
        setItemEffects(defaultsDictionary("viewerItemEffects"));
    return hadBoth;
}

void viewerController::setViewerEffects(const QVariantMap& effects)
{
    installEffects(m_viewerEffects, m_hasViewerEffects, effects, false);
}

void viewerController::setItemEffects(const QVariantMap& effects)
{
    installEffects(m_itemEffects, m_hasItemEffects, effects, true);
}

namespace {

// A key missing from the source is removed from the target, so that nothing of the earlier state
// is left under it. Restoring a map without isBlur while isBlur is true drops isBlur.
void copyKey(effectsDictionary& into, const QVariantMap& from, const char* key)
{
    const QString name = QLatin1String(key);
    if (from.contains(name))
        into.setValue(name, from.value(name));
    else
        into.removeValue(name);
}

// For keys that completedItemEffects guarantees: they stay present even after a restore from a map
// that lacks them.
void copyKeyOr(effectsDictionary& into, const QVariantMap& from, const char* key, const QVariant& absent)
{
    const QString name = QLatin1String(key);
    into.setValue(name, from.contains(name) ? from.value(name) : absent);
}

} // namespace

// Returns with m_canUndo false, so the caller has to follow up with enableUndoAfterRestore. With
// nothing installed it leaves before touching the undo state.
void viewerController::restoreViewerEffects(const QVariantMap& effects)
{
    if (!m_hasViewerEffects)
        return;
    m_canUndo = false;
    copyKey(*m_viewerEffects, effects, "isSpreadPageShadow");
    copyKey(*m_viewerEffects, effects, "spreadPageShadowWidth");
}

// Follows the same undo rule as restoreViewerEffects. The lists name their keys one by one, so a
// key that is not listed keeps its present value through a restore, and a new effect must be added
// here to be restored.
void viewerController::restoreItemEffects(const QVariantMap& effects)
{
    if (!m_hasItemEffects)
        return;
    m_canUndo = false;
    effectsDictionary& dict = *m_itemEffects;
    for (const char* key : { "isAutoLevel", "isSetBlackPointAsManually", "blackPoint", "isSetWhitePointAsManually",
             "whitePoint", "isSharpen", "isUnsharpen" })
        copyKey(dict, effects, key);
    // Keys of an older auto level that no version reads any more.
    for (const char* key : { "autoLevelStrength", "autoLevelBlackPoint", "autoLevelWhitePoint" })
        dict.removeValue(QLatin1String(key));
    copyKeyOr(dict, effects, "coreSharpenBias", 0.5f);
    copyKeyOr(dict, effects, "unsharpenBias", 1);
    copyKeyOr(dict, effects, "isInvertColor", false);
    for (const char* key : { "isGrayscale", "isColorize", "isColorizeAffectToColor", "colorizeDarkestColor",
             "colorizeDarkColor", "colorizeLightColor", "colorizeLightestColor", "isBlur" })
        copyKey(dict, effects, key);
}

void viewerController::enableUndoAfterRestore()
{
    // Undo entries are taken again only after 50 ms, so reactions that arrive shortly after the
    // restore still find m_canUndo false and add no entries of their own. The weak pointer covers
    // a controller destroyed within that time.
    QPointer<viewerController> self(this);
    m_environment.timerClock->startTimer(undoBackAfterRestoreMs, [self] {
        if (self)
            self->m_canUndo = true;
    });
}

// ---- Toggles ----

void viewerController::toggleEffect(const QString& key, effectsDictionary* dict)
{
    // The flag is chosen by comparing pointers, so dict has to be one of the two members; another
    // pointer would be judged by m_hasItemEffects.
    const bool installed = dict == m_viewerEffects ? m_hasViewerEffects : m_hasItemEffects;
    if (!dict || !installed)
        return;
    dict->setValue(key, !dict->boolValue(key));
}

// Answers false while the dictionary is missing or not installed, so the menu check marks and the
// auto-level methods need no test of their own.
bool viewerController::isEffect(const QString& key, const effectsDictionary* dict) const
{
    const bool installed = dict == m_viewerEffects ? m_hasViewerEffects : m_hasItemEffects;
    return dict && installed && dict->boolValue(key);
}

// The one toggle that writes to m_viewerEffects, so its change updates the page view and does not
// re-make the pages.
void viewerController::toggleSpreadPageShadow(QObject*)
{
    toggleEffect(QStringLiteral("isSpreadPageShadow"), m_viewerEffects);
}

// Like the page toggles below it, this flips a key from switchKeys, so the delayed re-make, the
// undo entry and the saved history all follow from effectDidChange.
void viewerController::toggleAutoLevel(QObject*)
{
    toggleEffect(QStringLiteral("isAutoLevel"), m_itemEffects);
}

void viewerController::toggleBlur(QObject*)
{
    toggleEffect(QStringLiteral("isBlur"), m_itemEffects);
}

void viewerController::toggleSharpen(QObject*)
{
    toggleEffect(QStringLiteral("isSharpen"), m_itemEffects);
}

void viewerController::toggleUnsharpenMask(QObject*)
{
    toggleEffect(QStringLiteral("isUnsharpen"), m_itemEffects);
}

void viewerController::toggleGrayscale(QObject*)
{
    toggleEffect(QStringLiteral("isGrayscale"), m_itemEffects);
}

void viewerController::toggleInvertColor(QObject*)
{
    toggleEffect(QStringLiteral("isInvertColor"), m_itemEffects);
}

void viewerController::toggleColorize(QObject*)
{
    toggleEffect(QStringLiteral("isColorize"), m_itemEffects);
}

// ---- Defaults ----

void viewerController::initializeEffects(QObject*)
{
    // Goes back to fixed values, not to the stored defaults, and then makes them the stored
    // defaults. Both dictionaries are required because both are saved at the end; one without
    // contents would be stored as an empty map.
    if (!m_hasViewerEffects || !m_hasItemEffects)
        return;
    m_viewerEffects->setValue(QStringLiteral("isSpreadPageShadow"), false);
    m_viewerEffects->setValue(QStringLiteral("spreadPageShadowWidth"), float(defaultShadowWidth));
    const std::pair<const char*, QVariant> initial[] = {
        { "isAutoLevel", false },
        { "isSetBlackPointAsManually", false },
        { "blackPoint", 0 },
        { "isSetWhitePointAsManually", false },
        { "whitePoint", 0 },
        { "isBlur", false },
        { "isSharpen", false },
        { "isUnsharpen", false },
        { "coreSharpenBias", 0.5f },
        { "unsharpenBias", 1 },
        { "isGrayscale", false },
        { "isColorize", false },
        // Initialising leaves colour pages alone, unlike the registered default.
        { "isColorizeAffectToColor", false },
        { "isInvertColor", false },
    };
    for (const auto& [key, value] : initial)
        m_itemEffects->setValue(QLatin1String(key), value);
    // The colours must be written before the two setObject calls, which store the dictionaries as
    // they stand at that moment.
    resetColorizeColor();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setObject(viewerEffects(), QStringLiteral("viewerOnlyEffects"));
    defaults.setObject(itemEffects(), QStringLiteral("viewerItemEffects"));
}

// Applies the stored defaults and registers one undo entry carrying the previous state. It forms a
// pair with revertToLastEffects: each registers the other, so undo and redo can alternate. A redo
// reads the defaults anew, so defaults saved in between are the ones it applies.
void viewerController::restoreToDefaultEffects(QObject*)
{
    if (!m_hasViewerEffects && !m_hasItemEffects)
        return;
    m_canUndo = false;
    // Taken before the restores overwrite the values. Index 0 is the viewer map and index 1 the
    // page map, the order in which revertToLastEffects reads them.
    const QVariantList last { viewerEffects(), itemEffects() };
    restoreViewerEffects(defaultsDictionary("viewerOnlyEffects"));
    restoreItemEffects(defaultsDictionary("viewerItemEffects"));
    if (platform::UndoManager* undo = undoManager()) {
        QPointer<viewerController> self(this);
        undo->registerUndo(this, [self, last] {
            if (self)
                self->revertToLastEffects(last);
        });
        undo->setActionName(effectUndoTitles::undoStringOfEffect(QStringLiteral("restoreToDefault"), this));
    }
    enableUndoAfterRestore();
}

void viewerController::revertToLastEffects(const QVariantList& last)
{
    // A list that is too short is refused before m_canUndo is touched, so undo is not left
    // switched off.
    if (last.size() < 2)
        return;
    m_canUndo = false;
    restoreViewerEffects(last.at(0).toMap());
    restoreItemEffects(last.at(1).toMap());
    if (platform::UndoManager* undo = undoManager()) {
        QPointer<viewerController> self(this);
        // No state is captured for the way back, because restoreToDefaultEffects takes its own
        // snapshot before it applies the defaults.
        undo->registerUndo(this, [self] {
            if (self)
                self->restoreToDefaultEffects(nullptr);
        });
        undo->setActionName(effectUndoTitles::undoStringOfEffect(QStringLiteral("restoreToDefault"), this));
    }
    enableUndoAfterRestore();
}

// Stores both dictionaries under the keys that installDefaultEffects and restoreToDefaultEffects
// read. The raw values are stored, which is one reason why checkedItemEffects runs on the way to
// the workers.
void viewerController::saveCurrentAsDefaultEffects(QObject*)
{
    if (!m_hasViewerEffects || !m_hasItemEffects)
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setObject(viewerEffects(), QStringLiteral("viewerOnlyEffects"));
    defaults.setObject(itemEffects(), QStringLiteral("viewerItemEffects"));
}

// The four writes restart the same coalescers, so together they can end in one new colour map and,
// with isColorize on, one re-make.
void viewerController::resetColorizeColor()
{
    if (!m_hasItemEffects)
        return;
    for (const colourKey& colour : colourKeys)
        m_itemEffects->setValue(QLatin1String(colour.key),
            platform::archivedColorComponents(colour.colour, platform::archivedColorDeviceRGB));
}

// ---- Observation ----

bool viewerController::isEffectKey(const QString& key)
{
    // The set matches the branches of effectDidChange; a key added to one of them belongs in the
    // other too.
    return viewerEffectKeys().contains(key) || switchKeys().contains(key) || key == QLatin1String("blackPoint")
        || key == QLatin1String("whitePoint") || key == QLatin1String("isColorizeAffectToColor") || isColourKey(key);
}

// Chooses the reaction by key. Viewer keys update the page view; switches re-make the pages,
// register undo and save the history; points and colours re-make the pages only while the switch
// that uses them is on. A blackPoint going from 10 to 20 does nothing here while
// isSetBlackPointAsManually is false.
void viewerController::effectDidChange(const QString& key)
{
    if (viewerEffectKeys().contains(key)) {
        if (m_readGroup && hasPageView())
            m_pageViewCtr->updateWithResizeFrame(false);
        registerUndoToggleEffect(key, m_viewerEffects);
    } else if (switchKeys().contains(key)) {
        // Switching manual setting off also ends the picking of that point. Otherwise the cross
        // cursor would stay although updateAutoLevelPoint no longer accepts a level for it.
        if (key == QLatin1String("isSetBlackPointAsManually") && !m_itemEffects->boolValue(key))
            setIsProgressSelectBlackPoint(false);
        if (key == QLatin1String("isSetWhitePointAsManually") && !m_itemEffects->boolValue(key))
            setIsProgressSelectWhitePoint(false);
        updateEffectsWithDelay();
        registerUndoToggleEffect(key, m_itemEffects);
        saveCurrentStatusAsHistoryWithDelay();
    } else if (key == QLatin1String("blackPoint")) {
        if (m_itemEffects->boolValue(QStringLiteral("isSetBlackPointAsManually")))
            updateEffectsWithDelay();
    } else if (key == QLatin1String("whitePoint")) {
        if (m_itemEffects->boolValue(QStringLiteral("isSetWhitePointAsManually")))
            updateEffectsWithDelay();
    } else if (isColourKey(key)) {
        // The map is renewed even while isColorize is off, so that it is up to date when colorize
        // is switched on; the re-make waits for the switch.
        m_colorMapDelay->restart();
        if (m_itemEffects->boolValue(QStringLiteral("isColorize")))
            updateEffectsWithDelay();
    } else if (key == QLatin1String("isColorizeAffectToColor")) {
        if (m_itemEffects->boolValue(QStringLiteral("isColorize"))) {
            updateEffectsWithDelay();
            registerUndoToggleEffect(key, m_itemEffects);
        }
    }
}

// ---- Undo ----

void viewerController::registerUndoToggleEffect(const QString& key, effectsDictionary* target)
{
    // Runs after the value has changed, so for a switch the opposite of the present value is the
    // former one: with isBlur just turned on, the entry stores false. An empty title means that
    // the key gets no entry.
    if (!m_canUndo || !target)
        return;
    const QString title = effectUndoTitles::undoStringOfEffect(key, this);
    if (title.isEmpty())
        return;
    doRegisterUndoToggleEffect(key, !target->boolValue(key), title, target);
}

void viewerController::doRegisterUndoToggleEffect(
    const QString& key, const QVariant& value, const QString& title, effectsDictionary* target)
{
    platform::UndoManager* undo = undoManager();
    if (!undo || !target)
        return;
    // The entry holds the dictionary weakly and does nothing once it is gone. Its setValue is an
    // ordinary change and takes the same path as a toggle.
    QPointer<effectsDictionary> dict(target);
    undo->registerUndo(target, [dict, key, value] {
        if (dict)
            dict->setValue(key, value);
    });
    undo->setActionName(title);
}

// ---- Colour map and re-making ----

void viewerController::updateCiColorMap()
{
    // Cancelling first lets a direct call from updateEffects take the place of the waiting one, so
    // the map is not built twice.
    m_colorMapDelay->cancel();
    const QImage map = imageEffects::getMapImageWithDict(checkedItemEffects(itemEffects()));
    m_itemSettings->update([&](viewerItemSettings::values& values) { values.colorMap = map; });
}

std::shared_ptr<viewerItemSettings> viewerController::itemSettings() const
{
    return m_itemSettings;
}

void viewerController::publishItemSettings()
{
    // The values are gathered before the update, which leaves only assignments inside the function
    // passed to it.
    const QVariantMap effects = checkedItemEffects(itemEffects());
    const int trimming = m_trimmingMargin;
    const double tolerance = m_autoTrimTolerance;
    // The read group's remaking flag and the colour map have writers of their own.
    m_itemSettings->update([&](viewerItemSettings::values& values) {
        values.itemEffects = effects;
        values.trimmingMargin = trimming;
        values.autoTrimTolerance = tolerance;
    });
}

void viewerController::updateEffectsWithDelay()
{
    m_effectsDelay->restart();
}

void viewerController::updateEffects()
{
    // Starts a round of re-making that didFinishUpdatePreloadData ends, using the two m_was flags
    // stored below. Without a read group or a view it stops before it touches those flags.
    m_effectsDelay->cancel();
    if (!m_readGroup || !(hasPageView() || hasFlowView()))
        return;
    // A colour change still waiting for its map goes first, so that colorize uses the new colours.
    if (m_colorMapDelay->isPending() || m_itemSettings->current().colorMap.isNull())
        updateCiColorMap();
    // While an earlier re-make runs the loupe is already down and the animation paused by it: the
    // state to give back is the one found before the first.
    if (!m_isRemakingEffects) {
        // Example: the loupe is up when isBlur changes, so m_wasLoupe becomes true and the loupe
        // goes down. If isSharpen changes before the round ends, isLoupe is already false, and
        // storing that would lose the loupe for good.
        m_wasLoupe = isLoupe();
        m_wasPauseAnimationGif = isPauseAnimationGif();
    }
    m_isRemakingEffects = true;
    if (isLoupe())
        toggleLoupe(nullptr);
    if (!isPauseAnimationGif())
        pauseAnimationGif();
    m_readGroup->UpdateEffectedData();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Quick load with an image count of exactly 1 announces all thumbnails; other settings
    // announce just the current ones.
    const bool allThumbnails = defaults.boolForKey(QStringLiteral("isUsingQuickLoad"))
        && defaults.integerForKey(QStringLiteral("quickLoadImageCount")) == 1;
    platform::NotificationCenter::defaultCenter().post(
        allThumbnails ? QStringLiteral("remakingAllThumbnails") : QStringLiteral("remakingCurrentThumbnails"));
}

void viewerController::didFinishUpdatePreloadData()
{
    // Cleared first, so that a re-make started from here on stores the loupe and animation state
    // anew.
    m_isRemakingEffects = false;
    if (hasPageView())
        m_pageViewCtr->updateWithResizeFrame(true);
    if (hasFlowView())
        m_flowViewCtr->reload();
    if (!m_wasPauseAnimationGif)
        resumeAnimationGif();
    // toggleLoupe flips the state, so it is called only if the loupe was up before the round and
    // is down now; a loupe raised in the meantime would otherwise be closed.
    if (m_wasLoupe && !isLoupe())
        toggleLoupe(nullptr);
    updateBlackAndWhitePoint();
    updateLoupe(nullptr);
}

bool viewerController::isSpreadPageShadow() const
{
    return isEffect(QStringLiteral("isSpreadPageShadow"), m_viewerEffects);
}

// Does not rely on the stored value: 0.8 is brought down to 0.5, a negative width up to 0, and a
// missing value or a string gives 0.05.
float viewerController::spreadPageShadowWidth() const
{
    const QVariant value
        = m_viewerEffects ? m_viewerEffects->value(QStringLiteral("spreadPageShadowWidth")) : QVariant();
    if (!isNumber(value))
        return float(defaultShadowWidth);
    return float(std::clamp(value.toDouble(), lowestShadowWidth, highestShadowWidth));
}

// ---- Black and white point ----

void viewerController::setIsProgressSelectBlackPoint(bool value)
{
    // Picking black and picking white exclude each other. Calling the other setter with false
    // cannot recurse, because each setter calls its counterpart only when its own value is true.
    // An unchanged value returns early and leaves window and cursor alone.
    if (value == m_isProgressSelectBlackPoint)
        return;
    if (value) {
        setIsProgressSelectWhitePoint(false);
        if (QWidget* own = window()) {
            own->raise();
            own->activateWindow();
        }
    }
    m_isProgressSelectBlackPoint = value;
    if (tavoMainView* view = mainView()) {
        // Asked after the member has its new value, so that the cursor follows the new state and
        // not the one just left.
        if (isProgressSelectingPoint())
            view->setCursor(Qt::CrossCursor);
        else
            view->unsetCursor();
    }
}

void viewerController::setIsProgressSelectWhitePoint(bool value)
{
    if (value == m_isProgressSelectWhitePoint)
        return;
    if (value) {
        setIsProgressSelectBlackPoint(false);
        if (QWidget* own = window()) {
            own->raise();
            own->activateWindow();
        }
    }
    m_isProgressSelectWhitePoint = value;
    if (tavoMainView* view = mainView()) {
        if (isProgressSelectingPoint())
            view->setCursor(Qt::CrossCursor);
        else
            view->unsetCursor();
    }
}

// Writes a picked level to the point being selected, provided that auto level and the manual
// switch of that point are on and black stays strictly below white. With whitePoint 200 a level of
// 180 is taken as black, while 200 is refused; with blackPoint 20 white accepts 21 and refuses 20.
void viewerController::updateAutoLevelPoint(int level)
{
    if (!isEffect(QStringLiteral("isAutoLevel"), m_itemEffects))
        return;
    level = std::clamp(level, lowestLevel, highestLevel);
    // The limits are compared in checked form, so a stored point of the wrong type or out of range
    // cannot distort the test.
    const QVariantMap checked = checkedItemEffects(itemEffects());
    if (m_isProgressSelectBlackPoint && checked.value(QStringLiteral("isSetBlackPointAsManually")).toBool()
        && checked.value(QStringLiteral("whitePoint")).toInt() > level)
        m_itemEffects->setValue(QStringLiteral("blackPoint"), level);
    if (m_isProgressSelectWhitePoint && checked.value(QStringLiteral("isSetWhitePointAsManually")).toBool()
        && checked.value(QStringLiteral("blackPoint")).toInt() < level)
        m_itemEffects->setValue(QStringLiteral("whitePoint"), level);
}

// Copies the current page's points into the dictionary for each side not set by hand. These writes
// start no re-make, because effectDidChange ignores a point whose manual switch is off; without
// that rule a finished round could set off the next one.
void viewerController::updateBlackAndWhitePoint()
{
    if (!m_readGroup || !isEffect(QStringLiteral("isAutoLevel"), m_itemEffects))
        return;
    const qint64 index = m_readGroup->currentIndex();
    if (index < 0 || index >= m_readGroup->numberOfItems())
        return;
    const std::shared_ptr<ReadItem> page = m_readGroup->itemAtIndex(index);
    if (!page)
        return;
    if (!m_itemEffects->boolValue(QStringLiteral("isSetBlackPointAsManually")))
        m_itemEffects->setValue(QStringLiteral("blackPoint"), page->blackPoint());
    if (!m_itemEffects->boolValue(QStringLiteral("isSetWhitePointAsManually")))
        m_itemEffects->setValue(QStringLiteral("whitePoint"), page->whitePoint());
}

// ---- Menu ----

const QList<viewerController::viewerAction>& viewerController::effectsActions()
{
    // Ties action names to handlers and validators. For the toggles the name, colon included, must
    // equal the one in the rows of validateEffectItem, or the item loses its check mark.
    static const QList<viewerAction> table {
        { "toggleAutoLevel:", &viewerController::toggleAutoLevel, &viewerController::validateEffectItem },
        { "toggleBlur:", &viewerController::toggleBlur, &viewerController::validateEffectItem },
        { "toggleSharpen:", &viewerController::toggleSharpen, &viewerController::validateEffectItem },
        { "toggleUnsharpenMask:", &viewerController::toggleUnsharpenMask, &viewerController::validateEffectItem },
        { "toggleGrayscale:", &viewerController::toggleGrayscale, &viewerController::validateEffectItem },
        { "toggleInvertColor:", &viewerController::toggleInvertColor, &viewerController::validateEffectItem },
        { "toggleColorize:", &viewerController::toggleColorize, &viewerController::validateEffectItem },
        { "toggleSpreadPageShadow:", &viewerController::toggleSpreadPageShadow, &viewerController::validateEffectItem },
        { "restoreToDefaultEffects:", &viewerController::restoreToDefaultEffects,
            &viewerController::validateEffectItem },
        { "saveCurrentAsDefaultEffects:", &viewerController::saveCurrentAsDefaultEffects,
            &viewerController::validateEffectItem },
        { "initializeEffects:", &viewerController::initializeEffects, &viewerController::validateEffectItem },
        { "toggleEffectsHUD:", &viewerController::toggleEffectsHUD, &viewerController::validateEffectsHudItem },
    };
    return table;
}

void viewerController::toggleEffectsHUD(QObject*)
{
    shellServices* delegate = shellServices::shared();
    if (delegate)
        delegate->toggleEffectsController();
    validateToolbar();
}

// Without shell services the item is disabled and shows the Show text.
bool viewerController::validateEffectsHudItem(QAction* item)
{
    const shellServices* delegate = shellServices::shared();
    item->setText(delegate && delegate->isEffectsHudIsVisible() ? tr("Hide Effects HUD") : tr("Show Effects HUD"));
    return delegate != nullptr;
}

bool viewerController::validateEffectItem(QAction* item)
{
    struct checkedRow {
        const char* action;
        const char* key;
        // Chooses the dictionary: true for m_viewerEffects, false for m_itemEffects.
        bool whole;
    };
    static constexpr checkedRow rows[] = {
        { "toggleAutoLevel:", "isAutoLevel", false },
        { "toggleBlur:", "isBlur", false },
        { "toggleSharpen:", "isSharpen", false },
        { "toggleUnsharpenMask:", "isUnsharpen", false },
        { "toggleGrayscale:", "isGrayscale", false },
        { "toggleInvertColor:", "isInvertColor", false },
        { "toggleColorize:", "isColorize", false },
        { "toggleSpreadPageShadow:", "isSpreadPageShadow", true },
    };
    const QString name = item->property(responderChain::actionNameProperty).toString();
    for (const checkedRow& row : rows) {
        if (name == QLatin1String(row.action)) {
            item->setCheckable(true);
            item->setChecked(isEffect(QLatin1String(row.key), row.whole ? m_viewerEffects : m_itemEffects));
            return row.whole ? m_hasViewerEffects : m_hasItemEffects;
        }
    }
    // Restore, save and initialize have no row, so they end up here: they get no check mark and
    // need both dictionaries.
    return m_hasViewerEffects && m_hasItemEffects;
}
