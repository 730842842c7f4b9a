/*
 * Works out which encoding the raw name bytes of an archive entry are in and turns them into text.
 * Detection goes from certain to uncertain: pure ASCII, then strict UTF-8 validation, and only
 * then uchardet's guess, whose charset name is mapped to a registry code. The functions share no
 * state, so they can be called in any order, and code 0 stands for "no answer" throughout.
 * Decoding applies the same ASCII and UTF-8 checks again and leaves the other codes to the
 * registry's decoder.
 */
#include "document/archives/entryNameDecoder.h"

#include <uchardet/uchardet.h>

#include <memory>

using platform::StringEncoding;

namespace {

struct detectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using detectorPtr = std::unique_ptr<std::remove_pointer_t<uchardet_t>, detectorDeleter>;

// The returned name belongs to the detector, so it is copied into a QByteArray before the detector
// is deleted on return. Null or empty means no answer.
QByteArray detectCharset(const QByteArray& bytes)
{
    detectorPtr detector(uchardet_new());
    if (!detector)
        return {};
    const qsizetype length = std::min<qsizetype>(bytes.size(), entryNameDecoder::maxDetectedBytes);
    if (uchardet_handle_data(detector.get(), bytes.constData(), size_t(length)) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? QByteArray(name) : QByteArray();
}

} // namespace

bool entryNameDecoder::isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Reads the sequence length from the lead byte, then checks and collects the following bytes. A
// stray continuation byte, or a lead byte of 0xF8 and above, matches no branch and fails.
bool entryNameDecoder::isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int follow = 0;
        unsigned int minimum = 0;
        unsigned int code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            follow = 1;
            minimum = 0x80;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2;
            minimum = 0x800;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3;
            minimum = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its followers must all fit: with one byte left and follow 1, 1 <= 1
        // rejects the cut-off sequence before p is read past the end.
        if (n - i <= follow)
            return false;
        for (int k = 1; k <= follow; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values beyond Unicode. C0 AF, for example,
        // collects to 0x2F, which is below the two-byte minimum of 0x80.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += follow + 1;
    }
    return true;
}

StringEncoding::Code entryNameDecoder::encodingForCharsetName(const QByteArray& name)
{
    const QByteArray upper = name.toUpper();
    if (upper.isEmpty())
        return 0;
    // The detector's names that differ from the registry's iconv names.
    static const struct {
        const char* name;
        StringEncoding::Code code;
    } aliases[] = {
        { "SHIFT_JIS", StringEncoding::shiftJIS },
        { "SJIS", StringEncoding::shiftJIS },
        { "CP932", StringEncoding::shiftJIS },
        { "EUC-JP", StringEncoding::japaneseEUC },
        { "ISO-2022-JP", StringEncoding::iso2022JP },
        { "UTF-8", StringEncoding::UTF8 },
        { "ASCII", StringEncoding::ASCII },
        { "GB18030", StringEncoding::chineseGB18030 },
        { "GB2312", StringEncoding::chineseGB18030 },
        { "BIG5", StringEncoding::chineseBig5 },
        { "EUC-TW", StringEncoding::chineseBig5 },
        { "EUC-KR", StringEncoding::koreanEUC },
        { "UHC", StringEncoding::koreanWindows },
        { "CP949", StringEncoding::koreanWindows },
        { "ISO-8859-1", StringEncoding::isoLatin1 },
        { "ISO-8859-2", StringEncoding::isoLatin2 },
        { "WINDOWS-1250", StringEncoding::windowsCP1250 },
        { "WINDOWS-1251", StringEncoding::windowsCP1251 },
        { "WINDOWS-1252", StringEncoding::windowsCP1252 },
        { "WINDOWS-1253", StringEncoding::windowsCP1253 },
        { "WINDOWS-1254", StringEncoding::windowsCP1254 },
        { "IBM437", StringEncoding::dosLatinUS },
        { "CP437", StringEncoding::dosLatinUS },
    };
    // An alias match is final: if its code is missing from the registry the answer is 0, and the
    // search below is not tried.
    for (const auto& alias : aliases) {
        if (upper == alias.name)
            return alias.code && StringEncoding::isKnown(alias.code) ? alias.code : 0;
    }
    for (const StringEncoding::Code code : StringEncoding::allEncodings()) {
        if (StringEncoding::iconvName(code).toUpper() == upper)
            return code;
    }
    return 0;
}

StringEncoding::Code entryNameDecoder::detectEncoding(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return 0;
    if (isAscii(bytes))
        return StringEncoding::ASCII;
    if (isValidUtf8(bytes))
        return StringEncoding::UTF8;
    return encodingForCharsetName(detectCharset(bytes));
}

// ASCII names are left out because they say nothing about the encoding. If nothing else remains,
// the joined bytes are empty and the answer is 0, not ASCII.
StringEncoding::Code entryNameDecoder::detectEncodingOfNames(const QList<QByteArray>& names)
{
    QByteArray joined;
    for (const QByteArray& name : names) {
        // Tested before appending, so the last name may run past the limit; detectCharset cuts the
        // excess.
        if (joined.size() >= maxDetectedBytes)
            break;
        if (isAscii(name))
            continue;
        joined.append(name);
        joined.append('\n');
    }
    return detectEncoding(joined);
}

QString entryNameDecoder::decode(const QByteArray& bytes, StringEncoding::Code code)
{
    if (code == 0)
        return {};
    if (code == StringEncoding::UTF8 || code == StringEncoding::ASCII) {
        if (code == StringEncoding::ASCII ? !isAscii(bytes) : !isValidUtf8(bytes))
            return {};
        // An empty name must come back as empty but not null, since null tells the caller that
        // decoding failed.
        return bytes.isEmpty() ? QStringLiteral("") : QString::fromUtf8(bytes);
    }
    return StringEncoding::decode(bytes, code);
}
