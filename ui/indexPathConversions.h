#pragma once

#include "platform/IndexSet.h"
#include "ui/IndexPath.h"

#include <QList>
#include <QSet>

// Conversions between the item numbers the list view and the page model exchange (index sets) and
// the index paths of the single-section grids.
class indexPathConversions {
public:
    // One path (index, section 0) per index; an empty set gives an empty set.
    static QSet<IndexPath> convertIndexPathsFromIndexes(const platform::IndexSet& indexes);
    // The paths' item numbers, sections ignored; an empty collection gives an empty set.
    static platform::IndexSet convertFromIndexPaths(const QSet<IndexPath>& indexPaths);
    static platform::IndexSet convertFromIndexPaths(const QList<IndexPath>& indexPaths);
};
