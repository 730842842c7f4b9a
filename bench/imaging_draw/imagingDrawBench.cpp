// Goals, each measured against its floor in the same run (the program exits non-zero on a miss):
//   edge detection of a decoded 2000 x 3000 page <= 2 x QImage::convertToFormat(Format_Grayscale8) of it;
//   newCGImageFromPDFPage of a vector page at the screen-fitted size <= 1.1 x Poppler's renderToImage of
//   that page at the same pixel size.
#include "document/imaging/drawController.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/imaging/screenMetrics.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include "benchGoals.h"

#include <benchmark/benchmark.h>
#include <poppler-qt6.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {


// Each entry names the measured benchmark, its floor and the largest allowed ratio. The names must
// equal the function names registered below; a 10 ms grayscale floor allows the trimming 20 ms.
const std::vector<benchGoal> goals = {
    { "trimmingInsetsOfPage", "floorGrayscaleConversion", 2.0 },
    { "pdfPageAtScreenSize", "floorPopplerRenderToImage", 1.1 },
};

// A comic-like page: white ground, black panel borders, gray tones and line work.
const QImage& decodedPage()
{
    // Drawn on the first call and then shared, so both page benchmarks read the same pixels. The
    // fixed seed repeats the same lines in each run of the program.
    static const QImage page = [] {
        QImage image(2000, 3000, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QRandomGenerator random(7);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 2; ++column) {
                // Panels are 860 wide at a step of 900, and 660 high at a step of 700, which
                // leaves white gutters of 40 less the pen width. The last one spans x 1020 to 1880
                // and y 2250 to 2910, so a white margin remains on all four sides for edge
                // detection to find.
                const QRect panel(120 + column * 900, 150 + row * 700, 860, 660);
                p.setPen(QPen(Qt::black, 8));
                p.setBrush(QColor(230, 230, 230));
                p.drawRect(panel);
                p.setPen(QPen(Qt::black, 2));
                for (int i = 0; i < 150; ++i) {
                    // bounded() excludes its upper limit, so both ends of a line lie inside the
                    // panel and the margins stay white.
                    const QPoint a(
                        panel.x() + random.bounded(panel.width()), panel.y() + random.bounded(panel.height()));
                    const QPoint b(
                        panel.x() + random.bounded(panel.width()), panel.y() + random.bounded(panel.height()));
                    p.drawLine(a, b);
                }
            }
        }
        return image;
    }();
    return page;
}

// A one-page PDF of vector work: many stroked and filled paths.
QByteArray vectorPdf()
{
    QByteArray content;
    QRandomGenerator random(11);
    // Each pass writes one path: a gray level, a start point and a Bézier curve ending 20 right of
    // and 30 above the start. Every third path is filled, 1,000 of the 3,000, and the others are
    // stroked. The operator g sets only the fill colour, so the strokes keep the default black.
    for (int i = 0; i < 3000; ++i) {
        const double x = random.bounded(595.0), y = random.bounded(842.0);
        content += QByteArray::number(random.bounded(1.0), 'f', 3) + " g " + QByteArray::number(x, 'f', 1) + ' '
            + QByteArray::number(y, 'f', 1) + " m " + QByteArray::number(random.bounded(595.0), 'f', 1) + ' '
            + QByteArray::number(random.bounded(842.0), 'f', 1) + ' '
            + QByteArray::number(random.bounded(595.0), 'f', 1) + ' '
            + QByteArray::number(random.bounded(842.0), 'f', 1) + ' ' + QByteArray::number(x + 20, 'f', 1) + ' '
            + QByteArray::number(y + 30, 'f', 1) + " c " + (i % 3 == 0 ? "f\n" : "S\n");
    }
    // An object's number is its position plus one, and the references inside the texts rely on
    // that: "4 0 R" is the content stream because it stands fourth. Reordering the list would
    // break the links.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Noted before the object is written, because the cross-reference table must point at the
        // first byte of "N 0 obj". The header line takes 9 bytes, so object 1 starts at offset 9.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The count is one more than the objects because entry 0 is the head of the free list; four
    // objects give "0 5".
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes long, since readers find entries by multiplying. The
    // zero padding to ten digits and the blank before the newline make up that length: offset 9
    // becomes "0000000009 00000 n ".
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The number after startxref is where the table begins, which is why xref was taken before the
    // table was added.
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

const QByteArray& benchPdf()
{
    // Both PDF benchmarks load these same bytes, so neither renders a different page from the
    // other.
    static const QByteArray bytes = vectorPdf();
    return bytes;
}

void floorGrayscaleConversion(benchmark::State& state)
{
    // Fetched before the loop, so the drawing of the page on first use is not timed.
    const QImage& page = decodedPage();
    for (auto _ : state) {
        const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
        benchmark::DoNotOptimize(gray.constBits());
    }
}

void trimmingInsetsOfPage(benchmark::State& state)
{
    const QImage& page = decodedPage();
    for (auto _ : state) {
        const edgeInsets insets = drawController::getTrimmingInsetsFromCGImage(page, 26);
        benchmark::DoNotOptimize(insets);
    }
}

void floorPopplerRenderToImage(benchmark::State& state)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(benchPdf());
    // Poppler leaves both kinds of smoothing off unless asked, and without them the floor would do
    // less work per path.
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    std::unique_ptr<Poppler::Page> page = document->page(0);
    // The target size comes from drawController rather than from fixed numbers, so the floor
    // follows the screen that main injects.
    const QRectF size = drawController::convertedTargetDisplayRect(QRectF(0, 0, 595, 842));
    // At 72 dpi Poppler draws one pixel per point, so the resolution is 72 times the scale: a
    // target width of 1190 for 595 points gives 144 dpi. Each axis has its own value because the
    // two scales need not be equal.
    const double xDpi = 72.0 * size.width() / 595.0, yDpi = 72.0 * size.height() / 842.0;
    for (auto _ : state) {
        const QImage image = page->renderToImage(xDpi, yDpi);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void pdfPageAtScreenSize(benchmark::State& state)
{
    // Opening the document and page stays outside the loop, as it does in the floor, so both sides
    // time rendering alone.
    const auto page = pdfPageRef::create(pdfDocumentRef::createFromData(benchPdf()), 0);
    for (auto _ : state) {
        const QImage image = drawController::newCGImageFromPDFPage(page.get(), false, 0, {}, false, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(floorGrayscaleConversion)->Unit(benchmark::kMillisecond);
BENCHMARK(trimmingInsetsOfPage)->Unit(benchmark::kMillisecond);
BENCHMARK(floorPopplerRenderToImage)->Unit(benchmark::kMillisecond);
BENCHMARK(pdfPageAtScreenSize)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A common laptop screen: 1440 x 900 points at scale 2, so pages are drawn at twice their point size.
    screenMetrics::shared().inject({ QSizeF(1440, 900), 2.0 });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarksAgainstGoals(goals);
}
