/*
 * Drives browserListModel from one snapshot to another with reorderToSnapshot and compares the
 * rows, the signals and the selection with what is expected. Lists are written as strings in which
 * a letter stands for an item, and the fixture turns them into snapshots. The first test lets the
 * runs finish; the second stops them through the callback's last argument.
 */
#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "items/FileListItem.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

namespace {

using Item = std::shared_ptr<FileListItem>;

// Keeps one item per name, so the same letter in origin, target and reload is the same pointer.
// The checks compare items by pointer, so a second object for the same path would not match.
struct listFixture {
    std::map<QString, Item> items;
    Item item(const QString& name)
    {
        // For a new name operator[] inserts a null pointer; the reference lets the assignment
        // below fill that map entry.
        auto& it = items[name];
        if (!it)
            it = FileListItem::initWithPath(QStringLiteral("/books/") + name + QStringLiteral(".cbz"), -1, false);
        return it;
    }
    browserListModel::itemListSnapshot snapshot(const QString& names)
    {
        auto list = std::make_shared<browserListModel::itemList>();
        for (const QChar c : names)
            list->push_back(item(QString(c)));
        return list;
    }
};

// Turns the rows back into the notation of the cases: "B.cbz" adds "B". This works because the
// fixture's names are one character long.
QString shownNames(const browserListModel& model)
{
    QString names;
    for (int row = 0; row < model.rowCount(); ++row)
        names += model.data(model.index(row, browserListModel::fileNameColumn)).toString().left(1);
    return names;
}

} // namespace

// The model under Qt's model checker, in a real list view: every change arrives as row steps,
// ends in the target order, and the selection of an item that stays follows it.
TEST(browserListReordering, rowStepsReachTheTargetAndKeepTheSelection)
{
    struct row {
        QString origin, target, reload, selected;
    };
    const QList<row> cases = {
        { "ABCDE", "EABCD", "", "B" },
        { "ABCDE", "BXDEY", "D", "D" },
        { "ABCDE", "", "", "" },
        { "", "ABC", "", "" },
        { "ABCDEF", "FEDCBA", "C", "C" },
        // A target listing an item twice cannot be reached by steps: the rows become it at once.
        { "ABC", "ABCA", "", "" },
    };
    for (const row& c : cases) {
        SCOPED_TRACE(QString(c.origin + QStringLiteral(" -> ") + c.target).toStdString());
        listFixture fixture;
        browserListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        browserListView view;
        view.setModel(&model);
        model.setSnapshot(fixture.snapshot(c.origin));
        view.resize(400, 300);

        // The selection is set on the origin's rows and must move with its item: in ABCDE to
        // BXDEY, D goes from row 3 to row 2.
        if (!c.selected.isEmpty()) {
            const int row = int(model.rowOfItem(fixture.item(c.selected)));
            view.selectionModel()->select(
                model.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // The spies start after the origin is set, so the signals of that first filling are not
        // counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const auto before = model.snapshot();
        // Counts the calls with finished set; a run that is not stopped must make exactly one,
        // also when the target is empty.
        int finals = 0;
        browserListModel::itemList reload;
        for (const QChar r : c.reload)
            reload.push_back(fixture.item(QString(r)));
        model.reorderToSnapshot(
            fixture.snapshot(c.target), reload, [&](bool finished, bool, bool, bool*) { finals += finished ? 1 : 0; });

        EXPECT_EQ(shownNames(model), c.target);
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(resets.count(), c.target == "ABCA" ? 1 : 0);
        // A lower bound: there must be at least as many signals as reloaded items, and further
        // ones are allowed.
        EXPECT_GE(changes.count(), c.reload.size());
        // The snapshot handed in before is left as it was.
        EXPECT_EQ(qsizetype(before->size()), c.origin.size());
        if (!c.selected.isEmpty()) {
            const QModelIndexList selected = view.selectionModel()->selectedRows();
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(model.itemAtRow(selected.first().row()), fixture.item(c.selected));
        }
    }
}

TEST(browserListReordering, stopLeavesTheRowsAsTheStepsLeftThem)
{
    listFixture fixture;
    browserListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setSnapshot(fixture.snapshot("ABC"));
    int polls = 0;
    model.reorderToSnapshot(fixture.snapshot("CAB"), {}, [&](bool finished, bool, bool, bool* stop) {
        EXPECT_FALSE(finished);
        // The first poll lets the run go on and the second stops it. A stopped run must not report
        // that it finished, even though the rows already match the target.
        if (++polls == 2)
            *stop = true;
    });
    // The first step moved C to the front; the stop came before anything else.
    EXPECT_EQ(shownNames(model), QStringLiteral("CAB"));
    // Stopped at the first poll, the run makes no step: the rows stay CAB and do not move toward
    // BCA.
    model.reorderToSnapshot(fixture.snapshot("BCA"), {}, [&](bool, bool, bool, bool* stop) { *stop = true; });
    EXPECT_EQ(shownNames(model), QStringLiteral("CAB"));
}
