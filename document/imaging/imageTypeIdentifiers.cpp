#include "document/imaging/imageTypeIdentifiers.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

struct extensionEntry {
    const char* extension;
    const char* identifier;
};

// Extensions are matched lower-cased; the first identifier listed for a type is its preferred one.
const extensionEntry extensionTable[] = {
    { "jpg", "public.jpeg" },
    { "jpeg", "public.jpeg" },
    { "jpe", "public.jpeg" },
    { "jfif", "public.jpeg" },
    { "png", "public.png" },
    { "apng", "public.png" },
    { "gif", "com.compuserve.gif" },
    { "tif", "public.tiff" },
    { "tiff", "public.tiff" },
    { "bmp", "com.microsoft.bmp" },
    { "dib", "com.microsoft.bmp" },
    { "webp", "org.webmproject.webp" },
    { "tga", "com.truevision.tga-image" },
    { "ico", "com.microsoft.ico" },
    { "cur", "com.microsoft.cur" },
    { "icns", "com.apple.icns" },
    { "pdf", "com.adobe.pdf" },
    { "eps", "com.adobe.encapsulated-postscript" },
    { "ai", "com.adobe.illustrator.ai-image" },
    { "ps", "com.adobe.postscript" },
    { "psd", "com.adobe.photoshop-image" },
    { "jp2", "public.jpeg-2000" },
    { "j2k", "public.jpeg-2000" },
    { "jpf", "public.jpeg-2000" },
    { "jpx", "public.jpeg-2000" },
    { "exr", "com.ilm.openexr-image" },
    { "heic", "public.heic" },
    { "heif", "public.heif" },
    { "hif", "public.heif" },
    { "avif", "public.avif" },
    { "svg", "public.svg-image" },
    { "pict", "com.apple.pict" },
    { "pct", "com.apple.pict" },
    { "sgi", "com.sgi.sgi-image" },
    { "hdr", "public.radiance" },
    { "dng", "com.adobe.raw-image" },
    { "cr2", "com.canon.cr2-raw-image" },
    { "cr3", "com.canon.cr3-raw-image" },
    { "crw", "com.canon.crw-raw-image" },
    { "nef", "com.nikon.raw-image" },
    { "nrw", "com.nikon.nrw-raw-image" },
    { "arw", "com.sony.arw-raw-image" },
    { "srf", "com.sony.raw-image" },
    { "sr2", "com.sony.sr2-raw-image" },
    { "orf", "com.olympus.raw-image" },
    { "raf", "com.fuji.raw-image" },
    { "rw2", "com.panasonic.rw2-raw-image" },
    { "raw", "com.panasonic.raw-image" },
    { "pef", "com.pentax.raw-image" },
    { "srw", "com.samsung.raw-image" },
    { "x3f", "com.sigma.raw-image" },
    { "erf", "com.epson.raw-image" },
    { "mrw", "com.konicaminolta.raw-image" },
    { "3fr", "com.hasselblad.3fr-raw-image" },
    { "fff", "com.hasselblad.fff-raw-image" },
    { "iiq", "com.phaseone.raw-image" },
    { "rwl", "com.leica.rwl-raw-image" },
};

const QHash<QString, QString>& extensionMap()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const extensionEntry& e : extensionTable)
            m.insert(QString::fromLatin1(e.extension), QString::fromLatin1(e.identifier));
        return m;
    }();
    return map;
}

} // namespace

QString imageTypeIdentifiers::preferredIdentifierForExtension(const QString& extension)
{
    return extensionMap().value(extension.toLower());
}

QString imageTypeIdentifiers::preferredIdentifierForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : preferredIdentifierForExtension(suffix);
}

bool imageTypeIdentifiers::hasDecoder(const QString& identifier)
{
    static const QSet<QString> decodable = { jpegTypeIdentifier, pngTypeIdentifier, gifTypeIdentifier,
        tiffTypeIdentifier, bmpTypeIdentifier, webpTypeIdentifier, tgaTypeIdentifier, icoTypeIdentifier,
        QStringLiteral("com.microsoft.cur"), icnsTypeIdentifier };
    return decodable.contains(identifier);
}

bool imageTypeIdentifiers::isCameraRaw(const QString& identifier)
{
    return identifier == QLatin1String("com.adobe.raw-image") || identifier.endsWith(QLatin1String("raw-image"));
}
