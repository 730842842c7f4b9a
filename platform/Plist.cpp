/*
 * Turns property list bytes into QVariant trees and back through libplist. Reading first runs a
 * structural check on the raw bytes, binary or XML, that bounds nesting and memory; libplist
 * parses only what passed, and TreeReader copies its tree into QVariants. Writing goes the other
 * way: TreeWriter checks and converts a QVariant, then libplist serialises the nodes. The same
 * walk can yield a normalised QVariant instead, with no libplist nodes made. Failures travel up as
 * an empty result, with the first message kept on the way and handed to the caller's error string.
 */
#include "Plist.h"

#include <QHash>
#include <QMetaType>
#include <QStringList>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace platform {

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 plistEpochOffsetMs = 978307200000LL;
// What one parsed node is assumed to cost in memory, for the expanded-size bound.
constexpr qint64 nodeCost = 128;
// Even empty nodes are charged nodeCost each, so no tree with more nodes than this could stay
// within the expanded-size bound.
constexpr qint64 maxNodes = plistMaxExpandedBytes / nodeCost;
// libplist 2.2 carries dates as 32-bit seconds.
constexpr double maxDateSeconds = 2147483647.0;

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// plist_free releases a node with everything below it, so only the root of a tree may sit in a
// PlistPtr; a node handed to a parent must be released from its pointer.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// For the key strings and iterators that libplist allocates with malloc, which delete must not
// free.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};
using MallocPtr = std::unique_ptr<char, MallocDeleter>;

// ---------------------------------------------------------------------------------------------
// Structural check of a binary plist before libplist sees it: libplist 2.2 follows object
// references recursively and re-parses shared objects for every reference, so a cycle, a deep
// chain or a small file that references one big object many times would exhaust the stack or
// the memory.

class BinaryPlistCheck {
public:
    // Keeps a pointer into bytes without a copy, so the array must outlive the check and stay
    // unchanged.
    BinaryPlistCheck(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_size(bytes.size())
    { }

    // Checks the trailer and the offset table first, because visit and its helpers index with
    // those numbers, then walks everything reachable from the top object. Objects that nothing
    // refers to are not looked at.
    bool run(QString* error)
    {
        if (m_size < 8 + 1 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return fail(error, QStringLiteral("binary property list too short or of an unknown version"));
        // The trailer gives the width of an offset and of a reference in one byte each, then three
        // 8-byte big-endian numbers.
        const uchar* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const quint64 numObjects = readUnsigned(trailer + 8, 8);
        const quint64 top = readUnsigned(trailer + 16, 8);
        const quint64 tableOffset = readUnsigned(trailer + 24, 8);
        m_limit = m_size - 32;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(error, QStringLiteral("binary property list trailer has invalid integer sizes"));
        // This bounds both the two vectors allocated below and the product with m_offsetSize,
        // which therefore cannot overflow.
        if (numObjects < 1 || numObjects > quint64(maxNodes))
            return fail(error, QStringLiteral("binary property list object count %1 out of bounds").arg(numObjects));
        if (top >= numObjects)
            return fail(error, QStringLiteral("binary property list top object out of range"));
        // The table starts at 9 at the earliest, after the header and one object byte. The first
        // two tests come before the subtraction, which could otherwise wrap below zero.
        if (tableOffset < 9 || tableOffset > quint64(m_limit)
            || numObjects * quint64(m_offsetSize) > quint64(m_limit) - tableOffset)
            return fail(error, QStringLiteral("binary property list offset table out of bounds"));
        m_numObjects = qint64(numObjects);
        m_tableOffset = qint64(tableOffset);
        // Zero means not yet visited; a finished object costs at least nodeCost, so the two cannot
        // be confused.
        m_cost.assign(size_t(m_numObjects), 0);
        m_height.assign(size_t(m_numObjects), 0);
        if (!visit(qint64(top), 1))
            return fail(error, m_error);
        return true;
    }

private:
    // Marks a container whose children are still being walked; meeting it again means that it
    // contains itself.
    static constexpr quint32 inProgress = std::numeric_limits<quint32>::max();

    static quint64 readUnsigned(const uchar* p, int bytes)
    {
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    bool fail(QString* error, const QString& message)
    {
        setError(error, message);
        return false;
    }

    // Keeps the first message, the one closest to the cause, while the callers up the recursion
    // only pass false on to run.
    bool bad(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    // The byte offset of object ref, checked to lie among the objects.
    bool objectOffset(qint64 ref, qint64* offset)
    {
        // ref must be below m_numObjects, which run and readRef ensure, so the entry lies inside
        // the table.
        const quint64 at = readUnsigned(m_data + m_tableOffset + ref * m_offsetSize, m_offsetSize);
        if (at < 8 || at >= quint64(m_limit))
            return bad(QStringLiteral("binary property list object offset out of bounds"));
        *offset = qint64(at);
        return true;
    }

    // Reads the length of a data, string or container object at offset; *start is where its
    // content begins.
    bool readLength(qint64 offset, int info, quint64* length, qint64* start)
    {
        // A low nibble below 15 is the length itself: marker A3 is an array of three whose
        // references start at the next byte. 15 says that an integer object with the length
        // follows.
        if (info != 0xF) {
            *length = quint64(info);
            *start = offset + 1;
            return true;
        }
        if (offset + 2 > m_limit)
            return bad(QStringLiteral("binary property list length truncated"));
        const uchar marker = m_data[offset + 1];
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
            return bad(QStringLiteral("binary property list length is not an integer"));
        // For text starting 5F 10 14 this is 1 byte, the length is 20 and the content starts at
        // offset + 3.
        const int bytes = 1 << (marker & 0x0F);
        if (offset + 2 + bytes > m_limit)
            return bad(QStringLiteral("binary property list length truncated"));
        *length = readUnsigned(m_data + offset + 2, bytes);
        *start = offset + 2 + bytes;
        return true;
    }

    bool fits(qint64 start, quint64 bytes)
    {
        // The first test keeps the sum in the second from wrapping when a file claims a length
        // near the top of the quint64 range.
        if (bytes > quint64(m_limit) || quint64(start) + bytes > quint64(m_limit))
            return bad(QStringLiteral("binary property list object runs past the end"));
        return true;
    }

    bool readRef(qint64 at, qint64* ref)
    {
        // The caller has checked with fits that the reference's bytes exist; the range test here
        // makes the result usable as an index into m_cost and m_height.
        const quint64 value = readUnsigned(m_data + at, m_refSize);
        if (value >= quint64(m_numObjects))
            return bad(QStringLiteral("binary property list object reference out of range"));
        *ref = qint64(value);
        return true;
    }

    bool addCost(qint64* total, qint64 more)
    {
        *total += more;
        if (*total > plistMaxExpandedBytes)
            return bad(QStringLiteral("binary property list expands beyond %1 bytes").arg(plistMaxExpandedBytes));
        return true;
    }

    // Checks object ref found at nesting depth (the containers around it, plus one), memoising
    // each object's expanded cost and the height of its subtree.
    bool visit(qint64 ref, int depth)
    {
        const size_t index = size_t(ref);
        if (m_cost[index] == inProgress)
            return bad(QStringLiteral("binary property list contains a reference cycle"));
        // A finished object is not walked again; its stored height tells how far it would reach
        // from here. One of height 3 met at depth 5 reaches depth 5 + 3 - 1 = 7.
        if (m_cost[index] != 0) {
            if (depth + m_height[index] - 1 > plistMaxDepth)
                return bad(QStringLiteral("property list nested deeper than %1").arg(plistMaxDepth));
            return true;
        }
        qint64 offset = 0;
        if (!objectOffset(ref, &offset))
            return false;
        const uchar marker = m_data[offset];
        const int type = marker >> 4;
        const int info = marker & 0x0F;
        qint64 cost = nodeCost;
        int height = 1;
        quint64 length = 0;
        qint64 start = 0;
        switch (type) {
        case 0x0:
            if (info != 0x8 && info != 0x9)
                return bad(QStringLiteral("binary property list has an unsupported object 0x%1").arg(marker, 2, 16));
            break;
        case 0x1:
            // The size is a power of two: info 3 means 8 bytes, and 4, the largest taken, means
            // 16.
            if (info > 4 || !fits(offset + 1, quint64(1) << info))
                return bad(QStringLiteral("binary property list has an invalid integer"));
            break;
        case 0x2:
            if ((info != 2 && info != 3) || !fits(offset + 1, quint64(1) << info))
                return bad(QStringLiteral("binary property list has an invalid real"));
            break;
        case 0x3:
            if (info != 3 || !fits(offset + 1, 8))
                return bad(QStringLiteral("binary property list has an invalid date"));
            break;
        case 0x4:
        case 0x5:
            if (!readLength(offset, info, &length, &start) || !fits(start, length))
                return false;
            // libplist 2.2 aborts on text with an embedded NUL.
            if (type == 0x5 && std::memchr(m_data + start, 0, size_t(length)))
                return bad(QStringLiteral("binary property list text contains NUL"));
            cost += qint64(length);
            break;
        case 0x6:
            if (!readLength(offset, info, &length, &start))
                return false;
            // The length is compared before it is doubled, since a huge count could wrap to a
            // small one and pass fits.
            if (length > quint64(m_limit) || !fits(start, length * 2))
                return bad(QStringLiteral("binary property list text runs past the end"));
            for (quint64 i = 0; i < length; ++i) {
                // Each UTF-16 unit takes two bytes; a single zero byte is normal, as in 00 41 for
                // A, and only a zero pair is NUL.
                if (m_data[start + qint64(i) * 2] == 0 && m_data[start + qint64(i) * 2 + 1] == 0)
                    return bad(QStringLiteral("binary property list text contains NUL"));
            }
            cost += qint64(length) * 3; // the UTF-8 form libplist makes of it
            break;
        case 0x8:
            // Here the nibble is the byte count less one, so 0 to 7 mean 1 to 8 bytes.
            if (info > 7 || !fits(offset + 1, quint64(info) + 1))
                return bad(QStringLiteral("binary property list has an invalid UID"));
            break;
        case 0xA:
        case 0xD: {
            // Only containers are tested, which bounds this recursion: past the limit none is
            // entered.
            if (depth > plistMaxDepth)
                return bad(QStringLiteral("property list nested deeper than %1").arg(plistMaxDepth));
            if (!readLength(offset, info, &length, &start))
                return false;
            // A dictionary of n entries stores n key references and then n value references. The
            // doubling may wrap for a huge length, but the next test refuses that length before
            // refs is used.
            const quint64 refs = type == 0xD ? length * 2 : length;
            if (length > quint64(m_limit) || !fits(start, refs * quint64(m_refSize)))
                return bad(QStringLiteral("binary property list container of %1 items runs past the end").arg(length));
            // Set before the children are visited, so that a reference back to this object is seen
            // as a cycle; the real cost replaces it at the end.
            m_cost[index] = inProgress;
            for (quint64 i = 0; i < refs; ++i) {
                qint64 child = 0;
                if (!readRef(start + qint64(i) * m_refSize, &child))
                    return false;
                // With two entries the references run key, key, value, value, so the first two are
                // keys.
                const bool isKey = type == 0xD && i < length;
                if (isKey) {
                    qint64 keyOffset = 0;
                    if (!objectOffset(child, &keyOffset))
                        return false;
                    const int keyType = m_data[keyOffset] >> 4;
                    if (keyType != 0x5 && keyType != 0x6)
                        return bad(QStringLiteral("binary property list has a dictionary key that is not text"));
                }
                // A shared child is charged for each reference, as libplist builds it anew each
                // time: an array naming a 1000-byte data object three times costs 128 + 3 * (128 +
                // 1000) = 3512.
                if (!visit(child, depth + 1) || !addCost(&cost, m_cost[size_t(child)]))
                    return false;
                // A container stands one level above its tallest child: an integer has height 1,
                // an array of integers 2.
                if (!isKey)
                    height = std::max(height, int(m_height[size_t(child)]) + 1);
            }
            break;
        }
        default:
            return bad(QStringLiteral("binary property list has an unsupported object 0x%1").arg(marker, 2, 16));
        }
        // Leaves never go through addCost, so their own length is tested here.
        if (cost > plistMaxExpandedBytes)
            return bad(QStringLiteral("binary property list expands beyond %1 bytes").arg(plistMaxExpandedBytes));
        // The narrow types hold only because of the limits: plistMaxExpandedBytes has to stay
        // below inProgress and plistMaxDepth within a quint16.
        m_cost[index] = quint32(cost);
        m_height[index] = quint16(height);
        return true;
    }

    const uchar* m_data;
    qint64 m_size;
    qint64 m_limit = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    qint64 m_numObjects = 0;
    qint64 m_tableOffset = 0;
    std::vector<quint32> m_cost;
    std::vector<quint16> m_height;
    QString m_error;
};

// ---------------------------------------------------------------------------------------------
// A scan of an XML plist's tags for nesting depth and node count, before libplist builds a tree
// of it (libplist 2.2 frees and walks trees recursively).

bool checkXmlPlist(const QByteArray& bytes, QString* error)
{
    const char* p = bytes.constData();
    const qint64 n = bytes.size();
    int depth = 0;
    qint64 nodes = 0;
    bool plistOpened = false;
    bool plistClosed = false;
    // A construct that is never closed yields n, which ends the scan.
    auto skipPast = [&](qint64 from, const char* what) -> qint64 {
        const qint64 at = bytes.indexOf(what, from);
        return at < 0 ? n : at + qint64(std::strlen(what));
    };
    auto isContainer = [&](qint64 from, qint64 to) {
        const qint64 len = to - from;
        return (len == 5 && std::memcmp(p + from, "array", 5) == 0)
            || (len == 4 && std::memcmp(p + from, "dict", 4) == 0);
    };
    qint64 i = 0;
    while (i < n) {
        const qint64 lt = bytes.indexOf('<', i);
        if (lt < 0)
            break;
        auto startsAt = [&](qint64 at, const char* what) {
            const qint64 len = qint64(std::strlen(what));
            return at + len <= n && std::memcmp(p + at, what, size_t(len)) == 0;
        };
        // Comments and CDATA may hold text that looks like tags; they are skipped whole so that it
        // is not counted.
        if (startsAt(lt, "<!--")) {
            i = skipPast(lt + 4, "-->");
            continue;
        }
        if (startsAt(lt, "<![CDATA[")) {
            i = skipPast(lt + 9, "]]>");
            continue;
        }
        if (lt + 1 < n && (p[lt + 1] == '?' || p[lt + 1] == '!')) {
            i = skipPast(lt + 1, ">");
            continue;
        }
        const bool closing = lt + 1 < n && p[lt + 1] == '/';
        const qint64 nameStart = lt + (closing ? 2 : 1);
        qint64 nameEnd = nameStart;
        while (nameEnd < n && p[nameEnd] != '>' && p[nameEnd] != '/' && p[nameEnd] != ' ' && p[nameEnd] != '\t'
            && p[nameEnd] != '\r' && p[nameEnd] != '\n')
            ++nameEnd;
        const qint64 gt = bytes.indexOf('>', nameEnd);
        if (gt < 0) {
            setError(error, QStringLiteral("XML property list is truncated inside a tag"));
            return false;
        }
        const qint64 end = gt;
        const bool selfClosing = p[gt - 1] == '/';
        const bool isPlist = nameEnd - nameStart == 5 && std::memcmp(p + nameStart, "plist", 5) == 0;
        if (closing) {
            // A stray closing tag at depth 0 is ignored; a negative depth would let later
            // containers nest past the limit.
            if (isContainer(nameStart, nameEnd) && depth > 0)
                --depth;
            plistClosed = plistClosed || isPlist;
        } else {
            plistOpened = plistOpened || (isPlist && !selfClosing);
            ++nodes;
            // The order of the tests matters: depth grows only for a container that will need a
            // closing tag.
            if (isContainer(nameStart, nameEnd) && !selfClosing && ++depth > plistMaxDepth) {
                setError(error, QStringLiteral("property list nested deeper than %1").arg(plistMaxDepth));
                return false;
            }
        }
        i = end + 1;
    }
    // Only a plist tag that was opened needs its closing one; text without that tag is left for
    // libplist to judge.
    if (plistOpened && !plistClosed) {
        setError(error, QStringLiteral("XML property list is truncated (no closing plist tag)"));
        return false;
    }
    // Each opening tag is charged nodeCost and the text its own length: 3 tags in 100 bytes make 3
    // * 128 + 100 = 484.
    if (nodes > maxNodes || nodes * nodeCost + n > plistMaxExpandedBytes) {
        setError(error, QStringLiteral("XML property list has too many nodes (%1)").arg(nodes));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// libplist tree → QVariant

QDateTime dateFromParts(int sec, int usec)
{
    // libplist 2.2 gives the fraction of a negative date as a positive count of microseconds.
    const qint64 micros = sec < 0 ? qint64(sec) * 1000000 - usec : qint64(sec) * 1000000 + usec;
    // For sec = -1 and usec = 500000, micros is -1500000, which is -1500 ms, or 1.5 seconds before
    // 2001.
    const qint64 ms = qint64(std::llround(double(micros) / 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms + plistEpochOffsetMs, Qt::UTC);
}

// Copies a libplist tree into QVariants without taking ownership of it. Nodes are counted over the
// whole life of the reader, so each tree needs a new one.
class TreeReader {
public:
    std::optional<QVariant> convert(plist_t node, int depth)
    {
        if (!node)
            return fail(QStringLiteral("property list has a missing node"));
        if (++m_nodes > maxNodes)
            return fail(QStringLiteral("property list has too many nodes"));
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return QVariant(value != 0);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Negative integers come back through this cast: TreeWriter stores -1 as 2^64 - 1,
            // which turns into -1 again.
            return QVariant(qint64(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return QVariant(value);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            if (plist_get_node_type(node) == PLIST_KEY) {
                char* raw = nullptr;
                // This getter returns a copy that must be freed, while plist_get_string_ptr and
                // plist_get_data_ptr below point into the node.
                plist_get_key_val(node, &raw);
                MallocPtr text(raw);
                return QVariant(text ? QString::fromUtf8(text.get()) : QString(QLatin1String("")));
            }
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (length > uint64_t(plistMaxExpandedBytes))
                return fail(QStringLiteral("property list text too large"));
            return QVariant(text ? QString::fromUtf8(text, qsizetype(length)) : QString(QLatin1String("")));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            if (length > uint64_t(plistMaxExpandedBytes))
                return fail(QStringLiteral("property list data too large"));
            return QVariant(data ? QByteArray(data, qsizetype(length)) : QByteArray(""));
        }
        case PLIST_DATE: {
            int32_t sec = 0;
            int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return QVariant(dateFromParts(sec, usec));
        }
        case PLIST_UID: {
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            // A UID has no QVariant type, so it becomes a map with one entry. TreeWriter writes
            // such a map as a plain dictionary.
            return QVariant(QVariantMap { { QStringLiteral("CF$UID"), qint64(value) } });
        }
        case PLIST_ARRAY: {
            if (depth > plistMaxDepth)
                return fail(QStringLiteral("property list nested deeper than %1").arg(plistMaxDepth));
            QVariantList list;
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            MallocPtr iterGuard(static_cast<char*>(it));
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (!item)
                    break;
                std::optional<QVariant> value = convert(item, depth + 1);
                if (!value)
                    return std::nullopt;
                list.append(std::move(*value));
            }
            return QVariant(list);
        }
        case PLIST_DICT: {
            if (depth > plistMaxDepth)
                return fail(QStringLiteral("property list nested deeper than %1").arg(plistMaxDepth));
            QVariantMap map;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            MallocPtr iterGuard(static_cast<char*>(it));
            for (;;) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &rawKey, &item);
                // The key is a new copy on each step, and taking it at once frees it on all paths
                // out.
                MallocPtr key(rawKey);
                if (!item)
                    break;
                std::optional<QVariant> value = convert(item, depth + 1);
                if (!value)
                    return std::nullopt;
                // QVariantMap sorts by key, so the order in the file is lost; for a repeated key
                // the later value stays.
                map.insert(key ? QString::fromUtf8(key.get()) : QString(QLatin1String("")), std::move(*value));
            }
            return QVariant(map);
        }
        default:
            return fail(QStringLiteral("property list has a node of unknown type"));
        }
    }

    QString error;

private:
    std::optional<QVariant> fail(const QString& message)
    {
        if (error.isEmpty())
            error = message;
        return std::nullopt;
    }

    qint64 m_nodes = 0;
};

// ---------------------------------------------------------------------------------------------
// QVariant → plist values (the normalised QVariant form and the libplist tree share the walk)

bool isIntegerType(int id)
{
    // ULong and ULongLong are left out because they can exceed a qint64; TreeWriter::convert tests
    // their range first.
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

QString typeName(const QVariant& value)
{
    const char* name = value.metaType().name();
    return name ? QString::fromLatin1(name) : QStringLiteral("invalid");
}

// Walks a QVariant, building either the normalised QVariant or a libplist node.
class TreeWriter {
public:
    explicit TreeWriter(bool buildNodes)
        : m_buildNodes(buildNodes)
    { }

    // Only one member is filled, depending on m_buildNodes. node owns its whole subtree, so a
    // conversion that fails halfway frees what it had built.
    struct Result {
        QVariant value;
        PlistPtr node;
    };

    std::optional<Result> convert(const QVariant& value, int depth)
    {
        const int id = value.metaType().id();
        if (!value.isValid())
            return fail(QStringLiteral("a property list cannot hold an empty value"));
        // The lambda runs only when nodes are wanted, so normalising allocates nothing in
        // libplist.
        if (id == QMetaType::Bool)
            return leaf(QVariant(value.toBool()), [&] { return plist_new_bool(value.toBool() ? 1 : 0); });
        if (isIntegerType(id)) {
            const qint64 v = value.toLongLong();
            return leaf(QVariant(v), [&] { return plist_new_uint(uint64_t(v)); });
        }
        if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
            const quint64 v = value.toULongLong();
            // A larger value would read back as negative, since TreeReader casts to qint64.
            if (v > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("integer %1 is out of a property list's range").arg(v));
            return leaf(QVariant(qint64(v)), [&] { return plist_new_uint(v); });
        }
        if (id == QMetaType::Double || id == QMetaType::Float) {
            const double v = value.toDouble();
            return leaf(QVariant(v), [&] { return plist_new_real(v); });
        }
        if (id == QMetaType::QString) {
            const QString text = value.toString();
            // libplist takes the text as a C string, which would end at the first NUL.
            if (text.contains(QChar(0)))
                return fail(QStringLiteral("a property list string cannot contain NUL"));
            const QString stored = text.isNull() ? QString(QLatin1String("")) : text;
            return leaf(QVariant(stored), [&] { return plist_new_string(stored.toUtf8().constData()); });
        }
        if (id == QMetaType::QByteArray) {
            const QByteArray data = value.toByteArray();
            const QByteArray stored = data.isNull() ? QByteArray("") : data;
            return leaf(QVariant(stored), [&] { return plist_new_data(stored.constData(), uint64_t(stored.size())); });
        }
        if (id == QMetaType::QDateTime) {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return fail(QStringLiteral("a property list cannot hold an invalid date"));
            const qint64 ms = date.toMSecsSinceEpoch() - plistEpochOffsetMs;
            // The limit allows about 68 years on either side of 2001.
            if (std::fabs(double(ms) / 1000.0) >= maxDateSeconds)
                return fail(
                    QStringLiteral("date %1 is out of a property list's range").arg(date.toString(Qt::ISODate)));
            const QDateTime utc = QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC);
            // Division truncates toward zero, so both parts keep the sign: -1500 ms gives -1
            // second and -500000 microseconds, together -1.5 seconds.
            return leaf(QVariant(utc), [&] { return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000)); });
        }
        if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
            return array(value.toList(), depth);
        if (id == QMetaType::QVariantMap)
            return dict(value.toMap(), depth);
        // A hash iterates in no fixed order; going through a sorted map gives the output a stable
        // key order.
        if (id == QMetaType::QVariantHash) {
            const QVariantHash hash = value.toHash();
            QVariantMap map;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                map.insert(it.key(), it.value());
            return dict(map, depth);
        }
        return fail(QStringLiteral("a property list cannot hold a value of type %1").arg(typeName(value)));
    }

    QString error;

private:
    template <typename MakeNode> std::optional<Result> leaf(QVariant normalized, MakeNode makeNode)
    {
        Result result;
        if (m_buildNodes)
            result.node.reset(makeNode());
        else
            result.value = std::move(normalized);
        return result;
    }

    std::optional<Result> array(const QVariantList& list, int depth)
    {
        if (depth > plistMaxDepth)
            return fail(QStringLiteral("property list nested deeper than %1").arg(plistMaxDepth));
        Result result;
        QVariantList normalized;
        if (m_buildNodes)
            result.node.reset(plist_new_array());
        for (const QVariant& item : list) {
            std::optional<Result> child = convert(item, depth + 1);
            if (!child)
                return std::nullopt;
            // release hands the child to the array, which frees it from then on; without it the
            // child would be freed twice.
            if (m_buildNodes)
                plist_array_append_item(result.node.get(), child->node.release());
            else
                normalized.append(std::move(child->value));
        }
        if (!m_buildNodes)
            result.value = QVariant(normalized);
        return result;
    }

    std::optional<Result> dict(const QVariantMap& map, int depth)
    {
        if (depth > plistMaxDepth)
            return fail(QStringLiteral("property list nested deeper than %1").arg(plistMaxDepth));
        Result result;
        QVariantMap normalized;
        if (m_buildNodes)
            result.node.reset(plist_new_dict());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Keys pass as C strings as well, and two keys differing only after a NUL would become
            // one.
            if (it.key().contains(QChar(0)))
                return fail(QStringLiteral("a property list key cannot contain NUL"));
            std::optional<Result> child = convert(it.value(), depth + 1);
            if (!child)
                return std::nullopt;
            if (m_buildNodes)
                plist_dict_set_item(result.node.get(), it.key().toUtf8().constData(), child->node.release());
            else
                normalized.insert(it.key(), std::move(child->value));
        }
        if (!m_buildNodes)
            result.value = QVariant(normalized);
        return result;
    }

    std::optional<Result> fail(const QString& message)
    {
        if (error.isEmpty())
            error = message;
        return std::nullopt;
    }

    bool m_buildNodes;
};

enum class Format { Binary, Xml };

// Returns empty bytes on failure and only then, as an output of length 0 counts as a failure too.
QByteArray writePlist(const QVariant& value, Format format, QString* error)
{
    TreeWriter writer(true);
    std::optional<TreeWriter::Result> tree = writer.convert(value, 1);
    if (!tree) {
        setError(error, writer.error);
        return {};
    }
    char* raw = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(tree->node.get(), &raw, &length);
    else
        plist_to_xml(tree->node.get(), &raw, &length);
    if (!raw || length == 0) {
        setError(error, QStringLiteral("libplist could not serialise the value"));
        if (raw)
            std::free(raw);
        return {};
    }
    QByteArray bytes(raw, qsizetype(length));
    if (format == Format::Binary)
        plist_to_bin_free(raw);
    else
        plist_to_xml_free(raw);
    return bytes;
}

} // namespace

std::optional<QVariant> readPlist(const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty()) {
        setError(error, QStringLiteral("property list is empty"));
        return std::nullopt;
    }
    // The casts to uint32_t below rely on this limit staying under 4 GiB.
    if (bytes.size() > plistMaxInputBytes) {
        setError(error,
            QStringLiteral("property list of %1 bytes is larger than %2").arg(bytes.size()).arg(plistMaxInputBytes));
        return std::nullopt;
    }
    plist_t root = nullptr;
    // Any bplist version takes this branch, and run then refuses all but 00.
    if (bytes.startsWith("bplist")) {
        BinaryPlistCheck check(bytes);
        if (!check.run(error))
            return std::nullopt;
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    } else {
        if (!bytes.contains('<')) {
            setError(error, QStringLiteral("not a property list"));
            return std::nullopt;
        }
        if (!checkXmlPlist(bytes, error))
            return std::nullopt;
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    }
    // Owns the tree from here; the values copied by the reader stay valid after it is freed.
    PlistPtr tree(root);
    if (!tree) {
        setError(error, QStringLiteral("malformed property list"));
        return std::nullopt;
    }
    TreeReader reader;
    std::optional<QVariant> value = reader.convert(root, 1);
    if (!value)
        setError(error, reader.error);
    return value;
}

QByteArray writeBinaryPlist(const QVariant& value, QString* error)
{
    return writePlist(value, Format::Binary, error);
}

QByteArray writeXmlPlist(const QVariant& value, QString* error)
{
    return writePlist(value, Format::Xml, error);
}

// Gives the value in the types that readPlist would return, such as qint64 for an int and UTC for
// a date, or fails where the conversion for writing would.
std::optional<QVariant> normalizedPlistValue(const QVariant& value, QString* error)
{
    TreeWriter writer(false);
    std::optional<TreeWriter::Result> result = writer.convert(value, 1);
    if (!result) {
        setError(error, writer.error);
        return std::nullopt;
    }
    return std::move(result->value);
}

// Rounds to the nearest millisecond: 1.5 gives 1500 ms past 2001-01-01.
QDateTime dateFromPlistSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + plistEpochOffsetMs, Qt::UTC);
}

// Undoes dateFromPlistSeconds to the millisecond; the offset is taken off as an integer, before
// the division, which keeps the double small.
double plistSecondsFromDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - plistEpochOffsetMs) / 1000.0;
}

} // namespace platform
