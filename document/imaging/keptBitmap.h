#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// How the page view draws its pages, as the pages read it to size the bitmaps they keep: a page
// keeps what the view needs to draw it at the window's size, not the whole scan.
struct pageDrawBox {
    // The page area in device pixels; empty when pages keep their full size (no page view).
    QSize box;
    // The page fills the box's width (and may run past its height); otherwise it fits in the box.
    bool fitWidth = false;
    // As the page view tells it: the pages on screen are drawn larger than the box allows (actual
    // size, a zoom above fit).
    bool shownAtFullSize = false;
    // The pages (by address, never followed) that keep their full size: those on screen while a
    // reader asks for more pixels than the window shows. Every other page keeps the box's size.
    std::vector<const void*> fullSizePages;
    // Fitting never draws a page larger than its own size (the reader's setting).
    bool neverEnlarge = false;
    // Device pixels per page-view unit of the screen the box was taken on.
    double devicePixelRatio = 1.0;
    // The box is the whole screen, told before the window is laid out: no page area is larger. A
    // page decoded for it is brought to the page area's box if that is known by the end of its
    // decode; else it keeps the decoder's reduced image until the page area's box arrives.
    bool provisional = false;

    bool operator==(const pageDrawBox&) const = default;
};

namespace keptBitmap {

// The size kept of a bitmap of storedSize (as stored, before any turn or flip) drawn through draw;
// turned: it is shown turned a right angle. Never larger than storedSize, and storedSize when a
// smaller bitmap would not do.
QSize sizeFor(const QSize& storedSize, bool turned, const pageDrawBox& draw);

// image brought down to size in one resampling; image itself when it is not larger. The result is
// ARGB32 premultiplied as the decoders give.
QImage reducedTo(const QImage& image, const QSize& size);

} // namespace keptBitmap
