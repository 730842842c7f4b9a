#include "imagingBenchGoals.h"

#include "document/imaging/imageSource.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <memory>

std::vector<imagingBenchGoal>& imagingBenchGoals()
{
    static std::vector<imagingBenchGoal> goals;
    return goals;
}

bool addImagingBenchGoal(const std::string& measured, const std::string& floor, double maxRatio)
{
    imagingBenchGoals().push_back({ measured, floor, maxRatio });
    return true;
}

std::vector<imagingCounterGoal>& imagingCounterGoals()
{
    static std::vector<imagingCounterGoal> goals;
    return goals;
}

bool addImagingCounterGoal(
    const std::string& what, const std::string& benchmark, const std::string& counter, double limit)
{
    imagingCounterGoals().push_back({ what, benchmark, counter, limit });
    return true;
}

namespace {

// Panels with borders, screentone, gradients and line work: the texture of a scanned comic page.
QImage drawComicPage()
{
    QImage page(2000, 3000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator rng(10);
    const int margin = 80, gutter = 40, rows = 4, cols = 2;
    const int cellW = (2000 - 2 * margin - (cols - 1) * gutter) / cols;
    const int cellH = (3000 - 2 * margin - (rows - 1) * gutter) / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QRect panel(margin + c * (cellW + gutter), margin + r * (cellH + gutter), cellW, cellH);
            p.save();
            p.setClipRect(panel);
            if ((r + c) % 2 == 0) {
                QLinearGradient g(panel.topLeft(), panel.bottomRight());
                g.setColorAt(0, QColor(230, 230, 230));
                g.setColorAt(1, QColor(120, 120, 120));
                p.fillRect(panel, g);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(60, 60, 60));
                for (int y = panel.top(); y < panel.bottom(); y += 8)
                    for (int x = panel.left() + (y / 8 % 2) * 4; x < panel.right(); x += 8)
                        p.drawEllipse(QPointF(x, y), 1.6, 1.6);
            }
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < 60; ++i) {
                p.setPen(QPen(Qt::black, 1 + rng.bounded(5)));
                const QPointF a(panel.left() + rng.bounded(cellW), panel.top() + rng.bounded(cellH));
                const QPointF b(panel.left() + rng.bounded(cellW), panel.top() + rng.bounded(cellH));
                if (i % 3 == 0)
                    p.drawEllipse(QRectF(a, b).normalized());
                else
                    p.drawLine(a, b);
            }
            p.setBrush(Qt::white);
            p.setPen(QPen(Qt::black, 3));
            p.drawEllipse(QRectF(panel.left() + 30, panel.top() + 30, cellW / 3, cellH / 5));
            p.restore();
            p.setPen(QPen(Qt::black, 6));
            p.drawRect(panel);
        }
    }
    p.end();
    return page;
}

std::string encodePage()
{
    const QImage page = drawComicPage();
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(h, page.constBits(), page.width(), int(page.bytesPerLine()), page.height(), TJPF_BGRX, &jpeg, &size,
        TJSAMP_420, 90, 0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(h);
    // APP1 "Exif" with IFD0 orientation 6, right after SOI, so thumbnails must turn the page.
    static const unsigned char app1[] = { 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0,
        0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0 };
    bytes.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
    return bytes;
}

QByteArray pageBytes()
{
    return QByteArray::fromStdString(benchPageJpeg());
}

void floorTjDecompressFull(benchmark::State& state)
{
    const std::string& jpeg = benchPageJpeg();
    tjhandle h = tjInitDecompress();
    for (auto _ : state) {
        int w = 0, ht = 0, sub = 0, cs = 0;
        tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &ht, &sub, &cs);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(w) * ht * 4]);
        tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), buffer.get(), w, w * 4, ht,
            TJPF_BGRA, 0);
        benchmark::DoNotOptimize(buffer.get());
    }
    tjDestroy(h);
}

void imageSourceFullDecode(benchmark::State& state)
{
    const QByteArray bytes = pageBytes();
    for (auto _ : state) {
        const auto source = imageSource::create(bytes, QStringLiteral("public.jpeg"));
        const QImage image = source ? source->imageAt(0) : QImage();
        if (image.size() != QSize(2000, 3000)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

void floorTjDecompressEighth(benchmark::State& state)
{
    const std::string& jpeg = benchPageJpeg();
    tjhandle h = tjInitDecompress();
    const tjscalingfactor eighth { 1, 8 };
    for (auto _ : state) {
        int w = 0, ht = 0, sub = 0, cs = 0;
        tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &ht, &sub, &cs);
        const int sw = TJSCALED(w, eighth), sh = TJSCALED(ht, eighth);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(sw) * sh * 4]);
        tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), buffer.get(), sw, sw * 4, sh,
            TJPF_BGRA, 0);
        benchmark::DoNotOptimize(buffer.get());
    }
    tjDestroy(h);
}

void imageSourceThumbnail256(benchmark::State& state)
{
    const QByteArray bytes = pageBytes();
    for (auto _ : state) {
        const auto source = imageSource::create(bytes, QStringLiteral("public.jpeg"));
        const QImage thumb = source ? source->thumbnailAt(0, 256, true) : QImage();
        // Orientation 6 turns the 2:3 page on its side.
        if (thumb.width() != 256 || thumb.height() < 170 || thumb.height() > 171) {
            state.SkipWithError("thumbnail failed");
            break;
        }
        benchmark::DoNotOptimize(thumb.constBits());
    }
}

const bool decodeGoals = addImagingBenchGoal("imageSourceFullDecode", "floorTjDecompressFull", 1.15)
    && addImagingBenchGoal("imageSourceThumbnail256", "floorTjDecompressEighth", 1.15);

} // namespace

const std::string& benchPageJpeg()
{
    static const std::string bytes = encodePage();
    return bytes;
}

BENCHMARK(floorTjDecompressFull)->Unit(benchmark::kMillisecond);
BENCHMARK(imageSourceFullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(floorTjDecompressEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(imageSourceThumbnail256)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    (void)decodeGoals;
    std::printf("page JPEG: %zu bytes\n", benchPageJpeg().size());
    benchGoalReporter reporter(imagingBenchGoals());
    for (const imagingCounterGoal& goal : imagingCounterGoals()) {
        reporter.addGoal(
            goal.what, [goal](const benchGoalReporter& r) { return r.counter(goal.benchmark, goal.counter); },
            goal.limit);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
