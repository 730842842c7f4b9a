/*
 * Paints one text line of a grid cell, with its highlight when the cell has one. The two factory
 * functions fill in colours from a palette, the caller then sets selection, focus and editing
 * state, and draw reads them all. Within draw the text is folded to one line, shortened to the
 * width left inside the rounded ends, and centred. The separator set by informationCell is what
 * switches the shortening from eliding in the middle to dropping whole fields.
 */
#include "browser/content/iconTextFieldCell.h"

#include "browser/content/iconDisplayView.h"
#include "ui/viewTextMetrics.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStringList>

namespace {

// A line shows one line: breaks and tabs read as spaces.
QString iconTextOneLine(const QString& text)
{
    // Characters are replaced one for one, so the length stays the same and a carriage return with
    // a line feed becomes two spaces.
    QString line = text;
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

} // namespace

iconTextFieldCell iconTextFieldCell::fileNameCell(const QPalette& palette)
{
    iconTextFieldCell cell;
    cell.defaultTextColor = palette.color(QPalette::Active, QPalette::Text);
    cell.selectedTextColor = palette.color(QPalette::Active, QPalette::HighlightedText);
    cell.selectedBackgroundColor = palette.color(QPalette::Active, QPalette::Highlight);
    cell.unemphasizedBackgroundColor = palette.color(QPalette::Inactive, QPalette::Highlight);
    cell.lightGrayColor = QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
    cell.dark = iconDisplayView::isDarkPalette(palette);
    return cell;
}

iconTextFieldCell iconTextFieldCell::informationCell(const QPalette& palette)
{
    iconTextFieldCell cell;
    QColor secondary = palette.color(QPalette::Active, QPalette::Text);
    secondary.setAlphaF(0.5f);
    cell.defaultTextColor = secondary;
    cell.selectedTextColor = secondary;
    QColor control = palette.color(QPalette::Active, QPalette::Highlight).toHsl();
    // Hue, saturation and alpha are kept and only the lightness is set, to 0.8, which gives a pale
    // tint of the highlight colour.
    control.setHslF(control.hslHueF(), control.hslSaturationF(), 0.8f, control.alphaF());
    cell.selectedBackgroundColor = control.toRgb();
    cell.unemphasizedBackgroundColor = palette.color(QPalette::Inactive, QPalette::Highlight);
    cell.lightGrayColor = QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
    cell.dark = iconDisplayView::isDarkPalette(palette);
    cell.fieldSeparator = QStringLiteral(" / ");
    return cell;
}

QString iconTextFieldCell::fittedLine(const QString& line, const QFont& font, qreal width, const QString& separator)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    if (separator.isEmpty() || !line.contains(separator))
        return metrics.elidedText(line, Qt::ElideMiddle, width);
    QStringList fields = line.split(separator);
    while (fields.size() > 1) {
        // Fields go from the end: "A / B / C" is tried as "A / B", then as "A". The whole line has
        // already been measured, so the first try may drop a field at once.
        fields.removeLast();
        const QString shorter = fields.join(separator);
        if (metrics.horizontalAdvance(shorter) <= width)
            return shorter;
    }
    // Reached when even the first field alone is too wide.
    return metrics.elidedText(fields.first(), Qt::ElideRight, width);
}

bool iconTextFieldCell::isHighlighted() const
{
    return iconDisplayView::isHighlighted(selected, highlightState);
}

QColor iconTextFieldCell::highlightColor() const
{
    // Focus decides first; the appearance matters only for an unfocused grid.
    if (isFocused)
        return selectedBackgroundColor;
    return dark ? unemphasizedBackgroundColor : lightGrayColor;
}

QRectF iconTextFieldCell::textFrame(const QRectF& cellFrame, const QFont& font)
{
    return adjustedFrameToVerticallyCenterText(cellFrame, font);
}

void iconTextFieldCell::draw(QPainter& painter, const QRectF& cellFrame, const QString& text, const QFont& font) const
{
    if (text.isEmpty() || isEdited || cellFrame.isEmpty())
        return;
    const QRectF frame = textFrame(cellFrame, font);
    // The radius comes from the text frame, not the cell: a frame 20 high gives 3, so the
    // highlight is inset by 1.5 on each side and the text by 3.
    const float radius = 0.15f * float(frame.height());
    QColor textColor = defaultTextColor;
    if (isHighlighted()) {
        painter.save();
        QPainterPath path;
        path.addRoundedRect(cellFrame.adjusted(radius / 2.0, 0, -radius / 2.0, 0), radius, radius);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(path, highlightColor());
        painter.restore();
        textColor = selectedTextColor;
    }
    // The highlight is already painted at this point, so an unset text colour leaves out the text
    // alone.
    if (!textColor.isValid())
        return;
    const QRectF textRect = frame.adjusted(radius, 0, -radius, 0);
    if (textRect.width() <= 0)
        return;
    // Breaks are folded before measuring, so the width that is tested belongs to the string that
    // is drawn.
    const QString shown = fittedLine(iconTextOneLine(text), font, textRect.width(), fieldSeparator);
    painter.save();
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}
