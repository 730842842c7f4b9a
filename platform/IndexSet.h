#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

namespace platform {

// A sorted set of non-negative integers kept as disjoint, non-adjacent ranges, so that long runs of
// selected pages or rows cost one entry each.
class IndexSet {
public:
    // Answered by the queries when there is no such index; also the exclusive upper bound of indexes.
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    struct Range {
        qint64 location = 0;
        qint64 length = 0;
        qint64 end() const { return location + length; }
        bool operator==(const Range&) const = default;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = qint64;
        using difference_type = qint64;
        using pointer = const qint64*;
        using reference = qint64;

        const_iterator() = default;
        qint64 operator*() const { return m_value; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const
        {
            return m_range == other.m_range && (m_range == m_end || m_value == other.m_value);
        }

    private:
        friend class IndexSet;
        using RangeIt = std::vector<Range>::const_iterator;
        const_iterator(RangeIt range, RangeIt end);
        RangeIt m_range {};
        RangeIt m_end {};
        qint64 m_value = 0;
    };

    IndexSet() = default;
    explicit IndexSet(qint64 index);
    explicit IndexSet(Range range);
    IndexSet(std::initializer_list<qint64> indexes);

    // Negative indexes and empty ranges are ignored; ranges are clipped below NotFound.
    void addIndex(qint64 index);
    void addIndexesInRange(Range range);
    void addIndexes(const IndexSet& other);
    void removeIndex(qint64 index);
    void removeIndexesInRange(Range range);
    void removeIndexes(const IndexSet& other);
    void removeAllIndexes();

    bool containsIndex(qint64 index) const;
    bool containsIndexesInRange(Range range) const;
    qint64 count() const { return m_count; }
    bool isEmpty() const { return m_ranges.empty(); }
    qint64 firstIndex() const;
    qint64 lastIndex() const;
    qint64 indexGreaterThanIndex(qint64 index) const;
    qint64 indexLessThanIndex(qint64 index) const;
    const std::vector<Range>& ranges() const { return m_ranges; }

    // A positive delta moves every index >= index up by delta (splitting a range that spans index);
    // a negative delta removes the |delta| indexes just below index and moves the rest down, treating
    // index as at least |delta| so nothing goes below zero. Indexes pushed past NotFound are dropped.
    void shiftIndexesStartingAtIndex(qint64 index, qint64 delta);

    const_iterator begin() const { return const_iterator(m_ranges.begin(), m_ranges.end()); }
    const_iterator end() const { return const_iterator(m_ranges.end(), m_ranges.end()); }

    bool operator==(const IndexSet& other) const { return m_ranges == other.m_ranges; }

private:
    std::vector<Range> m_ranges;
    qint64 m_count = 0;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::IndexSet)
