/*
 * Turns QVariants and program objects into a keyed archive by building a tree of nodes in a
 * BinaryPlistWriter. Values that are objects go into one growing list, where encode() returns
 * their position as a UID, and containers refer to them by that number. Keys are written into the
 * dictionary on top of a stack of frames, which the private encodeObject() pushes around an
 * object's own encodeWithCoder(), so nested calls on the same archiver land in the right place.
 * The first error stops further encoding, and encodedData() closes the archive once by joining the
 * parts under a root dictionary.
 */
#include "platform/KeyedArchiver.h"

#include "platform/BinaryPlistWriter.h"
#include "platform/IndexSet.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <limits>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

// NSDate counts seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceDateMSecs = 978307200000LL;
// Deeper values than this are refused rather than risking the stack.
constexpr int maximumEncodingDepth = 256;

// Keys that start with "$" are reserved by the format; user keys get one more "$".
QString escapedKey(const QString& key)
{
    // KeyedUnarchiver adds the same extra "$" when it looks a key up, so the two must change
    // together; "$top" as a user key is stored as "$$top".
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

// Writes value in groups of seven bits, lowest first, with the high bit set on every byte but the
// last. 300 gives 0xAC 0x02: the low seven bits 0x2C with 0x80 added, then 300 >> 7 = 2. Zero
// still writes one byte, which the reader counts on.
void appendVarint(QByteArray& out, quint64 value)
{
    while (value > 127) {
        out.append(char(0x80 | (value & 0x7f)));
        value >>= 7;
    }
    out.append(char(value));
}

// The fixed texts of the format, made once.
struct formatTexts {
    QString null = QStringLiteral("$null");
    QString className = QStringLiteral("$classname");
    QString classes = QStringLiteral("$classes");
    QString classKey = QStringLiteral("$class");
    QString time = QStringLiteral("NS.time");
    QString base = QStringLiteral("NS.base");
    QString relative = QStringLiteral("NS.relative");
    QString keys = QStringLiteral("NS.keys");
    QString objects = QStringLiteral("NS.objects");
    QString rangeCount = QStringLiteral("NSRangeCount");
    QString location = QStringLiteral("NSLocation");
    QString length = QStringLiteral("NSLength");
    QString rangeData = QStringLiteral("NSRangeData");
};

const formatTexts& texts()
{
    static const formatTexts made;
    return made;
}

} // namespace

struct KeyedArchiver::Private {
    using ref = BinaryPlistWriter::ref;

    KeyedArchiver* owner = nullptr;
    // Declared before objects and top because their initialisers call it, and members are
    // initialised in declaration order.
    BinaryPlistWriter writer;
    ref objects = writer.addArray();
    ref top = writer.addDict();
    quint64 objectCount = 0;
    std::vector<ref> frames; // the dictionaries whose keys are being written; the first is "$top"
    // Finds an object by its address without owning it, so an object must stay alive until the
    // archive is closed.
    QHash<const KeyedCoding*, quint64> objectUids;
    // Objects whose encodeWithCoder() has not returned yet; meeting one of them again means a
    // cycle.
    std::unordered_set<const KeyedCoding*> inProgress;
    QHash<QString, quint64> classUids;
    int depth = 0;
    QString error;
    bool finished = false;
    QByteArray data;

    explicit Private(KeyedArchiver* archiver)
        : owner(archiver)
    {
        // "$null" has to be appended first: it takes UID 0, which the encode methods return for
        // nil.
        append(writer.addString(texts().null));
        frames.push_back(top);
    }

    bool canEncode() const { return !finished && error.isEmpty(); }

    void fail(const QString& message)
    {
        if (error.isEmpty())
            error = QStringLiteral("keyed archive: ") + message;
    }

    // Nodes must enter the objects array through here, as the returned UID is right only while
    // objectCount equals the array's length.
    quint64 append(ref node)
    {
        writer.appendToArray(objects, node);
        return objectCount++;
    }

    void set(ref dict, const QString& key, ref value) { writer.setInDict(dict, writer.addString(key), value); }

    void setKey(const QString& key, ref value) { set(frames.back(), escapedKey(key), value); }

    ref uid(quint64 value) { return writer.addUid(value); }

    // Returns the UID of the class dictionary for className, making it on first use. Later calls
    // with the same name get the first dictionary, whatever classes they pass.
    quint64 classUid(const QString& className, const QStringList& classes)
    {
        auto it = classUids.constFind(className);
        if (it != classUids.constEnd())
            return *it;
        const ref dict = writer.addDict();
        set(dict, texts().className, writer.addString(className));
        const ref names = writer.addArray();
        for (const QString& name : classes)
            writer.appendToArray(names, writer.addString(name));
        set(dict, texts().classes, names);
        const quint64 made = append(dict);
        classUids.insert(className, made);
        return made;
    }

    void setClass(ref dict, const char* className, std::initializer_list<const char*> ancestors)
    {
        const QString name = QString::fromLatin1(className);
        auto it = classUids.constFind(name);
        quint64 made;
        if (it != classUids.constEnd()) {
            made = *it;
        } else {
            QStringList classes;
            for (const char* ancestor : ancestors)
                classes.append(QString::fromLatin1(ancestor));
            made = classUid(name, classes);
        }
        set(dict, texts().classKey, uid(made));
    }

    ref uidArray(const QVariantList& values)
    {
        const ref array = writer.addArray();
        // A nil element becomes UID 0 and keeps its place in the list.
        for (const QVariant& value : values)
            writer.appendToArray(array, uid(encode(value)));
        return array;
    }

    // The UID of value in "$objects", appending what it needs; 0 for nil and after a failure.
    quint64 encode(const QVariant& value);
    quint64 encodeCollection(const QVariant& value, int typeId);
    quint64 encodeObject(const KeyedObject& object);
};

// Handles simple values, dates and URLs here and passes the rest on. A container, date or URL is
// appended while its dictionary is still empty, so its UID comes before those of its contents, and
// is filled in afterwards.
quint64 KeyedArchiver::Private::encode(const QVariant& value)
{
    if (!error.isEmpty() || !value.isValid())
        return 0;
    const int typeId = value.metaType().id();
    switch (typeId) {
    case QMetaType::QString: {
        const QString text = value.toString();
        // A null QString is nil, but an empty one that is not null is written as a string.
        return text.isNull() ? 0 : append(writer.addString(text));
    }
    case QMetaType::Bool:
        return append(writer.addBool(value.toBool()));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        // A negative number goes in as its two's-complement bits: -1 becomes 64 set bits, which
        // the reader casts back to qint64.
        return append(writer.addInteger(quint64(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 number = value.toULongLong();
        // The format's integers are signed 64-bit; a larger value would come back negative.
        if (number > quint64(std::numeric_limits<qint64>::max())) {
            fail(QStringLiteral("the unsigned number %1 does not fit a signed 64-bit integer").arg(number));
            return 0;
        }
        return append(writer.addInteger(number));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return append(writer.addReal(value.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return bytes.isNull() ? 0 : append(writer.addData(bytes));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return 0;
        const ref dict = writer.addDict();
        const quint64 made = append(dict);
        // Milliseconds are kept as a fraction: a date 1500 ms after the reference date gives 1.5,
        // and earlier dates give negative seconds.
        const double seconds = double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
        set(dict, texts().time, writer.addReal(seconds));
        setClass(dict, "NSDate", { "NSDate", "NSObject" });
        return made;
    }
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        if (url.isEmpty())
            return 0;
        const ref dict = writer.addDict();
        const quint64 made = append(dict);
        set(dict, texts().base, uid(0));
        set(dict, texts().relative, uid(append(writer.addString(QString::fromLatin1(url.toEncoded())))));
        setClass(dict, "NSURL", { "NSURL", "NSObject" });
        return made;
    }
    // The program's own types get their ids at run time and cannot be case labels, so the rest is
    // told apart by comparisons.
    default:
        return encodeCollection(value, typeId);
    }
}

quint64 KeyedArchiver::Private::encodeCollection(const QVariant& value, int typeId)
{
    // Objects leave before the depth test because encodeObject() makes its own; counting here as
    // well would charge two levels for one object.
    if (typeId == qMetaTypeId<KeyedObject>())
        return encodeObject(value.value<KeyedObject>());

    // depth counts the levels already open, so 256 nested containers pass and the 257th is
    // refused.
    if (depth >= maximumEncodingDepth) {
        fail(QStringLiteral("values nest deeper than %1 levels").arg(maximumEncodingDepth));
        return 0;
    }
    ++depth;
    quint64 made = 0;
    if (typeId == QMetaType::QVariantList || typeId == QMetaType::QStringList) {
        const ref dict = writer.addDict();
        made = append(dict);
        set(dict, texts().objects, uidArray(value.toList()));
        setClass(dict, "NSArray", { "NSArray", "NSObject" });
    } else if (typeId == QMetaType::QVariantMap || typeId == QMetaType::QVariantHash) {
        const ref dict = writer.addDict();
        made = append(dict);
        const ref keys = writer.addArray();
        const ref values = writer.addArray();
        // Key and value are appended in one step so that position i in both arrays belongs to the
        // same entry.
        auto add = [&](const QString& key, const QVariant& item) {
            writer.appendToArray(keys, uid(append(writer.addString(key))));
            writer.appendToArray(values, uid(encode(item)));
        };
        // A map is written in key order, while a hash has no defined order, so equal hashes may
        // give different bytes.
        if (typeId == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                add(it.key(), it.value());
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
                add(it.key(), it.value());
        }
        set(dict, texts().keys, keys);
        set(dict, texts().objects, values);
        setClass(dict, "NSDictionary", { "NSDictionary", "NSObject" });
    } else if (typeId == qMetaTypeId<VariantSet>()) {
        const ref dict = writer.addDict();
        made = append(dict);
        set(dict, texts().objects, uidArray(value.value<VariantSet>().values));
        setClass(dict, "NSSet", { "NSSet", "NSObject" });
    } else if (typeId == qMetaTypeId<IndexSet>()) {
        const IndexSet indexes = value.value<IndexSet>();
        const ref dict = writer.addDict();
        made = append(dict);
        const auto& ranges = indexes.ranges();
        set(dict, texts().rangeCount, writer.addInteger(quint64(ranges.size())));
        // One range is stored as two plain integers. Other counts, zero included, are packed:
        // ranges {3, 2} and {300, 1} become the bytes 03 02 AC 02 01.
        if (ranges.size() == 1) {
            set(dict, texts().location, writer.addInteger(quint64(ranges.front().location)));
            set(dict, texts().length, writer.addInteger(quint64(ranges.front().length)));
        } else {
            QByteArray packed;
            for (const IndexSet::Range& range : ranges) {
                appendVarint(packed, quint64(range.location));
                appendVarint(packed, quint64(range.length));
            }
            set(dict, texts().rangeData, uid(append(writer.addData(packed))));
        }
        setClass(dict, "NSIndexSet", { "NSIndexSet", "NSObject" });
    } else {
        fail(QStringLiteral("a value of type %1 cannot be archived").arg(QString::fromLatin1(value.typeName())));
    }
    --depth;
    return made;
}

quint64 KeyedArchiver::Private::encodeObject(const KeyedObject& object)
{
    if (!object)
        return 0;
    const KeyedCoding* key = object.get();
    // This test must come before the objectUids lookup: an object is entered there before its
    // contents are encoded, so the lookup would find it and write a reference cycle.
    if (inProgress.count(key)) {
        fail(QStringLiteral("an object of class %1 contains itself").arg(object->className()));
        return 0;
    }
    const auto seen = objectUids.constFind(key);
    if (seen != objectUids.constEnd())
        return *seen;
    if (depth >= maximumEncodingDepth) {
        fail(QStringLiteral("values nest deeper than %1 levels").arg(maximumEncodingDepth));
        return 0;
    }
    const ref dict = writer.addDict();
    const quint64 made = append(dict);
    objectUids.insert(key, made);
    inProgress.insert(key);
    // While this frame is on top, the keys that encodeWithCoder() writes through owner go into
    // dict.
    frames.push_back(dict);
    ++depth;
    object->encodeWithCoder(*owner);
    --depth;
    frames.pop_back();
    inProgress.erase(key);
    // The class is written after the frame is popped, straight into dict, so "$class" is not
    // escaped like a user key.
    const QString className = object->className();
    const auto known = classUids.constFind(className);
    quint64 classMade;
    if (known != classUids.constEnd()) {
        classMade = *known;
    } else {
        QStringList classes = object->classes();
        if (classes.isEmpty())
            classes.append(className);
        classMade = classUid(className, classes);
    }
    set(dict, texts().classKey, uid(classMade));
    return made;
}

KeyedArchiver::KeyedArchiver()
    : d(std::make_unique<Private>(this))
{ }

KeyedArchiver::~KeyedArchiver() = default;

QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant& rootObject, QString* error)
{
    KeyedArchiver archiver;
    archiver.encodeObject(rootObject, KeyedArchiveRootObjectKey);
    QByteArray data = archiver.encodedData();
    if (error)
        *error = archiver.error();
    return data;
}

void KeyedArchiver::encodeObject(const QVariant& value, const QString& key)
{
    if (!d->canEncode())
        return;
    // encode() may push and pop frames, but they are balanced on return, so setKey() writes to the
    // caller's dictionary. After a failure no key is written.
    const quint64 made = d->encode(value);
    if (d->error.isEmpty())
        d->setKey(key, d->uid(made));
}

// Plain numbers and booleans are stored in the dictionary itself, without an entry in the objects
// list or a UID.
void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    if (d->canEncode())
        d->setKey(key, d->writer.addBool(value));
}

void KeyedArchiver::encodeInt32(qint32 value, const QString& key)
{
    encodeInt64(value, key);
}

void KeyedArchiver::encodeInt64(qint64 value, const QString& key)
{
    if (d->canEncode())
        d->setKey(key, d->writer.addInteger(quint64(value)));
}

void KeyedArchiver::encodeInteger(qint64 value, const QString& key)
{
    encodeInt64(value, key);
}

void KeyedArchiver::encodeFloat(float value, const QString& key)
{
    encodeDouble(double(value), key);
}

void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    if (d->canEncode())
        d->setKey(key, d->writer.addReal(value));
}

QByteArray KeyedArchiver::encodedData()
{
    if (d->finished)
        return d->data;
    // Set before the error test, so a failed archive is closed too and repeated calls return the
    // same result.
    d->finished = true;
    if (!d->error.isEmpty())
        return d->data;
    BinaryPlistWriter& writer = d->writer;
    const BinaryPlistWriter::ref root = writer.addDict();
    writer.setInDict(root, writer.addString(QStringLiteral("$version")), writer.addInteger(100000));
    writer.setInDict(
        root, writer.addString(QStringLiteral("$archiver")), writer.addString(QStringLiteral("NSKeyedArchiver")));
    writer.setInDict(root, writer.addString(QStringLiteral("$top")), d->top);
    writer.setInDict(root, writer.addString(QStringLiteral("$objects")), d->objects);
    // The writer gets the whole tree only now, because objects and top keep growing until the
    // archive is closed.
    d->data = writer.write(root);
    if (d->data.isEmpty())
        d->fail(QStringLiteral("the property list writer produced nothing"));
    return d->data;
}

QString KeyedArchiver::error() const
{
    return d->error;
}

} // namespace platform
