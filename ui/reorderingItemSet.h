#pragma once

#include <QList>

#include <functional>
#include <optional>

// One change of a list or grid: the items shown now, the items to show and the items whose cells
// must be redrawn. A missing list (nullopt) is not an empty one: the views skip the passes that
// need it. Items are compared as handles (the same record), never by content.
template <class Item> struct reorderingItemSet {
    std::optional<QList<Item>> originItems;
    std::optional<QList<Item>> targetItems;
    std::optional<QList<Item>> reloadItems;
};

// Called with finished false before every single step (the receiver may set *stop to end the set
// there) and with finished true once a set is done. The second value repeats finished; the third
// is always false.
using reorderingHandler = std::function<void(bool finished, bool animated, bool enumerationStop, bool* stop)>;
