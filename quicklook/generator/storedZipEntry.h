#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

// A stored (uncompressed, unencrypted) zip entry mapped straight from the file: a cover is decoded where it lies
// instead of being copied through the archive library's buffers and then into ours, which for a page of several
// megabytes costs more than the rest of a thumbnail. The entry is found again from the file's own central
// directory and must agree with what the archive library listed (its position, raw name and size); its bytes
// must match the recorded CRC. Anything else (compressed, encrypted, a zip with bytes before it, offsets or sizes
// outside the file, a damaged record) gives no mapping, and the caller reads the entry the usual way.
class storedZipEntry {
public:
    // The directory this large is not read to find one entry.
    static constexpr qint64 maxDirectoryBytes = qint64(64) * 1024 * 1024;

    // Entry index (the central directory's order) of the zip at path, when it is stored, named rawName and size
    // bytes long; null otherwise.
    static std::unique_ptr<storedZipEntry> map(
        const QString& path, qint64 index, const QByteArray& rawName, qint64 size);
    ~storedZipEntry();
    storedZipEntry(const storedZipEntry&) = delete;
    storedZipEntry& operator=(const storedZipEntry&) = delete;

    // The entry's bytes, without a copy: valid while this object lives.
    QByteArray bytes() const;

private:
    storedZipEntry(void* base, std::size_t mappedLength, std::size_t skip, qint64 size);
    void* m_base;
    std::size_t m_mappedLength;
    std::size_t m_skip;
    qint64 m_size;
};
