/*
 * Reads a keyed archive back into QVariants and program objects. open() first runs a structural
 * check over the raw bytes, then lets libplist parse them and gathers the entries of "$objects",
 * whose positions are the UIDs. From then on decode() follows a UID, tests the object's class
 * against the caller's allow-list and builds the value, while registered decoders read their own
 * keys through the dictionary on top of the frame stack. The first error is kept and turns later
 * reads into empty or zero results, so callers may read several keys and test hasError() at the
 * end.
 */
#include "platform/KeyedUnarchiver.h"

#include "platform/IndexSet.h"

#include <QDateTime>
#include <QHash>
#include <QReadWriteLock>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

constexpr qint64 referenceDateMSecs = 978307200000LL;
// About ±3,000 years around 2001: far beyond any real date, well inside QDateTime.
constexpr double maximumDateSeconds = 1e11;
// libplist copies a shared binary-plist object at every reference; this bounds what the copies
// may cost (a node counted as 64 bytes, plus its string or data bytes). Real archives expand about
// tenfold, so the bound also follows the input's size: a small hostile file stays cheap.
constexpr quint64 maximumExpandedBytes = 512ULL * 1024 * 1024;
// A 1,000-byte archive may expand to 1,000 * 128 + 1,048,576 = 1,176,576 bytes; the fixed maximum
// takes over at about 4 MB of input.
constexpr quint64 maximumExpansionFactor = 128;
constexpr quint64 expansionAllowance = 1024 * 1024;
// A keyed archive's property list is only a few levels deep; objects nest through UIDs instead.
constexpr int maximumPlistDepth = 32;

// Checks the structure of a "bplist00" before libplist reads it: every offset, length and
// reference in bounds, no reference cycles, bounded depth and bounded cost of the parsed tree.
class BinaryPlistCheck {
public:
    BinaryPlistCheck(const uchar* data, quint64 size)
        : m_data(data)
        , m_size(size)
        , m_costLimit(std::min(maximumExpandedBytes, size * maximumExpansionFactor + expansionAllowance))
    { }

    // Reads the 32-byte trailer at the end of the file and then walks the object graph from the
    // top object. visit() relies on the table bounds tested here, so the order matters.
    bool run(QString* error)
    {
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return fail(error, QStringLiteral("not a binary property list"));
        // Byte 6 of the trailer holds the width of an offset and byte 7 the width of an object
        // reference; the object count, the top object's index and the table's position follow as
        // three big-endian 64-bit numbers.
        const uchar* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_objectCount = readBE(trailer + 8, 8);
        const quint64 topObject = readBE(trailer + 16, 8);
        m_tableOffset = readBE(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(error, QStringLiteral("property list has invalid integer sizes"));
        const quint64 objectsEnd = m_size - 32;
        // The count is compared with a quotient because count * offsetSize could overflow. With
        // 100 bytes between the table and the trailer and 2-byte offsets, up to 50 objects pass.
        if (m_objectCount == 0 || m_tableOffset < 8 || m_tableOffset > objectsEnd
            || m_objectCount > (objectsEnd - m_tableOffset) / m_offsetSize || topObject >= m_objectCount)
            return fail(error, QStringLiteral("property list has an invalid object table"));
        // Sized by a count that is already known to fit in the file, so a wrong number cannot
        // demand a huge allocation.
        m_state.assign(m_objectCount, 0);
        m_cost.assign(m_objectCount, 0);
        quint64 cost = 0;
        if (!visit(topObject, 0, &cost))
            return fail(error, m_error);
        return true;
    }

private:
    // Reads n bytes, most significant first: 01 2C gives 0x012C = 300. The caller checks that the
    // bytes exist, and n up to 8 fits the result.
    static quint64 readBE(const uchar* p, int n)
    {
        quint64 value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    static bool fail(QString* error, const QString& message)
    {
        if (error)
            *error = message;
        return false;
    }

    bool bad(const QString& message)
    {
        m_error = message;
        return false;
    }

    // The count that follows a marker with the low nibble 0xF, as an integer object.
    bool readCount(quint64& pos, quint64& count)
    {
        if (pos >= m_tableOffset)
            return bad(QStringLiteral("property list object runs past its end"));
        const uchar marker = m_data[pos++];
        if ((marker & 0xf0) != 0x10 || (marker & 0x0f) > 3)
            return bad(QStringLiteral("property list has an invalid length field"));
        // The low nibble is a power of two, so 0 to 3 mean 1, 2, 4 or 8 bytes. A string header 5F
        // 10 20 reads 10 as one byte to come and 20 as a count of 32.
        const int bytes = 1 << (marker & 0x0f);
        if (m_tableOffset - pos < quint64(bytes))
            return bad(QStringLiteral("property list object runs past its end"));
        count = readBE(m_data + pos, bytes);
        pos += quint64(bytes);
        return true;
    }

    // Stops at the largest value instead of wrapping, as a wrapped sum could pass under the cost
    // limit.
    static quint64 saturatedAdd(quint64 a, quint64 b)
    {
        return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
    }

    // Walks one object and what it refers to, and returns in *cost an estimate of what a full copy
    // of that tree would take. A finished object is not walked again, but its cost is added at
    // each reference: an array holding twice an object that costs 100 comes to 64 + 100 + 100 =
    // 264. The caller must pass an index below m_objectCount.
    bool visit(quint64 index, int depth, quint64* cost)
    {
        if (depth > maximumPlistDepth)
            return bad(QStringLiteral("property list nests too deeply"));
        if (m_state[index] == 2) {
            *cost = m_cost[index];
            return true;
        }
        // State 1 means that the walk came back to an object it is still inside.
        if (m_state[index] == 1)
            return bad(QStringLiteral("property list object %1 contains itself").arg(index));
        m_state[index] = 1;
        quint64 pos = readBE(m_data + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (pos < 8 || pos >= m_tableOffset)
            return bad(QStringLiteral("property list object %1 has an invalid offset").arg(index));
        const uchar marker = m_data[pos++];
        const int type = marker >> 4;
        const int info = marker & 0x0f;
        quint64 payload = 0; // bytes after the header
        quint64 total = 64;
        quint64 refs = 0; // references that follow the header
        switch (type) {
        case 0x0:
            if (info != 0x0 && info != 0x8 && info != 0x9)
                return bad(QStringLiteral("property list has an unknown simple value"));
            break;
        case 0x1:
            if (info > 4)
                return bad(QStringLiteral("property list has an invalid integer"));
            payload = quint64(1) << info;
            break;
        case 0x2:
            if (info != 2 && info != 3)
                return bad(QStringLiteral("property list has an invalid real"));
            payload = quint64(1) << info;
            break;
        case 0x3:
            if (info != 3)
                return bad(QStringLiteral("property list has an invalid date"));
            payload = 8;
            break;
        case 0x4:
        case 0x5:
        case 0x6:
        case 0xA:
        case 0xD: {
            quint64 count = quint64(info);
            // The value 15 says that the real count follows as an integer object; readCount()
            // moves pos past it, so available is worked out afterwards.
            if (info == 0x0f && !readCount(pos, count))
                return false;
            const quint64 available = m_tableOffset - pos;
            if (type == 0x6) {
                // Divided rather than multiplied, so that a huge count cannot overflow and slip
                // past the test; the collections below do the same.
                if (count > available / 2)
                    return bad(QStringLiteral("property list string runs past its end"));
                payload = count * 2;
            } else if (type == 0xA || type == 0xD) {
                const quint64 perItem = quint64(m_refSize) * (type == 0xD ? 2 : 1);
                if (count > available / perItem)
                    return bad(QStringLiteral("property list collection runs past its end"));
                // A dictionary with 3 entries has 6 references, the 3 keys first and then the 3
                // values.
                refs = count * (type == 0xD ? 2 : 1);
                payload = refs * m_refSize;
            } else {
                if (count > available)
                    return bad(QStringLiteral("property list data runs past its end"));
                payload = count;
                total += count;
            }
            // Counted at four bytes for each UTF-16 unit, which covers the three that UTF-8 needs
            // at most once the text is converted.
            if (type == 0x6)
                total += payload * 2;
            break;
        }
        case 0x8:
            payload = quint64(info) + 1;
            break;
        default:
            return bad(QStringLiteral("property list has an unsupported object type %1").arg(type));
        }
        if (m_tableOffset - pos < payload)
            return bad(QStringLiteral("property list object runs past its end"));
        for (quint64 i = 0; i < refs; ++i) {
            const quint64 child = readBE(m_data + pos + i * m_refSize, m_refSize);
            if (child >= m_objectCount)
                return bad(QStringLiteral("property list refers to a missing object"));
            // Keys fill the first half of the references. The child may not have been visited yet
            // at this point, so its offset is tested here before its marker is read; -1 stands for
            // an offset out of bounds.
            if (type == 0xD && i < refs / 2) {
                const quint64 keyPos = readBE(m_data + m_tableOffset + child * m_offsetSize, m_offsetSize);
                const int keyType = keyPos >= 8 && keyPos < m_tableOffset ? m_data[keyPos] >> 4 : -1;
                if (keyType != 0x5 && keyType != 0x6)
                    return bad(QStringLiteral("property list dictionary has a key that is not a string"));
            }
            quint64 childCost = 0;
            if (!visit(child, depth + 1, &childCost))
                return false;
            total = saturatedAdd(total, childCost);
            if (total > m_costLimit)
                return bad(QStringLiteral("property list would expand beyond %1 bytes").arg(m_costLimit));
        }
        m_state[index] = 2;
        m_cost[index] = total;
        *cost = total;
        return true;
    }

    const uchar* m_data;
    quint64 m_size;
    quint64 m_costLimit;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_tableOffset = 0;
    std::vector<uchar> m_state; // 0 unseen, 1 being visited, 2 done
    std::vector<quint64> m_cost;
    QString m_error;
};

// The built-in classes the format names, with the names an allow-list may use for each.
enum class BuiltIn { None, String, Data, Date, Array, Dictionary, Set, Url, IndexSet };

struct BuiltInName {
    const char* name;
    BuiltIn kind;
};

// Several names share one kind, so mutable and plain variants stand for each other: an allow-list
// with NSMutableArray also accepts an archived NSArray.
constexpr BuiltInName builtInNames[] = {
    { "NSString", BuiltIn::String },
    { "NSMutableString", BuiltIn::String },
    { "NSData", BuiltIn::Data },
    { "NSMutableData", BuiltIn::Data },
    { "NSDate", BuiltIn::Date },
    { "NSArray", BuiltIn::Array },
    { "NSMutableArray", BuiltIn::Array },
    { "NSDictionary", BuiltIn::Dictionary },
    { "NSMutableDictionary", BuiltIn::Dictionary },
    { "NSSet", BuiltIn::Set },
    { "NSMutableSet", BuiltIn::Set },
    { "NSURL", BuiltIn::Url },
    { "NSIndexSet", BuiltIn::IndexSet },
    { "NSMutableIndexSet", BuiltIn::IndexSet },
};

BuiltIn builtInKind(const char* className)
{
    for (const BuiltInName& entry : builtInNames) {
        if (std::strcmp(entry.name, className) == 0)
            return entry.kind;
    }
    return BuiltIn::None;
}

// The allow-list names under which a built-in kind is accepted.
bool builtInAllowed(BuiltIn kind, const QStringList& allowed)
{
    for (const BuiltInName& entry : builtInNames) {
        if (entry.kind == kind && allowed.contains(QLatin1String(entry.name)))
            return true;
    }
    return false;
}

struct RegisteredClass {
    QStringList classes;
    KeyedDecoder decoder;
};

// Maps a class name to its decoder. Entries are shared and constant, so an unarchiver can keep one
// after the lock is released even if the class is registered again.
struct Registry {
    QReadWriteLock lock;
    QHash<QString, std::shared_ptr<const RegisteredClass>> classes;
};

// Created on first use, so that classes may be registered from static initialisers of other source
// files.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// Keys go to libplist as UTF-8; most are short ASCII, which needs no allocation.
class KeyBuffer {
public:
    // Applies the escape for a leading "$" and leaves a null-terminated key. m_key may point into
    // m_small, so the buffer must be used where it was built and not copied.
    explicit KeyBuffer(const QString& key)
    {
        const qsizetype n = key.size();
        const bool dollar = n > 0 && key.at(0) == QLatin1Char('$');
        // Two extra characters are reserved, the added "$" and the terminator, so keys of up to 62
        // characters fit.
        if (n + 2 <= qsizetype(sizeof(m_small))) {
            char* out = m_small;
            if (dollar)
                *out++ = '$';
            bool ascii = true;
            for (QChar c : key) {
                if (c.unicode() >= 0x80 || c.unicode() == 0) {
                    ascii = false;
                    break;
                }
                *out++ = char(c.unicode());
            }
            if (ascii) {
                *out = 0;
                m_key = m_small;
                return;
            }
        }
        m_large = key.toUtf8();
        if (dollar)
            m_large.prepend('$');
        m_key = m_large.constData();
    }
    const char* key() const { return m_key; }

private:
    char m_small[64];
    QByteArray m_large;
    const char* m_key = nullptr;
};

struct Number {
    bool isReal = false;
    qint64 integer = 0;
    double real = 0;
};

} // namespace

struct KeyedUnarchiver::Private {
    KeyedUnarchiver* owner = nullptr;
    // Owns the parsed tree; objects and frames hold pointers into it, so it is freed in the
    // destructor and not earlier.
    plist_t root = nullptr;
    std::vector<plist_t> objects;
    std::vector<plist_t> frames; // the dictionaries whose keys are read; the first is "$top"
    std::vector<uchar> inProgress;
    std::unordered_map<quint64, KeyedObject> decodedObjects;
    // The allow-list is kept beside the result: elements were checked against it, so the result
    // may be reused only for an equal list.
    std::unordered_map<quint64, std::pair<QStringList, QVariant>> decodedCollections;
    struct ClassInfo {
        BuiltIn kind = BuiltIn::None;
        QString name;
        std::shared_ptr<const RegisteredClass> registered;
    };
    // Keyed by the UID of the class dictionary, which many objects can share, so the name lookup
    // and the registry lock are needed once for each such dictionary.
    std::unordered_map<quint64, ClassInfo> classInfos;
    qint64 visitBudget = 0;
    int depth = 0;
    bool trusted = true;
    QString error;

    ~Private()
    {
        if (root)
            plist_free(root);
    }

    void fail(const QString& message)
    {
        if (error.isEmpty())
            error = QStringLiteral("keyed archive: ") + message;
    }

    bool open(const QByteArray& data);
    plist_t valueForKey(const QString& key) const
    {
        if (frames.empty())
            return nullptr;
        KeyBuffer buffer(key);
        return plist_dict_get_item(frames.back(), buffer.key());
    }
    bool numberForKey(const QString& key, Number& number);
    const ClassInfo* classOf(quint64 uid, plist_t dict);
    bool checkUid(plist_t node, quint64& uid, const char* what);
    QVariant decode(quint64 uid, const QStringList& allowed);
    QVariant decodeDictionaryObject(quint64 uid, plist_t dict, const QStringList& allowed);
    QVariant decodeBuiltIn(BuiltIn kind, quint64 uid, plist_t dict, const QStringList& allowed);
    QVariant decodeIndexSet(plist_t dict);
    bool uidList(plist_t dict, const char* key, std::vector<quint64>& uids);
};

// Prepares the unarchiver in an order that matters: size, then structure, then the parse, then the
// keyed-archive parts. On failure root may already be set; the destructor frees it.
bool KeyedUnarchiver::Private::open(const QByteArray& data)
{
    if (data.size() > MaximumArchiveSize) {
        fail(QStringLiteral("archive of %1 bytes is larger than %2").arg(data.size()).arg(MaximumArchiveSize));
        return false;
    }
    QString reason;
    BinaryPlistCheck check(reinterpret_cast<const uchar*>(data.constData()), quint64(data.size()));
    if (!check.run(&reason)) {
        fail(reason);
        return false;
    }
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        fail(QStringLiteral("not a keyed archive (the property list is not a dictionary)"));
        return false;
    }
    plist_t archiver = plist_dict_get_item(root, "$archiver");
    uint64_t length = 0;
    const char* archiverName
        = archiver && plist_get_node_type(archiver) == PLIST_STRING ? plist_get_string_ptr(archiver, &length) : nullptr;
    if (!archiverName || std::strcmp(archiverName, "NSKeyedArchiver") != 0) {
        fail(QStringLiteral("not a keyed archive (no \"$archiver\" = \"NSKeyedArchiver\")"));
        return false;
    }
    plist_t version = plist_dict_get_item(root, "$version");
    uint64_t versionValue = 0;
    if (version && plist_get_node_type(version) == PLIST_UINT)
        plist_get_uint_val(version, &versionValue);
    if (versionValue != 100000) {
        fail(QStringLiteral("unsupported keyed archive version"));
        return false;
    }
    plist_t top = plist_dict_get_item(root, "$top");
    plist_t objectList = plist_dict_get_item(root, "$objects");
    if (!top || plist_get_node_type(top) != PLIST_DICT || !objectList
        || plist_get_node_type(objectList) != PLIST_ARRAY) {
        fail(QStringLiteral("keyed archive lacks \"$top\" or \"$objects\""));
        return false;
    }
    const uint32_t count = plist_array_get_size(objectList);
    objects.reserve(count);
    plist_array_iter iter = nullptr;
    plist_array_new_iter(objectList, &iter);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = nullptr;
        plist_array_next_item(objectList, iter, &item);
        if (!item)
            break;
        objects.push_back(item);
    }
    std::free(iter);
    if (objects.size() != count) {
        fail(QStringLiteral("keyed archive has an unreadable \"$objects\" list"));
        return false;
    }
    inProgress.assign(objects.size(), 0);
    // Each decode follows one reference; a sound archive has fewer references than bytes.
    visitBudget = 4 * qint64(data.size()) + 4096;
    frames.push_back(top);
    return true;
}

// Tests that node is a reference into objects, and sets uid only then, so the result may index
// objects directly. 0 is accepted and means nil to decode().
bool KeyedUnarchiver::Private::checkUid(plist_t node, quint64& uid, const char* what)
{
    if (!node || plist_get_node_type(node) != PLIST_UID) {
        fail(QStringLiteral("%1 is not an object reference").arg(QLatin1String(what)));
        return false;
    }
    uint64_t value = 0;
    plist_get_uid_val(node, &value);
    if (value >= objects.size()) {
        fail(QStringLiteral("UID %1 is out of range (%2 objects)").arg(value).arg(objects.size()));
        return false;
    }
    uid = value;
    return true;
}

// Finds the class of an archived object, cached by class UID. A name that is neither built in nor
// registered still gets an entry, with registered null, and decodeDictionaryObject() refuses it. A
// null return means that the error has been set.
const KeyedUnarchiver::Private::ClassInfo* KeyedUnarchiver::Private::classOf(quint64 uid, plist_t dict)
{
    quint64 classUid = 0;
    plist_t classRef = plist_dict_get_item(dict, "$class");
    if (!classRef) {
        fail(QStringLiteral("object %1 has no \"$class\"").arg(uid));
        return nullptr;
    }
    if (!checkUid(classRef, classUid, "\"$class\""))
        return nullptr;
    auto known = classInfos.find(classUid);
    if (known != classInfos.end())
        return &known->second;
    plist_t classDict = objects[classUid];
    plist_t nameNode
        = plist_get_node_type(classDict) == PLIST_DICT ? plist_dict_get_item(classDict, "$classname") : nullptr;
    if (!nameNode || plist_get_node_type(nameNode) != PLIST_STRING) {
        fail(QStringLiteral("class of object %1 has no \"$classname\"").arg(uid));
        return nullptr;
    }
    uint64_t length = 0;
    const char* name = plist_get_string_ptr(nameNode, &length);
    ClassInfo info;
    // Built-in names are looked up first, so registering a class under one of them has no effect.
    info.kind = builtInKind(name);
    info.name = QString::fromUtf8(name, qsizetype(length));
    if (info.kind == BuiltIn::None) {
        Registry& reg = registry();
        // The shared pointer is copied under the read lock, and the lock ends with this block,
        // before any decoder runs.
        QReadLocker locker(&reg.lock);
        info.registered = reg.classes.value(info.name);
    }
    return &classInfos.emplace(classUid, std::move(info)).first->second;
}

// Turns the object at uid into a QVariant. Nil gives an invalid QVariant without a class test, so
// a caller tells it from a failure by the error. The flags in inProgress are set in
// decodeDictionaryObject(), as plain strings, numbers and data refer to nothing.
QVariant KeyedUnarchiver::Private::decode(quint64 uid, const QStringList& allowed)
{
    if (!error.isEmpty() || uid == 0)
        return {};
    // Charged for cached results too, which bounds the work when small lists refer to each other
    // many times over.
    if (--visitBudget < 0) {
        fail(QStringLiteral("archive refers to its objects too many times"));
        return {};
    }
    if (uid >= objects.size()) {
        fail(QStringLiteral("UID %1 is out of range (%2 objects)").arg(uid).arg(objects.size()));
        return {};
    }
    if (inProgress[uid]) {
        fail(QStringLiteral("object %1 refers back to itself (UID cycle)").arg(uid));
        return {};
    }
    plist_t node = objects[uid];
    auto refuse = [&](const char* className) {
        fail(QStringLiteral("class %1 is not allowed here (allowed: %2)")
                 .arg(QLatin1String(className), allowed.join(QStringLiteral(", "))));
        return QVariant();
    };
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        if (!builtInAllowed(BuiltIn::String, allowed))
            return refuse("NSString");
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_UINT:
    case PLIST_REAL:
    case PLIST_BOOLEAN: {
        // Numbers have no entry in builtInNames, so the list must name NSNumber itself.
        if (!allowed.contains(QLatin1String("NSNumber")))
            return refuse("NSNumber");
        if (plist_get_node_type(node) == PLIST_BOOLEAN) {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return bool(value);
        }
        if (plist_get_node_type(node) == PLIST_REAL) {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qint64(value);
    }
    case PLIST_DATA: {
        if (!builtInAllowed(BuiltIn::Data, allowed))
            return refuse("NSData");
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        // A null pointer would give a null QByteArray, which the archiver takes as nil, so empty
        // data gets a non-null one.
        return QByteArray(bytes ? bytes : "", qsizetype(length));
    }
    case PLIST_DICT:
        return decodeDictionaryObject(uid, node, allowed);
    default:
        fail(QStringLiteral("object %1 has a type keyed archives do not hold").arg(uid));
        return {};
    }
}

// Decodes an object with a "$class". The class is checked against the allow-list before the caches
// are asked, so an object decoded earlier is not handed out where its class is not allowed.
QVariant KeyedUnarchiver::Private::decodeDictionaryObject(quint64 uid, plist_t dict, const QStringList& allowed)
{
    const ClassInfo* info = classOf(uid, dict);
    if (!info)
        return {};
    if (info->kind == BuiltIn::None && !info->registered) {
        fail(QStringLiteral("class %1 is not known to this program").arg(info->name));
        return {};
    }
    // A registered class passes when it or one of its ancestors is allowed: with { "B", "A" }
    // registered, a list naming A accepts a B. The names come from the registration, and the
    // archive's own "$classes" is not consulted.
    if (info->kind != BuiltIn::None ? !builtInAllowed(info->kind, allowed)
                                    : std::none_of(info->registered->classes.begin(), info->registered->classes.end(),
                                        [&](const QString& name) { return allowed.contains(name); })) {
        fail(QStringLiteral("class %1 is not allowed here (allowed: %2)")
                 .arg(info->name, allowed.join(QStringLiteral(", "))));
        return {};
    }
    if (info->kind == BuiltIn::None) {
        auto known = decodedObjects.find(uid);
        if (known != decodedObjects.end())
            return QVariant::fromValue(known->second);
    } else {
        auto known = decodedCollections.find(uid);
        if (known != decodedCollections.end() && known->second.first == allowed)
            return known->second.second;
    }
    if (depth >= MaximumNestingDepth) {
        fail(QStringLiteral("objects nest deeper than %1 levels").arg(MaximumNestingDepth));
        return {};
    }
    // The class information stays valid: classInfos only grows and its nodes do not move.
    const std::shared_ptr<const RegisteredClass> registered = info->registered;
    const QString className = info->name;
    const BuiltIn kind = info->kind;
    // Set for the time of the decoding below; a reference from inside back to uid then fails in
    // decode() instead of recursing without end.
    inProgress[uid] = 1;
    ++depth;
    QVariant result;
    if (kind != BuiltIn::None) {
        result = decodeBuiltIn(kind, uid, dict, allowed);
    } else {
        // The decoder reads through owner, and with this frame on top its keys are looked up in
        // dict.
        frames.push_back(dict);
        KeyedObject object = registered->decoder(*owner);
        frames.pop_back();
        // A decoder may return null without giving a reason; that is made an error so that null
        // objects do not reach the cache.
        if (error.isEmpty() && !object)
            fail(QStringLiteral("an object of class %1 could not be decoded").arg(className));
        if (error.isEmpty()) {
            decodedObjects.emplace(uid, object);
            result = QVariant::fromValue(object);
        }
    }
    --depth;
    inProgress[uid] = 0;
    if (!error.isEmpty())
        return {};
    // Stored after the error test, so half-decoded collections are not kept. Other built-in kinds
    // are rebuilt at each reference.
    if (kind == BuiltIn::Array || kind == BuiltIn::Dictionary || kind == BuiltIn::Set)
        decodedCollections[uid] = { allowed, result };
    return result;
}

bool KeyedUnarchiver::Private::uidList(plist_t dict, const char* key, std::vector<quint64>& uids)
{
    plist_t list = plist_dict_get_item(dict, key);
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) {
        fail(QStringLiteral("collection lacks its \"%1\" list").arg(QLatin1String(key)));
        return false;
    }
    const uint32_t count = plist_array_get_size(list);
    uids.clear();
    uids.reserve(count);
    plist_array_iter iter = nullptr;
    plist_array_new_iter(list, &iter);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = nullptr;
        plist_array_next_item(list, iter, &item);
        quint64 uid = 0;
        if (!checkUid(item, uid, "a collection element")) {
            std::free(iter);
            return false;
        }
        uids.push_back(uid);
    }
    std::free(iter);
    return true;
}

// Decodes the body of a built-in class whose name has already been allowed. Elements of
// collections are decoded with the same allow-list, so it must name the container and the classes
// inside it.
QVariant KeyedUnarchiver::Private::decodeBuiltIn(BuiltIn kind, quint64 uid, plist_t dict, const QStringList& allowed)
{
    Q_UNUSED(uid);
    switch (kind) {
    case BuiltIn::String: {
        plist_t text = plist_dict_get_item(dict, "NS.string");
        if (!text || plist_get_node_type(text) != PLIST_STRING) {
            fail(QStringLiteral("string object lacks \"NS.string\""));
            return {};
        }
        uint64_t length = 0;
        const char* chars = plist_get_string_ptr(text, &length);
        return QString::fromUtf8(chars, qsizetype(length));
    }
    case BuiltIn::Data: {
        plist_t bytes = plist_dict_get_item(dict, "NS.data");
        if (bytes && plist_get_node_type(bytes) == PLIST_UID) {
            quint64 dataUid = 0;
            if (!checkUid(bytes, dataUid, "\"NS.data\""))
                return {};
            bytes = objects[dataUid];
        }
        if (!bytes || plist_get_node_type(bytes) != PLIST_DATA) {
            fail(QStringLiteral("data object lacks \"NS.data\""));
            return {};
        }
        uint64_t length = 0;
        const char* raw = plist_get_data_ptr(bytes, &length);
        return QByteArray(raw ? raw : "", qsizetype(length));
    }
    case BuiltIn::Date: {
        plist_t time = plist_dict_get_item(dict, "NS.time");
        double seconds = 0;
        if (time && plist_get_node_type(time) == PLIST_REAL) {
            plist_get_real_val(time, &seconds);
        } else if (time && plist_get_node_type(time) == PLIST_UINT) {
            // A whole number of seconds may be stored as an integer, and the cast keeps dates
            // before 2001 negative.
            uint64_t value = 0;
            plist_get_uint_val(time, &value);
            seconds = double(qint64(value));
        } else {
            fail(QStringLiteral("date object lacks \"NS.time\""));
            return {};
        }
        // The limit comes before the conversion, because the result of llround() is unspecified
        // for a value out of its range; 1e11 seconds is 1e14 ms and fits easily.
        if (!std::isfinite(seconds) || std::fabs(seconds) > maximumDateSeconds) {
            fail(QStringLiteral("date object holds an impossible time"));
            return {};
        }
        return QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    }
    case BuiltIn::Array:
    case BuiltIn::Set: {
        std::vector<quint64> uids;
        if (!uidList(dict, "NS.objects", uids))
            return {};
        QVariantList values;
        values.reserve(qsizetype(uids.size()));
        for (quint64 element : uids) {
            // A nil element comes back as an invalid QVariant and keeps its position.
            values.append(decode(element, allowed));
            if (!error.isEmpty())
                return {};
        }
        if (kind == BuiltIn::Set)
            return QVariant::fromValue(VariantSet { values });
        return values;
    }
    case BuiltIn::Dictionary: {
        std::vector<quint64> keys;
        std::vector<quint64> values;
        if (!uidList(dict, "NS.keys", keys) || !uidList(dict, "NS.objects", values))
            return {};
        if (keys.size() != values.size()) {
            fail(QStringLiteral("dictionary has %1 keys but %2 values").arg(keys.size()).arg(values.size()));
            return {};
        }
        QVariantMap map;
        // Keys are decoded with a list of their own, so a caller need not allow NSString just to
        // read a dictionary.
        static const QStringList keyClasses { QStringLiteral("NSString") };
        for (size_t i = 0; i < keys.size(); ++i) {
            const QVariant key = decode(keys[i], keyClasses);
            if (!error.isEmpty())
                return {};
            // A nil key raises no error in decode() and is caught here.
            if (key.metaType().id() != QMetaType::QString) {
                fail(QStringLiteral("dictionary has a key that is not a string"));
                return {};
            }
            QVariant value = decode(values[i], allowed);
            if (!error.isEmpty())
                return {};
            // If a key occurs twice, the later value replaces the earlier one.
            map.insert(key.toString(), value);
        }
        return map;
    }
    case BuiltIn::Url: {
        quint64 relativeUid = 0;
        quint64 baseUid = 0;
        plist_t base = plist_dict_get_item(dict, "NS.base");
        // "NS.relative" has to be there; without "NS.base", baseUid stays 0 and decodes to nil.
        if (!checkUid(plist_dict_get_item(dict, "NS.relative"), relativeUid, "\"NS.relative\"")
            || (base && !checkUid(base, baseUid, "\"NS.base\"")))
            return {};
        static const QStringList stringClass { QStringLiteral("NSString") };
        static const QStringList urlClass { QStringLiteral("NSURL") };
        const QVariant relative = decode(relativeUid, stringClass);
        // A base is itself a URL object and may have its own base; decode() stops a chain that
        // loops.
        const QVariant baseUrl = decode(baseUid, urlClass);
        if (!error.isEmpty())
            return {};
        QUrl url = QUrl::fromEncoded(relative.toString().toUtf8());
        if (baseUrl.isValid())
            url = baseUrl.toUrl().resolved(url);
        if (!url.isValid() || url.isEmpty()) {
            fail(QStringLiteral("URL object holds an invalid URL"));
            return {};
        }
        return url;
    }
    case BuiltIn::IndexSet:
        return decodeIndexSet(dict);
    case BuiltIn::None:
        break;
    }
    return {};
}

// Reads both layouts the archiver writes: location and length as keys for one range, packed
// varints for more. A count of 0, or a missing one, gives an empty set.
QVariant KeyedUnarchiver::Private::decodeIndexSet(plist_t dict)
{
    // The counts, locations and lengths are read through the same checks as an object's keys.
    frames.push_back(dict);
    const qint64 rangeCount = owner->decodeIntegerForKey(QStringLiteral("NSRangeCount"));
    IndexSet indexes;
    // The limit is tested by subtraction, as location + length could wrap around. A location of
    // NotFound - 1 passes with length 1 and fails with length 2.
    auto addRange = [&](quint64 location, quint64 length) {
        if (location >= quint64(IndexSet::NotFound) || length > quint64(IndexSet::NotFound) - location) {
            fail(QStringLiteral("index set holds a range beyond the largest index"));
            return;
        }
        indexes.addIndexesInRange({ qint64(location), qint64(length) });
    };
    if (rangeCount < 0) {
        fail(QStringLiteral("index set has a negative range count"));
    } else if (rangeCount == 1) {
        const qint64 location = owner->decodeIntegerForKey(QStringLiteral("NSLocation"));
        const qint64 length = owner->decodeIntegerForKey(QStringLiteral("NSLength"));
        if (error.isEmpty() && (location < 0 || length < 0))
            fail(QStringLiteral("index set holds a negative location or length"));
        else if (error.isEmpty())
            addRange(quint64(location), quint64(length));
    } else if (rangeCount > 1) {
        static const QStringList dataClass { QStringLiteral("NSData") };
        const QVariant packedValue = owner->decodeObjectOfClasses(dataClass, QStringLiteral("NSRangeData"));
        const QByteArray packed = packedValue.toByteArray();
        // Every number takes at least one byte, so a count the data cannot hold is refused before any work.
        if (error.isEmpty() && quint64(rangeCount) > quint64(packed.size()) / 2) {
            fail(QStringLiteral("index set claims %1 ranges in %2 bytes").arg(rangeCount).arg(packed.size()));
        }
        std::vector<quint64> numbers;
        if (error.isEmpty())
            numbers.reserve(size_t(rangeCount) * 2);
        quint64 value = 0;
        int shift = 0;
        // Each byte adds seven bits, lowest first, and a clear high bit ends the number: AC 02
        // gives 0x2C + (2 << 7) = 300.
        for (qsizetype i = 0; error.isEmpty() && i < packed.size(); ++i) {
            const uchar byte = uchar(packed[i]);
            // Nine bytes fill 63 bits, so a tenth may add just the lowest bit and an eleventh is
            // refused; this also keeps the shift below 64.
            if (shift > 63 || (shift == 63 && (byte & 0x7e))) {
                fail(QStringLiteral("index set holds a number too large"));
                break;
            }
            value |= quint64(byte & 0x7f) << shift;
            if (byte & 0x80) {
                shift += 7;
            } else {
                numbers.push_back(value);
                value = 0;
                shift = 0;
            }
        }
        // A shift other than 0 means that the data ended in the middle of a number.
        if (error.isEmpty() && (shift != 0 || numbers.size() != size_t(rangeCount) * 2))
            fail(QStringLiteral("index set range data does not hold %1 ranges").arg(rangeCount));
        for (size_t i = 0; error.isEmpty() && i + 1 < numbers.size(); i += 2)
            addRange(numbers[i], numbers[i + 1]);
    }
    frames.pop_back();
    if (!error.isEmpty())
        return {};
    return QVariant::fromValue(indexes);
}

// Finds a number stored in the dictionary or behind a UID. False with no error means that the key
// is missing, which the callers turn into 0 or false; a value of another type sets the error.
bool KeyedUnarchiver::Private::numberForKey(const QString& key, Number& number)
{
    if (!error.isEmpty())
        return false;
    plist_t node = valueForKey(key);
    if (!node)
        return false;
    if (plist_get_node_type(node) == PLIST_UID) {
        quint64 uid = 0;
        if (!checkUid(node, uid, "a number"))
            return false;
        node = objects[uid];
    }
    switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        number.integer = qint64(value);
        return true;
    }
    case PLIST_REAL:
        number.isReal = true;
        plist_get_real_val(node, &number.real);
        return true;
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        number.integer = value ? 1 : 0;
        return true;
    }
    default:
        fail(QStringLiteral("the value for key \"%1\" is not a number").arg(key));
        return false;
    }
}

// The result of open() is left in error: after a failure the decode methods return empty values,
// so a caller needs to test hasError().
KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data)
    : d(std::make_unique<Private>())
{
    d->owner = this;
    d->open(data);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

QVariant KeyedUnarchiver::unarchivedObjectOfClasses(
    const QStringList& classes, const QByteArray& data, QString* error, bool trustedSource)
{
    KeyedUnarchiver unarchiver(data);
    unarchiver.setIsTrustedSource(trustedSource);
    // Told apart from a root that is nil, which gives an invalid QVariant and no error.
    if (!unarchiver.hasError() && !unarchiver.containsValueForKey(KeyedArchiveRootObjectKey))
        unarchiver.failWithError(QStringLiteral("keyed archive has no root object"));
    QVariant root = unarchiver.decodeObjectOfClasses(classes, KeyedArchiveRootObjectKey);
    if (error)
        *error = unarchiver.error();
    return unarchiver.hasError() ? QVariant() : root;
}

// Makes a class known to unarchivers under the first name in the list; the rest are ancestors used
// by the allow-list test. Registering the name again replaces the decoder, though an unarchiver
// that has already looked the class up keeps the one it found.
bool KeyedUnarchiver::registerClass(const QStringList& classes, KeyedDecoder decoder)
{
    if (classes.isEmpty() || classes.first().isEmpty() || !decoder)
        return false;
    auto entry = std::make_shared<const RegisteredClass>(RegisteredClass { classes, std::move(decoder) });
    Registry& reg = registry();
    QWriteLocker locker(&reg.lock);
    reg.classes.insert(classes.first(), std::move(entry));
    return true;
}

bool KeyedUnarchiver::isTrustedSource() const
{
    return d->trusted;
}

void KeyedUnarchiver::setIsTrustedSource(bool trusted)
{
    d->trusted = trusted;
}

// A missing key and a stored nil both give an invalid QVariant; containsValueForKey() tells them
// apart. A number stored in the dictionary itself is refused here, since the key must hold a UID.
QVariant KeyedUnarchiver::decodeObjectOfClasses(const QStringList& classes, const QString& key)
{
    if (!d->error.isEmpty())
        return {};
    plist_t node = d->valueForKey(key);
    if (!node)
        return {};
    quint64 uid = 0;
    if (!d->checkUid(node, uid, "the value for a key"))
        return {};
    return d->decode(uid, classes);
}

bool KeyedUnarchiver::decodeBoolForKey(const QString& key)
{
    Number number;
    if (!d->numberForKey(key, number))
        return false;
    return number.isReal ? number.real != 0 : number.integer != 0;
}

// A value out of range fails the archive instead of being cut: 2147483648 is one too many.
qint32 KeyedUnarchiver::decodeInt32ForKey(const QString& key)
{
    const qint64 value = decodeInt64ForKey(key);
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
        d->fail(QStringLiteral("the value for key \"%1\" does not fit in 32 bits").arg(key));
        return 0;
    }
    return qint32(value);
}

// A real is cut towards zero, so 2.9 gives 2 and -2.9 gives -2; the range is tested first because
// converting a double that does not fit is undefined.
qint64 KeyedUnarchiver::decodeInt64ForKey(const QString& key)
{
    Number number;
    if (!d->numberForKey(key, number))
        return 0;
    if (!number.isReal)
        return number.integer;
    // 2^63 as a double is the first value that no longer fits.
    if (!std::isfinite(number.real) || number.real >= 9223372036854775808.0 || number.real < -9223372036854775808.0) {
        d->fail(QStringLiteral("the value for key \"%1\" does not fit in 64 bits").arg(key));
        return 0;
    }
    return qint64(number.real);
}

qint64 KeyedUnarchiver::decodeIntegerForKey(const QString& key)
{
    return decodeInt64ForKey(key);
}

float KeyedUnarchiver::decodeFloatForKey(const QString& key)
{
    return float(decodeDoubleForKey(key));
}

double KeyedUnarchiver::decodeDoubleForKey(const QString& key)
{
    Number number;
    if (!d->numberForKey(key, number))
        return 0;
    return number.isReal ? number.real : double(number.integer);
}

// True for a key that holds nil, and false for any key once an error is set.
bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return d->error.isEmpty() && d->valueForKey(key) != nullptr;
}

// Lets a decoder reject its data. An error that is already set is kept, and reads that follow
// return empty values.
void KeyedUnarchiver::failWithError(const QString& message)
{
    d->fail(message);
}

QString KeyedUnarchiver::error() const
{
    return d->error;
}

bool KeyedUnarchiver::hasError() const
{
    return !d->error.isEmpty();
}

} // namespace platform
