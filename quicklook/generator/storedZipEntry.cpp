/*
 * Turns an entry position into a read-only memory mapping of that entry's bytes, with a checksum
 * running beside it. The static factory finds the central directory from the end of the file,
 * walks its records to the requested index, compares the record with the local header, and maps
 * the page range that covers the data. A failed step yields null, and the descriptor is closed on
 * return since the mapping does not need it. The object then owns the mapping, which the checksum
 * task also reads, so destruction has to wait for that task before unmapping.
 */
#include "storedZipEntry.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t end64LocatorSignature = 0x07064b50;
constexpr std::uint32_t end64Signature = 0x06064b50;
constexpr std::uint32_t directorySignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
// These lengths cover the fixed part of each structure; names, extra fields and comments follow it
// and are sized by fields inside it.
constexpr std::size_t endLength = 22;
constexpr std::size_t end64LocatorLength = 20;
constexpr std::size_t end64Length = 56;
constexpr std::size_t directoryRecordLength = 46;
constexpr std::size_t localHeaderLength = 30;
constexpr std::size_t largestComment = 65535;
constexpr std::uint16_t zip64ExtraId = 0x0001;

std::uint16_t le16(const unsigned char* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p)
{
    // Each byte is widened to unsigned before its shift, because shifting a promoted int left by
    // 24 could reach the sign bit. The bytes 50 4b 05 06 give 0x06054b50.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

std::uint64_t le64(const unsigned char* p)
{
    return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32);
}

// Exactly length bytes at offset, or false.
bool readAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t length)
{
    while (length > 0) {
        // A read may return fewer bytes than asked, so the loop advances by what arrived. Zero
        // means the file ended early and counts as failure.
        const ssize_t n = pread(fd, out, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += std::uint64_t(n);
        length -= std::size_t(n);
    }
    return true;
}

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class fileDescriptor {
public:
    explicit fileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~fileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    fileDescriptor(const fileDescriptor&) = delete;
    fileDescriptor& operator=(const fileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct directoryPlace {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t entries = 0;
};

// Where the central directory is, from the end record (and its zip64 form when there is one).
bool findDirectory(int fd, std::uint64_t fileSize, directoryPlace& out)
{
    if (fileSize < endLength)
        return false;
    // The end record sits before a comment of at most 65535 bytes, so the last 65557 bytes are
    // enough to find it; a shorter file is read whole.
    const std::size_t tail = std::size_t(std::min<std::uint64_t>(fileSize, endLength + largestComment));
    std::vector<unsigned char> bytes(tail);
    const std::uint64_t tailStart = fileSize - tail;
    if (!readAt(fd, tailStart, bytes.data(), tail))
        return false;
    // The last end record whose comment fits in the file.
    std::size_t at = tail - endLength + 1;
    bool found = false;
    // The scan runs backwards, and the decrement in the condition makes the first position tested
    // tail - 22, the last one where a whole record fits. The comment length test rejects a
    // signature whose claimed comment would run past the end of the file.
    while (at-- > 0) {
        if (le32(&bytes[at]) == endSignature && at + endLength + le16(&bytes[at + 20]) <= tail) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    const unsigned char* end = &bytes[at];
    const std::uint64_t endOffset = tailStart + at;
    if (le16(end + 4) != 0 || le16(end + 6) != 0)
        return false; // archives split over disks are not mapped
    out.entries = le16(end + 10);
    out.length = le32(end + 12);
    out.offset = le32(end + 16);
    std::uint64_t directoryLimit = endOffset;
    // The zip64 locator, when present, lies directly before the end record. Without its signature
    // there, the 16-bit and 32-bit values already read stand.
    if (endOffset >= end64LocatorLength) {
        unsigned char locator[end64LocatorLength];
        if (!readAt(fd, endOffset - end64LocatorLength, locator, sizeof locator))
            return false;
        if (le32(locator) == end64LocatorSignature) {
            const std::uint64_t end64Offset = le64(locator + 8);
            unsigned char end64[end64Length];
            // The first comparison bounds the offset taken from the file, so the addition in the
            // second cannot wrap around.
            if (end64Offset > endOffset - end64LocatorLength || end64Offset + end64Length > fileSize
                || !readAt(fd, end64Offset, end64, sizeof end64) || le32(end64) != end64Signature)
                return false;
            out.entries = le64(end64 + 32);
            out.length = le64(end64 + 40);
            out.offset = le64(end64 + 48);
            directoryLimit = end64Offset;
        }
    }
    // The length is compared with the space left, as offset plus length could overflow. With a
    // limit of 1000 and an offset of 900, a length of 200 is refused because only 100 bytes
    // remain.
    return out.offset <= directoryLimit && out.length <= directoryLimit - out.offset;
}

struct recordFacts {
    std::uint64_t localOffset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// The index-th record of the directory, when it is a stored, unencrypted entry named rawName.
bool readRecord(const std::vector<unsigned char>& directory, qint64 index, const QByteArray& rawName, recordFacts& out)
{
    std::size_t at = 0;
    // Records vary in length, so reaching one means stepping over those before it. The loop ends
    // because each pass returns or advances by at least 46 bytes, and the subtraction below cannot
    // underflow because a step is taken only after the whole record is known to fit.
    for (qint64 i = 0;; ++i) {
        if (directory.size() - at < directoryRecordLength || le32(&directory[at]) != directorySignature)
            return false;
        const unsigned char* record = &directory[at];
        const std::size_t nameLength = le16(record + 28);
        const std::size_t extraLength = le16(record + 30);
        const std::size_t commentLength = le16(record + 32);
        const std::size_t whole = directoryRecordLength + nameLength + extraLength + commentLength;
        if (directory.size() - at < whole)
            return false;
        if (i < index) {
            at += whole;
            continue;
        }
        const std::uint16_t flags = le16(record + 8);
        const std::uint16_t method = le16(record + 10);
        if ((flags & 1) != 0 || method != 0 || le16(record + 34) != 0)
            return false;
        const char* name = reinterpret_cast<const char*>(record + directoryRecordLength);
        if (QByteArray::fromRawData(name, qsizetype(nameLength)) != rawName)
            return false;
        std::uint64_t compressed = le32(record + 20);
        std::uint64_t size = le32(record + 24);
        std::uint64_t localOffset = le32(record + 42);
        // The zip64 extra holds, in this order, each of these the record marks as too large.
        const unsigned char* extra = record + directoryRecordLength + nameLength;
        for (std::size_t e = 0; e + 4 <= extraLength;) {
            const std::uint16_t id = le16(extra + e);
            const std::size_t length = le16(extra + e + 2);
            if (e + 4 + length > extraLength)
                return false;
            if (id == zip64ExtraId) {
                const unsigned char* field = extra + e + 4;
                std::size_t left = length;
                // The order of this list is the order of the fields. If size and compressed are
                // both 0xffffffff and localOffset is 1000, the first 16 bytes replace the two
                // sizes and localOffset stays 1000.
                for (std::uint64_t* value : { &size, &compressed, &localOffset }) {
                    if (*value != 0xffffffffu)
                        continue;
                    if (left < 8)
                        return false;
                    *value = le64(field);
                    field += 8;
                    left -= 8;
                }
            }
            e += 4 + length;
        }
        // Stored data is not transformed, so both sizes must agree.
        if (compressed != size)
            return false;
        out.localOffset = localOffset;
        out.size = size;
        out.crc = le32(record + 16);
        return true;
    }
}

} // namespace

std::unique_ptr<storedZipEntry> storedZipEntry::map(
    const QString& path, qint64 index, const QByteArray& rawName, qint64 size)
{
    if (index < 0 || size <= 0 || rawName.isEmpty())
        return nullptr;
    const fileDescriptor file(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info;
    if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    const auto fileSize = std::uint64_t(info.st_size);
    directoryPlace place;
    // The length limit is tested before the directory buffer is allocated, since the length comes
    // from the file.
    if (!findDirectory(file.get(), fileSize, place) || std::uint64_t(index) >= place.entries
        || place.length > std::uint64_t(maxDirectoryBytes))
        return nullptr;
    std::vector<unsigned char> directory(std::size_t(place.length));
    if (!readAt(file.get(), place.offset, directory.data(), directory.size()))
        return nullptr;
    recordFacts facts;
    if (!readRecord(directory, index, rawName, facts) || facts.size != std::uint64_t(size))
        return nullptr;

    // The local header must be where the record says, for the same stored entry of the same name.
    std::vector<unsigned char> local(localHeaderLength + std::size_t(rawName.size()));
    if (facts.localOffset > fileSize || fileSize - facts.localOffset < local.size()
        || !readAt(file.get(), facts.localOffset, local.data(), local.size()))
        return nullptr;
    if (le32(local.data()) != localSignature || (le16(&local[6]) & 1) != 0 || le16(&local[8]) != 0
        || le16(&local[26]) != rawName.size()
        || QByteArray::fromRawData(reinterpret_cast<const char*>(&local[localHeaderLength]), rawName.size())
            != rawName)
        return nullptr;
    // The extra length comes from the local header because it may differ from the directory's. A
    // header at 100 with an 8-byte name and 4 extra bytes puts the data at 142.
    const std::uint64_t dataOffset = facts.localOffset + localHeaderLength + le16(&local[26]) + le16(&local[28]);
    // The bytes lie between their header and the directory.
    if (dataOffset > place.offset || place.offset - dataOffset < facts.size)
        return nullptr;

    // A mapping must start on a page boundary. With 4096-byte pages, data at 10000 is mapped from
    // 8192 with a skip of 1808, and 5000 bytes of data need a mapping of 6808.
    const auto page = std::uint64_t(sysconf(_SC_PAGESIZE));
    const std::uint64_t mappedStart = dataOffset - dataOffset % page;
    const auto skip = std::size_t(dataOffset - mappedStart);
    const std::size_t mappedLength = skip + std::size_t(facts.size);
    // Populated at once: one call maps what the decoder reads next instead of a fault every few pages.
    void* base = mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.get(), off_t(mappedStart));
    if (base == MAP_FAILED)
        return nullptr;
    try {
        // Ownership of the mapping passes to the object only when its constructor finishes. If
        // starting the thread throws, the destructor does not run, so the handler unmaps.
        return std::unique_ptr<storedZipEntry>(new storedZipEntry(base, mappedLength, skip, size, facts.crc));
    } catch (const std::system_error&) {
        // No thread for the check: the caller reads the entry the usual way.
        munmap(base, mappedLength);
        return nullptr;
    }
}

storedZipEntry::storedZipEntry(void* base, std::size_t mappedLength, std::size_t skip, qint64 size, std::uint32_t crc)
    : m_base(base)
    , m_mappedLength(mappedLength)
    , m_skip(skip)
    , m_size(size)
{
    const auto* data = static_cast<const Bytef*>(base) + skip;
    // The task captures plain values and not the object, but its pointer leads into the mapping.
    // Sharing the future lets the result be fetched repeatedly and from a const method.
    m_check = std::async(std::launch::async, [data, size, crc] {
        return crc32_z(crc32_z(0, nullptr, 0), data, z_size_t(size)) == crc;
    }).share();
}

storedZipEntry::~storedZipEntry()
{
    // The check reads the mapping until it ends.
    m_check.wait();
    // The future's own destruction would come after this body, too late to keep the pages mapped
    // for the task.
    munmap(m_base, m_mappedLength);
}

bool storedZipEntry::intact() const
{
    return m_check.get();
}

// The array refers to the mapping without owning it, and implicitly shared copies do too. The data
// has no terminating zero, so its length must be used.
QByteArray storedZipEntry::bytes() const
{
    return QByteArray::fromRawData(static_cast<const char*>(m_base) + m_skip, qsizetype(m_size));
}
