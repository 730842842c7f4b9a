// The reading-progress indicator: the record-to-progress rule, its geometry and drawing, and the
// spinning fins' animation on a stepped clock.

#include "browser/content/tavoSpinningProgressIndicator.h"
#include "locations/defaultHistoryItem.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Page indexes count from zero, so index 4 of 10 pages comes out as value 5 in the tests below.
// The record is unread unless told otherwise, which makes its colour depend on the category.
std::shared_ptr<defaultHistoryItem> spinningTestRecord(qint64 total, qint64 index, bool spread, bool read = false)
{
    auto record = std::make_shared<defaultHistoryItem>();
    record->setTotalPageNumber(total);
    record->setCurrentIndex(index);
    record->setIsSpread(spread);
    record->setWasRead(read);
    return record;
}

// QColor keeps its RGB channels as 16-bit integers, so 0.561 does not come back exactly and the
// check allows 1e-4. Alpha is fixed at 1, so a translucent colour fails even when its red, green
// and blue match.
void expectSpinningColor(const QColor& color, float r, float g, float b)
{
    EXPECT_NEAR(color.redF(), r, 1e-4);
    EXPECT_NEAR(color.greenF(), g, 1e-4);
    EXPECT_NEAR(color.blueF(), b, 1e-4);
    EXPECT_NEAR(color.alphaF(), 1.0, 1e-4);
}

// Colour distance in 0-255 units.
int spinningColorDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(spinningProgressIndicator, calibratedColorTakesFourComponents)
{
    const float values[4] = { 0.2f, 0.561f, 0.988f, 0.5f };
    const QColor color = calibratedRGBColorWithValues(values);
    EXPECT_NEAR(color.redF(), 0.2, 1e-4);
    EXPECT_NEAR(color.greenF(), 0.561, 1e-4);
    EXPECT_NEAR(color.blueF(), 0.988, 1e-4);
    EXPECT_NEAR(color.alphaF(), 0.5, 1e-4);
}

TEST(spinningProgressIndicator, valueTable)
{
    struct Case {
        qint64 total, index;
        bool spread;
        bool hasPages;
        double value, maxValue;
    };
    // 2^33 does not fit in 32 bits and would be cut to 0 by a 32-bit integer; the rows with it
    // require 64-bit arithmetic up to the final double, which holds 2^33 exactly.
    const qint64 huge = qint64(1) << 33;
    // Index 8 of 10 gives 9 as a single page and 10 as a spread, while index 7 of 9 stays at 8
    // even as a spread. Results stay between 0 and the total: index 12 gives 10 and -5 gives 0.
    // The largest qint64 index also has to give 10, although adding 1 to it directly would
    // overflow.
    const Case cases[] = {
        { 10, 0, false, true, 1, 10 },
        { 10, 8, true, true, 10, 10 }, // the last spread shows both last pages
        { 10, 8, false, true, 9, 10 },
        { 9, 7, true, true, 8, 9 }, // odd totals are not rounded up
        { 10, 12, false, true, 10, 10 },
        { 10, 10, true, true, 10, 10 },
        { 10, 9, false, true, 10, 10 },
        { 2, 0, true, true, 2, 2 },
        { 1, 0, false, true, 1, 1 },
        // Damaged records: a mark within its bounds, or none.
        { 10, -5, false, true, 0, 10 },
        { 10, -1, false, true, 0, 10 },
        { 10, std::numeric_limits<qint64>::max(), false, true, 10, 10 },
        { 10, std::numeric_limits<qint64>::min(), false, true, 0, 10 },
        { huge, 1000, false, true, 1001, double(huge) },
        { huge, huge - 1, true, true, double(huge), double(huge) },
        { -10, 3, false, false, 0, 0 },
        { 0, 3, false, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " pages at " << c.index << (c.spread ? " spread" : ""));
        const readingProgress progress
            = readingProgressOf(spinningTestRecord(c.total, c.index, c.spread), readingProgressListCategory);
        EXPECT_EQ(progress.hasPages, c.hasPages);
        if (c.hasPages) {
            EXPECT_EQ(progress.value, c.value);
            EXPECT_EQ(progress.maxValue, c.maxValue);
        }
    }
    EXPECT_FALSE(readingProgressOf(std::shared_ptr<defaultHistoryItem>(), 1).hasPages);
}

TEST(spinningProgressIndicator, colourTable)
{
    struct Case {
        bool read;
        int category;
        bool set;
        float r, g, b;
    };
    // Being read outranks the category, which is why the first three rows share one blue. For an
    // unread book the category decides: 0 gives the darker grey, 1 the lighter one, and 2 or -1
    // leaves the colour unset.
    const Case cases[] = {
        { true, 0, true, 0.2f, 0.561f, 0.988f },
        { true, 1, true, 0.2f, 0.561f, 0.988f },
        { true, 2, true, 0.2f, 0.561f, 0.988f },
        { false, 0, true, 0.6f, 0.6f, 0.6f },
        { false, 1, true, 0.9f, 0.9f, 0.9f },
        { false, 2, false, 0, 0, 0 },
        { false, -1, false, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.read ? "read" : "unread") << " in category " << c.category);
        const readingProgress progress = readingProgressOf(spinningTestRecord(10, 2, false, c.read), c.category);
        // An ASSERT, because the colour is dereferenced below and an empty optional must not be.
        ASSERT_EQ(progress.color.has_value(), c.set);
        if (c.set)
            expectSpinningColor(*progress.color, c.r, c.g, c.b);
    }
    // No record is an unread book of 0 pages.
    const readingProgress none = readingProgressOf(std::shared_ptr<defaultHistoryItem>(), 0);
    ASSERT_TRUE(none.color.has_value());
    expectSpinningColor(*none.color, 0.6f, 0.6f, 0.6f);
}

TEST(spinningProgressIndicator, updateHistoryItemSetsValueMaximumAndColour)
{
    tavoSpinningProgressIndicator indicator;
    ASSERT_TRUE(indicator.isIndeterminate());
    indicator.updateHistoryItem(spinningTestRecord(10, 4, false, true), readingProgressListCategory);
    EXPECT_FALSE(indicator.isIndeterminate());
    EXPECT_EQ(indicator.currentValue(), 5);
    EXPECT_EQ(indicator.maxValue(), 10);
    expectSpinningColor(indicator.color(), 0.2f, 0.561f, 0.988f);

    // 0 pages: only the colour changes.
    indicator.updateHistoryItem(spinningTestRecord(0, 7, false, false), readingProgressGridCategory);
    EXPECT_EQ(indicator.currentValue(), 5);
    EXPECT_EQ(indicator.maxValue(), 10);
    expectSpinningColor(indicator.color(), 0.6f, 0.6f, 0.6f);

    // Another view category leaves an unread book's colour alone.
    indicator.updateHistoryItem(spinningTestRecord(20, 1, false, false), 2);
    EXPECT_EQ(indicator.currentValue(), 2);
    EXPECT_EQ(indicator.maxValue(), 20);
    expectSpinningColor(indicator.color(), 0.6f, 0.6f, 0.6f);

    // A null record counts as an unread book without pages, so the value 2 stays and the colour
    // becomes the list category's light grey.
    indicator.updateHistoryItem(nullptr, readingProgressListCategory);
    EXPECT_EQ(indicator.currentValue(), 2);
    expectSpinningColor(indicator.color(), 0.9f, 0.9f, 0.9f);
}

// The state before a record or a start. The fins already carry graded strengths: fin 0 is at 1,
// fin 1 at 0.85 and fin 11 at about 0.167, just above the 0.15 floor that the steps apply.
TEST(spinningProgressIndicator, defaults)
{
    tavoSpinningProgressIndicator indicator;
    EXPECT_TRUE(indicator.isIndeterminate());
    EXPECT_TRUE(indicator.isDisplayedWhenStopped());
    EXPECT_TRUE(indicator.usesThreadedAnimation());
    EXPECT_FALSE(indicator.drawsBackground());
    EXPECT_FALSE(indicator.isAnimating());
    EXPECT_EQ(indicator.currentValue(), 0);
    EXPECT_EQ(indicator.maxValue(), 100);
    EXPECT_EQ(indicator.color(), QColor(Qt::black));
    EXPECT_EQ(indicator.backgroundColor().alpha(), 0);
    // Fin i starts at 0.85^i of the colour's strength.
    for (int i = 0; i < tavoSpinningProgressIndicator::finCount; ++i)
        EXPECT_NEAR(indicator.finColors()[size_t(i)].alphaF(), std::pow(0.85, i), 1e-3) << i;
}

TEST(spinningProgressIndicator, geometryOfTwentyByThirty)
{
    // The shorter side, 20, sets the size. The radius is (20 - 1.2) / 2.1 = 8.952, so the circle
    // of about 17.9 px and its line fit into those 20 px.
    const readingProgressGeometry geometry = readingProgressGeometryOf(QSizeF(20, 30));
    EXPECT_DOUBLE_EQ(geometry.side, 20);
    EXPECT_NEAR(geometry.lineWidth, 1.2, 1e-12);
    EXPECT_NEAR(geometry.radius, (20 - 1.2) / 2.1, 1e-12);
    EXPECT_NEAR(geometry.radius, 8.95, 0.01);

    const readingProgressGeometry empty = readingProgressGeometryOf(QSizeF(0, 30));
    EXPECT_EQ(empty.radius, 0);
}

TEST(spinningProgressIndicator, pieFillsClockwiseFromTheTop)
{
    // Half of the pie: the right half is filled, the left half inside the ring is not.
    tavoSpinningProgressIndicator indicator;
    indicator.resize(20, 30);
    indicator.updateHistoryItem(spinningTestRecord(10, 4, false, true), readingProgressListCategory);
    const QImage grabbed = indicator.grab().toImage();
    const float blueValues[4] = { 0.2f, 0.561f, 0.988f, 1.0f };
    const QColor blue = calibratedRGBColorWithValues(blueValues);
    // 5 of 10 sweeps 180 degrees clockwise from the top. The samples at (14, 15) and (13, 19) lie
    // in the filled half and (6, 15) in the empty one; at 4 to 5 px from the centre they are well
    // inside the 8.95 px radius, so the ring's line does not touch them.
    const QPointF centre(10, 15);
    EXPECT_LE(spinningColorDistance(grabbed.pixelColor((centre + QPointF(4, 0)).toPoint()), blue), 6);
    EXPECT_LE(spinningColorDistance(grabbed.pixelColor((centre + QPointF(3, 4)).toPoint()), blue), 6);
    EXPECT_GT(spinningColorDistance(grabbed.pixelColor((centre + QPointF(-4, 0)).toPoint()), blue), 100);

    // The widget and the free function paint the same pixels.
    QImage drawn(grabbed.size(), grabbed.format());
    drawn.setDevicePixelRatio(grabbed.devicePixelRatio());
    drawn.fill(indicator.palette().color(QPalette::Window));
    {
        QPainter painter(&drawn);
        drawReadingProgress(painter, QRectF(0, 0, 20, 30), 5, 10, indicator.color());
    }
    EXPECT_EQ(drawn, grabbed);
}

TEST(spinningProgressIndicator, damagedValuesDrawWithinTheRing)
{
    struct Case {
        double value, maxValue;
        bool filledRight, filledLowerLeft;
    };
    // A negative value, a maximum that is not positive, or NaN leaves the ring empty. A value
    // beyond the maximum fills the circle, as 25 of 10 does, and 4e9 of 8e9 fills half although
    // neither number fits in a signed 32-bit integer.
    const Case cases[] = {
        { -4, 10, false, false },
        { 0, 0, false, false },
        { 5, -10, false, false },
        { 25, 10, true, true },
        { std::nan(""), 10, false, false },
        { 1, std::numeric_limits<double>::infinity(), false, false },
        { 4e9, 8e9, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.maxValue);
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            drawReadingProgress(painter, QRectF(0, 0, 20, 20), c.value, c.maxValue, Qt::black);
        }
        // (14, 10) is 4 px right of the centre; (6, 14) is 4 px left of it and 4 px below. Half a
        // pie covers the first alone, a full one covers both, and the ring passes outside both.
        EXPECT_EQ(image.pixelColor(14, 10) == QColor(Qt::black), c.filledRight);
        EXPECT_EQ(image.pixelColor(6, 14) == QColor(Qt::black), c.filledLowerLeft);
    }
}

TEST(spinningProgressIndicator, startAnimationIsIgnoredWhenDeterminate)
{
    // The indicator has a window as its parent, so a missing timer can be put down to the
    // determinate state that setCurrentValue() switched on, not to a missing window.
    QWidget window;
    auto* indicator = new tavoSpinningProgressIndicator(&window);
    indicator->setCurrentValue(3);
    ASSERT_FALSE(indicator->isIndeterminate());
    indicator->startAnimation();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(indicator->animationTimerIsActive());
}

TEST(spinningProgressIndicator, stepsMoveTheBrightestFin)
{
    QWidget window;
    auto* indicator = new tavoSpinningProgressIndicator(&window);
    indicator->startAnimation();
    ASSERT_TRUE(indicator->isAnimating());
    EXPECT_TRUE(indicator->animationTimerIsActive());
    EXPECT_EQ(indicator->currentPosition(), 0);
    // Steps are called directly instead of waiting for the timer. The position wraps to 0 at the
    // twelfth step, and the thirteenth leaves it at 1.
    for (int step = 1; step <= 13; ++step) {
        indicator->updateFrameFromTimer();
        EXPECT_EQ(indicator->currentPosition(), step % 12);
    }
    // After a step at position p, fin i holds 0.85^((p + i) mod 12), never below 0.15.
    const int position = 12; // the last step ran at position 0
    // A step colours the fins for the position it starts from, so the thirteenth coloured them for
    // position 0: fin 0 is at 1 and fin 11 at about 0.167.
    for (int i = 0; i < 12; ++i) {
        const double expected = std::max(0.15, std::pow(0.85, (position + i) % 12));
        EXPECT_NEAR(indicator->finColors()[size_t(i)].alphaF(), expected, 1e-3) << i;
    }
    // Starting again while it runs changes nothing.
    indicator->startAnimation();
    EXPECT_EQ(indicator->currentPosition(), 1);
}

TEST(spinningProgressIndicator, fadeOutEndsTheAnimationAndHidesOnTheSteppedClock)
{
    // The clock lambda refers to this variable, which is declared before the window so that it
    // outlives the indicator the window deletes.
    qint64 now = 1000;
    QWidget window;
    auto* indicator = new tavoSpinningProgressIndicator(&window);
    indicator->setClock([&now] { return now; });
    // Not animating yet, so the indicator hides at once; starting shows it again. isHidden() reads
    // the widget's own flag, which matters because the window is not shown here.
    indicator->setDisplayedWhenStopped(false);
    EXPECT_TRUE(indicator->isHidden());
    indicator->startAnimation();
    EXPECT_FALSE(indicator->isHidden());
    indicator->updateFrameFromTimer();
    indicator->updateFrameFromTimer();
    ASSERT_EQ(indicator->currentPosition(), 2);

    // Stopping starts the fade and leaves it to later steps to finish, so isAnimating() stays true
    // until a step finds more than 700 ms gone.
    indicator->stopAnimation();
    EXPECT_TRUE(indicator->isFadingOut());
    now += 350;
    indicator->updateFrameFromTimer();
    // Halfway: the fins at 0.35 of their strength, the position holds still.
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->currentPosition(), 2);
    // Fin 0 has 0.85^2 = 0.7225 at position 2, and times 0.35 that is about 0.253. Fin 10 is the
    // brightest there, since (2 + 10) mod 12 is 0.
    EXPECT_NEAR(indicator->finColors()[0].alphaF(), std::pow(0.85, 2) * 0.35, 1e-3);
    EXPECT_NEAR(indicator->finColors()[10].alphaF(), 1.0 * 0.35, 1e-3);

    now += 350;
    indicator->updateFrameFromTimer();
    EXPECT_TRUE(indicator->isAnimating()); // exactly 0.7 s is not past the fade
    now += 1;
    indicator->updateFrameFromTimer();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(indicator->isFadingOut());
    EXPECT_FALSE(indicator->animationTimerIsActive());
    EXPECT_TRUE(indicator->isHidden());

    // A start during a fade begins afresh.
    indicator->startAnimation();
    indicator->stopAnimation();
    indicator->startAnimation();
    EXPECT_FALSE(indicator->isFadingOut());
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->currentPosition(), 0);
}

TEST(spinningProgressIndicator, turningDeterminateFadesTheFinsOut)
{
    qint64 now = 0;
    QWidget window;
    auto* indicator = new tavoSpinningProgressIndicator(&window);
    indicator->setClock([&now] { return now; });
    indicator->startAnimation();
    indicator->setIsIndeterminate(false);
    EXPECT_TRUE(indicator->isFadingOut());
    now = 800;
    indicator->updateFrameFromTimer();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(indicator->isHidden()); // displayed when stopped
}

TEST(spinningProgressIndicator, animatesOnlyInAWindow)
{
    tavoSpinningProgressIndicator* indicator = new tavoSpinningProgressIndicator;
    std::unique_ptr<tavoSpinningProgressIndicator> owner(indicator);
    indicator->startAnimation();
    // Without a window the start is remembered but no timer runs; gaining a window starts the
    // timer, and losing it ends the animation altogether.
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_FALSE(indicator->animationTimerIsActive());

    QWidget window;
    indicator->setParent(&window);
    EXPECT_TRUE(indicator->animationTimerIsActive());
    indicator->setParent(nullptr);
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(indicator->animationTimerIsActive());

    // Switching the threaded setting while animating restarts in the same (GUI-thread) pacing.
    indicator->setParent(&window);
    indicator->startAnimation();
    indicator->setUsesThreadedAnimation(false);
    EXPECT_FALSE(indicator->usesThreadedAnimation());
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_FALSE(indicator->isFadingOut());
    EXPECT_TRUE(indicator->animationTimerIsActive());
    // The window is destroyed before `owner`; an indicator left in it as a child would be deleted
    // twice.
    indicator->setParent(nullptr);

    // A view without a parent is in a window while it is shown as one.
    indicator->startAnimation();
    EXPECT_FALSE(indicator->animationTimerIsActive());
    indicator->show();
    EXPECT_TRUE(indicator->animationTimerIsActive());
    indicator->hide();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(indicator->animationTimerIsActive());
}

TEST(spinningProgressIndicator, stoppedFinsDrawFaintlyAndSpinningFinsFromTheTop)
{
    tavoSpinningProgressIndicator indicator;
    indicator.resize(64, 64);
    indicator.setDrawsBackground(true);
    indicator.setBackgroundColor(Qt::white);
    const QImage stopped = indicator.grab().toImage();
    // The top fin runs from 0.234 s to 0.422 s above the centre: about 17 px above it at 64 px.
    const QColor top = stopped.pixelColor(32, 32 - 21);
    EXPECT_NEAR(top.redF(), 0.85, 0.03); // black at 0.15 over white
    EXPECT_EQ(stopped.pixelColor(32, 32), QColor(Qt::white));
}
