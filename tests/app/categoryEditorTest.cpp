/*
 * Exercises the category editor through its list model and its preferences pane, with the names
 * kept in an in-memory defaults store under the key fileCategory. The tests put names straight
 * into that store, drive the model or the real widgets, and read the store back, so they judge
 * what was saved and not just what is displayed. Where a pane is already open over the store,
 * reload() follows each such direct write before the next action. Drags are played by handing mime
 * data to the model, without moving the mouse.
 */
#include "app/preferences/categoryListModel.h"
#include "app/preferences/categoryPreferencesController.h"
#include "app/preferences/categoryTableView.h"
#include "platform/IndexSet.h"
#include "platform/KeyedArchiver.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using tavrintest::waitUntil;

namespace {

// The warnings the toolkit writes while it lives.
class toolkitWarnings {
public:
    // Qt has one message handler for the whole process, so the replaced one is kept and put back
    // by the destructor. Two of these objects must therefore end in the reverse order of their
    // making.
    toolkitWarnings() { m_previous = qInstallMessageHandler(&record); }
    ~toolkitWarnings() { qInstallMessageHandler(m_previous); }
    static QStringList& seen()
    {
        // The handler is a plain function without an object, so the lines have to be static. They
        // outlive the object that recorded them, and a test clears them before it starts.
        static QStringList lines;
        return lines;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Debug and info messages are dropped; warnings and anything graver are kept. Nothing is
        // passed on to the previous handler.
        if (type != QtDebugMsg && type != QtInfoMsg)
            seen().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// The test framework makes a new fixture for each test, so each one has its own store and no names
// leak from one test into the next.
class CategoryEditorTest : public ::testing::Test {
protected:
    // A test that stores no names of its own starts from Comics and Books.
    void SetUp() override { registerSettingsTable(*defaults); }

    void storeNames(const QStringList& names)
    {
        QVariantList list;
        // An entry is a map with its name under defaultCategoryName, the same shape that
        // storedNames() takes apart.
        for (const QString& name : names)
            list.append(QVariantMap { { QStringLiteral("defaultCategoryName"), name } });
        defaults->setObject(list, QStringLiteral("fileCategory"));
    }
    QStringList storedNames() const
    {
        QStringList names;
        for (const QVariant& entry : defaults->arrayForKey(QStringLiteral("fileCategory")))
            names.append(entry.toMap().value(QStringLiteral("defaultCategoryName")).toString());
        return names;
    }
    static std::unique_ptr<QMimeData> dragData(const QByteArray& bytes)
    {
        // The bytes go in unchecked under the model's own type, so a test can offer a proper
        // archive as well as garbage that merely claims to be one.
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(categoryListModel::indexesType), bytes);
        return data;
    }
    static QByteArray archived(const platform::IndexSet& rows)
    {
        return platform::KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(rows));
    }
    QList<int> selectedRows(categoryPreferencesController& pane) const
    {
        QList<int> rows;
        for (const QModelIndex& index : pane.categoryView()->selectionModel()->selectedRows())
            rows.append(index.row());
        // The selection model lists rows in the order of its ranges, not of the table, so they are
        // sorted to make comparisons independent of how the selection came about.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
};

} // namespace

TEST_F(CategoryEditorTest, ANewCategoryTakesTheFirstFreeNumber)
{
    categoryListModel model(*defaults);
    EXPECT_EQ(model.names(), (QStringList { "Comics", "Books" }));
    storeNames({});
    EXPECT_EQ(model.addNewCategory(), 0);
    EXPECT_EQ(storedNames(), QStringList { "New Category #1" });
    // Names are compared with regard to case: "new category #2" does not occupy number 2, so with
    // 1 and 3 taken the first free number is 2. The row is still appended, which is why the call
    // returns 3.
    storeNames({ "New Category #1", "new category #2", "New Category #3" });
    EXPECT_EQ(model.addNewCategory(), 3);
    EXPECT_EQ(storedNames().last(), QStringLiteral("New Category #2"));
    EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(CategoryEditorTest, AddingStartsEditingAndAnEmptyNameRemovesTheRowAgain)
{
    toolkitWarnings::seen().clear();
    // Made before the pane, so that warnings written while the pane is being built are caught too.
    const toolkitWarnings warnings;
    categoryPreferencesController pane(*defaults);
    QWidget* view = pane.view();
    view->show();
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    EXPECT_EQ(storedNames(), (QStringList { "Comics", "Books", "New Category #1" }));
    EXPECT_EQ(selectedRows(pane), QList<int> { 2 });
    QLineEdit* editor = nullptr;
    // The editor need not exist yet when the click returns, so it is polled for. ASSERT ends the
    // test if it does not come, as the lines below use the pointer.
    ASSERT_TRUE(waitUntil([&] {
        editor = qobject_cast<QLineEdit*>(pane.categoryView()->indexWidget(pane.model()->index(2, 0)));
        return editor != nullptr;
    }));
    // The whole proposed name is selected, so typing replaces it.
    EXPECT_EQ(editor->selectedText(), QStringLiteral("New Category #1"));
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] {
        return storedNames() == QStringList { "Comics", "Books" };
    })) << storedNames().join(", ").toStdString();

    // A name is committed as typed, also one another row has.
    pane.categoryView()->edit(pane.model()->index(1, 0));
    ASSERT_TRUE(waitUntil([&] {
        editor = qobject_cast<QLineEdit*>(pane.categoryView()->indexWidget(pane.model()->index(1, 0)));
        return editor != nullptr;
    }));
    editor->setText(QStringLiteral("Comics"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] {
        return storedNames() == QStringList { "Comics", "Comics" };
    })) << storedNames().join(", ").toStdString();
    EXPECT_EQ(selectedRows(pane), QList<int> { 1 });
    // Committing an edit neither drops the editor under the view's feet nor writes a warning.
    QCoreApplication::processEvents();
    EXPECT_TRUE(toolkitWarnings::seen().isEmpty()) << toolkitWarnings::seen().join("\n").toStdString();
}

TEST_F(CategoryEditorTest, DeleteRemovesTheSelectedRowsAndAClickedRowAlone)
{
    storeNames({ "A", "B", "C", "D", "E" });
    categoryPreferencesController pane(*defaults);
    pane.view()->show();
    categoryTableView* table = pane.categoryView();
    table->setFocus();
    // Two separate ranges leave row 2 unselected between them, which shows that a deletion does
    // not take everything from the first to the last selected row.
    QItemSelection both;
    both.select(pane.model()->index(1, 0), pane.model()->index(1, 0));
    both.select(pane.model()->index(3, 0), pane.model()->index(3, 0));
    table->selectionModel()->select(both, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(storedNames(), (QStringList { "A", "C", "E" }));
    // B was the first removed row, at 1; the selection stays at that position, which now holds C.
    EXPECT_EQ(selectedRows(pane), QList<int> { 1 });

    // The last rows gone, the selection goes to the new last row; Backspace works as Delete.
    table->selectRow(2);
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_EQ(storedNames(), (QStringList { "A", "C" }));
    EXPECT_EQ(selectedRows(pane), QList<int> { 1 });

    // A row's context menu removes that row, whatever is selected, and selects the row above.
    storeNames({ "A", "B", "C" });
    pane.model()->reload();
    table->selectRow(0);
    // The signal is emitted directly, so no menu has to open. Row 0 is selected while row 2 is
    // removed, which proves that the selection plays no part.
    Q_EMIT table->removeRequested(2);
    EXPECT_EQ(storedNames(), (QStringList { "A", "B" }));
    EXPECT_EQ(selectedRows(pane), QList<int> { 1 });
    // Row 0 has no row above it, so the selection falls on the new row 0.
    Q_EMIT table->removeRequested(0);
    EXPECT_EQ(storedNames(), QStringList { "B" });
    EXPECT_EQ(selectedRows(pane), QList<int> { 0 });

    // Nothing selected: nothing happens; "−" removes the selection.
    table->clearSelection();
    QTest::mouseClick(pane.removeButton(), Qt::LeftButton);
    EXPECT_EQ(storedNames(), QStringList { "B" });
    table->selectRow(0);
    QTest::mouseClick(pane.removeButton(), Qt::LeftButton);
    EXPECT_TRUE(storedNames().isEmpty());
}

TEST_F(CategoryEditorTest, DraggingRowsBetweenRowsReordersTheList)
{
    struct Case {
        const char* name;
        QStringList before;
        platform::IndexSet rows;
        int dropRow; // -1: below the last row
        bool moved;
        QStringList after;
        QList<int> selected;
    };
    // dropRow is a gap counted before anything moves: 0 lies above the first row, 3 below the last
    // of three. In "around the gap" A and D go to gap 2; A leaves from above it, so the block
    // starts at 2 - 1 = 1 and the list becomes B, A, D, C with rows 1 and 2 selected.
    const Case cases[] = {
        { "first row to the end", { "A", "B", "C" }, { 0 }, 3, true, { "B", "C", "A" }, { 2 } },
        { "last row to the top", { "A", "B", "C" }, { 2 }, 0, true, { "C", "A", "B" }, { 0 } },
        { "below the last row", { "A", "B", "C" }, { 0 }, -1, true, { "B", "C", "A" }, { 2 } },
        { "into its own gap", { "A", "B", "C" }, { 1 }, 1, false, { "A", "B", "C" }, {} },
        { "rows 2 and 3 to gap 2", { "A", "B", "C", "D" }, { 2, 3 }, 2, true, { "A", "B", "D", "C" }, { 2 } },
        { "around the gap", { "A", "B", "C", "D" }, { 0, 3 }, 2, true, { "B", "A", "D", "C" }, { 1, 2 } },
        { "rows beyond the list", { "A", "B", "C" }, { 1, 7, 9 }, 0, true, { "B", "A", "C" }, { 0 } },
    };
    categoryPreferencesController pane(*defaults);
    pane.view();
    categoryListModel* model = pane.model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeNames(c.before);
        model->reload();
        const auto data = dragData(archived(c.rows));
        // This judges only the data and the place, so it is true even for "into its own gap",
        // where dropMimeData then returns false because nothing moved.
        EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, c.dropRow, 0, {}));
        EXPECT_EQ(model->dropMimeData(data.get(), Qt::MoveAction, c.dropRow, 0, {}), c.moved);
        EXPECT_EQ(storedNames(), c.after);
        EXPECT_EQ(model->names(), c.after);
        if (c.moved)
            EXPECT_EQ(selectedRows(pane), c.selected);
    }

    // The drag carries the rows it was started from.
    storeNames({ "A", "B", "C" });
    model->reload();
    // mimeData() hands a new object to its caller, who has to delete it.
    std::unique_ptr<QMimeData> own(model->mimeData({ model->index(0, 0), model->index(2, 0) }));
    EXPECT_EQ(categoryListModel::indexesOfMimeData(own.get()), (platform::IndexSet { 0, 2 }));
}

TEST_F(CategoryEditorTest, DropsOntoARowOrWithoutOurDataAreRefused)
{
    storeNames({ "A", "B", "C" });
    categoryListModel model(*defaults);
    const auto data = dragData(archived(platform::IndexSet { 0 }));
    // Row -1 with a valid parent is Qt's way of saying "onto this item"; with an invalid parent it
    // means the empty area below the rows, which the reordering test expects to be accepted.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model.index(1, 0)));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, model.index(1, 0)));
    EXPECT_FALSE(model.flags(model.index(1, 0)).testFlag(Qt::ItemIsDropEnabled));
    QMimeData text;
    // The text looks like a row number, but the data lacks the model's own type.
    text.setText(QStringLiteral("0"));
    EXPECT_FALSE(model.canDropMimeData(&text, Qt::MoveAction, 1, 0, {}));
    EXPECT_EQ(storedNames(), (QStringList { "A", "B", "C" }));
}

TEST_F(CategoryEditorTest, HostileDragDataIsRefusedOrClippedAtOnce)
{
    storeNames({ "A", "B", "C" });
    categoryListModel model(*defaults);
    QByteArray random(512, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(28);
    for (char& byte : random)
        byte = char(generator.bounded(256));
    const QByteArray wholeArchive = archived(platform::IndexSet { 0, 1 });
    // The dictionary and the list are complete archives of something other than an index set; this
    // shows that the type of the unpacked value is checked as well.
    const std::pair<const char*, QByteArray> refused[] = {
        { "random bytes", random },
        { "a dictionary",
            platform::KeyedArchiver::archivedDataWithRootObject(QVariantMap { { QStringLiteral("NSLocation"), 0 } }) },
        { "a list", platform::KeyedArchiver::archivedDataWithRootObject(QVariantList { 0, 1 }) },
        { "a truncated archive", wholeArchive.left(wholeArchive.size() / 2) },
        { "nothing", QByteArray() },
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        const auto data = dragData(bytes);
        // Gap 3 is a valid place in a list of three, so the refusal can come only from the data.
        EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 3, 0, {}));
        EXPECT_EQ(storedNames(), (QStringList { "A", "B", "C" }));
    }

    // A range of 2^62 rows is visited only where the list has rows.
    platform::IndexSet huge;
    // Only rows 0 to 2 exist. Visiting each index of the range would not end in any useful time,
    // so the range has to be clipped before it is walked.
    huge.addIndexesInRange({ 0, qint64(1) << 62 });
    const auto data = dragData(archived(huge));
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, 1, 0, {}));
    EXPECT_EQ(storedNames(), (QStringList { "A", "C", "B" }));
}
