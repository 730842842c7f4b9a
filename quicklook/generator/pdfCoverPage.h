#pragma once

#include <stddef.h>
#include <stdint.h>

// The PDF and EPS covers' module (FolwenPdf), the only code of the thumbnailer that loads Poppler; the drawing
// module loads it with dlopen for covers of those kinds. One C entry point, folwenPdfDrawFirstPage.
extern "C" {
// Where page 1 goes: given its crop box in points, the caller answers a buffer of pixelWidth × pixelHeight
// premultiplied R G B A pixels, rows stride bytes apart, or null to draw nothing.
typedef uint8_t* (*folwenPdfTarget)(
    void* context, double cropWidth, double cropHeight, int* pixelWidth, int* pixelHeight, ptrdiff_t* stride);
// True (non-zero) when the work should end.
typedef int (*folwenPdfStop)(void* context);
// Draws page 1 of PDF data (kind 1) or of EPS data (kind 2, converted to PDF first within the stop test)
// scaled to fill the target's buffer, onto opaque white; 1 when drawn.
typedef int (*folwenPdfDrawFunction)(
    const uint8_t* bytes, size_t length, int kind, folwenPdfTarget target, folwenPdfStop stop, void* context);
}

class pdfCoverPage {
public:
    // The module's work behind its entry point.
    static bool draw(
        const uint8_t* bytes, size_t length, int kind, folwenPdfTarget target, folwenPdfStop stop, void* context);
};
