/*
 * Runs PostScript through the converter and checks both outcomes: a good drawing yields a one-page
 * PDF, while bad, forbidden or endless jobs yield an empty byte array. Each test skips itself when
 * no Ghostscript is found.
 */
#include "document/epsConverter.h"

#include "document/imaging/pdfDocumentRef.h"
#include "documentFolderMaker.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Returns a bool because GTEST_SKIP returns from the function it stands in, so the skip has to be
// written in each test body.
bool haveGhostscript()
{
    return !epsConverter::ghostscriptPath().isEmpty();
}

} // namespace

TEST(epsConverter, convertsASmallDrawing)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "gs is not installed";
    const QByteArray pdf = epsConverter::newPDFCFDataWithPostScriptDataFromData(documentFolderMaker::epsBytes(60, 40));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // Parsing the result back catches output that has a PDF header but no readable document.
    std::shared_ptr<pdfDocumentRef> document = pdfDocumentRef::createFromData(pdf);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->pageCount(), 1);
}

TEST(epsConverter, refusesWhatItCannotOrMayNotRun)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "gs is not installed";
    struct row {
        const char* name;
        QByteArray postScript;
    };
    // The \x02 escape ends at "g", which is no hex digit; text starting with a to f would be
    // absorbed into it.
    const row rows[] = {
        { "empty", QByteArray() },
        { "not PostScript", QByteArray("\x01\x02garbage") },
        // Safe mode forbids opening files the job names.
        { "reads /etc/passwd",
            documentFolderMaker::epsBytes(
                60, 40, QStringLiteral("(/etc/passwd) (r) file 1000 string readstring pop pop")) },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(epsConverter::newPDFCFDataWithPostScriptDataFromData(r.postScript).isEmpty());
    }
}

TEST(epsConverter, aLoopingJobIsKilledAtTheTimeOutOrOnStop)
{
    if (!haveGhostscript())
        GTEST_SKIP() << "gs is not installed";
    const QByteArray forever = documentFolderMaker::epsBytes(60, 40, QStringLiteral("{ } loop"));
    // With an empty stop callback, only the limit of 500 can end this loop.
    EXPECT_TRUE(epsConverter::newPDFCFDataWithPostScriptDataFromData(forever, {}, 500).isEmpty());

    // The stop is asked for on the third look, while the job runs; the wall-clock limit is far off.
    int looks = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(epsConverter::newPDFCFDataWithPostScriptDataFromData(forever, [&] { return ++looks >= 3; }).isEmpty());
    // Exactly 3 also means the callback is not asked again once it has answered true.
    EXPECT_EQ(looks, 3);
    EXPECT_LT(clock.elapsed(), 20000);
}
