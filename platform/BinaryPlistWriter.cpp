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

void appendBigEndian(std::string& out, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

// An integer object: marker 0x1n with 2^n bytes.
void appendInteger(std::string& out, quint64 value)
{
    const int size = fieldSize(value);
    out.push_back(char(0x10 | std::countr_zero(unsigned(size))));
    appendBigEndian(out, value, size);
}

// A marker with its count: inline below 15, else 0xf and an integer object.
void appendMarker(std::string& out, quint8 high, quint64 count)
{
    if (count < 15) {
        out.push_back(char(high | count));
        return;
    }
    out.push_back(char(high | 0x0f));
    appendInteger(out, count);
}

} // namespace

BinaryPlistWriter::ref BinaryPlistWriter::add(kind type, quint64 value, quint64 offset, quint64 length)
{
    m_objects.push_back({ type, value, offset, length });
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
    const quint64 offset = m_bytes.size();
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (const QChar c : text)
            m_bytes.push_back(char(c.unicode()));
    } else {
        for (const QChar c : text) {
            m_bytes.push_back(char(c.unicode() >> 8));
            m_bytes.push_back(char(c.unicode() & 0xff));
        }
    }
    const ref made = add(ascii ? kind::ascii : kind::utf16, 0, offset, quint64(text.size()));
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
    const quint64 offset = m_bytes.size();
    m_bytes.append(bytes.constData(), size_t(bytes.size()));
    return add(kind::data, 0, offset, quint64(bytes.size()));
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
    constexpr ref unnumbered = std::numeric_limits<ref>::max();
    std::vector<ref> number(size_t(total), unnumbered);
    std::vector<ref> order;
    std::vector<ref> pending { top };
    while (!pending.empty()) {
        const ref at = pending.back();
        pending.pop_back();
        if (number[at] != unnumbered)
            continue;
        number[at] = ref(order.size());
        order.push_back(at);
        const object& o = m_objects[at];
        if (o.type == kind::array || o.type == kind::dict) {
            const std::vector<ref>& children = m_containers[size_t(o.value)];
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(*it);
        }
    }
    const quint64 count = order.size();
    const int refSize = fieldSize(count - 1);
    std::string out;
    out.reserve(size_t(m_bytes.size() + count * (3 + refSize) + 64));
    out.append("bplist00", 8);
    std::vector<quint64> offsets;
    offsets.reserve(size_t(count));
    for (const ref at : order) {
        const object& o = m_objects[at];
        offsets.push_back(out.size());
        switch (o.type) {
        case kind::boolean:
            out.push_back(char(o.value ? 0x09 : 0x08));
            break;
        case kind::integer:
            appendInteger(out, o.value);
            break;
        case kind::real: {
            // A value a float holds exactly takes four bytes.
            const double value = std::bit_cast<double>(o.value);
            const float narrow = float(value);
            if (double(narrow) == value) {
                out.push_back(char(0x22));
                appendBigEndian(out, std::bit_cast<quint32>(narrow), 4);
            } else {
                out.push_back(char(0x23));
                appendBigEndian(out, o.value, 8);
            }
            break;
        }
        case kind::ascii:
            appendMarker(out, 0x50, o.length);
            out.append(m_bytes, size_t(o.offset), size_t(o.length));
            break;
        case kind::utf16:
            appendMarker(out, 0x60, o.length);
            out.append(m_bytes, size_t(o.offset), size_t(o.length * 2));
            break;
        case kind::data:
            appendMarker(out, 0x40, o.length);
            out.append(m_bytes, size_t(o.offset), size_t(o.length));
            break;
        case kind::uid: {
            const int size = fieldSize(o.value);
            out.push_back(char(0x80 | (size - 1)));
            appendBigEndian(out, o.value, size);
            break;
        }
        case kind::array: {
            const std::vector<ref>& items = m_containers[size_t(o.value)];
            appendMarker(out, 0xa0, items.size());
            for (ref item : items)
                appendBigEndian(out, number[item], refSize);
            break;
        }
        case kind::dict: {
            const std::vector<ref>& pairs = m_containers[size_t(o.value)];
            appendMarker(out, 0xd0, pairs.size() / 2);
            for (size_t i = 0; i < pairs.size(); i += 2)
                appendBigEndian(out, number[pairs[i]], refSize);
            for (size_t i = 1; i < pairs.size(); i += 2)
                appendBigEndian(out, number[pairs[i]], refSize);
            break;
        }
        }
    }
    const quint64 offsetTableOffset = out.size();
    const int offsetSize = fieldSize(offsetTableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // The trailer: six unused bytes, the two field sizes, then the object count, the top object and
    // where the offset table starts.
    out.append(6, '\0');
    out.push_back(char(offsetSize));
    out.push_back(char(refSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, offsetTableOffset, 8);
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace platform
