/*
 * Answers whether a window point falls on the viewer's bars, and takes JPEG snapshots of a widget.
 * Both hit tests go through barArea, which asks the viewer for its current state at each call; the
 * widget overload first finds the viewer through the window's controller.
 */
#include "ui/detectProgressBarAndThumbnailsArea.h"

#include "document/imaging/imageProperties.h"
#include "document/viewerControllerInterface.h"
#include "ui/responderChain.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRegion>
#include <QWidget>

#include <cmath>

QRectF detectProgressBarAndThumbnailsArea::barArea(const viewerControllerInterface& viewer)
{
    QRectF area;
    if (viewer.isDisplayProgressBar())
        area = viewer.progressBarFrame();
    if (viewer.hasThumbnails())
        area = viewer.thumbnailsRect();
    // Tested before the extension, which would otherwise turn a bar of no height into a hit area 5
    // high.
    if (area.isEmpty())
        return {};
    switch (viewer.progressBarPosition()) {
    case 0:
        area.setHeight(area.height() + barExtension);
        break;
    case 1:
        // setTop moves only the upper edge: a bar from 580 to 600 becomes 575 to 600.
        area.setTop(area.top() - barExtension);
        break;
    default:
        break;
    }
    return area;
}

bool detectProgressBarAndThumbnailsArea::isExistInProgressBarAndThumbnails(
    const viewerControllerInterface* viewer, const QPointF& windowPos)
{
    if (!viewer)
        return false;
    const QRectF area = barArea(*viewer);
    return !area.isEmpty() && area.contains(windowPos);
}

bool detectProgressBarAndThumbnailsArea::isExistInProgressBarAndThumbnails(
    const QWidget* view, const QPointF& windowPos)
{
    if (!view)
        return false;
    const auto* viewer = dynamic_cast<const viewerControllerInterface*>(responderChain::controllerOf(view->window()));
    return isExistInProgressBarAndThumbnails(viewer, windowPos);
}

QByteArray detectProgressBarAndThumbnailsArea::getJpegImageAtRect(QWidget* widget, const QRectF& rect)
{
    if (!widget)
        return {};
    const QRect area = rect.toAlignedRect().intersected(widget->rect());
    if (area.isEmpty())
        return {};
    const double ratio = widget->devicePixelRatioF();
    const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    // Widened to 64 bits so that the product cannot overflow int, and tested before the image is
    // allocated.
    if (qint64(pixels.width()) * pixels.height() > imagingMaxPixels)
        return {};
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // With the ratio set, render draws in widget units: a width of 101 at ratio 1.5 needs 151.5
    // pixels and fits in the 152 allotted.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(area));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image))
        return {};
    return data;
}
