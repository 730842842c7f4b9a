#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

// One cell of the thumbnail grid, painted (no widget per cell): the icon square with its picture
// and selection background, the name, two information lines and, for a book with a reading
// history, the reading pie at the icon's bottom-right. The cell also decides which clicks belong to
// it: those on the icon's visible pixels and those near a text line; the rest go to the grid.
//
// Geometry, in the cell's own coordinates (w × h, the layout's item size; s the icon size): the
// icon square s × s centred at y = 4; the name line at y = 8 + s; the first information line 4
// below it and the second directly under; 4 points at the bottom; the lines span x = 4 … w − 4.
class fileThumbViewItem {
public:
    static constexpr float padding = 4.0f;
    // The reading pie's side and inset from the icon square's corner.
    static constexpr float indicatorSide = 16.0f;
    static constexpr float indicatorInset = 4.0f;
    // How far around a text line a click still belongs to the cell.
    static constexpr float textHitMargin = 4.0f;

    struct geometry {
        QRectF icon;
        QRectF fileName;
        QRectF mainInfo;
        QRectF subInfo;
        QRectF indicator;
    };
    static geometry geometryFor(
        const QSizeF& itemSize, float iconSize, float fileNameHeight, float mainInfoHeight, float subInfoHeight);

    // What one paint shows.
    struct content {
        QImage picture;
        bool selected = false;
        qint64 highlightState = 0;
        bool isFocused = false;
        bool isEdited = false;
        QString title;
        QString mainInformation;
        QString subInformation;
        // The reading progress (value, maximum) of a book whose record has pages.
        std::optional<std::pair<double, double>> progress;
        QColor progressColor;
    };
    struct fonts {
        QFont fileName;
        QFont information;
    };
    // The fonts of the lines: the name at the given size, the information lines 2 points smaller.
    static fonts fontsForSize(double fileNameSize);

    // Paints the cell at cellFrame (geometry in the cell's coordinates, moved to the frame).
    static void paint(QPainter& painter, const QPointF& origin, const geometry& cell, const content& shown,
        const fonts& lineFonts, const QPalette& palette);

    // validateClickAtBasePoint: the point (cell coordinates) is on an opaque pixel of the picture
    // stretched over the icon square, or within a text line grown by 4 points.
    static bool validateClickAtBasePoint(const QPointF& point, const geometry& cell, const QImage& picture);
    static bool textFieldIsClickedAtBasePoint(const QPointF& point, const geometry& cell);
    // Which part a point is on: 0 none, 1 the icon, 2 the name, 3 an information line.
    enum part : int { noPart = 0, iconPart = 1, fileNamePart = 2, informationPart = 3 };
    static part partAtBasePoint(const QPointF& point, const geometry& cell, const QImage& picture);
};
