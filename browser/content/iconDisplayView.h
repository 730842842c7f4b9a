#pragma once

#include <QImage>
#include <QList>
#include <QRectF>

class QPainter;
class QPalette;

// The picture part of a grid cell, drawn straight into the grid's painter: the entry's thumbnail or
// system icon fitted into a square with rounded corners, a rounded selection background behind it,
// or a dashed placeholder when there is nothing to draw; and the hit test that lets clicks on the
// transparent parts of an icon fall through to the grid. Nothing is kept between paints.
class iconDisplayView {
public:
    // The platform's item highlight states.
    static constexpr qint64 highlightNone = 0;
    static constexpr qint64 highlightForSelection = 1;
    static constexpr qint64 highlightForDeselection = 2;
    static constexpr qint64 highlightAsDropTarget = 3;

    // What one paint needs.
    struct state {
        bool selected = false;
        qint64 highlightState = highlightNone;
        // The appearance is dark (the window colour's lightness below one half).
        bool dark = false;
    };

    // 0.05 × the bounds' height, in single precision.
    static float cornerRadius(const QRectF& bounds);
    // Selected and not being deselected, or unselected and highlighted for selection or as drop target.
    static bool isHighlighted(bool selected, qint64 highlightState);
    // Whether a palette is dark: its window colour's lightness is below one half.
    static bool isDarkPalette(const QPalette& palette);
    // The placeholder's line width and dashes (in line widths), by the bounds' height.
    static float placeholderLineWidth(const QRectF& bounds);
    static QList<qreal> placeholderDashPattern(const QRectF& bounds);
    // The rectangle the picture is drawn into: fitted into the bounds inset by the radius, integral.
    static QRectF targetRect(const QRectF& bounds, const QSizeF& pictureSize);

    // Draws the background (when highlighted) and the picture, or the placeholder when the picture is
    // null. The painter's state is the same afterwards.
    static void draw(QPainter& painter, const QRectF& bounds, const QImage& picture, const state& look);
    static void drawPlaceholder(QPainter& painter, const QRectF& bounds, bool dark);

    // Whether a point lies on a pixel of the picture, stretched over the whole bounds, that is not
    // transparent; NO outside the bounds and without a picture.
    static bool iconIsClicked(const QPointF& point, const QRectF& bounds, const QImage& picture);
};
