/*
 * Draws icons with shadows: a single image, an image laid on a folder picture, or a staggered
 * stack of several images. Each routine makes a canvas, works out where the image goes, sets the
 * shadow and then draws, since the shadow has to be in place before the drawing it belongs to. A
 * null image or a canvas that cannot be made gives a null result, while the stack just skips its
 * null images. A small adapter offers these routines to the item model through a shared interface
 * and is installed during static initialisation. The theme's folder images are cached behind a
 * mutex.
 */
#include "document/imaging/drawController.h"

#include "document/imaging/bitmapContext.h"
#include "document/imaging/screenMetrics.h"
#include "items/drawControllerIconsInterface.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

QColor controlShadowColor()
{
    return QColor::fromRgbF(0, 0, 0, 1.0 / 3.0);
}

// The first size wider than the target or of its very size; else the widest (an empty size when none).
QSize chooseSizeAmong(const QList<QSize>& sizes, const QSizeF& targetSize)
{
    // Only widths are compared, apart from the exact match, and the list order decides, so sizes
    // should come in ascending order. Among 16, 32, 64 and up, a 48 x 48 target gives 64, a 32 x
    // 32 target gives 32, and a target wider than all of them gives the last.
    QSize widest(0, 0);
    for (const QSize& size : sizes) {
        if (size.width() > targetSize.width() || QSizeF(size) == targetSize)
            return size;
        if (size.width() > widest.width())
            widest = size;
    }
    return widest;
}

QImage drawnFolderImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures are fractions of the side, so the picture keeps its shape at any size. The body
    // is painted after the tab and covers its lower edge.
    const double s = side;
    QPainterPath tab;
    tab.addRoundedRect(QRectF(s * 0.08, s * 0.16, s * 0.36, s * 0.16), s * 0.03, s * 0.03);
    p.fillPath(tab, QColor(0x5a, 0x9b, 0xd8));
    QPainterPath body;
    body.addRoundedRect(QRectF(s * 0.06, s * 0.24, s * 0.88, s * 0.62), s * 0.05, s * 0.05);
    p.fillPath(body, QColor(0x74, 0xb3, 0xe8));
    return image;
}

// The theme's folder icon as images, read once. Pixmaps may be made only on the GUI thread while the application
// lives, so the reading happens there; a worker that comes first asks the GUI thread to read it and meanwhile
// draws its own.
QList<QImage> themedFolderImages()
{
    static std::mutex lock;
    static QList<QImage> images;
    static bool read = false;
    static bool asked = false;

    std::lock_guard guard(lock);
    if (read)
        return images;
    // A program without a QGuiApplication cannot make pixmaps either, so it takes the same way out
    // as a worker thread.
    if (!platform::isMainThread() || !qobject_cast<const QGuiApplication*>(QCoreApplication::instance())) {
        // One request is enough: callers that come before the GUI thread has read the icon get an
        // empty list without posting again.
        if (!asked) {
            asked = true;
            platform::postToMainThread([] { themedFolderImages(); });
        }
        return {};
    }
    // Set before the reading, so a theme without a folder icon is remembered too and the drawn
    // picture is used from then on.
    read = true;
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
    for (const QSize& size : themed.availableSizes())
        images.append(themed.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return images;
}

// The generic folder picture at the size nearest above `target`: the theme's, or a drawn one.
QImage folderImage(const QSizeF& target)
{
    const QList<QImage> images = themedFolderImages();
    if (images.isEmpty()) {
        const QList<QSize> drawnSizes { QSize(16, 16), QSize(32, 32), QSize(64, 64), QSize(128, 128), QSize(256, 256),
            QSize(512, 512) };
        return drawnFolderImage(chooseSizeAmong(drawnSizes, target).width());
    }
    QList<QSize> sizes;
    for (const QImage& image : std::as_const(images))
        sizes.append(image.size());
    return images.at(sizes.indexOf(chooseSizeAmong(sizes, target)));
}

// The toolkit's icon routines as the item model calls them.
class drawControllerIcons final : public drawControllerIconsInterface {
public:
    QImage newConvertedIconFromImages(const QList<QImage>& images, const QSizeF& iconSize) override
    {
        return drawController::newConvertedIconFromImages(images, iconSize);
    }
    QImage newConvertedIconFromImage(const QImage& image, bool isFolder, const QSizeF& iconSize) override
    {
        return drawController::newConvertedIconFromImage(image, isFolder, iconSize);
    }
    QImage newResizedIconImageFromCGImageRef(const QImage& image, const QRectF& drawRect) override
    {
        return drawController::newResizedIconImageFromCGImageRef(image, drawRect);
    }
};

// A function-local static is built on first use, so the installer below can call this during
// static initialisation whatever the order.
drawControllerIcons& iconsInstance()
{
    static drawControllerIcons instance;
    return instance;
}

// Installed when the library loads, so the item model finds the icon routines without set-up.
const bool iconsInstalled = [] {
    // An implementation that is already set is kept.
    if (!drawControllerIconsInterface::shared())
        drawControllerIconsInterface::setShared(&iconsInstance());
    return true;
}();

} // namespace

drawControllerIconsInterface& drawController::iconsInterface()
{
    Q_UNUSED(iconsInstalled);
    return iconsInstance();
}

QImage drawController::newResizedIconImageFromCGImageRef(const QImage& image, const QSizeF& drawSize)
{
    return newResizedIconImageFromCGImageRef(image, QRectF(QPointF(0, 0), drawSize));
}

// Only the width and height of drawRect count; its origin is not used. The canvas has that size
// and the image is centred on it.
QImage drawController::newResizedIconImageFromCGImageRef(const QImage& image, const QRectF& drawRect)
{
    if (image.isNull())
        return QImage();
    const double width = drawRect.width();
    const double height = drawRect.height();
    // A fortieth of the height is kept free on each side for the shadow. At a height of 200 the
    // margin is 5, the image is scaled for a box 10 smaller both ways, and the shadow is offset by
    // 1.25 with a blur of 5.
    const double margin = f32(height / 40);
    const float ratio = getScaleRatioFromSize(QSizeF(image.size()), QSizeF(width - 2 * margin, height - 2 * margin));
    const double drawnWidth = f32(image.width() * ratio);
    const double drawnHeight = f32(image.height() * ratio);
    const QRectF drawn = integralRect(
        QRectF(f32((width - drawnWidth) * 0.5), f32((height - drawnHeight) * 0.5), drawnWidth, drawnHeight));
    std::unique_ptr<bitmapContext> context = newOffScreenCGContext(QSizeF(width, height));
    if (!context)
        return QImage();
    context->setShouldAntialias(true);
    context->setInterpolationQuality(3);
    context->setShadow(QPointF(0, -0.25 * margin), margin, controlShadowColor());
    renderCgImage(image, false, transformationAsStored, drawn, context.get());
    return context->takeImage();
}

// An icon without available sizes gives an empty size.
QSize drawController::chooseSizeOfIconImage(const QIcon& icon, const QSizeF& targetSize)
{
    return chooseSizeAmong(icon.availableSizes(), targetSize);
}

QImage drawController::newConvertedIconFromImage(const QImage& image, bool isFolder, const QSizeF& iconSize)
{
    if (image.isNull())
        return QImage();
    const double scale = screenMetrics::shared().current().highResolutionScale > 1.0 ? 2.0 : 1.0;
    const double blur = 10 * scale;

    std::unique_ptr<bitmapContext> context;
    QSizeF area;
    if (isFolder) {
        // The canvas takes the size of the folder picture found, not iconSize, so the result may
        // be larger or smaller than asked for.
        const QImage folder = folderImage(iconSize);
        const QSize canvasSize = folder.size();
        context = bitmapContext::create(canvasSize.width(), canvasSize.height());
        if (!context)
            return QImage();
        context->drawImage(QRectF(QPointF(0, 0), QSizeF(canvasSize)), folder);
        double ratio = platform::UserDefaults::standard().doubleForKey(QStringLiteral("thumbnailRatioOfFolder"));
        // doubleForKey alone cannot tell a missing setting from a stored zero, so the 0.63 default
        // applies only when no object is stored.
        if (!platform::UserDefaults::standard().objectForKey(QStringLiteral("thumbnailRatioOfFolder")).isValid())
            ratio = 0.63;
        area = QSizeF(canvasSize) * ratio;
    } else {
        const QSizeF canvasSize = iconSize * scale;
        context = newOffScreenCGContext(canvasSize);
        if (!context)
            return QImage();
        // Room for the shadow is left around the image: at scale 1 the blur is 10, so a 128 canvas
        // leaves an area of 106, with 11 free on each side.
        area = QSizeF(canvasSize.width() - 2.2 * blur, canvasSize.height() - 2.2 * blur);
    }
    const double areaWidth = f32(area.width());
    const double areaHeight = f32(area.height());
    const double x = f32((context->width() - areaWidth) * 0.5);
    double y = f32((context->height() - areaHeight) * 0.5);
    // Moves the picture off the folder's centre. On a 128 canvas with ratio 0.63 the area is
    // 80.64, so y goes from 23.68 to about 18.94.
    if (isFolder)
        y = f32(y * 0.8);
    const QRectF imageRect = getImageRectAtFrame(QRectF(x, y, areaWidth, areaHeight), 0, QSizeF(image.size()));
    context->setShouldAntialias(true);
    context->setInterpolationQuality(3);
    context->setShadow(QPointF(0, -8), blur, controlShadowColor());
    context->drawImage(imageRect, image);
    return context->takeImage();
}

QImage drawController::newConvertedIconFromImages(const QList<QImage>& images, const QSizeF& iconSize)
{
    const qsizetype n = images.size();
    if (n < 1)
        return QImage();
    // Each image gets a frame of 82% of the icon, and the rest is shared between the margins and
    // the steps from one image to the next. For a 100 x 100 icon and three images, mx is 4, my is
    // 6, stepX is 5 and stepY is 3.
    const QRectF frame(0, 0, f32(0.82 * iconSize.width()), f32(0.82 * iconSize.height()));
    const double mx = f32(0.04 * iconSize.height());
    const double my = f32(0.06 * iconSize.height());
    double stepX = 0;
    double stepY = 0;
    // The guard keeps n - 1 from being zero in the divisions.
    if (n > 1) {
        stepX = f32(((iconSize.width() - 2 * mx) - frame.width()) / double(n - 1));
        stepY = f32(((iconSize.height() - 2 * my) - frame.height()) / double(n - 1));
    }
    std::unique_ptr<bitmapContext> context = newOffScreenCGContext(iconSize);
    if (!context)
        return QImage();
    context->setShadow(QPointF(0.25 * mx, -0.25 * mx), mx, controlShadowColor());
    // Last to first, so the first image ends on top.
    for (qsizetype i = n - 1; i >= 0; --i) {
        const QImage& image = images.at(i);
        if (image.isNull())
            continue;
        const QRectF r = getImageRectAtFrame(frame, 0, QSizeF(image.size()));
        double x;
        double y;
        if (n == 1) {
            x = (iconSize.width() - r.width()) * 0.5;
            y = (iconSize.height() - r.height()) * 0.5;
        } else {
            const double last = double(n - 1);
            // An image smaller than the frame has its slack spread by index: the first sits at the
            // frame's left and the last at its right, while y runs the other way. With the numbers
            // above, images filling the frame go from (4, 12) for the first to (14, 6) for the
            // last, which ends exactly at the margins of 96 and 94.
            x = mx + (i > 0 ? (frame.width() - r.width()) * double(i) / last : 0.0);
            y = my + (i < n - 1 ? (double(n - 1 - i) / last) * (frame.height() - r.height()) : 0.0);
            x += double(i) * stepX;
            y += double(n - 1 - i) * stepY;
        }
        context->drawImage(QRectF(x, y, r.width(), r.height()), image);
    }
    return context->takeImage();
}
