#pragma once

#include <QVariantMap>

namespace platform {
class UserDefaults;
}

// The registered defaults of every user setting, as one dictionary: numbers with the type they
// are registered with (qint32, bool, float, double), texts, colours as keyed archives of one
// "NSColor", the dictionaries and the category list. Category names are localised here, once.
QVariantMap settingsTable();

// Registers settingsTable() with defaults (the standard user defaults when none is given); this
// writes nothing to disk and must run before any window reads a setting.
void registerSettingsTable();
void registerSettingsTable(platform::UserDefaults& defaults);
