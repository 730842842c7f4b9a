/*
 * Builds binary property lists with BinaryPlistWriter and has a separate reader decode them, so
 * writer and test do not share a wrong idea of the format. Each add call returns a reference
 * within that writer; containers are filled through such references, and write() takes the one
 * that is to be the top object. The cases sit around the sizes where the encoding of lengths,
 * integers, references and offsets changes width.
 */
#include "platform/BinaryPlistWriter.h"
#include "platform/Plist.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using platform::BinaryPlistWriter;

namespace {

// What libplist reads back from the writer's bytes; invalid when it refuses them.
QVariant readBack(const BinaryPlistWriter& writer, BinaryPlistWriter::ref top)
{
    const QByteArray bytes = writer.write(top);
    // These checks do not stop the run: a function that returns a value cannot use the fatal
    // ASSERT forms.
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    QString error;
    const std::optional<QVariant> value = platform::readPlist(bytes, &error);
    EXPECT_TRUE(value.has_value()) << error.toStdString();
    // After a failed read the caller gets an invalid QVariant, so its comparison fails as well
    // instead of dereferencing an empty optional.
    return value.value_or(QVariant());
}

// The value is made by a function and not stored ready, because a reference has meaning only in
// the writer that returned it and the loop creates a new writer for each case.
struct scalarCase {
    const char* name;
    std::function<BinaryPlistWriter::ref(BinaryPlistWriter&)> make;
    QVariant expected;
};

} // namespace

// Each kind at the sizes where its encoding changes, read back by libplist.
TEST(BinaryPlistWriterTest, ScalarsReadBackThroughLibplist)
{
    // 300 characters exceed what a one-byte length can express, and 70000 bytes exceed two bytes,
    // so the long values cover both wider length forms.
    const QString longAscii(300, QLatin1Char('a'));
    const QString longWide = QString(20, QChar(0x6f2b));
    const QByteArray bigData(70000, '\x5a');
    // Lengths up to 14 fit in the object's marker byte and 15 is the first that needs a separate
    // integer, hence the neighbouring texts of 14 and 15 letters. Negative integers are passed as
    // their two's complement bits: -1 goes in as 2^64 - 1 and must come back as -1. The uid 70000
    // is too large for two bytes.
    const std::vector<scalarCase> cases = {
        { "false", [](auto& w) { return w.addBool(false); }, false },
        { "true", [](auto& w) { return w.addBool(true); }, true },
        { "zero", [](auto& w) { return w.addInteger(0); }, qint64(0) },
        { "one byte", [](auto& w) { return w.addInteger(255); }, qint64(255) },
        { "two bytes", [](auto& w) { return w.addInteger(256); }, qint64(256) },
        { "four bytes", [](auto& w) { return w.addInteger(65536); }, qint64(65536) },
        { "eight bytes", [](auto& w) { return w.addInteger(quint64(1) << 32); }, qint64(1) << 32 },
        { "minus one", [](auto& w) { return w.addInteger(quint64(qint64(-1))); }, qint64(-1) },
        { "lowest", [](auto& w) { return w.addInteger(quint64(std::numeric_limits<qint64>::min())); },
            std::numeric_limits<qint64>::min() },
        { "real", [](auto& w) { return w.addReal(-2.5); }, -2.5 },
        { "tiny real", [](auto& w) { return w.addReal(1e-300); }, 1e-300 },
        { "empty text", [](auto& w) { return w.addString(QStringLiteral("")); }, QStringLiteral("") },
        { "fourteen", [](auto& w) { return w.addString(QStringLiteral("abcdefghijklmn")); },
            QStringLiteral("abcdefghijklmn") },
        { "fifteen", [](auto& w) { return w.addString(QStringLiteral("abcdefghijklmno")); },
            QStringLiteral("abcdefghijklmno") },
        { "long ascii", [&](auto& w) { return w.addString(longAscii); }, longAscii },
        { "accented", [](auto& w) { return w.addString(QStringLiteral("caf\u00e9")); }, QStringLiteral("caf\u00e9") },
        { "long wide", [&](auto& w) { return w.addString(longWide); }, longWide },
        { "surrogate pair", [](auto& w) { return w.addString(QStringLiteral("a\U0001F4D6b")); },
            QStringLiteral("a\U0001F4D6b") },
        { "empty data", [](auto& w) { return w.addData(QByteArray("")); }, QByteArray("") },
        { "large data", [&](auto& w) { return w.addData(bigData); }, bigData },
        { "uid", [](auto& w) { return w.addUid(70000); }, QVariantMap { { QStringLiteral("CF$UID"), qint64(70000) } } },
    };
    for (const scalarCase& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryPlistWriter writer;
        const BinaryPlistWriter::ref value = c.make(writer);
        EXPECT_EQ(readBack(writer, value), c.expected);
    }
}

// Containers nest, a key set twice keeps its first place with the last value, and equal texts are
// stored once.
TEST(BinaryPlistWriterTest, ContainersNestAndKeysAreReplaced)
{
    BinaryPlistWriter writer;
    const auto root = writer.addDict();
    // The list is created before it has contents or a parent: references stay usable while
    // containers are filled, so building can go in either direction.
    const auto list = writer.addArray();
    writer.appendToArray(list, writer.addString(QStringLiteral("x")));
    // The second "x" may share the stored text of the first, but the array must still have two
    // elements.
    writer.appendToArray(list, writer.addString(QStringLiteral("x")));
    const auto inner = writer.addDict();
    writer.setInDict(inner, writer.addString(QStringLiteral("n")), writer.addInteger(1));
    writer.appendToArray(list, inner);
    writer.setInDict(root, writer.addString(QStringLiteral("list")), list);
    writer.setInDict(root, writer.addString(QStringLiteral("k")), writer.addInteger(1));
    // The second value for "k" replaces the first, so the expected map has 2 and a single "k".
    writer.setInDict(root, writer.addString(QStringLiteral("k")), writer.addInteger(2));
    EXPECT_EQ(writer.addString(QStringLiteral("x")), writer.addString(QStringLiteral("x")));

    const QVariantMap expected {
        { QStringLiteral("list"),
            QVariantList {
                QStringLiteral("x"), QStringLiteral("x"), QVariantMap { { QStringLiteral("n"), qint64(1) } } } },
        { QStringLiteral("k"), qint64(2) },
    };
    EXPECT_EQ(readBack(writer, root), expected);
}

// Object counts past 255 and 65,535 widen the references, and offsets past 65,535 the offset table.
TEST(BinaryPlistWriterTest, WideReferencesAndOffsetsReadBack)
{
    // With the list itself there are 301 and 70,001 objects, which need references of two bytes
    // and of more than two.
    for (int count : { 300, 70000 }) {
        SCOPED_TRACE(count);
        BinaryPlistWriter writer;
        const auto list = writer.addArray();
        QVariantList expected;
        for (int i = 0; i < count; ++i) {
            // Multiplying by 1000 keeps the numbers distinct, so sharing equal values could not
            // bring the object count back below the limits.
            writer.appendToArray(list, writer.addInteger(quint64(i) * 1000));
            expected.append(qint64(i) * 1000);
        }
        EXPECT_EQ(readBack(writer, list), expected);
    }
}

TEST(BinaryPlistWriterTest, NothingToWriteGivesNothing)
{
    BinaryPlistWriter writer;
    // A reference is valid only below the number of objects added. With none, 0 is already out of
    // range; after addBool, 0 names the boolean and 1 is one past the end. Both bad references
    // give empty bytes.
    EXPECT_TRUE(writer.write(0).isEmpty());
    writer.addBool(true);
    EXPECT_TRUE(writer.write(1).isEmpty());
    EXPECT_FALSE(writer.write(0).isEmpty());
}
