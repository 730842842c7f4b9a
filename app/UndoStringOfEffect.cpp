/*
 * Picks the translated title for undoing an effect switch from the switch's key and its present
 * value. The table gives each key a title for on and one for off; the lookup reads the value from
 * the viewer, reverses it while an undo is running, and translates the title that matches.
 */
#include "app/UndoStringOfEffect.h"

#include "platform/UndoManager.h"
#include "viewer/effectsDictionary.h"
#include "viewer/viewerController.h"

#include <QCoreApplication>

namespace {

// The titles are kept as source texts, since QT_TRANSLATE_NOOP only marks them for translation.
// The context in the marks must equal the one given to translate(), or the translations are not
// found.
struct undoTitle {
    const char* key;
    const char* on;
    const char* off;
};

// The undoable effect switches and the titles of switching them on and off.
constexpr undoTitle undoTitles[] = {
    { "isSpreadPageShadow", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Insert Shadow in Spread Pages"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Remove Shadow in Spread Pages") },
    { "isAutoLevel", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Auto Level On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Auto Level Off") },
    { "isSharpen", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Sharpen On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Sharpen Off") },
    { "isUnsharpen", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Unsharpen Mask On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Unsharpen Mask Off") },
    { "isBlur", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Blur On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Blur Off") },
    { "isGrayscale", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Grayscale On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Grayscale Off") },
    { "isInvertColor", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Invert Color On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Invert Color Off") },
    { "isColorize", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Colorize On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Colorize Off") },
    { "isColorizeAffectToColor", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Affect to Color Image On"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Affect to Color Image Off") },
    { "restoreToDefault", QT_TRANSLATE_NOOP("UndoStringOfEffect", "Restore to Default"),
        QT_TRANSLATE_NOOP("UndoStringOfEffect", "Restore to Default") },
};

} // namespace

QString UndoStringOfEffect::undoStringOfEffect(const QString& key, const viewerController* viewer)
{
    for (const undoTitle& title : undoTitles) {
        if (key != QLatin1String(title.key))
            continue;
        // Without a viewer, or without an effects dictionary for its item, the value stays false
        // and the off title is used.
        bool value = false;
        if (viewer) {
            if (key == QLatin1String("isSpreadPageShadow"))
                value = viewer->isSpreadPageShadow();
            else if (const effectsDictionary* dict = viewer->itemEffectsDictionary())
                value = dict->boolValue(key);
            const platform::UndoManager* undo = viewer->undoManager();
            // If undoing "Blur On" has already set isBlur to false, the reversal gives true and
            // the title is "Blur On" again, not "Blur Off".
            if (undo && undo->isUndoing())
                value = !value;
        }
        return QCoreApplication::translate("UndoStringOfEffect", value ? title.on : title.off);
    }
    // A key that is not in the table gives a null string.
    return {};
}
