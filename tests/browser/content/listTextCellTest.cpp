// The plain text cells ("Writer", "Size", "pixelSize", "ModDate"): the delegate's single text layout
// draws the same pixels as the style's item-view cell, and every cell it does not cover is the style's;
// the one-line text of the name and pull-down cells draws what drawText draws.

#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/listTextCellDelegate.h"
#include "browser/content/listViewController.h"
#include "items/browserControllerInterface.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The cell option a tree view in list mode hands its delegates: whole-row selection shows the
// decoration selected, text only.
QStyleOptionViewItem textCellTestOption(const QWidget& view, const QRect& rect, const QString& text,
    Qt::Alignment alignment, QStyle::State state, Qt::LayoutDirection direction)
{
    QStyleOptionViewItem option;
    // initFrom copies the widget's own state, direction, rectangle, palette and font metrics into
    // the option, so it must run first. The assignments below then replace what a case decides; in
    // the other order a selected or right-to-left case would silently fall back to the values of
    // the hidden view.
    option.initFrom(&view);
    option.widget = &view;
    option.font = view.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.rect = rect;
    option.text = text;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = alignment;
    option.textElideMode = Qt::ElideRight;
    option.showDecorationSelected = true;
    option.viewItemPosition = QStyleOptionViewItem::Middle;
    option.state = state;
    option.direction = direction;
    return option;
}

// The backdrop is opaque and is neither white nor a usual palette colour, so a cell that fills its
// background differs from one that leaves it alone. Each drawing gets a fresh canvas, which makes
// the two images comparable pixel by pixel.
QImage textCellTestCanvas()
{
    QImage image(180, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 240, 230));
    return image;
}

// Cells of a style drawn by the delegate and by the style alike.
void textCellTestDrawsTheStylesPixels(QStyle* style)
{
    // The view is never shown; it lends its palette, font and style to the option. setStyle does
    // not take ownership, so the caller's style must outlive this view, which it does because the
    // view is local here.
    QTreeView view;
    view.setStyle(style);
    view.resize(240, 120);
    const QStyle::State enabled = QStyle::State_Enabled | QStyle::State_Active;
    const QString longText = QStringLiteral("A writer's name far too long to fit into the cell at all");
    struct Case {
        QString text;
        QRect rect;
        Qt::Alignment alignment;
        QStyle::State state;
        Qt::LayoutDirection direction;
        bool singleLayout; // drawn by the delegate's own layout, not handed to the style
    };
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // The flag is true where the text fits on one line and the cell has neither focus nor an
    // editor. Selection, a disabled state, top alignment and right-to-left direction still count
    // as covered. The last case leaves 4 pixels for "Writer A", so even a short text ends up with
    // the style when the cell is narrow enough.
    const Case cases[] = {
        { QStringLiteral("Writer A"), QRect(0, 0, 120, 20), left, enabled, Qt::LeftToRight, true },
        { QStringLiteral("12.5 MB"), QRect(7, 3, 100, 20), right, enabled, Qt::LeftToRight, true },
        { QStringLiteral("2024/01/02"), QRect(0, 0, 120, 20), left, enabled | QStyle::State_Selected, Qt::LeftToRight,
            true },
        { QStringLiteral("3.1 KB"), QRect(0, 0, 90, 20), right, QStyle::State_Enabled | QStyle::State_Selected,
            Qt::LeftToRight, true },
        { QStringLiteral("800 x 600"), QRect(5, 5, 110, 17), left, QStyle::State_None, Qt::LeftToRight, true },
        { QStringLiteral("Writer A"), QRect(3, 2, 120, 31), Qt::AlignLeft | Qt::AlignTop, enabled, Qt::LeftToRight,
            true },
        { QStringLiteral("Writer A"), QRect(0, 0, 120, 20), left, enabled, Qt::RightToLeft, true },
        { QStringLiteral("\u4f5c\u8005 B"), QRect(0, 0, 120, 22), left, enabled, Qt::LeftToRight, true },
        // The style's own cases: eliding, several lines, nothing to write, focus, editing.
        { longText, QRect(0, 0, 120, 20), left, enabled, Qt::LeftToRight, false },
        { longText, QRect(0, 0, 120, 20), right, enabled | QStyle::State_Selected, Qt::LeftToRight, false },
        { QStringLiteral("one") + QChar(QChar::LineSeparator) + QStringLiteral("two"), QRect(0, 0, 120, 40), left,
            enabled, Qt::LeftToRight, false },
        { QString(), QRect(0, 0, 120, 20), left, enabled | QStyle::State_Selected, Qt::LeftToRight, false },
        { QStringLiteral("Writer A"), QRect(0, 0, 120, 20), left, enabled | QStyle::State_HasFocus, Qt::LeftToRight,
            false },
        { QStringLiteral("Writer A"), QRect(0, 0, 120, 20), left, enabled | QStyle::State_Editing, Qt::LeftToRight,
            false },
        { QStringLiteral("Writer A"), QRect(0, 0, 4, 20), left, enabled, Qt::LeftToRight, false },
    };
    for (const Case& c : cases) {
        const QStyleOptionViewItem option = textCellTestOption(view, c.rect, c.text, c.alignment, c.state, c.direction);
        // The reference comes from the style's own item-view drawing with the same option. The
        // painter lives in an inner block so that it has ended, and released the image, before the
        // images are compared.
        QImage byStyle = textCellTestCanvas();
        {
            QPainter painter(&byStyle);
            style->drawControl(QStyle::CE_ItemViewItem, &option, &painter, &view);
        }
        QImage byDelegate = textCellTestCanvas();
        bool singleLayout = false;
        {
            QPainter painter(&byDelegate);
            // drawCell paints in both outcomes and its result only tells who did it: true for the
            // single layout, false for the style. That is why the pixels are compared for the
            // false cases too; a false return that left the canvas blank would fail.
            singleLayout = listTextCellDelegate::drawCell(&painter, option, style);
        }
        EXPECT_EQ(singleLayout, c.singleLayout) << c.text.toStdString();
        // The comparison has no tolerance. A baseline one pixel off or a different text colour for
        // a selected cell in an inactive window is a failure, and the expectation does not stop
        // the loop, so the remaining cases still report.
        EXPECT_TRUE(byDelegate == byStyle)
            << c.text.toStdString() << " in " << c.rect.width() << "x" << c.rect.height();
    }
}

} // namespace

TEST(listTextCell, drawsTheStylesPixels)
{
    for (const QString& styleName : { QStringLiteral("Fusion"), QStringLiteral("Windows") }) {
        SCOPED_TRACE(styleName.toStdString());
        // The factory hands over ownership and returns null for a style it does not know, hence
        // the assertion before the first use. The style is freed at the end of each round, after
        // the helper's view is gone.
        std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
        ASSERT_TRUE(style);
        textCellTestDrawsTheStylesPixels(style.get());
    }
}

TEST(listTextCell, otherStylesDrawTheWholeCell)
{
    // A proxy may draw anything: the style draws every cell.
    QProxyStyle proxy(QStringLiteral("Fusion"));
    // The view is declared after the proxy and so is destroyed before it, as setStyle keeps a
    // plain pointer.
    QTreeView view;
    view.setStyle(&proxy);
    // This is the same cell as the first case of the pixel test, which the delegate draws itself
    // under plain Fusion. Here the proxy has Fusion as its base, so a check that looked through to
    // the base style would wrongly answer true.
    const QStyleOptionViewItem option = textCellTestOption(view, QRect(0, 0, 120, 20), QStringLiteral("Writer A"),
        Qt::AlignLeft | Qt::AlignVCenter, QStyle::State_Enabled | QStyle::State_Active, Qt::LeftToRight);
    QImage image = textCellTestCanvas();
    QPainter painter(&image);
    EXPECT_FALSE(listTextCellDelegate::drawCell(&painter, option, &proxy));
}

TEST(listTextCell, emptyCellsDrawWhatTheStyleDraws)
{
    // Fusion's blank cells are skipped; another style is always asked.
    for (const QString& styleName : { QStringLiteral("Fusion"), QStringLiteral("Windows") }) {
        std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
        ASSERT_TRUE(style) << styleName.toStdString();
        QTreeView view;
        view.setStyle(style.get());
        const QStyle::State enabled = QStyle::State_Enabled | QStyle::State_Active;
        // Without State_Active a selection takes the inactive palette colours, and without
        // State_Enabled the disabled ones. Together with the brush loop this gives 8 states times
        // 2 brushes, 16 blank cells for each style.
        const QStyle::State states[] = {
            enabled,
            QStyle::State_Enabled,
            QStyle::State_None,
            enabled | QStyle::State_Selected,
            QStyle::State_Enabled | QStyle::State_Selected,
            enabled | QStyle::State_HasFocus,
            enabled | QStyle::State_MouseOver,
            enabled | QStyle::State_Selected | QStyle::State_HasFocus,
        };
        for (const QStyle::State state : states) {
            // A brush makes a blank cell visible even when it is neither selected nor focused.
            // Skipping by missing text alone would leave the canvas colour where the style paints
            // the brush.
            for (const bool brush : { false, true }) {
                QStyleOptionViewItem option = textCellTestOption(
                    view, QRect(3, 4, 120, 20), QString(), Qt::AlignLeft | Qt::AlignVCenter, state, Qt::LeftToRight);
                // With HasDisplay cleared the option carries no text, icon or check box, so what
                // remains to draw is the background, the selection and the focus frame.
                option.features = QStyleOptionViewItem::None;
                if (brush)
                    option.backgroundBrush = QColor(10, 200, 30);
                QImage byStyle = textCellTestCanvas();
                {
                    QPainter painter(&byStyle);
                    style->drawControl(QStyle::CE_ItemViewItem, &option, &painter, &view);
                }
                QImage byDelegate = textCellTestCanvas();
                {
                    QPainter painter(&byDelegate);
                    listTextCellDelegate::drawEmptyCell(&painter, option, style.get());
                }
                EXPECT_TRUE(byDelegate == byStyle)
                    << styleName.toStdString() << " state " << int(state) << " brush " << brush;
            }
        }
    }
}

TEST(listTextCell, plainColumnsOfTheListUseIt)
{
    // The local browser relies on the interface's default answers; the list needs a controller
    // object but no window or settings for this check.
    struct textCellTestBrowser : QObject, browserControllerInterface {
    } browser;
    listViewController list(&browser, nullptr);
    browserListView* view = list.listView();
    // A view falls back to its general delegate for a column without one of its own, so this
    // delegate is what paints the plain columns. The cast also proves its type, not just that a
    // delegate is set.
    EXPECT_NE(qobject_cast<listTextCellDelegate*>(view->itemDelegate()), nullptr);
    // The plain columns have no delegate of their own; the others keep theirs.
    for (int column = 0; column < browserListModel::columnCountValue; ++column) {
        const bool plain = column == browserListModel::writerColumn || column == browserListModel::sizeColumn
            || column == browserListModel::pixelSizeColumn || column == browserListModel::modDateColumn;
        // The equality works in both directions: a delegate set on a plain column would hide the
        // text delegate, and a missing one elsewhere would hand that column to it.
        EXPECT_EQ(view->itemDelegateForColumn(column) == nullptr, plain) << column;
    }
}

TEST(listTextCell, elidedLineDrawsWhatDrawTextDraws)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() * 1.7);
    const QString wide = QStringLiteral("(Cat 12) [Writer 7] Title 012345 and a long subtitle after it.cbz");
    struct Case {
        QString text;
        QRect rect;
        QFont font;
        Qt::TextElideMode mode;
        Qt::LayoutDirection direction;
        bool singleLayout;
    };
    const QFont normal = QApplication::font();
    // True means drawElidedLine laid the line out itself, false that it left the text to drawText.
    // Two rectangles are multiples of the font's average character width, so they scale with the
    // font in use: at 7 pixels the W text gets 63 and the i text 70. "Tall" in an 8-pixel
    // rectangle checks a line higher than its cell.
    const Case cases[] = {
        { QStringLiteral("Title 012345"), QRect(25, 0, 200, 20), normal, Qt::ElideRight, Qt::LeftToRight, true },
        { QStringLiteral("Title 012345"), QRect(25, 3, 200, 17), bold, Qt::ElideRight, Qt::LeftToRight, true },
        { QStringLiteral("Cat 12"), QRect(4, 0, 80, 23), normal, Qt::ElideMiddle, Qt::LeftToRight, true },
        { QStringLiteral("Tom & Jerry"), QRect(0, 0, 170, 31), large, Qt::ElideRight, Qt::LeftToRight, true },
        { QStringLiteral("\u4f5c\u54c1 \u7b2c1\u5dfb"), QRect(0, 0, 170, 20), normal, Qt::ElideRight, Qt::LeftToRight,
            true },
        { QStringLiteral("Tall"), QRect(0, 5, 170, 8), large, Qt::ElideRight, Qt::LeftToRight, true },
        // Elided at the end and in the middle; a text that looks short but is not; one that looks
        // long but fits; a rectangle too narrow for the ellipsis.
        { wide, QRect(25, 0, 140, 20), normal, Qt::ElideRight, Qt::LeftToRight, true },
        { wide, QRect(4, 0, 120, 20), normal, Qt::ElideMiddle, Qt::LeftToRight, true },
        { QStringLiteral("WWWWWWWWWW"), QRect(0, 0, 9 * QFontMetrics(normal).averageCharWidth(), 20), normal,
            Qt::ElideRight, Qt::LeftToRight, true },
        { QStringLiteral("iiiiiiiiiiiiiiii"), QRect(0, 0, 10 * QFontMetrics(normal).averageCharWidth(), 20), normal,
            Qt::ElideRight, Qt::LeftToRight, true },
        { wide, QRect(0, 0, 3, 20), normal, Qt::ElideRight, Qt::LeftToRight, true },
        // drawText's own cases: trailing spaces, tabs, breaks, a right-to-left painter.
        { QStringLiteral("Vol 1   "), QRect(0, 0, 150, 20), normal, Qt::ElideRight, Qt::LeftToRight, false },
        { QStringLiteral("Vol\t1"), QRect(0, 0, 150, 20), normal, Qt::ElideRight, Qt::LeftToRight, false },
        { QStringLiteral("Vol\n1"), QRect(0, 0, 150, 20), normal, Qt::ElideRight, Qt::LeftToRight, false },
        { QString(), QRect(0, 0, 150, 20), normal, Qt::ElideRight, Qt::LeftToRight, false },
        { QStringLiteral("Vol 1.cbz"), QRect(10, 0, 150, 20), normal, Qt::ElideRight, Qt::RightToLeft, false },
    };
    for (const Case& c : cases) {
        const QFontMetrics metrics(c.font);
        // Both ways of drawing share one painter setup, so a difference in the images can only
        // come from the text call. The clip keeps glyphs that stick out of a low or narrow
        // rectangle from spilling over. The painter ends when the lambda returns, before the image
        // is read.
        const auto paint = [&](QImage& image, bool throughLine) {
            QPainter painter(&image);
            painter.setLayoutDirection(c.direction);
            painter.setPen(QColor(20, 30, 200));
            painter.setFont(c.font);
            painter.setClipRect(c.rect);
            bool single = false;
            if (throughLine) {
                single = listTextCellDelegate::drawElidedLine(&painter, c.rect, c.text, c.mode, metrics);
            } else {
                // The reference elides first, to the full width of the rectangle, and then draws
                // with TextSingleLine, which treats a line break as a space. drawElidedLine takes
                // the unelided text and has to arrive at the same glyphs and position.
                painter.drawText(c.rect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                    metrics.elidedText(c.text, c.mode, c.rect.width()));
            }
            return single;
        };
        QImage byDrawText = textCellTestCanvas();
        paint(byDrawText, false);
        QImage byLine = textCellTestCanvas();
        // The drawing happens inside this expectation, so it must stay ahead of the image
        // comparison. The result of the reference call is ignored because that path returns false
        // whatever the text.
        EXPECT_EQ(paint(byLine, true), c.singleLayout) << c.text.toStdString();
        EXPECT_TRUE(byLine == byDrawText) << c.text.toStdString() << " in " << c.rect.width() << "x" << c.rect.height();
    }
}
