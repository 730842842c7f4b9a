// The list's pure parts: the displayed rows of a viewport, the columns and header menu, cell texts.
#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/listViewController.h"
#include "items/FileListItem.h"
#include "items/tavoSortDescriptor.h"

#include <QHeaderView>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One call to displayedRangeFor and its expected answer. The length counts the rows after the
// first one, so location + length is the last displayed row: five rows from row 0 are 0 and 4, and
// a single row has length 0. A length of -1 in the table marks a case where just an upper bound is
// checked.
struct listGeometryCase {
    double top;
    double height;
    double rowHeight;
    qint64 count;
    qint64 location;
    qint64 length;
};

} // namespace

TEST(listViewGeometry, displayedRowsCountPartlyVisibleRowsAtBothEnds)
{
    // Worked through for top 219 and height 100 with rows of 20: 219 / 20 = 10.95 makes row 10 the
    // first, and the bottom edge 319 / 20 = 15.95 makes row 15 the last, so the length is 5. With
    // top 200 the bottom edge is exactly 300, where row 15 begins; that row is not counted and the
    // length stays 4.
    const listGeometryCase cases[] = {
        // On row boundaries: exactly five rows of 20 in 100.
        { 0, 100, 20, 1000, 0, 4 },
        { 200, 100, 20, 1000, 10, 4 },
        // Off boundaries: the partly visible first and last rows count.
        { 10, 100, 20, 1000, 0, 5 },
        { 219, 100, 20, 1000, 10, 5 },
        { 221, 100, 20, 1000, 11, 5 },
        // A viewport smaller than a row.
        { 5, 10, 20, 1000, 0, 0 },
        { 15, 10, 20, 1000, 0, 1 },
        // The end of the list cuts the range.
        { 0, 500, 20, 3, 0, 2 },
        { 19960, 100, 20, 1000, 998, 1 },
        // Fractional row heights.
        { 0, 100, 22.5, 1000, 0, 4 },
        { 2250000, 600, 22.5, 100000, 100000, -1 },
    };
    for (const listGeometryCase& c : cases) {
        const browserListView::displayedRange range
            = browserListView::displayedRangeFor(c.top, c.height, c.rowHeight, c.count);
        // This is the case of top 2250000: 2250000 / 22.5 = 100000, one more than the last row,
        // 99999. The test leaves open whether the answer is that last row or an empty range, as
        // long as nothing beyond row 99999 is named.
        if (c.length < 0) {
            // Past the end: the last row at most.
            EXPECT_LE(range.location + range.length, c.count - 1) << c.top;
            continue;
        }
        EXPECT_EQ(range.location, c.location) << "top " << c.top << " height " << c.height;
        EXPECT_EQ(range.length, c.length) << "top " << c.top << " height " << c.height;
    }
    // No rows, no height or no row height: nothing is displayed.
    EXPECT_EQ(browserListView::displayedRangeFor(0, 100, 20, 0).length, -1);
    // The empty answer has to be -1, because 0 already stands for one displayed row, as with top 5
    // and height 10 above.
    EXPECT_EQ(browserListView::displayedRangeFor(0, 0, 20, 10).length, -1);
    EXPECT_EQ(browserListView::displayedRangeFor(0, 100, 0, 10).length, -1);
}

TEST(listViewGeometry, columnsSortOrdersAndMenuTags)
{
    // The comparison covers the order too, so moving, adding or renaming a column fails here. The
    // spelling counts as well: pixelSize begins with a small letter, unlike the others.
    EXPECT_EQ(browserListModel::columnIdentifiers(),
        QStringList(
            { QStringLiteral("FileName"), QStringLiteral("Rates"), QStringLiteral("Category"), QStringLiteral("Writer"),
                QStringLiteral("Size"), QStringLiteral("pixelSize"), QStringLiteral("ModDate") }));
    // Ties each identifier to its sort order and its menu tag. FileName has -1 because no tag is
    // checked for it; the loop skips the tag lookup for that row.
    const struct {
        const char* identifier;
        int ascending;
        int tag;
    } columns[] = {
        { "FileName", sortOrderName, -1 },
        { "ModDate", sortOrderDate, 36 },
        { "Rates", sortOrderRates, 31 },
        { "Category", sortOrderCategory, 32 },
        { "Writer", sortOrderWriter, 33 },
        { "Size", sortOrderSize, 34 },
        { "pixelSize", sortOrderPixelSize, 35 },
    };
    for (const auto& c : columns) {
        const int column = browserListModel::columnWithIdentifier(QString::fromLatin1(c.identifier));
        // The column number feeds the lookups below, so an unknown identifier ends the test here
        // instead of producing a series of misleading failures.
        ASSERT_GE(column, 0) << c.identifier;
        EXPECT_EQ(listViewController::sortOrderOfColumn(column), c.ascending) << c.identifier;
        EXPECT_EQ(listViewController::columnOfSortOrder(c.ascending), column) << c.identifier;
        // Sort orders come in pairs: the value after a column's first order belongs to the same
        // column. Both must lead back to it, while sortOrderOfColumn answers with the first of the
        // two.
        EXPECT_EQ(listViewController::columnOfSortOrder(c.ascending + 1), column) << c.identifier;
        if (c.tag > 0) {
            EXPECT_EQ(listViewController::columnOfMenuTag(c.tag), column) << c.identifier;
        }
    }
    // Values that belong to no column must give -1, not a neighbouring column. Tag 30 lies just
    // below 31, the lowest tag in the table.
    EXPECT_EQ(listViewController::columnOfSortOrder(14), -1);
    EXPECT_EQ(listViewController::columnOfSortOrder(-1), -1);
    EXPECT_EQ(listViewController::columnOfMenuTag(30), -1);
}

TEST(listViewGeometry, headerHeightCountsOnlyForTheListAndTheListResetsToItsTop)
{
    browserListModel model;
    browserListView list;
    list.setModel(&model);
    list.resize(300, 200);
    list.show();
    // The header's height is compared with the real widget's below, so the window has to be shown
    // and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_GT(browserListView::getHeaderHeightFromListView(&list), 0);
    EXPECT_EQ(browserListView::getHeaderHeightFromListView(&list), list.header()->height());
    browserListView other;
    other.setModel(&model);
    // Same class, same model and also shown, but under another object name: the name alone turns
    // the header height to 0. The label below is the opposite case, the right name on a widget
    // that is no list view, and a null view gives 0 as well.
    other.setObjectName(QStringLiteral("thumbnailView"));
    other.show();
    EXPECT_EQ(browserListView::getHeaderHeightFromListView(&other), 0);
    QLabel label;
    label.setObjectName(QStringLiteral("listView"));
    EXPECT_EQ(browserListView::getHeaderHeightFromListView(&label), 0);
    EXPECT_EQ(browserListView::getHeaderHeightFromListView(nullptr), 0);
    // Qt's viewport lies below the header: the start point is the top, not minus the header.
    EXPECT_EQ(list.getResetViewPointWithRtl(false), QPoint(0, 0));
    EXPECT_EQ(list.getResetViewPointWithRtl(true).y(), 0);
}

TEST(listViewGeometry, cellTexts)
{
    const auto folder = FileListItem::initWithPath(QStringLiteral("/nowhere/l19/Sub"), -1, true);
    const auto book = FileListItem::initWithPath(QStringLiteral("/nowhere/l19/Vol 1.cbz"), -1, false);
    book->setWriter(QStringLiteral("Writer A"));
    const auto image = FileListItem::initWithPath(QStringLiteral("/nowhere/l19/page.png"), -1, false);
    // A folder's size is blank unless folder sizes are shown; an unknown size is blank either way.
    EXPECT_EQ(browserListModel::cellText(*folder, browserListModel::sizeColumn, false), QStringLiteral(""));
    EXPECT_EQ(browserListModel::cellText(*folder, browserListModel::sizeColumn, true), QStringLiteral(""));
    EXPECT_EQ(browserListModel::cellText(*book, browserListModel::sizeColumn, true), QStringLiteral(""));
    // QString's comparison treats a null string and an empty one as equal, so the check above
    // cannot tell them apart. An unknown size must be empty but not null; null is the answer for a
    // column that does not exist, as with 99 at the end.
    EXPECT_FALSE(browserListModel::cellText(*book, browserListModel::sizeColumn, true).isNull());
    EXPECT_EQ(browserListModel::cellText(*book, browserListModel::writerColumn, false), QStringLiteral("Writer A"));
    EXPECT_EQ(browserListModel::cellText(*image, browserListModel::writerColumn, false), QStringLiteral(""));
    // No pixel size for a picture that was never measured, nor for a book.
    EXPECT_EQ(browserListModel::cellText(*image, browserListModel::pixelSizeColumn, false), QStringLiteral(""));
    EXPECT_EQ(browserListModel::cellText(*book, browserListModel::pixelSizeColumn, false), QStringLiteral(""));
    EXPECT_EQ(browserListModel::cellText(*book, browserListModel::fileNameColumn, false), QStringLiteral("Vol 1.cbz"));
    // Compared with the item's own text instead of a fixed one, so the test does not depend on how
    // dates are written or whether the file exists.
    EXPECT_EQ(
        browserListModel::cellText(*book, browserListModel::modDateColumn, false), book->modificationDateString());
    EXPECT_TRUE(browserListModel::cellText(*book, 99, false).isNull());
}

TEST(listViewGeometry, modelAnswersOnlyInsideItsRowsAndEditsOnlyNamesAndWriters)
{
    browserListModel model;
    auto list = std::make_shared<browserListModel::itemList>();
    list->push_back(FileListItem::initWithPath(QStringLiteral("/nowhere/l19/a.zip"), -1, false));
    list->push_back(FileListItem::initWithPath(QStringLiteral("/nowhere/l19/b.zip"), 2, false));
    model.setSnapshot(list);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_TRUE(model.flags(model.index(0, browserListModel::fileNameColumn)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, browserListModel::writerColumn)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, browserListModel::sizeColumn)) & Qt::ItemIsEditable);
    QStringList committed;
    // Collects what the model announces. setData reports an accepted text through this signal
    // instead of changing the item, so the list must hold the one accepted edit and neither of the
    // two refused ones.
    QObject::connect(&model, &browserListModel::cellTextCommitted,
        [&](const QModelIndex&, const QString& text) { committed.append(text); });
    EXPECT_TRUE(model.setData(model.index(0, browserListModel::writerColumn), QStringLiteral("W")));
    EXPECT_FALSE(model.setData(model.index(0, browserListModel::sizeColumn), QStringLiteral("1")));
    // The name column is editable, so it is the role that gets this call refused.
    EXPECT_FALSE(model.setData(model.index(0, browserListModel::fileNameColumn), QStringLiteral("x"), Qt::DisplayRole));
    EXPECT_EQ(committed, QStringList({ QStringLiteral("W") }));
    // The model never renames the item itself.
    EXPECT_EQ(model.itemAtRow(0)->title(), QStringLiteral("a.zip"));
    EXPECT_EQ(model.rowOfItem(list->at(1)), 1);
    // The item sits in row 1, outside the bounds 0 and 0, so a limited search must miss it.
    EXPECT_EQ(model.rowOfItem(list->at(1), 0, 0), -1);
    // A new item with the same path as row 0 is not found: rows are matched by the item object
    // itself, not by its path.
    EXPECT_EQ(model.rowOfItem(FileListItem::initWithPath(QStringLiteral("/nowhere/l19/a.zip"), -1, false)), -1);
    EXPECT_FALSE(model.data(model.index(5, 0)).isValid());
}
