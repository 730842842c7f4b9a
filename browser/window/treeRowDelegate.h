#pragma once

#include <QRect>
#include <QSize>
#include <QStyledItemDelegate>

#include <functional>

// Where a folder tree row puts its parts: the cell (the root's starts a little in from the left,
// as it has no disclosure triangle), the icon and the space for the title.
struct treeRowLayout {
    // How far the root row's cell starts from the left of its row.
    static constexpr int rootCellInset = 8;

    QRect cell;
    QRect icon;
    QRect text;

    // rowRect: the row's cell as the view lays it out; margin: the style's focus-frame margin + 1.
    static treeRowLayout layout(const QRect& rowRect, bool isRoot, int margin, const QSize& iconSize, bool hasIcon);
    // The title's own rectangle: the text space narrowed to the title's width (a click beside the
    // title is not on it).
    static QRect titleRect(const treeRowLayout& layout, int titleWidth);
};

// Draws a folder tree row: the selection as the style draws it, the folder icon and the title on
// one line, cut at the end when the column is too narrow. The tree is one column of short titles
// on uniform rows, so it skips the general item layout (every role asked, the text laid out for
// wrapping) that the styled delegate does for each row it draws; a right-to-left row is still drawn
// by the styled delegate. Its name editor never writes the model: the committed text is handed on.
class treeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The layout of the row of index drawn with option, as paint uses it.
    static treeRowLayout layoutFor(const QStyleOptionViewItem& option, const QModelIndex& index);

    // Hears the editor's committed text.
    std::function<void(const QString& text)> onCommit;
};
