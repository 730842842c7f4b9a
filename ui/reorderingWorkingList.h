#pragma once

#include <QList>

#include <unordered_map>
#include <vector>

// What a view shows while a reordering walks its steps: a copy of the origin items changed step by
// step as the view is, with hashed membership so a pass over n items costs O(n) and not O(n²).
//
// Positions are those of the first occurrence, as a plain search from the front finds them. While
// the target list holds every item once, the forward passes keep what they have placed
// (current[0..t) == target[0..t)), so the item for target position t is either at t or after it:
// locate() looks at t first and searches onward only for an item that moves. A target listing an
// item twice breaks that order; locate() then searches from the front.
template <class Item> class reorderingWorkingList {
public:
    reorderingWorkingList(const QList<Item>& origin, const QList<Item>& target)
        : m_items(origin)
    {
        // One table for both questions (shown? wanted?) keeps the cost near one hashing pass.
        m_info.reserve(size_t(origin.size() + target.size()));
        for (const Item& item : origin)
            ++m_info[item].copies;
        for (const Item& item : target) {
            bool& wanted = m_info[item].inTarget;
            m_targetIsUnique = m_targetIsUnique && !wanted;
            wanted = true;
        }
    }

    const QList<Item>& items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    const Item& at(qsizetype i) const { return m_items.at(i); }

    bool contains(const Item& item) const
    {
        const auto found = m_info.find(item);
        return found != m_info.end() && found->second.copies > 0;
    }
    bool isInTarget(const Item& item) const
    {
        const auto found = m_info.find(item);
        return found != m_info.end() && found->second.inTarget;
    }

    // The position of the item that belongs at target position t, -1 when it is not shown.
    qsizetype locate(const Item& item, qsizetype t) const
    {
        if (!contains(item))
            return -1;
        if (m_targetIsUnique) {
            if (t < m_items.size() && m_items.at(t) == item)
                return t;
            for (qsizetype i = t + 1; i < m_items.size(); ++i) {
                if (m_items.at(i) == item)
                    return i;
            }
        }
        return m_items.indexOf(item);
    }

    void insert(qsizetype at, const Item& item)
    {
        m_items.insert(at, item);
        ++m_info[item].copies;
    }
    void move(qsizetype from, qsizetype to) { m_items.move(from, to); }
    void removeAt(qsizetype at)
    {
        const auto found = m_info.find(m_items.at(at));
        if (found != m_info.end())
            --found->second.copies;
        m_items.removeAt(at);
    }
    // Removes many positions at once (each as it was before the removal).
    template <class Indexes> void removePositions(const Indexes& positions)
    {
        std::vector<bool> drop(size_t(m_items.size()), false);
        for (const auto position : positions) {
            if (position >= 0 && position < m_items.size())
                drop[size_t(position)] = true;
        }
        QList<Item> kept;
        kept.reserve(m_items.size());
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (!drop[size_t(i)])
                kept.append(m_items.at(i));
        }
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (drop[size_t(i)])
                --m_info[m_items.at(i)].copies;
        }
        m_items = std::move(kept);
    }

    // The first position in `list` of each of `wanted` (absent when it is not there): one pass over
    // the list, hashing only the few wanted items.
    static std::unordered_map<Item, qsizetype> firstPositions(const QList<Item>& wanted, const QList<Item>& list)
    {
        std::unordered_map<Item, qsizetype> positions;
        positions.reserve(size_t(wanted.size()));
        for (const Item& item : wanted)
            positions.emplace(item, -1);
        qsizetype unfound = qsizetype(positions.size());
        for (qsizetype i = 0; i < list.size() && unfound > 0; ++i) {
            const auto found = positions.find(list.at(i));
            if (found != positions.end() && found->second < 0) {
                found->second = i;
                --unfound;
            }
        }
        for (auto it = positions.begin(); it != positions.end();) {
            if (it->second < 0)
                it = positions.erase(it);
            else
                ++it;
        }
        return positions;
    }

private:
    struct itemInfo {
        // How many times the item is shown now (an origin may list an item twice).
        qsizetype copies = 0;
        bool inTarget = false;
    };

    QList<Item> m_items;
    std::unordered_map<Item, itemInfo> m_info;
    bool m_targetIsUnique = true;
};
