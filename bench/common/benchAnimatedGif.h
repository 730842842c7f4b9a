/*
 * Encodes straight into a std::string: giflib passes its output to benchAppendGifBytes, which
 * finds the string through UserData. makeAnimatedGif writes header, loop block and frames in
 * stream order, then closes the encoder before copying the bytes out. Positions and pixels follow
 * from the frame number, so each call draws the same animation.
 */
#pragma once
// An animated GIF for the benchmarks, made in memory with giflib: 200 frames of 800 x 600, a full first
// frame, then moving half-size regions with every disposal method, 4-cs delays, looping for ever.

#include <QByteArray>

#include <gif_lib.h>

#include <string>

constexpr int benchGifWidth = 800, benchGifHeight = 600, benchGifFrames = 200;

inline int benchAppendGifBytes(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

inline QByteArray makeAnimatedGif()
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, benchAppendGifBytes, &error);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = { GifByteType(i), GifByteType(255 - i), GifByteType(i * 7) };
    ColorMapObject* map = GifMakeMapObject(256, colors);
    // Must precede EGifPutScreenDesc, which writes the version into the header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, benchGifWidth, benchGifHeight, 8, 0, map);
    const unsigned char loop[] = { 1, 0, 0 };
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
    std::string line(benchGifWidth, '\0');
    for (int f = 0; f < benchGifFrames; ++f) {
        // Frames 1, 2, 3 get disposal 2, 3, 1, and so on in turn; odd frames make colour index 7
        // transparent.
        GraphicsControlBlock gcb { f == 0 ? DISPOSE_DO_NOT : f % 3 + 1, false, 4, f % 2 ? 7 : NO_TRANSPARENT_COLOR };
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        const int w = f == 0 ? benchGifWidth : benchGifWidth / 2, h = f == 0 ? benchGifHeight : benchGifHeight / 2;
        // The remainder keeps the region on the canvas: frame 11 starts at 407 % 400 = 7, and left
        // + w is at most 799.
        const int left = f == 0 ? 0 : (f * 37) % (benchGifWidth - w);
        const int top = f == 0 ? 0 : (f * 23) % (benchGifHeight - h);
        EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = char((x / 16 + y / 16 + f) & 0xFF);
            EGifPutLine(gif, reinterpret_cast<GifPixelType*>(line.data()), w);
        }
    }
    // Closing writes the trailer through the callback, so out is read only after this.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return QByteArray::fromStdString(out);
}
