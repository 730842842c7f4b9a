#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// A picture as plain bytes, for code that must not load Qt Gui (the thumbnailer's common path):
// width × height pixels of four bytes R G B A, alpha premultiplied, rows stride bytes apart.
struct pixelBuffer {
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    std::vector<std::uint8_t> bytes;

    bool isNull() const { return width <= 0 || height <= 0 || bytes.empty(); }
    std::uint8_t* row(int y) { return bytes.data() + qsizetype(y) * stride; }
    const std::uint8_t* row(int y) const { return bytes.data() + qsizetype(y) * stride; }
    // A cleared (transparent) buffer; null when the size is out of range or the allocation fails.
    static pixelBuffer cleared(int width, int height);
};
