/*
 * Times platform::Thumbnailer on one generated JPEG page, with and without a cache entry, against
 * a plain scaled read of the same page. The program first points the cache at a temporary folder,
 * then writes the page and stores its path in pagePath(), which the benchmarks read, so this has
 * to happen before they run. The miss benchmark deletes the entry in each iteration, while the hit
 * benchmark fills the cache once before its loop. The goals compare both with the floor by
 * benchmark name: a floor of 40 ms allows 52 ms for a miss and 10 ms for a hit.
 */
#include "platform/desktop/Thumbnailer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "benchGoals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// A miss may cost 1.3 times the plain scaled read; a hit a quarter of it.
const std::vector<benchGoal> goals = {
    { "thumbnailerMiss256", "floorScaledRead256", 1.3 },
    { "thumbnailerHit256", "floorScaledRead256", 0.25 },
};

// Returns a reference so that main can assign the path; it is empty until then.
QString& pagePath()
{
    static QString path;
    return path;
}

// A photo-like 4000 x 3000 page: gradients, shapes and grain, so the JPEG has realistic entropy.
void writePage(const QString& path)
{
    QImage page(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&page);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(240, 220, 200));
    gradient.setColorAt(1, QColor(40, 60, 90));
    painter.fillRect(page.rect(), gradient);
    // The fixed seed gives the same random sequence in each run, which keeps the page comparable
    // between runs.
    QRandomGenerator random(7);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.drawEllipse(random.bounded(4000), random.bounded(3000), random.bounded(400), random.bounded(400));
    }
    // Painting has to be over before the loop below writes to the pixels directly.
    painter.end();
    for (int y = 0; y < page.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            // Ranges from -8 to 7 and is added equally to red, green and blue. The bounds stop
            // overflow: 250 + 7 is stored as 255.
            const int grain = int(random.bounded(16)) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(
                qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255), qBound(0, qBlue(p) + grain, 255));
        }
    }
    page.save(path, "jpeg", 90);
}

// Asks the class itself where the entry lies, so the miss benchmark deletes and checks the file
// that the thumbnailer uses.
QString entryPath()
{
    return platform::Thumbnailer::cacheFilePath(platform::Thumbnailer::fileUri(pagePath()), 256);
}

void floorScaledRead256(benchmark::State& state)
{
    for (auto _ : state) {
        QImageReader reader(pagePath());
        // 4000 x 3000 fitted into 256 x 256 keeps its 4:3 shape: 256 * 3000 / 4000 = 192.
        reader.setScaledSize(QSize(256, 192));
        const QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("the page could not be read");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void thumbnailerMiss256(benchmark::State& state)
{
    platform::Thumbnailer thumbnailer;
    const QString entry = entryPath();
    for (auto _ : state) {
        // Runs inside the timed loop, so a miss includes the small cost of the deletion.
        QFile::remove(entry);
        const QImage image = thumbnailer.thumbnail(pagePath(), QSizeF(256, 256), true);
        // The entry must exist again, which shows that the iteration also paid for writing it.
        if (image.size() != QSize(256, 192) || !QFile::exists(entry))
            state.SkipWithError("no thumbnail or no cache entry");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void thumbnailerHit256(benchmark::State& state)
{
    platform::Thumbnailer thumbnailer;
    // Fills the cache outside the timing, so the benchmark also works when it is run alone.
    thumbnailer.thumbnail(pagePath(), QSizeF(256, 256), true);
    for (auto _ : state) {
        const QImage image = thumbnailer.thumbnail(pagePath(), QSizeF(256, 256), true);
        if (image.size() != QSize(256, 192))
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(floorScaledRead256)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbnailerMiss256)->Unit(benchmark::kMillisecond);
BENCHMARK(thumbnailerHit256)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A private cache and page, so the run neither reads nor leaves the user's thumbnails.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // Both variables are set before the application object exists, because Qt picks its platform
    // plugin while constructing it; offscreen needs no display.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    pagePath() = home.path() + QStringLiteral("/page.jpg");
    writePage(pagePath());
    std::printf("page JPEG: %lld bytes\n", static_cast<long long>(QFile(pagePath()).size()));
    return runBenchmarksAgainstGoals(goals);
}
