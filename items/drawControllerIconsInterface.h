#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>

// The icon routines of the drawing toolkit that the browser's item model uses.
class drawControllerIconsInterface {
public:
    virtual ~drawControllerIconsInterface() = default;

    // The process-wide instance, or null before the drawing toolkit installs one.
    static drawControllerIconsInterface* shared();
    // Installs the process-wide instance (not owned); null removes it.
    static void setShared(drawControllerIconsInterface* instance);

    // One bitmap fitted into 0.82 of the icon, or several cascaded diagonally; null for an empty list.
    virtual QImage newConvertedIconFromImages(const QList<QImage>& images, const QSizeF& iconSize) = 0;
    // The picture alone or, with isFolder, inside the system folder icon; null without a picture.
    virtual QImage newConvertedIconFromImage(const QImage& image, bool isFolder, const QSizeF& iconSize) = 0;
    // The bitmap fitted and centred in a bitmap of the rectangle's size, with a soft shadow.
    virtual QImage newResizedIconImageFromCGImageRef(const QImage& image, const QRectF& drawRect) = 0;
};
