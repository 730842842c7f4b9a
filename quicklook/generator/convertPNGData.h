#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// PNG bytes of image scaled smoothly to size; compression is accepted for the callers' sake and changes
// nothing (the writer has one fast setting). Null for a null image or an empty size.
QByteArray convertPNGDataWithSize(const QImage& image, const QSize& size, float compression);
