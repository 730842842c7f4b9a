#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>

// A stored (uncompressed, unencrypted) zip entry mapped straight from the file: a cover is decoded where it lies
// instead of being copied through the archive library's buffers and then into ours, which for a page of several
// megabytes costs more than the rest of a thumbnail. The entry is found again from the file's own central
// directory and must agree with what the archive library listed (its position, raw name and size). Anything else
// (compressed, encrypted, a zip with bytes before it, offsets or sizes outside the file, a damaged record) gives
// no mapping, and the caller reads the entry the usual way. The bytes are checked against the recorded CRC on a
// thread of their own while the caller decodes them; nothing made from them is kept unless intact() says so.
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

    // The entry's bytes, without a copy: valid while this object lives, trusted once intact() says so.
    QByteArray bytes() const;
    // Whether the bytes match the recorded CRC; waits for the check.
    bool intact() const;

private:
    storedZipEntry(void* base, std::size_t mappedLength, std::size_t skip, qint64 size, std::uint32_t crc);
    void* m_base;
    std::size_t m_mappedLength;
    std::size_t m_skip;
    qint64 m_size;
    std::shared_future<bool> m_check;
};
