#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;
class QPainter;
class QStyle;

// The delegate of the list's plain text columns ("Writer", "Size", "pixelSize", "ModDate").
//
// It paints what the style paints for an item-view cell, but lays a single-line text out once. The
// style lays a cell's text out several times per paint (for the text's size once per sub-rectangle,
// for elision and for drawing), and the list draws some hundred such cells whenever its rows appear.
// The background, selection and focus stay the style's; a cell the short path does not cover (text
// that needs eliding or has several lines, a check box or decoration, a cell being edited or holding
// the focus, a style other than Fusion or Windows, which draw the common style's cell) is drawn
// entirely by the style.
class listTextCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit listTextCellDelegate(QObject* parent = nullptr);
    ~listTextCellDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws a filled option's cell as the style's CE_ItemViewItem does; answers whether the single
    // laying out of the text was enough (false: the style drew the whole cell).
    static bool drawCell(QPainter* painter, const QStyleOptionViewItem& option, QStyle* style);

    // Draws what the style draws for a cell whose option has no text, decoration or check box: the
    // background, selection and focus. A plain cell (no selection, focus, hover, editing or
    // background brush) of a style drawing the common style's cell is blank and costs nothing.
    static void drawEmptyCell(QPainter* painter, const QStyleOptionViewItem& option, QStyle* style);

    // Draws text on one line in rect with the painter's font and pen, left aligned and centred
    // vertically, elided with mode when it is wider than rect: the pixels of QPainter::drawText with
    // Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine over metrics.elidedText, with one layout
    // for a text that fits and one for the elided text of one that does not. Answers false when the
    // text went through drawText instead (see the source). metrics are those of the painter's font.
    static bool drawElidedLine(
        QPainter* painter, const QRect& rect, const QString& text, Qt::TextElideMode mode, const QFontMetrics& metrics);
};
