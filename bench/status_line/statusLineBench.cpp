// Per-update cost of the status line and the address box against a plain label showing the same line.
#include "benchGoals.h"
#include "benchMemory.h"
#include "document/ReadItemInterface.h"
#include "fakeControllers.h"
#include "ui/addressBoxView.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int lineWidth = 1600;
constexpr int lineHeight = 29;
// An animated page turns its frames this fast at most.
constexpr qint64 frameCount = 120;
// Growth of the resident size allowed over the long run (allocator noise, not a leak).
constexpr long allowedGrowthKiB = 2048;

// Stands in for an open page with fixed properties; only name and frame vary, so an update changes
// nothing but the frame.
struct benchPage : ReadItemInterface {
    QString name;
    qint64 frame = 0;
    QString title() const override { return name; }
    int imageType() const override { return readItemGifImage; }
    QSizeF imageSize() const override { return QSizeF(1200, 1800); }
    int transformation() const override { return 6; }
    qint64 currentFrame() const override { return frame; }
    qint64 totalFrame() const override { return frameCount; }
};

// One image is reused by all benchmarks, so no pass after the first pays for allocating it.
QImage& target()
{
    static QImage image(lineWidth, lineHeight, QImage::Format_ARGB32_Premultiplied);
    return image;
}

void render(QWidget* widget)
{
    // Wipes the previous pass's drawing; floor and measured widgets both pay for it.
    target().fill(Qt::white);
    widget->render(&target());
}

// The floor: a label given the line as plain text (images as spaces) and rendered.
void floorOf(benchmark::State& state, const std::function<QString(qint64)>& line)
{
    QLabel label;
    label.setAlignment(Qt::AlignCenter);
    // Plain text spares the label the check for rich text.
    label.setTextFormat(Qt::PlainText);
    label.resize(lineWidth, lineHeight);
    qint64 i = 0;
    for (auto _ : state) {
        // Advancing i changes the text on each pass, so the label has new text to lay out;
        // building the string is part of the floor's time.
        label.setText(line(i++));
        render(&label);
    }
}

QString spreadLine(qint64 i)
{
    // Frames count from 1 and are padded to three digits: i 0 gives "001/120", i 119 gives
    // "120/120" and i 120 starts over.
    const QString frame = QStringLiteral("%1/%2").arg(i % frameCount + 1, 3, 10, QLatin1Char('0')).arg(frameCount);
    return QStringLiteral("  left.gif (1200x1800)    90\u02DA    %1    right.gif (1200x1800)    90\u02DA    %1    150%")
        .arg(frame);
}

QString addressLine(qint64 i)
{
    return QStringLiteral("\u25B6\uFE0E  A book with a title of usual length  %1  120").arg(i % frameCount + 1);
}

void floorSpread(benchmark::State& state)
{
    floorOf(state, spreadLine);
}

void floorAddress(benchmark::State& state)
{
    floorOf(state, addressLine);
}

struct statusFixture {
    statusBarController controller;
    benchPage left, right;
    statusFixture()
    {
        controller.initWithFrame(QRect(0, 0, lineWidth, lineHeight));
        left.name = QStringLiteral("left.gif");
        right.name = QStringLiteral("right.gif");
    }
    void update(qint64 i)
    {
        // Zero-based here, while spreadLine adds 1 for its text, so both run through the same 120
        // frames.
        left.frame = right.frame = i % frameCount;
        // The scale of 1.5 corresponds to the 150% in the floor's line.
        controller.updateWithLeftItem(&left, &right, 1.5f);
    }
};

void spreadUpdate(benchmark::State& state)
{
    statusFixture fixture;
    qint64 i = 0;
    for (auto _ : state) {
        fixture.update(i++);
        render(fixture.controller.view());
    }
}

struct addressFixture {
    fakes::fakeWindowViewer viewer;
    addressBoxView* box;
    addressFixture()
    {
        box = new addressBoxView(nullptr, true);
        // The window takes ownership of the box, so the fixture never deletes it.
        viewer.window()->setCentralWidget(box);
        viewer.window()->resize(lineWidth, lineHeight);
        viewer.window()->show();
        // Lets the pending show and layout events run, so the box has its final size before
        // anything is timed.
        QApplication::processEvents();
        viewer.slideshow = true;
        viewer.document = std::make_shared<fakes::fakeDocument>(
            QStringLiteral("A book with a title of usual length"), frameCount, 0);
    }
    void update(qint64 i)
    {
        viewer.document->setCurrentIndex(i % frameCount);
        // The index counts from 0 and the page number from 1: i 119 gives index 119 and "120", i
        // 120 gives index 0 and "1".
        viewer.pageNumbers = QString::number(i % frameCount + 1);
        box->updateAddressBoxWithSpread(false);
    }
};

void addressUpdate(benchmark::State& state)
{
    addressFixture fixture;
    // A field under 800 pixels would have less to draw than the floor's full-width label; the
    // error also keeps the loop below from running.
    if (fixture.box->addressField()->width() < lineWidth / 2)
        state.SkipWithError("the address field did not take the box's width");
    qint64 i = 0;
    for (auto _ : state) {
        fixture.update(i++);
        render(fixture.box);
    }
}

// 100,000 updates of each after a warm-up: the resident size stays where the warm-up left it.
void residentOverLongRun(benchmark::State& state)
{
    statusFixture status;
    addressFixture address;
    const auto run = [&](qint64 from, qint64 count) {
        for (qint64 i = from; i < from + count; ++i) {
            status.update(i);
            address.update(i);
            // Drawing on each hundredth update gives 50 renders of each widget in the warm-up and
            // 1,000 in the measured stretch.
            if (i % 100 == 0) {
                render(status.controller.view());
                render(address.box);
            }
        }
    };
    for (auto _ : state) {
        run(0, 5000);
        const long before = benchResidentKiB();
        // Carries on at 5000, where the warm-up stopped, so the frames continue from 79 to 80
        // without a jump.
        run(5000, 100000);
        const long growth = benchResidentKiB() - before;
        state.counters["growthKiB"] = double(growth);
        // 2048 KiB over 100,000 steps is about 21 bytes a step, so even a small steady loss
        // crosses the limit; a shrinking size gives a negative growth and passes.
        if (growth > allowedGrowthKiB)
            state.SkipWithError("resident size grew over 100,000 updates");
    }
}

} // namespace

BENCHMARK(floorSpread)->Unit(benchmark::kMicrosecond);
BENCHMARK(spreadUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(floorAddress)->Unit(benchmark::kMicrosecond);
BENCHMARK(addressUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(residentOverLongRun)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed; no display
    // is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistyped or foreign
    // argument and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // An update with its drawing may cost at most four times its floor: 40 µs against a label's 10
    // µs.
    return runBenchmarksAgainstGoals({
        { "spreadUpdate", "floorSpread", 4.0 },
        { "addressUpdate", "floorAddress", 4.0 },
    });
}
