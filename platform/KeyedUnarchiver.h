#pragma once

#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform {

class KeyedUnarchiver;

// Builds an object of the program from its keys; returns null (or calls failWithError) when the
// keys do not make a valid object.
using KeyedDecoder = std::function<KeyedObject(KeyedUnarchiver& coder)>;

// Reads the platform's keyed-archive format (see KeyedArchiver.h for the value mapping). Archives
// are outside data: every UID, type and count is checked, sizes and nesting are bounded, a UID that
// refers back to an object still being decoded is an error, and only classes named in the allow-list
// of each decode call are built. A failure never throws: the first error is kept in error(), and
// from then on every decode call answers nil, 0 or false.
//
// Decoded values: QString, qint64 / double / bool (numbers), QDateTime (UTC), QByteArray, QVariantList,
// QVariantMap, VariantSet, QUrl, IndexSet, KeyedObject, and an invalid QVariant for nil. One archived
// program object referenced several times decodes to one KeyedObject shared by every reference.
//
// Allow-lists name classes as the format does: "NSString", "NSNumber", "NSDate", "NSData", "NSArray",
// "NSDictionary", "NSSet", "NSURL", "NSIndexSet" (their mutable forms are accepted under the same
// names), and the program's registered class names (a class is also accepted under any of the
// ancestor names it registered). The list of a decode call applies to the value and to everything a
// collection holds; a program object's own keys are checked by its decoder's own calls.
class KeyedUnarchiver {
public:
    // Limits that keep hostile archives from costing more than a real one ever needs.
    static constexpr qint64 MaximumArchiveSize = 256 * 1024 * 1024;
    static constexpr int MaximumNestingDepth = 256;

    // Parses data; when it is not a keyed archive, error() says why and every decode answers nil.
    explicit KeyedUnarchiver(const QByteArray& data);
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // The root object, or an invalid QVariant with *error set. A nil root is a valid answer with no error.
    static QVariant unarchivedObjectOfClasses(
        const QStringList& classes, const QByteArray& data, QString* error = nullptr, bool trustedSource = true);

    // Registers the decoder of a program class: classes names the class first, then its ancestors
    // (as KeyedCoding::classes() answers). Call once per class, typically at start; thread-safe.
    static bool registerClass(const QStringList& classes, KeyedDecoder decoder);

    // Whether the data came from the program's own files (the default) rather than from another
    // process (pasteboard, drop, network); decoders may refuse legacy fields from untrusted data.
    bool isTrustedSource() const;
    void setIsTrustedSource(bool trusted);

    // Inside a decoder these read keys of the object being decoded; outside, top-level keys
    // (the root object is under KeyedArchiveRootObjectKey).
    QVariant decodeObjectOfClasses(const QStringList& classes, const QString& key);
    // Numbers may be stored inline or as number objects; another type under the key is an error.
    bool decodeBoolForKey(const QString& key);
    qint32 decodeInt32ForKey(const QString& key);
    qint64 decodeInt64ForKey(const QString& key);
    qint64 decodeIntegerForKey(const QString& key);
    float decodeFloatForKey(const QString& key);
    double decodeDoubleForKey(const QString& key);
    bool containsValueForKey(const QString& key) const;

    // Marks the archive as invalid; the first error wins.
    void failWithError(const QString& message);
    QString error() const;
    bool hasError() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
