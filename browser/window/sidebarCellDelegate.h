#pragma once

#include <QModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

// Draws the sidebar's rows: header rows as small bold group titles, entry rows as icon and title
// with, where the row offers it, an eject button at the right end that a click presses. Every row
// is sideViewController::rowHeight high.
class sidebarCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit sidebarCellDelegate(QObject* parent = nullptr);

    // The eject button's place within a row's rectangle.
    static QRect ejectButtonRect(const QRect& rowRect);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

Q_SIGNALS:
    void ejectClicked(const QModelIndex& index);
};
