#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <functional>

// An item of a collection view: the item number inside its section. The program's grids have one
// section, so section is 0 wherever they build one.
struct IndexPath {
    qint64 item = 0;
    qint64 section = 0;

    bool operator==(const IndexPath&) const = default;
    // Item first, so the lowest path of a set is the one with the smallest item number.
    bool operator<(const IndexPath& other) const
    {
        return item != other.item ? item < other.item : section < other.section;
    }
};

inline size_t qHash(const IndexPath& path, size_t seed = 0) noexcept
{
    return qHashMulti(seed, path.item, path.section);
}

template <> struct std::hash<IndexPath> {
    size_t operator()(const IndexPath& path) const noexcept { return qHash(path); }
};
