#include "imagingBenchGoals.h"

#include "document/imaging/imageSource.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <malloc.h>
#include <string>

namespace {

constexpr int gifWidth = 800, gifHeight = 600, gifFrames = 200;

int appendToString(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

// 200 frames of 800 x 600: a full first frame, then moving half-size regions with every disposal method.
QByteArray makeAnimatedGif()
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendToString, &error);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = { GifByteType(i), GifByteType(255 - i), GifByteType(i * 7) };
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, gifWidth, gifHeight, 8, 0, map);
    const unsigned char loop[] = { 1, 0, 0 };
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
    std::string line(gifWidth, '\0');
    for (int f = 0; f < gifFrames; ++f) {
        GraphicsControlBlock gcb { f == 0 ? DISPOSE_DO_NOT : f % 3 + 1, false, 4, f % 2 ? 7 : NO_TRANSPARENT_COLOR };
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        const int w = f == 0 ? gifWidth : gifWidth / 2, h = f == 0 ? gifHeight : gifHeight / 2;
        const int left = f == 0 ? 0 : (f * 37) % (gifWidth - w), top = f == 0 ? 0 : (f * 23) % (gifHeight - h);
        EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = char((x / 16 + y / 16 + f) & 0xFF);
            EGifPutLine(gif, reinterpret_cast<GifPixelType*>(line.data()), w);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return QByteArray::fromStdString(out);
}

// Bytes the allocator has handed out and not had back (resident size would count freed memory it keeps).
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// Steps through every frame, dropping each image at once, and reports the most memory the source held beyond
// the file bytes; the goal is two canvases.
void gifSourceHeldBytesWhileStepping(benchmark::State& state)
{
    const QByteArray bytes = makeAnimatedGif();
    const qint64 canvas = qint64(gifWidth) * gifHeight * 4;
    qint64 held = 0;
    for (auto _ : state) {
        const qint64 before = allocatedBytes();
        auto source = imageSource::create(bytes, QStringLiteral("com.compuserve.gif"));
        if (!source || source->count() != gifFrames) {
            state.SkipWithError("GIF source failed");
            return;
        }
        for (int i = 0; i < gifFrames; ++i) {
            if (source->imageAt(i).isNull()) {
                state.SkipWithError("frame failed");
                return;
            }
            held = qMax(held, allocatedBytes() - before);
        }
    }
    state.counters["fileBytes"] = double(bytes.size());
    state.counters["heldBytes"] = double(held);
    state.counters["heldCanvases"] = double(held) / double(canvas);
}

const bool heldGoal = addImagingCounterGoal(
    "GIF source memory while stepping, canvases", "gifSourceHeldBytesWhileStepping", "heldCanvases", 2.0);

} // namespace

BENCHMARK(gifSourceHeldBytesWhileStepping)->Unit(benchmark::kMillisecond)->Iterations(1);
