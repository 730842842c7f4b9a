/*
 * Tests reading, writing and normalising property lists in the binary and XML forms. Values are
 * written, read back and compared by type as well as content. Small builders put together binary
 * files from encoded objects, so that tests can also produce files a writer would not: wrong
 * counts, loops of references, lengths past the end. For such input the reader must return no
 * value and a message, whatever size or depth the bytes claim.
 */
#include "platform/Plist.h"

#include <QDateTime>
#include <QPoint>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>

#include <gtest/gtest.h>

#include <limits>

using platform::readPlist;

namespace {

// Same value and same type all the way down (QVariant's own == would take 1 and 1.0 as equal).
void expectSame(const QVariant& expected, const QVariant& actual, const QString& where = QStringLiteral("root"))
{
    // An ASSERT leaves only this call, so after a mismatch the callers go on with the neighbouring
    // entries. The path in where names the spot, for example root/nested/0/a.
    ASSERT_EQ(expected.metaType(), actual.metaType()) << qPrintable(where);
    if (expected.metaType().id() == QMetaType::QVariantList) {
        const QVariantList e = expected.toList();
        const QVariantList a = actual.toList();
        ASSERT_EQ(e.size(), a.size()) << qPrintable(where);
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSame(e.at(i), a.at(i), where + QLatin1Char('/') + QString::number(i));
    } else if (expected.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap e = expected.toMap();
        const QVariantMap a = actual.toMap();
        // The map keeps its keys sorted, so comparing the key lists does not depend on the order
        // in which entries were inserted.
        ASSERT_EQ(e.keys(), a.keys()) << qPrintable(where);
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSame(it.value(), a.value(it.key()), where + QLatin1Char('/') + it.key());
    } else {
        EXPECT_EQ(expected, actual) << qPrintable(where);
    }
}

// Whole numbers are given as qint64 because that is the type a read gives back; a plain int would
// fail the strict comparison. The flag drops the 123 milliseconds from the date for the form that
// cannot carry them.
QVariantMap everyType(bool wholeSecondDates)
{
    const QDateTime date
        = QDateTime::fromMSecsSinceEpoch(wholeSecondDates ? 1700000000000LL : 1700000000123LL, Qt::UTC);
    return {
        { QStringLiteral("true"), true },
        { QStringLiteral("false"), false },
        { QStringLiteral("zero"), qint64(0) },
        { QStringLiteral("negative"), qint64(-5) },
        { QStringLiteral("int64max"), std::numeric_limits<qint64>::max() },
        { QStringLiteral("int64min"), std::numeric_limits<qint64>::min() },
        { QStringLiteral("real"), 3.25 },
        { QStringLiteral("negativeReal"), -0.5 },
        { QStringLiteral("text"), QStringLiteral("Ümlaut 漢字 & <tag>") },
        { QStringLiteral("emptyText"), QStringLiteral("") },
        { QStringLiteral("data"), QByteArray("\x00\x01\xff binary", 10) },
        { QStringLiteral("emptyData"), QByteArray("") },
        { QStringLiteral("date"), date },
        { QStringLiteral("emptyList"), QVariantList {} },
        { QStringLiteral("emptyMap"), QVariantMap {} },
        { QStringLiteral("nested"),
            QVariantList { QVariantMap { { QStringLiteral("a"), qint64(1) } }, QVariantList { QStringLiteral("x") } } },
        { QStringLiteral(""), QStringLiteral("empty key") },
    };
}

// A binary plist made of the given encoded objects, with 2-byte object references and 4-byte offsets.
QByteArray bplist(const QList<QByteArray>& objects, quint64 top = 0, quint64 claimedObjects = 0)
{
    QByteArray out("bplist00");
    QList<quint32> offsets;
    for (const QByteArray& object : objects) {
        // Offsets count from the start of the file including its 8-byte header, so the first
        // object is at 8.
        offsets.append(quint32(out.size()));
        out.append(object);
    }
    // Taken before the table is appended, when the size of the output is still the place where the
    // table begins.
    const quint64 tableOffset = quint64(out.size());
    for (quint32 offset : offsets) {
        // Writes the highest byte first: shifts of 24, 16, 8 and 0 make up the 4 bytes of an
        // entry.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((offset >> shift) & 0xFF));
    }
    auto be64 = [&](quint64 value) {
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((value >> shift) & 0xFF));
    };
    // Begins the closing block of 32 bytes: 6 zero bytes, the two sizes of 1 byte each, and three
    // numbers of 8 bytes.
    out.append(QByteArray(6, '\0'));
    out.append(char(4)); // offset size
    out.append(char(2)); // reference size
    // A claimed count of 0 means the real one; another value lets a test announce more objects
    // than the table holds.
    be64(claimedObjects ? claimedObjects : quint64(objects.size()));
    be64(top);
    be64(tableOffset);
    return out;
}

// Two bytes with the high one first, matching the reference size that bplist() declares. Index 258
// becomes 01 02.
QByteArray ref(int index)
{
    return QByteArray(1, char((index >> 8) & 0xFF)) + QByteArray(1, char(index & 0xFF));
}

// Arrays nested depth deep around one boolean.
QByteArray nestedBinaryArrays(int depth)
{
    // Object i is an array with one entry, which points to object i + 1, and the boolean has the
    // index depth. The 2-byte references limit this to a depth of 65535.
    QList<QByteArray> objects;
    for (int i = 0; i < depth; ++i)
        objects.append(QByteArray("\xA1") + ref(i + 1));
    objects.append(QByteArray("\x09"));
    return bplist(objects);
}

QByteArray nestedXmlArrays(int depth)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">");
    xml.append(QByteArray("<array>").repeated(depth));
    xml.append("<true/>");
    xml.append(QByteArray("</array>").repeated(depth));
    xml.append("</plist>\n");
    return xml;
}

} // namespace

TEST(Plist, EveryTypeRoundTripsThroughBinaryAndXml)
{
    for (const bool binary : { true, false }) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // XML dates carry whole seconds only.
        const QVariantMap value = everyType(!binary);
        QString error;
        const QByteArray bytes
            = binary ? platform::writeBinaryPlist(value, &error) : platform::writeXmlPlist(value, &error);
        // The writers report failure by returning no bytes, so the message is shown only in that
        // case.
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(error);
        EXPECT_EQ(binary, bytes.startsWith("bplist00"));
        const std::optional<QVariant> back = readPlist(bytes, &error);
        ASSERT_TRUE(back.has_value()) << qPrintable(error);
        expectSame(value, *back);
    }
}

TEST(Plist, DatesCountFrom2001InUtc)
{
    EXPECT_EQ(platform::dateFromPlistSeconds(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(platform::dateFromPlistSeconds(0).timeSpec(), Qt::UTC);
    // One and a half seconds before the start of 2001, so the result is negative and keeps its
    // fraction.
    EXPECT_DOUBLE_EQ(
        platform::plistSecondsFromDate(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 58, 500), Qt::UTC)), -1.5);

    // Before 2001 with a fraction of a second, and a local date that comes back as UTC.
    const QList<QDateTime> dates { platform::dateFromPlistSeconds(-1.5), platform::dateFromPlistSeconds(-86400.25),
        QDateTime(QDate(2019, 6, 1), QTime(12, 30, 15, 7), Qt::LocalTime) };
    for (const QDateTime& date : dates) {
        const std::optional<QVariant> back = readPlist(platform::writeBinaryPlist(date));
        ASSERT_TRUE(back.has_value());
        // Compares instants, because the local date returns as UTC and its hour may differ from
        // the one written.
        EXPECT_EQ(back->toDateTime().toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
        EXPECT_EQ(back->toDateTime().timeSpec(), Qt::UTC);
    }
}

TEST(Plist, NormalisedValuesHaveTheTypesAReadGivesBack)
{
    const QVariantHash hash { { QStringLiteral("k"), 7 } };
    // Mixes types that Qt allows but a read does not return: a string list, an int, a float, a
    // hash, a date with an offset and a null string.
    const QVariantList input { QStringList { QStringLiteral("a"), QStringLiteral("b") }, int(3), float(0.5f),
        QVariant(hash), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 3600), QString() };
    const std::optional<QVariant> normalized = platform::normalizedPlistValue(input);
    ASSERT_TRUE(normalized.has_value());
    // Numbers widen to qint64 and double, the hash becomes a map, and the null string becomes an
    // empty one. The date moves to UTC: 03:04:05 at an offset of 3600 seconds is 02:04:05.
    const QVariantList expected { QVariantList { QStringLiteral("a"), QStringLiteral("b") }, qint64(3), 0.5,
        QVariantMap { { QStringLiteral("k"), qint64(7) } }, QDateTime(QDate(2020, 1, 2), QTime(2, 4, 5), Qt::UTC),
        QStringLiteral("") };
    expectSame(expected, *normalized);
    // Ties the two paths together: normalising must give exactly what writing and reading back
    // gives.
    expectSame(*normalized, *readPlist(platform::writeBinaryPlist(input)));
}

TEST(Plist, ValuesAPlistCannotHoldAreRefused)
{
    // The last date lies 72683 days after the start of 2001, about 6.28 thousand million seconds,
    // which is past 2^32. The largest quint64 does not fit the signed 64-bit integers used here.
    const QList<std::pair<const char*, QVariant>> cases {
        { "invalid", QVariant() },
        { "point", QVariant(QPoint(1, 2)) },
        { "url", QVariant(QUrl(QStringLiteral("file:///x"))) },
        { "NUL in text", QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) },
        { "NUL in key", QVariant(QVariantMap { { QStringLiteral("a") + QChar(0), 1 } }) },
        { "huge unsigned", QVariant(std::numeric_limits<quint64>::max()) },
        { "invalid date", QVariant(QDateTime()) },
        { "date beyond 32-bit seconds", QVariant(QDateTime(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC)) },
        { "null inside a list", QVariant(QVariantList { 1, QVariant() }) },
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(platform::normalizedPlistValue(value, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
        // Cleared so that the message checked next has to come from the writer and not from the
        // normalising call.
        error.clear();
        EXPECT_TRUE(platform::writeBinaryPlist(value, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(platform::writeXmlPlist(value).isEmpty());
    }
}

// Some literals are cut after a hex escape because the next letter is itself a hex digit: without
// the cut, the a after \x51 would be read as part of the escape.
TEST(Plist, HandWrittenBinaryObjectsDecode)
{
    // {"a": true}
    const std::optional<QVariant> dict = readPlist(bplist({ QByteArray("\xD1") + ref(1) + ref(2),
        QByteArray("\x51"
                   "a"),
        QByteArray("\x09") }));
    ASSERT_TRUE(dict.has_value());
    expectSame(QVariantMap { { QStringLiteral("a"), true } }, *dict);

    // A keyed archive's UID reads as the dictionary form XML gives it.
    const std::optional<QVariant> uid = readPlist(bplist({ QByteArray("\x80\x07") }));
    ASSERT_TRUE(uid.has_value());
    expectSame(QVariantMap { { QStringLiteral("CF$UID"), qint64(7) } }, *uid);

    // UTF-16 text.
    const std::optional<QVariant> utf16 = readPlist(bplist({ QByteArray("\x62\x00\xFC\x6F\x22", 5) }));
    ASSERT_TRUE(utf16.has_value());
    // The four bytes after the marker are two units, 00FC and 6F22, high byte first. The length 5
    // is passed explicitly because the second byte is zero and would otherwise end the text.
    EXPECT_EQ(utf16->toString(), QString::fromUtf8("ü漢"));
}

// The limit is inclusive: exactly plistMaxDepth arrays around a boolean are read, and the hostile
// inputs below include one array more.
TEST(Plist, NestingUpToTheLimitIsRead)
{
    EXPECT_TRUE(readPlist(nestedBinaryArrays(platform::plistMaxDepth)).has_value());
    EXPECT_TRUE(readPlist(nestedXmlArrays(platform::plistMaxDepth)).has_value());
}

TEST(Plist, HostileInputsGiveErrors)
{
    // Each of the 40 arrays names the next object twice, so 2^40 paths lead to the one boolean,
    // from about 200 bytes of objects. Without a bound on the total work, a reader that follows
    // each reference would not finish in useful time.
    QList<QByteArray> laughs;
    for (int i = 0; i < 40; ++i)
        laughs.append(QByteArray("\xA2") + ref(i + 1) + ref(i + 1));
    laughs.append(QByteArray("\x09"));
    // One big string referenced from a list many times.
    QList<QByteArray> sharedBlob { QByteArray("\xAF\x11\x10\x00", 4) };
    // The number of references must match the count 0x1000 in the array's header. They all name
    // one object of 65536 bytes, so copying it each time would turn a file of about 82 kilobytes
    // into 256 MiB.
    for (int i = 0; i < 0x1000; ++i)
        sharedBlob[0].append(ref(1));
    sharedBlob.append(QByteArray("\x4F\x12\x00\x01\x00\x00", 6) + QByteArray(0x10000, 'x'));

    // Where a pair of cases differs only in depth, the smaller one sits just past the limit and
    // the larger one would exhaust the stack of a reader that recursed before checking. The binary
    // one stops at 20000 to stay within 2-byte references.
    const QList<std::pair<const char*, QByteArray>> cases {
        { "empty", QByteArray() },
        { "not a plist", QByteArray("hello, world") },
        { "bad XML", QByteArray("<plist><dict><key>a</key><integer>1</wrong></dict></plist>") },
        { "binary magic only", QByteArray("bplist00") },
        { "XML nested too deep", nestedXmlArrays(platform::plistMaxDepth + 1) },
        { "XML nested very deep", nestedXmlArrays(100000) },
        { "binary nested too deep", nestedBinaryArrays(platform::plistMaxDepth + 1) },
        { "binary nested very deep", nestedBinaryArrays(20000) },
        { "array containing itself", bplist({ QByteArray("\xA1") + ref(0) }) },
        { "exponential sharing", bplist(laughs) },
        { "one large object shared many times", bplist(sharedBlob) },
        { "array count 2^31", bplist({ QByteArray("\xAF\x12\x80\x00\x00\x00", 6) }) },
        { "data length 2^63", bplist({ QByteArray("\x4F\x13\x80\x00\x00\x00\x00\x00\x00\x00", 10) }) },
        { "string past the end",
            bplist({ QByteArray("\x5E"
                                "abc") }) },
        { "reference out of range", bplist({ QByteArray("\xA1") + ref(5) }) },
        { "top object out of range", bplist({ QByteArray("\x09") }, 3) },
        { "object count beyond the table", bplist({ QByteArray("\x09") }, 0, quint64(1) << 31) },
        { "dictionary key that is not text", bplist({ QByteArray("\xD1") + ref(1) + ref(1), QByteArray("\x09") }) },
        { "null object", bplist({ QByteArray("\x00", 1) }) },
        { "NUL inside text",
            bplist({ QByteArray("\x53"
                                "a\0b",
                4) }) },
        { "NUL inside UTF-16 text", bplist({ QByteArray("\x62\x00\x61\x00\x00", 5) }) },
        { "NUL inside a key",
            bplist({ QByteArray("\xD1") + ref(1) + ref(2),
                QByteArray("\x52"
                           "a\0",
                    3),
                QByteArray("\x09") }) },
        { "NUL inside XML text", QByteArray("<plist><string>a&#0;b</string></plist>") },
        { "integer of 32 bytes", bplist({ QByteArray("\x15") + QByteArray(32, '\1') }) },
        { "larger than the input bound", QByteArray(platform::plistMaxInputBytes + 1, '<') },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(readPlist(bytes, &error).has_value());
        // A refusal without a message is a failure too.
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Plist, EveryTruncationIsAnError)
{
    // Whole seconds are used for both forms, so one value serves the two of them.
    const QVariantMap value = everyType(true);
    for (const bool binary : { true, false }) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        const QByteArray bytes = binary ? platform::writeBinaryPlist(value) : platform::writeXmlPlist(value);
        ASSERT_FALSE(bytes.isEmpty());
        // Tries each proper prefix, from no bytes to one short of the end; the full length is left
        // out because it is valid. A cut binary file has lost the end of its closing block. For
        // XML the loop stops once the 8 characters of the closing tag are included, since the
        // document is complete from there on.
        for (qsizetype length = 0; length < bytes.size(); ++length) {
            // Past the closing tag only white space remains in an XML plist.
            if (!binary && bytes.indexOf("</plist>") + 8 <= length)
                break;
            QString error;
            EXPECT_FALSE(readPlist(bytes.left(length), &error).has_value()) << "length " << length;
        }
    }
}
