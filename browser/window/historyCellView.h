#pragma once

#include <QStyledItemDelegate>

// The file-name cell of the history pane: the record's icon, its name and, in a smaller second line,
// its location (the path field). Reads only what the row already holds.
class historyCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit historyCellView(QObject* parent = nullptr);

    // The location line shown under the name.
    static QString filePathField(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
