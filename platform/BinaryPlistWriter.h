#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Builds a binary property list ("bplist00") directly from flat tables: every object is a small
// record, containers hold references, equal texts and scalars are stored once (a keyed archive
// repeats the same references and flags in every object), and write() lays out the
// object table, the offset table and the trailer. It exists so the keyed archiver makes no tree of
// library nodes per value.
//
// Integers are written as their 64 bits in the fewest of 1, 2, 4 or 8 big-endian bytes (a negative
// value takes 8), as other writers of the format do, so readers get the same bits back.
class BinaryPlistWriter {
public:
    using ref = quint32;

    // Texts and scalars are stored once per distinct value; ASCII texts as bytes, others as UTF-16.
    ref addString(const QString& text);
    ref addBool(bool value);
    ref addInteger(quint64 bits);
    ref addReal(double value);
    ref addData(const QByteArray& bytes);
    ref addUid(quint64 uid);
    ref addArray();
    ref addDict();

    // array must come from addArray().
    void appendToArray(ref array, ref item);
    // dict must come from addDict() and key from addString(); a key set again keeps its place and
    // takes the new value.
    void setInDict(ref dict, ref key, ref value);

    qsizetype objectCount() const { return qsizetype(m_objects.size()); }
    // The property list whose top object is top; empty when the tables are too large for the format.
    QByteArray write(ref top) const;

private:
    enum class kind : quint8 { boolean, integer, real, ascii, utf16, data, uid, array, dict };
    struct object {
        kind type;
        // The scalar; for texts an index into m_texts, for data into m_data, for containers into
        // m_containers.
        quint64 value;
    };

    ref add(kind type, quint64 value);
    ref addScalar(kind type, quint64 value);

    std::vector<object> m_objects;
    // Texts and data are kept as the caller's shared copies and written straight into the output.
    std::vector<QString> m_texts;
    std::vector<QByteArray> m_data;
    // An array's items, or a dictionary's keys and values in pairs.
    std::vector<std::vector<ref>> m_containers;
    QHash<QString, ref> m_strings;
    // Booleans, integers, reals and UIDs by kind and bits.
    QHash<std::pair<quint8, quint64>, ref> m_scalars;
};

} // namespace platform
