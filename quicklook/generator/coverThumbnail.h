#pragma once

#include "folwenPlugin.h"

#include "document/imaging/pixelBuffer.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The thumbnail handler's common path, on plain buffers: an archive's JPEG, PNG or WebP cover (or a WebP
// file) decoded at the size the host's context needs, placed on the canvas by thumbnailGeometry, with the
// extension banner and the border, drawn into the request's context. It loads no Qt Gui.
struct thumbnailGeometry;

class coverThumbnail {
public:
    // The plug-in's settings, read from the "rupek.folwen" domain at each request; missing reads false.
    struct settings {
        bool disableMakeThumbnailIcon = false;
        bool disableBannerOnThumbnailIcon = false;
        static settings read();
    };

    enum class outcome {
        drawn, // the context was flushed
        nothing, // nothing to draw (no cover, password, refused context, cancelled…); logged
        unsupported, // a cover this path does not decode (other image kinds, PDF, EPS, animated WebP)
    };

    // Draws the banner (when label is not empty) and the border of g on canvas, drawn at scale.
    static void drawDecorations(pixelBuffer& canvas, const thumbnailGeometry& g, const QString& label, double scale);

    // Draws what this path does not decode (cover bytes of the reader's kind, or a WebP file's bytes); true when
    // it drew and flushed. The module hands one that loads the drawing module on demand.
    using otherPath = std::function<bool(const QByteArray& cover, int kind, bool withBanner, bool webpFile)>;

    // The handler for the file at path; unsupported covers go to other when given. A PDF or EPS file is drawn by
    // other as its page 1. When nothing is drawn, why (when given) says why in a short sentence for the user.
    static outcome generate(folwenThumbnailRequestHandle* request, const QString& path, const otherPath& other = {},
        QString* why = nullptr);
};
