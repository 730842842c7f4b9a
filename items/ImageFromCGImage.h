#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

// Pictures of files for the browser: a file's thumbnail from our thumbnailer, a folder's composite
// of the first pictures inside it, the request size that follows the screens, the pixel size of an
// image file and PNG encoding. Stateless; any thread may call it.
class ImageFromCGImage {
public:
    ImageFromCGImage() = delete;

    // The thumbnailer's picture: with asIcon at the floor of size, else at the screen request size.
    static QImage newImageWithPreviewOfFileAtPath(const QString& path, const QSizeF& size, bool asIcon);
    // A file's picture, or for a folder (setting "showFolderContents") the drawing toolkit's folder
    // icon around a composite of its first supported entries; null when nothing can be made.
    static QImage imageWithPreviewOfFileAtPath(const QString& path, const QSizeF& size, bool asIcon);
    // The square size non-icon previews are requested at.
    static QSizeF getCurrentThumbCGSize();
    // The largest width and, separately, the largest height of the images in an image file; zero
    // for anything else.
    static QSizeF imageSizeAtpath(const QString& path);
    // The PNG encoding of image; empty for a null image.
    static QByteArray PNGImageFromCGImage(const QImage& image);
};
