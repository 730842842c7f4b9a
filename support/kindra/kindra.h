#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// File-type classification by file-name extension, and zip/rar detection by a file's first bytes.
// Every decision on whether a file is an image, an archive, a movie or a subtitle goes through here.
// The tables are built once and never change, so every function may be called from any thread.
class kindra {
public:
    // Archive kinds answered by detectArchiveType.
    static constexpr int notArchiveType = -1;
    static constexpr int otherArchiveType = 0;
    static constexpr int zipArchiveType = 1;
    static constexpr int rarArchiveType = 2;

    // YES when the lower-cased extension of path (text after the last "." of the last component)
    // equals an entry of extensions.
    static bool checkPath(const QString& path, const QStringList& extensions);

    static bool isImage(const QString& path);
    static bool isQuicklookArchive(const QString& path);
    static bool isArchive(const QString& path);
    static bool isArchiveOrPDF(const QString& path);
    static bool isQuicklookArchiveOrPDF(const QString& path);
    static bool isQuickLookMovie(const QString& path);
    static bool isNoQuickLookMovie(const QString& path);
    static bool isMovie(const QString& path);
    static bool isSubtitle(const QString& path);

    static bool isZip(const QString& path);
    static bool isRar(const QString& path);
    static bool isSevenZIP(const QString& path);
    static bool isPDF(const QString& path);
    static bool isEPS(const QString& path);
    static bool isAI(const QString& path);
    static bool isWebp(const QString& path);
    static bool isGif(const QString& path);
    static bool isPng(const QString& path);
    static bool isPsd(const QString& path);
    static bool isTif(const QString& path);
    static bool isJpg(const QString& path);
    static bool isHEIF(const QString& path);
    static bool isCameraRaw(const QString& path);

    static bool isPDFImage(const QString& path);
    static bool canUseImageSourceCopyMethod(const QString& path);
    static bool canChangeMetadataOnly(const QString& path);
    // type is a MIME type name ("image/jpeg"); "public.jpeg" and "public.tiff" are understood too.
    static bool canUseImageSourceCopyMethodWithUTI(const QString& type);
    static bool isComicsFormats(const QString& path);
    static bool isSupportedFormats(const QString& path);
    static bool canCreateQuicklookThumbnails(const QString& path);
    static bool isResource(const QString& path);
    // Always NO here unless a hook is installed: Linux has no folders shown as one file.
    static bool isPackages(const QString& path);
    // YES when the image reader reads the MIME type of files with this extension (PDF excluded).
    static bool isImageInDb(const QString& extension);

    // Extension lists for open panels and thumbnail requests; the argument is ignored.
    static QStringList defaultFileArray(const QVariant& sender = QVariant());
    static QStringList supportedImageArray(const QVariant& sender = QVariant());
    static QStringList canQuicklookFileArray(const QVariant& sender = QVariant());
    static QStringList supportedFileArray(const QVariant& sender = QVariant());

    static bool isZipFromHeader(const QString& path);
    static bool isRarFromHeader(const QString& path);
    // notArchiveType, otherArchiveType, zipArchiveType or rarArchiveType. Never blocks on a FIFO
    // or device: only regular files are read, and only their first four bytes.
    static int detectArchiveType(const QString& path);

    // Replaces the file-package test (tests of callers); an empty function restores the default.
    static void setPackagesHook(std::function<bool(const QString&)> hook);
};
