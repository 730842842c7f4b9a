#include "app/responderChain.h"
#include "app/settingsTable.h"
#include "benchGoals.h"
#include "benchViewerApplication.h"
#include "display/displayViewerInterface.h"
#include "display/pageViewController.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/imaging/interpolation.h"
#include "platform/UserDefaults.h"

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

QImage comicPage()
{
    QImage page(pageSize, QImage::Format_RGB32);
    page.fill(Qt::white);
    QRandomGenerator rng(7);
    QPainter p(&page);
    for (int i = 0; i < 300; ++i) {
        p.setPen(QPen(QColor::fromRgb(rng.generate() | 0xff000000), 1 + rng.bounded(6)));
        p.drawLine(QPointF(rng.bounded(2000), rng.bounded(3000)), QPointF(rng.bounded(2000), rng.bounded(3000)));
    }
    return page;
}

// One page area in a window, its page shown and laid out, the loupe's magnification set.
struct loupeScene {
    benchViewer viewer;
    QWidget window;
    std::unique_ptr<pageViewController> controller;
    std::shared_ptr<ReadItem> item;

    explicit loupeScene(bool trimmed)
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
            edgeInsets insets;
            insets.top = 40;
            insets.left = 30;
            insets.bottom = 40;
            insets.right = 30;
            item->setAutoTrim(insets);
        }
        window.show();
        controller->renderImageAtCenterIsInitialSettingIsQuickLoadingIsForward(item, true, false, true);
        window.grab();
        QApplication::processEvents();
    }
    tavoPageView* page() const { return controller->pageView(); }
};

void floorDrawShownPart(benchmark::State& state)
{
    loupeScene scene(false);
    const QRectF shown = scene.page()->centerImageRect();
    const double scale = pageSize.width() / shown.width();
    // The part of the decoded page a 300x300 loupe at twice the shown size covers.
    const QSizeF covered(loupeSize.width() / loupeZoom * scale, loupeSize.height() / loupeZoom * scale);
    const QRectF source(
        QPointF(pageSize.width() / 2.0, pageSize.height() / 2.0) - QPointF(covered.width() / 2, covered.height() / 2),
        covered);
    const QImage decoded = scene.item->imageData();
    for (auto _ : state) {
        QImage out(loupeSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(QRectF(QPointF(0, 0), loupeSize), decoded, source);
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

// Figures only: the same shown part resampled with area averaging, as the page view's "high"
// interpolation (the bench viewer's) resamples a shrunk page, then copied into 300x300. The
// picture shrinks the page here (z = 2 over a page shown at about a quarter of its size), so this
// is the least work for the loupe's own smoothing; the goal above keeps the painter's filter.
void floorAreaAveragedShownPart(benchmark::State& state)
{
    loupeScene scene(false);
    const QRectF shown = scene.page()->centerImageRect();
    const double scale = pageSize.width() / shown.width();
    const QSizeF covered(loupeSize.width() / loupeZoom * scale, loupeSize.height() / loupeZoom * scale);
    const QRect source = QRectF(
        QPointF(pageSize.width() / 2.0, pageSize.height() / 2.0) - QPointF(covered.width() / 2, covered.height() / 2),
        covered)
                             .toAlignedRect();
    const QImage decoded = scene.item->imageData();
    for (auto _ : state) {
        const QImage part = interpolation::sharedPart(decoded, source)
                                .scaled(loupeSize.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage out(loupeSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawImage(QPoint(0, 0), part);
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

BENCHMARK(floorDrawShownPart)->Unit(benchmark::kMicrosecond);
BENCHMARK(floorAreaAveragedShownPart)->Unit(benchmark::kMicrosecond);
BENCHMARK(loupePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const benchViewerApplication application(argc, argv);
    if (application.status() != 0)
        return application.status();
    benchGoalReporter reporter({
        { "loupePicture/0", "floorDrawShownPart", loupeMaxRatio, benchFigure::fastestRealTime },
        { "loupePicture/1", "floorDrawShownPart", loupeMaxRatio, benchFigure::fastestRealTime },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
