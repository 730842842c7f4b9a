#include "browser/window/treeRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

// Whether the title fits in width. A title of plain Latin letters, drawn from the row's own font,
// is bounded by its widest glyph: most titles are told to fit without laying them out.
bool treeRowTitleFits(const QString& title, const QFontMetrics& metrics, int width)
{
    const bool plain = std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c.unicode() < 0x0250; });
    if (plain && qint64(title.size()) * metrics.maxWidth() <= width)
        return true;
    return metrics.horizontalAdvance(title) <= width;
}

} // namespace

void treeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    // A right-to-left layout mirrors the row: the styled delegate lays that out.
    if (option.direction == Qt::RightToLeft) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    opt.index = index;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    opt.text = index.data(Qt::DisplayRole).toString();
    opt.features |= QStyleOptionViewItem::HasDisplay;
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) {
        opt.icon = decoration.value<QIcon>();
        if (!opt.icon.isNull())
            opt.features |= QStyleOptionViewItem::HasDecoration;
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->iconSize().isValid())
        opt.decorationSize = view->iconSize();

    // The selection and hover panel, as the style draws it under the cell's text and icon.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QRect free = opt.rect.adjusted(margin, 0, -margin, 0);
    const bool enabled = opt.state & QStyle::State_Enabled;
    const bool selected = opt.state & QStyle::State_Selected;

    if (opt.features & QStyleOptionViewItem::HasDecoration) {
        const QSize size = opt.decorationSize;
        const QRect iconRect(free.left(), free.top() + (free.height() - size.height()) / 2, size.width(), size.height());
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal;
        opt.icon.paint(painter, iconRect, Qt::AlignCenter, mode, QIcon::Off);
        free.setLeft(iconRect.right() + 1 + margin * 2);
    }

    const QString& title = opt.text;
    if (title.isEmpty() || free.width() <= 0)
        return;
    const QFontMetrics metrics(opt.font);
    const QString shown = treeRowTitleFits(title, metrics, free.width())
        ? title
        : metrics.elidedText(title, Qt::ElideRight, free.width());
    const QPalette::ColorGroup group = !enabled ? QPalette::Disabled
        : (opt.state & QStyle::State_Active)    ? QPalette::Normal
                                                : QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const int baseline = free.top() + (free.height() - metrics.height()) / 2 + metrics.ascent();
    painter->drawText(QPoint(free.left(), baseline), shown);
    painter->restore();
}
