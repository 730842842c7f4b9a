#pragma once

#include "document/imaging/describedMemory.h"

#include <QList>
#include <QRect>
#include <QSize>

// What an image file can really describe bounds what decoding it may allocate: a header can declare a
// canvas of hundreds of megapixels in a few bytes, but pixels exist only as far as compressed data
// reach them. These pure rules size canvases and frames by that reach.

// An LZW code never expands to more than this many bytes (the largest dictionary string).
constexpr qint64 lzwMaxBytesPerCode = 4096;
// Declared canvases up to this many pixels are kept as declared, whatever their frames reach; larger
// ones are cut to the extent their frames' data can reach.
constexpr qint64 canvasKeptAsDeclaredPixels = describedMemory::floorPixels;

// Deflate never expands data by more than this ratio (its longest match for the fewest bits).
constexpr qint64 deflateMaxRatio = describedMemory::deflateRatio;

// Whether compressedBytes of deflate data can hold the rows of a width × height PNG image of
// bitsPerPixel (each row with its filter byte). Images up to canvasKeptAsDeclaredPixels always can.
bool deflateCanDescribe(int width, int height, int bitsPerPixel, qint64 compressedBytes);

// The most pixels an LZW stream of compressedBytes can produce, with codes at least minCodeSize + 1
// bits wide.
qint64 lzwReachablePixels(qint64 compressedBytes, int minCodeSize);

// The rows of a width × height frame that reachablePixels cover, filled row by row, or in the four
// passes of an interlaced frame; at least one row when any pixel is reached, 0 when none is.
int reachedRows(int width, int height, qint64 reachablePixels, bool interlaced);

// The part of a canvas of declared size that is kept, in the canvas's coordinates: all of it up to
// canvasKeptAsDeclaredPixels; beyond, the union of the frames' reached rectangles (within the canvas), so
// that one small frame at a far corner keeps only its own pixels. Never empty for a non-empty canvas.
QRect describedCanvas(const QSize& declared, const QList<QRect>& reached);
