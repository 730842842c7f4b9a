/*
 * Checks how the raw bytes of entry names become text: an encoding is detected from one name or
 * from several together, and the bytes are then decoded strictly with it. Code 0 means that there
 * is no encoding: an empty name is detected as 0, an unknown charset name maps to it, and decoding
 * with it gives null.
 */
#include "document/archives/entryNameDecoder.h"

#include <gtest/gtest.h>

using platform::StringEncoding;

namespace {
QByteArray sjis(const QString& text)
{
    return StringEncoding::encode(text, StringEncoding::shiftJIS, false);
}
} // namespace

TEST(entryNameDecoder, detectionTable)
{
    struct row {
        QByteArray bytes;
        StringEncoding::Code expected;
    };
    const QList<row> rows {
        { "plain/001.jpg", StringEncoding::ASCII },
        { QStringLiteral("日本語/001.jpg").toUtf8(), StringEncoding::UTF8 },
        { sjis(QStringLiteral("日本語の本/001.jpg")), StringEncoding::shiftJIS },
        { QByteArray(), 0 },
    };
    for (const row& r : rows)
        EXPECT_EQ(entryNameDecoder::detectEncoding(r.bytes), r.expected) << r.bytes.toHex().constData();
}

TEST(entryNameDecoder, shortNamesAreJudgedWithTheirNeighbours)
{
    // Three katakana make only six bytes in Shift JIS, too little for detection to settle on the
    // right encoding.
    const QByteArray lone = sjis(QStringLiteral("テスト"));
    EXPECT_TRUE(entryNameDecoder::decode(lone, entryNameDecoder::detectEncoding(lone)) != QStringLiteral("テスト"));
    // The longer name adds enough evidence for both, and the short one is then decoded with the
    // shared result.
    const auto together
        = entryNameDecoder::detectEncodingOfNames({ lone, sjis(QStringLiteral("日本語の本/漫画の頁.jpg")) });
    EXPECT_EQ(entryNameDecoder::decode(lone, together), QStringLiteral("テスト"));
}

TEST(entryNameDecoder, strictDecodingGivesNullForInvalidBytes)
{
    // Neither byte can occur anywhere in UTF-8.
    EXPECT_TRUE(entryNameDecoder::decode("\xff\xfe", StringEncoding::UTF8).isNull());
    // A lead byte whose continuation byte is missing.
    EXPECT_TRUE(entryNameDecoder::decode("\xc3", StringEncoding::UTF8).isNull());
    EXPECT_TRUE(entryNameDecoder::decode("\xed\xa0\x80", StringEncoding::UTF8).isNull()); // a surrogate
    EXPECT_TRUE(entryNameDecoder::decode("abc", 0).isNull());
    EXPECT_EQ(entryNameDecoder::decode("", StringEncoding::UTF8), QStringLiteral(""));
    // QString compares null and empty as equal, so the line above cannot show that an empty name
    // is decoded successfully rather than refused.
    EXPECT_FALSE(entryNameDecoder::decode("", StringEncoding::UTF8).isNull());
    EXPECT_EQ(entryNameDecoder::decode(sjis(QStringLiteral("頁")), StringEncoding::shiftJIS), QStringLiteral("頁"));
}

TEST(entryNameDecoder, charsetNamesMapToRegistryNumbers)
{
    // Upper and lower case spellings are both looked up.
    EXPECT_EQ(entryNameDecoder::encodingForCharsetName("SHIFT_JIS"), StringEncoding::shiftJIS);
    EXPECT_EQ(entryNameDecoder::encodingForCharsetName("euc-jp"), StringEncoding::japaneseEUC);
    EXPECT_EQ(entryNameDecoder::encodingForCharsetName("WINDOWS-1252"), StringEncoding::windowsCP1252);
    EXPECT_EQ(entryNameDecoder::encodingForCharsetName("no-such-charset"), 0);
    EXPECT_EQ(entryNameDecoder::encodingForCharsetName(""), 0);
}
