/*
 * Places, paints and hit-tests one grid cell without keeping any state. geometryFor() yields
 * rectangles in the cell's own coordinates; paint() moves them by the cell's origin, while the
 * click tests take points in those same coordinates. Painting and clicking must therefore be given
 * the same geometry, or clicks will miss what is drawn.
 */
#include "browser/content/fileThumbViewItem.h"

#include "browser/content/iconDisplayView.h"
#include "browser/content/iconTextFieldCell.h"
#include "browser/content/tavoSpinningProgressIndicator.h"
#include "ui/viewTextMetrics.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

fileThumbViewItem::geometry fileThumbViewItem::geometryFor(
    const QSizeF& itemSize, float iconSize, float fileNameHeight, float mainInfoHeight, float subInfoHeight)
{
    geometry cell;
    const double width = itemSize.width();
    // A negative icon size becomes an empty square. In a cell 128 wide, a 64-point icon starts at
    // x = 32.
    const double s = std::max(0.0f, iconSize);
    cell.icon = QRectF((width - s) / 2.0, padding, s, s);
    const double lineWidth = std::max(0.0, width - 2.0 * padding);
    // The offsets add up to the layout's cell height. With s = 256 and lines of 16, 14 and 14, the
    // name starts at 264, the information lines at 284 and 298, and the last ends at 312, 4 short
    // of the height of 316. A change here needs the same change in
    // fileThumbViewFlowLayout::calculateItemSize().
    cell.fileName = QRectF(padding, 2.0 * padding + s, lineWidth, fileNameHeight);
    cell.mainInfo = QRectF(padding, cell.fileName.bottom() + padding, lineWidth, mainInfoHeight);
    cell.subInfo = QRectF(padding, cell.mainInfo.bottom(), lineWidth, subInfoHeight);
    cell.indicator = QRectF(cell.icon.right() - indicatorInset - indicatorSide,
        cell.icon.bottom() - indicatorInset - indicatorSide, indicatorSide, indicatorSide);
    return cell;
}

fileThumbViewItem::fonts fileThumbViewItem::fontsForSize(double fileNameSize)
{
    fonts lineFonts;
    lineFonts.fileName = regularFontOfSize(fileNameSize);
    // The floor of 1 keeps the size positive for very small names: 13 gives 11, but 2.5 gives 1.
    lineFonts.information = regularFontOfSize(std::max(1.0, fileNameSize - 2.0));
    return lineFonts;
}

void fileThumbViewItem::paint(QPainter& painter, const QPointF& origin, const geometry& cell, const content& shown,
    const fonts& lineFonts, const QPalette& palette)
{
    const bool dark = iconDisplayView::isDarkPalette(palette);
    iconDisplayView::state look;
    look.selected = shown.selected;
    look.highlightState = shown.highlightState;
    look.dark = dark;
    iconDisplayView::draw(painter, cell.icon.translated(origin), shown.picture, look);

    // Drawn after the icon so that the pie lies over the picture; save and restore keep the
    // antialiasing hint from reaching the text below.
    if (shown.progress) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawReadingProgress(painter, cell.indicator.translated(origin), shown.progress->first, shown.progress->second,
            shown.progressColor);
        painter.restore();
    }

    iconTextFieldCell name = iconTextFieldCell::fileNameCell(palette);
    name.selected = shown.selected;
    name.highlightState = shown.highlightState;
    name.isFocused = shown.isFocused;
    name.isEdited = shown.isEdited;
    name.draw(painter, cell.fileName.translated(origin), shown.title, lineFonts.fileName);
    // One cell object draws both information lines. It is given no selection, highlight, focus or
    // editing state; only the name gets those.
    const iconTextFieldCell information = iconTextFieldCell::informationCell(palette);
    information.draw(painter, cell.mainInfo.translated(origin), shown.mainInformation, lineFonts.information);
    information.draw(painter, cell.subInfo.translated(origin), shown.subInformation, lineFonts.information);
}

bool fileThumbViewItem::textFieldIsClickedAtBasePoint(const QPointF& point, const geometry& cell)
{
    const qreal m = textHitMargin;
    for (const QRectF& field : { cell.fileName, cell.mainInfo, cell.subInfo }) {
        // Closed on every side: a point exactly 4 points away still counts.
        const QRectF grown = field.adjusted(-m, -m, m, m);
        if (point.x() >= grown.left() && point.x() <= grown.right() && point.y() >= grown.top()
            && point.y() <= grown.bottom())
            return true;
    }
    return false;
}

bool fileThumbViewItem::validateClickAtBasePoint(const QPointF& point, const geometry& cell, const QImage& picture)
{
    // True for exactly the points where partAtBasePoint() returns something other than noPart, so
    // the two must change together.
    return iconDisplayView::iconIsClicked(point, cell.icon, picture) || textFieldIsClickedAtBasePoint(point, cell);
}

fileThumbViewItem::part fileThumbViewItem::partAtBasePoint(
    const QPointF& point, const geometry& cell, const QImage& picture)
{
    // The order of the tests settles overlaps: the icon wins over the text, and the name over the
    // information lines. With the name at 264 to 280 and the first information line from 284, a
    // click at y = 282 is within both margins and counts as the name.
    if (iconDisplayView::iconIsClicked(point, cell.icon, picture))
        return iconPart;
    const qreal m = textHitMargin;
    const QRectF name = cell.fileName.adjusted(-m, -m, m, m);
    if (point.x() >= name.left() && point.x() <= name.right() && point.y() >= name.top() && point.y() <= name.bottom())
        return fileNamePart;
    // The name has been ruled out by now, so a hit here can only be an information line.
    return textFieldIsClickedAtBasePoint(point, cell) ? informationPart : noPart;
}
