#pragma once

#include "ui/listReorderingView.h"
#include "ui/reorderingItemSet.h"
#include "ui/reorderingWorkingList.h"

// Turns before-and-after descriptions of a list into row inserts, moves and removals instead of a
// reload, so rows slide into place and the selection and scroll position stay. A set whose steps
// cannot describe the change (an item listed twice among the targets) ends with a reload of the
// whole list. Main thread.
template <class Item> class tableViewReordering {
public:
    // Nothing at all (not even the handler) when there is no set.
    static void reorderingWithViewItemSets(listReorderingView<Item>& view,
        const QList<reorderingItemSet<Item>>& itemsSets, const reorderingHandler& handler)
    {
        if (itemsSets.isEmpty())
            return;
        reorderingWithItemSets(view, itemsSets, handler);
    }

    // Every set in order inside one update bracket, closed whatever the sets did.
    static void reorderingWithItemSets(listReorderingView<Item>& view, const QList<reorderingItemSet<Item>>& itemsSets,
        const reorderingHandler& handler)
    {
        view.beginUpdates();
        for (const reorderingItemSet<Item>& set : itemsSets)
            reorderingWithOriginItems(view, set.originItems, set.targetItems, set.reloadItems, handler);
        view.endUpdates();
    }

    // One set, inside the caller's bracket: redraws the reload items at their old rows, then walks
    // the targets in order inserting and moving rows, then removes from the end the rows that are
    // no longer wanted. A stop ends the set at once, without the final handler call.
    static void reorderingWithOriginItems(listReorderingView<Item>& view, const std::optional<QList<Item>>& originItems,
        const std::optional<QList<Item>>& targetItems, const std::optional<QList<Item>>& reloadItems,
        const reorderingHandler& handler)
    {
        bool stop = false;
        const auto poll = [&] {
            if (handler)
                handler(false, false, false, &stop);
            return stop;
        };

        if (reloadItems && !reloadItems->isEmpty() && originItems) {
            const auto originPositions = reorderingWorkingList<Item>::firstPositions(*reloadItems, *originItems);
            for (const Item& item : *reloadItems) {
                if (poll())
                    return;
                const auto found = originPositions.find(item);
                if (found != originPositions.end())
                    view.reloadRow(found->second);
            }
        }

        if (targetItems && originItems) {
            const QList<Item>& target = *targetItems;
            reorderingWorkingList<Item> current(*originItems, target);
            bool needsReload = false;
            for (qsizetype t = 0; t < target.size(); ++t) {
                if (poll())
                    return;
                const Item& item = target.at(t);
                const qsizetype p = current.locate(item, t);
                if (p == t)
                    continue;
                if (p < 0) {
                    if (t <= current.size()) {
                        current.insert(t, item);
                        view.insertRow(t, item);
                    } else {
                        needsReload = true;
                    }
                } else if (t < current.size()) {
                    current.move(p, t);
                    view.moveRow(p, t);
                } else {
                    needsReload = true;
                }
            }
            for (qsizetype c = current.size() - 1; c >= 0; --c) {
                if (poll())
                    return;
                if (!current.isInTarget(current.at(c))) {
                    current.removeAt(c);
                    view.removeRow(c);
                }
            }
            if (needsReload)
                view.reloadAll();
        }

        if (handler)
            handler(true, true, false, &stop);
    }
};
