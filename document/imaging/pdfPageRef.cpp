/*
 * Renders one PDF page without its own rotation and holds at most one rendering made ahead of
 * need. makeAhead posts a request in m_ahead, renders, then stores the image; render takes that
 * image when it fits, waiting if it is still being made, and otherwise renders at once. The
 * document's mutex guards the Poppler calls and m_aheadMutex guards m_ahead. The two are never
 * held together here, so a slow rendering does not block questions about m_ahead.
 */
#include "document/imaging/pdfPageRef.h"

#include "document/imaging/bitmapContext.h"
#include "document/imaging/pdfDocumentRef.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <utility>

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
    // The constructor locks the document's mutex itself, so the lock above must have been released
    // by now.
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
    // Poppler gives the size as shown, with the rotation applied. A 612x792 page turned by 90 is
    // reported as 792x612 and swapped back here.
    const QSizeF shown = m_page->pageSizeF();
    m_cropBoxSize = (m_rotation == 90 || m_rotation == 270) ? shown.transposed() : shown;
}

pdfPageRef::~pdfPageRef()
{
    // The page must go while its document is still alive and unshared with another render.
    std::lock_guard<std::mutex> guard(m_document->mutex());
    // Reset by hand, because members are destroyed only after the guard has let go of the mutex.
    m_page.reset();
}

bool pdfPageRef::ahead::matches(double x, double y, const QRect& r) const
{
    // The caller works its resolution out from a drawing transform, which may differ from the one
    // expected in the last bits only; that changes no pixel.
    auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b)); };
    return region == r && same(xDpi, x) && same(yDpi, y);
}

bool pdfPageRef::ahead::covers(double x, double y) const
{
    // As in matches, a resolution above the rendering's in its last bits only is still covered.
    auto within = [](double asked, double made) { return asked <= made * (1 + 1e-9); };
    return covering && within(x, xDpi) && within(y, yDpi);
}

QSize pdfPageRef::renderedSize(double xDpi, double yDpi) const
{
    // Points are 1/72 inch. The small subtraction keeps rounding noise from adding a pixel: 612
    // points at 150 dpi is 1275, and 1275.0000000001 must not become 1276.
    return QSize(int(std::ceil(m_cropBoxSize.width() * xDpi / 72.0 - 1e-6)),
        int(std::ceil(m_cropBoxSize.height() * yDpi / 72.0 - 1e-6)));
}

void pdfPageRef::renderAhead(double xDpi, double yDpi, const QRect& region)
{
    makeAhead(xDpi, yDpi, region, false);
}

void pdfPageRef::renderAheadCovering(double xDpi, double yDpi)
{
    makeAhead(xDpi, yDpi, QRect(QPoint(0, 0), renderedSize(xDpi, yDpi)), true);
}

void pdfPageRef::makeAhead(double xDpi, double yDpi, const QRect& region, bool covering)
{
    {
        std::lock_guard<std::mutex> guard(m_aheadMutex);
        // Posted before rendering starts, so a render call arriving meanwhile waits for this image
        // instead of making it again.
        m_ahead = ahead { xDpi, yDpi, region, QImage(), true, true, false, covering };
    }
    QImage image = renderNow(xDpi, yDpi, region);
    {
        std::lock_guard<std::mutex> guard(m_aheadMutex);
        // render may have withdrawn the request, or another may have replaced it, while no lock
        // was held; the image is then dropped.
        if (m_ahead.making && m_ahead.wanted && m_ahead.matches(xDpi, yDpi, region))
            m_ahead.image = std::move(image);
        // Cleared even when the rendering failed, or a waiting render call would never go on.
        m_ahead.making = false;
    }
    m_aheadMade.notify_all();
}

bool pdfPageRef::hasRenderingAhead() const
{
    std::lock_guard<std::mutex> guard(m_aheadMutex);
    return m_ahead.wanted;
}

bool pdfPageRef::wasRenderingAheadHandedOut() const
{
    std::lock_guard<std::mutex> guard(m_aheadMutex);
    // Stays true until the next makeAhead replaces the request.
    return m_ahead.handedOut;
}

bool pdfPageRef::hasRenderingAheadFor(double xDpi, double yDpi) const
{
    const QRect whole(QPoint(0, 0), renderedSize(xDpi, yDpi));
    std::lock_guard<std::mutex> guard(m_aheadMutex);
    return m_ahead.wanted && (m_ahead.matches(xDpi, yDpi, whole) || m_ahead.covers(xDpi, yDpi));
}

QImage pdfPageRef::render(double xDpi, double yDpi, const QRect& region) const
{
    {
        std::unique_lock<std::mutex> lock(m_aheadMutex);
        if (m_ahead.wanted) {
            const bool same = m_ahead.matches(xDpi, yDpi, region);
            const bool covered = !same && m_ahead.covers(xDpi, yDpi);
            // A call that the rendering cannot serve does not wait for it.
            if (same || covered)
                m_aheadMade.wait(lock, [&] { return !m_ahead.making; });
            // The image is given out once. Of two callers waiting for it, the first takes it and
            // the other finds it null and renders for itself.
            QImage image = std::exchange(m_ahead.image, QImage());
            // Withdraws the request even when it did not fit, so a rendering still under way is
            // discarded when it finishes.
            m_ahead.wanted = false;
            if (same && !image.isNull()) {
                m_ahead.handedOut = true;
                return image;
            }
            if (covered && !image.isNull()) {
                // Scaling a whole page is slow and works on a local image, so others need not wait
                // for it.
                lock.unlock();
                QImage reduced = reducedRendering(image, xDpi, yDpi, region);
                if (!reduced.isNull()) {
                    lock.lock();
                    m_ahead.handedOut = true;
                    return reduced;
                }
            }
        }
    }
    return renderNow(xDpi, yDpi, region);
}

QImage pdfPageRef::reducedRendering(const QImage& whole, double xDpi, double yDpi, const QRect& region) const
{
    const QSize size = renderedSize(xDpi, yDpi);
    // A region reaching outside the page gives null, which sends render on to renderNow.
    if (size.isEmpty() || !QRect(QPoint(0, 0), size).contains(region))
        return QImage();
    // The smooth scaling averages the covering rendering's pixels over each pixel of the smaller one.
    const QImage scaled = whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A region inside the page and of the same size is the whole page, so no cut is needed.
    return region.size() == size ? scaled : scaled.copy(region);
}

QImage pdfPageRef::renderNow(double xDpi, double yDpi, const QRect& region) const
{
    // Written as !(x > 0) so that NaN is refused too; the product is taken in 64 bits so that it
    // cannot overflow an int.
    if (!(xDpi > 0) || !(yDpi > 0) || region.isEmpty()
        || qint64(region.width()) * region.height() > bitmapContext::maximumPixels)
        return QImage();
    // Poppler adds this to the page's own rotation, which leaves the page unrotated.
    Poppler::Page::Rotation cancel = Poppler::Page::Rotate0;
    // The two turns add up to 360: a page turned by 90 is given 270 more.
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
