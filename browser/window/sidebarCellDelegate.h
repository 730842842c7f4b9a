#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

// Draws the sidebar's rows: header rows as small bold group titles, entry rows as icon and title
// with, where the row offers it, an eject button at the right end that a click presses. The button
// appears ejectButtonDelayMs after its row is first drawn (again after the model is reset), and
// until then the row is drawn and clicked as one without it. Every row is
// sideViewController::rowHeight high.
class sidebarCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ejectButtonDelayMs = 100;

    explicit sidebarCellDelegate(QObject* parent = nullptr);

    // The eject button's place within a row's rectangle.
    static QRect ejectButtonRect(const QRect& rowRect);
    // Whether the row offers the button and its delay after the row was first drawn has passed.
    bool ejectButtonIsShown(const QModelIndex& index) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

Q_SIGNALS:
    void ejectClicked(const QModelIndex& index);

private:
    // Notes the first drawing of a row that offers the button and has its view redraw the row once
    // the delay has passed (when the view and the row still exist).
    void noteRowDrawn(const QModelIndex& index, const QWidget* widget) const;

    QElapsedTimer m_clock;
    // When each row offering the button was first drawn, in m_clock's milliseconds.
    mutable QHash<QPersistentModelIndex, qint64> m_firstDrawn;
};
