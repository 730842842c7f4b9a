#include "document/imaging/pdfPageRef.h"

#include "document/imaging/bitmapContext.h"
#include "document/imaging/pdfDocumentRef.h"

#include <poppler-qt6.h>

std::shared_ptr<pdfPageRef> pdfPageRef::create(std::shared_ptr<pdfDocumentRef> document, int index)
{
    if (!document || index < 0)
        return nullptr;
    std::unique_ptr<Poppler::Page> page;
    {
        std::lock_guard<std::mutex> guard(document->mutex());
        if (index >= document->popplerDocument()->numPages())
            return nullptr;
        page = document->popplerDocument()->page(index);
    }
    if (!page)
        return nullptr;
    return std::shared_ptr<pdfPageRef>(new pdfPageRef(std::move(document), index, std::move(page)));
}

pdfPageRef::pdfPageRef(std::shared_ptr<pdfDocumentRef> document, int index, std::unique_ptr<Poppler::Page> page)
    : m_document(std::move(document))
    , m_index(index)
    , m_page(std::move(page))
{
    std::lock_guard<std::mutex> guard(m_document->mutex());
    switch (m_page->orientation()) {
    case Poppler::Page::Landscape:
        m_rotation = 90;
        break;
    case Poppler::Page::UpsideDown:
        m_rotation = 180;
        break;
    case Poppler::Page::Seascape:
        m_rotation = 270;
        break;
    default:
        m_rotation = 0;
        break;
    }
    const QSizeF shown = m_page->pageSizeF();
    m_cropBoxSize = (m_rotation == 90 || m_rotation == 270) ? shown.transposed() : shown;
}

pdfPageRef::~pdfPageRef()
{
    // The page must go while its document is still alive and unshared with another render.
    std::lock_guard<std::mutex> guard(m_document->mutex());
    m_page.reset();
}

QImage pdfPageRef::render(double xDpi, double yDpi, const QRect& region) const
{
    if (!(xDpi > 0) || !(yDpi > 0) || region.isEmpty()
        || qint64(region.width()) * region.height() > bitmapContext::maximumPixels)
        return QImage();
    // Poppler adds this to the page's own rotation, which leaves the page unrotated.
    Poppler::Page::Rotation cancel = Poppler::Page::Rotate0;
    if (m_rotation == 90)
        cancel = Poppler::Page::Rotate270;
    else if (m_rotation == 180)
        cancel = Poppler::Page::Rotate180;
    else if (m_rotation == 270)
        cancel = Poppler::Page::Rotate90;
    QImage image;
    {
        std::lock_guard<std::mutex> guard(m_document->mutex());
        image = m_page->renderToImage(xDpi, yDpi, region.x(), region.y(), region.width(), region.height(), cancel);
    }
    if (image.isNull())
        return image;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}
