#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace platform {
class UserDefaults;
}

// Range corrections of numeric settings: whoever stores a value outside its range, the preference
// pane that owns the setting writes the nearest bound back at once, on the thread that stored it.
// The write is reported as one more change, which then lies inside the range.
struct settingCorrection {
    enum valueType : int {
        integer, // read and written as a whole number
        real, // read as a single-precision real, written as a real
    };
    QString key;
    valueType type = integer;
    double lower = 0;
    double upper = 0;
};

// The fixed rules of a pane ("General", "View", "Browser", "Appearance"; none for the others). The
// loupe size rules depend on the screen and come from loupeCorrections().
QList<settingCorrection> settingCorrectionsOfPane(const QString& paneIdentifier);

// The loupe's largest side for a visible screen extent: 100 less than the extent, but never below
// the smallest loupe (150), so the two bounds of a small or missing screen cannot fight each other.
float loupeMaximum(double visibleExtent);
QList<settingCorrection> loupeCorrections(double visibleWidth, double visibleHeight);

// The bound to store for value under rule, or nothing when value lies inside the range. value is
// read as the settings read numbers (text by its leading number, nothing as 0).
std::optional<QVariant> correctedValue(const settingCorrection& rule, const QVariant& value);

// The first matching rule of the position bar's dictionary ("progressBarValue"), applied to a copy
// of the whole dictionary; nothing when no rule matches. A missing sub-key reads as 0.
std::optional<QVariantMap> correctedProgressBarValue(const QVariantMap& value);
constexpr double smallestProgressBarHeight = 6;

// Observes each rule's key in defaults and writes its correction on every change; answers the
// observation tokens (the caller removes them when it goes).
QList<quint64> observeCorrections(platform::UserDefaults& defaults, const QList<settingCorrection>& rules);
// The same for the position bar's dictionary.
quint64 observeProgressBarCorrection(platform::UserDefaults& defaults);
