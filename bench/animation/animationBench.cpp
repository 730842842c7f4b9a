// One step of an animated page on the main thread (the timer step, producing the frame, the
// notification and the page view's repaint into an offscreen 1280 x 800 window) against the floor of
// decoding the same frame from the image source and drawing it scaled once; and the resident size
// after ten loops of the GIF against one loop.
#include "benchAnimatedGif.h"
#include "benchGoals.h"
#include "benchMemory.h"
#include "benchViewerApplication.h"
#include "display/displayViewerInterface.h"
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/imaging/imageSource.h"
#include "platform/Coalescer.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <zlib.h>

namespace {

constexpr QSize windowSize(1280, 800);
constexpr double stepMaxRatio = 1.3;
constexpr double loopGrowthLimitKiB = 2048;
constexpr int apngWidth = 1000, apngHeight = 1500, apngFrames = 100;

QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavrin-animation-bench-XXXXXX"));
    return dir;
}

quint32 crc32Of(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

QByteArray be32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray be16(quint16 value)
{
    QByteArray out(2, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray pngChunk(const char* kind, const QByteArray& body)
{
    const QByteArray typed = QByteArray(kind, 4) + body;
    return be32(quint32(body.size())) + typed + be32(crc32Of(typed));
}

// RGBA rows with filter 0, zlib-compressed.
QByteArray rgbaRows(int width, int height, int frame)
{
    QByteArray raw;
    raw.reserve(qsizetype(height) * (width * 4 + 1));
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        for (int x = 0; x < width; ++x) {
            raw.append(char((x / 8 + frame * 5) & 0xFF));
            raw.append(char((y / 8 + frame * 3) & 0xFF));
            raw.append(char(((x + y) / 16) & 0xFF));
            raw.append(char(0xFF));
        }
    }
    uLongf length = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(length), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(raw.constData()),
        uLong(raw.size()), 1);
    packed.resize(qsizetype(length));
    return packed;
}

// 100 frames on a 1000 x 1500 canvas: a full first frame, then half-size regions moving over it, 40 ms
// each, looping for ever.
QByteArray makeAnimatedPng()
{
    QByteArray out = QByteArray::fromHex("89504E470D0A1A0A");
    out += pngChunk("IHDR", be32(apngWidth) + be32(apngHeight) + QByteArray::fromHex("0806000000"));
    out += pngChunk("acTL", be32(apngFrames) + be32(0));
    quint32 sequence = 0;
    for (int f = 0; f < apngFrames; ++f) {
        const int w = f == 0 ? apngWidth : apngWidth / 2, h = f == 0 ? apngHeight : apngHeight / 2;
        const int x = f == 0 ? 0 : (f * 37) % (apngWidth - w), y = f == 0 ? 0 : (f * 23) % (apngHeight - h);
        out += pngChunk("fcTL",
            be32(sequence++) + be32(w) + be32(h) + be32(x) + be32(y) + be16(40) + be16(1000)
                + QByteArray::fromHex("0000"));
        const QByteArray rows = rgbaRows(w, h, f);
        if (f == 0)
            out += pngChunk("IDAT", rows);
        else
            out += pngChunk("fdAT", be32(sequence++) + rows);
    }
    return out + pngChunk("IEND", QByteArray());
}

QString writeFixture(const QString& name, const QByteArray& bytes)
{
    const QString path = benchFolder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

const QString& gifPath()
{
    static const QString path = writeFixture(QStringLiteral("bench.gif"), makeAnimatedGif());
    return path;
}

const QString& apngPath()
{
    static const QString path = writeFixture(QStringLiteral("bench.png"), makeAnimatedPng());
    return path;
}

class benchViewer : public QObject, public displayViewerInterface {
public:
    int scalingOption() const override { return 0; }
    int interpolation() const override { return 3; }
};

// A page area in an offscreen window showing one animated page that steps on a fake clock.
struct animationArea {
    benchViewer viewer;
    QWidget window;
    std::unique_ptr<pageViewController> controller;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<ReadItem> page;

    std::shared_ptr<viewerItemSettings> settings = std::make_shared<viewerItemSettings>();

    explicit animationArea(const QString& path, const QVariantMap& itemEffects = {})
    {
        viewerItemSettings::values values;
        values.itemEffects = itemEffects;
        settings->replace(values);
        window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
        window.resize(windowSize);
        controller = std::make_unique<pageViewController>(QRect(QPoint(0, 0), windowSize));
        controller->view()->setParent(&window);
        controller->view()->setGeometry(QRect(QPoint(0, 0), windowSize));
        window.show();
        page = ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
        page->setItemSettings(settings);
        page->makeImageDataWithReplace(true);
        page->setAnimationClock(clock);
        controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(page, true, false, true);
        window.repaint();
        QApplication::processEvents();
    }
    ~animationArea()
    {
        page->pauseAnimation();
        controller.reset();
    }
    bool isPlaying() const { return page->isAnimationFile() && !page->isPaused(); }
    // One timer step: the clock reaches the step, the page view hears of the frame and repaints.
    void step()
    {
        clock->advance(qint64(std::ceil(page->frameDuration() * 1000)));
        QApplication::processEvents();
        window.repaint();
    }
};

void pageStep(benchmark::State& state, const QString& path, const QVariantMap& itemEffects = {})
{
    if (path.isEmpty()) {
        state.SkipWithError("fixture not written");
        return;
    }
    animationArea area(path, itemEffects);
    if (!area.isPlaying()) {
        state.SkipWithError("the page does not play");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        area.step();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

// The least a step can cost: the next frame from the source (the previous one held until then, as the
// page holds it) drawn once, scaled to fit the view.
void floorStep(benchmark::State& state, const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("fixture not written");
        return;
    }
    const std::shared_ptr<imageSource> source = imageSource::create(file.readAll());
    if (!source || source->count() < 2) {
        state.SkipWithError("no animation source");
        return;
    }
    QImage target(windowSize, QImage::Format_ARGB32_Premultiplied);
    QImage held = source->imageAt(0);
    const QSizeF canvas = held.size();
    const double fit = std::min(windowSize.width() / canvas.width(), windowSize.height() / canvas.height());
    const QRectF drawn(
        QPointF((windowSize.width() - canvas.width() * fit) / 2, (windowSize.height() - canvas.height() * fit) / 2),
        canvas * fit);
    int index = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        index = (index + 1) % source->count();
        held = source->imageAt(index);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(drawn, held);
        painter.end();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void gifStep(benchmark::State& state)
{
    pageStep(state, gifPath());
}
void gifFloor(benchmark::State& state)
{
    floorStep(state, gifPath());
}
void apngStep(benchmark::State& state)
{
    pageStep(state, apngPath());
}
void apngFloor(benchmark::State& state)
{
    floorStep(state, apngPath());
}
// The same step with grayscale and unsharp mask on: the effects run on every frame, on the main thread.
void apngStepWithEffects(benchmark::State& state)
{
    pageStep(state, apngPath(),
        { { QStringLiteral("isGrayscale"), true }, { QStringLiteral("isUnsharpen"), true },
            { QStringLiteral("unsharpenBias"), 3 } });
}

// Resident size after one and after ten loops of the GIF: one frame and the source's canvas are all a
// playing page keeps, so further loops add nothing.
void gifLoopMemory(benchmark::State& state)
{
    animationArea area(gifPath());
    if (!area.isPlaying()) {
        state.SkipWithError("the page does not play");
        return;
    }
    long afterOne = 0, afterTen = 0;
    for (auto _ : state) {
        for (int loop = 1; loop <= 10; ++loop) {
            for (int i = 0; i < benchGifFrames; ++i)
                area.step();
            if (loop == 1) {
                afterOne = benchResidentKiB();
            }
        }
        afterTen = benchResidentKiB();
    }
    state.counters["afterOneKiB"] = double(afterOne);
    state.counters["afterTenKiB"] = double(afterTen);
    state.counters["growthKiB"] = double(afterTen - afterOne);
}

} // namespace

BENCHMARK(gifFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(gifStep)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(apngFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(apngStep)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(apngStepWithEffects)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(gifLoopMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    benchGoalReporter reporter({
        { "gifStep", "gifFloor", stepMaxRatio, benchFigure::fastestRealTime },
        { "apngStep", "apngFloor", stepMaxRatio, benchFigure::fastestRealTime },
    });
    // Reported without a goal: how much the effects add to a step.
    reporter.addGoal(
        "APNG step with grayscale and unsharp mask / APNG step (reported, no goal)",
        [](const benchGoalReporter& r) -> std::optional<double> {
            const auto effects = r.figure("apngStepWithEffects"), plain = r.figure("apngStep");
            if (!effects || !plain || *plain <= 0)
                return std::nullopt;
            return *effects / *plain;
        },
        1e9);
    reporter.addGoal(
        "resident growth from one to ten GIF loops, KiB",
        [](const benchGoalReporter& r) { return r.counter("gifLoopMemory", "growthKiB"); }, loopGrowthLimitKiB);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
