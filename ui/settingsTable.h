#pragma once

#include "platform/UserDefaults.h"

#include <QList>
#include <QVariantMap>

// The registered defaults of every user setting, as one dictionary: numbers with the type they
// are registered with (qint32, bool, float, double), texts, colours as keyed archives of one
// "NSColor", the dictionaries and the category list. Category names are localised here, once.
QVariantMap settingsTable();

// What each number setting may hold: its range, and for a choice its codes. Settings read from the
// file that break their rule fall back to their defaults.
QList<platform::UserDefaults::valueRule> settingsValueRules();

// Registers settingsTable() with defaults (the standard user defaults when none is given); this
// writes nothing to disk and must run before any window reads a setting. Values read from the file
// are checked against settingsValueRules() then.
void registerSettingsTable();
void registerSettingsTable(platform::UserDefaults& defaults);
