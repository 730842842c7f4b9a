// The first page of a book named on the command line, read and decoded while the program starts: the
// viewer's decode of the same page at the same size gets exactly what it would have made, once, and
// anything else gets nothing.
#include "document/firstPageAhead.h"

#include "display/tavoPageView.h"
#include "document/imaging/imageSource.h"
#include "document/imaging/keptBitmap.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/pageLayout.h"
#include "documentFolderMaker.h"
#include "testHelpers.h"

#include <gtest/gtest.h>

namespace {

QByteArray jpegPage(const QColor& colour)
{
    return documentFolderMaker::jpegBytes(QSize(300, 450), colour);
}

pageDrawBox screenBox(QSize box)
{
    pageDrawBox draw;
    draw.box = box;
    draw.provisional = true;
    return draw;
}

// A guess of the screen before the toolkit starts: nullopt for none.
firstPageAhead::boxGuess guessOf(std::optional<QSize> screen)
{
    return [screen]() -> std::optional<pageDrawBox> {
        if (!screen)
            return std::nullopt;
        return screenBox(*screen);
    };
}

// The size the viewer keeps a page of these bytes at in the box.
QSize keptSize(const imageSource& source, const pageDrawBox& box)
{
    const imageProperties facts = source.propertiesAt(0);
    return keptBitmap::sizeFor(QSize(*facts.pixelWidth, *facts.pixelHeight), false, box);
}

class firstPageAheadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first page by name is page1, listed last; hidden and other entries are no pages.
        first = jpegPage(Qt::blue);
        second = jpegPage(Qt::red);
        book = folder.path() + QStringLiteral("/book.cbz");
        ASSERT_TRUE(documentFolderMaker::writeStoredZip(book,
            { { QStringLiteral("page10.jpg"), jpegPage(Qt::green) }, { QStringLiteral("page2.jpg"), second },
                { QStringLiteral(".cover.jpg"), jpegPage(Qt::yellow) }, { QStringLiteral("notes.txt"), "text" },
                { QStringLiteral("page1.jpg"), first } }));
    }

    tavrintest::BuildTreeTempDir folder;
    QString book;
    QByteArray first;
    QByteArray second;
};

TEST_F(firstPageAheadTest, theViewersDecodeOfTheFirstPageGetsWhatItWouldHaveMadeOnce)
{
    const firstPageAhead ahead(book);
    const pageDrawBox box = screenBox(QSize(100, 100));
    firstPageAhead::decodeFor(book, box);
    const std::shared_ptr<imageSource> source = imageSource::create(first, QStringLiteral("public.jpeg"));
    ASSERT_TRUE(source);
    const QSize kept = keptSize(*source, box);
    ASSERT_LT(kept.height(), 450);

    const QImage taken = firstPageAhead::take(*source, kept);
    ASSERT_FALSE(taken.isNull());
    EXPECT_EQ(taken, source->coveringImageAt(0, kept));
    // Asked for once: the page is let go.
    EXPECT_TRUE(firstPageAhead::take(*source, kept).isNull());
}

TEST_F(firstPageAheadTest, anythingElseGetsNothing)
{
    const pageDrawBox box = screenBox(QSize(100, 100));
    const QString otherBook = folder.path() + QStringLiteral("/other.cbz");
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(otherBook, { { QStringLiteral("page1.jpg"), first } }));
    const QString pdf = folder.path() + QStringLiteral("/book.pdf");
    ASSERT_TRUE(documentFolderMaker::copyFixture(book, pdf));
    const QString pngBook = folder.path() + QStringLiteral("/png.cbz");
    const QByteArray png = documentFolderMaker::pngBytes(QSize(300, 450), Qt::blue);
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(pngBook, { { QStringLiteral("page1.png"), png } }));
    struct row {
        const char* what;
        const QString* bookPath;
        bool tellBox;
        bool otherBook; // the box is told for another book
        const QByteArray* page; // the bytes the viewer decodes
        QSize otherBox; // the viewer decodes for another box
        bool shownFirst; // a page is on screen before the viewer asks
        bool leftForTheFirstPage; // the book's first page, asked for afterwards, still gets it
    };
    const row rows[] = {
        { "another page", &book, true, false, &second, {}, false, true },
        { "another size", &book, true, false, &first, QSize(200, 200), false, true },
        { "another book", &book, true, true, &first, {}, false, false },
        { "no box told", &book, false, false, &first, {}, false, false },
        { "a page shown first", &book, true, false, &first, {}, true, false },
        { "not a zip", &pdf, true, false, &first, {}, false, false },
        // Only JPEG pages are decoded ahead.
        { "a PNG first page", &pngBook, true, false, &png, {}, false, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QString path = *r.bookPath;
        const firstPageAhead ahead(path);
        if (r.tellBox)
            firstPageAhead::decodeFor(r.otherBook ? otherBook : path, box);
        else
            firstPageAhead::abandonUntold();
        if (r.shownFirst)
            firstPageAhead::letGo();
        const std::shared_ptr<imageSource> source = imageSource::create(*r.page);
        ASSERT_TRUE(source);
        const QSize kept = keptSize(*source, r.otherBox.isEmpty() ? box : screenBox(r.otherBox));
        EXPECT_TRUE(firstPageAhead::take(*source, kept).isNull());
        const std::shared_ptr<imageSource> page = imageSource::create(r.page == &png ? png : first);
        EXPECT_EQ(!firstPageAhead::take(*page, keptSize(*page, box)).isNull(), r.leftForTheFirstPage);
    }
}

TEST_F(firstPageAheadTest, aGuessedScreenIsUsedOnlyWhenTheViewersBoxAgrees)
{
    const pageDrawBox box = screenBox(QSize(100, 100));
    const std::shared_ptr<imageSource> source = imageSource::create(first, QStringLiteral("public.jpeg"));
    ASSERT_TRUE(source);
    const QSize kept = keptSize(*source, box);
    const QString otherBook = folder.path() + QStringLiteral("/other.cbz");
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(otherBook, { { QStringLiteral("page1.jpg"), first } }));
    struct row {
        const char* what;
        std::optional<QSize> guessed; // the screen guessed before the box is told
        bool tellBox;
        bool otherBook; // the box is told for another book
        bool taken; // the viewer's decode gets the page, made for its own box
    };
    const row rows[] = {
        { "the guess agrees", QSize(100, 100), true, false, true },
        // Decoded again for the box: never handed over at the guess's size.
        { "the guess differs", QSize(300, 300), true, false, true },
        { "no guess", std::nullopt, true, false, true },
        { "no box told", QSize(100, 100), false, false, false },
        { "another book told", QSize(100, 100), true, true, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const firstPageAhead ahead(book, guessOf(r.guessed));
        if (r.tellBox)
            firstPageAhead::decodeFor(r.otherBook ? otherBook : book, box);
        else
            firstPageAhead::abandonUntold();
        const QImage taken = firstPageAhead::take(*source, kept);
        EXPECT_EQ(!taken.isNull(), r.taken);
        if (!taken.isNull())
            EXPECT_EQ(taken, source->coveringImageAt(0, kept));
        EXPECT_TRUE(firstPageAhead::take(*source, kept).isNull());
    }
}

// A PDF named when the program starts is opened once, and its first page rendered for the viewer's box:
// the listing gets that document, and the making of page 1 that page, whose rendering answers the page
// view's paint at that resolution exactly.
TEST(firstPageAheadPdf, theListingGetsTheDocumentAndPageOneItsRendering)
{
    const QString pdfs = documentFolderMaker::pdfFixtures();
    ASSERT_FALSE(pdfs.isEmpty());
    const QString book = pdfs + QStringLiteral("/corners.pdf");
    const QString other = pdfs + QStringLiteral("/rotate90.pdf");
    const pageDrawBox box = screenBox(QSize(400, 400));
    struct row {
        const char* what;
        std::optional<QSize> guessed;
        bool tellBox;
        bool rendered; // page 1 comes with a rendering for the box
    };
    const row rows[] = {
        { "the viewer's box told", std::nullopt, true, true },
        { "the viewer's box told, another guessed", QSize(200, 200), true, true },
        // A book that opens at another page tells no box: its page 1 is not rendered for a guess.
        { "a guess alone", QSize(400, 400), false, false },
        { "nothing known of the screen", std::nullopt, false, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const firstPageAhead ahead(book, guessOf(r.guessed));
        if (r.tellBox)
            firstPageAhead::decodeFor(book, box);
        EXPECT_EQ(firstPageAhead::takePdfDocument(other), nullptr);
        const std::shared_ptr<pdfDocumentRef> document = firstPageAhead::takePdfDocument(book);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(firstPageAhead::takePdfDocument(book), nullptr); // given out once
        // Another document of the same file is not the one page 1 was rendered from.
        EXPECT_EQ(firstPageAhead::takePdfFirstPage(pdfDocumentRef::createFromFile(book)), nullptr);
        const std::shared_ptr<pdfPageRef> page = firstPageAhead::takePdfFirstPage(document);
        if (!r.rendered) {
            EXPECT_EQ(page, nullptr);
            continue;
        }
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->index(), 0);
        EXPECT_EQ(firstPageAhead::takePdfFirstPage(document), nullptr);
        const QSizeF crop = page->cropBoxSize();
        const QSize picture = pageLayout::pictureSizeForDrawBox(crop, box);
        const double xDpi = 72.0 * picture.width() / crop.width();
        const double yDpi = 72.0 * picture.height() / crop.height();
        ASSERT_TRUE(page->hasRenderingAheadFor(xDpi, yDpi));
        const QRect whole(QPoint(0, 0), page->renderedSize(xDpi, yDpi));
        const QImage drawn = page->render(xDpi, yDpi, whole);
        EXPECT_TRUE(page->wasRenderingAheadHandedOut());
        EXPECT_EQ(drawn, pdfPageRef::create(document, 0)->render(xDpi, yDpi, whole));
    }
}

} // namespace
