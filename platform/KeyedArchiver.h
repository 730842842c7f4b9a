#pragma once

#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

namespace platform {

// Writes the platform's keyed-archive format: a binary plist whose top dictionary holds
// "$archiver" = "NSKeyedArchiver", "$version" = 100000, "$top" (the top-level keys) and "$objects"
// (every object once, "$null" first, objects referring to each other by UID).
//
// Values are QVariants:
//   QString (null = nil)              -> a string object
//   bool, integers, float, double     -> a number object
//   QDateTime (invalid = nil)         -> NSDate, "NS.time" seconds since 2001-01-01 UTC
//   QByteArray (null = nil)           -> a data object
//   QVariantList, QStringList         -> NSArray, "NS.objects"
//   QVariantMap, QVariantHash         -> NSDictionary, "NS.keys"/"NS.objects" (string keys)
//   VariantSet                        -> NSSet, "NS.objects"
//   QUrl (empty = nil)                -> NSURL, "NS.base" = nil, "NS.relative" = the encoded URL text
//   IndexSet                          -> NSIndexSet, "NSRangeCount" with "NSLocation"/"NSLength" or
//                                        "NSRangeData" (location/length pairs as base-128 varints)
//   KeyedObject (null = nil)          -> the object's own keys, under its className()/classes()
//   an invalid QVariant               -> nil ("$null")
// The same KeyedObject (same pointer) is written once and referred to by UID wherever it appears;
// other values are written as often as they occur. Any other type, or an object that contains
// itself, makes the archive fail: error() says why and encodedData() is empty.
//
// Keys that start with "$" are written with one more "$", as the format reserves them.
class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // The archive of rootObject under KeyedArchiveRootObjectKey; empty with *error set on failure.
    static QByteArray archivedDataWithRootObject(const QVariant& rootObject, QString* error = nullptr);

    // Inside encodeWithCoder these write keys of the object being encoded; outside, top-level keys.
    void encodeObject(const QVariant& value, const QString& key);
    void encodeObject(const KeyedObject& object, const QString& key) { encodeObject(keyedObjectVariant(object), key); }
    void encodeBool(bool value, const QString& key);
    void encodeInt32(qint32 value, const QString& key);
    void encodeInt64(qint64 value, const QString& key);
    void encodeInteger(qint64 value, const QString& key);
    void encodeFloat(float value, const QString& key);
    void encodeDouble(double value, const QString& key);

    // Closes the archive; later encode calls are ignored. Empty when encoding failed.
    QByteArray encodedData();
    QString error() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
