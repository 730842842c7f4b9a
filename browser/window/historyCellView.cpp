/*
 * Paints the name cell of a history row and tells how high such a row must be. paint() lets the
 * style draw the cell's background, then places the icon on the left and two lines of text beside
 * it, both read from the model through the index. sizeHint() works from the same icon size, margin
 * and fonts as paint(), so a change to one of these measures has to suit both.
 */
#include "browser/window/historyCellView.h"

#include "browser/window/historySnapshotModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int historyCellIconSize = 32;
constexpr int historyCellMargin = 4;

QFont historyLocationFont(const QFont& base)
{
    QFont font = base;
    // A font set in pixels reports a point size of -1; it is left as it is, so both lines then
    // have the same size. A 10 point font becomes 8.5.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

historyCellView::historyCellView(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

QString historyCellView::filePathField(const QModelIndex& index)
{
    return index.data(historySnapshotModel::locationRole).toString();
}

void historyCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    // This fills opt with the index's text and icon, so clearing them has to come after it.
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The selection and focus background, without the default text and icon.
    opt.text.clear();
    opt.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect area = option.rect.adjusted(historyCellMargin, 0, -historyCellMargin, 0);
    // The icon is centred vertically: in a cell 40 high it starts (40 - 32) / 2 = 4 pixels below
    // the top.
    const QRect iconRect(
        area.left(), area.top() + (area.height() - historyCellIconSize) / 2, historyCellIconSize, historyCellIconSize);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull())
        icon.paint(painter, iconRect);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    const QRect textArea = area.adjusted(historyCellIconSize + historyCellMargin, 0, 0, 0);
    const QFontMetrics nameMetrics(option.font);
    const QFont locationFont = historyLocationFont(option.font);
    const QFontMetrics locationMetrics(locationFont);
    const int lines = nameMetrics.height() + locationMetrics.height();
    // Both lines are centred as one block. With heights 18 and 15 in a 40 pixel cell, the name
    // starts at (40 - 33) / 2 = 3 and the location at 21.
    const int top = textArea.top() + (textArea.height() - lines) / 2;

    // The view uses the same painter for other cells, so pen and font are put back at the end.
    painter->save();
    painter->setPen(option.palette.color(textRole));
    painter->setFont(option.font);
    const QString name
        = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textArea.width());
    painter->drawText(
        QRect(textArea.left(), top, textArea.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->setFont(locationFont);
    // On a selected row the location keeps the highlighted text colour, as the placeholder colour
    // is meant for the normal background.
    if (!selected)
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
    const QString location = locationMetrics.elidedText(filePathField(index), Qt::ElideMiddle, textArea.width());
    painter->drawText(QRect(textArea.left(), top + nameMetrics.height(), textArea.width(), locationMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, location);
    painter->restore();
}

// The index is not used, so an invalid one will do. The icon sets the least height: text 30 high
// gives 32 + 8 = 40, text 36 high gives 44.
QSize historyCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int text = QFontMetrics(option.font).height() + QFontMetrics(historyLocationFont(option.font)).height();
    return { 200, std::max(historyCellIconSize, text) + 2 * historyCellMargin };
}
