#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

// The text encodings the program can read and write, by their stored numbers. The numbers are the
// ones settings, server records and archives hold, so they never change: the built-in ones keep
// their small values and every other one is 0x80000000 | its platform encoding number.
// Conversions go through iconv; every function is safe on any thread.
class StringEncoding {
public:
    using Code = qint64;

    static constexpr Code ASCII = 1;
    static constexpr Code japaneseEUC = 3;
    static constexpr Code UTF8 = 4;
    static constexpr Code isoLatin1 = 5;
    static constexpr Code shiftJIS = 8; // the Windows code page 932 flavour
    static constexpr Code isoLatin2 = 9;
    static constexpr Code unicode = 10; // UTF-16 with a byte-order mark
    static constexpr Code windowsCP1251 = 11;
    static constexpr Code windowsCP1252 = 12;
    static constexpr Code windowsCP1253 = 13;
    static constexpr Code windowsCP1254 = 14;
    static constexpr Code windowsCP1250 = 15;
    static constexpr Code iso2022JP = 21;
    static constexpr Code macOSRoman = 30;
    static constexpr Code UTF16BigEndian = 0x90000100;
    static constexpr Code UTF16LittleEndian = 0x94000100;
    static constexpr Code UTF32 = 0x8C000100;
    static constexpr Code UTF32BigEndian = 0x98000100;
    static constexpr Code UTF32LittleEndian = 0x9C000100;
    static constexpr Code koreanEUC = 0x80000940;
    static constexpr Code koreanWindows = 0x80000422;
    static constexpr Code chineseGB18030 = 0x80000632;
    static constexpr Code chineseGB2312 = 0x80000930;
    static constexpr Code chineseWindowsSimplified = 0x80000421;
    static constexpr Code chineseBig5 = 0x80000A03;
    static constexpr Code chineseWindowsTraditional = 0x80000423;
    static constexpr Code japaneseShiftJISStrict = 0x80000A01;
    static constexpr Code dosLatinUS = 0x80000400; // CP437

    // True when code is in the registry and this system's iconv can convert it.
    static bool isKnown(Code code);

    // The iconv name ("EUC-KR"); null for a code outside the registry.
    static QByteArray iconvName(Code code);

    // The English display name ("Korean (EUC)"); null for a code outside the registry.
    static QString displayName(Code code);

    // Every known code, in the registry's fixed order.
    static QList<Code> allEncodings();

    // bytes read as text in code. Null when code is not known or the bytes are not valid in it
    // (incomplete sequences at the end included); empty bytes give the empty string.
    static QString decode(const QByteArray& bytes, Code code);

    // text written in code. When lossy, every character the encoding cannot hold becomes "?";
    // otherwise such a character makes the result null. Null also for a code that is not known.
    // The empty text gives empty (non-null) bytes.
    static QByteArray encode(const QString& text, Code code, bool lossy);
};

} // namespace platform
