#include "platform/BinaryPlistWriter.h"

#include <bit>
#include <cstring>
#include <limits>

namespace platform {

namespace {

// Bytes of a big-endian unsigned field that holds value: 1, 2, 4 or 8.
int fieldSize(quint64 value)
{
    if (value <= 0xff)
        return 1;
    if (value <= 0xffff)
        return 2;
    if (value <= 0xffffffffULL)
        return 4;
    return 8;
}

// Writes into a buffer sized beforehand for the largest output, so no byte is checked or moved twice.
class outputCursor {
public:
    explicit outputCursor(char* at)
        : m_at(at)
    { }
    char* at() const { return m_at; }

    void byte(quint8 value) { *m_at++ = char(value); }
    void bytes(const char* from, size_t count)
    {
        std::memcpy(m_at, from, count);
        m_at += count;
    }
    void bigEndian(quint64 value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            *m_at++ = char((value >> shift) & 0xff);
    }
    // An integer object: marker 0x1n with 2^n bytes.
    void integer(quint64 value)
    {
        const int size = fieldSize(value);
        byte(quint8(0x10 | std::countr_zero(unsigned(size))));
        bigEndian(value, size);
    }
    // A marker with its count: inline below 15, else 0xf and an integer object.
    void marker(quint8 high, quint64 count)
    {
        if (count < 15) {
            byte(quint8(high | count));
            return;
        }
        byte(quint8(high | 0x0f));
        integer(count);
    }

private:
    char* m_at;
};

// A marker and its count take at most this many bytes.
constexpr quint64 largestMarker = 1 + 1 + 8;

bool plistTextIsAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

BinaryPlistWriter::ref BinaryPlistWriter::add(kind type, quint64 value)
{
    m_objects.push_back({ type, value });
    return ref(m_objects.size() - 1);
}

BinaryPlistWriter::ref BinaryPlistWriter::addScalar(kind type, quint64 value)
{
    const std::pair<quint8, quint64> key { quint8(type), value };
    const auto known = m_scalars.constFind(key);
    if (known != m_scalars.constEnd())
        return *known;
    const ref made = add(type, value);
    m_scalars.insert(key, made);
    return made;
}

BinaryPlistWriter::ref BinaryPlistWriter::addString(const QString& text)
{
    const auto known = m_strings.constFind(text);
    if (known != m_strings.constEnd())
        return *known;
    m_texts.push_back(text);
    const ref made = add(plistTextIsAscii(text) ? kind::ascii : kind::utf16, m_texts.size() - 1);
    m_strings.insert(text, made);
    return made;
}

BinaryPlistWriter::ref BinaryPlistWriter::addBool(bool value)
{
    return addScalar(kind::boolean, value ? 1 : 0);
}

BinaryPlistWriter::ref BinaryPlistWriter::addInteger(quint64 bits)
{
    return addScalar(kind::integer, bits);
}

BinaryPlistWriter::ref BinaryPlistWriter::addReal(double value)
{
    return addScalar(kind::real, std::bit_cast<quint64>(value));
}

BinaryPlistWriter::ref BinaryPlistWriter::addData(const QByteArray& bytes)
{
    m_data.push_back(bytes);
    return add(kind::data, m_data.size() - 1);
}

BinaryPlistWriter::ref BinaryPlistWriter::addUid(quint64 uid)
{
    return addScalar(kind::uid, uid);
}

BinaryPlistWriter::ref BinaryPlistWriter::addArray()
{
    m_containers.emplace_back();
    return add(kind::array, m_containers.size() - 1);
}

BinaryPlistWriter::ref BinaryPlistWriter::addDict()
{
    m_containers.emplace_back();
    return add(kind::dict, m_containers.size() - 1);
}

void BinaryPlistWriter::appendToArray(ref array, ref item)
{
    m_containers[size_t(m_objects[array].value)].push_back(item);
}

void BinaryPlistWriter::setInDict(ref dict, ref key, ref value)
{
    std::vector<ref>& pairs = m_containers[size_t(m_objects[dict].value)];
    // Keys are stored once each, so equal keys are equal references.
    for (size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i] == key) {
            pairs[i + 1] = value;
            return;
        }
    }
    pairs.push_back(key);
    pairs.push_back(value);
}

QByteArray BinaryPlistWriter::write(ref top) const
{
    const quint64 total = m_objects.size();
    if (total == 0 || top >= total || total > std::numeric_limits<ref>::max())
        return {};
    // Objects are numbered depth first from the top, a dictionary's keys and values taken in turn,
    // and what the top does not reach is left out: the layout other writers of the format give.
    // The same walk adds up the most bytes each object can take.
    constexpr ref unnumbered = std::numeric_limits<ref>::max();
    std::vector<ref> number(size_t(total), unnumbered);
    std::vector<ref> order;
    order.reserve(size_t(total));
    std::vector<ref> pending { top };
    quint64 payload = 0;
    quint64 references = 0;
    while (!pending.empty()) {
        const ref at = pending.back();
        pending.pop_back();
        if (number[at] != unnumbered)
            continue;
        number[at] = ref(order.size());
        order.push_back(at);
        const object& o = m_objects[at];
        switch (o.type) {
        case kind::ascii:
            payload += quint64(m_texts[size_t(o.value)].size());
            break;
        case kind::utf16:
            payload += quint64(m_texts[size_t(o.value)].size()) * 2;
            break;
        case kind::data:
            payload += quint64(m_data[size_t(o.value)].size());
            break;
        case kind::array:
        case kind::dict: {
            const std::vector<ref>& children = m_containers[size_t(o.value)];
            references += children.size();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(*it);
            break;
        }
        default:
            break;
        }
    }
    const quint64 count = order.size();
    const int refSize = fieldSize(count - 1);
    // Every object takes at most a marker with its count (scalars at most nine bytes), then its
    // payload or references; eight bytes per offset and the trailer follow.
    const quint64 largest = 8 + count * largestMarker + payload + references * quint64(refSize) + count * 8 + 32;
    if (largest > quint64(std::numeric_limits<qsizetype>::max()))
        return {};
    QByteArray bytes(qsizetype(largest), Qt::Uninitialized);
    char* const begin = bytes.data();
    outputCursor out(begin);
    out.bytes("bplist00", 8);
    std::vector<quint64> offsets;
    offsets.reserve(size_t(count));
    for (const ref at : order) {
        const object& o = m_objects[at];
        offsets.push_back(quint64(out.at() - begin));
        switch (o.type) {
        case kind::boolean:
            out.byte(o.value ? 0x09 : 0x08);
            break;
        case kind::integer:
            out.integer(o.value);
            break;
        case kind::real: {
            // A value a float holds exactly takes four bytes.
            const double value = std::bit_cast<double>(o.value);
            const float narrow = float(value);
            if (double(narrow) == value) {
                out.byte(0x22);
                out.bigEndian(std::bit_cast<quint32>(narrow), 4);
            } else {
                out.byte(0x23);
                out.bigEndian(o.value, 8);
            }
            break;
        }
        case kind::ascii: {
            const QString& text = m_texts[size_t(o.value)];
            out.marker(0x50, quint64(text.size()));
            for (const QChar c : text)
                out.byte(quint8(c.unicode()));
            break;
        }
        case kind::utf16: {
            const QString& text = m_texts[size_t(o.value)];
            out.marker(0x60, quint64(text.size()));
            for (const QChar c : text)
                out.bigEndian(c.unicode(), 2);
            break;
        }
        case kind::data: {
            const QByteArray& data = m_data[size_t(o.value)];
            out.marker(0x40, quint64(data.size()));
            out.bytes(data.constData(), size_t(data.size()));
            break;
        }
        case kind::uid: {
            const int size = fieldSize(o.value);
            out.byte(quint8(0x80 | (size - 1)));
            out.bigEndian(o.value, size);
            break;
        }
        case kind::array: {
            const std::vector<ref>& items = m_containers[size_t(o.value)];
            out.marker(0xa0, items.size());
            for (ref item : items)
                out.bigEndian(number[item], refSize);
            break;
        }
        case kind::dict: {
            const std::vector<ref>& pairs = m_containers[size_t(o.value)];
            out.marker(0xd0, pairs.size() / 2);
            for (size_t i = 0; i < pairs.size(); i += 2)
                out.bigEndian(number[pairs[i]], refSize);
            for (size_t i = 1; i < pairs.size(); i += 2)
                out.bigEndian(number[pairs[i]], refSize);
            break;
        }
        }
    }
    const quint64 offsetTableOffset = quint64(out.at() - begin);
    const int offsetSize = fieldSize(offsetTableOffset);
    for (quint64 offset : offsets)
        out.bigEndian(offset, offsetSize);
    // The trailer: six unused bytes, the two field sizes, then the object count, the top object and
    // where the offset table starts.
    for (int i = 0; i < 6; ++i)
        out.byte(0);
    out.byte(quint8(offsetSize));
    out.byte(quint8(refSize));
    out.bigEndian(count, 8);
    out.bigEndian(0, 8);
    out.bigEndian(offsetTableOffset, 8);
    bytes.truncate(qsizetype(out.at() - begin));
    return bytes;
}

} // namespace platform
