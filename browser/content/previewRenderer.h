#pragma once

#include "platform/desktop/PreviewPanel.h"

#include <QString>

// How the preview panel shows a file, run on the panel's worker thread. Decoding in this process is
// kept to what has bounded decoders: images (scaled decoding, oversized sources refused) and a PDF's
// first page. Archives and WebP files, whose decoders meet untrusted data, go to the thumbnailer
// host, a separate process with its own limits and a time-out; a crash or a stall there costs the
// preview only. Folders show their icon and item count; anything else its icon, size and date.
class previewRenderer {
public:
    // How long the thumbnailer host may take for one preview.
    static constexpr int defaultHostTimeoutMs = 10000;

    previewRenderer() = delete;

    static platform::PreviewContent render(const platform::PreviewItem& item, int side);
    // Installs render as the panel's renderer.
    static void install();

    // The host program and its time limit (tests give a stand-in and a short limit).
    static void setHost(const QString& hostPath, int timeoutMs);
    static QString hostPath();

    // The first page of the PDF at path fitted to side, or a null image.
    static QImage renderPdfFirstPage(const QString& path, int side);
};
