/*
 * Pins how StringEncoding maps numeric encoding codes to names and converts QString to bytes and
 * back through them. Null is the failure result throughout: an unknown code, malformed bytes, or a
 * character the target lacks when the lossy flag is off. Empty input must therefore come back
 * empty but not null. The expected bytes are written out by hand, so an error made equally by
 * encode and decode still shows, while round trips cover the codes listed by allEncodings().
 */
#include "platform/StringEncoding.h"

#include <QSet>

#include <gtest/gtest.h>

using platform::StringEncoding;

TEST(StringEncoding, RegistryNumbersNamesAndDisplayNames)
{
    struct Case {
        StringEncoding::Code code;
        const char* iconv;
        const char* display;
    };
    // The codes are fixed numbers that the tests write out, some in decimal and some in hex:
    // 2147486016 is 0x80000940, in the same high range as 0x80000422. Changing a constant's value
    // breaks a row here even when the names still match.
    const Case cases[] = {
        { 1, "ASCII", "Western (ASCII)" },
        { 3, "EUC-JP", "Japanese (EUC)" },
        { 4, "UTF-8", "Unicode (UTF-8)" },
        { 5, "ISO-8859-1", "Western (ISO Latin 1)" },
        { 8, "CP932", "Japanese (Shift JIS)" },
        { 10, "UTF-16", "Unicode (UTF-16)" },
        { 30, "MACINTOSH", "Western (Mac OS Roman)" },
        { 2147486016, "EUC-KR", "Korean (EUC)" },
        { 0x80000422, "CP949", "Korean (Windows, DOS)" },
        { 0x80000A01, "SHIFT_JIS", "Japanese (Shift_JIS)" },
        { 0x9C000100, "UTF-32LE", "Unicode (UTF-32LE)" },
        { 0x80000413, "CP866", "Cyrillic (DOS)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iconv);
        EXPECT_TRUE(StringEncoding::isKnown(c.code));
        EXPECT_EQ(StringEncoding::iconvName(c.code), QByteArray(c.iconv));
        EXPECT_EQ(StringEncoding::displayName(c.code), QString::fromLatin1(c.display));
    }
    // Ties the named constant to the literal used in the table, since the other tests use the name
    // only.
    EXPECT_EQ(StringEncoding::koreanEUC, 2147486016);
}

TEST(StringEncoding, EveryListedCodeIsUniqueKnownAndNamed)
{
    // The list drives the test, so a newly listed encoding is covered without a new row.
    const QList<StringEncoding::Code> all = StringEncoding::allEncodings();
    EXPECT_GE(all.size(), 50);
    QSet<StringEncoding::Code> seen;
    for (StringEncoding::Code code : all) {
        EXPECT_FALSE(seen.contains(code)) << code;
        seen.insert(code);
        EXPECT_TRUE(StringEncoding::isKnown(code)) << code;
        EXPECT_FALSE(StringEncoding::displayName(code).isEmpty()) << code;
        // Every listed encoding holds ASCII letters both ways.
        EXPECT_EQ(StringEncoding::decode(StringEncoding::encode(QStringLiteral("Ab1"), code, false), code),
            QStringLiteral("Ab1"))
            << code;
    }
}

TEST(StringEncoding, UnknownCodesGiveNullEverywhere)
{
    // 0x180000940 has 0x80000940, the Korean EUC code, in its low 32 bits. A lookup that cut the
    // code to 32 bits would find that encoding instead of giving null.
    for (StringEncoding::Code code : { StringEncoding::Code(0), StringEncoding::Code(2), StringEncoding::Code(-1),
             StringEncoding::Code(0x80000000), StringEncoding::Code(0x180000940) }) {
        EXPECT_FALSE(StringEncoding::isKnown(code)) << code;
        EXPECT_TRUE(StringEncoding::iconvName(code).isNull()) << code;
        EXPECT_TRUE(StringEncoding::displayName(code).isNull()) << code;
        EXPECT_TRUE(StringEncoding::decode("abc", code).isNull()) << code;
        EXPECT_TRUE(StringEncoding::encode(QStringLiteral("abc"), code, true).isNull()) << code;
    }
}

TEST(StringEncoding, KoreanAndJapaneseBytes)
{
    // Each Hangul syllable takes two bytes in EUC-KR and the space stays one, so six characters
    // give eleven bytes.
    const QString korean = QStringLiteral("한국어 만화");
    const QByteArray eucKR("\xC7\xD1\xB1\xB9\xBE\xEE \xB8\xB8\xC8\xAD");
    EXPECT_EQ(StringEncoding::encode(korean, StringEncoding::koreanEUC, false), eucKR);
    EXPECT_EQ(StringEncoding::decode(eucKR, StringEncoding::koreanEUC), korean);

    const QString japanese = QStringLiteral("日本語");
    const QByteArray sjis("\x93\xFA\x96\x7B\x8C\xEA");
    EXPECT_EQ(StringEncoding::encode(japanese, StringEncoding::shiftJIS, false), sjis);
    // Encoding used shiftJIS and decoding uses the strict variant: the two must agree on these
    // common characters.
    EXPECT_EQ(StringEncoding::decode(sjis, StringEncoding::japaneseShiftJISStrict), japanese);
    // ESC $ B switches to two-byte characters and ESC ( B back to ASCII, which has to happen
    // before the "a" is written.
    const QByteArray iso2022 = StringEncoding::encode(japanese + QStringLiteral("a"), StringEncoding::iso2022JP, false);
    // Stateful output ends back in ASCII, so the text can be joined with more.
    EXPECT_EQ(iso2022, QByteArray("\x1B$BF|K\\8l\x1B(Ba"));
    EXPECT_EQ(StringEncoding::decode(iso2022, StringEncoding::iso2022JP), japanese + QStringLiteral("a"));
}

TEST(StringEncoding, UnmappableCharactersBecomeQuestionMarksOnlyWhenLossy)
{
    // The emoji is two QChars but one character, so the lossy result holds a single "?" for it:
    // five characters give "a?b?c".
    const QString mixed = QStringLiteral("a한b😀c");
    EXPECT_EQ(StringEncoding::encode(mixed, StringEncoding::ASCII, true), QByteArray("a?b?c"));
    EXPECT_TRUE(StringEncoding::encode(mixed, StringEncoding::ASCII, false).isNull());
    EXPECT_EQ(StringEncoding::encode(QStringLiteral("é😀"), StringEncoding::isoLatin1, true), QByteArray("\xE9?"));
    // A wide target writes its own form of "?".
    EXPECT_EQ(StringEncoding::encode(QStringLiteral("\u0100"), StringEncoding::UTF16BigEndian, true),
        QByteArray("\x01\x00", 2));
    EXPECT_EQ(
        StringEncoding::encode(QStringLiteral("한😀x"), StringEncoding::koreanEUC, true), QByteArray("\xC7\xD1?x"));
}

TEST(StringEncoding, InvalidOrIncompleteBytesDecodeToNull)
{
    struct Case {
        QByteArray bytes;
        StringEncoding::Code code;
    };
    // The rows fail for different reasons: 0xFF cannot occur in UTF-8, 0xC7 is a first byte
    // without its second, and 0x80 lies above the 7 bits of ASCII. The UTF-16 row passes its
    // length because the bytes start with a zero, which would otherwise end the literal.
    const Case cases[] = {
        { QByteArray("\xFF\xFE"), StringEncoding::UTF8 },
        { QByteArray("ab\xE3\x81"), StringEncoding::UTF8 }, // cut inside the last character
        { QByteArray("\xC0\xAF"), StringEncoding::UTF8 }, // overlong "/"
        { QByteArray("\xC7"), StringEncoding::koreanEUC }, { QByteArray("\x80"), StringEncoding::ASCII },
        { QByteArray("\x00\xD8", 2), StringEncoding::UTF16LittleEndian }, // lone surrogate
    };
    for (const Case& c : cases)
        EXPECT_TRUE(StringEncoding::decode(c.bytes, c.code).isNull()) << c.bytes.toHex().constData();
}

TEST(StringEncoding, EmptyInputsGiveEmptyNotNull)
{
    const QString text = StringEncoding::decode(QByteArray(), StringEncoding::UTF8);
    EXPECT_FALSE(text.isNull());
    EXPECT_TRUE(text.isEmpty());
    // The argument is a null QString, yet the result must not be null, or callers would take it
    // for a failed conversion.
    const QByteArray bytes = StringEncoding::encode(QString(), StringEncoding::koreanEUC, false);
    EXPECT_FALSE(bytes.isNull());
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(StringEncoding, LongTextGrowsTheOutput)
{
    // U+D55C takes one QChar, three bytes in UTF-8 and four in UTF-32, so the output is far longer
    // than the count of characters: 4000 * 4 = 16000 bytes.
    const QString long4k = QString(4000, QChar(0xD55C)); // 한
    const QByteArray utf32 = StringEncoding::encode(long4k, StringEncoding::UTF32LittleEndian, false);
    EXPECT_EQ(utf32.size(), 16000);
    EXPECT_EQ(StringEncoding::decode(utf32, StringEncoding::UTF32LittleEndian), long4k);
    // The plain 4 is the code the first table lists as UTF-8.
    EXPECT_EQ(StringEncoding::decode(StringEncoding::encode(long4k, StringEncoding::UTF8, false), 4), long4k);
}
