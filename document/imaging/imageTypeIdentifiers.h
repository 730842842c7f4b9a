#pragma once

#include <QString>

// The table from file-name extension to type identifier, and which identifiers have a decoder here.
class imageTypeIdentifiers {
public:
    // The preferred type identifier of a file-name extension (without the dot, any case); null when the
    // table has none.
    static QString preferredIdentifierForExtension(const QString& extension);
    // The same for the extension of a path's file name.
    static QString preferredIdentifierForPath(const QString& path);
    // Whether the image source has a decoder for the identifier.
    static bool hasDecoder(const QString& identifier);
    // Camera-raw identifiers: files that look like TIFF but are not decoded here.
    static bool isCameraRaw(const QString& identifier);
};

// Identifiers the image source answers as its type.
inline const QString jpegTypeIdentifier = QStringLiteral("public.jpeg");
inline const QString pngTypeIdentifier = QStringLiteral("public.png");
inline const QString gifTypeIdentifier = QStringLiteral("com.compuserve.gif");
inline const QString tiffTypeIdentifier = QStringLiteral("public.tiff");
inline const QString bmpTypeIdentifier = QStringLiteral("com.microsoft.bmp");
inline const QString webpTypeIdentifier = QStringLiteral("org.webmproject.webp");
inline const QString tgaTypeIdentifier = QStringLiteral("com.truevision.tga-image");
inline const QString icoTypeIdentifier = QStringLiteral("com.microsoft.ico");
inline const QString icnsTypeIdentifier = QStringLiteral("com.apple.icns");
inline const QString pdfTypeIdentifier = QStringLiteral("com.adobe.pdf");
