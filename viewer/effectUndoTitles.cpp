/*
 * Turns an effect key into the localised title of its undo step. The key is looked up in a fixed
 * table, and the viewer's present value picks the On or the Off text. That value is read as the
 * state after the change, so it is inverted while an undo runs: undoing "Blur On" leaves blur off,
 * and the title is still "Blur On".
 */
#include "viewer/effectUndoTitles.h"

#include "platform/UndoManager.h"
#include "viewer/effectsDictionary.h"
#include "viewer/viewerController.h"

#include <QCoreApplication>

namespace {

// One row per undoable key. The texts are stored untranslated and translated at lookup, so they
// follow the language in use at that time.
struct undoTitle {
    const char* key;
    const char* on;
    const char* off;
};

// The undoable effect switches and the titles of switching them on and off.
constexpr undoTitle undoTitles[] = {
    { "isSpreadPageShadow", QT_TRANSLATE_NOOP("effectUndoTitles", "Insert Shadow in Spread Pages"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Remove Shadow in Spread Pages") },
    { "isAutoLevel", QT_TRANSLATE_NOOP("effectUndoTitles", "Auto Level On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Auto Level Off") },
    { "isSharpen", QT_TRANSLATE_NOOP("effectUndoTitles", "Sharpen On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Sharpen Off") },
    { "isUnsharpen", QT_TRANSLATE_NOOP("effectUndoTitles", "Unsharpen Mask On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Unsharpen Mask Off") },
    { "isBlur", QT_TRANSLATE_NOOP("effectUndoTitles", "Blur On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Blur Off") },
    { "isGrayscale", QT_TRANSLATE_NOOP("effectUndoTitles", "Grayscale On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Grayscale Off") },
    { "isInvertColor", QT_TRANSLATE_NOOP("effectUndoTitles", "Invert Color On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Invert Color Off") },
    { "isColorize", QT_TRANSLATE_NOOP("effectUndoTitles", "Colorize On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Colorize Off") },
    { "isColorizeAffectToColor", QT_TRANSLATE_NOOP("effectUndoTitles", "Affect to Color Image On"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Affect to Color Image Off") },
    { "restoreToDefault", QT_TRANSLATE_NOOP("effectUndoTitles", "Restore to Default"),
        QT_TRANSLATE_NOOP("effectUndoTitles", "Restore to Default") },
};

} // namespace

QString effectUndoTitles::undoStringOfEffect(const QString& key, const viewerController* viewer)
{
    for (const undoTitle& title : undoTitles) {
        if (key != QLatin1String(title.key))
            continue;
        // Without a viewer or an item dictionary the value stays false, so "isBlur" then gives
        // "Blur Off".
        bool value = false;
        if (viewer) {
            // The page shadow belongs to the whole window, so it is read from the viewer and not
            // from the item's dictionary.
            if (key == QLatin1String("isSpreadPageShadow"))
                value = viewer->isSpreadPageShadow();
            else if (const effectsDictionary* dict = viewer->itemEffectsDictionary())
                value = dict->boolValue(key);
            // Redo is not inverted, because it brings back the value that the title describes.
            const platform::UndoManager* undo = viewer->undoManager();
            if (undo && undo->isUndoing())
                value = !value;
        }
        return QCoreApplication::translate("effectUndoTitles", value ? title.on : title.off);
    }
    return {};
}
