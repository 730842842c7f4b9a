#include "document/imaging/imageSource.h"
#include "document/imaging/imageTypeIdentifiers.h"

#include <QByteArray>
#include <QGuiApplication>

// A source over the bytes, its first image, its properties and a thumbnail; the first byte picks a hint so
// that the signature-less path is reached too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "imageSourceFuzz";
    static char* argv[] = { name, nullptr };
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);
    if (size < 1)
        return 0;
    static const QString hints[] = { QString(), jpegTypeIdentifier, tgaTypeIdentifier, tiffTypeIdentifier };
    const QString hint = hints[data[0] % 4];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (auto source = imageSource::create(bytes, hint)) {
        const QImage image = source->imageAt(0);
        (void)source->propertiesAt(0);
        (void)source->containerProperties();
        if (source->count() > 1)
            (void)source->imageAt(1);
        if (!image.isNull())
            (void)source->thumbnailAt(0, 32, true);
    }
    return 0;
}
