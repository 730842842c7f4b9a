#include "browser/content/listTextCellDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <memory>

namespace {

// Styles that draw an item-view cell as the common style does (no override of the cell, its
// background or its text): the cells below copy that drawing. A proxy, a style sheet or another
// style may draw anything and is always asked.
bool listTextCellIsCommonCellStyle(const QStyle* style)
{
    const char* name = style->metaObject()->className();
    return qstrcmp(name, "QFusionStyle") == 0 || qstrcmp(name, "QWindowsStyle") == 0;
}

} // namespace

listTextCellDelegate::listTextCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

listTextCellDelegate::~listTextCellDelegate() = default;

void listTextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    drawCell(painter, opt, opt.widget ? opt.widget->style() : QApplication::style());
}

bool listTextCellDelegate::drawCell(QPainter* painter, const QStyleOptionViewItem& option, QStyle* style)
{
    constexpr QStyleOptionViewItem::ViewItemFeatures styleDrawnParts = QStyleOptionViewItem::HasCheckIndicator
        | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    const QString& text = option.text;
    // With the decoration shown selected and nothing beside the text, the style gives the text the
    // whole cell; anything else is the style's own layout.
    const bool plainText = !text.isEmpty() && (option.features & QStyleOptionViewItem::HasDisplay)
        && !(option.features & styleDrawnParts) && option.showDecorationSelected
        && !(option.state & (QStyle::State_Editing | QStyle::State_HasFocus)) && !text.contains(QChar::LineSeparator)
        && !text.contains(QLatin1Char('\n')) && listTextCellIsCommonCellStyle(style);
    if (!plainText) {
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
        return false;
    }

    // The style's text rectangle and line: inside the focus frame's margin, one line as wide as the
    // rectangle, aligned and directed as the cell says.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    QTextLayout layout(text, option.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
    }
    const bool oneLine = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    if (!oneLine || line.naturalTextWidth() > textRect.width()) {
        // Eliding is the style's.
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
        return false;
    }

    // The background, selection and anything else the style paints under a cell's text.
    QStyleOptionViewItem under = option;
    under.text.clear();
    under.features &= ~QStyleOptionViewItem::HasDisplay;
    drawEmptyCell(painter, under, style);

    // The text where the style puts it: its block aligned in the rectangle (only the height counts),
    // from the rectangle's left edge; the line aligns itself within the rectangle's width.
    const QRect block = QStyle::alignedRect(
        Qt::LayoutDirectionAuto, option.displayAlignment, layout.boundingRect().size().toSize(), textRect);
    QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(option.palette.color(
        group, (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(textRect.x(), block.top()));
    painter->restore();
    return true;
}

void listTextCellDelegate::drawEmptyCell(QPainter* painter, const QStyleOptionViewItem& option, QStyle* style)
{
    constexpr QStyleOptionViewItem::ViewItemFeatures contents = QStyleOptionViewItem::HasDisplay
        | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
    constexpr QStyle::State marked
        = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Editing;
    // The common style's cell paints a background only for a selection, a focus or a brush.
    const bool blank = !(option.state & marked) && !(option.features & contents) && option.text.isEmpty()
        && option.icon.isNull() && option.backgroundBrush.style() == Qt::NoBrush
        && listTextCellIsCommonCellStyle(style);
    if (!blank)
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
}

namespace {

// A line laid out as QPainter::drawText lays out a single line: no alignment of its own, trailing
// spaces kept, as wide as it likes. Null when the text makes more than one line.
std::unique_ptr<QTextLayout> listTextCellLine(const QString& text, const QFont& font)
{
    QTextOption textOption;
    textOption.setTextDirection(Qt::LeftToRight);
    textOption.setAlignment(Qt::AlignLeft);
    textOption.setFlags(textOption.flags() | QTextOption::IncludeTrailingSpaces);
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(textOption);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
    }
    const bool oneLine = line.isValid() && !layout->createLine().isValid();
    layout->endLayout();
    return oneLine ? std::move(layout) : nullptr;
}

} // namespace

bool listTextCellDelegate::drawElidedLine(
    QPainter* painter, const QRect& rect, const QString& text, Qt::TextElideMode mode, const QFontMetrics& metrics)
{
    // What QPainter::drawText treats apart (line breaks, tabs, length variants, decorations, a
    // right-to-left painter that turns the alignment) and a trailing space (counted by eliding but
    // not by a line's natural width) go the long way.
    const QFont font = painter->font();
    bool plain = !text.isEmpty() && !text.back().isSpace() && painter->pen().style() != Qt::NoPen
        && painter->layoutDirection() != Qt::RightToLeft && !font.underline() && !font.overline() && !font.strikeOut();
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        plain = c != u'\n' && c != u'\r' && c != u'\t' && c != 0x9c && c != QChar::LineSeparator;
    }
    if (!plain) {
        painter->drawText(rect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
            metrics.elidedText(text, mode, rect.width()));
        return false;
    }
    // A text that looks too wide is elided first, so a long one is laid out once more, not twice;
    // one that looks short is laid out at once and elided only when it turns out too wide.
    const bool looksWide = qint64(text.size()) * metrics.averageCharWidth() > rect.width();
    std::unique_ptr<QTextLayout> layout
        = listTextCellLine(looksWide ? metrics.elidedText(text, mode, rect.width()) : text, font);
    if (!looksWide && layout && layout->lineAt(0).naturalTextWidth() > rect.width())
        layout = listTextCellLine(metrics.elidedText(text, mode, rect.width()), font);
    if (!layout) {
        painter->drawText(rect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
            metrics.elidedText(text, mode, rect.width()));
        return false;
    }
    if (layout->text().isEmpty())
        return true;
    const QTextLine line = layout->lineAt(0);
    const qreal height = line.ascent() + line.descent();
    const QPointF position(rect.x(), rect.y() + (rect.height() - height) / 2);
    // drawText clips to the rectangle only when the text's box leaves it.
    const bool clip = !QRectF(rect).contains(QRectF(position, QSizeF(line.naturalTextWidth(), height)));
    if (clip) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(painter, position);
    if (clip)
        painter->restore();
    return true;
}
