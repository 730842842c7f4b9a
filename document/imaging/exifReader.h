#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// Reads the orientation tag (0x0112) of IFD0 from EXIF data, never reading outside the bytes given.
class exifReader {
public:
    // The orientation 1 to 8 in the first APP1 "Exif\0\0" segment of a JPEG; absent when there is none.
    static std::optional<int> orientationFromJpeg(const uchar* data, qsizetype size);
    // The orientation 1 to 8 in IFD0 of a TIFF structure (a TIFF file or the body of an EXIF block).
    static std::optional<int> orientationFromTiff(const uchar* data, qsizetype size);
    // Walks the segments of a JPEG that come before its scan data, calling visit with each one's marker,
    // the offset of its 0xFF byte and its length (the two length bytes included); visit returns false to
    // stop. False when the bytes are not a JPEG or a segment runs past them.
    static bool walkJpegSegments(const uchar* data, qsizetype size,
        const std::function<bool(uchar marker, qsizetype offset, qsizetype length)>& visit);
};
