#include "document/imaging/exifReader.h"

// Reads the orientation both from a JPEG's segments and from the bytes as a TIFF structure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto fromJpeg = exifReader::orientationFromJpeg(data, qsizetype(size));
    const auto fromTiff = exifReader::orientationFromTiff(data, qsizetype(size));
    if ((fromJpeg && (*fromJpeg < 1 || *fromJpeg > 8)) || (fromTiff && (*fromTiff < 1 || *fromTiff > 8)))
        __builtin_trap();
    return 0;
}
