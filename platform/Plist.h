#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// Property lists (binary "bplist00" or XML) as QVariant trees, through libplist.
//
// Value mapping, both ways:
//   dict ↔ QVariantMap (QVariantHash is accepted when writing)
//   array ↔ QVariantList (QStringList is accepted when writing)
//   string ↔ QString, boolean ↔ bool, integer ↔ qint64 (any integer type when writing)
//   real ↔ double (float when writing), data ↔ QByteArray, date ↔ QDateTime in UTC (millisecond precision)
//   UID (keyed archives only) → QVariantMap {"CF$UID": qint64}, the form XML property lists give it
// A plist holds no null: an invalid QVariant, or any other type, cannot be written.
// Dates must lie within about 68 years of 2001-01-01 (the range libplist 2.2 can carry); XML dates
// keep whole seconds. Text holds no NUL character (a binary plist with one is refused).

// Every property list from outside is checked against these bounds before it is parsed.
constexpr qint64 plistMaxInputBytes = 64 * 1024 * 1024;
constexpr int plistMaxDepth = 256;
// What the parsed tree may cost: 64 bytes per node plus its string and data bytes, counting a
// binary plist's shared objects each time they are referenced.
constexpr qint64 plistMaxExpandedBytes = 256 * 1024 * 1024;

// Parses bytes as a binary or XML property list. On failure returns nothing and, when error is
// given, sets it to a reason fit for a log line.
std::optional<QVariant> readPlist(const QByteArray& bytes, QString* error = nullptr);

// Serialises value; an empty result means it holds something a plist cannot (error says what).
QByteArray writeBinaryPlist(const QVariant& value, QString* error = nullptr);
QByteArray writeXmlPlist(const QVariant& value, QString* error = nullptr);

// value with every node converted to the type readPlist would give back after a round trip
// (QStringList → QVariantList of QString, int → qint64, local dates → UTC …), or nothing when
// value cannot be written to a plist.
std::optional<QVariant> normalizedPlistValue(const QVariant& value, QString* error = nullptr);

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
QDateTime dateFromPlistSeconds(double seconds);
double plistSecondsFromDate(const QDateTime& date);

} // namespace platform
