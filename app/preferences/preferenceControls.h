#pragma once

#include <QList>
#include <QString>

#include <utility>

class QFormLayout;
class QWidget;

namespace platform {
class UserDefaults;
}

// Which control edits which setting, in which pane: one row per control, in the order shown. Keys
// that other windows set (sort orders, view kinds, search, effects, the animation panel, notices)
// have no row.
struct preferenceControl {
    enum controlKind : int {
        check, // a check box titled with the label
        integer, // a whole-number field with a stepper
        real, // a real-number field with a stepper
        choice, // a popup of the choices, each storing its code
        colour, // a colour well
    };
    const char* pane;
    const char* keyPath;
    controlKind kind;
    const char* label;
    double minimum = 0;
    double maximum = 0;
    // Steps of a real field, and its decimals.
    double step = 1;
    int decimals = 0;
    QList<std::pair<int, const char*>> choices = {};
    // Text after the field ("pages", "seconds").
    const char* unit = nullptr;
};

const QList<preferenceControl>& preferenceControls();

// The rows of one pane.
QList<preferenceControl> preferenceControlsOfPane(const QString& paneIdentifier);

// Makes the row's control bound to its setting, added to form; answers the control.
QWidget* addPreferenceControl(const preferenceControl& row, QFormLayout* form, platform::UserDefaults& defaults);
