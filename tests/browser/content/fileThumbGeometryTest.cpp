// The thumbnail grid's pure parts: the layout's arithmetic, the icon drawing and its hit test, the
// text lines and the cell's click zones, drawn into images.
#include "browser/content/fileThumbViewFlowLayout.h"
#include "browser/content/fileThumbViewItem.h"
#include "browser/content/iconDisplayView.h"
#include "browser/content/iconFileNameField.h"
#include "browser/content/iconTextFieldCell.h"
#include "items/browserControllerInterface.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Stands in for the browser window in the layout tests. Its size is a public field, so a test can
// change it and build the next layout from the new value.
class gridSizeBrowser : public browserControllerInterface {
public:
    float thumbnailIconSizeValue() const override { return iconSize; }
    // Rounds to the nearest whole number, so 200.4 gives 200 and 200.6 gives 201, while the float
    // getter above keeps the fraction. The size test relies on both: the width follows the rounded
    // value and the height the exact one.
    int thumbnailIconSize() const override { return int(std::lround(iconSize)); }
    float iconSize = 128.0f;
};

// A layout with fixed line heights (17, 15, 15), so sizes do not depend on the machine's fonts.
fileThumbViewFlowLayout gridLayout(gridSizeBrowser* browser)
{
    // Both branches name the provider type because a lambda and an empty provider have no common
    // type of their own. A null browser gives an empty provider, which exercises the layout's
    // fallback size. The lambda holds the raw pointer, so the browser must outlive the layout that
    // is returned.
    fileThumbViewFlowLayout layout(browser ? fileThumbViewFlowLayout::browserProvider([browser] { return browser; })
                                           : fileThumbViewFlowLayout::browserProvider());
    layout.setLineHeights(17, 15, 15);
    return layout;
}

QImage gridCanvas(int width, int height)
{
    // A new QImage has undefined pixels. The transparent fill gives the alpha checks and
    // whole-image comparisons a known start.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A picture with alpha 255 in each pixel, so a hit test on it can fail only because of where the
// point lies.
QImage gridOpaque(int width, int height, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

// ---- Layout

TEST(fileThumbLayout, itemSizeFollowsTheIconSizeWithAFloorOf128)
{
    gridSizeBrowser browser;
    // The three line heights add up to 47 and the margins to 16. For 200.6 the width is 201 and
    // the height is round(263.6) = 264; for 200.4 they are 200 and round(263.4) = 263. Rounding
    // the icon size before adding would hide a change in which step does the rounding.
    const struct {
        float iconSize;
        double width;
        double height;
    } cases[] = {
        // Narrow icons keep 128-point cells; the height uses the unrounded size.
        { 100.0f, 128, std::round(100.0 + 17 + 15 + 15 + 16) },
        { 128.0f, 128, std::round(128.0 + 47 + 16) },
        { 200.4f, 200, std::round(200.4 + 47 + 16) },
        { 200.6f, 201, std::round(200.6 + 47 + 16) },
    };
    for (const auto& c : cases) {
        browser.iconSize = c.iconSize;
        const fileThumbViewFlowLayout layout = gridLayout(&browser);
        EXPECT_EQ(layout.calculateItemSize(), QSizeF(c.width, c.height)) << c.iconSize;
    }
    // Without a window the icon size is 256.
    EXPECT_EQ(gridLayout(nullptr).calculateItemSize().width(), 256.0);
}

TEST(fileThumbLayout, columnsFitWithEqualGaps)
{
    gridSizeBrowser browser;
    fileThumbViewFlowLayout layout = gridLayout(&browser);
    // A row of n cells needs n * 128 points plus n + 1 gaps of at least 10. One cell therefore
    // needs 148, two need 286 and three need 424, and the values just below the first two limits
    // give one column fewer. Zero and negative widths give 0 rather than a negative count.
    const struct {
        float width;
        int columns;
    } cases[] = { { 147.9f, 0 }, { 148.0f, 1 }, { 285.9f, 1 }, { 286.0f, 2 }, { 300.0f, 2 }, { 424.0f, 3 }, { 0.0f, 0 },
        { -5.0f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(fileThumbViewFlowLayout::calculateNumberOfColumns(c.width, 128.0f), c.columns) << c.width;

    layout.prepareLayout(300.0f, 10);
    ASSERT_EQ(layout.numberOfColumns(), 2);
    // The width left over is shared among the gaps, the outer two included: 300 - 256 = 44 points
    // over 3 gaps is about 14.67. The second cell then starts at 2 * 14.67 + 128 = 157.33, and
    // item 2 wraps back to the first gap.
    const float gap = (300.0f - 256.0f) / 3.0f;
    EXPECT_NEAR(layout.frameOfItem(0).x(), gap, 1e-3);
    EXPECT_NEAR(layout.frameOfItem(1).x(), 157.33, 0.01);
    EXPECT_NEAR(layout.frameOfItem(2).x(), gap, 1e-3);
    // Rows are one item height plus 10 points of spacing apart, here 191 + 10 = 201, so the second
    // row starts at 211. Vertical spacing stays at 10 and does not widen with the columns' gaps.
    const double pitch = layout.itemSize().height() + 10;
    EXPECT_DOUBLE_EQ(layout.frameOfItem(2).y(), 10 + pitch);
    EXPECT_DOUBLE_EQ(layout.frameOfItem(0).y(), 10);
    // Indexes run from 0 to 9 here, so 10 is the first one past the end. Both bad indexes give an
    // empty frame.
    EXPECT_TRUE(layout.frameOfItem(10).isEmpty());
    EXPECT_TRUE(layout.frameOfItem(-1).isEmpty());

    // With no column that fits, cells stack one per row at the inset.
    layout.prepareLayout(120.0f, 3);
    // Zero columns is reported as it is, yet frames must still be usable, so code that divides by
    // the column count has to handle this case.
    EXPECT_EQ(layout.numberOfColumns(), 0);
    EXPECT_DOUBLE_EQ(layout.frameOfItem(1).x(), 10);
    EXPECT_DOUBLE_EQ(layout.frameOfItem(1).y(), 10 + pitch);
}

TEST(fileThumbLayout, pointsAndFramesAgreeOverAHundredThousandItems)
{
    gridSizeBrowser browser;
    fileThumbViewFlowLayout layout = gridLayout(&browser);
    const qint64 count = 100000;
    // At this width 7 columns fit, since 7 * 128 + 8 * 10 = 976, and each gap is (1000 - 896) / 8
    // = 13. The last of the 14286 rows holds 5 items, so the loop also covers a partly filled row.
    layout.prepareLayout(1000.0f, count);
    ASSERT_GT(layout.numberOfColumns(), 1);
    for (qint64 index = 0; index < count; ++index) {
        const QRectF frame = layout.frameOfItem(index);
        ASSERT_EQ(layout.itemAtPoint(frame.center()), index);
        // The top left corner belongs to its cell. Testing it beside the centre catches an error
        // of one row or column that rounding could cause far down the grid, where y is near 2.9
        // million.
        ASSERT_EQ(layout.itemAtPoint(frame.topLeft()), index);
    }
    // The gaps and the insets belong to no cell.
    const QRectF first = layout.frameOfItem(0);
    // Three different misses: y = 5 is inside the 10-point top inset, one point right of the cell
    // is inside the 13-point gap, and 5 points below it is halfway through the row spacing.
    EXPECT_EQ(layout.itemAtPoint(QPointF(first.center().x(), 5)), -1);
    EXPECT_EQ(layout.itemAtPoint(QPointF(first.right() + 1, first.center().y())), -1);
    EXPECT_EQ(layout.itemAtPoint(QPointF(first.center().x(), first.bottom() + 5)), -1);
    // The content ends one inset below the last row.
    const QRectF last = layout.frameOfItem(count - 1);
    EXPECT_DOUBLE_EQ(layout.contentHeight(), last.bottom() + 10);
}

TEST(fileThumbLayout, cellsMeetingARectangleAreWholeRows)
{
    gridSizeBrowser browser;
    fileThumbViewFlowLayout layout = gridLayout(&browser);
    // Seven items in two columns make four rows, starting at y = 10, 211, 412 and 613. Item 6 is
    // alone in the last one.
    layout.prepareLayout(300.0f, 7);
    const double pitch = layout.itemSize().height() + 10;
    // The second case covers y from 206 to 226: row 0 ended at 201 and row 1 starts at 211, so
    // only items 2 and 3 are taken. An empty result is the pair 0 and -1, so a loop from first to
    // last runs no times. A rectangle taller than the content is cut off at item 6.
    const struct {
        double top;
        double height;
        qint64 first;
        qint64 last;
    } cases[] = {
        { 0, 20, 0, 1 },
        // Starting in the spacing below row 0 does not take row 0.
        { 10 + pitch - 5, 20, 2, 3 },
        // The last row holds one cell.
        { 10 + 3 * pitch, 50, 6, 6 },
        // Past the end: nothing.
        { 10 + 5 * pitch, 50, 0, -1 },
        { 0, 100000, 0, 6 },
    };
    for (const auto& c : cases) {
        const auto [first, last] = layout.itemsInRect(QRectF(0, c.top, 300, c.height));
        EXPECT_EQ(first, c.first) << c.top;
        EXPECT_EQ(last, c.last) << c.top;
    }
}

// ---- Icons

TEST(fileThumbIcon, radiusAndPlaceholderDashesFollowTheHeight)
{
    EXPECT_FLOAT_EQ(iconDisplayView::cornerRadius(QRectF(0, 0, 100, 100)), 5.0f);
    // The style changes at a height of exactly 32, which already counts as large. Qt measures
    // dashes in pen widths, so with these widths the small pattern is a dash of 10 and a gap of
    // 2.5, and the large one a dash of 15 and a gap of 5.
    const QRectF small(0, 0, 31.5, 31.5);
    const QRectF large(0, 0, 32, 32);
    EXPECT_FLOAT_EQ(iconDisplayView::placeholderLineWidth(small), 5.0f);
    EXPECT_EQ(iconDisplayView::placeholderDashPattern(small), (QList<qreal> { 2.0, 0.5 }));
    EXPECT_FLOAT_EQ(iconDisplayView::placeholderLineWidth(large), 10.0f);
    EXPECT_EQ(iconDisplayView::placeholderDashPattern(large), (QList<qreal> { 1.5, 0.5 }));
}

TEST(fileThumbIcon, backgroundFollowsSelectionAndHighlightState)
{
    // State 2 suppresses the background even for a selected icon, while 1 and 3 bring it up
    // without a selection. State 0 leaves the decision to the selection.
    const struct {
        bool selected;
        qint64 state;
        bool background;
    } cases[] = {
        { true, 0, true },
        { true, 2, false },
        { false, 0, false },
        { false, 1, true },
        { false, 3, true },
        { false, 2, false },
    };
    // A narrow opaque picture leaves the square's sides to the background.
    const QImage picture = gridOpaque(20, 80, Qt::blue);
    for (const auto& c : cases) {
        // The predicate and the drawn pixels are checked against the same expected value, so the
        // two cannot drift apart.
        EXPECT_EQ(iconDisplayView::isHighlighted(c.selected, c.state), c.background);
        QImage canvas = gridCanvas(100, 100);
        QPainter painter(&canvas);
        iconDisplayView::state look;
        look.selected = c.selected;
        look.highlightState = c.state;
        iconDisplayView::draw(painter, QRectF(0, 0, 100, 100), picture, look);
        painter.end();
        // The picture is 1 to 4 in shape, so in a square of 100 it is at most 25 wide and stays
        // between x = 37 and 63. A sample at x = 15 therefore sees only the background or nothing.
        const QColor side = canvas.pixelColor(15, 50);
        if (c.background) {
            EXPECT_EQ(side.alpha(), 255) << c.selected << c.state;
            EXPECT_NEAR(side.redF(), 0.9, 0.01);
        } else {
            EXPECT_EQ(side.alpha(), 0) << c.selected << c.state;
        }
        // The picture itself lies in the fitted rectangle, centred.
        EXPECT_EQ(canvas.pixelColor(50, 50), QColor(Qt::blue));
    }
}

TEST(fileThumbIcon, placeholderDrawsOverTheBackgroundWithoutAPicture)
{
    QImage plain = gridCanvas(100, 100);
    QImage highlighted = gridCanvas(100, 100);
    {
        // The inner scope destroys the painter, which ends painting before the image is read
        // below.
        QPainter painter(&plain);
        iconDisplayView::draw(painter, QRectF(0, 0, 100, 100), QImage(), {});
    }
    {
        QPainter painter(&highlighted);
        iconDisplayView::state look;
        look.selected = true;
        iconDisplayView::draw(painter, QRectF(0, 0, 100, 100), QImage(), look);
    }
    // The placeholder's fill is a translucent grey: alone it is translucent, over the background opaque
    // and darker than the background's 0.9 grey.
    const QColor alone = plain.pixelColor(50, 50);
    EXPECT_GT(alone.alpha(), 0);
    EXPECT_LT(alone.alpha(), 255);
    const QColor over = highlighted.pixelColor(50, 50);
    EXPECT_EQ(over.alpha(), 255);
    // The margin of 0.005 is a little more than one step of an 8-bit channel, 1/255 or about
    // 0.0039, so rounding alone cannot satisfy the check.
    EXPECT_LT(over.redF(), 0.9 - 0.005);
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0);
}

TEST(fileThumbIcon, clicksCountOnlyOnOpaquePixelsOfTheStretchedPicture)
{
    const QRectF bounds(0, 0, 100, 100);
    // A portrait picture drawn narrower than the square is still hit beside its fitted rectangle,
    // where the picture stretched over the square is opaque.
    const QImage portrait = gridOpaque(50, 100);
    const QRectF fitted = iconDisplayView::targetRect(bounds, QSizeF(portrait.size()));
    // Guards the next check: the fitted picture must start to the right of x = 10, or the click at
    // x = 5 would not prove that the stretched picture is the one tested.
    ASSERT_GT(fitted.left(), 10);
    EXPECT_TRUE(iconDisplayView::iconIsClicked(QPointF(5, 50), bounds, portrait));
    // A transparent corner is not.
    QImage folder = gridOpaque(64, 64);
    // Clears a quarter of the picture's width and height, which is 25 points once stretched over
    // the square. The click at (3, 3) maps to about pixel 1.9 and finds it transparent; (60, 60)
    // maps to about 38.4 and finds it opaque.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            folder.setPixelColor(x, y, Qt::transparent);
    EXPECT_FALSE(iconDisplayView::iconIsClicked(QPointF(3, 3), bounds, folder));
    EXPECT_TRUE(iconDisplayView::iconIsClicked(QPointF(60, 60), bounds, folder));
    // Outside the bounds, or without a picture: no.
    EXPECT_FALSE(iconDisplayView::iconIsClicked(QPointF(101, 50), bounds, portrait));
    EXPECT_FALSE(iconDisplayView::iconIsClicked(QPointF(50, 50), bounds, QImage()));
}

TEST(fileThumbIcon, aHugePictureDrawsAndAnswersWithoutTrouble)
{
    // One bit per pixel keeps this at about 50 MB, where 32 bits would take 1.6 GB. QImage reports
    // a failed allocation as a null image, hence the assertion before use.
    QImage huge(20000, 20000, QImage::Format_Mono);
    ASSERT_FALSE(huge.isNull());
    huge.fill(1);
    QImage canvas = gridCanvas(128, 128);
    QPainter painter(&canvas);
    iconDisplayView::draw(painter, QRectF(0, 0, 128, 128), huge, {});
    painter.end();
    EXPECT_TRUE(iconDisplayView::iconIsClicked(QPointF(64, 64), QRectF(0, 0, 128, 128), huge));
}

// ---- Text lines

TEST(fileThumbText, highlightColourFollowsFocusAndAppearance)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setColor(QPalette::Active, QPalette::Highlight, QColor(48, 140, 198));
    light.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 200, 220));
    // The two palettes differ only in the window colour, so that colour alone must decide which
    // appearance the cell takes.
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));

    iconTextFieldCell cell = iconTextFieldCell::fileNameCell(light);
    cell.selected = true;
    cell.isFocused = true;
    EXPECT_EQ(cell.highlightColor(), QColor(48, 140, 198));
    cell.isFocused = false;
    // Unfocused on a light window, the cell uses a fixed grey of 170 per channel and ignores the
    // palette's inactive highlight. On the dark window below, the inactive highlight is used.
    EXPECT_EQ(cell.highlightColor(), QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f));
    iconTextFieldCell darkCell = iconTextFieldCell::fileNameCell(dark);
    darkCell.selected = true;
    EXPECT_EQ(darkCell.highlightColor(), QColor(200, 200, 220));

    // Drawn: an unfocused selection lies on light grey.
    QImage canvas = gridCanvas(120, 20);
    QPainter painter(&canvas);
    cell.draw(painter, QRectF(0, 0, 120, 20), QStringLiteral("A"), QFont());
    painter.end();
    EXPECT_EQ(canvas.pixelColor(8, 10), QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f).rgb());
}

TEST(fileThumbText, emptyOrEditedTextDrawsNothingAndOddTextsStayOnOneLine)
{
    iconTextFieldCell cell = iconTextFieldCell::fileNameCell(QPalette());
    // Selection stays on throughout, so a call that got as far as drawing would leave at least the
    // highlight on the canvas.
    cell.selected = true;
    const QImage blank = gridCanvas(120, 20);
    QImage canvas = blank;
    {
        QPainter painter(&canvas);
        cell.draw(painter, QRectF(0, 0, 120, 20), QString(), QFont());
        cell.isEdited = true;
        cell.draw(painter, QRectF(0, 0, 120, 20), QStringLiteral("name"), QFont());
    }
    EXPECT_EQ(canvas, blank);
    cell.isEdited = false;
    // Covers text far wider than the cell, embedded line breaks, escaped UTF-8 and a lone tab. A
    // tab has no ink of its own, so its difference from the blank canvas comes from the selection
    // highlight.
    const QString odd[] = { QString(300, QLatin1Char('x')), QStringLiteral("one\ntwo\r\nthree"),
        QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.cbz"), QStringLiteral("\t") };
    for (const QString& text : odd) {
        QImage drawn = blank;
        QPainter painter(&drawn);
        cell.draw(painter, QRectF(0, 0, 120, 20), text, QFont());
        painter.end();
        EXPECT_NE(drawn, blank);
    }
}

// ---- Cell geometry and click zones

TEST(fileThumbCell, linesSitUnderTheIconAndClicksCountNearThem)
{
    // The heights add up to the cell: 4 + 128 + 4 + 17 + 4 + 15 + 15 + 4 = 191. The two
    // information lines touch each other, and the 16-point indicator sits 4 points inside the
    // icon's right and bottom edges.
    const fileThumbViewItem::geometry cell = fileThumbViewItem::geometryFor(QSizeF(128, 191), 128, 17, 15, 15);
    EXPECT_EQ(cell.icon, QRectF(0, 4, 128, 128));
    EXPECT_EQ(cell.fileName, QRectF(4, 136, 120, 17));
    EXPECT_EQ(cell.mainInfo, QRectF(4, 157, 120, 15));
    EXPECT_EQ(cell.subInfo, QRectF(4, 172, 120, 15));
    EXPECT_DOUBLE_EQ(cell.subInfo.bottom() + 4, 191);
    EXPECT_EQ(cell.indicator, QRectF(108, 112, 16, 16));

    // With a transparent picture only the text lines take clicks: 4 points beside one yes, 5 no.
    const QImage transparent = gridCanvas(16, 16);
    const double y = cell.fileName.center().y();
    // The name starts at x = 4, so the tolerance reaches x = 0 inclusive and ends before -1. The
    // check below the last line shows the same inclusive limit at y = 191.
    EXPECT_TRUE(fileThumbViewItem::validateClickAtBasePoint(QPointF(cell.fileName.left() - 4, y), cell, transparent));
    EXPECT_FALSE(fileThumbViewItem::validateClickAtBasePoint(QPointF(cell.fileName.left() - 5, y), cell, transparent));
    EXPECT_TRUE(fileThumbViewItem::validateClickAtBasePoint(
        QPointF(cell.subInfo.center().x(), cell.subInfo.bottom() + 4), cell, transparent));
    EXPECT_FALSE(fileThumbViewItem::validateClickAtBasePoint(QPointF(64, 60), cell, transparent));
    // The opaque icon takes the square.
    EXPECT_TRUE(fileThumbViewItem::validateClickAtBasePoint(QPointF(64, 60), cell, gridOpaque(16, 16)));
    EXPECT_EQ(fileThumbViewItem::partAtBasePoint(QPointF(64, y), cell, transparent), fileThumbViewItem::fileNamePart);
    EXPECT_EQ(fileThumbViewItem::partAtBasePoint(QPointF(64, cell.mainInfo.center().y()), cell, transparent),
        fileThumbViewItem::informationPart);
}

TEST(fileThumbCell, readingPieIsDrawnOnlyWithProgress)
{
    const fileThumbViewItem::geometry cell = fileThumbViewItem::geometryFor(QSizeF(128, 191), 128, 17, 15, 15);
    const fileThumbViewItem::fonts fonts = fileThumbViewItem::fontsForSize(13);
    // Default content has no progress, which makes this first image the baseline without a pie.
    fileThumbViewItem::content shown;
    QImage without = gridCanvas(128, 191);
    {
        QPainter painter(&without);
        fileThumbViewItem::paint(painter, QPointF(), cell, shown, fonts, QPalette());
    }
    shown.progress = std::make_pair(5.0, 10.0);
    shown.progressColor = Qt::green;
    QImage with = gridCanvas(128, 191);
    {
        QPainter painter(&with);
        fileThumbViewItem::paint(painter, QPointF(), cell, shown, fonts, QPalette());
    }
    const QRect pie = cell.indicator.toAlignedRect();
    EXPECT_NE(with.copy(pie), without.copy(pie));
    // The pie's box starts at x = 108 and y = 112, so the top left 60 by 60 points must come out
    // the same in both images.
    EXPECT_EQ(with.copy(0, 0, 60, 60), without.copy(0, 0, 60, 60));
}

// ---- Click-to-rename arming

TEST(fileThumbRenameArming, aSlowSecondClickArmsAndADoubleClickDisarms)
{
    // The test and the field share this clock, so advancing it here moves the arming delay without
    // real waiting.
    const auto clock = std::make_shared<platform::ManualClock>();
    iconFileNameField field(clock);
    const QString a = QStringLiteral("/x/a.cbz");
    const QString b = QStringLiteral("/x/b.cbz");
    using result = iconFileNameField::clickResult;

    // A first click arms after half a second; the next click edits.
    EXPECT_EQ(field.mouseDown(a, 1), result::none);
    clock->advance(499);
    EXPECT_FALSE(field.canRename(a));
    clock->advance(1);
    EXPECT_TRUE(field.canRename(a));
    EXPECT_FALSE(field.canRename(b));
    // Arming belongs to one path: although a is armed, a click on b only starts b's own delay.
    EXPECT_EQ(field.mouseDown(b, 1), result::none);
    // Earlier armings are not cancelled by later clicks: b arms in turn.
    clock->advance(500);
    EXPECT_TRUE(field.canRename(b));
    EXPECT_EQ(field.mouseDown(b, 1), result::startEdit);
    field.endEditing();
    // Ending the edit also uses up the arming, so another click on b does not go straight back
    // into editing.
    EXPECT_FALSE(field.canRename(b));
    clock->advance(1000);

    // A double click opens and cancels every pending arming.
    field.setCannotRename();
    EXPECT_EQ(field.mouseDown(a, 1), result::none);
    EXPECT_EQ(field.mouseDown(a, 2), result::doubleClick);
    EXPECT_EQ(field.pendingArmings(), 0);
    // Four times the arming delay passes, so an arming that had survived the double click would
    // have taken effect by now.
    clock->advance(2000);
    EXPECT_FALSE(field.canRename(a));
}

TEST(fileThumbText, informationLinesLeaveOutWholeFieldsRatherThanCutOneInTwo)
{
    const QFont font;
    const QFontMetricsF metrics(font);
    const QString separator = iconTextFieldCell::informationCell(QPalette()).fieldSeparator;
    const QString date = QStringLiteral("2026-12-17");
    const QString line = date + separator + QStringLiteral("787 KB");
    const qreal whole = metrics.horizontalAdvance(line);
    const qreal first = metrics.horizontalAdvance(date);
    // Widths come from the measured text, so the cases hold for whichever font the machine
    // supplies. The middle one is halfway between the date and the full line: the date fits, the
    // size does not, and the separator is dropped with it. Only when the first field is itself too
    // wide is it cut, with the ellipsis on the right.
    const struct {
        const char* name;
        qreal width;
        QString shown;
    } cases[] = {
        { "room for both", whole, line },
        { "room for the date only", (first + whole) / 2, date },
        { "no room for the date", first / 2, metrics.elidedText(date, Qt::ElideRight, first / 2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(iconTextFieldCell::fittedLine(line, font, c.width, separator), c.shown);
    }
    // The name line keeps its middle elision.
    const QString name = QString(80, QLatin1Char('n'));
    // An empty separator means the text has no fields to drop, so the whole name is elided as one
    // piece.
    EXPECT_EQ(iconTextFieldCell::fittedLine(name, font, 60, QString()), metrics.elidedText(name, Qt::ElideMiddle, 60));
}
