// Page decoding: bytes or a PDF page in, a bitmap or PDF page and its facts out, with progress
// and completion reported to the installed callbacks. The page lock is taken only to install a
// callback and to swap results in; reading, decoding and conversion run without it.
#include "document/ReadItem.h"

#include "document/epsConverter.h"
#include "document/imaging/drawController.h"
#include "document/imaging/imageSource.h"
#include "document/imaging/imageTypeIdentifiers.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/imaging/webpImage.h"
#include "kindra.h"
#include "platform/NotificationCenter.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <utility>

namespace {

// The category picks a handler slot and an abort flag. installCompletionHandler and
// continueMakeCompletionHandler take every value other than this one as the effects slot.
constexpr int imageCategory = 0;
constexpr int effectsCategory = 1;

// The rotation of a PDF page turns the code the way the page's own turns do.
constexpr int turnClockwise[8] = { 6, 7, 8, 5, 2, 3, 4, 1 };
// The inverse of turnClockwise: code 1 turns clockwise to 6, and entry 6 here is 1 again. A change
// to one table has to be mirrored in the other.
constexpr int turnCounterClockwise[8] = { 8, 5, 6, 7, 4, 1, 2, 3 };
// Equal to two clockwise turns: code 1 goes to 6 and then to 3, which is the first entry here.
constexpr int turnHalf[8] = { 3, 4, 1, 2, 7, 8, 5, 6 };

// Looks the new code up by the old one, so code 6 on a page with angle 90 becomes
// turnClockwise[5], which is 3. Angles other than 90, 180 and 270 leave the code unchanged, and
// that includes 0, negative values and values above 270.
int turnedCode(int code, int angle)
{
    // The tables are indexed by code - 1, so a code of 0 or 9 would read outside them. Such a code
    // is passed through as it is.
    if (code < 1 || code > 8)
        return code;
    switch (angle) {
    case 90:
        return turnClockwise[code - 1];
    case 270:
        return turnCounterClockwise[code - 1];
    case 180:
        return turnHalf[code - 1];
    default:
        return code;
    }
}

} // namespace

// ---- requests ----

void ReadItem::makeImageDataWithReplace(bool replace, const completionHandler& handler)
{
    // The handler has to be in its slot before the work starts, because a page that is already
    // made completes inside the next call. A null handler leaves the one already installed in
    // place.
    if (handler)
        installCompletionHandler(imageCategory, handler);
    makeImageDataWithReplace(replace);
}

// Runs the effects pass again on a page that is already decoded, without reading its source.
// checkEffectedData takes m_effectsMaking again on the same thread while it is held here, so that
// mutex has to be a recursive one.
void ReadItem::checkEffectedDataWithCompletionHandler(const completionHandler& handler)
{
    // The handler is installed under the same lock, so that a run still making the earlier result
    // finishes its own handler, not this one.
    const std::lock_guard making(m_effectsMaking);
    if (handler) {
        // The update doubles as a question: false comes back when the handler asked to stop, and
        // also when its slot was emptied in the meantime.
        installCompletionHandler(effectsCategory, handler);
        // A run stopped while it waited for the page (a newer re-make replaced its work) leaves the
        // page as it is: clearing the result first would take away the newer run's effects.
        if (!continueMakeCompletionHandler(effectsCategory, readItemCallbackUpdate)) {
            // Empties the slot, so the refused handler hears one final stopped status and cannot
            // be called by a later pass.
            stopMakeEffectedDataCompletionHandler();
            return;
        }
    }
    checkEffectedData();
}

// Starts or restarts the decode of a page. Each way out either reports a final status through the
// handler or leaves the page marked as being made until its bytes or PDF page are delivered to
// processImageData or processImageDataFromPdfPage.
void ReadItem::makeImageDataWithReplace(bool replace)
{
    // A still bitmap kept for another draw box is made again while the old one stays drawable.
    const bool remakeKept = keptBitmapIsStale();
    if (!replace) {
        const bool canMake = canMakeImageDataWithoutReplace();
        m_abortMakingImageData.store(false);
        if (!canMake) {
            // Nothing needs making, but a caller may be waiting on its handler, so the page
            // reports completion at once.
            completeMakeImageDataCompletionHandler();
            return;
        }
    } else {
        m_abortMakingImageData.store(false);
    }

    // PDF, EPS and AI pages are drawn from a PDF page object and may hold no bitmap, so their type
    // decides which member tells whether the source is still there.
    const bool sourcePresent = platform::synchronized(this, [&] {
        const int t = m_imageType.load();
        if (t == readItemPdfPage || t == readItemEpsOrAiImage || t == readItemPdfPageWithEffects)
            return m_pdfPageData != nullptr;
        return !m_imageData.isNull();
    });
    // Only the effects are out of date here, so the decode is skipped and finalizeMakingImageData
    // runs the effects pass over the source still held. It goes on only if an image handler is
    // installed or a decode is already running.
    if (m_isUsingEffects.load() && sourcePresent && !remakeKept) {
        finalizeMakingImageData();
        return;
    }

    // The flag has two readers: finalizeAbortedImageData keeps the old bitmap because of it, and
    // finalizeMakingImageData posts the notification. Without a remake everything old goes first,
    // decoders included, so that nothing of the earlier take is reused.
    if (remakeKept)
        m_isRemakingKept.store(true);
    else
        removeImages();
    // Must be set before any result can arrive: storeDecodedBitmap and
    // commonProcessImageDataFromPdfPage drop what they are given while this is false.
    m_isMakingImageData.store(true);
    updateMakeImageDataCompletionHandler();
    // When this succeeds the page already has its new bitmap, so the source is not read again and
    // only the finishing steps are left.
    if (remakeKept && reduceScreenMadeBitmap()) {
        finalizeMakingImageData();
        return;
    }

    // A page whose source will not answer ends broken rather than waiting for ever.
    switch (m_type) {
    case readItemKindMultiFormatArchiveEntry:
    case readItemKindArchiveEntry:
    case readItemKindOtherArchiveEntry: {
        updateMakeImageDataCompletionHandler();
        // A true answer from the delegate ends the work here with the page still marked as being
        // made; finishing it is then up to the delivery. A missing delegate, an empty enclosing
        // path or a refusal goes on with empty bytes.
        const std::shared_ptr<ReadItemDelegate> source = delegate();
        if (!source || enclosingPath().isEmpty() || !source->makeDataFromArchiveItem(this, readItemMakeImage))
            processImageData(QByteArray());
        break;
    }
    case readItemKindPdfPage: {
        const std::shared_ptr<ReadItemDelegate> source = delegate();
        if (!source || enclosingPath().isEmpty() || !source->makeDataFromPdfItem(this, readItemMakeImage))
            processImageDataFromPdfPage(nullptr);
        break;
    }
    case readItemKindFolderFile:
        updateMakeImageDataCompletionHandler();
        // The update just before may have set the abort flag, so it is tested before the file is
        // read. Empty bytes together with the flag end the page as stopped, not as broken.
        processImageData(m_abortMakingImageData.load() ? QByteArray() : readWholeFile());
        break;
    case readItemKindFtpFile:
        // The bytes arrive later, from the download (ReadItemFtp.cpp).
        updateMakeImageDataCompletionHandler();
        // True also means that a download for this page was already on its way and will answer
        // this request too. The method then returns with the page still being made.
        if (m_abortMakingImageData.load() || !makeDataFromFtpFolderServerWithMakeType(readItemMakeImage))
            processImageData(QByteArray());
        break;
    default:
        processImageData(QByteArray());
        break;
    }
}

// Returns empty bytes for a missing path and for any status other than read, so callers cannot
// tell the reasons apart and treat them all as a page that does not decode. maxImageFileBytes is
// handed on as the limit of the read.
QByteArray ReadItem::readWholeFile() const
{
    const QString path = fullPath();
    if (path.isEmpty())
        return QByteArray();
    platform::wholeFileContents file = platform::readWholeFile(path, maxImageFileBytes);
    return file.status == platform::wholeFileStatus::read ? std::move(file.bytes) : QByteArray();
}

void ReadItem::setAbortMakingImageData(bool abort)
{
    // The flag is stored before the download is cancelled: stopFtpImageDownload queues a
    // processImageData call with no bytes, and that call must find the flag set to end as stopped
    // instead of broken.
    m_abortMakingImageData.store(abort);
    if (abort)
        stopFtpImageDownload();
}

void ReadItem::setAbortMakingEffectedData(bool abort)
{
    m_abortMakingEffectedData.store(abort);
    if (abort)
        stopFtpImageDownload();
}

// Asks and cleans up in one: on false the effects result is already removed and the handler has
// heard the stop, so a caller only has to unwind.
bool ReadItem::canContinueMakingEffectedData()
{
    if (!m_abortMakingImageData.load() && !m_abortMakingEffectedData.load())
        return true;
    finishAbortedEffectedData();
    return false;
}

// Tells whether a request without replace has work to do. With effects in use it looks at the
// effects result and not at the bitmap, so a page whose effects were removed counts as unmade even
// though its bitmap is there.
bool ReadItem::canMakeImageDataWithoutReplace() const
{
    if (keptBitmapIsStale())
        return true;
    if (m_isUsingEffects.load()) {
        if (settings().isProgressUpdateEffectedData)
            return true;
        return platform::synchronized(this, [&] { return m_effectedData.isNull(); });
    }
    return !hasImageData();
}

// Each kind of work has its own flag, so stopping a thumbnail does not stop the page image. Other
// make types, such as the save types, have no flag here and count as running.
bool ReadItem::isStopWhileMakeImageDataWithType(int makeType) const
{
    if (makeType == readItemMakeImage)
        return m_abortMakingImageData.load();
    if (makeType == readItemMakeThumbnail)
        return m_abortMakingThumbImageData.load();
    return false;
}

// Goes by item kind and name alone; no bytes are looked at. WebP is not told apart here and comes
// out as a still image, to be picked out in processImageData. An EPS or AI entry in an archive is
// a still image here too, and processPlainImageData sends it to the PDF path.
int ReadItem::detectImageType() const
{
    switch (m_type) {
    case readItemKindMultiFormatArchiveEntry:
    case readItemKindArchiveEntry:
    case readItemKindOtherArchiveEntry: {
        const QString name = title();
        return kindra::isGif(name) ? readItemGifImage : kindra::isPng(name) ? readItemPngImage : readItemStillImage;
    }
    case readItemKindPdfPage:
        return readItemPdfPage;
    case readItemKindFolderFile:
    case readItemKindFtpFile: {
        const QString path = fullPath();
        if (kindra::isGif(path))
            return readItemGifImage;
        if (kindra::isPng(path))
            return readItemPngImage;
        if (kindra::isPDFImage(path))
            return readItemEpsOrAiImage;
        return readItemStillImage;
    }
    default:
        return readItemStillImage;
    }
}

std::shared_ptr<pdfDocumentRef> ReadItem::pdfDocument() const
{
    return platform::synchronized(this, [&] { return m_pdfDocument; });
}

// ---- decoding delivered bytes ----

void ReadItem::processImageData(const QByteArray& bytes)
{
    // The handler may ask to stop during this call, which is why the abort flag is tested again
    // before any decoding.
    updateMakeImageDataCompletionHandler();
    const int detected = detectImageType();
    if (detected == readItemStillImage) {
        bool success = false;
        if (!m_abortMakingImageData.load()) {
            if (kindra::isWebp(fullPath()))
                success = processWebpImageData(bytes);
            else
                success = processPlainImageData(bytes, false);
        }
        // A failed decode counts as broken only if nobody stopped it. Otherwise a page the reader
        // left early would carry the broken type although its bytes may be fine.
        if (!success && !m_abortMakingImageData.load())
            m_imageType.store(readItemBrokenPlaceholder);
    } else if (detected == readItemGifImage || detected == readItemPngImage) {
        processAnimationImageData(bytes, detected);
    } else if (detected == readItemEpsOrAiImage) {
        if (!processPDFImageFromData(bytes) && !m_abortMakingImageData.load())
            m_imageType.store(readItemBrokenPlaceholder);
    }
    // Reached whatever the decode gave, since this is where the making flag is cleared and the
    // waiting handler gets its final status.
    finalizeMakingImageData();
}

bool ReadItem::processWebpImageData(const QByteArray& bytes)
{
    // Set before any bitmap is stored, because storeDecodedBitmap leaves this type alone but turns
    // others into a still image. If the decode fails, processImageData replaces it with the broken
    // type.
    m_imageType.store(readItemWebpImage);
    // A decoder left from an earlier take is used again. That happens when a kept bitmap is
    // remade, as removeImages is skipped then, and a still page needs no bytes in that case.
    std::shared_ptr<webpImage> decoder = platform::synchronized(this, [&] { return m_webpImageData; });
    if (!decoder) {
        if (bytes.isEmpty())
            return false;
        decoder = std::shared_ptr<webpImage>(webpImage::initWithData(bytes).release());
        if (!decoder)
            return false;
        platform::synchronized(this, [&] { m_webpImageData = decoder; });
    }
    if (decoder->frameCount() >= 2)
        return processAnimationImageData(bytes, readItemWebpImage);
    checkIsAnimationWebp();
    const QImage still = decoder->stillCGImage();
    if (still.isNull() || m_abortMakingImageData.load())
        return false;
    const QSize kept = wantedKeptSize(still.size());
    // The full size is passed on only when the bitmap was reduced: a 4000x6000 page kept at
    // 1000x1500 records 4000x6000. An empty size tells fullSizeImageData that the kept bitmap is
    // all there is.
    storeDecodedBitmap(keptBitmap::reducedTo(still, kept), false, kept != still.size() ? still.size() : QSize(), kept);
    return true;
}

void ReadItem::storeDecodedBitmap(
    const QImage& image, bool isAnimation, const QSize& fullSize, const QSize& madeFor, bool forScreen)
{
    // Swapped in whole: a page made again for a new window size is drawn from its old bitmap until
    // this moment, never blank. The old one is released outside the lock.
    QImage previous;
    // A decode whose page was finished meanwhile by another decode of it (two requests of one page
    // at once) keeps nothing: the page may have been released since, and nothing would release it
    // again.
    const bool kept = platform::synchronized(this, [&] {
        if (!m_isMakingImageData.load())
            return false;
        previous = replaceBitmapLocked(image, fullSize, madeFor, forScreen);
        return true;
    });
    if (!kept)
        return;
    // GIF, PNG and WebP pages keep the type set before their decode, since fullSizeImageData
    // chooses the decoder by it.
    if (!isAnimation && m_imageType.load() != readItemWebpImage)
        m_imageType.store(readItemStillImage);
}

// Decodes one still bitmap, reduced to the size the page is drawn at if that differs from the
// stored one. The abort flag is tested again after each slow step, so a stop takes effect between
// steps and not inside one.
bool ReadItem::processPlainImageData(const QByteArray& bytes, bool isAnimation)
{
    const QString path = fullPath();
    if (kindra::isPDFImage(path))
        return processPDFImageFromData(bytes);
    if (bytes.isNull() || m_abortMakingImageData.load())
        return false;
    updateMakeImageDataCompletionHandler();
    const std::shared_ptr<imageSource> source = stillImageSource(bytes, path);
    if (!source || m_abortMakingImageData.load())
        return false;
    updateMakeImageDataCompletionHandler();
    // The file's orientation is read first: the size kept depends on how the page is turned.
    makeMetaDataFromCGImageSource(source.get());
    const imageProperties facts = source->propertiesAt(0);
    const QSize stored(facts.pixelWidth.value_or(0), facts.pixelHeight.value_or(0));
    // A source that does not tell its size has an empty stored size. Then kept equals stored, the
    // reduced decode is skipped and the loop below decodes at full size.
    QSize kept = isAnimation || stored.isEmpty() ? stored : wantedKeptSize(stored);
    QImage first;
    bool forScreen = false;
    if (kept != stored)
        first = keptImageFrom(*source, stored, kept, forScreen);
    // Worked out before the fallback loop on purpose. With 4000x6000 stored and 1000x1500
    // delivered it is true; if the reduced decode gave nothing it is false, and a full-size frame
    // found by the loop is stored without a separate full size.
    const bool reduced = !first.isNull() && first.size() != stored;
    const int count = source->count();
    // Takes the first frame that decodes, so a damaged first frame does not break a file with a
    // good later one. The loop does not run when the reduced decode already gave a bitmap.
    for (int i = 0; i < count && first.isNull() && !m_abortMakingImageData.load(); ++i)
        first = source->imageAt(i);
    // Success means a bitmap was stored: a source that decodes nothing makes the page broken.
    bool success = false;
    if (!first.isNull() && !m_abortMakingImageData.load()) {
        // A JPEG has no alpha: its bitmap is marked opaque, the same bytes, so the page view draws it
        // over nothing painted beneath. Never at the cost of a copy.
        if (source->type() == jpegTypeIdentifier && first.format() == QImage::Format_ARGB32_Premultiplied
            && first.isDetached())
            first.reinterpretAsFormat(QImage::Format_RGB32);
        storeDecodedBitmap(first, isAnimation, reduced ? stored : QSize(), kept, forScreen);
        // Also reached when storeDecodedBitmap kept nothing because another decode had finished
        // the page. Returning false there would mark a good page as broken.
        success = true;
    }
    return success;
}

// Opens bytes by the type their path names; no known type or no bytes gives null. A TIFF that does
// not open, or whose first image has no width, is tried once more as a JPEG in a TIFF wrapper, and
// if that fails too the first source stays. fullSizeImageData opens its bytes here too, so both
// accept the same files.
std::shared_ptr<imageSource> ReadItem::stillImageSource(const QByteArray& bytes, const QString& path)
{
    const QString identifier = imageTypeIdentifiers::preferredIdentifierForPath(path);
    if (bytes.isEmpty() || identifier.isEmpty())
        return nullptr;
    std::shared_ptr<imageSource> source = imageSource::create(bytes, identifier);
    if (kindra::isTif(path) && (!source || !source->propertiesAt(0).pixelWidth)) {
        std::shared_ptr<imageSource> rescued = newTIFFImageSourceWithData(bytes);
        if (rescued)
            source = rescued;
    }
    return source;
}

// Decodes the page again at the file's own size when the kept bitmap is a reduced one. fileBytes
// is called only for plain still pages, because the others still hold a decoder, and an empty
// function there ends in the kept bitmap.
QImage ReadItem::fullSizeImageData(const std::function<QByteArray()>& fileBytes)
{
    QSize fullSize;
    std::shared_ptr<imageSource> frames;
    std::shared_ptr<webpImage> webp;
    bool effected = false;
    const bool remaking = settings().isProgressUpdateEffectedData;
    // All four are taken under one lock so that they belong to the same state of the page. The
    // shared pointers keep the decoders alive for the slow work below even if the page drops them.
    platform::synchronized(this, [&] {
        fullSize = m_keptFullSize;
        frames = m_animationSource;
        webp = m_webpImageData;
        effected = m_isUsingEffects.load() && !remaking && !m_effectedData.isNull();
    });
    // A bitmap kept at the file's own size (or no still bitmap at all) is what there is.
    if (fullSize.isEmpty())
        return imageData();
    QImage full;
    switch (m_imageType.load()) {
    case readItemWebpImage:
        full = webp ? webp->stillCGImage() : QImage();
        break;
    case readItemGifImage:
    case readItemPngImage:
        full = frames ? frames->imageAt(0) : QImage();
        break;
    case readItemStillImage: {
        const QByteArray bytes = fileBytes ? fileBytes() : QByteArray();
        if (const std::shared_ptr<imageSource> source = stillImageSource(bytes, fullPath())) {
            for (int i = 0; i < source->count() && full.isNull(); ++i)
                full = source->imageAt(i);
        }
        break;
    }
    default:
        break;
    }
    // A file that no longer decodes to the size the page stands for gives the kept bitmap.
    if (full.size() != fullSize)
        return imageData();
    if (full.format() != QImage::Format_ARGB32_Premultiplied)
        full.convertTo(QImage::Format_ARGB32_Premultiplied);
    // The effects result on the page was made from the reduced bitmap, so the effects are made
    // afresh on the full one.
    return effected ? drawController::newEffectImage(full, this, drawController::effectCategoryPage) : full;
}

// Keeps the facts of the first still source and leaves them alone on later decodes, so making a
// page again does not put its turn code back to the file's.
void ReadItem::makeMetaDataFromCGImageSource(imageSource* source)
{
    const int t = m_imageType.load();
    if (!source || t == readItemGifImage || t == readItemPngImage)
        return;
    if (platform::synchronized(this, [&] { return m_hasMetaData; }))
        return;
    const imageProperties properties = source->propertiesAt(0);
    platform::synchronized(this, [&] {
        m_metaData = properties;
        m_hasMetaData = true;
    });
    // Orientation codes run from 1 to 8. Another value, or none, leaves both codes as they were
    // instead of storing something turnedCode would not handle.
    if (properties.orientation && *properties.orientation >= 1 && *properties.orientation <= 8) {
        m_transformation.store(*properties.orientation);
        m_transformationByMetadata.store(*properties.orientation);
    }
}

// Marks the page broken by itself, as processImageData does not look at the result for GIF and
// PNG. Pages with a single frame pass through here too.
bool ReadItem::processAnimationImageData(const QByteArray& bytes, int type)
{
    if (bytes.isNull() || m_abortMakingImageData.load()) {
        if (!m_abortMakingImageData.load())
            m_imageType.store(readItemBrokenPlaceholder);
        return false;
    }
    m_imageType.store(type);
    bool success = false;
    if (type == readItemGifImage || type == readItemPngImage) {
        std::shared_ptr<imageSource> source = imageSource::create(bytes);
        // Stored before the first frame is known to decode. If it does not, the source is dropped
        // again by the broken or the aborted branch of the finishing code.
        platform::synchronized(this, [&] { m_animationSource = source; });
        checkIsAnimationImageSource(source.get());
        if (source && !m_abortMakingImageData.load()) {
            // A single-frame GIF or PNG is a still page: it keeps the drawn size too.
            const QSize stored = drawController::getSizeOfCGImageSource(source.get()).toSize();
            // Only a single frame may be reduced: a one-frame PNG of 3000x4000 can be kept
            // smaller, while a GIF of two or more frames stays at its stored size.
            QSize kept = m_totalFrame.load() < 2 && !stored.isEmpty() ? wantedKeptSize(stored) : stored;
            bool forScreen = false;
            const QImage first = kept != stored ? keptImageFrom(*source, stored, kept, forScreen) : source->imageAt(0);
            if (!first.isNull() && !m_abortMakingImageData.load()) {
                // An empty stored size would differ from every decoded bitmap, so it is ruled out
                // here; otherwise the page would count as reduced with no full size to go back to.
                const bool reduced = first.size() != stored && !stored.isEmpty();
                storeDecodedBitmap(first, true, reduced ? stored : QSize(), kept, forScreen);
                success = true;
            }
        }
    } else if (type == readItemWebpImage) {
        const std::shared_ptr<webpImage> decoder = platform::synchronized(this, [&] { return m_webpImageData; });
        checkIsAnimationWebp();
        const QImage still = decoder ? decoder->stillCGImage() : QImage();
        if (!still.isNull() && !m_abortMakingImageData.load()) {
            storeDecodedBitmap(still, true);
            success = true;
        }
    }
    if (!success && !m_abortMakingImageData.load())
        m_imageType.store(readItemBrokenPlaceholder);
    return success;
}

// ---- EPS, AI and PDF pages ----

std::shared_ptr<pdfDocumentRef> ReadItem::newPDFDocumentFromData(const QByteArray& bytes, int makeType)
{
    // EPS is converted to PDF first, AI bytes are opened as PDF directly, and any other path gives
    // null. The converter gets a function it can ask whether to stop, bound to the flag of this
    // make type.
    const QString path = fullPath();
    QByteArray pdf;
    if (kindra::isEPS(path))
        pdf = epsConverter::newPDFCFDataWithPostScriptDataFromData(
            bytes, [this, makeType] { return isStopWhileMakeImageDataWithType(makeType); });
    else if (kindra::isAI(path))
        pdf = bytes;
    if (pdf.isEmpty() || isStopWhileMakeImageDataWithType(makeType))
        return nullptr;
    return pdfDocumentRef::createFromData(pdf);
}

bool ReadItem::processPDFImageFromData(const QByteArray& bytes)
{
    updateMakeImageDataCompletionHandler();
    if (bytes.isNull() || m_abortMakingImageData.load())
        return false;
    std::shared_ptr<pdfDocumentRef> document = newPDFDocumentFromData(bytes, readItemMakeImage);
    platform::synchronized(this, [&] { m_pdfDocument = document; });
    if (!document)
        return false;
    if (m_abortMakingImageData.load()) {
        platform::synchronized(this, [&] { m_pdfDocument.reset(); });
        return false;
    }
    // Only the first page of the document is shown. If it cannot be opened the document stays set
    // for the moment, and finalizeMakingImageData releases it with the broken page.
    std::shared_ptr<pdfPageRef> page = pdfPageRef::create(document, 0);
    if (!page)
        return false;
    commonProcessImageDataFromPdfPage(page);
    m_imageType.store(readItemEpsOrAiImage);
    return true;
}

void ReadItem::commonProcessImageDataFromPdfPage(const std::shared_ptr<pdfPageRef>& page)
{
    // As for bitmaps: a page finished meanwhile by another take of it keeps what that one left.
    if (!m_isMakingImageData.load())
        return;
    // Has to come before the new page is stored, because when there is a bitmap it also resets
    // m_pdfPageData.
    removeOnlyImageData();
    const int angle = page->rotation();
    // Storing the page and claiming the first take happen under one lock, so two takes at once
    // cannot both apply the rotation.
    const bool firstTake = platform::synchronized(this, [&] {
        m_pdfPageData = page;
        return !std::exchange(m_pdfRotationApplied, true);
    });
    // The page's own rotation is part of what the file says, so it turns the code once and also
    // the code a reset returns to; later takes of the same page leave both alone.
    if (firstTake) {
        // With code 1 and angle 90 both codes become 6. Applied a second time, the same rotation
        // would give 3 and the page would stand upside down.
        m_transformation.store(turnedCode(m_transformation.load(), angle));
        m_transformationByMetadata.store(turnedCode(m_transformationByMetadata.load(), angle));
    }
}

void ReadItem::processImageDataFromPdfPage(const std::shared_ptr<pdfPageRef>& page)
{
    // After a stop the delivered page is ignored and the type left alone; the finishing call then
    // clears up. Without a stop, a null page means the source failed.
    if (!m_abortMakingImageData.load()) {
        if (page) {
            commonProcessImageDataFromPdfPage(page);
            m_imageType.store(readItemPdfPage);
        } else {
            m_imageType.store(readItemBrokenPlaceholder);
        }
    }
    finalizeMakingImageData();
}

// ---- finishing and the effects pass ----

void ReadItem::finalizeMakingImageData()
{
    // A second delivery for a page that is finished and has no waiting handler ends here. With a
    // handler waiting it goes on, so that handler still hears a final status.
    const bool hasHandler = platform::synchronized(this, [&] { return bool(m_makeImageDataCompletionHandler); });
    if (!m_isMakingImageData.load() && !hasHandler)
        return;
    updateMakeImageDataCompletionHandler();
    if (m_abortMakingImageData.load()) {
        finalizeAbortedImageData();
        return;
    }
    if (m_imageType.load() == readItemBrokenPlaceholder) {
        // Gives a failed page something to draw. The size is set to zero along with it, so the
        // empty-size test further down measures the page again from this placeholder and not from
        // an earlier image.
        const QImage broken = drawController::newBrokenImage(QSizeF(1000, 1400));
        platform::synchronized(this, [&] {
            m_pdfPageData.reset();
            m_pdfDocument.reset();
            m_animationSource.reset();
            m_webpImageData.reset();
            m_totalFrame.store(0);
            m_originalImageSize = QSizeF(0, 0);
            replaceBitmapLocked(broken);
        });
    }
    // Runs while the page still counts as being made, so effects progress reaches the image
    // handler too and that handler can stop it. This is why the abort flag is tested a second time
    // right after.
    checkEffectedData();
    if (m_abortMakingImageData.load()) {
        finalizeAbortedImageData();
        return;
    }
    if (platform::synchronized(this, [&] { return m_originalImageSize.isEmpty(); }))
        makeOriginalImageSizeByImageData();
    // Cleared before the handler is called, so a handler that asks finds the page finished. From
    // here on a late result of another decode is dropped.
    m_isMakingImageData.store(false);
    // Posted only for a remake, and only once the new bitmap and its effects are in place, so an
    // observer that redraws gets the finished page.
    if (m_isRemakingKept.exchange(false))
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("didRemakeKeptBitmap"), this);
    completeMakeImageDataCompletionHandler();
}

void ReadItem::finalizeAbortedImageData()
{
    // A stopped decode keeps nothing it made; a page being made again for a new draw box keeps the
    // bitmap it is drawn from (the next preload pass makes it again).
    const bool keepBitmap = m_isRemakingKept.exchange(false);
    platform::synchronized(this, [&] {
        if (keepBitmap)
            return;
        replaceBitmapLocked(QImage());
        m_effectedData = QImage();
        m_pdfPageData.reset();
        m_pdfDocument.reset();
        m_animationSource.reset();
        m_webpImageData.reset();
    });
    // Lowered before the stopped status goes out, so the handler does not find the page still
    // marked as being made.
    m_isMakingImageData.store(false);
    stopMakeImageDataCompletionHandler();
}

// A null result means that no effects could be made; the caller then leaves effects switched off.
// The spare bitmap is only handed on as memory for the new result.
QImage ReadItem::newEffectsBitmap(QImage spare)
{
    // PDF pages get their effects on a rendering of the trimmed page, turned at drawing time.
    if (m_type == readItemKindPdfPage) {
        if (!pdfPageData())
            return QImage();
        const QImage rendered = drawController::newCGImageFromPDFItem(this, true, false);
        if (rendered.isNull())
            return QImage();
        QImage effected
            = drawController::newEffectImage(rendered, this, drawController::effectCategoryPage, std::move(spare));
        // Set only once the effects exist. checkEffectedData puts the plain PDF type back at the
        // start of each pass, so a failed pass leaves the page drawn from its PDF.
        if (!effected.isNull())
            m_imageType.store(readItemPdfPageWithEffects);
        return effected;
    }
    // QImage shares its pixels between copies, so this is cheap under the lock and the bitmap
    // stays valid here if the page swaps in another one meanwhile.
    const QImage bitmap = platform::synchronized(this, [&] { return m_imageData; });
    if (bitmap.isNull())
        return QImage();
    return drawController::newEffectImage(bitmap, this, drawController::effectCategoryPage, std::move(spare));
}

// Makes the trim and the effects result anew, one pass at a time. It is called at the end of each
// decode and on its own when only the effects change, and apart from a stop it ends with a
// complete status even if the page needs no effects.
void ReadItem::checkEffectedData()
{
    const std::lock_guard making(m_effectsMaking);
    // Clears a stop left over from an earlier effects pass. While the image itself is being
    // stopped the flag stays as it is.
    if (!m_abortMakingImageData.load())
        m_abortMakingEffectedData.store(false);
    m_isMakingEffectedData.store(true);
    // The earlier result leaves the page now, as before, but its memory is kept for the new one:
    // a re-made page of the same size is drawn over warm pages instead of fresh ones.
    QImage spare = platform::synchronized(this, [&] { return std::exchange(m_effectedData, QImage()); });
    m_isUsingEffects.store(false);

    const int mode = trimmingMargin();
    if (m_type == readItemKindPdfPage && m_imageType.load() != readItemBrokenPlaceholder) {
        // Undoes the type a former effects pass left. With white-border trimming the size is
        // emptied as well, since the one from the former trim no longer holds.
        m_imageType.store(readItemPdfPage);
        if (mode == trimmingModeWhiteBorders)
            platform::synchronized(this, [&] { m_originalImageSize = QSizeF(0, 0); });
    }
    if (mode == trimmingModeWhiteBorders) {
        updateMakeEffectedDataCompletionHandler();
        // Tested right after the update because the handler asks for a stop through that call.
        // Each slow step of the pass is preceded by this pair.
        if (m_abortMakingImageData.load() || m_abortMakingEffectedData.load()) {
            finishAbortedEffectedData();
            return;
        }
        // Comes before the effects, because a PDF page gets them on a rendering of the page as
        // trimmed.
        makeAutoTrim();
    }
    if (needsEffects() && m_imageType.load() != readItemBrokenPlaceholder) {
        updateMakeEffectedDataCompletionHandler();
        if (m_abortMakingImageData.load() || m_abortMakingEffectedData.load()) {
            finishAbortedEffectedData();
            return;
        }
        const QImage effected = newEffectsBitmap(std::move(spare));
        if (!effected.isNull())
            setEffectedData(effected, true);
    }
    // finishAbortedEffectedData clears this flag, for instance through
    // canContinueMakingEffectedData while the bitmap is being made. Its handler has already heard
    // the stop then, so no completion is sent.
    if (m_isMakingEffectedData.load()) {
        m_isMakingEffectedData.store(false);
        completeMakeEffectedDataCompletionHandler();
    }
}

void ReadItem::finishAbortedEffectedData()
{
    removeEffectedData();
    m_isMakingEffectedData.store(false);
    stopMakeEffectedDataCompletionHandler();
}

// ---- callbacks ----

void ReadItem::installCompletionHandler(int category, const completionHandler& handler)
{
    // The slot is swapped under the lock, but the replaced handler is called outside it, so it may
    // use the page without the lock being held. It hears stopped as its final status, so whoever
    // installed it is not left waiting.
    completionHandler previous;
    platform::synchronized(this, [&] {
        completionHandler& slot
            = category == imageCategory ? m_makeImageDataCompletionHandler : m_makeEffectedDataCompletionHandler;
        previous = std::exchange(slot, handler);
    });
    if (previous) {
        bool stop = false;
        previous(true, readItemCallbackStopped, &stop);
    }
}

// The one way to an installed handler. True means only that an update was delivered and no stop
// was asked for; no handler, a stop and each final status give false, so false alone does not mean
// the work was aborted.
bool ReadItem::continueMakeCompletionHandler(int category, int status)
{
    completionHandler handler;
    platform::synchronized(this, [&] {
        completionHandler& slot
            = category == imageCategory ? m_makeImageDataCompletionHandler : m_makeEffectedDataCompletionHandler;
        // A final status empties the slot as it is taken, so a handler hears it exactly once.
        if (status == readItemCallbackUpdate)
            handler = slot;
        else
            handler = std::exchange(slot, nullptr);
    });
    if (!handler)
        return false;
    bool stop = false;
    handler(status != readItemCallbackUpdate, status, &stop);
    if (status != readItemCallbackUpdate)
        return false;
    if (stop) {
        // Only raises the flag; the running work notices it at its next test and reports the
        // stopped status itself.
        abortCompletionHandlerWithCategory(category);
        return false;
    }
    return true;
}

// Sets the flags directly and not through the setAbort methods, so a stop asked for by a handler
// does not cancel an FTP download.
void ReadItem::abortCompletionHandlerWithCategory(int category)
{
    if (category == imageCategory)
        m_abortMakingImageData.store(true);
    else if (category == effectsCategory)
        m_abortMakingEffectedData.store(true);
}

void ReadItem::updateMakeImageDataCompletionHandler()
{
    continueMakeCompletionHandler(imageCategory, readItemCallbackUpdate);
}

void ReadItem::completeMakeImageDataCompletionHandler()
{
    continueMakeCompletionHandler(imageCategory, readItemCallbackComplete);
}

void ReadItem::stopMakeImageDataCompletionHandler()
{
    continueMakeCompletionHandler(imageCategory, readItemCallbackStopped);
}

void ReadItem::updateMakeEffectedDataCompletionHandler()
{
    // During a decode the effects pass is its last part, so the image handler is kept informed as
    // well. When effects are made on their own, only the effects handler is called.
    if (m_isMakingImageData.load())
        continueMakeCompletionHandler(imageCategory, readItemCallbackUpdate);
    continueMakeCompletionHandler(effectsCategory, readItemCallbackUpdate);
}

void ReadItem::completeMakeEffectedDataCompletionHandler()
{
    continueMakeCompletionHandler(effectsCategory, readItemCallbackComplete);
}

void ReadItem::stopMakeEffectedDataCompletionHandler()
{
    continueMakeCompletionHandler(effectsCategory, readItemCallbackStopped);
}

bool ReadItem::continueMakeImageDataCompletionHandlerWithStatus(int status)
{
    return continueMakeCompletionHandler(imageCategory, status);
}

bool ReadItem::continueMakeEffectedDataCompletionHandlerWithStatus(int status)
{
    return continueMakeCompletionHandler(effectsCategory, status);
}

// ---- removal ----

void ReadItem::removeOnlyImageData()
{
    // Does nothing at all for a page without a bitmap: its PDF page, document and kept file bytes
    // stay too.
    const bool hasBitmap = platform::synchronized(this, [&] { return !m_imageData.isNull(); });
    // The exchange lets one caller in at a time; a second one returns while the first is still
    // removing. The flag is not touched if there is no bitmap, so it cannot be left set.
    if (!hasBitmap || m_isProgressRemoveImageData.exchange(true))
        return;
    platform::synchronized(this, [&] {
        replaceBitmapLocked(QImage());
        m_pdfDocument.reset();
        m_pdfPageData.reset();
        m_originalFileData.clear();
        // A WebP of two or more frames keeps its decoder, and so does an animation source of any
        // length; removeImages is the call that drops them.
        if (m_totalFrame.load() < 2)
            m_webpImageData.reset();
    });
    removeEffectedData();
    m_isProgressRemoveImageData.store(false);
}

// The size is emptied even when there was no bitmap to remove, and an empty size makes the next
// finished decode measure the page again.
void ReadItem::removeOnlyImageDataWithRemoveSize()
{
    removeOnlyImageData();
    platform::synchronized(this, [&] { m_originalImageSize = QSizeF(0, 0); });
}

void ReadItem::removeImages()
{
    removeOnlyImageData();
    platform::synchronized(this, [&] {
        m_animationSource.reset();
        m_webpImageData.reset();
    });
}

// Leaves m_isUsingEffects as it is. If that is still set, canMakeImageDataWithoutReplace sees the
// missing result and lets the page be made again.
void ReadItem::removeEffectedData()
{
    platform::synchronized(this, [&] { m_effectedData = QImage(); });
}

// ---- TIFF rescue ----

std::optional<quint32> ReadItem::valueForBytesAt(const QByteArray& data, qsizetype offset, bool isBigEndian, int count)
{
    // Comparing with size minus count avoids adding to an offset read from a file, which could
    // overflow. In 4 bytes, offset 2 with count 2 passes and offset 3 does not.
    if (offset < 0 || count < 1 || offset > data.size() - count)
        return std::nullopt;
    QByteArray bytes = data.mid(offset, count);
    // Little-endian bytes are turned round so that one loop serves both orders: 2A 00 becomes 00
    // 2A and gives 42.
    if (!isBigEndian && count >= 2)
        std::reverse(bytes.begin(), bytes.end());
    quint32 value = 0;
    // The cast to quint8 keeps a byte such as FF from being widened as a negative number. With
    // more than four bytes the first ones are shifted out and the last four remain.
    for (char byte : std::as_const(bytes))
        value = (value << 8) | quint8(byte);
    return value;
}

QString ReadItem::stringForBytesAt(const QByteArray& data, qsizetype offset, int count)
{
    if (offset < 0 || count < 0 || offset > data.size() - count)
        return QString();
    const QByteArray bytes = data.mid(offset, count);
    QString text = QString::fromUtf8(bytes);
    // Invalid UTF-8 comes back with replacement characters: no text then.
    if (text.toUtf8() != bytes)
        return QString();
    return text;
}

QByteArray ReadItem::extractJPEGDataFromTIFFWrapper(const QByteArray& data, bool isBigEndian)
{
    Q_UNUSED(isBigEndian);
    // The start of a JPEG followed directly by its APP0 segment. A JPEG that starts with another
    // segment is not found.
    static const QByteArray marker = QByteArray::fromHex("FFD8FFE0");
    const qsizetype p = data.indexOf(marker);
    // Ten bytes are needed for the test below: four of marker, two of segment length and four of
    // name, which is why the name is read at p + 6.
    if (p < 0 || data.size() - p < 10)
        return QByteArray();
    if (stringForBytesAt(data, p + 6, 4).toLower() != QLatin1String("jfif"))
        return QByteArray();
    // Everything from the marker to the end is taken, so data the TIFF holds after the JPEG comes
    // along. Only the first marker found is tried.
    return data.mid(p);
}

std::shared_ptr<imageSource> ReadItem::newTIFFImageSourceWithData(const QByteArray& data)
{
    if (data.isEmpty())
        return nullptr;
    // A big-endian TIFF starts with MM, and 4D is the letter M. Any other first byte is read as
    // little-endian, and the signature test then turns away what is no TIFF.
    const bool isBigEndian = quint8(data.at(0)) == 0x4D;
    // TIFF keeps the number 42 in bytes 2 and 3. Data shorter than four bytes gives no value and
    // ends as null.
    const std::optional<quint32> signature = valueForBytesAt(data, 2, isBigEndian, 2);
    if (!signature || *signature != 42)
        return nullptr;
    const QByteArray jpeg = extractJPEGDataFromTIFFWrapper(data, isBigEndian);
    if (jpeg.isEmpty())
        return nullptr;
    // The type is named outright because the file's own path says TIFF, which does not fit the
    // bytes cut out here.
    return imageSource::create(jpeg, jpegTypeIdentifier);
}
