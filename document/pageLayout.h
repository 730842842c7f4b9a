#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>

struct pageDrawBox;

// One page laid out as the page view lays it, without a view. The pages read it too, to size the
// bitmaps they keep for the page area.
namespace pageLayout {

// A page size that is not finite and positive in both dimensions counts as missing.
bool isUsablePageSize(const QSizeF& size);
// The frame a page of pageSize gets in a visible area of visibleSize with the scaling option (zoom for a
// chosen zoom), and the page's rectangle in that frame. An empty rectangle when a size is unusable.
// With neverEnlarge, fitting to the window or to its width never draws a page larger than its pixels.
QSizeF frameSizeForPage(const QSizeF& pageSize, const QSizeF& visibleSize, int option, float zoom, bool neverEnlarge = false);
QRectF imageRectInFrame(const QSizeF& pageSize, const QSizeF& frame, int option, float zoom, float* ratio);
QRectF singlePageRect(const QSizeF& pageSize, const QSizeF& visibleSize, int option, float zoom, bool neverEnlarge = false);
// The picture, in device pixels, a page of pageSize is drawn at when fitted through draw (the window or
// its width); empty when draw does not fit pages.
QSize pictureSizeForDrawBox(const QSizeF& pageSize, const pageDrawBox& draw);

} // namespace pageLayout
