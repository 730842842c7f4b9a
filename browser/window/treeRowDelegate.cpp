/*
 * Draws the rows of a folder tree by hand and places the name editor over the title. One piece of
 * geometry serves both: treeRowLayout::layout splits the row into cell, icon and text, paint draws
 * into those parts, and updateEditorGeometry reaches the same numbers through layoutFor. The icon
 * size, margin and root test must therefore be chosen alike in paint and layoutFor, or the editor
 * would sit beside the title it replaces. Text committed in the editor leaves through onCommit.
 */
#include "browser/window/treeRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

// Whether the title fits in width. A title of plain Latin letters, drawn from the row's own font,
// is bounded by its widest glyph: most titles are told to fit without laying them out.
bool treeRowTitleFits(const QString& title, const QFontMetrics& metrics, int width)
{
    // Characters below this bound include no surrogates or combining marks, so the character count
    // can stand for the glyph count. With 10 characters and a widest glyph of 20 the bound is 200:
    // a width of 220 passes at once, a width of 150 goes on to the exact measurement.
    const bool plain = std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c.unicode() < 0x0250; });
    if (plain && qint64(title.size()) * metrics.maxWidth() <= width)
        return true;
    return metrics.horizontalAdvance(title) <= width;
}

// Name of a dynamic property set on the editor widget itself, so the mark goes away with that
// editor and the next one is filled afresh.
constexpr const char* treeRowEditorFilled = "treeRowEditorFilled";

int treeRowMargin(const QWidget* widget)
{
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

} // namespace

// Example: a root row at x 0, 200 wide and 20 high, margin 3, icon 16 by 16. The cell starts at 8,
// the icon at x 11 and y 2, the text at 11 + 16 + 6 = 33. The right edge stays put, so a narrow
// column can give the text a negative width.
treeRowLayout treeRowLayout::layout(const QRect& rowRect, bool isRoot, int margin, const QSize& iconSize, bool hasIcon)
{
    treeRowLayout parts;
    parts.cell = rowRect;
    if (isRoot)
        parts.cell.setLeft(rowRect.left() + rootCellInset);
    QRect free = parts.cell.adjusted(margin, 0, -margin, 0);
    if (hasIcon) {
        parts.icon = QRect(
            free.left(), free.top() + (free.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
        free.setLeft(parts.icon.right() + 1 + margin * 2);
    }
    parts.text = free;
    return parts;
}

QRect treeRowLayout::titleRect(const treeRowLayout& layout, int titleWidth)
{
    QRect rect = layout.text;
    // The inner max keeps the clamp's upper bound from falling below 0 when the text space is
    // negative. For a space of 100, a title of 250 gives 100 and one of 40 gives 40.
    rect.setWidth(std::clamp(titleWidth, 0, std::max(0, layout.text.width())));
    return rect;
}

treeRowLayout treeRowDelegate::layoutFor(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // A valid icon size set on the view wins over the option's, as in paint.
    QSize iconSize = option.decorationSize;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view && view->iconSize().isValid())
        iconSize = view->iconSize();
    const QVariant decoration = index.data(Qt::DecorationRole);
    const bool hasIcon = decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull();
    return treeRowLayout::layout(
        option.rect, !index.parent().isValid(), treeRowMargin(option.widget), iconSize, hasIcon);
}

void treeRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Filled once: a listing that redraws the row while the user types must not put the old name back.
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field || field->property(treeRowEditorFilled).toBool())
        return;
    field->setText(index.data(Qt::DisplayRole).toString());
    field->setProperty(treeRowEditorFilled, true);
}

void treeRowDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const
{
    if (const auto* field = qobject_cast<QLineEdit*>(editor); field && onCommit)
        onCommit(field->text());
}

void treeRowDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!editor)
        return;
    const treeRowLayout parts = layoutFor(option, index);
    editor->setGeometry(parts.text.adjusted(-2, 0, 0, 0));
}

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
    // The option is filled here without initStyleOption, so font and palette stay as the view
    // passed them and no other role is read.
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

    const bool hasIcon = opt.features & QStyleOptionViewItem::HasDecoration;
    const treeRowLayout parts = treeRowLayout::layout(
        opt.rect, !index.parent().isValid(), treeRowMargin(widget), opt.decorationSize, hasIcon);
    const QRect free = parts.text;
    const bool enabled = opt.state & QStyle::State_Enabled;
    const bool selected = opt.state & QStyle::State_Selected;

    if (hasIcon) {
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal;
        opt.icon.paint(painter, parts.icon, Qt::AlignCenter, mode, QIcon::Off);
    }

    const QString& title = opt.text;
    // The panel and the icon are already drawn, so a row without room for text still shows both.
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
    // drawText takes the baseline, not the top. In a row 20 high, with a font height of 14 and an
    // ascent of 11, it lies at 3 + 11 = 14.
    const int baseline = free.top() + (free.height() - metrics.height()) / 2 + metrics.ascent();
    painter->drawText(QPoint(free.left(), baseline), shown);
    painter->restore();
}
