/*
 * Keeps a set of non-negative integers as a sorted vector of ranges, with a running count of the
 * indexes in them. Every change goes through adding or removing a range, which clips its input,
 * finds the first affected range by binary search and replaces the affected stretch. Stored ranges
 * are never empty and never overlap or touch, and the lookups rely on this. Shifting empties the
 * set and rebuilds it by adding the moved ranges again, so merging and clipping apply there too.
 */
#include "platform/IndexSet.h"

#include <algorithm>

namespace platform {

namespace {

using Range = IndexSet::Range;

// The range clipped to [0, NotFound); empty when nothing of it is valid.
Range clipped(Range range)
{
    // A range from -2 with length 5 becomes 0 with length 3. The end is compared by subtraction
    // because adding the length to a large location could overflow.
    if (range.length <= 0 || range.location >= IndexSet::NotFound)
        return {};
    qint64 location = std::max<qint64>(range.location, 0);
    qint64 end = range.location > IndexSet::NotFound - range.length ? IndexSet::NotFound : range.end();
    if (end <= location)
        return {};
    return { location, end - location };
}

} // namespace

IndexSet::const_iterator::const_iterator(RangeIt range, RangeIt end)
    : m_range(range)
    , m_end(end)
    , m_value(range != end ? range->location : 0)
{ }

IndexSet::const_iterator& IndexSet::const_iterator::operator++()
{
    if (m_range == m_end)
        return *this;
    // Stepping past the last range sets the value back to 0, the state in which the constructor
    // leaves an end iterator.
    if (++m_value >= m_range->end()) {
        ++m_range;
        m_value = m_range != m_end ? m_range->location : 0;
    }
    return *this;
}

IndexSet::IndexSet(qint64 index)
{
    addIndex(index);
}

IndexSet::IndexSet(Range range)
{
    addIndexesInRange(range);
}

IndexSet::IndexSet(std::initializer_list<qint64> indexes)
{
    for (qint64 index : indexes)
        addIndex(index);
}

void IndexSet::addIndex(qint64 index)
{
    addIndexesInRange({ index, 1 });
}

void IndexSet::addIndexesInRange(Range range)
{
    range = clipped(range);
    if (range.length == 0)
        return;
    // Every range that overlaps or touches the new one merges into it.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), range.location,
        [](const Range& r, qint64 location) { return r.end() < location; });
    auto last = first;
    qint64 location = range.location;
    qint64 end = range.end();
    // Adding 3..4 to 0..2 and 5..6 takes in both neighbours and leaves 0..6; the count drops by 3
    // and 2, then grows by 7.
    while (last != m_ranges.end() && last->location <= end) {
        location = std::min(location, last->location);
        end = std::max(end, last->end());
        m_count -= last->length;
        ++last;
    }
    first = m_ranges.erase(first, last);
    m_ranges.insert(first, Range { location, end - location });
    m_count += end - location;
}

void IndexSet::addIndexes(const IndexSet& other)
{
    for (const Range& range : other.m_ranges)
        addIndexesInRange(range);
}

void IndexSet::removeIndex(qint64 index)
{
    removeIndexesInRange({ index, 1 });
}

void IndexSet::removeIndexesInRange(Range range)
{
    range = clipped(range);
    if (range.length == 0)
        return;
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), range.location,
        [](const Range& r, qint64 location) { return r.end() <= location; });
    // Holds what survives of the ranges hit, in ascending order. Removing 3..4 from 0..9 keeps
    // 0..2 and 5..9, so the count goes from 10 to 0 and back up to 8.
    std::vector<Range> kept;
    auto last = first;
    while (last != m_ranges.end() && last->location < range.end()) {
        if (last->location < range.location)
            kept.push_back({ last->location, range.location - last->location });
        if (last->end() > range.end())
            kept.push_back({ range.end(), last->end() - range.end() });
        m_count -= last->length;
        ++last;
    }
    for (const Range& r : kept)
        m_count += r.length;
    first = m_ranges.erase(first, last);
    m_ranges.insert(first, kept.begin(), kept.end());
}

void IndexSet::removeIndexes(const IndexSet& other)
{
    for (const Range& range : other.m_ranges)
        removeIndexesInRange(range);
}

void IndexSet::removeAllIndexes()
{
    m_ranges.clear();
    m_count = 0;
}

bool IndexSet::containsIndex(qint64 index) const
{
    return containsIndexesInRange({ index, 1 });
}

bool IndexSet::containsIndexesInRange(Range range) const
{
    if (range.length <= 0 || range.location < 0 || range.location > NotFound - range.length)
        return false;
    // Only the last range starting at or before the location can hold it. As touching ranges are
    // always merged, a run of indexes lies within one range or is not wholly present.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), range.location,
        [](qint64 location, const Range& r) { return location < r.location; });
    if (it == m_ranges.begin())
        return false;
    --it;
    return it->location <= range.location && range.end() <= it->end();
}

qint64 IndexSet::firstIndex() const
{
    return m_ranges.empty() ? NotFound : m_ranges.front().location;
}

qint64 IndexSet::lastIndex() const
{
    return m_ranges.empty() ? NotFound : m_ranges.back().end() - 1;
}

qint64 IndexSet::indexGreaterThanIndex(qint64 index) const
{
    if (index >= NotFound - 1)
        return NotFound;
    qint64 wanted = std::max<qint64>(index + 1, 0);
    // Finds the first range ending after the wanted index. With 2..4 and 8..9, the index after 2
    // is 3, inside the range, and the one after 4 is 8, the start of the next.
    auto it = std::lower_bound(
        m_ranges.begin(), m_ranges.end(), wanted, [](const Range& r, qint64 value) { return r.end() <= value; });
    if (it == m_ranges.end())
        return NotFound;
    return std::max(it->location, wanted);
}

qint64 IndexSet::indexLessThanIndex(qint64 index) const
{
    if (index <= 0)
        return NotFound;
    qint64 wanted = index - 1;
    // Finds the last range starting at or before the wanted index. With 2..4 and 8..9, the index
    // before 8 is 4, as 7 lies in the gap.
    auto it = std::upper_bound(
        m_ranges.begin(), m_ranges.end(), wanted, [](qint64 value, const Range& r) { return value < r.location; });
    if (it == m_ranges.begin())
        return NotFound;
    --it;
    return std::min(it->end() - 1, wanted);
}

// A positive delta opens a gap at index; a negative one moves the indexes from there down over
// those just below, which are lost. With 0..9 and index 5, a delta of 2 gives 0..4 and 7..11, and
// a delta of -2 gives 0..7.
void IndexSet::shiftIndexesStartingAtIndex(qint64 index, qint64 delta)
{
    if (delta == 0 || index >= NotFound)
        return;
    index = std::max<qint64>(index, 0);
    std::vector<Range> old;
    old.swap(m_ranges);
    m_count = 0;
    if (delta > 0) {
        for (const Range& r : old) {
            if (r.end() <= index) {
                addIndexesInRange(r);
            } else if (r.location >= index) {
                // A start that would pass NotFound is set to NotFound, which clipping then drops;
                // a range that only partly passes it is cut off there.
                addIndexesInRange({ r.location > NotFound - delta ? NotFound : r.location + delta, r.length });
            } else {
                addIndexesInRange({ r.location, index - r.location });
                addIndexesInRange({ index > NotFound - delta ? NotFound : index + delta, r.end() - index });
            }
        }
        return;
    }
    // delta is negative here; -NotFound - 1 would not negate, and no index is that far anyway.
    const qint64 amount = delta == std::numeric_limits<qint64>::min() ? NotFound : -delta;
    // Indexes below amount would become negative, so the moved part starts no lower than that.
    // With index 1 and delta -3, 0..2 are dropped and 3 becomes 0.
    const qint64 from = std::max(index, amount);
    const qint64 removedStart = from - amount;
    for (const Range& r : old) {
        // Below the removed stretch: unchanged; inside it: gone; at or after from: moved down.
        addIndexesInRange({ r.location, std::min(r.end(), removedStart) - r.location });
        qint64 keptStart = std::max(r.location, from);
        if (keptStart < r.end())
            addIndexesInRange({ keptStart - amount, r.end() - keptStart });
    }
}

} // namespace platform
