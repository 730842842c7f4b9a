#pragma once

#include <QImage>
#include <QSize>

// Blank images for decodes. A full-size page bitmap is large enough that the allocator maps it on
// its own, and filling fresh mapped memory faults it in a small page at a time: for a 2000x3000
// page that is some 6,000 faults, which cost more than the decode itself on some machines. A large
// image here asks for huge pages instead, so the same bitmap is faulted in a few dozen times; it
// still goes back to the system as soon as the last copy of it is released.
namespace largeImage {

// An image of this size and format, uninitialised like QImage's own, or a null image when memory
// runs out.
QImage blank(const QSize& size, QImage::Format format);

} // namespace largeImage
