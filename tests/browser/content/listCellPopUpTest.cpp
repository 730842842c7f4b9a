// The "Rates" and "Category" pull-down cells: star strings, the menus they open and the cells'
// painting and presses.

#include "browser/content/listCellRoles.h"
#include "browser/content/listPopUpCellDelegate.h"
#include "items/FileListItem.h"
#include "items/Rates.h"
#include "platform/UserDefaults.h"
#include "ui/contextMenuController.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The one character that rating strings repeat, both in the rates given to an item and in the menu
// texts expected back.
const QString popUpTestStar = QString(QChar(0x272D));

// The path is the same for each item, so tests tell items apart by the shared pointer that the
// menu actions carry, not by path.
std::shared_ptr<FileListItem> popUpTestItem(const QString& rates, const QString& category, qint64 networkType)
{
    auto item = FileListItem::initWithPath(QStringLiteral("/nowhere/popUpTest/Vol 1.cbz"), networkType, false);
    item->setRates(rates);
    item->setCategory(category);
    return item;
}

// One category entry as both sources store it: a map with the title under "defaultCategoryName".
QVariantMap popUpTestCategory(const QString& name)
{
    return QVariantMap { { QStringLiteral("defaultCategoryName"), name } };
}

// The user's categories for one test, put back afterwards.
struct popUpTestUserCategories {
    // Writes to the process-wide defaults, from which setSubMenu takes the user's categories, so
    // the object has to exist before the menu is filled.
    explicit popUpTestUserCategories(const QVariant& categories)
    {
        platform::UserDefaults::standard().setObject(categories, QStringLiteral("fileCategory"));
    }
    // Runs at the end of the scope, also when an ASSERT returns early, and removes the key so that
    // the next test finds nothing stored under it.
    ~popUpTestUserCategories()
    {
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("fileCategory"));
    }
};

// Hidden actions are listed too, so the invisible face shows up as the first title. Separators
// become "--", which lets one list comparison check texts, order and grouping together.
QStringList popUpTestTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return titles;
}

} // namespace

TEST(listCellPopUp, starStrings)
{
    struct Case {
        qint64 n;
        QString text;
    };
    // Zero and below give "None", and counts above five are held at five stars. The shifted value
    // has 32 zero low bits, so cutting it to a 32-bit int would turn it into 0 and yield "None"
    // instead of five stars.
    const Case cases[] = {
        { 0, QStringLiteral("None") },
        { -1, QStringLiteral("None") },
        { 1, popUpTestStar },
        { 3, popUpTestStar.repeated(3) },
        { 5, popUpTestStar.repeated(5) },
        { 6, popUpTestStar.repeated(5) },
        { qint64(1) << 40, popUpTestStar.repeated(5) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeStarRatesAs(c.n), c.text) << c.n;
}

TEST(listCellPopUp, ratesMenuOfThreeStars)
{
    QMenu menu;
    // This entry must vanish: filling the menu replaces its contents, giving the face plus six
    // choices. Had it survived, the count below would be 8.
    menu.addAction(QStringLiteral("left over"));
    const auto item = popUpTestItem(popUpTestStar.repeated(3), QStringLiteral("Comics"), localNetworkType);
    setSubMenu(&menu, item, listPopUpCellDelegate::ratesKind, {});
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 7);
    // The face: the star string, not one of the choices.
    EXPECT_EQ(actions[0]->text(), popUpTestStar.repeated(3));
    // The face stays in the menu as its first action but is hidden, so it is not offered as a
    // choice. It still takes index 0 and shifts the choices by one.
    EXPECT_FALSE(actions[0]->isVisible());
    const QStringList expected { QStringLiteral("None"), popUpTestStar, popUpTestStar.repeated(2),
        popUpTestStar.repeated(3), popUpTestStar.repeated(4), popUpTestStar.repeated(5) };
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        // Because of the face, action i stands for i - 1 stars: action 1 is "None" and action 6 is
        // five stars.
        EXPECT_EQ(actions[i]->text(), expected[i - 1]);
        EXPECT_TRUE(actions[i]->isCheckable());
        EXPECT_EQ(actions[i]->isChecked(), i == 4); // index 3 of the six: three stars
        // The item travels in the action's data and the handler's name in a property, so the
        // action by itself tells what to do and to which item.
        EXPECT_EQ(actions[i]->data().value<std::shared_ptr<FileListItem>>(), item);
        EXPECT_EQ(actions[i]->property(responderChain::actionNameProperty).toString(), QStringLiteral("setRates:"));
    }
    // The number comes from the action alone, with the face already discounted: action 4 gives 3.
    EXPECT_EQ(Rates::getRatesNumberFromMenu(actions[4]), 3);

    // No stars: "None" checked.
    setSubMenu(&menu, popUpTestItem(QString(), QString(), localNetworkType), listPopUpCellDelegate::ratesKind, {});
    // The same menu is filled a second time and must again hold 7 actions, not 14.
    ASSERT_EQ(menu.actions().size(), 7);
    EXPECT_TRUE(menu.actions()[1]->isChecked());
    // The face repeats the item's own rates, so an empty string stays empty here although the
    // checked choice reads "None".
    EXPECT_EQ(menu.actions()[0]->text(), QString());
}

TEST(listCellPopUp, categoryMenuLayout)
{
    popUpTestUserCategories user(QVariantList { popUpTestCategory(QStringLiteral("Comics")),
        popUpTestCategory(QStringLiteral("Books")), QVariant(QStringLiteral("not an entry")) });
    // The empty map has no name and becomes the untitled entry at index 5, between "Manga" and the
    // second separator.
    const QList<QVariantMap> folder { popUpTestCategory(QStringLiteral("Manga")), QVariantMap() };
    struct Case {
        qint64 networkType;
        QString entryAction;
    };
    // The layout is the same for the three network types; what differs is the handler named by the
    // category entries.
    const Case cases[] = {
        { localNetworkType, QStringLiteral("renameCategory:") }, { smbNetworkType, QStringLiteral("renameCategory:") },
        { ftpNetworkType, QString() }, // no action: FTP entries stand disabled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.networkType);
        QMenu menu;
        const auto item = popUpTestItem(QString(), QStringLiteral("Comics"), c.networkType);
        // "Comics" is expected twice in a row: index 0 is the hidden face with the item's
        // category, index 1 the user's entry of the same name.
        setSubMenu(&menu, item, listPopUpCellDelegate::categoryKind, folder);
        // The user's setting keeps only its named dictionaries; the folder's list is shown as it is.
        EXPECT_EQ(popUpTestTitles(menu),
            (QStringList { QStringLiteral("Comics"), QStringLiteral("Comics"), QStringLiteral("Books"),
                QStringLiteral("--"), QStringLiteral("Manga"), QString(), QStringLiteral("--"),
                QStringLiteral("Remove Category") }));
        EXPECT_EQ(menu.title(), QStringLiteral("listViewCategoryPopupMenu"));
        const QList<QAction*> actions = menu.actions();
        EXPECT_FALSE(actions[0]->isVisible());
        // Indexes 1 and 2 are the user's entries, 4 and 5 the folder's. The separators sit at 3
        // and 6, and the removal entry at 7.
        for (const int i : { 1, 2, 4, 5 }) {
            // An unset property reads as an invalid QVariant, whose string is empty, so the FTP
            // case matches when no handler was named.
            EXPECT_EQ(actions[i]->property(responderChain::actionNameProperty).toString(), c.entryAction) << i;
            EXPECT_EQ(actions[i]->data().value<std::shared_ptr<FileListItem>>(), item) << i;
        }
        // Removal keeps its handler for FTP as well, unlike the category entries above.
        EXPECT_EQ(
            actions[7]->property(responderChain::actionNameProperty).toString(), QStringLiteral("removeCategory:"));
        EXPECT_EQ(actions[7]->data().value<std::shared_ptr<FileListItem>>(), item);
    }
}

TEST(listCellPopUp, categoryMenuWithoutAnyCategories)
{
    popUpTestUserCategories user(QVariantList {});
    QMenu menu;
    setSubMenu(&menu, popUpTestItem(QString(), QString(), localNetworkType), listPopUpCellDelegate::categoryKind, {});
    // Both separators remain when the two lists are empty, so the removal entry follows them at
    // index 3.
    EXPECT_EQ(popUpTestTitles(menu),
        (QStringList { QString(), QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("Remove Category") }));
}

TEST(listCellPopUp, nothingWithoutMenuOrItem)
{
    QMenu menu;
    menu.addAction(QStringLiteral("kept"));
    // Without an item the call must return before it clears the menu, or "kept" would be lost.
    setSubMenu(&menu, nullptr, listPopUpCellDelegate::ratesKind, {});
    EXPECT_EQ(popUpTestTitles(menu), QStringList { QStringLiteral("kept") });
    // There is no menu to inspect afterwards; the check is that the call returns.
    setSubMenu(nullptr, popUpTestItem(QString(), QString(), localNetworkType), 1, {});
    // Another kind keeps the face alone.
    setSubMenu(&menu, popUpTestItem(QString(), QStringLiteral("Books"), localNetworkType), 7, {});
    // "kept" is gone, so an unknown kind still clears the menu and adds the face, which here shows
    // the category.
    EXPECT_EQ(popUpTestTitles(menu), QStringList { QStringLiteral("Books") });
}

TEST(listCellPopUp, categoryBuilderInsertsAtItsStart)
{
    QMenu menu;
    menu.addAction(QStringLiteral("first"));
    menu.addAction(QStringLiteral("last"));
    const auto item = popUpTestItem(QString(), QString(), localNetworkType);
    // The last argument is the insertion index. Starting at 1, "A" takes index 1, "B" index 2, and
    // "last" moves to 3.
    contextMenuController::setCategoryMenu(
        &menu, { popUpTestCategory(QStringLiteral("A")), popUpTestCategory(QStringLiteral("B")) }, item, 99, 1);
    EXPECT_EQ(popUpTestTitles(menu),
        (QStringList { QStringLiteral("first"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("last") }));
    contextMenuController::setCategoryMenu(&menu, {}, item, 0, 0);
    // An empty list adds nothing, not even a separator.
    EXPECT_EQ(menu.actions().size(), 4);
    // Past the end appends; before the start inserts first.
    contextMenuController::setCategoryMenu(&menu, { popUpTestCategory(QStringLiteral("Z")) }, item, 0, 100);
    contextMenuController::setCategoryMenu(&menu, { popUpTestCategory(QStringLiteral("0")) }, item, 0, -4);
    // Index 100 in a menu of four actions puts "Z" at the end, and -4 puts "0" at the front.
    EXPECT_EQ(popUpTestTitles(menu).first(), QStringLiteral("0"));
    EXPECT_EQ(popUpTestTitles(menu).last(), QStringLiteral("Z"));
}

namespace {

// Rates and Category columns of a two-row table, one shared delegate telling kinds by the cell.
struct popUpTestTable {
    // Declared before the view, so it is destroyed after it and the view never outlives its model.
    QStandardItemModel model { 2, 2 };
    QTableView view;
    listPopUpCellDelegate* delegate = nullptr;

    popUpTestTable()
    {
        // The view is the parent and deletes the delegate; setting a column delegate does not pass
        // ownership.
        delegate = new listPopUpCellDelegate(&view);
        view.setItemDelegateForColumn(0, delegate);
        view.setItemDelegateForColumn(1, delegate);
        view.setModel(&model);
        // Headers and grid are off so that a cell's rectangle holds just what the delegate paints,
        // which the pixel counts below depend on.
        view.horizontalHeader()->hide();
        view.verticalHeader()->hide();
        view.setShowGrid(false);
        view.setColumnWidth(0, 120);
        view.setColumnWidth(1, 120);
        view.verticalHeader()->setDefaultSectionSize(20);
        view.resize(300, 100);
        for (int row = 0; row < 2; ++row) {
            auto* rates = new QStandardItem(popUpTestStar.repeated(row + 2));
            // Column 0 alone carries ratesRole, and the tests expect ratesKind for it and
            // categoryKind for column 1. Row 0 gets two stars, row 1 three.
            rates->setData(row + 2, listCellRoles::ratesRole);
            model.setItem(row, 0, rates);
            // The paint test needs both extremes: row 0 has an empty category, row 1 one too long
            // for its 120 px column.
            model.setItem(row, 1, new QStandardItem(row ? QStringLiteral("A rather long category name") : QString()));
        }
        view.show();
    }
};

} // namespace

TEST(listCellPopUp, leftPressAsksForTheMenuAndIsConsumed)
{
    popUpTestTable table;
    QSignalSpy spy(table.delegate, &listPopUpCellDelegate::popUpRequested);
    struct Case {
        int row, column, kind;
    };
    // Row and column differ in both cases, so swapping them would be noticed.
    const Case cases[] = { { 1, 0, listPopUpCellDelegate::ratesKind }, { 0, 1, listPopUpCellDelegate::categoryKind } };
    for (const Case& c : cases) {
        spy.clear();
        const QRect cell = table.view.visualRect(table.model.index(c.row, c.column));
        // visualRect answers in viewport coordinates, so the events go to the viewport and not to
        // the view itself.
        QTest::mousePress(table.view.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseRelease(table.view.viewport(), Qt::LeftButton, {}, cell.center());
        // Press and release together make one request. The ASSERT also guards the spy[0] reads
        // below.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].value<QModelIndex>(), table.model.index(c.row, c.column));
        EXPECT_EQ(spy[0][1].toInt(), c.kind);
        EXPECT_EQ(spy[0][2].toRect(), cell);
    }
    // The list selects the row when it opens the menu; the press itself selects nothing.
    EXPECT_TRUE(table.view.selectionModel()->selectedIndexes().isEmpty());

    // A right press is not the pull-down's.
    spy.clear();
    const QRect cell = table.view.visualRect(table.model.index(0, 0));
    QTest::mousePress(table.view.viewport(), Qt::RightButton, {}, cell.center());
    QTest::mouseRelease(table.view.viewport(), Qt::RightButton, {}, cell.center());
    EXPECT_EQ(spy.count(), 0);

    // A fixed kind wins over the cell.
    listPopUpCellDelegate fixed(listPopUpCellDelegate::categoryKind, nullptr);
    // Cell (0, 0) is a rates cell, yet the fixed delegate answers categoryKind; the shared one,
    // built without a kind, looks at the cell.
    EXPECT_EQ(fixed.kindOfCell(table.model.index(0, 0)), listPopUpCellDelegate::categoryKind);
    EXPECT_EQ(table.delegate->kindOfCell(table.model.index(0, 0)), listPopUpCellDelegate::ratesKind);
    EXPECT_EQ(table.delegate->kindOfCell(table.model.index(0, 1)), listPopUpCellDelegate::categoryKind);
}

TEST(listCellPopUp, faceIsPaintedFaintlyWithAnArrow)
{
    popUpTestTable table;
    table.view.viewport()->update();
    // One picture serves all the checks below. Cell rectangles can index its pixels directly as
    // long as the device pixel ratio is 1.
    const QImage image = table.view.viewport()->grab().toImage();
    // This corner of the first cell must stay free of text, since ink is counted as pixels that
    // differ from it.
    const QColor background = image.pixelColor(1, 1);
    const QColor text = table.view.palette().color(QPalette::Text);
    // Returns the number of pixels unlike the background and reports the darkest by its channel
    // sum. The search starts at 765, the sum of white, so an area of pure white leaves the
    // caller's colour unchanged.
    const auto inkIn = [&](const QRect& area, QColor* darkest) {
        int count = 0;
        int best = 255 * 3;
        for (int x = area.x(); x < area.x() + area.width(); ++x) {
            for (int y = area.y(); y < area.y() + area.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c != background)
                    ++count;
                const int sum = c.red() + c.green() + c.blue();
                if (sum < best) {
                    best = sum;
                    *darkest = c;
                }
            }
        }
        return count;
    };
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        QColor darkest;
        const QRect rates = table.view.visualRect(table.model.index(row, 0));
        // This call also fills darkest for the next check, which must run before the arrow's call
        // overwrites it. With black text the sum there has to exceed 60, about 20 per channel.
        EXPECT_GT(inkIn(listPopUpCellDelegate::faceTextRect(rates), &darkest), 0);
        // The secondary colour: never as dark as the plain text colour.
        EXPECT_GT(darkest.red() + darkest.green() + darkest.blue(), text.red() + text.green() + text.blue() + 60);
        EXPECT_GT(inkIn(listPopUpCellDelegate::arrowRect(rates), &darkest), 0);
    }
    // An empty category still shows its arrow, and no text.
    QColor darkest;
    const QRect empty = table.view.visualRect(table.model.index(0, 1));
    EXPECT_EQ(inkIn(listPopUpCellDelegate::faceTextRect(empty), &darkest), 0);
    EXPECT_GT(inkIn(listPopUpCellDelegate::arrowRect(empty), &darkest), 0);
    // A long category is cut in the middle to its field.
    const QRect longCell = table.view.visualRect(table.model.index(1, 1));
    const QRect face = listPopUpCellDelegate::faceTextRect(longCell);
    // The strip between the end of the text field and the arrow's left edge, over the full cell
    // height, must stay blank; text running past its field would leave ink here.
    EXPECT_EQ(inkIn(QRect(face.x() + face.width(), longCell.y(),
                        listPopUpCellDelegate::arrowRect(longCell).x() - face.x() - face.width(), longCell.height()),
                  &darkest),
        0);
}
