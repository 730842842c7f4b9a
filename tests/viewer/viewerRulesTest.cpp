#include "viewer/viewerRules.h"
#include "platform/Coalescer.h"
#include "viewer/settingsRepeatFilter.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(viewerRules, displayKindFollowsScalingOption)
{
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
    EXPECT_EQ(keyIndexForPathIndex(QStringLiteral("/b/p03.png"), viewerNotFound), 0);
    EXPECT_EQ(keyIndexForPathIndex(QString(), 4), 0);
}

TEST(viewerRules, startPageForEachRestoreSetting)
{
    const struct {
        qint64 restore;
        qint64 recorded;
        bool firstButton;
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
    EXPECT_TRUE(statusTextForKind(6).isEmpty());
}

// Two changes of one key within the window react once at once and once more with the burst's last
// value; a change of another key always reacts; changes a window apart each react.
TEST(settingsRepeatFilter, burstsReactOnceAndTrailOnce)
{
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
        settingsRepeatFilter filter([&](const QString& key) { reactions.append(key); },
            [clock] { return static_cast<quint64>(clock->now()) * 1'000'000ull; }, clock);
        for (const auto& [at, key] : c.changes) {
            clock->advance(at - clock->now());
            filter.receive(key);
        }
        EXPECT_EQ(reactions.size(), c.immediate) << c.name;
        clock->advance(100);
        EXPECT_EQ(reactions.size(), c.total) << c.name;
        EXPECT_EQ(reactions.last(), c.changes.last().second) << c.name;
    }
}
