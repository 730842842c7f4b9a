#include "document/imaging/jpegDecoder.h"

#include "document/imaging/imageProperties.h"

#include <turbojpeg.h>

#include <limits>

namespace {

struct tjHandle {
    tjhandle h = tjInitDecompress();
    ~tjHandle()
    {
        if (h)
            tjDestroy(h);
    }
};

struct headerInfo {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
};

bool readHeaderInto(tjhandle h, const QByteArray& bytes, headerInfo& info)
{
    if (!h || bytes.size() < 4 || quint64(bytes.size()) > std::numeric_limits<unsigned long>::max())
        return false;
    return tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.constData()),
               static_cast<unsigned long>(bytes.size()), &info.width, &info.height, &info.subsamp, &info.colorspace)
        == 0
        && info.width > 0 && info.height > 0;
}

QImage decodeAt(const QByteArray& bytes, int minLongSide)
{
    tjHandle handle;
    headerInfo info;
    if (!readHeaderInto(handle.h, bytes, info) || info.colorspace == TJCS_CMYK || info.colorspace == TJCS_YCCK)
        return QImage();
    if (qint64(info.width) * info.height > imagingMaxPixels)
        return QImage();
    int width = info.width, height = info.height;
    if (minLongSide > 0) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        const bool landscape = info.width >= info.height;
        for (int i = 0; factors && i < count; ++i) {
            const int w = TJSCALED(info.width, factors[i]);
            const int h = TJSCALED(info.height, factors[i]);
            if ((landscape ? w : h) >= minLongSide && qint64(w) * h < qint64(width) * height) {
                width = w;
                height = h;
            }
        }
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    // BGRA with opaque alpha is ARGB32 premultiplied in little-endian memory.
    const int rc = tjDecompress2(handle.h, reinterpret_cast<const unsigned char*>(bytes.constData()),
        static_cast<unsigned long>(bytes.size()), image.bits(), width, int(image.bytesPerLine()), height, TJPF_BGRA, 0);
    if (rc != 0 && tjGetErrorCode(handle.h) != TJERR_WARNING)
        return QImage();
    return image;
}

} // namespace

std::optional<jpegDecoder::header> jpegDecoder::readHeader(const QByteArray& bytes)
{
    tjHandle handle;
    headerInfo info;
    if (!readHeaderInto(handle.h, bytes, info))
        return std::nullopt;
    return header { QSize(info.width, info.height), info.colorspace == TJCS_CMYK || info.colorspace == TJCS_YCCK };
}

QImage jpegDecoder::decode(const QByteArray& bytes)
{
    return decodeAt(bytes, 0);
}

QImage jpegDecoder::decodeScaled(const QByteArray& bytes, int minLongSide)
{
    return decodeAt(bytes, minLongSide);
}
