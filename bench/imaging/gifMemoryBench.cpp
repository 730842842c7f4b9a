#include "benchAnimatedGif.h"
#include "imagingBenchGoals.h"

#include "document/imaging/imageSource.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int gifWidth = benchGifWidth, gifHeight = benchGifHeight, gifFrames = benchGifFrames;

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
