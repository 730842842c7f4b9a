#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QRectF>

class QWidget;
class viewerControllerInterface;

// Geometry questions the page views and content views ask of the viewer window around them.
class detectProgressBarAndThumbnailsArea {
public:
    // How far the bars' hit area reaches beyond them, toward the pages.
    static constexpr double barExtension = 5;
    static constexpr int jpegQuality = 90;

    // The bar area of the viewer in window coordinates (y down): the thumbnail bar's rectangle when
    // it shows, else the position bar's frame when it shows (both as the viewer gives them, in
    // window coordinates), reaching barExtension further toward the pages: down for a bar at the
    // top (position code 0), up for one at the bottom (1). Empty without bars.
    static QRectF barArea(const viewerControllerInterface& viewer);
    // Whether a point of the window (y down) lies in the bar area of the window's viewer.
    static bool isExistInProgressBarAndThumbnails(const viewerControllerInterface* viewer, const QPointF& windowPos);
    // The same for a widget of a viewer window: the viewer is the window's controller.
    static bool isExistInProgressBarAndThumbnails(const QWidget* view, const QPointF& windowPos);

    // The widget's pixels inside rect (widget coordinates, cut to its bounds) at the screen's
    // device pixel ratio, as JPEG data of quality 90. Nothing for an empty rectangle, nor for one
    // beyond maximumSnapshotPixels (a selection on a deeply zoomed page could ask for gigapixels).
    static QByteArray getJpegImageAtRect(QWidget* widget, const QRectF& rect);
};
