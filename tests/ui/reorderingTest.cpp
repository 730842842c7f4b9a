/*
 * Tests the reordering of list and grid views, which turns an origin order into a target order
 * through insert, move, remove and reload calls while a handler is polled for a stop. Recording
 * views log these calls and apply them to their own items, so both the steps and the resulting
 * order can be checked. plainList and plainGrid build the same logs by simple searches, and the
 * random test compares them with the real ones. View and handler share one log where their
 * relative order matters. Index path and index set conversions are checked at the end.
 */
#include "ui/collectionViewReordering.h"
#include "ui/tableViewReordering.h"

#include "testHelpers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

namespace {

// Items are handles: two items with the same name are still different items.
using Item = std::shared_ptr<QString>;
using Items = QList<Item>;
using OptItems = std::optional<Items>;

// Hands out one item per name, so the same letter gives the same handle in each list of a test.
// Handles compare by pointer, so lists taken from two pools would have nothing in common; a test
// has to take all its lists from one pool.
struct pool {
    std::map<QString, Item> byName;
    Item operator()(const QString& name)
    {
        // For a new name the map first adds a null handle. The reference lets the next lines fill
        // it in place, so later calls find the same item.
        auto& item = byName[name];
        if (!item)
            item = std::make_shared<QString>(name);
        return item;
    }
    // Each character is one item: "ABA" gives three entries, of which the first and the last are
    // the same handle.
    Items list(const QString& names)
    {
        Items items;
        for (const QChar c : names)
            items.append((*this)(QString(c)));
        return items;
    }
};

QString namesOf(const Items& items)
{
    QString names;
    for (const Item& item : items)
        names += *item;
    return names;
}

QString pathsText(const QSet<IndexPath>& paths)
{
    // A QSet has no fixed order, so the paths are sorted to give the same text each time. Only the
    // item number is written; the section does not show in the logs.
    QList<IndexPath> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (const IndexPath& path : sorted)
        parts << QString::number(path.item);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Records every step and applies it to its own copy of the rows, as a view would.
struct recordingList : listReorderingView<Item> {
    QStringList log;
    Items rows;
    void beginUpdates() override { log << "begin"; }
    void endUpdates() override { log << "end"; }
    void reloadRow(qint64 row) override { log << QStringLiteral("reload %1").arg(row); }
    void insertRow(qint64 row, const Item& item) override
    {
        log << QStringLiteral("insert %1 %2").arg(row).arg(*item);
        rows.insert(row, item);
    }
    void moveRow(qint64 from, qint64 to) override
    {
        log << QStringLiteral("move %1 %2").arg(from).arg(to);
        // QList::move takes the row out and puts it back at to, counted without it, which matches
        // the removeAt and insert pair of the plain steps.
        rows.move(from, to);
    }
    void removeRow(qint64 row) override
    {
        log << QStringLiteral("remove %1").arg(row);
        rows.removeAt(row);
    }
    // Only logged: the rows are not filled again, so after a reloadAll they may differ from the
    // target.
    void reloadAll() override { log << "reloadAll"; }
};

// The grid counterpart of recordingList, where deletions and insertions arrive as whole sets. Its
// performBatch runs the completion right after the body, so the final call has a fixed place in
// the log. With completeAtOnce off, the base class runs the batch instead, and no brackets are
// logged.
struct recordingGrid : gridReorderingView<Item> {
    QStringList log;
    Items cells;
    bool completeAtOnce = true;
    void performBatch(const std::function<void()>& body, std::function<void()> completion) override
    {
        if (!completeAtOnce) {
            gridReorderingView<Item>::performBatch(body, std::move(completion));
            return;
        }
        log << "batch";
        body();
        log << "batchEnd";
        completion();
    }
    void deleteItems(const QSet<IndexPath>& paths) override
    {
        log << QStringLiteral("delete %1").arg(pathsText(paths));
        QList<IndexPath> sorted(paths.begin(), paths.end());
        // Highest first, because a removal shifts the cells after it. Deleting {0,1} from ABC in
        // rising order would take A and then C.
        std::sort(sorted.rbegin(), sorted.rend());
        for (const IndexPath& path : sorted)
            cells.removeAt(path.item);
    }
    void insertItems(const QSet<IndexPath>& paths, const Items& itemsAfter) override
    {
        log << QStringLiteral("insert %1").arg(pathsText(paths));
        QList<IndexPath> sorted(paths.begin(), paths.end());
        // Lowest first, because the paths are positions in the finished list. Putting {0,2} into B
        // gives AB and then ABC; in falling order position 2 would lie past the end.
        std::sort(sorted.begin(), sorted.end());
        for (const IndexPath& path : sorted)
            cells.insert(path.item, itemsAfter.at(path.item));
        // itemsAfter is the order with the whole set inserted but before any move, so the cells
        // have to match it already at this point.
        EXPECT_EQ(cells, itemsAfter);
    }
    void moveItem(const IndexPath& from, const IndexPath& to) override
    {
        log << QStringLiteral("move %1 %2").arg(from.item).arg(to.item);
        cells.move(from.item, to.item);
    }
    void reloadItems(const QSet<IndexPath>& paths) override
    {
        log << QStringLiteral("reloadItems %1").arg(pathsText(paths));
    }
    void reloadAll() override { log << "reloadAll"; }
};

// A handler that logs its calls and sets the stop flag at poll number stopAt (0 = never).
reorderingHandler loggingHandler(QStringList& log, int stopAt = 0)
{
    // The count is held by pointer so that copies of the handler count together. The log is held
    // by reference and must outlive the handler.
    auto polls = std::make_shared<int>(0);
    return [&log, stopAt, polls](bool finished, bool second, bool third, bool* stop) {
        // A call is either a poll with all flags false or the final one with the first two true;
        // the third is never set.
        EXPECT_EQ(finished, second);
        EXPECT_FALSE(third);
        if (finished) {
            log << "final";
            return;
        }
        log << "poll";
        // Tested for equality, so the stop is raised once only. A handler used for several item
        // sets stops one of them and lets the later ones run.
        if (stopAt > 0 && ++*polls == stopAt)
            *stop = true;
    };
}

// ---- The steps written out plainly, searching the lists from the front at every step. The
// reordering must give exactly these steps; it may only find positions faster.

void plainList(QStringList& log, const OptItems& origin, const OptItems& target, const OptItems& reload,
    const reorderingHandler& handler)
{
    bool stop = false;
    auto poll = [&] {
        handler(false, false, false, &stop);
        return stop;
    };
    if (reload && !reload->isEmpty() && origin) {
        for (const Item& item : *reload) {
            if (poll())
                return;
            // Reloads come before any row has moved, so their positions are those of the origin.
            // Items that are not in it are skipped, though they still cost a poll.
            const qsizetype p = origin->indexOf(item);
            if (p >= 0)
                log << QStringLiteral("reload %1").arg(p);
        }
    }
    if (target && origin) {
        // Follows the view step by step, so each logged position is right at the moment of its
        // call.
        Items current = *origin;
        bool needsReload = false;
        // Without duplicates, rows 0 to t equal the target after step t. For AB to BC, B moves
        // from 1 to 0, giving BA, and C is inserted at 1, giving BCA; the A left behind is removed
        // by the next loop.
        for (qsizetype t = 0; t < target->size(); ++t) {
            if (poll())
                return;
            const Item& item = target->at(t);
            const qsizetype p = current.indexOf(item);
            if (p == t)
                continue;
            if (p < 0) {
                if (t <= current.size()) {
                    current.insert(t, item);
                    log << QStringLiteral("insert %1 %2").arg(t).arg(*item);
                } else {
                    // Reached only with duplicates. Going from A to AAAB, B is due at position 3
                    // while there is still one row, so it cannot be placed.
                    needsReload = true;
                }
            } else if (t < current.size()) {
                current.removeAt(p);
                current.insert(t, item);
                log << QStringLiteral("move %1 %2").arg(p).arg(t);
            } else {
                // The item is already further up and its second place lies past the end: for AB to
                // ABA, t is 2 and there are two rows. Moving it would empty its first place.
                needsReload = true;
            }
        }
        // From the end, so that a removal leaves the smaller positions valid. Kept rows are polled
        // for as well.
        for (qsizetype c = current.size() - 1; c >= 0; --c) {
            if (poll())
                return;
            if (!target->contains(current.at(c))) {
                current.removeAt(c);
                log << QStringLiteral("remove %1").arg(c);
            }
        }
        // One full reload after all other steps, however many items could not be placed.
        if (needsReload)
            log << "reloadAll";
    }
    // A stop returns before this line, so a stopped list gets no final call.
    handler(true, true, false, &stop);
}

void plainGrid(QStringList& log, const OptItems& origin, const OptItems& target, const OptItems& reload,
    const reorderingHandler& handler)
{
    bool stop = false;
    auto poll = [&] {
        handler(false, false, false, &stop);
        return stop;
    };
    log << "batch";
    // The steps sit in a lambda of their own, so a stop leaves only them: the end of the batch and
    // the final call still follow, unlike in plainList.
    [&] {
        // With either list missing there is nothing to reorder, and what remains is a single
        // reload of the items found in the origin. Without an origin each item is still polled for
        // but none is found.
        if (!origin || !target) {
            platform::IndexSet found;
            for (const Item& item : reload.value_or(Items())) {
                if (poll())
                    return;
                const qsizetype p = origin ? origin->indexOf(item) : -1;
                if (p >= 0)
                    found.addIndex(p);
            }
            if (!found.isEmpty())
                log << QStringLiteral("reloadItems %1")
                           .arg(pathsText(indexPathConversions::convertIndexPathsFromIndexes(found)));
            return;
        }
        Items current = *origin;
        bool needsReload = false;
        platform::IndexSet deletion;
        // When both lists are present, a reload means deleting the item and inserting it again.
        // For ABC to CAB with C reloaded, the steps are delete {2} and insert {0}, and no move is
        // needed.
        for (const Item& item : reload.value_or(Items())) {
            if (poll())
                return;
            const qsizetype p = current.indexOf(item);
            if (p >= 0)
                deletion.addIndex(p);
        }
        for (qsizetype c = current.size() - 1; c >= 0; --c) {
            if (poll())
                return;
            // The index set holds each position once, so an item that is both reloaded and absent
            // from the target is deleted once.
            if (!target->contains(current.at(c)))
                deletion.addIndex(c);
        }
        if (!deletion.isEmpty()) {
            log << QStringLiteral("delete %1")
                       .arg(pathsText(indexPathConversions::convertIndexPathsFromIndexes(deletion)));
            for (qsizetype i = current.size() - 1; i >= 0; --i) {
                if (deletion.containsIndex(i))
                    current.removeAt(i);
            }
        }
        platform::IndexSet insertion;
        for (qsizetype t = 0; t < target->size(); ++t) {
            if (poll())
                return;
            // t only rises, so a later insertion never shifts an earlier one. The collected
            // positions therefore hold for the list with all of them inserted, and one call can
            // carry the whole set.
            if (!current.contains(target->at(t))) {
                if (t <= current.size()) {
                    current.insert(t, target->at(t));
                    insertion.addIndex(t);
                } else {
                    needsReload = true;
                }
            }
        }
        if (!insertion.isEmpty())
            log << QStringLiteral("insert %1")
                       .arg(pathsText(indexPathConversions::convertIndexPathsFromIndexes(insertion)));
        for (qsizetype t = 0; t < target->size(); ++t) {
            if (poll())
                return;
            // Deletions and insertions are done, so only the order can still be wrong. An item
            // that could not be inserted gives -1 here and is passed over, as its reload is
            // already noted.
            const qsizetype p = current.indexOf(target->at(t));
            if (p >= 0 && p != t) {
                if (p < current.size() && t < current.size()) {
                    current.removeAt(p);
                    current.insert(t, target->at(t));
                    log << QStringLiteral("move %1 %2").arg(p).arg(t);
                } else {
                    // As in the list, a repeated target item whose second place lies past the end
                    // leads to a reload.
                    needsReload = true;
                }
            }
        }
        if (needsReload)
            log << "reloadAll";
    }();
    log << "batchEnd";
    handler(true, true, false, &stop);
}

QStringList listSteps(const OptItems& origin, const OptItems& target, const OptItems& reload, int stopAt = 0)
{
    recordingList view;
    // The view has to start with the origin's rows, because the steps are applied to them; a
    // missing origin means no rows.
    view.rows = origin.value_or(Items());
    tableViewReordering<Item>::reorderingWithOriginItems(
        view, origin, target, reload, loggingHandler(view.log, stopAt));
    return view.log;
}

QStringList gridSteps(const OptItems& origin, const OptItems& target, const OptItems& reload, int stopAt = 0)
{
    recordingGrid view;
    view.cells = origin.value_or(Items());
    collectionViewReordering<Item>::reorderingWithOriginItems(
        view, origin, target, reload, loggingHandler(view.log, stopAt));
    return view.log;
}

QStringList withoutPolls(QStringList log)
{
    // log is a copy, so the caller's log keeps its polls. The named cases compare the view's steps
    // only; where the polls fall is checked by the random test.
    log.removeAll(QStringLiteral("poll"));
    return log;
}

} // namespace

TEST(reordering, namedCasesGiveTheirSteps)
{
    pool p;
    struct row {
        const char* name;
        QString origin, target, reload;
        QStringList list, grid;
    };
    // The two views can reach the same order by different steps. For AB to BC the list moves B,
    // inserts C and removes A last, while the grid deletes A first and then has nothing to move.
    const QList<row> cases = {
        { "one move to the front", "ABC", "CAB", "", { "move 2 0", "final" },
            { "batch", "move 2 0", "batchEnd", "final" } },
        { "move, insert, removal", "AB", "BC", "", { "move 1 0", "insert 1 C", "remove 2", "final" },
            { "batch", "delete {0}", "insert {1}", "batchEnd", "final" } },
        { "reload of a moved item", "ABC", "CAB", "C", { "reload 2", "move 2 0", "final" },
            { "batch", "delete {2}", "insert {0}", "batchEnd", "final" } },
        { "unchanged", "ABC", "ABC", "", { "final" }, { "batch", "batchEnd", "final" } },
        { "emptied", "ABC", "", "", { "remove 2", "remove 1", "remove 0", "final" },
            { "batch", "delete {0,1,2}", "batchEnd", "final" } },
        { "filled", "", "AB", "", { "insert 0 A", "insert 1 B", "final" },
            { "batch", "insert {0,1}", "batchEnd", "final" } },
        // An item listed twice among the targets cannot be placed twice: the view reloads.
        { "duplicated target", "AB", "ABA", "", { "reloadAll", "final" },
            { "batch", "reloadAll", "batchEnd", "final" } },
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        const Items origin = p.list(c.origin), target = p.list(c.target);
        // An empty string stands for a missing reload list, not for an empty one.
        const OptItems reload = c.reload.isEmpty() ? OptItems() : OptItems(p.list(c.reload));
        EXPECT_EQ(withoutPolls(listSteps(origin, target, reload)), c.list);
        EXPECT_EQ(withoutPolls(gridSteps(origin, target, reload)), c.grid);
    }
}

TEST(reordering, viewsEndInTargetOrder)
{
    pool p;
    for (const auto& [origin, target] : QList<std::pair<QString, QString>> {
             { "ABCDEF", "FEDCBA" }, { "ABCDEF", "BDFXY" }, { "ABC", "ZABCY" }, { "ACEG", "ABCDEFG" } }) {
        SCOPED_TRACE(origin.toStdString() + " -> " + target.toStdString());
        recordingList list;
        list.rows = p.list(origin);
        // Reloading C makes the grid delete it and put it back wherever the target has it, so the
        // final order must survive that as well. The handler is empty here, which the reordering
        // has to accept.
        tableViewReordering<Item>::reorderingWithOriginItems(list, p.list(origin), p.list(target), p.list("C"), {});
        EXPECT_EQ(namesOf(list.rows), target);
        recordingGrid grid;
        grid.cells = p.list(origin);
        collectionViewReordering<Item>::reorderingWithOriginItems(
            grid, p.list(origin), p.list(target), p.list("C"), {});
        EXPECT_EQ(namesOf(grid.cells), target);
    }
}

TEST(reordering, stopAtFirstPoll)
{
    pool p;
    // The list stops without its final call; the grid's batch still completes.
    EXPECT_EQ(listSteps(p.list("AB"), p.list("BC"), {}, 1), QStringList({ "poll" }));
    EXPECT_EQ(gridSteps(p.list("AB"), p.list("BC"), {}, 1), QStringList({ "batch", "poll", "batchEnd", "final" }));
}

TEST(reordering, emptySetListCallsNothing)
{
    pool p;
    recordingList list;
    QStringList handlerLog;
    tableViewReordering<Item>::reorderingWithViewItemSets(list, {}, loggingHandler(handlerLog));
    recordingGrid grid;
    collectionViewReordering<Item>::reorderingWithViewItemSets(grid, {}, loggingHandler(handlerLog));
    // Without sets not even the begin and end calls or a batch are sent.
    EXPECT_TRUE(list.log.isEmpty());
    EXPECT_TRUE(grid.log.isEmpty());
    EXPECT_TRUE(handlerLog.isEmpty());

    // Two sets share one bracket in the list, and a stop in the first leaves the second to run.
    const QList<reorderingItemSet<Item>> sets = {
        { p.list("AB"), p.list("BA"), {} },
        { p.list("BA"), p.list("BAC"), {} },
    };
    // The stopped first set moves nothing, so the view starts with BA already in place. That is
    // the origin the second set counts from when it inserts C at 2.
    list.rows = p.list("BA");
    tableViewReordering<Item>::reorderingWithViewItemSets(list, sets, loggingHandler(list.log, 1));
    EXPECT_EQ(withoutPolls(list.log), QStringList({ "begin", "insert 2 C", "final", "end" }));
}

TEST(reordering, missingListsSkipThePasses)
{
    pool p;
    const Items abc = p.list("ABC");
    // X is not in the origin, so it is passed over. Without an origin no position exists, so the
    // second call leaves only the final one.
    EXPECT_EQ(withoutPolls(listSteps(abc, {}, p.list("CX"))), QStringList({ "reload 2", "final" }));
    EXPECT_EQ(withoutPolls(listSteps({}, abc, p.list("C"))), QStringList({ "final" }));
    // The grid gathers its reloads into one call in rising order: C at 2 and A at 0 give {0,2}.
    EXPECT_EQ(withoutPolls(gridSteps(abc, {}, p.list("CAX"))),
        QStringList({ "batch", "reloadItems {0,2}", "batchEnd", "final" }));
    EXPECT_EQ(withoutPolls(gridSteps({}, abc, p.list("C"))), QStringList({ "batch", "batchEnd", "final" }));
}

TEST(reordering, gridCompletionComesAfterTheBatch)
{
    pool p;
    recordingGrid grid;
    grid.cells = p.list("AB");
    grid.completeAtOnce = false;
    // Kept apart from the grid's log, which then shows the move alone. The completion runs after
    // the reordering has returned, so this log must live until the wait below is over.
    QStringList handlerLog;
    collectionViewReordering<Item>::reorderingWithOriginItems(
        grid, p.list("AB"), p.list("BA"), {}, loggingHandler(handlerLog));
    EXPECT_FALSE(handlerLog.contains("final"));
    EXPECT_EQ(grid.log, QStringList({ "move 1 0" }));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return handlerLog.contains("final"); }));
}

// Random sets, duplicates and missing lists among them, stops at random polls: the steps, polls
// included, are those of the plain transcription.
TEST(reordering, randomSetsMatchThePlainSteps)
{
    pool p;
    // A fixed seed repeats the same rounds with the same standard library, so a failing one can be
    // run again.
    std::mt19937 random(29);
    const QString letters = QStringLiteral("ABCDEFGHIJ");
    auto randomList = [&](int maxLength, bool duplicates) {
        QString names = letters;
        std::shuffle(names.begin(), names.end(), random);
        // Cutting a shuffled alphabet gives 0 to maxLength different letters. With duplicates
        // allowed, a quarter of the non-empty lists then get one letter twice and may be one
        // longer.
        names.truncate(int(random() % (maxLength + 1)));
        if (duplicates && !names.isEmpty() && random() % 4 == 0)
            names.insert(int(random() % names.size()), names.at(int(random() % names.size())));
        return p.list(names);
    };
    // One list in ten is missing altogether, which is not the same as being empty.
    auto maybe = [&](const Items& items) { return random() % 10 == 0 ? OptItems() : OptItems(items); };
    for (int round = 0; round < 3000; ++round) {
        const OptItems origin = maybe(randomList(8, true));
        const OptItems target = maybe(randomList(8, true));
        const OptItems reload = random() % 2 ? OptItems() : maybe(randomList(3, false));
        // One round in five stops, at poll 1 to 12. A number beyond the polls that take place has
        // no effect.
        const int stopAt = random() % 5 == 0 ? int(random() % 12) + 1 : 0;
        SCOPED_TRACE(QStringLiteral("%1 -> %2 reload %3 stop %4")
                         .arg(origin ? namesOf(*origin) : "nil", target ? namesOf(*target) : "nil",
                             reload ? namesOf(*reload) : "nil")
                         .arg(stopAt)
                         .toStdString());

        QStringList plain;
        // Each run gets a handler of its own, because the poll count lives in it and must start
        // from 0.
        plainList(plain, origin, target, reload, loggingHandler(plain, stopAt));
        ASSERT_EQ(listSteps(origin, target, reload, stopAt), plain);

        QStringList plainGridLog;
        plainGrid(plainGridLog, origin, target, reload, loggingHandler(plainGridLog, stopAt));
        ASSERT_EQ(gridSteps(origin, target, reload, stopAt), plainGridLog);
    }
}

TEST(indexPathConversions, emptyAndSections)
{
    EXPECT_TRUE(indexPathConversions::convertIndexPathsFromIndexes(platform::IndexSet()).isEmpty());
    EXPECT_TRUE(indexPathConversions::convertFromIndexPaths(QSet<IndexPath>()).isEmpty());
    // An index path is written as item, then section. Item 3 in sections 0 and 1 becomes the
    // single index 3, so the section is lost on the way to an index set.
    EXPECT_EQ(indexPathConversions::convertFromIndexPaths(QList<IndexPath>({ { 3, 0 }, { 3, 1 }, { 5, 0 } })),
        platform::IndexSet({ 3, 5 }));
    // On the way back each index becomes an item of section 0.
    EXPECT_EQ(indexPathConversions::convertIndexPathsFromIndexes(platform::IndexSet({ 0, 4 })),
        QSet<IndexPath>({ { 0, 0 }, { 4, 0 } }));
}

// Shifting an index set down drops what would fall below 0 (the page model's bookmark shift).
TEST(indexPathConversions, shiftedIndexSets)
{
    struct row {
        platform::IndexSet set;
        qint64 delta;
        platform::IndexSet expected;
    };
    // Shifting {2,9} by −5 would put 2 at −3, which is dropped, and puts 9 at 4, so {4} remains.
    for (const row& c :
        QList<row> { { { 0, 4 }, 3, { 3, 7 } }, { { 0, 4 }, 0, { 0, 4 } }, { { 2, 9 }, -5, { 4 } }, { {}, 3, {} } }) {
        // The shift changes the set in place, so it works on a copy of the constant row.
        platform::IndexSet set = c.set;
        set.shiftIndexesStartingAtIndex(0, c.delta);
        EXPECT_EQ(set, c.expected);
    }
}
