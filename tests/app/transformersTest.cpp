/*
 * Checks two conversions of loosely typed QVariant values: platformIntegerValue, which gives an
 * optional 32-bit integer, and the transformers, which take a QVariant and give another. Both
 * tests run through a table, so a new case is one more row. No result shows as nullopt in the
 * first test and as an invalid QVariant in the second.
 */
#include "app/valueTransformers.h"
#include "ui/platformIntegerValue.h"

#include <QDateTime>
#include <QSizeF>
#include <QVariantList>

#include <limits>

#include <gtest/gtest.h>

TEST(Transformers, IntegerValueOfOutsideValues)
{
    // Fractions are cut toward zero (-7.9 gives -7) and numbers beyond the range stop at the
    // nearer limit, so 1 << 40 gives the largest qint32. Text is read from its leading number: "
    // -12abc" gives -12, and "abc" gives 0, not nullopt. An empty variant, a list and a date have
    // no integer value.
    const std::pair<QVariant, std::optional<qint32>> table[] = {
        { QVariant(), std::nullopt },
        { QVariant(true), 1 },
        { QVariant(false), 0 },
        { QVariant(7), 7 },
        { QVariant(-7.9), -7 },
        { QVariant(7.9), 7 },
        { QVariant(1e30), std::numeric_limits<qint32>::max() },
        { QVariant(-1e30), std::numeric_limits<qint32>::min() },
        { QVariant(std::numeric_limits<double>::quiet_NaN()), 0 },
        { QVariant(qlonglong(1) << 40), std::numeric_limits<qint32>::max() },
        { QVariant(QStringLiteral("  -12abc")), -12 },
        { QVariant(QStringLiteral("12abc")), 12 },
        { QVariant(QStringLiteral("abc")), 0 },
        { QVariant(QStringLiteral("99999999999999999999999")), std::numeric_limits<qint32>::max() },
        { QVariant(QVariantList { 1 }), std::nullopt },
        { QVariant(QDateTime::currentDateTimeUtc()), std::nullopt },
    };
    for (const auto& [value, expected] : table)
        EXPECT_EQ(platformIntegerValue(value), expected) << qPrintable(value.toString());
}

TEST(Transformers, EachGivesItsValue)
{
    const zeroValueTransformer zero;
    const valueToSizeTransformer size;
    const addOneTransformer addOne;
    const minusOneTransformer minusOne;
    const upperCaseTransformer upper;
    struct row {
        const char* label;
        // A reference to the base type: the call goes through the common interface, and the
        // transformers above must outlive the table.
        const valueTransformer& transformer;
        QVariant in;
        QVariant out;
    };
    // Left invalid: as an expected value it means that the transformer gives nothing.
    const QVariant nothing;
    const QVariant date(QDateTime::currentDateTimeUtc());
    // Halves round away from zero (-127.5 gives -128). Adding and subtracting give a qlonglong, so
    // the largest qint32 plus one is 2147483648 and does not wrap. Text without a number counts as
    // 0, hence "abc" plus one is 1.
    const row rows[] = {
        { "zero of 0", zero, 0, QString(QLatin1String("")) },
        { "zero of 7", zero, 7, QStringLiteral("7") },
        { "zero of text", zero, QStringLiteral("0"), QStringLiteral("0") },
        { "zero of nothing", zero, nothing, nothing },
        { "zero of a list", zero, QVariantList { 1 }, nothing },
        { "size of 127.5", size, 127.5, QSizeF(128, 128) },
        { "size of -127.5", size, -127.5, QSizeF(-128, -128) },
        { "size of 3", size, 3, QSizeF(3, 3) },
        { "size of text", size, QStringLiteral("12.4px"), QSizeF(12, 12) },
        { "size of a date", size, date, nothing },
        { "size of NaN", size, std::numeric_limits<double>::quiet_NaN(), nothing },
        { "add one of nothing", addOne, nothing, nothing },
        { "add one of a date", addOne, date, nothing },
        { "add one of a list", addOne, QVariantList { 1 }, nothing },
        { "add one of text without digits", addOne, QStringLiteral("abc"), qlonglong(1) },
        { "add one of 12abc", addOne, QStringLiteral("12abc"), qlonglong(13) },
        { "add one of the largest int", addOne, std::numeric_limits<qint32>::max(), qlonglong(2147483648LL) },
        { "minus one of 5", minusOne, 5, qlonglong(4) },
        { "minus one of the smallest int", minusOne, std::numeric_limits<qint32>::min(), qlonglong(-2147483649LL) },
        { "minus one of a date", minusOne, date, nothing },
        { "upper case of text", upper, QStringLiteral("Straße ab"), QStringLiteral("STRASSE AB") },
        { "upper case of a number", upper, 5, nothing },
        { "upper case of nothing", upper, nothing, nothing },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const QVariant out = r.transformer.transformedValue(r.in);
        EXPECT_EQ(out.isValid(), r.out.isValid());
        if (r.out.isValid()) {
            // QVariant compares numbers of different types by value, so an int 4 would equal a
            // qlonglong 4; the type needs its own check.
            EXPECT_EQ(out.metaType(), r.out.metaType());
            EXPECT_EQ(out, r.out);
        }
    }
}
