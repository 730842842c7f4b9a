/*
 * Checks IndexSet, a set of non-negative indexes kept as sorted ranges that neither touch nor
 * overlap. Most tests run a table of cases: build a set, apply one operation, then compare its
 * ranges and its count with the expected ones. A Range is a start and a length, so { 5, 2 } means
 * 5 and 6. IndexSet::NotFound is both the answer for "no such index" and the upper bound that no
 * member reaches.
 */
#include "platform/IndexSet.h"

#include <gtest/gtest.h>

#include <vector>

using platform::IndexSet;
using Range = IndexSet::Range;

namespace {

std::vector<Range> rangesOf(const IndexSet& set)
{
    return set.ranges();
}

// Lists the members one by one through the iterators, so a test can check iteration separately
// from the stored ranges.
std::vector<qint64> indexesOf(const IndexSet& set)
{
    return std::vector<qint64>(set.begin(), set.end());
}

} // namespace

TEST(IndexSetTest, EmptySetAnswersNotFound)
{
    IndexSet set;
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.firstIndex(), IndexSet::NotFound);
    EXPECT_EQ(set.lastIndex(), IndexSet::NotFound);
    EXPECT_EQ(set.indexGreaterThanIndex(3), IndexSet::NotFound);
    EXPECT_EQ(set.indexLessThanIndex(3), IndexSet::NotFound);
    EXPECT_FALSE(set.containsIndex(0));
    EXPECT_EQ(set.begin(), set.end());
}

TEST(IndexSetTest, AddingMergesTouchingAndOverlappingRanges)
{
    struct Case {
        const char* name;
        std::vector<Range> added;
        std::vector<Range> expected;
    };
    // In "bridges three", adding 1-5 to 0, 3 and 6 leaves one range, 0-6. Clipping keeps the part
    // that is valid: { -2, 4 } covers -2 to 1 and leaves 0 and 1, and at the top only the two
    // indexes below NotFound stay.
    const Case cases[] = {
        { "separate", { { 5, 2 }, { 0, 2 } }, { { 0, 2 }, { 5, 2 } } },
        { "adjacent after", { { 0, 2 }, { 2, 3 } }, { { 0, 5 } } },
        { "adjacent before", { { 4, 2 }, { 1, 3 } }, { { 1, 5 } } },
        { "overlap", { { 0, 5 }, { 3, 5 } }, { { 0, 8 } } },
        { "bridges three", { { 0, 1 }, { 3, 1 }, { 6, 1 }, { 1, 5 } }, { { 0, 7 } } },
        { "inside", { { 0, 10 }, { 3, 2 } }, { { 0, 10 } } },
        { "empty and negative ignored", { { 3, 0 }, { -5, 1 }, { 2, -1 } }, {} },
        { "clipped below zero", { { -2, 4 } }, { { 0, 2 } } },
        { "clipped at the top", { { IndexSet::NotFound - 2, 10 } }, { { IndexSet::NotFound - 2, 2 } } },
    };
    for (const Case& c : cases) {
        IndexSet set;
        for (const Range& r : c.added)
            set.addIndexesInRange(r);
        EXPECT_EQ(rangesOf(set), c.expected) << c.name;
        // The count is checked against the summed lengths, so one that counts overlapping indexes
        // twice is noticed.
        qint64 total = 0;
        for (const Range& r : c.expected)
            total += r.length;
        EXPECT_EQ(set.count(), total) << c.name;
    }
}

TEST(IndexSetTest, RemovingSplitsAndTrimsRanges)
{
    struct Case {
        const char* name;
        Range removed;
        std::vector<Range> expected;
    };
    // Start from {0-9, 20-29}.
    const Case cases[] = {
        { "middle splits", { 3, 2 }, { { 0, 3 }, { 5, 5 }, { 20, 10 } } },
        { "front", { 0, 4 }, { { 4, 6 }, { 20, 10 } } },
        { "back", { 8, 5 }, { { 0, 8 }, { 20, 10 } } },
        { "across the gap", { 5, 20 }, { { 0, 5 }, { 25, 5 } } },
        { "everything", { 0, 100 }, {} },
        { "nothing there", { 12, 4 }, { { 0, 10 }, { 20, 10 } } },
    };
    for (const Case& c : cases) {
        IndexSet set(Range { 0, 10 });
        set.addIndexesInRange({ 20, 10 });
        set.removeIndexesInRange(c.removed);
        EXPECT_EQ(rangesOf(set), c.expected) << c.name;
        // The count has to match what iteration really yields, for example 3 + 5 + 10 = 18 after
        // "middle splits".
        EXPECT_EQ(set.count(), qint64(indexesOf(set).size())) << c.name;
    }
}

TEST(IndexSetTest, QueriesAndIteration)
{
    IndexSet set { 7, 1, 2, 3, 10 };
    EXPECT_EQ(indexesOf(set), (std::vector<qint64> { 1, 2, 3, 7, 10 }));
    EXPECT_EQ(set.count(), 5);
    EXPECT_EQ(set.firstIndex(), 1);
    EXPECT_EQ(set.lastIndex(), 10);
    EXPECT_TRUE(set.containsIndex(2));
    EXPECT_FALSE(set.containsIndex(4));
    EXPECT_FALSE(set.containsIndex(-1));
    // { 1, 3 } covers 1, 2 and 3, all present. { 1, 4 } also needs 4, and one missing index is
    // enough for false.
    EXPECT_TRUE(set.containsIndexesInRange({ 1, 3 }));
    EXPECT_FALSE(set.containsIndexesInRange({ 1, 4 }));
    EXPECT_EQ(set.indexGreaterThanIndex(3), 7);
    // The index asked about need not be a member, nor even a valid index.
    EXPECT_EQ(set.indexGreaterThanIndex(-5), 1);
    EXPECT_EQ(set.indexGreaterThanIndex(10), IndexSet::NotFound);
    EXPECT_EQ(set.indexLessThanIndex(7), 3);
    EXPECT_EQ(set.indexLessThanIndex(100), 10);
    EXPECT_EQ(set.indexLessThanIndex(1), IndexSet::NotFound);

    // Removing 2 splits 1-3, and adding 4 extends what is left of it, giving 1 and 3-4.
    set.removeIndex(2);
    set.addIndex(4);
    EXPECT_EQ(indexesOf(set), (std::vector<qint64> { 1, 3, 4, 7, 10 }));
    EXPECT_EQ(set, (IndexSet { 10, 7, 4, 3, 1 }));
    EXPECT_FALSE(set == IndexSet { 1 });
    set.removeAllIndexes();
    EXPECT_TRUE(set.isEmpty());
}

TEST(IndexSetTest, ShiftFollowsThePlatformRules)
{
    struct Case {
        const char* name;
        qint64 start;
        qint64 delta;
        std::vector<Range> expected;
    };
    // Start from {2-4, 8-9}.
    const Case cases[] = {
        { "insert before all", 0, 3, { { 5, 3 }, { 11, 2 } } },
        { "insert inside a range splits it", 3, 2, { { 2, 1 }, { 5, 2 }, { 10, 2 } } },
        { "insert after all", 20, 5, { { 2, 3 }, { 8, 2 } } },
        { "delete the gap joins", 8, -3, { { 2, 5 } } },
        { "delete inside a range", 4, -1, { { 2, 2 }, { 7, 2 } } },
        { "delete across ranges", 9, -4, { { 2, 4 } } },
        { "delete from the start clamps at zero", 1, -3, { { 0, 2 }, { 5, 2 } } },
        { "zero delta", 3, 0, { { 2, 3 }, { 8, 2 } } },
    };
    for (const Case& c : cases) {
        IndexSet set(Range { 2, 3 });
        set.addIndexesInRange({ 8, 2 });
        set.shiftIndexesStartingAtIndex(c.start, c.delta);
        IndexSet expected;
        for (const Range& r : c.expected)
            expected.addIndexesInRange(r);
        EXPECT_EQ(set, expected) << c.name;
        EXPECT_EQ(set.count(), expected.count()) << c.name;
    }
}

TEST(IndexSetTest, ShiftPastTheTopDropsIndexes)
{
    IndexSet set { 1, IndexSet::NotFound - 3 };
    // The upper index would land beyond NotFound and is dropped, while 1 lies below the start and
    // stays.
    set.shiftIndexesStartingAtIndex(2, 10);
    EXPECT_EQ(set, IndexSet { 1 });
}
