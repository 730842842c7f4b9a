#pragma once

#include "folwenPlugin.h"

#include <QImage>

#include <vector>

namespace generatortest {

// A thumbnail request as the host makes it (the context fitted to size), recording what the plug-in drew.
struct recordingCRequest {
    folwenThumbnailRequestHandle base;
    int size = 1024;
    bool cancelled = false;
    bool refuseContext = false;
    int contexts = 0;
    int flushes = 0;
    double pointWidth = 0, pointHeight = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    explicit recordingCRequest(int fitSize = 1024);
    // The drawing as an image (premultiplied RGBA); null before a flush.
    QImage image() const;
};

} // namespace generatortest
