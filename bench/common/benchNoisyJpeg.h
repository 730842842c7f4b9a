#pragma once
// JPEG pages with a scanner's grain, for benchmarks that need books the size of real scans: noise keeps
// the compressed file as large as a scan's, where a flat drawing would shrink to little.

#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

#include <turbojpeg.h>

// Adds grain of ±amplitude to every channel of an RGB32 image, the same for a given seed.
inline void benchAddGrain(QImage& image, quint32 seed, int amplitude)
{
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(rng.bounded(2 * amplitude + 1)) - amplitude;
            const QRgb p = line[x];
            line[x] = qRgb(
                qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255), qBound(0, qBlue(p) + grain, 255));
        }
    }
}

// The image as JPEG bytes through TurboJPEG (4:2:0); empty on failure.
inline QByteArray benchEncodeJpeg(const QImage& source, int quality = 90)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long length = 0;
    QByteArray bytes;
    if (handle
        && tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_BGRX,
               &out, &length, TJSAMP_420, quality, 0)
            == 0)
        bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(length));
    tjFree(out);
    if (handle)
        tjDestroy(handle);
    return bytes;
}
