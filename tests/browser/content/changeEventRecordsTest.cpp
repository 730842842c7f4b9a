// The change-event records and the view-update records: what each maker stores, what a copy
// shares, and how updates merge.

#include "browser/content/FBEventItem.h"
#include "browser/content/FBEventItems.h"
#include "browser/content/FBViewItemSets.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"

#include <gtest/gtest.h>

namespace {

// Makes a plain row item. The tests compare the pointers and stored fields, so they write no files
// for these paths.
std::shared_ptr<FileListItem> recordsTestRow(const QString& path)
{
    return FileListItem::initWithPath(path, localNetworkType, false);
}

std::shared_ptr<FileSystemItem> recordsTestNode(const QString& path)
{
    return FileSystemItem::initWithPath(path);
}

} // namespace

TEST(ChangeEventRecords, MakersStoreTheirFieldsAndTheIndexRule)
{
    const auto row = recordsTestRow(QStringLiteral("/shelf/a.cbz"));
    const auto node = recordsTestNode(QStringLiteral("/shelf"));
    // The has flags say whether a field is set, not what it holds; category and index are compared
    // by value.
    struct Case {
        const char* name;
        FBEventItem event;
        int category;
        qint64 index;
        bool hasPath;
        bool hasItem;
        bool hasParent;
        bool hasDest;
    };
    FBEventItems list;
    // The order of these five calls matters: made[0] to made[4] below pick the events by position.
    list.addItemWithEventCategory(FBEventItem::addCategory, QStringLiteral("/shelf/b"), node);
    list.addItemWithMoveEventItem(node, node, QStringLiteral("/else/b"), node);
    list.addItemWithMoveEventInRootItem(node, QStringLiteral("/moved"));
    list.addItemWithWillUpdateInformationEventItem(row);
    list.addItemWithWasUpdatedInformationEventItem(row, 4, node);
    // Refers to the list that the record holds, so the record must keep that list for as long as
    // made is used.
    const auto& made = *list.items();
    // The index rule in numbers: noIndex survives withCategoryPathIndex but becomes 0 in the
    // general constructor, while a given index such as 7 is kept. List events added without an
    // index read 0, and the "was updated" one keeps its 4.
    const Case cases[] = {
        // The content area's add keeps "no index"; the general initialiser stores it as 0.
        { "content add", FBEventItem::withCategoryPathIndex(1, QStringLiteral("/p"), FBEventItem::noIndex), 1,
            FBEventItem::noIndex, true, false, false, false },
        { "general add", FBEventItem(1, QStringLiteral("/p"), {}, FBEventItem::noIndex, nullptr, QString(), nullptr), 1,
            0, true, false, false, false },
        { "general index", FBEventItem(2, QStringLiteral("/p"), row, 7, node, QStringLiteral("/q"), node), 2, 7, true,
            true, true, true },
        { "information", FBEventItem::informationEvent(row, 3), 7, 3, false, true, false, false },
        { "move", FBEventItem::moveEvent(row, 9, QStringLiteral("/q")), 5, 9, false, true, false, true },
        { "list add", made[0], 1, 0, true, false, true, false },
        { "list move", made[1], 5, 0, false, true, true, true },
        { "list root moved", made[2], 8, 0, false, true, false, true },
        { "list will update", made[3], 6, 0, false, true, false, false },
        { "list was updated", made[4], 7, 4, false, true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.eventCategory(), c.category);
        EXPECT_EQ(c.event.eventIndex(), c.index);
        // Tests for null and not for empty, so a path that was set to an empty, non-null string
        // would count as present.
        EXPECT_EQ(!c.event.eventPath().isNull(), c.hasPath);
        EXPECT_EQ(c.event.itemIdentity() != nullptr, c.hasItem);
        EXPECT_EQ(c.event.eventParent() != nullptr, c.hasParent);
        EXPECT_EQ(!c.event.eventDestPath().isNull(), c.hasDest);
    }
    // This event was made from a plain row, so asking for a FileSystemItem gives nullptr. The move
    // event was made from a node, and both accessors give that same object.
    EXPECT_EQ(made[3].fileListItem(), row);
    EXPECT_EQ(made[3].fileSystemItem(), nullptr);
    EXPECT_EQ(made[1].fileListItem(), node);
    EXPECT_EQ(made[1].fileSystemItem(), node);
}

TEST(ChangeEventRecords, CopiesShareItemsAndTheList)
{
    const auto row = recordsTestRow(QStringLiteral("/shelf/a.cbz"));
    FBEventItem event = FBEventItem::informationEvent(row, 1);
    // A copied event has its own fields but points to the same item: setting the copy's index to 2
    // leaves the original at 1.
    FBEventItem copy = event;
    copy.setEventIndex(2);
    EXPECT_EQ(copy.fileListItem().get(), row.get());
    EXPECT_EQ(event.eventIndex(), 1);

    FBEventItems list;
    // Unlike a single event, the copied record shares its list, so an event added through one is
    // seen through the other.
    FBEventItems shared = list;
    list.addEventItem(event);
    EXPECT_EQ(shared.numberOfItems(), 1);
    EXPECT_EQ(shared.items().get(), list.items().get());
    // Without a list the record counts 0 events, and filtering it gives an empty result even with
    // a predicate that accepts everything.
    list.setItems(nullptr);
    EXPECT_EQ(list.numberOfItems(), 0);
    EXPECT_TRUE(list.filteredUsingPredicate([](const FBEventItem&) { return true; }).isEmpty());
    // Passing {} as the predicate must give an empty result too.
    EXPECT_TRUE(shared.filteredUsingPredicate({}).isEmpty());
}

TEST(ChangeEventRecords, FilteringAndParentSets)
{
    const auto a = recordsTestNode(QStringLiteral("/a"));
    const auto b = recordsTestNode(QStringLiteral("/b"));
    const auto row = recordsTestRow(QStringLiteral("/a/x"));
    FBEventItems list;
    list.addItemWithEventCategory(3, QStringLiteral("/a/1"), a);
    list.addItemWithEventCategory(1, QStringLiteral("/a/2"), a);
    list.addItemWithEventCategory(3, QStringLiteral("/b/3"), b);
    list.addItemWithWasUpdatedInformationEventItem(row, 0, nullptr);

    // Filtering keeps the order of adding: the categories are 3, 1, 3, 7, so /a/1 comes before
    // /b/3.
    const QList<FBEventItem> removes = list.eventsOfCategory(3);
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes[0].eventPath(), QStringLiteral("/a/1"));
    EXPECT_EQ(removes[1].eventPath(), QStringLiteral("/b/3"));
    // Category and item must match in the same event. The row has an event of category 7, so
    // asking for it under 5 fails.
    EXPECT_TRUE(list.containsEventOfCategoryForItem(7, row.get()));
    EXPECT_FALSE(list.containsEventOfCategoryForItem(5, row.get()));

    struct Case {
        const char* key;
        QList<FBEventItem> events;
        bool found;
        qsizetype count;
    };
    // The four events have the parents a, a, b and none, which makes a set of 2. found stays false
    // when no parent turns up: with a key whose field is unset or is no parent, with no events, or
    // with the one event whose parent is null.
    const Case cases[] = {
        { "eventParent", list.filteredUsingPredicate([](const FBEventItem&) { return true; }), true, 2 },
        { "eventDestParent", removes, false, 0 },
        { "eventPath", removes, false, 0 },
        { "eventParent", {}, false, 0 },
        { "eventParent", list.eventsOfCategory(7), false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto set = FBEventItems::getParentSetFromItems(c.events, QString::fromLatin1(c.key));
        EXPECT_EQ(set.found, c.found);
        EXPECT_EQ(set.parents.size(), c.count);
    }
}

TEST(ViewItemSets, ContentGroupsKeepTheFirstOriginAndMergeRedraws)
{
    const auto a = recordsTestRow(QStringLiteral("/s/a"));
    const auto b = recordsTestRow(QStringLiteral("/s/b"));
    const auto c = recordsTestRow(QStringLiteral("/s/c"));
    FBViewItemSets sets(FBViewItemSets::contentCategory);
    // Copied before the first add, so the group that shows up in it proves that the copies share
    // their groups.
    FBViewItemSets copy = sets;
    // The first add makes a group even without a target; once a group exists, an add without one
    // is ignored as a whole, redraws included.
    sets.addOriginItems(FBContentViewItemSet::itemArray { a, b }, std::nullopt, FBContentViewItemSet::itemArray { a });
    ASSERT_EQ(copy.numberOfItems(), 1);
    // No target: nothing changes.
    sets.addOriginItems(FBContentViewItemSet::itemArray { c }, std::nullopt, FBContentViewItemSet::itemArray { c });
    // A reference to the group itself: the later add must change this group in place and not put
    // another beside it.
    auto& group = std::get<FBContentViewItemSet>(sets.itemsSets()->front());
    EXPECT_FALSE(group.targetItems.has_value());
    EXPECT_EQ(group.reloadItems->size(), 1);
    sets.addOriginItems(FBContentViewItemSet::itemArray { c }, FBContentViewItemSet::itemArray { b, a, c },
        FBContentViewItemSet::itemArray { a, c });
    // The origin stays a, b from the first add although the last one passed c, while the target is
    // replaced by the newest. Together they describe the whole way from the first state to the
    // last.
    EXPECT_EQ(group.originItems, (FBContentViewItemSet::itemArray { a, b }));
    EXPECT_EQ(*group.targetItems, (FBContentViewItemSet::itemArray { b, a, c }));
    // The redraws are merged: a was held already, so adding a, c gives a, c and not a, a, c.
    EXPECT_EQ(*group.reloadItems, (FBContentViewItemSet::itemArray { a, c }));
    EXPECT_EQ(sets.numberOfItems(), 1);

    // The outline's form does nothing on a content record, and the reverse.
    sets.addOriginItems({}, recordsTestNode(QStringLiteral("/p")), FBViewItemSets::outlineItems {},
        recordsTestNode(QStringLiteral("/p")), std::nullopt);
    EXPECT_EQ(sets.numberOfItems(), 1);
    FBViewItemSets outline(FBViewItemSets::outlineCategory);
    outline.addOriginItems(FBContentViewItemSet::itemArray { a }, std::nullopt, std::nullopt);
    EXPECT_EQ(outline.numberOfItems(), 0);
}

TEST(ViewItemSets, ReloadMergeRules)
{
    const auto a = recordsTestRow(QStringLiteral("/s/a"));
    const auto b = recordsTestRow(QStringLiteral("/s/b"));
    // Before and after are optional because "no list yet" and "an empty list" are different
    // states: the first takes the added items, the second refuses them.
    struct Case {
        const char* name;
        std::optional<FBContentViewItemSet::itemArray> before;
        FBContentViewItemSet::itemArray added;
        std::optional<FBContentViewItemSet::itemArray> after;
    };
    // In the second case a is held already and b is added once: a with b, a, b gives a, b. The
    // result keeps the held items first.
    const Case cases[] = {
        { "none yet takes them", std::nullopt, { a, b }, FBContentViewItemSet::itemArray { a, b } },
        { "held ones are not repeated", FBContentViewItemSet::itemArray { a }, { b, a, b },
            FBContentViewItemSet::itemArray { a, b } },
        { "an empty list stays empty", FBContentViewItemSet::itemArray {}, { a }, FBContentViewItemSet::itemArray {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FBContentViewItemSet set;
        set.reloadItems = c.before;
        FBViewItemSets::addReloadItems(c.added, set);
        EXPECT_EQ(set.reloadItems, c.after);
    }
}

TEST(ViewItemSets, OutlineGroupsPerParentPair)
{
    const auto p = recordsTestNode(QStringLiteral("/p"));
    const auto q = recordsTestNode(QStringLiteral("/q"));
    const auto x = recordsTestNode(QStringLiteral("/p/x"));
    const auto y = recordsTestNode(QStringLiteral("/p/y"));
    FBViewItemSets sets(FBViewItemSets::outlineCategory);
    // Groups are told apart by origin parent and target parent together. This call opens the group
    // for p to p, with y, x as its target.
    sets.addOriginItems({ x, y }, p, FBViewItemSets::outlineItems { y, x }, p, std::nullopt);
    // Same origin parent but another target parent, so this opens a second group instead of
    // merging into the first.
    sets.addOriginItems({ x }, p, FBViewItemSets::outlineItems { x }, q, FBViewItemSets::outlineItems { x });
    // The same pair again: the group takes the new target and merges the redraws.
    sets.addOriginItems({}, p, FBViewItemSets::outlineItems { x, y }, p, FBViewItemSets::outlineItems { y });
    // A missing parent makes no group.
    sets.addOriginItems({ x }, nullptr, FBViewItemSets::outlineItems { x }, q, std::nullopt);
    // Four calls leave two groups: the third merged into p to p, and the one with a null parent
    // was dropped.
    ASSERT_EQ(sets.numberOfItems(), 2);
    const auto& first = std::get<FBOutlineViewItemSet>(sets.itemsSets()->at(0));
    // The third call passed an empty origin, yet the first one's x, y stays. Its target x, y
    // replaced y, x, and its redraw y was taken over because the group had none.
    EXPECT_EQ(first.originItems, (FBViewItemSets::outlineItems { x, y }));
    EXPECT_EQ(first.targetItems, (FBViewItemSets::outlineItems { x, y }));
    EXPECT_EQ(first.reloadItems, (FBViewItemSets::outlineItems { y }));
    // Groups keep the order in which they were opened, so p to q is at position 1.
    EXPECT_EQ(std::get<FBOutlineViewItemSet>(sets.itemsSets()->at(1)).targetParent, q);
}
