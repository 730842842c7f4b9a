#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The small monochrome images that lead the pieces of the status line ("zoomStatusTemplate",
// "frameStatusTemplate", "imageCenterTemplate", "imageLeftStatusTemplate",
// "imageRightStatusTemplate", "rotationStatusTemplate"): drawn from paths in code and tinted with
// the colour of the text they stand in.
class templateImages {
public:
    // Side of every image, in device-independent pixels.
    static constexpr int side = 12;

    // The image named name in colour at the pixel ratio; a null pixmap for an unknown name. Made
    // once per (name, colour, ratio) and kept (a handful of combinations in practice). Main thread.
    static QPixmap image(const QString& name, const QColor& colour, qreal devicePixelRatio);
    static bool isKnown(const QString& name);
};
