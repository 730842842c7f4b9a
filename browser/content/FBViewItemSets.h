#pragma once

#include "browser/window/FBOutlineViewItemSet.h"

#include <QList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class FileListItem;
class FileSystemItem;

// One group of a list or grid update: the rows in the order the view shows before the update, in
// their new order (none when no row changed its position) and the rows to redraw. A value; copies
// share the lists until one is changed.
struct FBContentViewItemSet {
    using itemArray = QList<std::shared_ptr<FileListItem>>;

    FBContentViewItemSet() = default;
    FBContentViewItemSet(itemArray origin, std::optional<itemArray> target)
        : originItems(std::move(origin))
        , targetItems(std::move(target))
    { }

    itemArray originItems;
    std::optional<itemArray> targetItems;
    std::optional<itemArray> reloadItems;
};

// One view update, as groups that the item views (category 1) or the folder tree's outline
// (category 0) turn into animated row moves, insertions, removals and redraws. A copy shares the
// group list with the original, so groups added through one are seen through the other.
class FBViewItemSets {
public:
    static constexpr int outlineCategory = 0;
    static constexpr int contentCategory = 1;

    using group = std::variant<FBOutlineViewItemSet, FBContentViewItemSet>;
    using groupList = std::vector<group>;
    using contentItems = FBContentViewItemSet::itemArray;
    using outlineItems = QList<std::shared_ptr<FileSystemItem>>;

    explicit FBViewItemSets(int category = contentCategory);

    int category() const { return m_category; }
    void setCategory(int category) { m_category = category; }
    const std::shared_ptr<groupList>& itemsSets() const { return m_itemsSets; }
    void setItemsSets(std::shared_ptr<groupList> sets) { m_itemsSets = std::move(sets); }
    // The number of groups; 0 without a list.
    qint64 numberOfItems() const;

    // Category 1 only. Without a group, appends one of origin and target (with the reload items
    // when given). Otherwise, when target is given, the first group takes it and merges the reload
    // items; its origin stays the one of its first update.
    void addOriginItems(const contentItems& origin, const std::optional<contentItems>& target,
        const std::optional<contentItems>& reload);
    // Category 0 only. The groups moving between the same two parents take the new target (when
    // given) and merge the reload items; without such a group one is appended, unless a parent is
    // missing.
    void addOriginItems(const outlineItems& origin, const std::shared_ptr<FileSystemItem>& originParent,
        const std::optional<outlineItems>& target, const std::shared_ptr<FileSystemItem>& targetParent,
        const std::optional<outlineItems>& reload);

    // Merges items into the group's reload list: they become it when the group has none, each one
    // not yet held is appended when it holds some, and an empty list stays empty.
    static void addReloadItems(const contentItems& items, FBContentViewItemSet& set);
    static void addReloadItems(const outlineItems& items, FBOutlineViewItemSet& set);

private:
    int m_category;
    std::shared_ptr<groupList> m_itemsSets;
};
