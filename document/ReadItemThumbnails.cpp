// Page thumbnails: the bytes are fetched the way decoding fetches them, handed to the drawing
// toolkit's thumbnail functions and kept compressed. Runs on the thumbnail makers' threads; the
// page lock is taken only to swap the result in.
#include "document/ReadItem.h"

#include "document/imaging/compressedImage.h"
#include "document/imaging/drawController.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/imaging/thumbnailCache.h"
#include "document/imaging/webpImage.h"
#include "document/makeThumbnailsOperation.h"
#include "kindra.h"

#include <cmath>

namespace {

// The toolkit's stop callback: it answers YES once the page's thumbnail is to stop.
drawController::thumbnailHandler stopWhenThumbnailAborted(const ReadItem* page)
{
    return [page](bool* stop, int phase) {
        if (phase == thumbnailPhaseAsk && page->abortMakingThumbImageData())
            *stop = true;
    };
}

} // namespace

QSizeF ReadItem::brokenThumbnailSize()
{
    // 512 high in the 1000 : 1400 proportion of the broken page.
    const double height = drawController::thumbnailBaseSize;
    return QSizeF(std::round(height * double(1000.0f / 1400.0f)), height);
}

bool ReadItem::makeThumbImageData()
{
    if (hasThumbImage())
        return false;
    m_abortMakingThumbImageData.store(false);
    m_thumbStoredCurrent.store(false);
    m_thumbWorkGeneration.store(m_thumbnailGeneration.load());
    m_isMakingThumbImageData.store(true);
    makeThumbImageDataFromFileData();
    return m_thumbStoredCurrent.load();
}

void ReadItem::makeThumbImageDataFromFileData()
{
    switch (m_type) {
    case readItemKindMultiFormatArchiveEntry:
    case readItemKindArchiveEntry:
    case readItemKindOtherArchiveEntry: {
        const std::shared_ptr<ReadItemDelegate> source = delegate();
        if (!source || enclosingPath().isEmpty() || !source->makeDataFromArchiveItem(this, readItemMakeThumbnail))
            processThumbImageFromData(QByteArray());
        break;
    }
    case readItemKindPdfPage: {
        const std::shared_ptr<ReadItemDelegate> source = delegate();
        if (!source || enclosingPath().isEmpty() || !source->makeDataFromPdfItem(this, readItemMakeThumbnail))
            processThumbImageFromPdfPage(nullptr);
        break;
    }
    case readItemKindFolderFile:
        processThumbImageFromData(m_abortMakingThumbImageData.load() ? QByteArray() : readWholeFile());
        break;
    case readItemKindFtpFile:
        // The bytes arrive later, from the thumbnail download (ReadItemFtp.cpp).
        if (m_abortMakingThumbImageData.load() || !makeDataFromFtpFolderServerWithMakeType(readItemMakeThumbnail))
            processThumbImageFromData(QByteArray());
        break;
    default:
        processThumbImageFromData(QByteArray());
        break;
    }
}

void ReadItem::processThumbImageFromData(const QByteArray& bytes)
{
    if (m_abortMakingThumbImageData.load()) {
        dropThumbnail();
        m_isMakingThumbImageData.store(false);
        return;
    }
    const QString path = fullPath();

    if (kindra::isPDFImage(path)) {
        std::shared_ptr<pdfPageRef> page = pdfPageData();
        std::shared_ptr<pdfDocumentRef> made;
        if (!page) {
            if (std::shared_ptr<pdfDocumentRef> document = pdfDocument())
                page = pdfPageRef::create(document, 0);
        }
        if (!page && !bytes.isEmpty()) {
            // Made on this thread with decoding's limits and stop polling; released afterwards.
            made = newPDFDocumentFromData(bytes, readItemMakeThumbnail);
            if (made)
                page = pdfPageRef::create(made, 0);
        }
        const bool noDocument = !page;
        if (page)
            processThumbImageFromPdfPage(page);
        finishThumbImage(noDocument);
        return;
    }

    QImage thumbnail;
    if (!bytes.isEmpty()) {
        QImage still;
        if (kindra::isWebp(path)) {
            // An animated file is thumbnailed from its still image, taken straight as a bitmap.
            std::unique_ptr<webpImage> decoder = webpImage::initWithData(bytes);
            if (decoder)
                still = decoder->stillCGImage();
            if (still.isNull()) {
                finishThumbImage(true);
                return;
            }
        }
        thumbnail = makeThumbnailFromImageOrData(still, bytes);
    }
    if (!m_abortMakingThumbImageData.load() && !thumbnail.isNull())
        storeThumbnailIfCurrent(thumbnail);
    finishThumbImage(bytes.isEmpty() || thumbnail.isNull());
}

QImage ReadItem::makeThumbnailFromImageOrData(const QImage& still, const QByteArray& bytes)
{
    QSizeF measured = originalImageSize();
    const bool plain
        = transformation() == transformationAsStored && !needsEffects() && trimmingMargin() == trimmingModeOff;
    QImage thumbnail;
    if (plain) {
        thumbnail = still.isNull() ? drawController::newThumbnailNSImageFromCGImageSourceData(bytes, &measured)
                                   : drawController::newThumbnailNSImageFromCGImage(still, &measured);
    } else {
        const drawController::thumbnailHandler stopWhenAsked = stopWhenThumbnailAborted(this);
        thumbnail = still.isNull() ? drawController::newThumbnailNSImageAtItem(this, bytes, &measured, stopWhenAsked)
                                   : drawController::newThumbnailNSImageAtItem(this, still, &measured, stopWhenAsked);
    }
    if (originalImageSize().isEmpty() && !measured.isEmpty())
        setOriginalImageSize(measured);
    return thumbnail;
}

void ReadItem::processThumbImageFromPdfPage(const std::shared_ptr<pdfPageRef>& page)
{
    bool broken = false;
    if (page && !m_abortMakingThumbImageData.load()) {
        if (originalImageSize().isEmpty())
            setOriginalImageSize(drawController::getSizeOfPdfPage(page.get()));
        QSizeF measured = originalImageSize();
        const drawController::thumbnailHandler stopWhenAsked = stopWhenThumbnailAborted(this);
        const QImage thumbnail
            = drawController::newThumbnailNSImageFromPDFPage(page.get(), this, &measured, stopWhenAsked);
        if (thumbnail.isNull())
            broken = true;
        else if (!m_abortMakingThumbImageData.load())
            storeThumbnailIfCurrent(thumbnail);
    }
    if (m_abortMakingThumbImageData.load())
        dropThumbnail();
    else if (broken || !page)
        storeThumbnailIfCurrent(drawController::newBrokenNSImage(brokenThumbnailSize()));
    m_isMakingThumbImageData.store(false);
}

void ReadItem::finishThumbImage(bool broken)
{
    if (!m_abortMakingThumbImageData.load()) {
        // The flag follows only a result that still belongs to the page. It is set before the broken
        // picture is stored: whoever sees the thumbnail also sees that it stands for a broken page.
        if (m_thumbnailGeneration.load() == m_thumbWorkGeneration.load())
            setThumbnailWasBroken(broken);
        if (broken)
            storeThumbnailIfCurrent(drawController::newBrokenNSImage(brokenThumbnailSize()));
    } else {
        dropThumbnail();
    }
    m_isMakingThumbImageData.store(false);
    // An FTP page's bytes came on their own, after its maker had moved on: the page says itself
    // that its thumbnail is ready.
    if (m_type == readItemKindFtpFile && m_thumbStoredCurrent.load())
        makeThumbnailsOperation::postNotificationCompleteMakingThumbnail(shared_from_this());
}

bool ReadItem::storeThumbnailIfCurrent(const QImage& image)
{
    std::shared_ptr<const compressedImage> stored = compressedImage::fromImage(image);
    std::shared_ptr<const compressedImage> previous;
    const bool current = platform::synchronized(this, [&] {
        // The file changed, or the thumbnail was dropped, while this one was made: it is of no use.
        if (m_thumbnailGeneration.load() != m_thumbWorkGeneration.load())
            return false;
        previous = std::exchange(m_thumbnail, std::move(stored));
        return true;
    });
    if (previous)
        thumbnailCache::sharedInstance().remove(previous->serial());
    if (current)
        m_thumbStoredCurrent.store(true);
    return current;
}

void ReadItem::dropThumbnail()
{
    std::shared_ptr<const compressedImage> previous = platform::synchronized(this, [&] {
        m_thumbnailGeneration.fetch_add(1);
        m_thumbStoredCurrent.store(false);
        return std::exchange(m_thumbnail, nullptr);
    });
    if (previous)
        thumbnailCache::sharedInstance().remove(previous->serial());
}

void ReadItem::removeThumbImage()
{
    dropThumbnail();
}

void ReadItem::setAbortMakingThumbImageData(bool abort)
{
    if (m_abortMakingThumbImageData.exchange(abort) == abort)
        return;
    if (!abort)
        return;
    // A cancelled download never delivers, so nothing else would end the making.
    if (!isMakingImageData() && cancelFtpRequest(requestThumbSlot))
        m_isMakingThumbImageData.store(false);
    dropThumbnail();
}
