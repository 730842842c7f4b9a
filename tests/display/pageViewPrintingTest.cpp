/*
 * Prints page views into temporary PDF files, renders those with Poppler and measures where the
 * ink landed. pdfRunner takes the place of the print panel for as long as it lives, so it must
 * exist before print is called. The checks cover centring, proportions, both pages of a spread on
 * one sheet, and a view with nothing to print.
 */
#include "display/tavoPageView.h"

#include "displayTestSupport.h"

#include <QPrinter>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

namespace {

// Prints into a PDF file instead of showing the print panel.
struct pdfRunner {
    QString path;
    int runs = 0;
    explicit pdfRunner(const QString& file)
        : path(file)
    {
        // The runner is shared by all page views and captures this object, which therefore must
        // not be copied or moved while it is installed.
        tavoPageView::setPrintRunner(
            [this](QWidget*, std::shared_ptr<QPrinter> printer, std::function<void(QPrinter*)> paint) {
                ++runs;
                printer->setOutputFormat(QPrinter::PdfFormat);
                printer->setOutputFileName(path);
                printer->setPageSize(QPageSize(QPageSize::A4));
                printer->setPageOrientation(QPageLayout::Portrait);
                // Equal margins put the middle of the printable area at the middle of the paper,
                // which the centring checks rely on.
                printer->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
                // Painting comes last, since the output file and the page layout have to be set
                // before a painter starts on the printer.
                paint(printer.get());
            });
    }
    // Takes the callback out again, so that no later print reaches a destroyed object.
    ~pdfRunner() { tavoPageView::setPrintRunner({}); }
};

// The bounding box of the pixels that are not paper white.
QRect inkBox(const QImage& image)
{
    // Starts as a null rectangle, which united ignores; a blank image therefore gives an empty
    // box.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // One dark channel is enough, so a pure colour counts as ink while faint edge pixels
            // do not.
            if (c.red() < 200 || c.green() < 200 || c.blue() < 200)
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

} // namespace

TEST(pageViewPrinting, aSpreadPrintsAsOnePageFittedAndCentred)
{
    // Declared first, so the directory and its file outlast the document loaded from it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pdfRunner runner(dir.filePath(QStringLiteral("spread.pdf")));
    displaytest::pageArea area(QSize(900, 600));
    area.showSpread(displaytest::makePage(QSize(1000, 1500), QColor(200, 0, 0), QStringLiteral("a.png")),
        displaytest::makePage(QSize(800, 1000), QColor(0, 0, 200), QStringLiteral("b.png")));
    area.grab();
    EXPECT_EQ(tavoPageView::printFrameSize(QSizeF(1000, 1500), QSizeF(800, 1000)), QSizeF(2200, 1500));

    area.page()->print();
    // Without a run there would be no file to load, so the test stops here.
    ASSERT_EQ(runner.runs, 1);
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(runner.path);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->numPages(), 1);
    std::unique_ptr<Poppler::Page> page = pdf->page(0);
    ASSERT_TRUE(page);
    const QImage image = page->renderToImage(100, 100);
    ASSERT_FALSE(image.isNull());
    const QRect ink = inkBox(image);
    ASSERT_FALSE(ink.isEmpty());
    const double paperCentreX = image.width() / 2.0;
    const double paperCentreY = image.height() / 2.0;
    EXPECT_NEAR(ink.x() + ink.width() / 2.0, paperCentreX, 1.0);
    EXPECT_NEAR(ink.y() + ink.height() / 2.0, paperCentreY, 1.0);
    EXPECT_NEAR(double(ink.width()) / ink.height(), 2200.0 / 1500.0, 0.01);
    // Both pages reach the paper: red on the left, blue on the right.
    const QColor leftInk = image.pixelColor(ink.x() + ink.width() / 4, ink.center().y());
    const QColor rightInk = image.pixelColor(ink.right() - ink.width() / 8, ink.center().y());
    EXPECT_GT(leftInk.red(), 150);
    EXPECT_GT(rightInk.blue(), 150);
}

TEST(pageViewPrinting, aSinglePageKeepsItsProportions)
{
    QTemporaryDir dir;
    pdfRunner runner(dir.filePath(QStringLiteral("single.pdf")));
    displaytest::pageArea area(QSize(600, 600));
    area.showSingle(displaytest::makePage(QSize(300, 100), QColor(0, 120, 0)));
    area.grab();
    area.page()->print();
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(runner.path);
    ASSERT_TRUE(pdf);
    const QImage image = pdf->page(0)->renderToImage(100, 100);
    const QRect ink = inkBox(image);
    EXPECT_NEAR(double(ink.width()) / ink.height(), 3.0, 0.05);
    EXPECT_NEAR(ink.x() + ink.width() / 2.0, image.width() / 2.0, 1.0);
}

TEST(pageViewPrinting, nothingShownPrintsNothing)
{
    QTemporaryDir dir;
    pdfRunner runner(dir.filePath(QStringLiteral("none.pdf")));
    displaytest::pageArea area(QSize(300, 300));
    area.page()->print();
    // With no page to print, the runner is not even called.
    EXPECT_EQ(runner.runs, 0);
    tavoPageView bare(QRect(0, 0, 0, 0));
    EXPECT_FALSE(bare.paintForPrinting(nullptr, QRectF(0, 0, 10, 10)));
}
