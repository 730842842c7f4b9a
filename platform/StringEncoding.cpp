/*
 * Converts between encoded bytes and QString through iconv, choosing the encoding by a numeric
 * code from a fixed table. decode and encode look the code up with knownEntryFor, which also turns
 * down encodings this system's iconv cannot open. Each call then opens its own IconvHandle, runs
 * convertStep into a growing Output, and calls finish before taking the bytes. The only shared
 * state is the constant table and the availability list probed from it. Failures come back as a
 * default-constructed string or byte array.
 */
#include "platform/StringEncoding.h"

#include <QSysInfo>

#include <array>
#include <cerrno>

#include <iconv.h>

namespace platform {
namespace {

// One row of the registry. iconvName goes to iconv_open as it stands; displayName is read as
// Latin-1, so it must stay within that set.
struct EncodingEntry {
    StringEncoding::Code code;
    const char* iconvName;
    const char* displayName;
};

// The registry: the built-in numbers first, then 0x80000000 | the platform's encoding number.
constexpr EncodingEntry kEncodings[] = {
    { 1, "ASCII", "Western (ASCII)" },
    { 3, "EUC-JP", "Japanese (EUC)" },
    { 4, "UTF-8", "Unicode (UTF-8)" },
    { 5, "ISO-8859-1", "Western (ISO Latin 1)" },
    { 8, "CP932", "Japanese (Shift JIS)" },
    { 9, "ISO-8859-2", "Central European (ISO Latin 2)" },
    { 10, "UTF-16", "Unicode (UTF-16)" },
    { 11, "CP1251", "Cyrillic (Windows)" },
    { 12, "CP1252", "Western (Windows Latin 1)" },
    { 13, "CP1253", "Greek (Windows)" },
    { 14, "CP1254", "Turkish (Windows Latin 5)" },
    { 15, "CP1250", "Central European (Windows Latin 2)" },
    { 21, "ISO-2022-JP", "Japanese (ISO 2022-JP)" },
    { 30, "MACINTOSH", "Western (Mac OS Roman)" },
    { 0x90000100, "UTF-16BE", "Unicode (UTF-16BE)" },
    { 0x94000100, "UTF-16LE", "Unicode (UTF-16LE)" },
    { 0x8C000100, "UTF-32", "Unicode (UTF-32)" },
    { 0x98000100, "UTF-32BE", "Unicode (UTF-32BE)" },
    { 0x9C000100, "UTF-32LE", "Unicode (UTF-32LE)" },
    { 0x80000940, "EUC-KR", "Korean (EUC)" },
    { 0x80000422, "CP949", "Korean (Windows, DOS)" },
    { 0x80000840, "ISO-2022-KR", "Korean (ISO 2022-KR)" },
    { 0x80000632, "GB18030", "Chinese (GB 18030)" },
    { 0x80000930, "EUC-CN", "Simplified Chinese (GB 2312)" },
    { 0x80000421, "CP936", "Simplified Chinese (Windows, DOS)" },
    { 0x80000A05, "HZ", "Simplified Chinese (HZ GB 2312)" },
    { 0x80000A03, "BIG5", "Traditional Chinese (Big 5)" },
    { 0x80000A06, "BIG5-HKSCS", "Traditional Chinese (Big 5 HKSCS)" },
    { 0x80000423, "CP950", "Traditional Chinese (Windows, DOS)" },
    { 0x80000931, "EUC-TW", "Traditional Chinese (EUC)" },
    { 0x80000A01, "SHIFT_JIS", "Japanese (Shift_JIS)" },
    { 0x80000A02, "KOI8-R", "Cyrillic (KOI8-R)" },
    { 0x80000A08, "KOI8-U", "Ukrainian (KOI8-U)" },
    { 0x80000203, "ISO-8859-3", "Western (ISO Latin 3)" },
    { 0x80000204, "ISO-8859-4", "Central European (ISO Latin 4)" },
    { 0x80000205, "ISO-8859-5", "Cyrillic (ISO 8859-5)" },
    { 0x80000206, "ISO-8859-6", "Arabic (ISO 8859-6)" },
    { 0x80000207, "ISO-8859-7", "Greek (ISO 8859-7)" },
    { 0x80000208, "ISO-8859-8", "Hebrew (ISO 8859-8)" },
    { 0x80000209, "ISO-8859-9", "Turkish (ISO Latin 5)" },
    { 0x8000020A, "ISO-8859-10", "Nordic (ISO Latin 6)" },
    { 0x8000020B, "ISO-8859-11", "Thai (ISO 8859-11)" },
    { 0x8000020D, "ISO-8859-13", "Baltic (ISO Latin 7)" },
    { 0x8000020E, "ISO-8859-14", "Celtic (ISO Latin 8)" },
    { 0x8000020F, "ISO-8859-15", "Western (ISO Latin 9)" },
    { 0x80000210, "ISO-8859-16", "Romanian (ISO Latin 10)" },
    { 0x80000505, "CP1255", "Hebrew (Windows)" },
    { 0x80000506, "CP1256", "Arabic (Windows)" },
    { 0x80000507, "CP1257", "Baltic (Windows)" },
    { 0x80000508, "CP1258", "Vietnamese (Windows)" },
    { 0x8000041D, "CP874", "Thai (Windows, DOS)" },
    { 0x80000400, "CP437", "Latin-US (DOS)" },
    { 0x80000410, "CP850", "Western (DOS Latin 1)" },
    { 0x80000413, "CP866", "Cyrillic (DOS)" },
};
// Derived from the table, so the availability array grows along with it when a row is added.
constexpr std::size_t kEncodingCount = sizeof(kEncodings) / sizeof(kEncodings[0]);

// Names the byte order outright, because under the plain name "UTF-16" iconv may put a byte order
// mark in front of its output.
const char* utf16Native()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

const char* utf32Native()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-32LE" : "UTF-32BE";
}

// Which registry entries this system's iconv converts both ways, probed once.
const std::array<bool, kEncodingCount>& availability()
{
    // A function-local static is initialised once, even when several threads arrive together.
    static const std::array<bool, kEncodingCount> table = [] {
        std::array<bool, kEncodingCount> t {};
        for (std::size_t i = 0; i < kEncodingCount; ++i) {
            iconv_t to = iconv_open(kEncodings[i].iconvName, utf32Native());
            iconv_t from = iconv_open(utf16Native(), kEncodings[i].iconvName);
            // Both directions must open: encode needs UTF-32 to the encoding, decode needs the
            // encoding to UTF-16.
            t[i] = to != iconv_t(-1) && from != iconv_t(-1);
            // One direction may have opened although the other failed, so each is closed on its
            // own.
            if (to != iconv_t(-1))
                iconv_close(to);
            if (from != iconv_t(-1))
                iconv_close(from);
        }
        return t;
    }();
    return table;
}

const EncodingEntry* entryFor(StringEncoding::Code code)
{
    for (const EncodingEntry& e : kEncodings) {
        if (e.code == code)
            return &e;
    }
    return nullptr;
}

const EncodingEntry* knownEntryFor(StringEncoding::Code code)
{
    const EncodingEntry* e = entryFor(code);
    // The distance from the start of the table is the row's index, which availability shares. The
    // null test comes first because that subtraction needs a real row.
    if (!e || !availability()[std::size_t(e - kEncodings)])
        return nullptr;
    return e;
}

// Owns one conversion descriptor for the length of a call. Copying is disabled because two owners
// would close the same descriptor; callers check isValid before they use get.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    { }
    ~IconvHandle()
    {
        if (isValid())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool isValid() const { return m_cd != iconv_t(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// An output buffer that grows when iconv reports it full.
class Output {
public:
    // The minimum of 16 matters because grow doubles the size, and doubling zero would never make
    // room.
    explicit Output(qsizetype initial) { m_bytes.resize(qMax<qsizetype>(initial, 16)); }
    char** cursor() { return &m_cur; }
    size_t* left() { return &m_left; }
    // Must run before the cursor is handed to iconv; until then it is null with no space left.
    void start()
    {
        m_cur = m_bytes.data();
        m_left = size_t(m_bytes.size());
    }
    void grow()
    {
        // Resizing may move the storage, so the position is kept as an offset. With 14 of 16 bytes
        // used, the buffer becomes 32 bytes and 18 are left.
        const qsizetype used = m_cur - m_bytes.data();
        m_bytes.resize(m_bytes.size() * 2);
        m_cur = m_bytes.data() + used;
        m_left = size_t(m_bytes.size() - used);
    }
    QByteArray take()
    {
        // Cuts the buffer to the bytes written and moves it out, so this is the last call on the
        // object.
        m_bytes.resize(m_cur - m_bytes.data());
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    char* m_cur = nullptr;
    size_t m_left = 0;
};

// Runs one iconv step to completion, growing the output as needed. Returns 0 on success, else
// the errno iconv stopped with (EILSEQ, EINVAL).
int convertStep(iconv_t cd, char** in, size_t* inLeft, Output& out)
{
    for (;;) {
        // iconv advances the input pointer and both counts itself, so a retry after growing
        // continues where it stopped. On EILSEQ the input is left at the offending character,
        // which encode relies on.
        const size_t r = iconv(cd, in, inLeft, out.cursor(), out.left());
        // Results other than -1 count inexact conversions, so a positive number is success too.
        if (r != size_t(-1))
            return 0;
        if (errno != E2BIG)
            return errno;
        out.grow();
    }
}

// Writes the shift sequence that returns a stateful encoding to its initial state.
bool finish(iconv_t cd, Output& out)
{
    // Null input asks iconv to flush and reset. That can also run out of space, hence the route
    // through convertStep.
    return convertStep(cd, nullptr, nullptr, out) == 0;
}

} // namespace

bool StringEncoding::isKnown(Code code)
{
    return knownEntryFor(code) != nullptr;
}

QByteArray StringEncoding::iconvName(Code code)
{
    // Uses entryFor, so a listed encoding has a name even where iconv cannot convert it.
    const EncodingEntry* e = entryFor(code);
    return e ? QByteArray(e->iconvName) : QByteArray();
}

QString StringEncoding::displayName(Code code)
{
    const EncodingEntry* e = entryFor(code);
    return e ? QString::fromLatin1(e->displayName) : QString();
}

QList<StringEncoding::Code> StringEncoding::allEncodings()
{
    QList<Code> codes;
    codes.reserve(qsizetype(kEncodingCount));
    // Codes come out in table order, without those iconv failed to open.
    for (std::size_t i = 0; i < kEncodingCount; ++i) {
        if (availability()[i])
            codes.append(kEncodings[i].code);
    }
    return codes;
}

QString StringEncoding::decode(const QByteArray& bytes, Code code)
{
    const EncodingEntry* e = knownEntryFor(code);
    if (!e)
        return QString();
    if (bytes.isEmpty())
        return QString("");
    IconvHandle cd(utf16Native(), e->iconvName);
    if (!cd.isValid())
        return QString();

    // iconv's signature wants a non-const pointer, though it only reads the input.
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    // Two output bytes per input byte suit single-byte encodings: 10 bytes reserve 28. A wrong
    // guess only costs a call to grow.
    Output out(bytes.size() * 2 + 8);
    out.start();
    // Decoding is strict: an invalid sequence or one cut off at the end discards the whole result.
    if (convertStep(cd.get(), &in, &inLeft, out) != 0 || !finish(cd.get(), out))
        return QString();
    const QByteArray units = out.take();
    // The size is in bytes and a QChar takes two, hence the halving. This constructor copies, so
    // units may go out of scope.
    return QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2);
}

QByteArray StringEncoding::encode(const QString& text, Code code, bool lossy)
{
    const EncodingEntry* e = knownEntryFor(code);
    if (!e)
        return QByteArray();
    if (text.isEmpty())
        return QByteArray("");
    IconvHandle cd(e->iconvName, utf32Native());
    if (!cd.isValid())
        return QByteArray();

    // In UTF-32 each character takes four bytes, so skipping a bad one is a fixed step, and a
    // surrogate pair yields one "?" instead of two. The list must outlive the pointer into it.
    const QList<uint> ucs4 = text.toUcs4();
    char* in = const_cast<char*>(reinterpret_cast<const char*>(ucs4.constData()));
    size_t inLeft = size_t(ucs4.size()) * sizeof(uint);
    Output out(text.size() * 2 + 8);
    out.start();
    // Each round converts up to the next character the target lacks. For a lossy "a€b" to
    // ISO-8859-1, iconv stops with 8 of 12 bytes left, "?" is written, the euro sign is skipped,
    // and the next round converts "b", giving "a?b".
    while (inLeft > 0) {
        const int err = convertStep(cd.get(), &in, &inLeft, out);
        if (err == 0)
            break;
        // Without lossy a single unencodable character voids the result; errors other than EILSEQ
        // do so in both modes.
        if (err != EILSEQ || !lossy)
            return QByteArray();
        // The character the target cannot hold is replaced through the converter itself, so
        // stateful and wide targets get a well-formed "?".
        const uint question = '?';
        char* q = const_cast<char*>(reinterpret_cast<const char*>(&question));
        size_t qLeft = sizeof(question);
        if (convertStep(cd.get(), &q, &qLeft, out) != 0)
            return QByteArray();
        in += sizeof(uint);
        inLeft -= sizeof(uint);
    }
    // Needed for encodings such as ISO-2022-JP, whose text must end back in the initial shift
    // state.
    if (!finish(cd.get(), out))
        return QByteArray();
    return out.take();
}

} // namespace platform
