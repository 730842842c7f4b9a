/*
 * Reads one entry of a 7z archive into the caller's buffer, decoding as little of the data before
 * it as the stream allows. readEntry opens the file, has readIndex check the headers and list
 * folders, streams and names, then finds the entry's stream by counting the earlier entries that
 * have data. Stored data is copied from the file; LZMA2 data goes through readLzma2Range. Helpers
 * give up by throwing an ending, which readEntry turns into an outcome and a reason. Only the
 * loaded liblzma functions outlast a call.
 */
#include "sevenZipDirectReader.h"

#include "platform/OnDemandLibrary.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lzma.h>
#include <zlib.h>

namespace {

using outcome = sevenZipDirectReader::outcome;

// Ends the read with an outcome; caught in readEntry only.
struct ending {
    outcome what;
    // Each throw passes a string literal, so the pointer stays valid while the stack unwinds.
    const char* why;
};

[[noreturn]] void damaged(const char* why)
{
    throw ending { outcome::damaged, why };
}

// For archives that may be valid but need something this reader does not do. A file that cannot be
// opened and a liblzma that cannot be loaded end here too.
[[noreturn]] void unsupported(const char* why)
{
    throw ending { outcome::unsupported, why };
}

constexpr std::uint8_t signature[6] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };
// The next header's offset and the packed streams' position are both counted from the end of these
// bytes.
constexpr std::uint64_t signatureHeaderBytes = 32;
// Limits the header both as stored and as decoded, since each size comes from the archive and is
// allocated before the bytes are read.
constexpr std::uint64_t maxHeaderBytes = std::uint64_t(64) << 20;
constexpr std::uint64_t maxFiles = std::uint64_t(1) << 24;
// liblzma holds the whole dictionary in memory.
constexpr std::uint64_t maxDictionaryBytes = std::uint64_t(64) << 20;
// Stored chunks remembered as a dictionary's source; past this many, the older ones are dropped.
constexpr std::size_t maxRememberedChunks = std::size_t(1) << 16;
// The largest single pread, and the cap on the input and scratch buffers used with liblzma.
constexpr std::size_t ioBytes = std::size_t(1) << 20;

enum : std::uint8_t {
    idEnd = 0x00,
    idHeader = 0x01,
    idArchiveProperties = 0x02,
    idAdditionalStreamsInfo = 0x03,
    idMainStreamsInfo = 0x04,
    idFilesInfo = 0x05,
    idPackInfo = 0x06,
    idUnpackInfo = 0x07,
    idSubStreamsInfo = 0x08,
    idSize = 0x09,
    idCrc = 0x0A,
    idFolder = 0x0B,
    idCodersUnpackSize = 0x0C,
    idNumUnpackStream = 0x0D,
    idEmptyStream = 0x0E,
    idName = 0x11,
    idEncodedHeader = 0x17,
};

// Adds values taken from the archive. The test comes before the addition because an unsigned sum
// would wrap silently and could then pass a bounds check.
std::uint64_t sum(std::uint64_t a, std::uint64_t b)
{
    if (a > std::numeric_limits<std::uint64_t>::max() - b)
        damaged("an offset overflows");
    return a + b;
}

// The inner call with a null pointer returns zlib's starting value. The z_size_t variant takes
// lengths that need not fit in 32 bits.
std::uint32_t crcOf(const std::uint8_t* data, std::uint64_t length)
{
    return std::uint32_t(crc32_z(crc32_z(0, nullptr, 0), data, z_size_t(length)));
}

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return qFromLittleEndian<quint32>(p);
}

std::uint64_t littleEndian64(const std::uint8_t* p)
{
    return qFromLittleEndian<quint64>(p);
}

// Bounded reads out of a header held in memory.
class headerBytes {
public:
    // The bytes are not owned: they must outlive this reader and the pointers that take() hands
    // out.
    headerBytes(const std::uint8_t* data, std::uint64_t size)
        : m_data(data)
        , m_size(size)
    { }
    std::uint64_t left() const { return m_size - m_position; }
    std::uint8_t byte()
    {
        need(1);
        return m_data[m_position++];
    }
    const std::uint8_t* take(std::uint64_t n)
    {
        need(n);
        const std::uint8_t* p = m_data + m_position;
        m_position += n;
        return p;
    }
    // The format's variable-length number: the first byte's leading ones count the bytes that follow.
    std::uint64_t number()
    {
        // For 0x81 0x23 the first bit asks for one more byte, 0x23, and the next bit is clear, so
        // the low bits of 0x81 go on top: 0x23 | 1 << 8 = 0x123. A first byte of 0xFF has eight
        // bytes after it and leaves through the end of the loop.
        const std::uint8_t first = byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0)
                return value | (std::uint64_t(first & (mask - 1)) << (8 * i));
            value |= std::uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // Reads a number that may be at most limit, inclusive. Callers often pass the bytes left,
    // because each item takes at least one byte; a false count then fails here and not in a huge
    // allocation.
    std::uint64_t count(std::uint64_t limit)
    {
        const std::uint64_t n = number();
        if (n > limit)
            damaged("a count is beyond what the header can hold");
        return n;
    }
    std::uint32_t uint32() { return littleEndian32(take(4)); }
    // Bits run from the highest of each byte down. Ten bits use two bytes, the second only for its
    // 0x80 and 0x40, and the following read starts at a fresh byte.
    std::vector<bool> bits(std::uint64_t n)
    {
        if (n > left() * 8)
            damaged("a bit field is cut short");
        std::vector<bool> out(n);
        std::uint8_t current = 0, mask = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (mask == 0) {
                current = byte();
                mask = 0x80;
            }
            out[i] = (current & mask) != 0;
            mask >>= 1;
        }
        return out;
    }

private:
    void need(std::uint64_t n) const
    {
        // m_position does not pass m_size, so this subtraction cannot wrap, whereas m_position + n
        // could for a huge n.
        if (n > m_size - m_position)
            damaged("the header is cut short");
    }
    const std::uint8_t* m_data;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
};

struct digest {
    bool defined = false;
    std::uint32_t crc = 0;
};

// Reads n optional CRCs. A non-zero first byte says that each item has one; otherwise a bit field
// tells which do. Only the defined CRCs are stored, so the others must not consume bytes.
std::vector<digest> readDigests(headerBytes& b, std::uint64_t n)
{
    const bool allDefined = b.byte() != 0;
    const std::vector<bool> defined = allDefined ? std::vector<bool>(n, true) : b.bits(n);
    std::vector<digest> out(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (defined[i])
            out[i] = { true, b.uint32() };
    }
    return out;
}

struct coder {
    std::vector<std::uint8_t> id;
    std::vector<std::uint8_t> properties;
    // One input and one output stream, which holds unless the coder's flags give other counts.
    bool isSimple = true;
};

struct folder {
    std::vector<coder> coders;
    // Input streams that come from the file and not from another coder.
    std::uint64_t packedStreams = 0;
    // Index into streamsInfo::packSizes of the first of them.
    std::uint64_t firstPackStream = 0;
    std::uint64_t outStreams = 0;
    std::uint64_t mainOut = 0; // the out stream no other coder reads: the folder's data
    std::vector<std::uint64_t> unpackSizes;
    digest crc;
    std::uint64_t unpackSize() const { return unpackSizes.at(std::size_t(mainOut)); }
};

struct substream {
    // Index into streamsInfo::folders.
    std::size_t folder = 0;
    std::uint64_t offset = 0; // in the folder's data
    std::uint64_t size = 0;
    digest crc;
};

struct streamsInfo {
    // Counted from the end of the signature header; packedStreamOf adds those 32 bytes.
    std::uint64_t packPosition = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<folder> folders;
    // In folder order, which is also the order of the archive's entries that have data; readEntry
    // depends on that match.
    std::vector<substream> substreams;
};

// Reads one folder's coders and how their streams connect. Only the facts needed later are kept:
// the coders, the number of packed streams and which output is the folder's result.
folder readFolder(headerBytes& b)
{
    folder f;
    const std::uint64_t coderCount = b.count(64);
    if (coderCount == 0)
        damaged("a folder has no coder");
    std::uint64_t inStreams = 0;
    for (std::uint64_t i = 0; i < coderCount; ++i) {
        // The low four bits are the length of the id, 0x10 says that stream counts follow, and
        // 0x20 that properties follow. So 0x23 announces a three-byte id with properties.
        const std::uint8_t flags = b.byte();
        if (flags & 0xC0)
            unsupported("a coder with alternative methods");
        coder c;
        const std::uint8_t* id = b.take(flags & 0x0F);
        c.id.assign(id, id + (flags & 0x0F));
        std::uint64_t in = 1, out = 1;
        if (flags & 0x10) {
            in = b.count(64);
            out = b.count(64);
            c.isSimple = in == 1 && out == 1;
        }
        if (flags & 0x20) {
            const std::uint64_t n = b.count(b.left());
            const std::uint8_t* p = b.take(n);
            c.properties.assign(p, p + n);
        }
        inStreams += in;
        f.outStreams += out;
        f.coders.push_back(std::move(c));
    }
    if (f.outStreams == 0)
        damaged("a folder has no output");
    // Each output but the final one feeds another coder's input. Two simple coders have two inputs
    // and two outputs, so one pair joins them and one packed stream is left.
    const std::uint64_t bindPairs = f.outStreams - 1;
    // Keeps inStreams − bindPairs from wrapping, and inStreams − 1 in the loop too, as a pair then
    // implies an input.
    if (inStreams < bindPairs)
        damaged("a folder binds more streams than it has");
    std::vector<bool> bound(std::size_t(f.outStreams), false);
    for (std::uint64_t i = 0; i < bindPairs; ++i) {
        // The input index comes first in each pair; it is checked and dropped, but must be read to
        // reach the output index.
        b.count(inStreams - 1);
        bound[std::size_t(b.count(f.outStreams - 1))] = true;
    }
    f.packedStreams = inStreams - bindPairs;
    // The indices are listed only when there are several packed streams. They are read past, since
    // the callers that decode accept folders with a single one.
    if (f.packedStreams > 1) {
        for (std::uint64_t i = 0; i < f.packedStreams; ++i)
            b.count(inStreams - 1);
    }
    f.mainOut = std::uint64_t(std::find(bound.begin(), bound.end(), false) - bound.begin());
    if (f.mainOut >= f.outStreams)
        damaged("a folder has no unbound output");
    return f;
}

// The order is fixed: the folders themselves, then the unpack sizes of all folders together, then
// optional CRCs, one per folder.
void readUnpackInfo(headerBytes& b, streamsInfo& s)
{
    if (b.byte() != idFolder)
        damaged("the coders' information has no folders");
    const std::uint64_t count = b.count(b.left());
    if (b.byte() != 0)
        unsupported("folders stored outside the header");
    s.folders.reserve(std::size_t(count));
    // Running index of the next packed stream: folders with 1, 2 and 1 packed streams start at 0,
    // 1 and 3.
    std::uint64_t packStream = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        folder f = readFolder(b);
        f.firstPackStream = packStream;
        packStream = sum(packStream, f.packedStreams);
        s.folders.push_back(std::move(f));
    }
    if (b.byte() != idCodersUnpackSize)
        damaged("the folders have no sizes");
    for (folder& f : s.folders) {
        // A size takes at least one byte, so this bounds the resize below.
        if (f.outStreams > b.left())
            damaged("the folder sizes are cut short");
        f.unpackSizes.resize(std::size_t(f.outStreams));
        for (std::uint64_t& size : f.unpackSizes)
            size = b.number();
    }
    for (;;) {
        const std::uint8_t id = b.byte();
        if (id == idEnd)
            break;
        if (id != idCrc)
            damaged("unknown folder information");
        const std::vector<digest> crcs = readDigests(b, s.folders.size());
        for (std::size_t i = 0; i < s.folders.size(); ++i)
            s.folders[i].crc = crcs[i];
    }
}

// Splits each folder's data into the streams of single entries. The folders and their sizes must
// have been read before; without a count list each folder holds one stream.
void readSubstreams(headerBytes& b, streamsInfo& s)
{
    std::vector<std::uint64_t> counts(s.folders.size(), 1);
    std::uint8_t id = b.byte();
    if (id == idNumUnpackStream) {
        for (std::uint64_t& n : counts)
            n = b.count(std::min(maxFiles, b.left() * 8 + 1));
        id = b.byte();
    }
    s.substreams.clear();
    for (std::size_t f = 0; f < s.folders.size(); ++f) {
        if (counts[f] == 0)
            continue;
        if (counts[f] > 1 && id != idSize)
            damaged("several streams in a folder without their sizes");
        if (counts[f] > 1 && counts[f] - 1 > b.left())
            damaged("the stream sizes are cut short");
        const std::uint64_t total = s.folders[f].unpackSize();
        std::uint64_t offset = 0;
        for (std::uint64_t j = 0; j < counts[f]; ++j) {
            // The last size is not stored but is what remains: in a folder of 100 bytes with
            // stored sizes 30 and 50, the third stream has 20 bytes at offset 80.
            const std::uint64_t size = j + 1 < counts[f] ? b.number() : total - offset;
            // Keeps offset from passing total, so total − offset cannot wrap on the next turn.
            if (size > total - offset)
                damaged("a folder's streams are larger than the folder");
            s.substreams.push_back({ f, offset, size, {} });
            offset += size;
        }
    }
    // The sizes follow idSize directly, so the next id can be read only after the loop has taken
    // them.
    if (id == idSize)
        id = b.byte();
    // CRCs are listed for the streams whose folder does not give theirs.
    std::vector<std::size_t> unknown;
    {
        // Index runs over the streams in the order they were pushed above; a folder with no
        // streams adds none in either loop.
        std::size_t index = 0;
        for (std::size_t f = 0; f < s.folders.size(); ++f) {
            const bool fromFolder = counts[f] == 1 && s.folders[f].crc.defined;
            for (std::uint64_t j = 0; j < counts[f]; ++j, ++index) {
                if (fromFolder)
                    s.substreams[index].crc = s.folders[f].crc;
                else
                    unknown.push_back(index);
            }
        }
    }
    for (;;) {
        if (id == idEnd)
            break;
        if (id != idCrc)
            damaged("unknown stream information");
        // The list holds one entry for each stream in unknown, in that order, so position i
        // belongs to stream unknown[i].
        const std::vector<digest> crcs = readDigests(b, unknown.size());
        for (std::size_t i = 0; i < unknown.size(); ++i)
            s.substreams[unknown[i]].crc = crcs[i];
        id = b.byte();
    }
}

// Reads the packed streams, folders and entry streams, for the main data as well as for an encoded
// header, up to the end mark.
streamsInfo readStreams(headerBytes& b)
{
    streamsInfo s;
    bool haveSubstreams = false;
    for (;;) {
        const std::uint8_t id = b.byte();
        if (id == idEnd)
            break;
        if (id == idPackInfo) {
            s.packPosition = b.number();
            const std::uint64_t count = b.count(b.left());
            for (;;) {
                const std::uint8_t sub = b.byte();
                if (sub == idEnd)
                    break;
                if (sub == idSize) {
                    s.packSizes.resize(std::size_t(count));
                    for (std::uint64_t& size : s.packSizes)
                        size = b.number();
                } else if (sub == idCrc) {
                    // These CRCs are not kept; reading them moves the position to the next id.
                    readDigests(b, count);
                } else {
                    damaged("unknown pack information");
                }
            }
            if (s.packSizes.size() != count)
                damaged("the packed streams have no sizes");
        } else if (id == idUnpackInfo) {
            readUnpackInfo(b, s);
        } else if (id == idSubStreamsInfo) {
            readSubstreams(b, s);
            haveSubstreams = true;
        } else {
            damaged("unknown streams information");
        }
    }
    // Without that section each folder is one stream, with the folder's own size and CRC.
    if (!haveSubstreams) {
        for (std::size_t f = 0; f < s.folders.size(); ++f)
            s.substreams.push_back({ f, 0, s.folders[f].unpackSize(), s.folders[f].crc });
    }
    // Lets packedStreamOf index packSizes without a check of its own.
    for (const folder& f : s.folders) {
        if (sum(f.firstPackStream, f.packedStreams) > s.packSizes.size())
            damaged("a folder reads packed streams the archive does not have");
    }
    return s;
}

// The archive file, read with bounds.
class archiveFile {
public:
    explicit archiveFile(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        // Only regular files are taken, because the size found here is the bound for each later
        // read.
        if (m_fd >= 0 && fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode)) {
            m_size = std::uint64_t(info.st_size);
            return;
        }
        // A constructor that throws gets no destructor call, so the descriptor has to be closed
        // here.
        if (m_fd >= 0)
            ::close(m_fd);
        unsupported("the file cannot be opened");
    }
    ~archiveFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    archiveFile(const archiveFile&) = delete;
    archiveFile& operator=(const archiveFile&) = delete;
    std::uint64_t size() const { return m_size; }
    void read(std::uint64_t offset, void* into, std::uint64_t length) const
    {
        // Offset is tested first, so the subtraction cannot wrap and no sum can overflow.
        if (offset > m_size || length > m_size - offset)
            damaged("the file is cut short");
        auto* out = static_cast<char*>(into);
        while (length > 0) {
            // pread takes its own offset, so reads can jump about the file without a shared
            // position; it may return less than asked, hence the loop.
            const ssize_t got
                = ::pread(m_fd, out, std::size_t(std::min<std::uint64_t>(length, ioBytes)), off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // A result of 0 inside the known size means that the file became shorter after it was
            // opened.
            if (got <= 0)
                damaged("the file cannot be read");
            out += got;
            offset += std::uint64_t(got);
            length -= std::uint64_t(got);
        }
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// liblzma's functions, loaded the first time a 7z needs them: a thumbnailer that reads a zip does not load it.
#define SEVEN_ZIP_LZMA_FUNCTIONS(X) X(lzma_properties_decode) X(lzma_raw_decoder) X(lzma_code) X(lzma_end)

struct lzmaTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(SEVEN_ZIP_LZMA_FUNCTIONS)
};
using lzmaFunctions = platform::OnDemandFunctions<lzmaTable>;

// The static loads the library once, and a failed load is remembered too: later calls throw again
// without another try.
const lzmaFunctions& lzma()
{
    static const lzmaFunctions loaded = lzmaFunctions::loadSystem("liblzma.so.5");
    if (!loaded.complete)
        unsupported("liblzma cannot be loaded");
    return loaded;
}

// Frees the decoder on each way out, exceptions included. The functions are fetched first, so a
// failed load throws before there is a stream; LZMA_STREAM_INIT lets lzma_end run even if no
// decoder was set up.
struct lzmaStream {
    const lzmaFunctions& functions = lzma();
    lzma_stream s = LZMA_STREAM_INIT;
    ~lzmaStream() { functions.lzma_end(&s); }
};

bool isCopy(const coder& c)
{
    return c.id.size() == 1 && c.id[0] == 0x00;
}

// The test for exactly one property byte is what lets readEntry pass c.properties[0] on without a
// check.
bool isLzma2(const coder& c)
{
    return c.id.size() == 1 && c.id[0] == 0x21 && c.properties.size() == 1;
}

// The five property bytes are one for the literal and position settings and four for the
// dictionary size.
bool isLzma(const coder& c)
{
    return c.id.size() == 3 && c.id[0] == 0x03 && c.id[1] == 0x01 && c.id[2] == 0x01 && c.properties.size() == 5;
}

// The file offset of a folder's packed stream and its size.
void packedStreamOf(
    const archiveFile& file, const streamsInfo& s, const folder& f, std::uint64_t& offset, std::uint64_t& size)
{
    // Callers test for exactly one packed stream first; together with the check in readStreams
    // this keeps the indices in range. With packPosition 0 and packed sizes 100 and 50, the second
    // stream starts at 32 + 100 = 132.
    offset = sum(signatureHeaderBytes, s.packPosition);
    for (std::uint64_t i = 0; i < f.firstPackStream; ++i)
        offset = sum(offset, s.packSizes[std::size_t(i)]);
    size = s.packSizes[std::size_t(f.firstPackStream)];
    if (sum(offset, size) > file.size())
        damaged("a packed stream ends past the file");
}

// A whole folder of one LZMA, LZMA2 or copy coder, decoded into out (outSize bytes): the encoded header.
void decodeWholeFolder(
    const archiveFile& file, const streamsInfo& s, const folder& f, std::uint8_t* out, std::uint64_t outSize)
{
    if (f.coders.size() != 1 || !f.coders[0].isSimple || f.packedStreams != 1)
        unsupported("the header's coders");
    const coder& c = f.coders[0];
    std::uint64_t offset = 0, size = 0;
    packedStreamOf(file, s, f, offset, size);
    if (isCopy(c)) {
        if (outSize > size)
            damaged("the header is larger than its stream");
        file.read(offset, out, outSize);
        return;
    }
    // Coders that are neither kind also get the LZMA2 id here, but the next test refuses them
    // before the filter is used.
    lzma_filter filters[2]
        = { { isLzma(c) ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr }, { LZMA_VLI_UNKNOWN, nullptr } };
    if (!(isLzma(c) || isLzma2(c)))
        unsupported("the header's coder");
    if (lzma().lzma_properties_decode(&filters[0], nullptr, c.properties.data(), c.properties.size()) != LZMA_OK)
        damaged("the header's coder properties");
    // liblzma allocated these options, so they must be freed here. The size limit is turned into a
    // result code rather than thrown at once, which leaves a single path past the free.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const bool tooLarge = options->dict_size > maxDictionaryBytes;
    lzmaStream stream;
    const lzma_ret ready = tooLarge ? LZMA_MEMLIMIT_ERROR : stream.functions.lzma_raw_decoder(&stream.s, filters);
    std::free(filters[0].options);
    if (ready != LZMA_OK)
        unsupported("liblzma does not take the header's coder");
    std::vector<std::uint8_t> input(std::size_t(std::min<std::uint64_t>(size, ioBytes)));
    std::uint64_t next = offset, end = offset + size;
    stream.s.next_out = out;
    stream.s.avail_out = std::size_t(outSize);
    // Ends when the output is full and does not wait for an end marker, which a raw LZMA stream
    // may lack. Input is refilled only once liblzma has used up the last piece.
    while (stream.s.avail_out > 0) {
        if (stream.s.avail_in == 0) {
            if (next >= end)
                damaged("the header's stream ends early");
            const std::uint64_t n = std::min<std::uint64_t>(input.size(), end - next);
            file.read(next, input.data(), n);
            next += n;
            stream.s.next_in = input.data();
            stream.s.avail_in = std::size_t(n);
        }
        const lzma_ret ret = stream.functions.lzma_code(&stream.s, LZMA_RUN);
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK)
            damaged("the header's stream does not decode");
    }
    if (stream.s.avail_out > 0)
        damaged("the header's stream ends early");
}

struct archiveIndex {
    streamsInfo streams;
    std::uint64_t fileCount = 0;
    // Stays empty when the archive has no such list; each entry then has data.
    std::vector<bool> emptyStream;
    std::vector<QString> names;
};

// Each property states its size and gets a reader limited to those bytes. Unknown ones are thereby
// skipped, and a bad name list cannot run on into the next property.
void readFiles(headerBytes& b, archiveIndex& a)
{
    a.fileCount = b.count(std::min(maxFiles, b.left()));
    for (;;) {
        const std::uint8_t type = b.byte();
        if (type == idEnd)
            break;
        const std::uint64_t size = b.count(b.left());
        headerBytes property(b.take(size), size);
        if (type == idEmptyStream) {
            a.emptyStream = property.bits(a.fileCount);
        } else if (type == idName) {
            if (property.byte() != 0)
                unsupported("names stored outside the header");
            a.names.reserve(std::size_t(a.fileCount));
            for (std::uint64_t i = 0; i < a.fileCount; ++i) {
                std::u16string name;
                for (;;) {
                    // Names are UTF-16 with the low byte first, ended by a zero unit. Joining the
                    // two bytes by hand gives the same result on hosts of either byte order.
                    const std::uint8_t* unit = property.take(2);
                    const char16_t c = char16_t(unit[0] | (unit[1] << 8));
                    if (c == 0)
                        break;
                    name.push_back(c);
                }
                a.names.push_back(QString::fromStdU16String(name));
            }
        }
        // Times, attributes and the rest say nothing about where the data is.
    }
}

// The sections are optional but their order is fixed, so each test either consumes its section and
// reads the next id or leaves the id for the test after it.
void readHeader(headerBytes& b, archiveIndex& a)
{
    std::uint8_t id = b.byte();
    if (id == idArchiveProperties) {
        for (;;) {
            if (b.byte() == idEnd)
                break;
            b.take(b.count(b.left()));
        }
        id = b.byte();
    }
    if (id == idAdditionalStreamsInfo)
        unsupported("additional streams");
    if (id == idMainStreamsInfo) {
        a.streams = readStreams(b);
        id = b.byte();
    }
    if (id == idFilesInfo) {
        readFiles(b, a);
        id = b.byte();
    }
    if (id != idEnd)
        damaged("the header does not end where it should");
}

// Checks the start header, loads the header it points to, decodes that one if it is itself packed,
// and parses the result.
archiveIndex readIndex(const archiveFile& file)
{
    std::uint8_t start[signatureHeaderBytes];
    file.read(0, start, sizeof start);
    if (std::memcmp(start, signature, sizeof signature) != 0)
        unsupported("no 7z signature");
    if (start[6] != 0)
        unsupported("a 7z version this reader does not know");
    // Bytes 12 to 31 hold the next header's offset, size and CRC; bytes 8 to 11 hold the CRC over
    // those 20 bytes. It is compared before the offset and size are used.
    if (crcOf(start + 12, 20) != littleEndian32(start + 8))
        damaged("the start header's checksum does not match");
    const std::uint64_t nextOffset = littleEndian64(start + 12);
    const std::uint64_t nextSize = littleEndian64(start + 20);
    // Ruling out size 0 is also what makes header[0] below exist.
    if (nextSize == 0 || nextSize > maxHeaderBytes)
        unsupported("no header, or one too large");
    std::vector<std::uint8_t> header(static_cast<std::size_t>(nextSize));
    file.read(sum(signatureHeaderBytes, nextOffset), header.data(), nextSize);
    if (crcOf(header.data(), nextSize) != littleEndian32(start + 28))
        damaged("the header's checksum does not match");
    if (header[0] == idEncodedHeader) {
        // This reader points into header, so header may be replaced only after the last read from
        // it.
        headerBytes b(header.data() + 1, nextSize - 1);
        const streamsInfo packed = readStreams(b);
        if (packed.folders.size() != 1)
            unsupported("a header in several folders");
        const folder& f = packed.folders[0];
        const std::uint64_t size = f.unpackSize();
        if (size == 0 || size > maxHeaderBytes)
            unsupported("an encoded header too large");
        std::vector<std::uint8_t> decoded(static_cast<std::size_t>(size));
        decodeWholeFolder(file, packed, f, decoded.data(), size);
        if (f.crc.defined && crcOf(decoded.data(), size) != f.crc.crc)
            damaged("the encoded header's checksum does not match");
        header = std::move(decoded);
    }
    // The decoded header must be a plain one: a second layer of encoding is refused here.
    if (header[0] != idHeader)
        unsupported("a header this reader does not know");
    archiveIndex a;
    headerBytes b(header.data() + 1, header.size() - 1);
    readHeader(b, a);
    return a;
}

// A chunk of an LZMA2 stream that resets the coder's state, and the stored chunks it takes its dictionary from.
struct stateReset {
    std::uint64_t fileOffset = 0; // of its header
    std::uint64_t dataOffset = 0; // of its compressed data
    std::uint64_t unpacked = 0; // where its output starts
    std::array<std::uint8_t, 6> header {}; // with the properties byte, as a first chunk must have
    // True when the whole dictionary lies in stored chunks, so that it can be read from the file
    // without decoding.
    bool dictionaryFromStoredChunks = false;
    // Position in the unpacked data, like the unpacked fields here.
    std::uint64_t dictionaryStart = 0;
    struct piece {
        std::uint64_t unpacked;
        std::uint64_t fileOffset;
        std::uint64_t size;
    };
    std::vector<piece> dictionary;
};

// Reads [from, to) of an LZMA2 folder's data into out: stored chunks straight from the file, compressed ones
// through liblzma from the state reset before them.
void readLzma2Range(const archiveFile& file, std::uint64_t packStart, std::uint64_t packSize,
    std::uint8_t dictionaryByte, std::uint64_t from, std::uint64_t to, std::uint8_t* out,
    const std::function<bool()>& keepGoing)
{
    // Works in two stages. First it walks the chunk headers, copying stored chunks into out and
    // noting the latest state reset. If a compressed chunk reaches into the range, liblzma then
    // decodes from that reset, with the stored bytes before it as preset dictionary. A range made
    // of stored chunks alone needs no decoder.
    if (dictionaryByte > 40)
        damaged("the coder's dictionary size");
    // The low bit chooses 2 or 3 and the other bits the shift: 24 gives 2 << 23 = 16 MiB, 25 gives
    // 3 << 23 = 24 MiB. 40 stands for 4 GiB less one byte.
    const std::uint64_t dictionarySize = dictionaryByte == 40
        ? std::uint64_t(0xFFFFFFFFu)
        : (std::uint64_t(2) | (dictionaryByte & 1)) << (dictionaryByte / 2 + 11);
    const std::uint64_t packEnd = packStart + packSize;
    std::uint64_t position = packStart, unpacked = 0;
    // The latest properties byte, or −1 before one was seen. It carries over because a state reset
    // need not bring new properties.
    int properties = -1;
    bool first = true;
    std::uint64_t lastDictionaryReset = 0;
    // Stored chunks since the last compressed one, within a dictionary's reach.
    std::deque<stateReset::piece> stored;
    std::uint64_t storedFrom = 0; // what comes before is not in stored
    stateReset reset;
    bool haveReset = false;
    bool decode = false;
    std::size_t steps = 0;
    while (unpacked < to) {
        if ((++steps & 7) == 0 && keepGoing && !keepGoing())
            throw ending { outcome::stopped, "stopped" };
        if (position >= packEnd)
            damaged("the stream ends before the entry");
        std::uint8_t h[6] = {};
        // Fewer than six bytes may be left at the stream's end; available lets the tests below see
        // whether the header at hand is complete.
        const std::uint64_t available = std::min<std::uint64_t>(sizeof h, packEnd - position);
        file.read(position, h, available);
        const std::uint8_t control = h[0];
        if (control == 0x00)
            damaged("the stream ends before the entry");
        // Control 0x01 is a stored chunk and 0xE0 upwards a compressed one, both of which forget
        // earlier output. The stream must open with such a chunk, as there is nothing to refer
        // back to.
        const bool dictionaryReset = control == 0x01 || control >= 0xE0;
        if (first && !dictionaryReset)
            damaged("the stream does not start with a dictionary reset");
        first = false;
        if (dictionaryReset) {
            lastDictionaryReset = unpacked;
            stored.clear();
            storedFrom = unpacked;
        }
        if (control < 0x80) {
            if (control > 0x02 || available < 3)
                damaged("an LZMA2 chunk header");
            // Stored as size less one, high byte first: 0x0F 0xFF means 4096 bytes.
            const std::uint64_t size = ((std::uint64_t(h[1]) << 8) | h[2]) + 1;
            const std::uint64_t data = position + 3;
            if (size > packEnd - std::min(packEnd, data))
                damaged("a stored chunk ends past its stream");
            if (!decode) {
                // The part of the chunk inside the range. For a chunk of 65536 bytes at 65536 and
                // a range of 100000 to 120000, it reads 20000 bytes from 34464 into the chunk and
                // puts them at the start of out.
                const std::uint64_t s = std::max(unpacked, from), e = std::min(unpacked + size, to);
                if (s < e)
                    file.read(data + (s - unpacked), out + (s - from), e - s);
                stored.push_back({ unpacked, data, size });
                // Only the last dictionary's worth of them can be a later reset's dictionary.
                while (!stored.empty()
                    && (stored.front().unpacked + stored.front().size + dictionarySize <= unpacked + size
                        || stored.size() > maxRememberedChunks)) {
                    // Moving this mark along with each drop lets a later reset notice that its
                    // dictionary is no longer fully remembered.
                    storedFrom = stored.front().unpacked + stored.front().size;
                    stored.pop_front();
                }
            }
            unpacked += size;
            position = data + size;
            continue;
        }
        // Bits 16 to 20 of the size sit in the control byte, so a compressed chunk can unpack to 2
        // MiB, while its packed size has 16 bits.
        const std::uint64_t size = ((std::uint64_t(control & 0x1F) << 16) | (std::uint64_t(h[1]) << 8) | h[2]) + 1;
        const std::uint64_t packed = ((std::uint64_t(h[3]) << 8) | h[4]) + 1;
        const std::uint64_t headerLength = control >= 0xC0 ? 6 : 5;
        if (available < headerLength)
            damaged("an LZMA2 chunk header is cut short");
        if (control >= 0xC0) {
            properties = h[5];
            // The byte is (pb × 5 + lp) × 9 + lc, and LZMA2 wants lc + lp of at most 4. 0x5D = 93
            // gives lc 3, lp 0 and pb 2.
            if (properties >= 9 * 5 * 5 || (properties % 9) + (properties / 9) % 5 > 4)
                damaged("an LZMA2 chunk's properties");
        } else if (properties < 0) {
            damaged("an LZMA2 chunk without properties");
        }
        // 0 continues the previous state, 1 resets it, 2 also brings new properties and 3 clears
        // the dictionary as well.
        const int resetMode = (control >> 5) & 3;
        // Comes before the test that turns decode on, so a chunk that resets the state can be its
        // own starting point. Afterwards the chosen reset must stay, hence !decode.
        if (resetMode >= 1 && !decode) {
            haveReset = true;
            reset.fileOffset = position;
            reset.dataOffset = position + headerLength;
            reset.unpacked = unpacked;
            // A decoder that starts here has seen no properties, so a plain state reset is
            // rewritten as one that carries them: 0xA3 becomes 0xC3 with the same size bits, and
            // the current properties fill the sixth byte.
            reset.header = { std::uint8_t(0xC0 | (control & 0x1F) | (control >= 0xE0 ? 0x20 : 0)), h[1], h[2], h[3],
                h[4], std::uint8_t(properties) };
            // Goes back one dictionary size, but not past the last dictionary reset; the inner min
            // keeps the subtraction from wrapping near the start.
            reset.dictionaryStart = std::max(lastDictionaryReset, unpacked - std::min(unpacked, dictionarySize));
            reset.dictionaryFromStoredChunks = reset.dictionaryStart >= storedFrom;
            reset.dictionary.clear();
            if (reset.dictionaryFromStoredChunks) {
                for (const stateReset::piece& p : stored) {
                    if (p.unpacked + p.size > reset.dictionaryStart)
                        reset.dictionary.push_back(p);
                }
            }
        }
        if (!decode && unpacked + size > from) {
            if (!haveReset)
                unsupported("the entry's compressed chunks continue a state from before the stream's start");
            if (!reset.dictionaryFromStoredChunks)
                unsupported("the entry's compressed chunks need a dictionary that is compressed itself");
            decode = true;
        }
        // Output of a compressed chunk cannot be read from the file, so the run of stored chunks
        // starts anew after it.
        stored.clear();
        unpacked += size;
        storedFrom = unpacked;
        position = sum(position, headerLength + packed);
        if (position > packEnd)
            damaged("a compressed chunk ends past its stream");
    }
    // The range held only stored chunks, which are already in out, so liblzma is not needed.
    if (!decode)
        return;

    // Tested only now, because copying stored chunks takes no dictionary memory.
    if (dictionarySize > maxDictionaryBytes)
        unsupported("a dictionary too large");
    // The dictionary: the stored bytes before the reset.
    std::vector<std::uint8_t> dictionary(static_cast<std::size_t>(reset.unpacked - reset.dictionaryStart));
    for (const stateReset::piece& p : reset.dictionary) {
        // The first remembered chunk may begin before the dictionary does, so each is cut to the
        // window.
        const std::uint64_t s = std::max(p.unpacked, reset.dictionaryStart);
        const std::uint64_t e = std::min(p.unpacked + p.size, reset.unpacked);
        if (s < e)
            file.read(p.fileOffset + (s - p.unpacked), dictionary.data() + (s - reset.dictionaryStart), e - s);
    }
    lzma_options_lzma options {};
    // LZMA2 chunks carry their own literal and position bits; these only pass the decoder's check.
    options.lc = LZMA_LC_DEFAULT;
    options.lp = LZMA_LP_DEFAULT;
    options.pb = LZMA_PB_DEFAULT;
    options.dict_size = std::uint32_t(std::max<std::uint64_t>(dictionarySize, LZMA_DICT_SIZE_MIN));
    options.preset_dict = dictionary.empty() ? nullptr : dictionary.data();
    options.preset_dict_size = std::uint32_t(dictionary.size());
    const lzma_filter filters[2] = { { LZMA_FILTER_LZMA2, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    lzmaStream stream;
    if (stream.functions.lzma_raw_decoder(&stream.s, filters) != LZMA_OK)
        unsupported("liblzma does not take the coder");
    // The decoder is fed the rebuilt header first. The file follows from dataOffset, just after
    // the chunk's own header, so that header is not seen twice.
    stream.s.next_in = reset.header.data();
    stream.s.avail_in = reset.header.size();
    std::uint64_t next = reset.dataOffset;
    // The walk stopped at the end of the chunk that reaches the range's end, so no input beyond it
    // is needed.
    const std::uint64_t feedEnd = position;
    // Uninitialised: both are written before they are read.
    const std::size_t inputSize = std::size_t(std::min<std::uint64_t>(ioBytes, feedEnd - std::min(feedEnd, next)) + 1);
    const std::size_t scratchSize
        = std::size_t(std::min<std::uint64_t>(ioBytes, from - std::min(from, reset.unpacked)) + 1);
    const std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[inputSize]);
    const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[scratchSize]);
    std::uint64_t produced = reset.unpacked;
    while (produced < to) {
        if (stream.s.avail_in == 0) {
            if (next >= feedEnd)
                damaged("the stream ends before the entry");
            if (keepGoing && !keepGoing())
                throw ending { outcome::stopped, "stopped" };
            const std::uint64_t n = std::min<std::uint64_t>(inputSize, feedEnd - next);
            file.read(next, input.get(), n);
            next += n;
            stream.s.next_in = input.get();
            stream.s.avail_in = std::size_t(n);
        }
        std::uint8_t* target = nullptr;
        std::uint64_t room = 0;
        // Output before the range is decoded to keep the state right, then dropped. Room stops
        // exactly at from: with a reset at 900 and from at 1000, 100 bytes go to scratch and the
        // next byte starts out.
        if (produced < from) {
            target = scratch.get();
            room = std::min<std::uint64_t>(scratchSize, from - produced);
        } else {
            target = out + (produced - from);
            room = to - produced;
        }
        stream.s.next_out = target;
        stream.s.avail_out = std::size_t(room);
        const lzma_ret ret = stream.functions.lzma_code(&stream.s, LZMA_RUN);
        produced += room - stream.s.avail_out;
        // An end marker is accepted only once the range is complete.
        if (ret == LZMA_STREAM_END && produced < to)
            damaged("the stream ends before the entry");
        if (ret != LZMA_OK && ret != LZMA_STREAM_END)
            damaged("the stream does not decode");
    }
}

} // namespace

sevenZipDirectReader::outcome sevenZipDirectReader::readEntry(const QString& path, qint64 fileIndex,
    const QString& expectedName, char* buffer, qint64 capacity, qint64* length, const std::function<bool()>& keepGoing,
    QString* why)
{
    try {
        if (!buffer || capacity < 0 || fileIndex < 0)
            unsupported("no entry or no room");
        const archiveFile file(path);
        const archiveIndex index = readIndex(file);
        if (std::uint64_t(fileIndex) >= index.fileCount)
            unsupported("no such entry");
        // emptyStream has either no bits or fileCount of them, so the index checked above fits.
        if (!index.emptyStream.empty() && index.emptyStream[std::size_t(fileIndex)])
            unsupported("the entry has no data");
        // A null name turns this test off; otherwise a missing or different name means that the
        // caller's index does not fit this listing.
        if (!expectedName.isNull()
            && (std::uint64_t(index.names.size()) <= std::uint64_t(fileIndex)
                || index.names[std::size_t(fileIndex)] != expectedName))
            unsupported("the entry is listed under another name");
        // Entries without data have no stream, so only earlier ones with data count. For a file, a
        // folder entry and a file, index 2 maps to stream 1.
        std::size_t stream = 0;
        for (qint64 i = 0; i < fileIndex; ++i) {
            if (index.emptyStream.empty() || !index.emptyStream[std::size_t(i)])
                ++stream;
        }
        const streamsInfo& s = index.streams;
        if (stream >= s.substreams.size())
            damaged("the entry has no stream");
        const substream& entry = s.substreams[stream];
        // Tested before the buffer is written to, so an entry that does not fit leaves it
        // untouched.
        if (entry.size > std::uint64_t(capacity))
            throw ending { outcome::tooLarge, "the entry holds more than the room given" };
        const folder& f = s.folders[entry.folder];
        if (f.coders.size() != 1 || !f.coders[0].isSimple || f.packedStreams != 1)
            unsupported("a folder of several coders or streams");
        std::uint64_t packStart = 0, packSize = 0;
        packedStreamOf(file, s, f, packStart, packSize);
        auto* out = reinterpret_cast<std::uint8_t*>(buffer);
        const coder& c = f.coders[0];
        if (isCopy(c)) {
            if (sum(entry.offset, entry.size) > packSize)
                damaged("the entry ends past its stream");
            file.read(packStart + entry.offset, out, entry.size);
        } else if (isLzma2(c)) {
            // readSubstreams kept each stream inside its folder's size, so this end position
            // cannot wrap.
            readLzma2Range(
                file, packStart, packSize, c.properties[0], entry.offset, entry.offset + entry.size, out, keepGoing);
        } else {
            unsupported("a coder other than LZMA2 or copy");
        }
        // The buffer is already filled by now, so its content counts only when the outcome is
        // read; length is likewise set only then.
        if (entry.crc.defined && crcOf(out, entry.size) != entry.crc.crc)
            damaged("the entry's checksum does not match");
        if (length)
            *length = qint64(entry.size);
        return outcome::read;
    } catch (const ending& e) {
        if (why)
            *why = QString::fromLatin1(e.why);
        return e.what;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as unsupported, since it says nothing about the
        // archive being broken.
        if (why)
            *why = QStringLiteral("no memory");
        return outcome::unsupported;
    } catch (const std::out_of_range&) {
        // Thrown by the checked at() in folder::unpackSize when no size exists for the main
        // output.
        if (why)
            *why = QStringLiteral("the header contradicts itself");
        return outcome::damaged;
    }
}
