/*
 * Translates between bare item numbers and grid index paths; both collection types share one
 * template for the way back, so they cannot drift apart.
 */
#include "ui/indexPathConversions.h"

QSet<IndexPath> indexPathConversions::convertIndexPathsFromIndexes(const platform::IndexSet& indexes)
{
    QSet<IndexPath> paths;
    paths.reserve(indexes.count());
    for (qint64 index : indexes)
        paths.insert(IndexPath { index, 0 });
    return paths;
}

namespace {
// Paths that differ only in section fall together: items 3 of sections 0 and 1 give the single
// number 3.
template <class Paths> platform::IndexSet itemNumbersOf(const Paths& indexPaths)
{
    platform::IndexSet indexes;
    for (const IndexPath& path : indexPaths)
        indexes.addIndex(path.item);
    return indexes;
}
} // namespace

platform::IndexSet indexPathConversions::convertFromIndexPaths(const QSet<IndexPath>& indexPaths)
{
    return itemNumbersOf(indexPaths);
}

platform::IndexSet indexPathConversions::convertFromIndexPaths(const QList<IndexPath>& indexPaths)
{
    return itemNumbersOf(indexPaths);
}
