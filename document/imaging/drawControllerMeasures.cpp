/*
 * Measures images, PDF pages and image sources, either as a size or as width over height. Missing
 * input gives an empty size, and a ratio of 0 stands for no usable measure, which also avoids
 * dividing by a zero height.
 */
#include "document/imaging/drawController.h"

#include "document/imaging/imageSource.h"
#include "document/imaging/pdfPageRef.h"

float drawController::getRatioFromCgImage(const QImage& image)
{
    if (image.isNull() || image.height() == 0)
        return 0;
    return float(image.width()) / float(image.height());
}

float drawController::getRatioFromPdfPage(const pdfPageRef* page)
{
    if (!page)
        return 0;
    const QSizeF size = page->cropBoxSize();
    if (size.height() == 0)
        return 0;
    return float(size.width()) / float(size.height());
}

float drawController::getRatioFromCGImageSource(imageSource* source)
{
    // A null or empty source comes back as 0 x 0, so the height test covers it.
    const QSizeF size = getSizeOfCGImageSource(source);
    if (size.height() == 0)
        return 0;
    return float(size.width()) / float(size.height());
}

QSizeF drawController::getSizeOfCgImage(const QImage& image)
{
    if (image.isNull())
        return QSizeF(0, 0);
    return QSizeF(f32(image.width()), f32(image.height()));
}

QSizeF drawController::getSizeOfPdfPage(const pdfPageRef* page)
{
    if (!page)
        return QSizeF(0, 0);
    return page->cropBoxSize();
}

QSizeF drawController::getSizeOfCGImageSource(imageSource* source)
{
    if (!source || source->count() < 1)
        return QSizeF(0, 0);
    // The header answers what a decode of image 0 would, without the decode.
    const imageProperties properties = source->propertiesAt(0);
    // Both sides must be known from the header; otherwise image 0 is decoded and measured.
    if (properties.pixelWidth && properties.pixelHeight)
        return QSizeF(f32(*properties.pixelWidth), f32(*properties.pixelHeight));
    const QImage image = source->imageAt(0);
    return getSizeOfCgImage(image);
}

int drawController::convertRotationToPDFBase(int rotation)
{
    // Counts quarter turns without wrapping: 3 gives 270, but 4 or -1 gives 0.
    switch (rotation) {
    case 1:
        return 90;
    case 2:
        return 180;
    case 3:
        return 270;
    default:
        return 0;
    }
}
