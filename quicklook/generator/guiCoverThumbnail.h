#pragma once

#include "folwenPlugin.h"

#include <QByteArray>
#include <QString>

// The thumbnail's other path, in the module loaded on demand (FolwenGui): covers the plain path does not decode
// (other bitmap kinds through the program's QImage decoders, animated WebP's first frame, CMYK JPEG) drawn with
// QPainter on the same geometry, the label through a lazily made offscreen QGuiApplication.
class guiCoverThumbnail {
public:
    // Draws cover (bytes of kind, as the reader reports it) for the book at path into request; false when
    // nothing was drawn. A WebP file is drawn in its square without banner (cover is then the file's bytes).
    static bool draw(folwenThumbnailRequestHandle* request, const QString& path, const QByteArray& cover, int kind,
        bool withBanner, bool webpFile);
};

extern "C" {
// The entry point the Folwen module looks up with dlsym: 1 when the cover was drawn and flushed.
typedef int (*folwenGuiDrawFunction)(folwenThumbnailRequestHandle* request, const char* path, const uint8_t* bytes,
    size_t length, int kind, int withBanner, int webpFile);
// The module's other entry point: serves the preview of the file at path (pages or the list).
typedef void (*folwenGuiPreviewFunction)(folwenPreviewRequestHandle* request, const char* path);
}
