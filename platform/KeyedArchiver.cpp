#include "platform/KeyedArchiver.h"

#include "platform/IndexSet.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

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
QByteArray escapedKey(const QString& key)
{
    QByteArray utf8 = key.toUtf8();
    if (utf8.startsWith('$'))
        utf8.prepend('$');
    return utf8;
}

plist_t newString(const QString& text)
{
    return plist_new_string(text.toUtf8().constData());
}

plist_t newStringArray(const QStringList& names)
{
    plist_t array = plist_new_array();
    for (const QString& name : names)
        plist_array_append_item(array, newString(name));
    return array;
}

void appendVarint(QByteArray& out, quint64 value)
{
    while (value > 127) {
        out.append(char(0x80 | (value & 0x7f)));
        value >>= 7;
    }
    out.append(char(value));
}

} // namespace

struct KeyedArchiver::Private {
    KeyedArchiver* owner = nullptr;
    plist_t objects = plist_new_array();
    plist_t top = plist_new_dict();
    quint64 objectCount = 0;
    std::vector<plist_t> frames; // the dictionaries whose keys are being written; the first is "$top"
    QHash<const KeyedCoding*, quint64> objectUids;
    std::unordered_set<const KeyedCoding*> inProgress;
    QHash<QString, quint64> classUids;
    int depth = 0;
    QString error;
    bool finished = false;
    QByteArray data;

    explicit Private(KeyedArchiver* archiver)
        : owner(archiver)
    {
        plist_array_append_item(objects, plist_new_string("$null"));
        objectCount = 1;
        frames.push_back(top);
    }

    ~Private()
    {
        if (!finished) {
            plist_free(objects);
            plist_free(top);
        }
    }

    bool canEncode() const { return !finished && error.isEmpty(); }

    void fail(const QString& message)
    {
        if (error.isEmpty())
            error = QStringLiteral("keyed archive: ") + message;
    }

    quint64 append(plist_t node)
    {
        plist_array_append_item(objects, node);
        return objectCount++;
    }

    void setKey(const QString& key, plist_t value)
    {
        plist_dict_set_item(frames.back(), escapedKey(key).constData(), value);
    }

    quint64 classUid(const QString& className, const QStringList& classes)
    {
        auto it = classUids.constFind(className);
        if (it != classUids.constEnd())
            return *it;
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$classname", newString(className));
        plist_dict_set_item(dict, "$classes", newStringArray(classes));
        quint64 uid = append(dict);
        classUids.insert(className, uid);
        return uid;
    }

    void setClass(plist_t dict, const char* className, std::initializer_list<const char*> ancestors)
    {
        QStringList classes;
        for (const char* name : ancestors)
            classes.append(QString::fromLatin1(name));
        plist_dict_set_item(dict, "$class", plist_new_uid(classUid(QString::fromLatin1(className), classes)));
    }

    plist_t uidArray(const QVariantList& values)
    {
        plist_t array = plist_new_array();
        for (const QVariant& value : values)
            plist_array_append_item(array, plist_new_uid(encode(value)));
        return array;
    }

    // The UID of value in "$objects", appending what it needs; 0 for nil and after a failure.
    quint64 encode(const QVariant& value);
    quint64 encodeCollection(const QVariant& value, int typeId);
    quint64 encodeObject(const KeyedObject& object);
};

quint64 KeyedArchiver::Private::encode(const QVariant& value)
{
    if (!error.isEmpty() || !value.isValid())
        return 0;
    const int typeId = value.metaType().id();
    switch (typeId) {
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.isNull() ? 0 : append(newString(text));
    }
    case QMetaType::Bool:
        return append(plist_new_bool(value.toBool()));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return append(plist_new_uint(quint64(value.toLongLong())));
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
        return append(plist_new_uint(number));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return append(plist_new_real(value.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return bytes.isNull() ? 0 : append(plist_new_data(bytes.constData(), quint64(bytes.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return 0;
        plist_t dict = plist_new_dict();
        const quint64 uid = append(dict);
        const double seconds = double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
        plist_dict_set_item(dict, "NS.time", plist_new_real(seconds));
        setClass(dict, "NSDate", { "NSDate", "NSObject" });
        return uid;
    }
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        if (url.isEmpty())
            return 0;
        plist_t dict = plist_new_dict();
        const quint64 uid = append(dict);
        plist_dict_set_item(dict, "NS.base", plist_new_uid(0));
        plist_dict_set_item(
            dict, "NS.relative", plist_new_uid(append(newString(QString::fromLatin1(url.toEncoded())))));
        setClass(dict, "NSURL", { "NSURL", "NSObject" });
        return uid;
    }
    default:
        return encodeCollection(value, typeId);
    }
}

quint64 KeyedArchiver::Private::encodeCollection(const QVariant& value, int typeId)
{
    if (typeId == qMetaTypeId<KeyedObject>())
        return encodeObject(value.value<KeyedObject>());

    if (depth >= maximumEncodingDepth) {
        fail(QStringLiteral("values nest deeper than %1 levels").arg(maximumEncodingDepth));
        return 0;
    }
    ++depth;
    quint64 uid = 0;
    if (typeId == QMetaType::QVariantList || typeId == QMetaType::QStringList) {
        plist_t dict = plist_new_dict();
        uid = append(dict);
        plist_dict_set_item(dict, "NS.objects", uidArray(value.toList()));
        setClass(dict, "NSArray", { "NSArray", "NSObject" });
    } else if (typeId == QMetaType::QVariantMap || typeId == QMetaType::QVariantHash) {
        plist_t dict = plist_new_dict();
        uid = append(dict);
        plist_t keys = plist_new_array();
        plist_t objects = plist_new_array();
        auto add = [&](const QString& key, const QVariant& item) {
            plist_array_append_item(keys, plist_new_uid(append(newString(key))));
            plist_array_append_item(objects, plist_new_uid(encode(item)));
        };
        if (typeId == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                add(it.key(), it.value());
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
                add(it.key(), it.value());
        }
        plist_dict_set_item(dict, "NS.keys", keys);
        plist_dict_set_item(dict, "NS.objects", objects);
        setClass(dict, "NSDictionary", { "NSDictionary", "NSObject" });
    } else if (typeId == qMetaTypeId<VariantSet>()) {
        plist_t dict = plist_new_dict();
        uid = append(dict);
        plist_dict_set_item(dict, "NS.objects", uidArray(value.value<VariantSet>().values));
        setClass(dict, "NSSet", { "NSSet", "NSObject" });
    } else if (typeId == qMetaTypeId<IndexSet>()) {
        const IndexSet indexes = value.value<IndexSet>();
        plist_t dict = plist_new_dict();
        uid = append(dict);
        const auto& ranges = indexes.ranges();
        plist_dict_set_item(dict, "NSRangeCount", plist_new_uint(quint64(ranges.size())));
        if (ranges.size() == 1) {
            plist_dict_set_item(dict, "NSLocation", plist_new_uint(quint64(ranges.front().location)));
            plist_dict_set_item(dict, "NSLength", plist_new_uint(quint64(ranges.front().length)));
        } else {
            QByteArray packed;
            for (const IndexSet::Range& range : ranges) {
                appendVarint(packed, quint64(range.location));
                appendVarint(packed, quint64(range.length));
            }
            plist_dict_set_item(
                dict, "NSRangeData", plist_new_uid(append(plist_new_data(packed.constData(), quint64(packed.size())))));
        }
        setClass(dict, "NSIndexSet", { "NSIndexSet", "NSObject" });
    } else {
        fail(QStringLiteral("a value of type %1 cannot be archived").arg(QString::fromLatin1(value.typeName())));
    }
    --depth;
    return uid;
}

quint64 KeyedArchiver::Private::encodeObject(const KeyedObject& object)
{
    if (!object)
        return 0;
    const KeyedCoding* key = object.get();
    if (inProgress.count(key)) {
        fail(QStringLiteral("an object of class %1 contains itself").arg(object->className()));
        return 0;
    }
    auto known = objectUids.constFind(key);
    if (known != objectUids.constEnd())
        return *known;
    if (depth >= maximumEncodingDepth) {
        fail(QStringLiteral("values nest deeper than %1 levels").arg(maximumEncodingDepth));
        return 0;
    }
    plist_t dict = plist_new_dict();
    const quint64 uid = append(dict);
    objectUids.insert(key, uid);
    inProgress.insert(key);
    frames.push_back(dict);
    ++depth;
    object->encodeWithCoder(*owner);
    --depth;
    frames.pop_back();
    inProgress.erase(key);
    const QString className = object->className();
    QStringList classes = object->classes();
    if (classes.isEmpty())
        classes.append(className);
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid(className, classes)));
    return uid;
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
    const quint64 uid = d->encode(value);
    if (d->error.isEmpty())
        d->setKey(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    if (d->canEncode())
        d->setKey(key, plist_new_bool(value));
}

void KeyedArchiver::encodeInt32(qint32 value, const QString& key)
{
    encodeInt64(value, key);
}

void KeyedArchiver::encodeInt64(qint64 value, const QString& key)
{
    if (d->canEncode())
        d->setKey(key, plist_new_uint(quint64(value)));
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
        d->setKey(key, plist_new_real(value));
}

QByteArray KeyedArchiver::encodedData()
{
    if (d->finished)
        return d->data;
    d->finished = true;
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$top", d->top);
    plist_dict_set_item(root, "$objects", d->objects);
    if (d->error.isEmpty()) {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        if (bytes && length > 0)
            d->data = QByteArray(bytes, qsizetype(length));
        else
            d->fail(QStringLiteral("the property list writer produced nothing"));
        plist_to_bin_free(bytes);
    }
    plist_free(root);
    return d->data;
}

QString KeyedArchiver::error() const
{
    return d->error;
}

} // namespace platform
