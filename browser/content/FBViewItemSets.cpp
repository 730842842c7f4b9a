/*
 * Folds successive changes of one view update into groups, so the view can go from the order it
 * shows to the newest order in a single step. The category picks which addOriginItems overload
 * takes effect; a call for the other kind does nothing. List and grid updates add to the first
 * group only, while the tree gets a group for each pair of origin and target parent.
 */
#include "browser/content/FBViewItemSets.h"

#include <QSet>

namespace {

// Appends the items the list does not hold yet, in their order.
template <typename Item>
void mergeDistinct(QList<std::shared_ptr<Item>>& list, const QList<std::shared_ptr<Item>>& items)
{
    // The set holds addresses and grows while appending, so repeats within items are dropped as
    // well: a, b merged with b, c, c gives a, b, c.
    QSet<const Item*> held;
    held.reserve(list.size());
    for (const auto& item : list)
        held.insert(item.get());
    for (const auto& item : items) {
        if (!held.contains(item.get())) {
            held.insert(item.get());
            list.append(item);
        }
    }
}

} // namespace

FBViewItemSets::FBViewItemSets(int category)
    : m_category(category)
    , m_itemsSets(std::make_shared<groupList>())
{ }

qint64 FBViewItemSets::numberOfItems() const
{
    return m_itemsSets ? qint64(m_itemsSets->size()) : 0;
}

void FBViewItemSets::addOriginItems(
    const contentItems& origin, const std::optional<contentItems>& target, const std::optional<contentItems>& reload)
{
    if (m_category != contentCategory)
        return;
    if (!m_itemsSets)
        m_itemsSets = std::make_shared<groupList>();
    if (m_itemsSets->empty()) {
        FBContentViewItemSet set(origin, target);
        set.reloadItems = reload;
        m_itemsSets->push_back(std::move(set));
        return;
    }
    auto* first = std::get_if<FBContentViewItemSet>(&m_itemsSets->front());
    // Without a target the call leaves the existing group as it is, and the reload items are not
    // merged either.
    if (!first || !target)
        return;
    // Only the target moves on: a first update from a b c to a c b and a second to c a b leave
    // origin a b c and target c a b, the whole way the view still has to go.
    first->targetItems = *target;
    if (reload)
        addReloadItems(*reload, *first);
}

void FBViewItemSets::addOriginItems(const outlineItems& origin, const std::shared_ptr<FileSystemItem>& originParent,
    const std::optional<outlineItems>& target, const std::shared_ptr<FileSystemItem>& targetParent,
    const std::optional<outlineItems>& reload)
{
    if (m_category != outlineCategory)
        return;
    if (!m_itemsSets)
        m_itemsSets = std::make_shared<groupList>();
    bool matched = false;
    for (group& each : *m_itemsSets) {
        auto* set = std::get_if<FBOutlineViewItemSet>(&each);
        if (!set || set->originParent != originParent || set->targetParent != targetParent)
            continue;
        matched = true;
        if (target) {
            set->targetItems = *target;
            set->hasTargetItems = true;
            if (reload)
                addReloadItems(*reload, *set);
        }
    }
    if (matched || !originParent || !targetParent || !target)
        return;
    FBOutlineViewItemSet set { originParent, origin, targetParent, *target, reload.value_or(outlineItems()) };
    m_itemsSets->push_back(std::move(set));
}

void FBViewItemSets::addReloadItems(const contentItems& items, FBContentViewItemSet& set)
{
    if (!set.reloadItems)
        set.reloadItems = items;
    else if (!set.reloadItems->isEmpty())
        mergeDistinct(*set.reloadItems, items);
}

void FBViewItemSets::addReloadItems(const outlineItems& items, FBOutlineViewItemSet& set)
{
    // The outline's group keeps no "no list yet" state: an empty list takes the items.
    if (set.reloadItems.isEmpty())
        set.reloadItems = items;
    else
        mergeDistinct(set.reloadItems, items);
}
