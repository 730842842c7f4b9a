/*
 * Lists the entries of a RAR 4 or RAR 5 archive from its block headers, decompressing nothing. The
 * scan picks a walker by signature; the walker reads a header, records what it says and jumps over
 * the block's packed data to the next one. Bytes come through a read callback, so a file and a
 * memory buffer share the same code. Damage to a block header sets the error text and ends the
 * walk, while entries found up to then stay in the result.
 */
#include "document/archives/rarHeaderScanner.h"

#include "document/archives/entryNameDecoder.h"

#include <QFile>

namespace {

// Brace lists add no closing NUL, so sizeof gives exactly 7 and 8 bytes. The two signatures part
// at the seventh byte, 0x00 against 0x01.
constexpr char rar4Signature[] = { 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00 };
constexpr char rar5Signature[] = { 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00 };

// The quint8 casts keep a byte such as 0xFF from being sign-extended over the higher bits. The
// caller must have checked that at + 1 lies inside b.
quint32 le16(const QByteArray& b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8;
}

quint32 le32(const QByteArray& b, qsizetype at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// Latin-1 has a character for every byte, so bytes that are not UTF-8 still give a name of the
// same length.
QString nameFromBytes(const QByteArray& raw)
{
    return entryNameDecoder::isValidUtf8(raw) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
}

// A bounded little-endian reader over one header's bytes.
class headerReader {
public:
    // Only a reference is kept, so bytes must outlive the reader.
    explicit headerReader(const QByteArray& bytes, qsizetype start = 0)
        : m_bytes(bytes)
        , m_pos(start)
    { }
    // Seven bits per byte, lowest group first, with the top bit telling that more follow: 0x85
    // 0x02 gives 5 + (2 << 7) = 261. Fails when the bytes run out or the tenth still asks for
    // another.
    bool vint(quint64& value)
    {
        value = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (m_pos >= m_bytes.size())
                return false;
            const quint8 byte = quint8(m_bytes[m_pos++]);
            if (shift < 64)
                value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    bool u32(quint32& value)
    {
        if (m_bytes.size() - m_pos < 4)
            return false;
        value = le32(m_bytes, m_pos);
        m_pos += 4;
        return true;
    }
    bool bytes(quint64 count, QByteArray& out)
    {
        // Compared unsigned before the cast, so a huge count is refused instead of turning
        // negative.
        if (count > quint64(m_bytes.size() - m_pos))
            return false;
        out = m_bytes.mid(m_pos, qsizetype(count));
        m_pos += qsizetype(count);
        return true;
    }
    qsizetype pos() const { return m_pos; }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos;
};

// Reads a RAR 5 variable-length integer straight from the file; len gets its byte count.
bool readVintAt(const rarHeaderScanner::readFunction& read, qint64 offset, qint64 fileSize, quint64& value, int& len)
{
    QByteArray bytes;
    // Ten bytes are the longest integer vint accepts; near the end of the file fewer are asked
    // for, as the read must deliver the full count.
    const qint64 available = std::min<qint64>(10, fileSize - offset);
    if (available <= 0 || !read(offset, available, bytes))
        return false;
    headerReader reader(bytes);
    if (!reader.vint(value))
        return false;
    len = int(reader.pos());
    return true;
}

// Walks RAR 4 blocks: 7 base bytes (checksum, type at 2, flags at 3, header size at 5), the rest
// of the header, then optional data. The checksum is not compared.
void scanRar4(rarHeaderScanner::result& r, qint64 fileSize, const rarHeaderScanner::readFunction& read)
{
    qint64 offset = sizeof(rar4Signature);
    while (offset < fileSize) {
        QByteArray base;
        if (fileSize - offset < 7 || !read(offset, 7, base)) {
            r.error = QStringLiteral("truncated block header");
            return;
        }
        const quint8 type = quint8(base[2]);
        const quint32 flags = le16(base, 3);
        const quint32 headSize = le16(base, 5);
        // The header size counts the 7 base bytes, so the smallest valid block still moves the
        // offset forward; a size of 0 accepted here could keep the loop on one block for ever.
        if (headSize < 7 || qint64(headSize) > rarHeaderScanner::maxRar4HeaderBytes || offset + headSize > fileSize) {
            r.error = QStringLiteral("bad block header size");
            return;
        }
        QByteArray header;
        if (!read(offset, headSize, header)) {
            r.error = QStringLiteral("truncated block header");
            return;
        }
        quint64 dataSize = 0;
        // Flag 0x8000 announces a data size after the base bytes. File blocks are left out because
        // their packed size is read below, with its high half.
        if ((flags & 0x8000) && type != 0x74) {
            if (headSize < 11) {
                r.error = QStringLiteral("bad block header size");
                return;
            }
            dataSize = le32(header, 7);
        }
        if (type == 0x73) {
            r.isVolume = flags & 0x0001;
            r.isSolid = flags & 0x0008;
            r.isHeaderEncrypted = flags & 0x0080;
            // What follows is encrypted, so no entry can be listed; this is not an error.
            if (r.isHeaderEncrypted)
                return;
        } else if (type == 0x74) {
            if (headSize < 32) {
                r.error = QStringLiteral("short file header");
                return;
            }
            quint64 packSize = le32(header, 7);
            quint64 unpackedSize = le32(header, 11);
            const quint32 nameSize = le16(header, 26);
            qsizetype nameAt = 32;
            // Large files carry the high halves of both sizes at 32 and 36, which pushes the name
            // to 40. A low half of 0 with a high half of 1 means 4 GiB.
            if (flags & 0x0100) {
                if (headSize < 40) {
                    r.error = QStringLiteral("short file header");
                    return;
                }
                packSize |= quint64(le32(header, 32)) << 32;
                unpackedSize |= quint64(le32(header, 36)) << 32;
                nameAt = 40;
            }
            if (nameAt + qsizetype(nameSize) > header.size()) {
                r.error = QStringLiteral("file name beyond its header");
                return;
            }
            if (r.entries.size() >= rarHeaderScanner::maxEntries) {
                r.error = QStringLiteral("too many entries");
                return;
            }
            rarHeaderScanner::entry e;
            QByteArray raw = header.mid(nameAt, nameSize);
            // With this flag the field may hold a plain name, a NUL and an encoded Unicode form;
            // only the plain part is kept.
            if (flags & 0x0200) {
                const qsizetype nul = raw.indexOf('\0');
                if (nul >= 0)
                    raw.truncate(nul);
            }
            e.rawName = raw;
            e.name = nameFromBytes(raw);
            // All three bits must be set: for files they hold the dictionary size, and one alone
            // does not mark a directory.
            e.isDirectory = (flags & 0x00E0) == 0x00E0;
            e.isEncrypted = flags & 0x0004;
            e.unpackedSize = qint64(std::min<quint64>(unpackedSize, quint64(INT64_MAX)));
            r.entries.append(e);
            dataSize = packSize;
        } else if (type == 0x7B) {
            return;
        }
        if (dataSize > quint64(fileSize - offset - headSize)) {
            // The last entry of a cut or first-volume file ends past the file; nothing follows it.
            return;
        }
        // A 13-byte header at offset 7 without data leads to 20; a 40-byte one there with 100
        // bytes of data leads to 160.
        offset += headSize + qint64(dataSize);
    }
}

// Walks RAR 5 blocks: a 4-byte checksum, not compared here, the header size as a variable-length
// integer, the header itself, then optional data.
void scanRar5(rarHeaderScanner::result& r, qint64 fileSize, const rarHeaderScanner::readFunction& read)
{
    qint64 offset = sizeof(rar5Signature);
    while (offset < fileSize) {
        quint64 headerSize = 0;
        int sizeLen = 0;
        if (fileSize - offset < 5 || !readVintAt(read, offset + 4, fileSize, headerSize, sizeLen)) {
            r.error = QStringLiteral("truncated block header");
            return;
        }
        // The header size counts from the byte after its own field. For a block at 8 with a
        // one-byte size field, the header starts at 13.
        const qint64 headerStart = offset + 4 + sizeLen;
        if (headerSize == 0 || headerSize > quint64(rarHeaderScanner::maxRar5HeaderBytes)
            || headerSize > quint64(fileSize - headerStart)) {
            r.error = QStringLiteral("bad block header size");
            return;
        }
        QByteArray header;
        if (!read(headerStart, qint64(headerSize), header)) {
            r.error = QStringLiteral("truncated block header");
            return;
        }
        headerReader h(header);
        quint64 type = 0, flags = 0, extraSize = 0, dataSize = 0;
        // The order of the tests is the order of the fields in the header, and the short circuit
        // reads an optional size only when its flag is set.
        if (!h.vint(type) || !h.vint(flags) || ((flags & 0x01) && !h.vint(extraSize))
            || ((flags & 0x02) && !h.vint(dataSize)) || extraSize > headerSize) {
            r.error = QStringLiteral("bad block header");
            return;
        }
        if (type == 1) {
            quint64 archiveFlags = 0;
            if (!h.vint(archiveFlags)) {
                r.error = QStringLiteral("bad main header");
                return;
            }
            r.isVolume = archiveFlags & 0x0001;
            r.isSolid = archiveFlags & 0x0004;
        } else if (type == 2) {
            quint64 fileFlags = 0, unpackedSize = 0, attributes = 0, compression = 0, hostOS = 0, nameLength = 0;
            quint32 skipped = 0;
            QByteArray name;
            // The two optional 32-bit fields are read only to step over them; leaving one out
            // would shift every field after it.
            if (!h.vint(fileFlags) || !h.vint(unpackedSize) || !h.vint(attributes)
                || ((fileFlags & 0x02) && !h.u32(skipped)) || ((fileFlags & 0x04) && !h.u32(skipped))
                || !h.vint(compression) || !h.vint(hostOS) || !h.vint(nameLength) || !h.bytes(nameLength, name)) {
                r.error = QStringLiteral("bad file header");
                return;
            }
            if (r.entries.size() >= rarHeaderScanner::maxEntries) {
                r.error = QStringLiteral("too many entries");
                return;
            }
            rarHeaderScanner::entry e;
            e.rawName = name;
            e.name = nameFromBytes(name);
            e.isDirectory = fileFlags & 0x01;
            e.unpackedSize = qint64(std::min<quint64>(unpackedSize, quint64(INT64_MAX)));
            // The extra area holds the records; record type 1 is the file's encryption.
            QByteArray extra = header.right(qsizetype(extraSize));
            // Damage in these records only ends this inner loop: the entry is still listed, with
            // the encryption found so far.
            headerReader x(extra);
            while (x.pos() < extra.size()) {
                quint64 recordSize = 0, recordType = 0;
                const qsizetype start = x.pos();
                if (!x.vint(recordSize))
                    break;
                const qsizetype bodyStart = x.pos();
                if (recordSize == 0 || recordSize > quint64(extra.size() - bodyStart) || !x.vint(recordType))
                    break;
                if (recordType == 0x01)
                    e.isEncrypted = true;
                QByteArray rest;
                // The record size covers the type but not the size field, so what is left is the
                // size less the type's bytes: 1 + 5 - 2 = 4 for a size of 5 and one-byte fields. A
                // type running past its record wraps to a huge count, which bytes() refuses.
                if (!x.bytes(quint64(bodyStart - start) + recordSize - quint64(x.pos() - start), rest))
                    break;
            }
            r.entries.append(e);
        } else if (type == 4) {
            // The headers after this block are encrypted, so the walk stops without an error.
            r.isHeaderEncrypted = true;
            return;
        } else if (type == 5) {
            return;
        }
        const qint64 next = headerStart + qint64(headerSize);
        // The data runs past the end of the file, as in a cut archive or a volume; the entry is
        // already listed and no error is set.
        if (dataSize > quint64(fileSize - next))
            return;
        offset = next + qint64(dataSize);
    }
}

} // namespace

// Looks at listed entries only. Encrypted headers end the walk before their entries are listed, so
// isHeaderEncrypted has to be asked separately.
bool rarHeaderScanner::result::hasEncryptedEntries() const
{
    for (const entry& e : entries) {
        if (e.isEncrypted)
            return true;
    }
    return false;
}

// A file without either signature, or too short for one, gives the default result with no error
// text.
rarHeaderScanner::result rarHeaderScanner::scan(qint64 fileSize, const readFunction& read)
{
    result r;
    QByteArray signature;
    if (fileSize < qint64(sizeof(rar4Signature)) || !read(0, std::min<qint64>(fileSize, 8), signature))
        return r;
    if (signature.startsWith(QByteArray(rar5Signature, sizeof(rar5Signature)))) {
        r.isRar = true;
        r.version = 5;
        scanRar5(r, fileSize, read);
    } else if (signature.startsWith(QByteArray(rar4Signature, sizeof(rar4Signature)))) {
        r.isRar = true;
        r.version = 4;
        scanRar4(r, fileSize, read);
    }
    return r;
}

rarHeaderScanner::result rarHeaderScanner::scanBytes(const QByteArray& bytes)
{
    return scan(bytes.size(), [&bytes](qint64 offset, qint64 len, QByteArray& out) {
        // Subtracting from the size, rather than adding offset and len, keeps the check free of
        // overflow.
        if (offset < 0 || len < 0 || offset > bytes.size() || len > bytes.size() - offset)
            return false;
        out = bytes.mid(qsizetype(offset), qsizetype(len));
        return true;
    });
}

rarHeaderScanner::result rarHeaderScanner::scanFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return scan(file.size(), [&file](qint64 offset, qint64 len, QByteArray& out) {
        if (!file.seek(offset))
            return false;
        out = file.read(len);
        // A short read counts as a failure, since the walkers index into the bytes without
        // checking their number again.
        return out.size() == len;
    });
}
