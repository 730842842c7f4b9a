#pragma once

#include <QString>

class viewerController;

// The undo titles of effect changes.
class effectUndoTitles {
public:
    effectUndoTitles() = delete;

    // The localised title of a change of key in viewer: the On text when the key's value is YES,
    // the Off text otherwise; while the viewer's undo manager undoes, the inverse value chooses.
    // Null for keys whose changes are not undoable (widths, biases, manual points, colours).
    static QString undoStringOfEffect(const QString& key, const viewerController* viewer);
};
