/*
 * Implements the C function table of a thumbnail request over a plain struct. Each callback gets
 * the request as an untyped pointer, casts it back and records the call in its fields; image()
 * then turns the pixel buffer into a QImage.
 */
#include "recordingCRequest.h"

#include "thumbnailerHost.h"

namespace generatortest {

namespace {

recordingCRequest* of(void* request)
{
    return static_cast<recordingCRequest*>(request);
}

uint8_t* createContext(void* request, double width, double height, int, int* pixelWidth, int* pixelHeight,
    ptrdiff_t* stride, double* scale)
{
    recordingCRequest* self = of(request);
    ++self->contexts;
    if (self->refuseContext)
        return nullptr;
    self->pointWidth = width;
    self->pointHeight = height;
    thumbnailerHost::fitCanvas(width, height, self->size, self->width, self->height, *scale);
    // Every new context starts fully transparent, and drawing from an earlier one is dropped.
    self->pixels.assign(size_t(self->width) * size_t(self->height) * 4, 0);
    *pixelWidth = self->width;
    *pixelHeight = self->height;
    *stride = ptrdiff_t(self->width) * 4;
    return self->pixels.data();
}

void flush(void* request)
{
    ++of(request)->flushes;
}

int isCancelled(void* request)
{
    return of(request)->cancelled ? 1 : 0;
}

const folwenThumbnailRequestTable table = { &createContext, &flush, &isCancelled };

} // namespace

recordingCRequest::recordingCRequest(int fitSize)
    : size(fitSize)
{
    base.table = &table;
}

QImage recordingCRequest::image() const
{
    if (flushes == 0 || pixels.empty())
        return QImage();
    // The QImage only wraps the vector's memory, so copy() is needed for the result to outlive
    // this request.
    return QImage(pixels.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied).copy();
}

} // namespace generatortest
