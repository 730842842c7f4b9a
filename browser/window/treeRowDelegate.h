#pragma once

#include <QStyledItemDelegate>

// Draws a folder tree row: the selection as the style draws it, the folder icon and the title on
// one line, cut at the end when the column is too narrow. The tree is one column of short titles
// on uniform rows, so it skips the general item layout (every role asked, the text laid out for
// wrapping) that the styled delegate does for each row it draws; a right-to-left row is still drawn
// by the styled delegate.
class treeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
