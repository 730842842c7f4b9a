// The "FileName" cells: layout, painted rows with and without a reading mark, mark colours by the
// row's selected state, and the in-place editor.

#include "browser/content/listCellRoles.h"
#include "browser/content/tavoSpinningProgressIndicator.h"
#include "browser/content/titleCellView.h"
#include "locations/defaultHistoryItem.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int titleTestRowHeight = 20;
constexpr int titleTestColumnWidth = 300;

// The index counts from 0, so 10 pages at index 4 means five pages reached, half of the pie.
std::shared_ptr<defaultHistoryItem> titleTestRecord(qint64 total, qint64 index, bool read)
{
    auto record = std::make_shared<defaultHistoryItem>();
    record->setTotalPageNumber(total);
    record->setCurrentIndex(index);
    record->setWasRead(read);
    return record;
}

// Pure red, so a single pixel at the icon's centre proves that the icon was painted there.
QImage titleTestIcon()
{
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(255, 0, 0));
    return icon;
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white.
// The limits used below (4, 6, 30 and 60) are on this scale and leave room for rounding and soft
// edges.
int titleTestDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QColor titleTestColor(float r, float g, float b)
{
    const float values[4] = { r, g, b, 1.0f };
    return calibratedRGBColorWithValues(values);
}

// A one-column table of titled rows painted by the "FileName" delegate.
struct titleTestTable {
    // Comes before the view so that it is destroyed after it.
    QStandardItemModel model;
    QTableView view;
    titleCellView* delegate = nullptr;

    // Rows start with a title and no record. Tests swap in their own rows through set before they
    // grab a picture.
    explicit titleTestTable(int rows)
        : model(rows, 1)
    {
        delegate = new titleCellView(&view);
        view.setItemDelegateForColumn(0, delegate);
        view.setModel(&model);
        view.horizontalHeader()->hide();
        view.verticalHeader()->hide();
        // Fixed sections keep the rows at the chosen height whatever they contain, so cell
        // geometry does not depend on titles or fonts.
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(titleTestRowHeight);
        view.setShowGrid(false);
        view.setColumnWidth(0, titleTestColumnWidth);
        // The 40 spare pixels keep the rows fully in sight without scrolling: three rows need 60
        // px and get 100. A row outside the viewport would be missing from the grabbed image.
        view.resize(titleTestColumnWidth + 40, rows * titleTestRowHeight + 40);
        view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        for (int row = 0; row < rows; ++row)
            set(row, QStringLiteral("Book %1.cbz").arg(row), nullptr);
        view.show();
    }

    // Replaces the whole item, and the model deletes the old one. Data from an earlier call
    // therefore cannot linger: passing a null record after a real one leaves the row without any
    // record.
    void set(int row, const QString& title, const std::shared_ptr<defaultHistoryItem>& record)
    {
        QStandardItem* item = new QStandardItem(title);
        item->setData(titleTestIcon(), Qt::DecorationRole);
        if (record)
            item->setData(QVariant::fromValue(record), listCellRoles::historyRecordRole);
        model.setItem(row, 0, item);
    }

    QRect cell(int row) const { return view.visualRect(model.index(row, 0)); }

    // Paints afresh on each call, so a change of selection or row shows up in the next image but
    // not in one taken before.
    QImage grab()
    {
        view.viewport()->update();
        return view.viewport()->grab().toImage();
    }

    // Filled by hand, because textRectForCell is called directly here and not by the view. The
    // font has to be the view's own for the measured widths to agree.
    QStyleOptionViewItem option(int row) const
    {
        QStyleOptionViewItem option;
        option.rect = cell(row);
        option.font = view.font();
        option.widget = &view;
        return option;
    }
};

// The rightmost column of the row (left of `before`) holding a pixel unlike the row's background.
int titleTestRightmostInk(const QImage& image, const QRect& cell, int before)
{
    // Taken at the cell's right edge, one pixel down, which neither name nor mark may reach.
    // Reading it from the row itself makes the scan work for selected rows too.
    const QColor background = image.pixelColor(cell.x() + cell.width() - 1, cell.y() + 1);
    // Walks from right to left, so the first column with ink is the answer. Starting at before - 1
    // keeps a mark that begins at before out of the search.
    for (int x = before - 1; x >= cell.x(); --x) {
        for (int y = cell.y(); y < cell.y() + cell.height(); ++y) {
            if (titleTestDistance(image.pixelColor(x, y), background) > 30)
                return x;
        }
    }
    // A blank row gives -1, which passes any upper limit; a test that needs ink to be present has
    // to check a lower limit as well.
    return -1;
}

// One pixel more than 6 away from the background is enough to fail, a tighter limit than the 30
// used to find ink, so that a faint mark is noticed too.
bool titleTestAreaIsPlain(const QImage& image, const QRect& area, const QColor& background)
{
    for (int x = area.x(); x < area.x() + area.width(); ++x) {
        for (int y = area.y(); y < area.y() + area.height(); ++y) {
            if (titleTestDistance(image.pixelColor(x, y), background) > 6)
                return false;
        }
    }
    return true;
}

} // namespace

TEST(listCellTitle, layoutTable)
{
    struct Case {
        QRect cell;
        bool mark;
        QRect icon, text, indicator;
    };
    // For the 200 px cell with a mark, the icon takes 5 to 21 and the text starts 5 px later at
    // 26. The 12 px mark ends 3 px before the right edge, at 200 - 3 - 12 = 185, and the text
    // stops 3 px before it: 185 - 3 - 26 = 156. Without a mark it is 200 - 3 - 26 = 171. Halves
    // round down: at height 17 the icon's top is (17 - 16) / 2 = 0.
    const Case cases[] = {
        { QRect(0, 0, 200, 20), false, QRect(5, 2, 16, 16), QRect(26, 0, 171, 20), QRect() },
        { QRect(0, 0, 200, 20), true, QRect(5, 2, 16, 16), QRect(26, 0, 156, 20), QRect(185, 4, 12, 12) },
        { QRect(40, 100, 120, 24), true, QRect(45, 104, 16, 16), QRect(66, 100, 76, 24), QRect(145, 106, 12, 12) },
        { QRect(0, 0, 200, 17), true, QRect(5, 0, 16, 16), QRect(26, 0, 156, 17), QRect(185, 2, 12, 12) },
        // Too narrow for any text: the text rectangle is empty, never negative.
        { QRect(0, 0, 30, 20), true, QRect(5, 2, 16, 16), QRect(26, 0, 0, 20), QRect(15, 4, 12, 12) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell.x() << "," << c.cell.y() << " " << c.cell.width() << "x"
                                        << c.cell.height() << (c.mark ? " with mark" : ""));
        const titleCellLayout layout = titleCellLayout::forCell(c.cell, c.mark);
        EXPECT_EQ(layout.icon, c.icon);
        EXPECT_EQ(layout.text, c.text);
        EXPECT_EQ(layout.indicator, c.indicator);
        // The 3 px gap holds only while there is room for text. In the 30 px cell the width would
        // be 15 - 3 - 26 = -14 and is held at 0, so the sum no longer meets the mark.
        if (c.mark && c.text.width() > 0) {
            EXPECT_EQ(layout.text.x() + layout.text.width() + 3, layout.indicator.x());
        }
    }
}

TEST(listCellTitle, markColoursBySelectedState)
{
    struct Case {
        bool read, selected;
        float r, g, b;
    };
    const Case cases[] = {
        { true, false, 0.2f, 0.561f, 0.988f },
        { true, true, 0.28f, 0.581f, 0.925f },
        { false, false, 0.557f, 0.557f, 0.576f },
        { false, true, 0.55f, 0.55f, 0.55f },
    };
    for (const Case& c : cases) {
        const QColor color = titleCellIndicatorColor(c.read, c.selected);
        // QColor keeps 16 bits per channel, in steps of about 0.000015, so this tolerance absorbs
        // that rounding. Rounding to 8 bits, with steps near 0.004, would not fit: 0.561 would
        // become 143 / 255 = 0.5608.
        EXPECT_NEAR(color.redF(), c.r, 1e-4);
        EXPECT_NEAR(color.greenF(), c.g, 1e-4);
        EXPECT_NEAR(color.blueF(), c.b, 1e-4);
    }
}

TEST(listCellTitle, markOnlyForRecordsWithPages)
{
    struct Case {
        std::shared_ptr<defaultHistoryItem> record;
        bool mark;
    };
    // The page total alone decides: zero or less means no mark, even for a read book, while an
    // index of -7 or 40 out of 10 pages does not remove it. The last total has 32 zero low bits
    // and would lose its mark if it were cut to a 32-bit int.
    const Case cases[] = {
        { nullptr, false },
        { titleTestRecord(0, 0, true), false },
        { titleTestRecord(-3, 1, false), false },
        { titleTestRecord(1, 0, false), true },
        { titleTestRecord(10, -7, false), true },
        { titleTestRecord(10, 40, true), true },
        { titleTestRecord(qint64(1) << 40, 5, false), true },
    };
    titleTestTable table(int(std::size(cases)));
    for (int row = 0; row < int(std::size(cases)); ++row)
        table.set(row, QStringLiteral("Vol 1.cbz"), cases[row].record);
    const QImage image = table.grab();
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(row);
        const QRect cell = table.cell(row);
        // The predicate and the painted pixels are checked against the same expectation, so the
        // two cannot drift apart.
        EXPECT_EQ(titleCellHasReadingIndicator(cases[row].record), cases[row].mark);
        // Asks for the layout with a mark even for rows that have none, because the layout without
        // one has an empty indicator rectangle and would give no area to look at.
        const QRect markArea = titleCellLayout::forCell(cell, true).indicator;
        const QColor background = image.pixelColor(cell.x() + cell.width() - 1, cell.y() + 1);
        EXPECT_EQ(titleTestAreaIsPlain(image, markArea, background), !cases[row].mark);
        // The icon sits at left + 5, centred.
        const QRect icon = titleCellLayout::forCell(cell, false).icon;
        EXPECT_EQ(image.pixelColor(icon.center()), QColor(255, 0, 0));
    }
}

TEST(listCellTitle, readBookShowsBlueInThePieAreaAndSwapsWhenSelected)
{
    struct Case {
        bool read;
        QColor normal, selected;
    };
    const Case cases[] = {
        { true, titleTestColor(0.2f, 0.561f, 0.988f), titleTestColor(0.28f, 0.581f, 0.925f) },
        { false, titleTestColor(0.557f, 0.557f, 0.576f), titleTestColor(0.55f, 0.55f, 0.55f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read ? "read" : "unread");
        titleTestTable table(2);
        // 10 pages at index 4: half the pie, the right half.
        table.set(0, QStringLiteral("Vol 1.cbz"), titleTestRecord(10, 4, c.read));
        const QRect mark = titleCellLayout::forCell(table.cell(0), true).indicator;
        // The mark is 12 px wide, so x offset 8 lies in its right half and offset 3 in its left.
        // Checking both fixes the side from which the pie fills.
        const QPoint inPie = mark.topLeft() + QPoint(8, 5);
        const QPoint leftHalf = mark.topLeft() + QPoint(3, 6);

        QImage image = table.grab();
        EXPECT_LE(titleTestDistance(image.pixelColor(inPie), c.normal), 4);
        EXPECT_GT(titleTestDistance(image.pixelColor(leftHalf), c.normal), 60);

        // The record stays the same and just the selection changes, so the new colour must come
        // from the row's state at painting time.
        table.view.selectRow(0);
        image = table.grab();
        EXPECT_LE(titleTestDistance(image.pixelColor(inPie), c.selected), 4);

        // One delegate paints all the rows, so a selected colour that it kept from the last
        // painting would show up here.
        table.view.clearSelection();
        image = table.grab();
        EXPECT_LE(titleTestDistance(image.pixelColor(inPie), c.normal), 4);
    }
}

TEST(listCellTitle, nameEndsThreePixelsBeforeTheMarkAndExtendsWithoutIt)
{
    titleTestTable table(1);
    const QString longTitle = QString(QLatin1Char('W')).repeated(120) + QStringLiteral(".cbz");
    table.set(0, longTitle, titleTestRecord(20, 3, false));
    const QRect cell = table.cell(0);
    const QRect mark = titleCellLayout::forCell(cell, true).indicator;
    QImage image = table.grab();
    // The search starts left of the mark, so what it finds is the end of the name and not the
    // mark.
    const int withMark = titleTestRightmostInk(image, cell, mark.x());
    EXPECT_LE(withMark, mark.x() - 3 - 1);
    // A name cut to whole letters rarely fills its field exactly, so up to 12 px may stay free. In
    // a cell from 0 to 300 the mark starts at 285, and the last ink must lie between 270 and 281.
    // This limit also rules out a missing name.
    EXPECT_GE(withMark, mark.x() - 3 - 12);

    // The same row reused for a book without history loses the mark; the name runs to right - 3.
    table.set(0, longTitle, nullptr);
    image = table.grab();
    const int right = cell.x() + cell.width();
    const QColor background = image.pixelColor(right - 1, cell.y() + 1);
    EXPECT_TRUE(titleTestAreaIsPlain(image, QRect(right - 3, cell.y(), 3, cell.height()), background));
    const int withoutMark = titleTestRightmostInk(image, cell, right);
    EXPECT_LE(withoutMark, right - 3 - 1);
    // The name must reach into the space the mark had: in the same cell, beyond 281 but no further
    // than 296.
    EXPECT_GT(withoutMark, mark.x() - 3 - 1);
}

TEST(listCellTitle, textRectangleIsNarrowedToTheTitle)
{
    titleTestTable table(3);
    table.set(0, QStringLiteral("Vol 1.zip"), nullptr);
    table.set(1, QString(), nullptr);
    table.set(2, QString(QLatin1Char('W')).repeated(200), titleTestRecord(5, 1, false));
    // The same font that option() hands to the delegate; another one would give different widths.
    const QFontMetrics metrics(table.view.font());
    struct Case {
        int row;
        int width;
    };
    const titleCellLayout plain = titleCellLayout::forCell(table.cell(0), false);
    const titleCellLayout marked = titleCellLayout::forCell(table.cell(2), true);
    // The expected width is the smaller of the title's advance and the field, except that an empty
    // title keeps the full field.
    const Case cases[] = {
        { 0, metrics.horizontalAdvance(QStringLiteral("Vol 1.zip")) },
        { 1, plain.text.width() }, // an empty title leaves the whole field
        { 2, marked.text.width() }, // a long title is cut at the field's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QRect text = table.delegate->textRectForCell(table.option(c.row), table.model.index(c.row, 0));
        // Narrowing changes the width alone. The left edge is the same in the three rows, since
        // the text's start does not depend on the mark.
        EXPECT_EQ(text.x(), plain.text.x());
        EXPECT_EQ(text.y(), table.cell(c.row).y());
        EXPECT_EQ(text.height(), table.cell(c.row).height());
        EXPECT_EQ(text.width(), c.width);
    }
}

TEST(listCellTitle, editorSelectsTheNameUpToItsExtension)
{
    struct Case {
        QString title;
        QString selected;
    };
    // 251 letters and four characters of extension make 255 bytes, the longest file name common
    // file systems accept.
    const QString longName = QString(QLatin1Char('a')).repeated(251) + QStringLiteral(".cbz");
    ASSERT_EQ(longName.toUtf8().size(), 255);
    // The last dot ends the selection, so "a.b.c" selects "a.b". A dot at the very start does not
    // count as an extension and ".cbz" is selected whole, as is a name without a dot.
    const Case cases[] = {
        { QStringLiteral("Vol 1.zip"), QStringLiteral("Vol 1") },
        { QStringLiteral(""), QStringLiteral("") },
        { QStringLiteral(".cbz"), QStringLiteral(".cbz") },
        { QStringLiteral("a.b.c"), QStringLiteral("a.b") },
        { QStringLiteral("no extension"), QStringLiteral("no extension") },
        { QStringLiteral("trailing."), QStringLiteral("trailing") },
        { longName, QString(QLatin1Char('a')).repeated(251) },
        { QStringLiteral("漫画 第1巻.cbz"), QStringLiteral("漫画 第1巻") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The length counts QString units, not bytes: the selected part of the Japanese title is 6
        // units long but 14 bytes in UTF-8.
        EXPECT_EQ(titleCellView::editSelectionLength(c.title), c.selected.size());
        titleTestTable table(1);
        table.set(0, c.title, nullptr);
        const QModelIndex index = table.model.index(0, 0);
        table.view.edit(index);
        // indexWidget also returns the editor open on a cell, and null when there is none, so the
        // same call tests below that an editor was closed.
        auto* editor = qobject_cast<QLineEdit*>(table.view.indexWidget(index));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), c.title);
        EXPECT_EQ(editor->selectedText(), c.selected);
        // The editor gets the whole text field, unlike textRectForCell, which shrinks to the
        // title; a longer name can then be typed.
        EXPECT_EQ(editor->geometry(), titleCellLayout::forCell(table.cell(0), false).text);
    }
}

TEST(listCellTitle, editorHandsItsTextToTheModel)
{
    titleTestTable table(2);
    table.set(0, QStringLiteral("Vol 1.zip"), titleTestRecord(10, 2, false));
    // Qt's own triggers stay off, as in the list: editing starts only when asked.
    const QModelIndex index = table.model.index(0, 0);
    table.view.edit(index);
    auto* editor = qobject_cast<QLineEdit*>(table.view.indexWidget(index));
    ASSERT_NE(editor, nullptr);
    // With the mark the editor stops 3 px before it.
    EXPECT_EQ(editor->geometry(), titleCellLayout::forCell(table.cell(0), true).text);
    // The editor opens with "Vol 1" selected, so typing replaces that part and leaves ".zip" in
    // place, which gives "Story.zip".
    QTest::keyClicks(editor, QStringLiteral("Story"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the view commits and closes the editor from its queue
    EXPECT_EQ(table.model.data(index).toString(), QStringLiteral("Story.zip"));
    EXPECT_EQ(table.view.indexWidget(index), nullptr);

    // Escape leaves the model alone.
    table.view.edit(index);
    // Fetched anew, because the first editor was closed and its pointer must not be used again.
    editor = qobject_cast<QLineEdit*>(table.view.indexWidget(index));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Other"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(table.view.indexWidget(index), nullptr);
    EXPECT_EQ(table.model.data(index).toString(), QStringLiteral("Story.zip"));
}

TEST(listCellTitle, paintsWithoutIconOrTitle)
{
    titleTestTable table(3);
    // An item with neither icon nor title. No pixel of this row is checked; painting it must
    // simply work.
    table.model.setItem(0, 0, new QStandardItem());
    auto* oddIcon = new QStandardItem(QStringLiteral("wide icon"));
    // Fitted into 16 px, the 64 x 8 picture shrinks by four to 16 x 2 and lies in the middle of
    // the square. The centre is then blue and a point one pixel below the top is not, as it would
    // be if the picture were stretched.
    QImage wide(64, 8, QImage::Format_RGB32);
    wide.fill(QColor(0, 0, 255));
    oddIcon->setData(wide, Qt::DecorationRole);
    table.model.setItem(1, 0, oddIcon);
    table.set(2, QString(), titleTestRecord(3, 1, true));
    const QImage image = table.grab();
    // A wide picture keeps its shape inside the 16-px square.
    const QRect icon = titleCellLayout::forCell(table.cell(1), false).icon;
    EXPECT_EQ(image.pixelColor(icon.center()), QColor(0, 0, 255));
    EXPECT_NE(image.pixelColor(icon.x() + 8, icon.y() + 1), QColor(0, 0, 255));
}

TEST(listCellTitle, oddTitlesPaintWithinTheirField)
{
    // The last two titles are both 255 bytes long: 251 + 4 single-byte characters, and 85
    // characters of three bytes each.
    const QString titles[]
        = { QString(), QStringLiteral(".cbz"), QStringLiteral("a.b.c"), QStringLiteral("no extension"),
              QString(QLatin1Char('a')).repeated(251) + QStringLiteral(".cbz"), QString(QChar(0x6F2B)).repeated(85) };
    titleTestTable table(int(std::size(titles)));
    for (int row = 0; row < int(std::size(titles)); ++row)
        table.set(row, titles[row], titleTestRecord(12, row, row % 2 == 0));
    const QImage image = table.grab();
    for (int row = 0; row < int(std::size(titles)); ++row) {
        SCOPED_TRACE(row);
        const QRect cell = table.cell(row);
        const titleCellLayout layout = titleCellLayout::forCell(cell, true);
        // Begins just left of the mark, so ink in the 3 px gap before it is still found and fails
        // the next check.
        const int ink = titleTestRightmostInk(image, cell, layout.indicator.x());
        EXPECT_LE(ink, layout.text.x() + layout.text.width() - 1);
        if (titles[row].isEmpty()) {
            // The icon ends 5 px before the text field, so any ink at or beyond the field's left
            // edge would mean that text was drawn for an empty title.
            EXPECT_LT(ink, layout.text.x()); // only the icon
        }
    }
}
