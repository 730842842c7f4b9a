#include "benchGoals.h"
#include "benchViewerApplication.h"
#include "display/displayViewerInterface.h"
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/imaging/interpolation.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr QSize windowSize(1280, 800);
constexpr QSize pageSize(2000, 3000);
constexpr QSizeF loupeSize(300, 300);
constexpr double loupeZoom = 2.0;
constexpr double loupeMaxRatio = 1.5;

class benchViewer : public QObject, public displayViewerInterface {
public:
    int scalingOption() const override { return 0; }
    int interpolation() const override { return 3; }
};

// The page in the pixel format the decoders hand to pages, so that the loupe's drawing meets the same
// pixels as in the program.
QImage comicPage()
{
    QImage page(pageSize, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QRandomGenerator rng(7);
    QPainter p(&page);
    for (int i = 0; i < 300; ++i) {
        p.setPen(QPen(QColor::fromRgb(rng.generate() | 0xff000000), 1 + rng.bounded(6)));
        p.drawLine(QPointF(rng.bounded(2000), rng.bounded(3000)), QPointF(rng.bounded(2000), rng.bounded(3000)));
    }
    return page;
}

constexpr edgeInsets trimInsets { 40, 30, 40, 30 };

// One page area in a window, its page shown and laid out, the loupe's magnification set.
struct loupeScene {
    benchViewer viewer;
    QWidget window;
    std::unique_ptr<pageViewController> controller;
    std::shared_ptr<ReadItem> item;
    bool trimmed = false;

    explicit loupeScene(bool trim)
        : trimmed(trim)
    {
        platform::UserDefaults::standard().setDouble(loupeZoom, QStringLiteral("loupeZoomScale"));
        window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
        window.resize(windowSize);
        controller = std::make_unique<pageViewController>(QRect(QPoint(0, 0), windowSize));
        controller->view()->setParent(&window);
        controller->view()->setGeometry(QRect(QPoint(0, 0), windowSize));
        item = ReadItem::initWithPath(QStringLiteral("/bench/page.png"), QStringLiteral("/bench"), nullptr, {});
        item->setDecodedImage(readItemStillImage, comicPage());
        if (trimmed) {
            viewerItemSettings::values values;
            values.trimmingMargin = trimmingModeWhiteBorders;
            item->setItemSettings(std::make_shared<viewerItemSettings>(values));
            item->setAutoTrim(trimInsets);
        }
        window.show();
        controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(item, true, false, true);
        window.grab();
        QApplication::processEvents();
    }
    tavoPageView* page() const { return controller->pageView(); }

    // The part of the decoded page a 300x300 loupe at z times the shown size covers, centred on the
    // middle of the shown (trimmed, when trimming is on) page.
    QRect shownSourcePart() const
    {
        const QRectF shown = page()->centerImageRect();
        const QRectF pageArea = trimmed ? QRectF(trimInsets.left, trimInsets.top,
                                              pageSize.width() - trimInsets.left - trimInsets.right,
                                              pageSize.height() - trimInsets.top - trimInsets.bottom)
                                        : QRectF(QPointF(0, 0), QSizeF(pageSize));
        const double scale = pageArea.width() / shown.width();
        const QSizeF covered(loupeSize.width() / loupeZoom * scale, loupeSize.height() / loupeZoom * scale);
        return QRectF(pageArea.center() - QPointF(covered.width() / 2, covered.height() / 2), covered).toAlignedRect();
    }
};

// The floor: the shown part of the decoded page drawn into a 300x300 premultiplied picture with the
// smoothing the page view's quality gives (the bench viewer's "high" interpolation: area averaging,
// since the loupe shrinks the decoded page here, about 560 pixels into 300), resampled once.
void floorDrawShownPart(benchmark::State& state)
{
    const loupeScene scene(state.range(0) != 0);
    const QRect source = scene.shownSourcePart();
    const int quality = scene.viewer.interpolation();
    const QImage decoded = scene.item->imageData();
    const QSize target = loupeSize.toSize();
    for (auto _ : state) {
        const QImage shown
            = interpolation::resampledForDrawing(interpolation::sharedPart(decoded, source), target, quality);
        QImage out(target, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        if (shown.size() == target) {
            p.drawImage(QPoint(0, 0), shown);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform, interpolation::usesSmoothPainting(quality));
            p.drawImage(QRectF(QPointF(0, 0), loupeSize), shown);
        }
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

// Figures only: the same part drawn by the painter's bilinear filter, which samples four pixels for
// each of the 300x300 and skips the rest: less work than the page view's "high" smoothing asks for.
void floorBilinearShownPart(benchmark::State& state)
{
    const loupeScene scene(state.range(0) != 0);
    const QRect source = scene.shownSourcePart();
    const QImage decoded = scene.item->imageData();
    for (auto _ : state) {
        QImage out(loupeSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), loupeSize), decoded, QRectF(source));
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

void loupePicture(benchmark::State& state)
{
    loupeScene scene(state.range(0) != 0);
    const QPointF centre = scene.page()->centerImageRect().center();
    for (auto _ : state) {
        QImage picture = scene.page()->newLoupeImageWithSize(loupeSize, centre);
        if (picture.isNull()) {
            state.SkipWithError("no loupe picture");
            break;
        }
        benchmark::DoNotOptimize(picture.constBits());
    }
}

} // namespace

// Repeated, each goal reading its fastest run: other programs on a shared machine only ever add time.
BENCHMARK(floorDrawShownPart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(floorBilinearShownPart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(loupePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    benchGoalReporter reporter({
        { "loupePicture/0", "floorDrawShownPart/0", loupeMaxRatio, benchFigure::fastestRealTime },
        { "loupePicture/1", "floorDrawShownPart/1", loupeMaxRatio, benchFigure::fastestRealTime },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
