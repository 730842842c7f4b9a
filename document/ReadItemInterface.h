#pragma once

#include <QSizeF>
#include <QString>
#include <QtGlobal>

// Kinds of page image, stored and archived as these integers.
enum readItemImageType : int {
    readItemStillImage = 0,
    readItemGifImage = 1,
    readItemPngImage = 2,
    readItemWebpImage = 3,
    readItemPdfPage = 4,
    readItemBrokenPlaceholder = 6,
    readItemEpsOrAiImage = 7,
};

// One page of a document, the fields its neighbours read.
class ReadItemInterface {
public:
    virtual ~ReadItemInterface() = default;
    // The entry's file name; for a PDF page "p.%li" with the one-based page number.
    virtual QString title() const = 0;
    virtual int imageType() const = 0;
    // The page size as the margin-trimming mode gives it (PDF, EPS and AI at 72 units per inch).
    virtual QSizeF imageSize() const = 0;
    // Orientation code 1 to 8 of image metadata; 5 to 8 are quarter turns.
    virtual int transformation() const = 0;
    // Zero-based frame shown of an animated image, and the frame count (0 for a still image).
    virtual qint64 currentFrame() const = 0;
    virtual qint64 totalFrame() const = 0;
};
