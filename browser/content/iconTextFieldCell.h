#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QPalette;

// One text line of a grid cell (the name or an information line), painted: on a rounded highlight
// when its cell is highlighted, in one line elided in the middle. The name line is told the cell's
// selection, highlight and the grid's focus; the information lines never are, so they always draw
// in their default colour without a background, and they shorten by whole fields.
class iconTextFieldCell {
public:
    // The name line's colours: text, highlighted text on the highlight.
    static iconTextFieldCell fileNameCell(const QPalette& palette);
    // The information lines' colours: the secondary text colour for both states.
    static iconTextFieldCell informationCell(const QPalette& palette);

    bool selected = false;
    qint64 highlightState = 0;
    bool isFocused = false;
    // While the name is edited the editor draws it; the cell draws nothing.
    bool isEdited = false;
    // The appearance is dark: the unfocused highlight takes the inactive highlight colour.
    bool dark = false;
    QColor selectedBackgroundColor;
    QColor defaultTextColor;
    QColor selectedTextColor;
    // The unfocused highlight colours.
    QColor unemphasizedBackgroundColor;
    QColor lightGrayColor;
    // What parts an information line into fields ("date / size"); empty for the name line.
    QString fieldSeparator;

    // Whether the line draws its highlight (the icon's rule).
    bool isHighlighted() const;
    // The highlight's colour for the grid's focus and the appearance.
    QColor highlightColor() const;
    // The line's text frame: the frame narrowed to one line and centred vertically.
    static QRectF textFrame(const QRectF& cellFrame, const QFont& font);
    // Draws text in cellFrame with font; an empty text draws nothing.
    void draw(QPainter& painter, const QRectF& cellFrame, const QString& text, const QFont& font) const;
    // The line as shown in width: whole when it fits. Without a separator it is elided in the middle. With
    // one, whole fields are left out from the end until the rest fits, so no field is cut in two; a first
    // field too wide alone is elided at its end.
    static QString fittedLine(const QString& line, const QFont& font, qreal width, const QString& separator);
};
