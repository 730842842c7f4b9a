/*
 * Checks the text form of points and rectangles in both directions through tables of cases.
 * Writing must give the shortest digits that still read back to the same number, and each written
 * rectangle is read again to prove it. Reading is lenient: it picks numbers out of whatever text
 * it gets, in order, and fills what is missing with zero.
 */
#include "platform/RectString.h"

#include <gtest/gtest.h>

#include <limits>

using platform::pointFromString;
using platform::rectFromString;
using platform::stringFromPoint;
using platform::stringFromRect;

TEST(RectString, WritesTheTextFormsWithShortestNumbers)
{
    const struct {
        QRectF rect;
        const char* text;
    } cases[] = {
        { QRectF(0, 0, 0, 0), "{{0, 0}, {0, 0}}" },
        { QRectF(208, 54.5, 1024, 768), "{{208, 54.5}, {1024, 768}}" },
        { QRectF(-1920, -32, 1920, 1080), "{{-1920, -32}, {1920, 1080}}" },
        { QRectF(0.1, 1.0 / 3.0, 2.5e-7, 1e21), "{{0.1, 0.3333333333333333}, {2.5e-07, 1e+21}}" },
        // A single-precision value keeps all the digits that tell it apart as a double.
        { QRectF(384, double(212.55002f), 1792, double(991.89996f)),
            "{{384, 212.55001831054688}, {1792, 991.8999633789062}}" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringFromRect(c.rect), QString::fromLatin1(c.text));
        EXPECT_EQ(rectFromString(stringFromRect(c.rect)), c.rect) << c.text;
    }
    EXPECT_EQ(stringFromPoint(QPointF(530, 212.5)), QStringLiteral("{530, 212.5}"));
    // Neither a negative zero nor a value that is not a number reaches the text; both are written
    // as a plain 0.
    EXPECT_EQ(stringFromPoint(QPointF(-0.0, std::numeric_limits<double>::quiet_NaN())), QStringLiteral("{0, 0}"));
}

TEST(RectString, ReadsNumbersInOrderAndGarbageAsZero)
{
    const struct {
        const char* text;
        QRectF rect;
    } cases[] = {
        { "{{1, 2}, {3, 4}}", QRectF(1, 2, 3, 4) },
        { "{{-1.5, +2}, {.5, -.25}}", QRectF(-1.5, 2, 0.5, -0.25) },
        { "1 2 3 4 5", QRectF(1, 2, 3, 4) },
        { "{{7, 8}, {9", QRectF(7, 8, 9, 0) },
        { "", QRectF() },
        { "garbage", QRectF() },
        { "{{a, -}, {., e5}}", QRectF(5, 0, 0, 0) },
        { "{{1e400, 2}, {3, 4}}", QRectF(0, 2, 3, 4) },
        { "x=10;y=20;w=1e2;h=3.", QRectF(10, 20, 100, 3) },
        { "{{nan, inf}, {1, 2}}", QRectF(1, 2, 0, 0) },
    };
    // Punctuation and words are skipped, so "e5" gives 5 and "nan, inf" take no place, which makes
    // the 1 and 2 after them x and y. An overflowing 1e400 does keep its place, as 0. A fifth
    // number is ignored.
    for (const auto& c : cases)
        EXPECT_EQ(rectFromString(QString::fromLatin1(c.text)), c.rect) << c.text;

    EXPECT_EQ(pointFromString(QStringLiteral("{530, 212.55}")), QPointF(530, 212.55));
    EXPECT_EQ(pointFromString(QStringLiteral("{12}")), QPointF(12, 0));
    EXPECT_EQ(pointFromString(QStringLiteral("nothing here")), QPointF());
    EXPECT_EQ(pointFromString(QStringLiteral("{\u00e9 3, 4}")), QPointF(3, 4));
}
