/*
 * Draws the first page of a PDF or EPS cover into pixel memory that the caller supplies. An EPS is
 * first converted to PDF; then the page's crop box goes to the target callback, which answers with
 * a buffer, and the page is rendered to that buffer's size and painted over white. The stop
 * callback is asked during the conversion and once more before rendering.
 */
#include "pdfCoverPage.h"

#include "QVPartialArchiveParser.h"

#include "document/epsConverter.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "platform/SystemLog.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

extern "C" __attribute__((visibility("default"))) int folwenPdfDrawFirstPage(
    const uint8_t* bytes, size_t length, int kind, folwenPdfTarget target, folwenPdfStop stop, void* context);

namespace {

void logPdf(const QString& message)
{
    platform::systemLog(QStringLiteral("Folwen>pdfCoverPage"), QStringLiteral("draw"), message);
}

} // namespace

bool pdfCoverPage::draw(
    const uint8_t* bytes, size_t length, int kind, folwenPdfTarget target, folwenPdfStop stop, void* context)
{
    if (!bytes || !target
        || (kind != QVPartialArchiveParser::pdfImageType && kind != QVPartialArchiveParser::epsImageType))
        return false;
    QByteArray pdf(reinterpret_cast<const char*>(bytes), qsizetype(length));
    if (kind == QVPartialArchiveParser::epsImageType) {
        // Ghostscript runs in its own limited process; the request's stop test (its deadline) ends it too.
        pdf = epsConverter::newPDFCFDataWithPostScriptDataFromData(
            pdf, [stop, context] { return stop && stop(context) != 0; });
        if (pdf.isEmpty()) {
            logPdf(QStringLiteral("the EPS cover cannot be converted"));
            return false;
        }
    }
    const auto document = pdfDocumentRef::createFromData(pdf);
    const auto page = document ? pdfPageRef::create(document, 0) : nullptr;
    if (!page) {
        logPdf(QStringLiteral("the cover document has no page 1"));
        return false;
    }
    const QSizeF crop = page->cropBoxSize();
    if (!(crop.width() > 0) || !(crop.height() > 0))
        return false;
    int width = 0, height = 0;
    ptrdiff_t stride = 0;
    uint8_t* pixels = target(context, crop.width(), crop.height(), &width, &height, &stride);
    // A row needs four bytes per pixel, so a shorter stride would make rows overlap; a null buffer
    // is the caller's way to draw nothing.
    if (!pixels || width <= 0 || height <= 0 || stride < ptrdiff_t(width) * 4)
        return false;
    if (stop && stop(context))
        return false;
    // The page filling the buffer: one point is width ÷ crop width pixels across, height ÷ crop height down.
    const QImage rendered
        = page->render(72.0 * width / crop.width(), 72.0 * height / crop.height(), QRect(0, 0, width, height));
    // This image wraps the caller's memory without copying it, so the fill and the painter write
    // straight into the target.
    QImage out(pixels, width, height, qsizetype(stride), QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::white);
    if (rendered.isNull()) {
        logPdf(QStringLiteral("page 1 cannot be rendered"));
        return false;
    }
    QPainter painter(&out);
    painter.drawImage(QPoint(0, 0), rendered);
    return true;
}

int folwenPdfDrawFirstPage(
    const uint8_t* bytes, size_t length, int kind, folwenPdfTarget target, folwenPdfStop stop, void* context)
{
    // C++ exceptions must not cross the C entry point, so each one becomes a logged 0.
    try {
        return pdfCoverPage::draw(bytes, length, kind, target, stop, context) ? 1 : 0;
    } catch (...) {
        logPdf(QStringLiteral("the cover cannot be drawn"));
        return 0;
    }
}
