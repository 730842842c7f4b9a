/*
 * Exercises keyed archiving from both sides: values go through KeyedArchiver and back through
 * KeyedUnarchiver, and raw property list bytes are inspected or built by hand. PNode trees are the
 * meeting point: readBplist turns archiver output into one for layout checks, while writeBplist
 * and assemble turn trees or ready-made object bytes into archives for the unarchiver to accept or
 * refuse. Two record classes, registered during static initialization, stand in for program types
 * that code themselves by key. The allow-list of class names passed with a decode is central,
 * since the same bytes succeed or fail depending on it.
 */
#include "platform/IndexSet.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QDateTime>
#include <QSize>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

using platform::IndexSet;
using platform::KeyedArchiver;
using platform::KeyedObject;
using platform::KeyedUnarchiver;
using platform::VariantSet;

namespace {

// ---------------------------------------------------------------------------------------------
// A small binary property list model, writer and reader, written from the "bplist00" layout, so
// the tests can look at what the archiver writes and build archives the archiver never would.

struct PNode {
    // Selects which of the fields below are meaningful. Uid and Bool have no field of their own
    // and use integer, with Bool holding 0 or 1. A default node is an empty string.
    enum Kind { Str, Int, Real, Bool, Data, Uid, Array, Dict } kind = Str;
    QString text;
    qint64 integer = 0;
    double real = 0;
    QByteArray data;
    std::vector<PNode> items; // array elements, or dictionary values
    // Runs parallel to items: keys[i] names items[i], so the two must grow together. It stays
    // empty for arrays.
    std::vector<QString> keys; // dictionary keys

    // Linear search that returns the first match, or null when the key is absent. The pointer
    // refers into items, so it is valid only while this node lives and its items are not changed.
    const PNode* value(const QString& key) const
    {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key)
                return &items[i];
        }
        return nullptr;
    }
};

// The one-letter builders return nodes by value, so a test can nest them in the shape of the
// archive, as in D({ { "root", U(1) } }).
PNode S(const QString& text)
{
    PNode n;
    n.text = text;
    return n;
}
PNode I(qint64 v)
{
    PNode n;
    n.kind = PNode::Int;
    n.integer = v;
    return n;
}
PNode R(double v)
{
    PNode n;
    n.kind = PNode::Real;
    n.real = v;
    return n;
}
PNode U(qint64 v)
{
    PNode n;
    n.kind = PNode::Uid;
    n.integer = v;
    return n;
}
PNode Dat(const QByteArray& bytes)
{
    PNode n;
    n.kind = PNode::Data;
    n.data = bytes;
    return n;
}
PNode A(std::vector<PNode> items)
{
    PNode n;
    n.kind = PNode::Array;
    n.items = std::move(items);
    return n;
}
PNode D(std::vector<std::pair<QString, PNode>> entries)
{
    PNode n;
    n.kind = PNode::Dict;
    for (auto& e : entries) {
        n.keys.push_back(e.first);
        n.items.push_back(std::move(e.second));
    }
    return n;
}

// Emits the lowest bytes of v, most significant first, and drops anything higher: 0x1234 in two
// bytes gives 12 34, but 70000 (0x11170) in two bytes would give 11 70. A negative integer cast to
// quint64 comes out in two's complement.
void appendBE(QByteArray& out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

quint64 readBE(const QByteArray& in, qsizetype at, int bytes)
{
    quint64 v = 0;
    // The uchar cast matters where char is signed: without it a byte such as 0xC8 would be
    // sign-extended and overwrite the bits already gathered.
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | uchar(in[at + i]);
    return v;
}

// The high nibble holds the type and the low nibble the count. Fifteen in the low nibble means the
// count follows as an integer object, so fifteen itself already needs the long form: a string of
// 20 ASCII characters starts 5F 13 and then eight bytes ending in 14.
void appendMarker(QByteArray& out, int type, quint64 count)
{
    if (count < 15) {
        out.append(char((type << 4) | int(count)));
    } else {
        out.append(char((type << 4) | 0xf));
        out.append(char(0x13));
        appendBE(out, count, 8);
    }
}

// Lays out already-encoded objects (references one byte wide) as a binary property list.
QByteArray assemble(const std::vector<QByteArray>& objects, int refSize = 1, quint64 top = 0)
{
    // An object's number is its position in the vector, and references inside the objects must
    // already use those numbers with refSize bytes each. Nothing is checked here, which lets tests
    // lay out inconsistent objects on purpose.
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (const QByteArray& object : objects) {
        // Offsets count from the start of the file, header included, so the first object is at 8.
        offsets.push_back(quint64(out.size()));
        out.append(object);
    }
    const quint64 tableOffset = quint64(out.size());
    for (quint64 offset : offsets)
        appendBE(out, offset, 4);
    // The trailer is 32 bytes: six zeros, the offset width, the reference width, then the object
    // count, the top object's number and the offset table's position in eight bytes each.
    // readBplist finds the same fields by counting back from the end.
    out.append(QByteArray(6, '\0'));
    out.append(char(4));
    out.append(char(refSize));
    appendBE(out, objects.size(), 8);
    appendBE(out, top, 8);
    appendBE(out, tableOffset, 8);
    return out;
}

// Writes a tree, one object per node (nothing shared), references two bytes wide.
QByteArray writeBplist(const PNode& root)
{
    // First numbers every node, then encodes them in that order, because a container must know its
    // children's numbers before they are written. The root gets number 0, which matches assemble's
    // default top object. Nodes are identified by address, so the tree must not move or change in
    // between.
    std::vector<const PNode*> order;
    std::map<const PNode*, quint64> index;
    // A deque keeps existing elements in place on push_back. A vector could reallocate and leave
    // dangling pointers in order and index.
    std::deque<PNode> keyNodes; // dictionary keys become string objects of their own
    auto number = [&](const PNode* node) {
        index[node] = order.size();
        order.push_back(node);
    };
    // Depth-first numbering, parents first, a dictionary's keys right after it.
    std::function<void(const PNode*)> walk = [&](const PNode* node) {
        number(node);
        if (node->kind == PNode::Dict) {
            for (const QString& key : node->keys) {
                // All keys are numbered in one run before any child is walked. The Dict case below
                // depends on this: a dictionary numbered 5 with two keys refers to them as 6 and 7
                // without looking them up.
                keyNodes.push_back(S(key));
                number(&keyNodes.back());
            }
        }
        for (const PNode& child : node->items)
            walk(&child);
    };
    walk(&root);

    std::vector<QByteArray> objects;
    for (const PNode* node : order) {
        QByteArray out;
        switch (node->kind) {
        case PNode::Str: {
            bool ascii = true;
            for (QChar c : node->text)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                appendMarker(out, 0x5, quint64(node->text.size()));
                out.append(node->text.toLatin1());
            } else {
                // The count is in UTF-16 units, not bytes, so three units take six bytes, and a
                // character outside the basic plane counts as two.
                appendMarker(out, 0x6, quint64(node->text.size()));
                for (QChar c : node->text)
                    appendBE(out, c.unicode(), 2);
            }
            break;
        }
        case PNode::Int:
            // Integers are written eight bytes wide (low nibble 3, and 1 << 3 is 8), whatever
            // their value, which keeps negative ones in two's complement.
            out.append(char(0x13));
            appendBE(out, quint64(node->integer), 8);
            break;
        case PNode::Real: {
            out.append(char(0x23));
            quint64 bits = 0;
            // Copies the bit pattern of the double, so that appendBE can write it in big-endian
            // order on any host.
            std::memcpy(&bits, &node->real, 8);
            appendBE(out, bits, 8);
            break;
        }
        case PNode::Bool:
            out.append(char(node->integer ? 0x09 : 0x08));
            break;
        case PNode::Data:
            appendMarker(out, 0x4, quint64(node->data.size()));
            out.append(node->data);
            break;
        case PNode::Uid:
            // For a UID the low nibble is the byte length minus one, so 0x87 announces eight
            // bytes.
            out.append(char(0x87));
            appendBE(out, quint64(node->integer), 8);
            break;
        case PNode::Array:
            appendMarker(out, 0xA, node->items.size());
            for (const PNode& child : node->items)
                appendBE(out, index[&child], 2);
            break;
        case PNode::Dict: {
            appendMarker(out, 0xD, node->items.size());
            // Key string objects were numbered right after their dictionary.
            const quint64 firstKey = index[node] + 1;
            for (size_t i = 0; i < node->keys.size(); ++i)
                appendBE(out, firstKey + i, 2);
            for (const PNode& child : node->items)
                appendBE(out, index[&child], 2);
            break;
        }
        }
        objects.push_back(out);
    }
    // Must agree with the width of 2 used for references above. Two bytes can number at most 65536
    // objects, keys included.
    return assemble(objects, 2);
}

// Reads a binary property list the archiver wrote (trusted: the tests' own output).
PNode readBplist(const QByteArray& in)
{
    // The last 32 bytes are the trailer that assemble describes. Parsing then recurses from the
    // top object, copying a shared object once for each reference. UIDs are returned as plain
    // leaves, so cycles between archived objects do not make this recurse.
    const qsizetype t = in.size() - 32;
    const int offsetSize = uchar(in[t + 6]);
    const int refSize = uchar(in[t + 7]);
    const quint64 top = readBE(in, t + 16, 8);
    const quint64 table = readBE(in, t + 24, 8);
    std::function<PNode(quint64)> parse = [&](quint64 object) -> PNode {
        qsizetype at = qsizetype(readBE(in, qsizetype(table + object * offsetSize), offsetSize));
        const uchar marker = uchar(in[at++]);
        const int type = marker >> 4;
        quint64 count = marker & 0xf;
        // A low nibble of 15 means that an integer marker and the real count come next. Types
        // below 4 and UIDs are left out, as their low nibble encodes a value or a width instead.
        // In 5F 10 0F, the 10 gives 1 << 0, one byte, and that byte gives a count of 15.
        if (type >= 0x4 && type != 0x8 && count == 0xf) {
            const int bytes = 1 << (uchar(in[at++]) & 0xf);
            count = readBE(in, at, bytes);
            at += bytes;
        }
        switch (type) {
        case 0x0: {
            PNode n;
            n.kind = PNode::Bool;
            n.integer = marker == 0x09;
            return n;
        }
        case 0x1: {
            const int bytes = 1 << (marker & 0xf);
            // Only the last eight bytes of a wider integer are kept. Shorter integers are
            // zero-extended, so a one-byte FF reads as 255; a negative value needs the full eight
            // bytes.
            return I(qint64(readBE(in, at + (bytes > 8 ? bytes - 8 : 0), bytes > 8 ? 8 : bytes)));
        }
        case 0x2: {
            // A low nibble of 2 marks a four-byte float, which is widened to double; otherwise
            // eight bytes are read as a double.
            if ((marker & 0xf) == 2) {
                quint32 bits = quint32(readBE(in, at, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return R(f);
            }
            quint64 bits = readBE(in, at, 8);
            double v;
            std::memcpy(&v, &bits, 8);
            return R(v);
        }
        case 0x4:
            return Dat(in.mid(at, qsizetype(count)));
        case 0x5:
            return S(QString::fromLatin1(in.mid(at, qsizetype(count))));
        case 0x6: {
            QString text;
            for (quint64 i = 0; i < count; ++i)
                text.append(QChar(ushort(readBE(in, at + qsizetype(2 * i), 2))));
            return S(text);
        }
        case 0x8:
            return U(qint64(readBE(in, at, (marker & 0xf) + 1)));
        case 0xA: {
            std::vector<PNode> items;
            for (quint64 i = 0; i < count; ++i)
                items.push_back(parse(readBE(in, at + qsizetype(i * refSize), refSize)));
            return A(items);
        }
        case 0xD: {
            std::vector<std::pair<QString, PNode>> entries;
            for (quint64 i = 0; i < count; ++i) {
                const PNode key = parse(readBE(in, at + qsizetype(i * refSize), refSize));
                // The references to all keys come first and those to all values after them, so the
                // value for key i is at count + i.
                entries.emplace_back(key.text, parse(readBE(in, at + qsizetype((count + i) * refSize), refSize)));
            }
            return D(entries);
        }
        default:
            // Records a test failure but still returns an empty string node, so the rest of the
            // tree is parsed and the caller's expectations run too.
            ADD_FAILURE() << "unexpected object type " << type;
            return PNode();
        }
    };
    return parse(top);
}

PNode classDict(const QString& name, QStringList classes = {})
{
    // Without an explicit chain the class is taken to descend directly from NSObject. The chain
    // begins with the class itself.
    if (classes.isEmpty())
        classes = { name, QStringLiteral("NSObject") };
    std::vector<PNode> names;
    for (const QString& c : classes)
        names.push_back(S(c));
    return D({ { "$classname", S(name) }, { "$classes", A(names) } });
}

// A keyed archive around the given "$objects" (after "$null", which is added).
QByteArray keyedArchive(std::vector<PNode> objects, PNode top = D({ { "root", U(1) } }))
{
    // Takes UID 0 for "$null", so the first object passed in is UID 1, which the default top names
    // as root, and the second is UID 2. Hand-built objects in the tests count on this when they
    // write U(2) for their class.
    objects.insert(objects.begin(), S("$null"));
    return writeBplist(D({ { "$version", I(100000) }, { "$archiver", S("NSKeyedArchiver") }, { "$top", top },
        { "$objects", A(objects) } }));
}

// ---------------------------------------------------------------------------------------------
// A class of the program that codes itself by key.

class TestRecord : public platform::KeyedCoding {
public:
    QString name;
    qint64 count = 0;
    double ratio = 0;
    float scale = 0;
    qint32 small = 0;
    bool flag = false;
    QDateTime date;
    // Shared, so that two records can refer to one child, or a record to itself, which the sharing
    // and cycle tests need.
    std::shared_ptr<TestRecord> child;
    // Null means the key is not written at all, unlike name, which is encoded even when null.
    QString note;
    // Starts as true, so a false value can only come from decodeInto having copied the
    // unarchiver's flag.
    bool decodedFromTrustedSource = true;

    QString className() const override { return QStringLiteral("tavoTestRecord"); }
    // Keys and kinds must match decodeInto, which reads each one back with the matching call.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(name, QStringLiteral("name"));
        coder.encodeInteger(count, QStringLiteral("count"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeFloat(scale, QStringLiteral("scale"));
        coder.encodeInt32(small, QStringLiteral("small"));
        coder.encodeBool(flag, QStringLiteral("flag"));
        coder.encodeObject(date, QStringLiteral("date"));
        coder.encodeObject(child, QStringLiteral("child"));
        if (!note.isNull())
            coder.encodeObject(note, QStringLiteral("$note"));
    }

    // Fills an existing record instead of creating one, so the factories of both registered
    // classes can share it and each still return its own type.
    static void decodeInto(TestRecord& r, KeyedUnarchiver& coder)
    {
        r.name = coder.decodeObjectOfClasses({ QStringLiteral("NSString") }, QStringLiteral("name")).toString();
        r.count = coder.decodeIntegerForKey(QStringLiteral("count"));
        r.ratio = coder.decodeDoubleForKey(QStringLiteral("ratio"));
        r.scale = coder.decodeFloatForKey(QStringLiteral("scale"));
        r.small = coder.decodeInt32ForKey(QStringLiteral("small"));
        r.flag = coder.decodeBoolForKey(QStringLiteral("flag"));
        r.date = coder.decodeObjectOfClasses({ QStringLiteral("NSDate") }, QStringLiteral("date")).toDateTime();
        // Names the base class only; a TestSubRecord child passes as well, since its class chain
        // contains that name. A nil child leaves the pointer null.
        r.child = platform::keyedObjectCast<TestRecord>(
            coder.decodeObjectOfClasses({ QStringLiteral("tavoTestRecord") }, QStringLiteral("child")));
        // The key is asked for without its escape: the archive holds "$$note", and coder calls on
        // both sides use "$note". When it is absent, note stays null.
        if (coder.containsValueForKey(QStringLiteral("$note")))
            r.note = coder.decodeObjectOfClasses({ QStringLiteral("NSString") }, QStringLiteral("$note")).toString();
        r.decodedFromTrustedSource = coder.isTrustedSource();
    }
};

class TestSubRecord : public TestRecord {
public:
    QString className() const override { return QStringLiteral("tavoTestSubRecord"); }
    // The chain goes from the class itself to the root. Having tavoTestRecord in it is what lets a
    // decoder that allows only the base class accept this one.
    QStringList classes() const override
    {
        return { QStringLiteral("tavoTestSubRecord"), QStringLiteral("tavoTestRecord"), QStringLiteral("NSObject") };
    }
};

// The value itself is not used; initializing it runs the lambda before main, so both classes are
// registered before a test decodes them. The last class in a chain is the root and the first is
// the one being registered.
const bool testClassesRegistered = [] {
    KeyedUnarchiver::registerClass(
        { QStringLiteral("tavoTestRecord"), QStringLiteral("NSObject") }, [](KeyedUnarchiver& coder) -> KeyedObject {
            auto r = std::make_shared<TestRecord>();
            TestRecord::decodeInto(*r, coder);
            return r;
        });
    KeyedUnarchiver::registerClass(TestSubRecord().classes(), [](KeyedUnarchiver& coder) -> KeyedObject {
        auto r = std::make_shared<TestSubRecord>();
        TestRecord::decodeInto(*r, coder);
        return r;
    });
    return true;
}();

// The default allow-list of roundTrip. Program classes are not in it, so tests that decode them
// add or pass their names.
const QStringList builtIns { "NSString", "NSNumber", "NSDate", "NSData", "NSArray", "NSDictionary", "NSSet", "NSURL",
    "NSIndexSet" };

QDateTime utc(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
}

// Archives and unarchives, expecting no error from either step. It uses EXPECT because ASSERT
// macros cannot be used in a function that returns a value; after a failed archive step the decode
// is still attempted.
QVariant roundTrip(const QVariant& value, const QStringList& classes = builtIns)
{
    QString error;
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(value, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(data.isEmpty());
    const QVariant back = KeyedUnarchiver::unarchivedObjectOfClasses(classes, data, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return back;
}

} // namespace

TEST(KeyedArchiveTest, EveryBuiltInTypeRoundTrips)
{
    IndexSet severalRanges { 0, 1, 2, 9 };
    // Adds 300 indexes from 2^40, giving three ranges in all: 0 to 2, 9 alone, and one whose start
    // does not fit in 32 bits.
    severalRanges.addIndexesInRange({ qint64(1) << 40, 300 });
    // Values sit at limits where encodings tend to differ: both ends of qint64, text beyond the
    // basic plane, bytes with an embedded zero, empty containers, keys that start with a dollar
    // sign or are empty, and a date in 1970, whose stored time is negative because NS.time counts
    // from 2001.
    const std::vector<std::pair<const char*, QVariant>> cases = {
        { "string", QStringLiteral("plain") },
        { "non-ASCII string", QStringLiteral("日本語 Ä ✓ 😀") },
        { "empty string", QString(QStringLiteral("")) },
        { "integer", qint64(42) },
        { "negative integer", qint64(-7) },
        { "largest integer", std::numeric_limits<qint64>::max() },
        { "smallest integer", std::numeric_limits<qint64>::min() },
        { "double", 2.5 },
        { "true", true },
        { "false", false },
        { "date", utc(1700000000123) },
        { "date before 2001", utc(86400000) },
        { "data", QByteArray("\x00\x01\xff binary", 10) },
        { "empty data", QByteArray("") },
        { "array with nil", QVariantList { QStringLiteral("a"), QVariant(), qint64(3) } },
        { "dictionary", QVariantMap { { "k", QStringLiteral("v") }, { "$dollar", qint64(1) }, { "", true } } },
        { "set", QVariant::fromValue(VariantSet { { QStringLiteral("x"), qint64(2) } }) },
        { "file URL", QUrl::fromLocalFile(QStringLiteral("/home/me/Comics/Vol 1 ä.cbz")) },
        { "web URL", QUrl(QStringLiteral("https://example.com/a%20b?q=1#top")) },
        { "empty index set", QVariant::fromValue(IndexSet()) },
        { "one range", QVariant::fromValue(IndexSet(IndexSet::Range { 5, 3 })) },
        { "several ranges", QVariant::fromValue(severalRanges) },
        { "nested", QVariantMap { { "list", QVariantList { QVariantMap { { "d", utc(0) } }, QVariantList {} } } } },
    };
    for (const auto& [name, value] : cases) {
        const QVariant back = roundTrip(value);
        EXPECT_EQ(back, value) << name;
        // Equality alone is too weak, as QVariant compares numbers across types: true and the
        // integer 1 are equal.
        EXPECT_EQ(back.metaType(), value.metaType()) << name;
    }
    // A null QString equals an empty one, so the loop above cannot tell them apart and isNull has
    // to be asked.
    EXPECT_FALSE(roundTrip(QString(QStringLiteral(""))).toString().isNull()) << "empty stays distinct from nil";
    EXPECT_FALSE(roundTrip(QVariant()).isValid()) << "a nil root stays nil";
    // A QStringList does not keep its type: it is archived as a plain array and comes back as a
    // QVariantList.
    EXPECT_EQ(roundTrip(QStringList { "a", "b" }), (QVariantList { QStringLiteral("a"), QStringLiteral("b") }));
}

TEST(KeyedArchiveTest, WritesThePlatformLayout)
{
    // Adjacent indexes merge, so this is two ranges, 1 to 2 and 200 to 202. The single index 7
    // further down takes the other form, with location and length as plain integers.
    IndexSet indexes { 1, 2, 200, 201, 202 };
    const QVariantMap root { { "when", utc(978307201500) }, { "where", QUrl(QStringLiteral("file:///a%20b")) },
        { "pages", QVariant::fromValue(indexes) }, { "one", QVariant::fromValue(IndexSet { 7 }) } };
    const PNode archive = readBplist(KeyedArchiver::archivedDataWithRootObject(root));

    EXPECT_EQ(archive.value("$archiver")->text, "NSKeyedArchiver");
    EXPECT_EQ(archive.value("$version")->integer, 100000);
    const PNode* rootUid = archive.value("$top")->value("root");
    ASSERT_TRUE(rootUid);
    EXPECT_EQ(rootUid->kind, PNode::Uid);
    const std::vector<PNode>& objects = archive.value("$objects")->items;
    EXPECT_EQ(objects.at(0).text, "$null");
    // Follows a UID into "$objects". The reader has already resolved property list references, so
    // UIDs are the only links left to chase by hand; an index out of range throws from at.
    auto object = [&](const PNode* uid) -> const PNode& {
        EXPECT_EQ(uid->kind, PNode::Uid);
        return objects.at(size_t(uid->integer));
    };
    auto classOf = [&](const PNode& o) { return object(o.value("$class")).value("$classname")->text; };

    const PNode& dict = object(rootUid);
    EXPECT_EQ(classOf(dict), "NSDictionary");
    const PNode& classes = *object(dict.value("$class")).value("$classes");
    ASSERT_EQ(classes.items.size(), 2u);
    EXPECT_EQ(classes.items[1].text, "NSObject");
    const auto& keys = dict.value("NS.keys")->items;
    const auto& values = dict.value("NS.objects")->items;
    ASSERT_EQ(keys.size(), 4u);
    // Pairs keys with values by position and looks them up by name, so the test does not depend on
    // the order in which the archiver wrote them. The pointers refer into archive, which outlives
    // the map.
    std::map<QString, const PNode*> byKey;
    for (size_t i = 0; i < keys.size(); ++i)
        byKey[object(&keys[i]).text] = &object(&values[i]);

    EXPECT_EQ(classOf(*byKey["when"]), "NSDate");
    // 978307200000 ms is the start of 2001 in UTC, the zero point of NS.time, so 978307201500 ms
    // is stored as 1.5 seconds.
    EXPECT_DOUBLE_EQ(byKey["when"]->value("NS.time")->real, 1.5);
    EXPECT_EQ(classOf(*byKey["where"]), "NSURL");
    // UID 0 is "$null", meaning the URL has no base.
    EXPECT_EQ(byKey["where"]->value("NS.base")->integer, 0);
    EXPECT_EQ(object(byKey["where"]->value("NS.relative")).text, "file:///a%20b");
    EXPECT_EQ(classOf(*byKey["pages"]), "NSIndexSet");
    EXPECT_EQ(byKey["pages"]->value("NSRangeCount")->integer, 2);
    // Each range is its location and then its length, seven bits a byte with the low bits first
    // and the high bit set when more follow. 1 and 2 fit in a byte each; 200 is 72 + 128, so it
    // becomes C8 01, and its length 3 follows.
    EXPECT_EQ(object(byKey["pages"]->value("NSRangeData")).data, QByteArray("\x01\x02\xc8\x01\x03"));
    EXPECT_EQ(byKey["one"]->value("NSRangeCount")->integer, 1);
    EXPECT_EQ(byKey["one"]->value("NSLocation")->integer, 7);
    EXPECT_EQ(byKey["one"]->value("NSLength")->integer, 1);

    // A program object's keys sit in its own dictionary, inline numbers inline, reserved keys escaped.
    auto record = std::make_shared<TestRecord>();
    record->count = -3;
    record->flag = true;
    record->note = QStringLiteral("n");
    const PNode recordArchive
        = readBplist(KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(record)));
    const auto& recordObjects = recordArchive.value("$objects")->items;
    const PNode& recordDict = recordObjects.at(size_t(recordArchive.value("$top")->value("root")->integer));
    EXPECT_EQ(recordDict.value("count")->kind, PNode::Int);
    EXPECT_EQ(recordDict.value("count")->integer, -3);
    EXPECT_EQ(recordDict.value("flag")->kind, PNode::Bool);
    EXPECT_EQ(recordDict.value("name")->integer, 0) << "a nil string is a reference to \"$null\"";
    // The leading dollar sign is doubled, so that a program's key cannot collide with reserved
    // ones such as "$class".
    EXPECT_TRUE(recordDict.value("$$note"));
    EXPECT_EQ(
        recordObjects.at(size_t(recordDict.value("$class")->integer)).value("$classname")->text, "tavoTestRecord");
}

TEST(KeyedArchiveTest, DecodesAReferenceArchiveWrittenByHand)
{
    // The length is passed explicitly because several objects contain zero bytes, at which the
    // plain constructor would stop.
    auto b = [](const char* bytes, size_t n) { return QByteArray(bytes, qsizetype(n)); };
// Subtracts the literal's terminating zero. When editing the literals, note that a \x escape
// swallows every hex digit after it, so the text that follows one must not begin with 0 to 9 or A
// to F.
#define OBJ(literal) b(literal, sizeof(literal) - 1)
    // Objects of the property list; references are one byte, the object's position in this list.
    const std::vector<QByteArray> objects = {
        OBJ("\xD4\x01\x02\x03\x04\x05\x06\x07\x08"), // 0: {$version, $archiver, $top, $objects}
        OBJ("\x58$version"), // 1
        OBJ("\x59$archiver"), // 2
        OBJ("\x54$top"), // 3
        OBJ("\x58$objects"), // 4
        OBJ("\x12\x00\x01\x86\xA0"), // 5: 100000
        OBJ("\x5F\x10\x0FNSKeyedArchiver"), // 6
        OBJ("\xD1\x09\x0A"), // 7: {root: UID 1}
        OBJ("\xA8\x0B\x0C\x13\x14\x15\x16\x1A\x20"), // 8: $objects, UIDs 0 to 7
        OBJ("\x54root"), // 9
        OBJ("\x80\x01"), // 10: UID 1
        OBJ("\x55$null"), // 11: UID 0
        OBJ("\xD3\x0D\x0E\x0F\x10\x11\x12"), // 12: UID 1, the dictionary
        OBJ("\x57NS.keys"), // 13
        OBJ("\x5ANS.objects"), // 14
        OBJ("\x56$class"), // 15
        OBJ("\xA2\x23\x24"), // 16: [UID 2, UID 3]
        OBJ("\xA2\x25\x26"), // 17: [UID 4, UID 5]
        OBJ("\x80\x06"), // 18: UID 6
        OBJ("\x54name"), // 19: UID 2
        OBJ("\x54when"), // 20: UID 3
        OBJ("\x63\x00\xC4\x00n\x00n"), // 21: UID 4, UTF-16 "Änn"
        OBJ("\xD2\x17\x0F\x18\x19"), // 22: UID 5, the date
        OBJ("\x57NS.time"), // 23
        OBJ("\x23\x3F\xF8\x00\x00\x00\x00\x00\x00"), // 24: 1.5
        OBJ("\x80\x07"), // 25: UID 7
        OBJ("\xD2\x1B\x1C\x1D\x1E"), // 26: UID 6, class NSDictionary
        OBJ("\x5A$classname"), // 27
        OBJ("\x58$classes"), // 28
        OBJ("\x5CNSDictionary"), // 29
        OBJ("\xA2\x1D\x1F"), // 30
        OBJ("\x58NSObject"), // 31
        OBJ("\xD2\x1B\x1C\x21\x22"), // 32: UID 7, class NSDate
        OBJ("\x56NSDate"), // 33
        OBJ("\xA2\x21\x1F"), // 34
        OBJ("\x80\x02"), // 35
        OBJ("\x80\x03"), // 36
        OBJ("\x80\x04"), // 37
        OBJ("\x80\x05"), // 38
    };
#undef OBJ
    QString error;
    // Follows forms that writeBplist does not produce: one-byte references, short integers and
    // UIDs, and keys shared between dictionaries. The root is UID 1, whose keys are UIDs 2 and 3
    // and whose values are UIDs 4 and 5. The allow-list holds just the classes met on the way.
    const QVariant root = KeyedUnarchiver::unarchivedObjectOfClasses(
        { QStringLiteral("NSDictionary"), QStringLiteral("NSString"), QStringLiteral("NSDate") }, assemble(objects),
        &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(root, (QVariantMap { { "name", QStringLiteral("Änn") }, { "when", utc(978307201500) } }));
}

TEST(KeyedArchiveTest, ProgramObjectsRoundTripAndSharedReferencesStayShared)
{
    auto a = std::make_shared<TestRecord>();
    a->name = QStringLiteral("first");
    a->count = 1LL << 40;
    a->ratio = 0.125;
    a->scale = 1.5f;
    a->small = -70000;
    a->flag = true;
    a->date = utc(1600000000000);
    auto b = std::make_shared<TestRecord>();
    b->name = QStringLiteral("second");
    // Makes a reachable three times: twice as a list element and once as b's child. Decoding must
    // yield one object for all three, which the pointer comparisons check.
    b->child = a;
    const QVariantList list { platform::keyedObjectVariant(a), platform::keyedObjectVariant(a),
        platform::keyedObjectVariant(b) };

    // NSString and NSDate are not needed here, since decodeInto names its own allowed classes for
    // each field.
    const QVariantList back = roundTrip(list, { QStringLiteral("NSArray"), QStringLiteral("tavoTestRecord") }).toList();
    ASSERT_EQ(back.size(), 3);
    auto a1 = platform::keyedObjectCast<TestRecord>(back[0]);
    auto a2 = platform::keyedObjectCast<TestRecord>(back[1]);
    auto b1 = platform::keyedObjectCast<TestRecord>(back[2]);
    ASSERT_TRUE(a1 && a2 && b1);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1->child, a1);
    EXPECT_EQ(a1->name, "first");
    EXPECT_EQ(a1->count, 1LL << 40);
    EXPECT_EQ(a1->ratio, 0.125);
    EXPECT_EQ(a1->scale, 1.5f);
    EXPECT_EQ(a1->small, -70000);
    EXPECT_TRUE(a1->flag);
    EXPECT_EQ(a1->date, utc(1600000000000));
    EXPECT_TRUE(a1->note.isNull());
    EXPECT_TRUE(b1->name == "second" && !b1->flag && !b1->date.isValid());
    // The cast yields null when the object is not of the requested type, here a base record asked
    // for as its subclass.
    EXPECT_FALSE(platform::keyedObjectCast<TestSubRecord>(back[0]));
}

TEST(KeyedArchiveTest, SubclassIsAcceptedUnderItsAncestorsName)
{
    auto sub = std::make_shared<TestSubRecord>();
    sub->name = QStringLiteral("sub");
    // Only the ancestor is allowed, yet the result must still be built by the subclass's own
    // factory, as the cast below confirms.
    const QVariant back = roundTrip(platform::keyedObjectVariant(sub), { QStringLiteral("tavoTestRecord") });
    auto decoded = platform::keyedObjectCast<TestSubRecord>(back);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, "sub");
}

TEST(KeyedArchiveTest, TrustedSourceFlagReachesDecoders)
{
    const QByteArray data
        = KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(std::make_shared<TestRecord>()));
    const QStringList classes { QStringLiteral("tavoTestRecord") };
    auto trusted = platform::keyedObjectCast<TestRecord>(KeyedUnarchiver::unarchivedObjectOfClasses(classes, data));
    // The fourth argument sets the flag; left out, as in the call above, it is true.
    auto untrusted = platform::keyedObjectCast<TestRecord>(
        KeyedUnarchiver::unarchivedObjectOfClasses(classes, data, nullptr, false));
    ASSERT_TRUE(trusted && untrusted);
    EXPECT_TRUE(trusted->decodedFromTrustedSource);
    EXPECT_FALSE(untrusted->decodedFromTrustedSource);

    KeyedUnarchiver unarchiver(data);
    EXPECT_TRUE(unarchiver.isTrustedSource());
    unarchiver.setIsTrustedSource(false);
    EXPECT_FALSE(unarchiver.isTrustedSource());
}

TEST(KeyedArchiveTest, ArchivingFailsCleanlyOnWhatItCannotWrite)
{
    QString error;
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(QSize(1, 2)), &error).isEmpty());
    EXPECT_TRUE(error.contains("cannot be archived")) << error.toStdString();

    // 2^63 is one more than the largest qint64, so it has no signed 64-bit form.
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(quint64(1) << 63), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    auto loop = std::make_shared<TestRecord>();
    loop->child = loop;
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(loop), &error).isEmpty());
    EXPECT_TRUE(error.contains("contains itself")) << error.toStdString();
    // Breaks the shared_ptr cycle, without which the record would keep itself alive and leak.
    loop->child.reset();
}

TEST(KeyedArchiveTest, HostileArchivesGiveAnError)
{
    const PNode arrayClass = classDict("NSArray");
    const PNode recordClass = classDict("tavoTestRecord");
    // Builds a record whose class is always UID 2, so recordClass must be the second object given
    // to keyedArchive. UID 0 stands for nil, and parameters can be replaced by a node of the wrong
    // kind.
    auto record = [](PNode child, PNode count = I(1), PNode name = U(0)) {
        return D({ { "name", name }, { "count", count }, { "child", child }, { "$class", U(2) } });
    };
    auto rangeSet = [](PNode count, PNode data) {
        return D({ { "NSRangeCount", count }, { "NSRangeData", data }, { "$class", U(2) } });
    };
    // A binary property list whose single array claims 2^31 elements.
    QByteArray hugeArray("bplist00\xAF\x12\x80\x00\x00\x00", 14);
    // Drops the eight header bytes, which assemble writes itself. What remains is AF, an array
    // with a long count, then 12 and the four-byte count 0x80000000, with no references behind it.
    hugeArray = assemble({ hugeArray.mid(8) });
    // A trailer that claims 2^31 objects.
    QByteArray hugeTable = keyedArchive({ S("x") });
    // The object count starts 24 bytes from the end, big-endian over eight bytes. Setting the byte
    // at index 4 of it to 0x80 adds 2^31 to the true count.
    hugeTable[hugeTable.size() - 24 + 4] = char(0x80);
    // Thirty arrays that each refer to the next twice: a billion nodes once expanded.
    std::vector<QByteArray> doubling;
    // Object i refers twice to object i + 1, so 30 arrays lead to 2^30, or 1073741824, visits to
    // the single integer at number 30, from fewer than a hundred bytes of objects.
    for (int i = 0; i < 30; ++i)
        doubling.push_back(QByteArray("\xA2", 1) + char(i + 1) + char(i + 1));
    doubling.push_back(QByteArray("\x10\x01", 2));
    // A chain of arrays deeper than the nesting limit.
    std::vector<PNode> chainObjects { D({ { "NS.objects", A({ U(3) }) }, { "$class", U(2) } }), arrayClass };
    // UID i holds UID i + 1, and the first array, UID 1, points to UID 3 to skip the class. With
    // the limit as D, this makes D + 3 nested arrays, the last of which points to the string at
    // UID D + 5.
    for (int i = 3; i < 3 + KeyedUnarchiver::MaximumNestingDepth + 2; ++i)
        chainObjects.push_back(D({ { "NS.objects", A({ U(i + 1) }) }, { "$class", U(2) } }));
    chainObjects.push_back(S("end"));

    const QStringList all = builtIns + QStringList { QStringLiteral("tavoTestRecord") };
    struct Case {
        const char* name;
        QByteArray data;
        QStringList classes;
        // A fragment of the message rather than the whole, enough to show that the archive was
        // refused for the intended reason and not by some earlier check.
        const char* expected;
    };
    // UIDs follow keyedArchive's numbering. In the element case the objects are "$null", the array
    // and its class, UIDs 0 to 2, so U(50) points past the end. In the case of two objects, UID 1
    // has child UID 3, whose child is UID 1 again.
    const Case cases[] = {
        { "root UID out of range", keyedArchive({ S("x") }, D({ { "root", U(99) } })), all, "out of range" },
        { "element UID out of range",
            keyedArchive({ D({ { "NS.objects", A({ U(50) }) }, { "$class", U(2) } }), arrayClass }), all,
            "out of range" },
        { "class UID out of range", keyedArchive({ D({ { "NS.objects", A({}) }, { "$class", U(7) } }) }), all,
            "out of range" },
        { "array contains itself",
            keyedArchive({ D({ { "NS.objects", A({ U(1) }) }, { "$class", U(2) } }), arrayClass }), all, "cycle" },
        { "object is its own child", keyedArchive({ record(U(1)), recordClass }), all, "cycle" },
        { "two objects point at each other",
            keyedArchive({ record(U(3)), recordClass, D({ { "child", U(1) }, { "$class", U(2) } }) }), all, "cycle" },
        { "string where an integer belongs", keyedArchive({ record(U(0), U(3)), recordClass, S("seven") }), all,
            "not a number" },
        { "number where a string belongs", keyedArchive({ record(U(0), I(1), U(3)), recordClass, I(5) }), all,
            "NSNumber is not allowed" },
        { "class reference that is not a UID", keyedArchive({ D({ { "NS.objects", A({}) }, { "$class", I(2) } }) }),
            all, "not an object reference" },
        { "class that is a string", keyedArchive({ D({ { "NS.objects", A({}) }, { "$class", U(2) } }), S("NSArray") }),
            all, "$classname" },
        { "class not in the allow-list",
            keyedArchive({ D({ { "NS.objects", A({}) }, { "$class", U(2) } }), arrayClass }),
            { QStringLiteral("NSDictionary") }, "not allowed" },
        { "program class not in the allow-list", keyedArchive({ record(U(0)), recordClass }),
            { QStringLiteral("NSArray"), QStringLiteral("NSString"), QStringLiteral("NSNumber") }, "not allowed" },
        { "element class not in the allow-list",
            keyedArchive({ D({ { "NS.objects", A({ U(3) }) }, { "$class", U(2) } }), arrayClass, I(4) }),
            { QStringLiteral("NSArray") }, "NSNumber is not allowed" },
        { "unknown class", keyedArchive({ D({ { "$class", U(2) } }), classDict("EvilClass") }), all, "not known" },
        { "range count of 2^31",
            keyedArchive({ rangeSet(I(1LL << 31), U(3)), classDict("NSIndexSet"), Dat("\x01\x02") }), all, "ranges" },
        { "range data shorter than its count",
            keyedArchive({ rangeSet(I(2), U(3)), classDict("NSIndexSet"), Dat("\x01\x02\x03\x04\x05") }), all,
            "ranges" },
        { "range past the largest index",
            keyedArchive(
                { D({ { "NSRangeCount", I(1) }, { "NSLocation", I(-1) }, { "NSLength", I(5) }, { "$class", U(2) } }),
                    classDict("NSIndexSet") }),
            all, "negative" },
        { "array count of 2^31", hugeArray, all, "runs past" },
        { "object table of 2^31", hugeTable, all, "object table" },
        { "shared objects that expand beyond bounds", assemble(doubling), all, "expand" },
        { "nesting deeper than the limit", keyedArchive(chainObjects), all, "nest" },
        { "dictionary with more keys than values",
            keyedArchive({ D({ { "NS.keys", A({ U(3) }) }, { "NS.objects", A({}) }, { "$class", U(2) } }),
                classDict("NSDictionary"), S("k") }),
            all, "keys" },
        { "dictionary key that is a number",
            keyedArchive({ D({ { "NS.keys", A({ U(3) }) }, { "NS.objects", A({ U(3) }) }, { "$class", U(2) } }),
                classDict("NSDictionary"), I(1) }),
            all, "not allowed" },
        { "date that is not a number",
            keyedArchive({ D({ { "NS.time", S("soon") }, { "$class", U(2) } }), classDict("NSDate") }), all,
            "NS.time" },
        { "date out of any range",
            keyedArchive({ D({ { "NS.time", R(1e300) }, { "$class", U(2) } }), classDict("NSDate") }), all,
            "impossible" },
        { "wrong archiver", writeBplist(D({ { "$archiver", S("Other") }, { "$version", I(100000) } })), all,
            "not a keyed archive" },
        { "no root", keyedArchive({ S("x") }, D({})), all, "no root" },
        { "empty", QByteArray(), all, "not a binary property list" },
        { "text", QByteArray("<?xml version=\"1.0\"?><plist/>"), all, "not a binary property list" },
    };
    for (const Case& c : cases) {
        QString error;
        const QVariant result = KeyedUnarchiver::unarchivedObjectOfClasses(c.classes, c.data, &error);
        // Checks both that no partial value is returned and that the reason is reported. EXPECT
        // lets the remaining cases run after a failure, with the case name in the output.
        EXPECT_FALSE(result.isValid()) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << c.name << ": " << error.toStdString();
    }
}

TEST(KeyedArchiveTest, EveryTruncationOfAnArchiveIsRefused)
{
    auto a = std::make_shared<TestRecord>();
    a->name = QStringLiteral("cut");
    a->date = utc(1000);
    // Mixes a program object, a date, an index set and a string, so that the cuts fall inside
    // different kinds of data.
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(
        QVariantList { platform::keyedObjectVariant(a), QVariant::fromValue(IndexSet { 1, 5 }), QStringLiteral("s") });
    // With empty data the loop below would not run and the test would pass without checking
    // anything.
    ASSERT_FALSE(data.isEmpty());
    const QStringList classes = builtIns + QStringList { QStringLiteral("tavoTestRecord") };
    // Covers lengths from 0 to one byte short of the whole. As the trailer is the last 32 bytes of
    // the format, each cut leaves other bytes, or too few, in its place.
    for (qsizetype length = 0; length < data.size(); ++length) {
        QString error;
        const QVariant result = KeyedUnarchiver::unarchivedObjectOfClasses(classes, data.left(length), &error);
        EXPECT_FALSE(result.isValid()) << length;
        EXPECT_FALSE(error.isEmpty()) << length;
    }
}

TEST(KeyedArchiveTest, ALargeArchiveOfSmallRecordsStaysWithinTheBounds)
{
    // Many small records referring to shared classes and keys expand the most in libplist's tree.
    QVariantList list;
    // The counterpart to the case of doubling arrays: the limit on expansion must still let
    // ordinary large archives through.
    for (int i = 0; i < 10000; ++i) {
        auto r = std::make_shared<TestRecord>();
        // Only ten distinct names among 10000 records, while count differs in each, so the last
        // record's 9999 shows that order and content survived.
        r->name = QString::number(i % 10);
        r->count = i;
        r->flag = i % 2;
        list.append(platform::keyedObjectVariant(r));
    }
    const QVariantList back = roundTrip(list, { QStringLiteral("NSArray"), QStringLiteral("tavoTestRecord") }).toList();
    ASSERT_EQ(back.size(), list.size());
    EXPECT_EQ(platform::keyedObjectCast<TestRecord>(back.last())->count, 9999);
}
