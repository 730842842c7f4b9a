/*
 * Checks the viewer's pure decision functions by feeding each one a table or short list of inputs
 * and comparing the results, with the edges of every range next to the ordinary values. The repeat
 * filter for settings is the one stateful subject: its test replays timed changes on a manual
 * clock and counts the reactions. The tests share no state, so they can run in any order. A
 * failing row is identified by the input streamed into its message.
 */
#include "viewer/viewerRules.h"
#include "platform/Coalescer.h"
#include "viewer/settingsRepeatFilter.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(viewerRules, displayKindFollowsScalingOption)
{
    // Only option 3 gives kind 1. The other options from 0 to 4 give 0, and anything outside that
    // range gives -1, so callers can tell an unknown option from a known one.
    const struct {
        qint64 option;
        int kind;
    } cases[] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 1 }, { 4, 0 }, { 5, -1 }, { 99, -1 }, { -1, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ(displayKindForScalingOption(c.option), c.kind) << c.option;
}

TEST(viewerRules, keyIndexFallsBackToTheFirstPage)
{
    EXPECT_EQ(keyIndexForPathIndex(QStringLiteral("/b/p03.png"), 2), 2);
    // A path that was not found and an empty path both give page 0. The empty path wins even over
    // a usable index such as 4.
    EXPECT_EQ(keyIndexForPathIndex(QStringLiteral("/b/p03.png"), viewerNotFound), 0);
    EXPECT_EQ(keyIndexForPathIndex(QString(), 4), 0);
}

TEST(viewerRules, startPageForEachRestoreSetting)
{
    // Each call below passes key index 1 and a list of 5 pages. A recorded 3 is therefore usable,
    // while 9 falls back to 1. The button matters only for setting 2: setting 1 restores page 3
    // although firstButton is false.
    const struct {
        qint64 restore;
        qint64 recorded;
        bool firstButton;
        // An empty optional means that no page is chosen at all, which differs from falling back
        // to the key index.
        std::optional<qint64> start;
    } cases[] = {
        { 0, 3, true, 1 }, // never restores: the key index
        { 1, 3, false, 3 }, // silently
        { 1, 9, false, 1 }, // recorded page beyond the list
        { 1, viewerNotFound, false, 1 }, // no record
        { 2, 3, true, 3 }, // "Yes"
        { 2, 3, false, 1 }, // "No"
        { 2, -1, true, 1 }, // no recorded page
        { 3, 3, true, std::nullopt }, // unknown setting: no page
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startPageForRestoreHistory(c.restore, 1, c.recorded, 5, c.firstButton), c.start)
            << c.restore << " " << c.recorded;
    }
}

TEST(viewerRules, statusTexts)
{
    EXPECT_EQ(statusTextForKind(1, QStringLiteral("book.cbz")), QStringLiteral("book.cbz: Loading failed"));
    EXPECT_EQ(statusTextForKind(1), QStringLiteral("Loading failed"));
    EXPECT_EQ(statusTextForKind(4), QStringLiteral("Error was occurred"));
    // A kind without a text gives an empty string, not a generic error.
    EXPECT_TRUE(statusTextForKind(6).isEmpty());
}

// Two changes of one key within the window react once at once and once more with the burst's last
// value; a change of another key always reacts; changes a window apart each react.
TEST(settingsRepeatFilter, burstsReactOnceAndTrailOnce)
{
    // The rows place the window between 10 and 40 ms: changes 10 ms apart are merged, changes 40
    // ms apart are not. For the burst at 0, 5 and 10 ms, the first change reacts at once and the
    // other two share one trailing reaction, so the total is 2.
    const struct {
        const char* name;
        QList<QPair<qint64, QString>> changes; // (ms since start, key)
        int immediate;
        int total;
    } cases[] = {
        { "same key within the window", { { 0, "loupeZoomScale" }, { 10, "loupeZoomScale" } }, 1, 2 },
        { "long burst trails once", { { 0, "loupeZoomScale" }, { 5, "loupeZoomScale" }, { 10, "loupeZoomScale" } }, 1,
            2 },
        { "another key", { { 0, "loupeZoomScale" }, { 10, "loupeSizeWidth" } }, 2, 2 },
        { "a window apart", { { 0, "loupeZoomScale" }, { 40, "loupeZoomScale" } }, 2, 2 },
    };
    for (const auto& c : cases) {
        auto clock = std::make_shared<platform::ManualClock>();
        QStringList reactions;
        // The filter gets its time in nanoseconds and its timer from the same manual clock. With
        // two different clocks, the measured window and the trailing reaction would drift apart.
        settingsRepeatFilter filter([&](const QString& key) { reactions.append(key); },
            [clock] { return static_cast<quint64>(clock->now()) * 1'000'000ull; }, clock);
        for (const auto& [at, key] : c.changes) {
            // The table holds absolute times but advance() takes a step, so a change at 10 ms
            // after one at 5 ms moves the clock by 5.
            clock->advance(at - clock->now());
            filter.receive(key);
        }
        EXPECT_EQ(reactions.size(), c.immediate) << c.name;
        // Long enough for a pending trailing reaction to run. Rows whose changes all reacted at
        // once must not gain another one here.
        clock->advance(100);
        EXPECT_EQ(reactions.size(), c.total) << c.name;
        EXPECT_EQ(reactions.last(), c.changes.last().second) << c.name;
    }
}

TEST(viewerRules, zoomSteps)
{
    // From between two steps, the nearest step is taken if it already lies in the wanted
    // direction, otherwise its neighbour. From 0.48 the nearest is 0.5, so zooming in gives 0.5
    // and zooming out gives 0.35. With strip set, the range narrows from 0.03..24 to 0.3..1.
    const struct {
        float zoom;
        bool in;
        bool strip;
        float expected;
    } cases[] = {
        { 1.0f, true, false, 1.2f },
        { 1.0f, false, false, 0.9f },
        // 1.1 lies as near to 1 as to 1.2: the lower step is the nearest.
        { 1.1f, true, false, 1.2f },
        { 1.1f, false, false, 1.0f },
        { 0.48f, true, false, 0.5f },
        { 0.48f, false, false, 0.35f },
        { 0.03f, false, false, 0.03f },
        { 24.0f, true, false, 24.0f },
        { 100.0f, true, false, 24.0f },
        // Beyond either end the first step goes to the nearest end.
        { 100.0f, false, false, 24.0f },
        { 0.001f, true, false, 0.03f },
        { 1.0f, true, true, 1.0f },
        { 0.35f, false, true, 0.3f },
        { 0.3f, false, true, 0.3f },
        { 0.5f, true, true, 0.6f },
        // Broken factors start from actual size.
        { std::numeric_limits<float>::quiet_NaN(), true, false, 1.2f },
        { std::numeric_limits<float>::infinity(), true, false, 1.2f },
        { -std::numeric_limits<float>::infinity(), false, false, 0.9f },
        { 0.0f, true, false, 1.2f },
        { -1.0f, false, false, 0.9f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(zoomStepFrom(c.zoom, c.in, c.strip), c.expected) << c.zoom << (c.in ? " in" : " out");
}

TEST(viewerRules, nearestZoomIndex)
{
    EXPECT_EQ(getNearIndexWithZoomFactor(1.0f, zoomStepTable), 15);
    EXPECT_EQ(getNearIndexWithZoomFactor(1.1f, zoomStepTable), 15);
    EXPECT_EQ(getNearIndexWithZoomFactor(0.0f, zoomStepTable), 0);
    EXPECT_EQ(getNearIndexWithZoomFactor(1000.0f, zoomStepTable), 31);
    // An empty table and a NaN factor have no nearest entry, so the result must be checked before
    // it is used as an index.
    EXPECT_EQ(getNearIndexWithZoomFactor(1.0f, std::span<const float>()), viewerNotFound);
    EXPECT_EQ(getNearIndexWithZoomFactor(std::numeric_limits<float>::quiet_NaN(), zoomStepTable), viewerNotFound);
}

TEST(viewerRules, tolerancePercentRoundsToNearest)
{
    // Every whole percent survives the trip through the viewer's 32-bit tolerance and back.
    for (int percent = 0; percent <= 100; ++percent) {
        // Truncating would fail here: 0.29 * 100 comes out just below 29 in binary floating point
        // and would give 28.
        EXPECT_EQ(tolerancePercent(static_cast<float>(percent) / 100.0f), percent) << percent;
        EXPECT_EQ(tolerancePercent(static_cast<double>(percent) / 100.0), percent) << percent;
    }
    EXPECT_EQ(tolerancePercent(5.0), 100);
    EXPECT_EQ(tolerancePercent(-0.2), 0);
    EXPECT_EQ(clampedTolerancePercent(250), 100);
    EXPECT_EQ(clampedTolerancePercent(-1), 0);
    // NaN cannot be clamped, so the second argument replaces it.
    EXPECT_DOUBLE_EQ(clampedTolerance(std::nan(""), 0.1), 0.1);
    EXPECT_DOUBLE_EQ(clampedTolerance(2.5), 1.0);
}

TEST(viewerRules, settingRanges)
{
    for (qint64 option : { -1, 0, 3, 4, 5 })
        EXPECT_EQ(isValidScalingOption(option), option >= 0 && option <= 4) << option;
    for (qint64 order : { -1, 0, 13, 14 })
        EXPECT_EQ(isValidSortOrder(order), order >= 0 && order <= 13) << order;
    // The tags run past both ends of the accepted 152..154, which map to 2..4 by subtracting 150.
    for (int tag = 149; tag <= 155; ++tag) {
        const std::optional<quint32> interpolation = interpolationForQualityTag(tag);
        EXPECT_EQ(interpolation.has_value(), tag >= 152 && tag <= 154) << tag;
        if (interpolation)
            EXPECT_EQ(*interpolation, quint32(tag - 150));
    }
    EXPECT_EQ(numberOfSetting(QVariant(7)), 7.0);
    EXPECT_EQ(numberOfSetting(QVariant(2.5)), 2.5);
    EXPECT_EQ(numberOfSetting(QVariant(true)), 1.0);
    // QVariant itself would convert the text "3" to a number; the rule accepts only values stored
    // as numbers or booleans.
    EXPECT_FALSE(numberOfSetting(QVariant(QStringLiteral("3"))).has_value());
    EXPECT_FALSE(numberOfSetting(QVariant()).has_value());
}

TEST(viewerRules, thumbnailsScrollAfterDirectionChangeOnlyWithThePointerOffTheBar)
{
    // The bar covers y 560 to 600, so (400, 300) is off it and (400, 580) is on it. With the first
    // argument false, the pointer's place makes no difference.
    const QRectF bar(0, 560, 800, 40);
    EXPECT_TRUE(shouldScrollThumbnailsAfterDirectionChange(true, QPointF(400, 300), bar));
    EXPECT_FALSE(shouldScrollThumbnailsAfterDirectionChange(true, QPointF(400, 580), bar));
    EXPECT_FALSE(shouldScrollThumbnailsAfterDirectionChange(false, QPointF(400, 300), bar));
    // Without a bar the pointer is never over it.
    EXPECT_TRUE(shouldScrollThumbnailsAfterDirectionChange(true, QPointF(0, 0), QRectF()));
}
