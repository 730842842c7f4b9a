#pragma once

#include <QtGlobal>

#include <optional>

// Reads the orientation tag (0x0112) of IFD0 from EXIF data, never reading outside the bytes given.
class exifReader {
public:
    // The orientation 1 to 8 in the first APP1 "Exif\0\0" segment of a JPEG; absent when there is none.
    static std::optional<int> orientationFromJpeg(const uchar* data, qsizetype size);
    // The orientation 1 to 8 in IFD0 of a TIFF structure (a TIFF file or the body of an EXIF block).
    static std::optional<int> orientationFromTiff(const uchar* data, qsizetype size);
};
