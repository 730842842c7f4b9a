#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// The browser's thumbnails of archives and of PDF and EPS documents: the thumbnailer host (folwen-thumbnailer, installed beside the program)
// makes the cover out of process, so a hostile archive cannot crash the browser, and platform::Thumbnailer
// stores it in the shared freedesktop cache, where file managers find it too.
class folwenThumbnailMaker {
public:
    static constexpr int defaultTimeoutMs = 30000;

    // A maker running hostPath, killed after timeoutMs.
    explicit folwenThumbnailMaker(QString hostPath = defaultHostPath(), int timeoutMs = defaultTimeoutMs);

    // The host beside the running program.
    static QString defaultHostPath();
    // The MIME types of the archive and document kinds the thumbnailer reads (kindra::isQuicklookArchiveOrPDF).
    static QStringList mimeTypes();
    // Registers the default maker with the shared thumbnailer for mimeTypes(); called at launch. WebP files
    // keep the image maker.
    static void registerWithThumbnailer();

    // The cover of the archive or document at path fitted to side (1…1024), or a null image when the host made none, failed
    // or ran past the time limit (it is killed).
    QImage make(const QString& path, int side) const;

private:
    QString m_hostPath;
    int m_timeoutMs;
};
