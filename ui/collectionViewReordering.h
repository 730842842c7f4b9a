#pragma once

#include "ui/gridReorderingView.h"
#include "ui/indexPathConversions.h"
#include "ui/reorderingItemSet.h"
#include "ui/reorderingWorkingList.h"

#include <memory>

// Turns before-and-after descriptions of a single-section grid into batched deletions, insertions
// and moves instead of a reload. Each set is one batch: reload items and items no longer wanted are
// deleted together, new items (reload items among them) inserted together at their target
// positions, then the remaining items moved into target order. A set whose steps cannot describe
// the change ends with a reload of the whole grid. The handler's final call comes with the batch's
// completion, also after a stop. Main thread.
template <class Item> class collectionViewReordering {
public:
    // Nothing at all (not even the handler) when there is no set.
    static void reorderingWithViewItemSets(gridReorderingView<Item>& view,
        const QList<reorderingItemSet<Item>>& itemsSets, const reorderingHandler& handler)
    {
        if (itemsSets.isEmpty())
            return;
        reorderingWithItemSets(view, itemsSets, handler);
    }

    // Every set in order, each as its own batch.
    static void reorderingWithItemSets(gridReorderingView<Item>& view, const QList<reorderingItemSet<Item>>& itemsSets,
        const reorderingHandler& handler)
    {
        for (const reorderingItemSet<Item>& set : itemsSets)
            reorderingWithOriginItems(view, set.originItems, set.targetItems, set.reloadItems, handler);
    }

    static void reorderingWithOriginItems(gridReorderingView<Item>& view, const std::optional<QList<Item>>& originItems,
        const std::optional<QList<Item>>& targetItems, const std::optional<QList<Item>>& reloadItems,
        const reorderingHandler& handler)
    {
        view.performBatch([&] { batchBody(view, originItems, targetItems, reloadItems, handler); },
            [handler] {
                bool stop = false;
                if (handler)
                    handler(true, true, false, &stop);
            });
    }

private:
    static void batchBody(gridReorderingView<Item>& view, const std::optional<QList<Item>>& originItems,
        const std::optional<QList<Item>>& targetItems, const std::optional<QList<Item>>& reloadItems,
        const reorderingHandler& handler)
    {
        bool stop = false;
        const auto poll = [&] {
            if (handler)
                handler(false, false, false, &stop);
            return stop;
        };

        if (!originItems || !targetItems) {
            // Nothing to reorder: redraw what can be found in place.
            platform::IndexSet found;
            if (reloadItems && originItems) {
                const auto originPositions = reorderingWorkingList<Item>::firstPositions(*reloadItems, *originItems);
                for (const Item& item : *reloadItems) {
                    if (poll())
                        return;
                    const auto position = originPositions.find(item);
                    if (position != originPositions.end())
                        found.addIndex(position->second);
                }
            } else if (reloadItems) {
                for (qsizetype i = 0; i < reloadItems->size(); ++i) {
                    if (poll())
                        return;
                }
            }
            if (!found.isEmpty())
                view.reloadItems(indexPathConversions::convertIndexPathsFromIndexes(found));
            return;
        }

        const QList<Item>& target = *targetItems;
        reorderingWorkingList<Item> current(*originItems, target);
        bool needsReload = false;

        platform::IndexSet deletion;
        if (reloadItems) {
            const auto currentPositions = reorderingWorkingList<Item>::firstPositions(*reloadItems, current.items());
            for (const Item& item : *reloadItems) {
                if (poll())
                    return;
                const auto position = currentPositions.find(item);
                if (position != currentPositions.end())
                    deletion.addIndex(position->second);
            }
        }
        for (qsizetype c = current.size() - 1; c >= 0; --c) {
            if (poll())
                return;
            if (!current.isInTarget(current.at(c)))
                deletion.addIndex(c);
        }
        if (!deletion.isEmpty()) {
            view.deleteItems(indexPathConversions::convertIndexPathsFromIndexes(deletion));
            current.removePositions(deletion);
        }

        platform::IndexSet insertion;
        for (qsizetype t = 0; t < target.size(); ++t) {
            if (poll())
                return;
            const Item& item = target.at(t);
            if (current.contains(item))
                continue;
            if (t <= current.size()) {
                current.insert(t, item);
                insertion.addIndex(t);
            } else {
                needsReload = true;
            }
        }
        if (!insertion.isEmpty())
            view.insertItems(indexPathConversions::convertIndexPathsFromIndexes(insertion), current.items());

        for (qsizetype t = 0; t < target.size(); ++t) {
            if (poll())
                return;
            const qsizetype p = current.locate(target.at(t), t);
            if (p < 0 || p == t)
                continue;
            if (p < current.size() && t < current.size()) {
                current.move(p, t);
                view.moveItem(IndexPath { p, 0 }, IndexPath { t, 0 });
            } else {
                needsReload = true;
            }
        }
        if (needsReload)
            view.reloadAll();
    }
};
