/*
 * Holds one page of a book, be it an archive entry, a file in a folder or a page of a PDF, with
 * its names, decoded picture, thumbnail, size and orientation. A factory builds the item, decoding
 * later stores a bitmap, a PDF page or an animation source together with an image type, and the
 * queries use that type to choose which of them to look at. Sizes are measured on first demand and
 * cached, then adjusted for trimming and rotation. Fields shared between threads are read and
 * written under a lock on the item itself, while flags and codes are atomics. Viewer settings are
 * fetched as a fresh snapshot when a query needs them.
 */
#include "document/ReadItem.h"

#include "document/firstPageAhead.h"
#include "document/imaging/compressedImage.h"
#include "document/imaging/drawController.h"
#include "document/imaging/imageSource.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/imaging/screenMetrics.h"
#include "document/imaging/thumbnailCache.h"
#include "document/viewerControllerInterface.h"
#include "items/Rates.h"
#include "kindra.h"
#include "platform/NotificationCenter.h"
#include "textController.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Rotation and flip act on what is shown: the new code is the operation composed after the
// current one, so a turn of a mirrored page turns what the reader sees.
constexpr int rotateClockwiseTable[8] = { 6, 7, 8, 5, 2, 3, 4, 1 };
// Indexed by code - 1, like the other tables. It undoes the clockwise table: clockwise takes 1 to
// 6, and entry 6 here leads back to 1.
constexpr int rotateCounterClockwiseTable[8] = { 8, 5, 6, 7, 4, 1, 2, 3 };
// Equals two clockwise turns, for example 1 to 6 to 3, and is its own inverse. A change to one of
// the turn tables has to be carried into the others.
constexpr int rotateReversalTable[8] = { 3, 4, 1, 2, 7, 8, 5, 6 };
// A flip is its own inverse too, and one horizontal plus one vertical flip gives the reversal: 1
// to 2, then 2 to 3.
constexpr int flipHorizontalTable[8] = { 2, 1, 4, 3, 6, 5, 8, 7 };
constexpr int flipVerticalTable[8] = { 4, 3, 2, 1, 8, 7, 6, 5 };

// Trailing slashes are dropped first, so "a/b/" gives "b". The loop leaves a lone "/" in place,
// and the name after that slash is empty.
QString lastPathComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

// A dot in first place starts a hidden name, not an extension: ".cover" gives an empty string,
// while "a.tar.gz" gives "gz".
QString pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString("") : name.mid(dot + 1);
}

// Takes off just the last extension, so "a.tar.gz" becomes "a.tar", and leaves a name such as
// ".cover" whole.
QString deletingPathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

QString appendingPathComponent(const QString& path, const QString& component)
{
    if (path.isEmpty())
        return component;
    if (path.endsWith(QLatin1Char('/')))
        return path + component;
    return path + QLatin1Char('/') + component;
}

// Exactly 0 x 0 stands for "not measured yet". A default QSizeF is -1 x -1 and would pass as a
// known size, which is why unknown sizes are written out as QSizeF(0, 0).
bool isEmptyImageSize(const QSizeF& size)
{
    return size.width() == 0 && size.height() == 0;
}

} // namespace

// A file that doesn't exist keeps the default date and size, but its rates tag is still asked for.
// The result is passed to the factories by reference, so one reading can serve many pages of the
// same PDF.
readItemFileFacts readItemFileFacts::read(const QString& path)
{
    readItemFileFacts facts;
    const QFileInfo info(path);
    if (info.exists()) {
        facts.modificationDate = info.lastModified().toUTC();
        facts.fileSize = info.size();
    }
    facts.rates = Rates::getRatesTagFrom(path);
    return facts;
}

ReadItem::ReadItem() = default;

ReadItem::~ReadItem()
{
    // The stop flags go up before anything is torn down, so that work which checks them can end
    // early.
    m_abortMakingImageData.store(true);
    m_abortMakingThumbImageData.store(true);
    m_abortMakingEffectedData.store(true);
    // Its decoded thumbnail would otherwise wait in the cache until pushed out.
    if (m_thumbnail)
        thumbnailCache::sharedInstance().remove(m_thumbnail->serial());
    // A scheduled animation step would find the page gone; stopping it frees the timer at once.
    if (m_animationStep)
        animationClock()->stopTimer(m_animationStep);
    // A handler still waiting when its page goes hears that its work was stopped.
    for (completionHandler* slot : { &m_makeImageDataCompletionHandler, &m_makeEffectedDataCompletionHandler }) {
        // The handler is moved out and its slot cleared before the call, so a handler that reaches
        // back to this slot can't start itself a second time. The explicit nullptr is needed
        // because a moved-from std::function is left in an unspecified state.
        completionHandler handler = std::move(*slot);
        *slot = nullptr;
        if (handler) {
            bool stop = false;
            handler(true, readItemCallbackStopped, &stop);
        }
    }
    stopAccess();
}

// Runs first in each factory, while no other thread knows the item, so the fields are set without
// the lock. It leaves the size at 0 x 0, which makes the first size query measure the data.
void ReadItem::initReadItem(viewerControllerInterface* viewer)
{
    m_imageData = QImage();
    m_effectedData = QImage();
    m_pdfDocument.reset();
    m_pdfPageData.reset();
    m_webpImageData.reset();
    m_animationSource.reset();
    m_transformation.store(transformationAsStored);
    m_transformationByMetadata.store(transformationAsStored);
    m_originalImageSize = QSizeF(0, 0);
    m_isCached.store(false);
    if (viewer) {
        // The interface is cast across to its QObject side so that a QPointer can follow it and
        // turn null when the viewer is destroyed. A viewer that is no QObject gives null here.
        m_viewer = dynamic_cast<QObject*>(viewer);
        m_settings = viewer->itemSettings();
    }
}

// The entry's own name becomes the full path and the archive's path the enclosing path. A key
// missing from parseDict does no harm to the build: the size is then 0 and the date invalid. The
// archive's rates tag is handed in, so it isn't looked up again for each entry.
std::shared_ptr<ReadItem> ReadItem::initWithPath(const QString& entryName, qint64 index, const QVariantMap& parseDict,
    const QString& archivePath, viewerControllerInterface* viewer, const QString& archiveRates)
{
    std::shared_ptr<ReadItem> item(new ReadItem());
    item->initReadItem(viewer);
    item->m_type = readItemKindMultiFormatArchiveEntry;
    item->m_indexNumber = index;
    item->setFullPath(entryName);
    item->m_enclosingPath = archivePath;
    item->m_archiveDict = parseDict;
    item->m_fileSize = parseDict.value(QStringLiteral("size")).toLongLong();
    item->m_modificationDate = parseDict.value(QStringLiteral("lastModificationDate")).toDateTime();
    item->m_rates = archiveRates;
    item->m_isFolder = false;
    item->m_thumbType.store(readItemThumbArchiveEntry);
    return item;
}

// Differs from the dictionary form in that size and date arrive already parsed, so archiveDict()
// stays empty for such a page.
std::shared_ptr<ReadItem> ReadItem::initWithPath(const QString& entryName, qint64 index, qint64 size,
    const QDateTime& date, const QString& archivePath, viewerControllerInterface* viewer, const QString& archiveRates)
{
    std::shared_ptr<ReadItem> item(new ReadItem());
    item->initReadItem(viewer);
    item->m_type = readItemKindArchiveEntry;
    item->m_indexNumber = index;
    item->setFullPath(entryName);
    item->m_enclosingPath = archivePath;
    item->m_fileSize = size;
    item->m_modificationDate = date;
    item->m_rates = archiveRates;
    item->m_isFolder = false;
    item->m_thumbType.store(readItemThumbArchiveEntry);
    return item;
}

std::shared_ptr<ReadItem> ReadItem::initWithPath(const QString& filePath, const QString& folderPath,
    viewerControllerInterface* viewer, const readItemFileFacts& facts)
{
    std::shared_ptr<ReadItem> item(new ReadItem());
    item->initReadItem(viewer);
    item->m_type = readItemKindFolderFile;
    item->setFullPath(filePath);
    item->m_enclosingPath = folderPath;
    item->m_rates = facts.rates;
    item->m_modificationDate = facts.modificationDate;
    item->m_fileSize = facts.fileSize;
    // Says that the page comes out of a folder, not that it is a folder itself.
    item->m_isFolder = true;
    // A file that isn't an image by its path takes the archive entry's way to a thumbnail.
    item->m_thumbType.store(kindra::isImage(filePath) ? readItemThumbReadableImageFile : readItemThumbArchiveEntry);
    return item;
}

// The pages of one PDF share the same full and enclosing path, so the index alone tells them
// apart. It counts from zero; title() adds one for the reader and keyTitle() doesn't.
std::shared_ptr<ReadItem> ReadItem::initWithIndex(
    qint64 pageIndex, const QString& pdfPath, viewerControllerInterface* viewer, const readItemFileFacts& facts)
{
    std::shared_ptr<ReadItem> item(new ReadItem());
    item->initReadItem(viewer);
    item->m_type = readItemKindPdfPage;
    item->m_enclosingPath = pdfPath;
    item->m_fullPath = pdfPath; // not shared yet, so no lock
    item->setCategoryAndWriterWithPath(pdfPath);
    item->m_indexNumber = pageIndex;
    item->m_rates = facts.rates;
    item->m_modificationDate = facts.modificationDate;
    item->m_fileSize = facts.fileSize;
    item->m_isFolder = false;
    item->m_thumbType.store(readItemThumbPdfPage);
    return item;
}

void ReadItem::setItemSettings(const std::shared_ptr<viewerItemSettings>& settings)
{
    platform::synchronized(this, [&] { m_settings = settings; });
}

QPointer<QObject> ReadItem::viewerObject() const
{
    return platform::synchronized(this, [&] { return m_viewer; });
}

void ReadItem::setViewerObject(const QPointer<QObject>& viewer)
{
    platform::synchronized(this, [&] { m_viewer = viewer; });
}

// The weak reference is turned into a strong one under the lock, so the caller holds the delegate
// for as long as it uses the result. Null means it is gone or was never set.
std::shared_ptr<ReadItemDelegate> ReadItem::delegate() const
{
    return platform::synchronized(this, [&] { return m_delegate.lock(); });
}

void ReadItem::setDelegate(const std::weak_ptr<ReadItemDelegate>& delegate)
{
    platform::synchronized(this, [&] { m_delegate = delegate; });
}

// Width times height of the size known so far. Unlike originalImageSize() it doesn't start a
// measurement, so it is 0 until a size has been stored.
float ReadItem::pixelImageSize() const
{
    return platform::synchronized(
        this, [&] { return float(m_originalImageSize.width()) * float(m_originalImageSize.height()); });
}

// The holder belongs to someone else and is kept weakly; once it is gone the default values apply.
// current() is called after the item's lock is released, so the two objects' locks are not nested
// here. Methods that need settings together with fields read the settings first for the same
// reason.
viewerItemSettings::values ReadItem::settings() const
{
    const std::shared_ptr<viewerItemSettings> holder = platform::synchronized(this, [&] { return m_settings.lock(); });
    return holder ? holder->current() : viewerItemSettings::values {};
}

// ---- names and keys ----

QString ReadItem::title() const
{
    if (m_type == readItemKindPdfPage)
        return QStringLiteral("p.") + QString::number(m_indexNumber + 1);
    return lastPathComponent(fullPath());
}

// The key a page is known by. Index 0 of "/b/x.pdf" gives "/b/x.pdf/0", while the title of that
// page is "p.1".
QString ReadItem::keyTitle() const
{
    if (m_type == readItemKindPdfPage)
        return appendingPathComponent(fullPath(), QString::number(m_indexNumber));
    return fullPath();
}

QString ReadItem::normalizedKeyTitle() const
{
    return textController::normalizeString(keyTitle());
}

QString ReadItem::normalizedFullPath() const
{
    return textController::normalizeString(fullPath());
}

QString ReadItem::normalizedEnclosingPath() const
{
    return textController::normalizeString(enclosingPath());
}

// A PDF page is answered directly because its title, "p.1" for instance, would yield the extension
// "1".
QString ReadItem::extension() const
{
    if (m_type == readItemKindPdfPage)
        return QStringLiteral("pdf");
    return pathExtension(title());
}

// Joins path and title, which gives "/b/x.pdf/p.1" for a PDF page and repeats the name for others:
// "/b/01.jpg/01.jpg". It differs from keyTitle(), so the two can't be exchanged as keys.
QString ReadItem::imageUID() const
{
    return appendingPathComponent(fullPath(), title());
}

// ---- plain accessors ----

QString ReadItem::fullPath() const
{
    return platform::synchronized(this, [&] { return m_fullPath; });
}

// Sets the path and derives category and writer from its name, so these follow when the page is
// renamed. The parsing is done outside the lock.
void ReadItem::setFullPath(const QString& path)
{
    platform::synchronized(this, [&] { m_fullPath = path; });
    setCategoryAndWriterWithPath(path);
}

void ReadItem::setCategoryAndWriterWithPath(const QString& path)
{
    // The pages of one PDF all carry the document's path, so its name is parsed once per listing.
    thread_local bool hasLast = false;
    // Being thread_local, the last result needs no lock. hasLast tells an empty path that was
    // parsed from a cache that was never filled.
    thread_local QString lastPath;
    thread_local QStringList lastParts;
    if (!hasLast || path != lastPath) {
        lastParts = textController::getCategoryAndWriterFrom(deletingPathExtension(lastPathComponent(path)));
        lastPath = path;
        hasLast = true;
    }
    const QStringList parts = lastParts;
    platform::synchronized(this, [&] {
        // value() gives an empty string for a part the parser didn't return, where an index would
        // run past the list.
        m_category = parts.value(0);
        m_writer = parts.value(1);
    });
}

QString ReadItem::enclosingPath() const
{
    return platform::synchronized(this, [&] { return m_enclosingPath; });
}

void ReadItem::setEnclosingPath(const QString& path)
{
    platform::synchronized(this, [&] { m_enclosingPath = path; });
}

std::shared_ptr<ftpServer> ReadItem::sourceFtpServer() const
{
    return platform::synchronized(this, [&] { return m_sourceFtpServer; });
}

QDateTime ReadItem::modificationDate() const
{
    return platform::synchronized(this, [&] { return m_modificationDate; });
}

QString ReadItem::rates() const
{
    return platform::synchronized(this, [&] { return m_rates; });
}

void ReadItem::setRates(const QString& rates)
{
    platform::synchronized(this, [&] { m_rates = rates; });
}

QString ReadItem::category() const
{
    return platform::synchronized(this, [&] { return m_category; });
}

QString ReadItem::writer() const
{
    return platform::synchronized(this, [&] { return m_writer; });
}

qint64 ReadItem::fileSize() const
{
    return platform::synchronized(this, [&] { return m_fileSize; });
}

void ReadItem::setThumbType(int thumbType)
{
    m_thumbType.store(thumbType);
}

QVariantMap ReadItem::archiveDict() const
{
    return platform::synchronized(this, [&] { return m_archiveDict; });
}

std::shared_ptr<pdfPageRef> ReadItem::pdfPageData() const
{
    return platform::synchronized(this, [&] { return m_pdfPageData; });
}

imageProperties ReadItem::metaData() const
{
    return platform::synchronized(this, [&] { return m_metaData; });
}

void ReadItem::setMetaData(const imageProperties& metaData)
{
    platform::synchronized(this, [&] { m_metaData = metaData; });
}

// The item itself holds just the compressed form; the decoded picture comes from the shared cache.
QImage ReadItem::thumbCompressedImage() const
{
    return thumbnailCache::sharedInstance().image(storedThumbnail());
}

// Compressing happens before the lock is taken, so readers wait for no more than a pointer swap.
// The former thumbnail's decoded picture is then taken out of the cache by its serial, since it
// would occupy room there for a picture the page no longer has.
void ReadItem::setThumbCompressedImage(const QImage& image)
{
    std::shared_ptr<const compressedImage> stored = compressedImage::fromImage(image);
    std::shared_ptr<const compressedImage> previous
        = platform::synchronized(this, [&] { return std::exchange(m_thumbnail, std::move(stored)); });
    if (previous)
        thumbnailCache::sharedInstance().remove(previous->serial());
}

std::shared_ptr<const compressedImage> ReadItem::storedThumbnail() const
{
    return platform::synchronized(this, [&] { return m_thumbnail; });
}

bool ReadItem::hasThumbImage() const
{
    return platform::synchronized(this, [&] { return m_thumbnail != nullptr; });
}

QSizeF ReadItem::thumbnailSize() const
{
    return platform::synchronized(this, [&] { return m_thumbnail ? QSizeF(m_thumbnail->size()) : QSizeF(0, 0); });
}

ReadItem::completionHandler ReadItem::makeImageDataCompletionHandler() const
{
    return platform::synchronized(this, [&] { return m_makeImageDataCompletionHandler; });
}

void ReadItem::setMakeImageDataCompletionHandler(const completionHandler& handler)
{
    platform::synchronized(this, [&] { m_makeImageDataCompletionHandler = handler; });
}

ReadItem::completionHandler ReadItem::makeEffectedDataCompletionHandler() const
{
    return platform::synchronized(this, [&] { return m_makeEffectedDataCompletionHandler; });
}

void ReadItem::setMakeEffectedDataCompletionHandler(const completionHandler& handler)
{
    platform::synchronized(this, [&] { m_makeEffectedDataCompletionHandler = handler; });
}

// ---- decoded data ----

QImage ReadItem::imageData() const
{
    const bool remaking = settings().isProgressUpdateEffectedData;
    return platform::synchronized(this, [&] {
        if (m_isUsingEffects.load() && !remaking && !m_effectedData.isNull())
            return m_effectedData;
        return m_imageData;
    });
}

QImage ReadItem::effectedData() const
{
    return platform::synchronized(this, [&] { return m_effectedData; });
}

// Which member counts as the data depends on the image type. A GIF, PNG or WebP with a single
// frame falls through to the bitmap tests. With effects on there is no fallback to the plain
// bitmap as in imageData(): the answer is true once the effected picture is finished.
bool ReadItem::hasImageData() const
{
    const bool remaking = settings().isProgressUpdateEffectedData;
    return platform::synchronized(this, [&] {
        const int t = m_imageType.load();
        const bool animated = m_totalFrame.load() > 1;
        if ((t == readItemGifImage || t == readItemPngImage) && animated)
            return m_animationSource != nullptr;
        if (t == readItemWebpImage && animated)
            return m_webpImageData != nullptr;
        if (t == readItemPdfPage || t == readItemEpsOrAiImage)
            return m_pdfPageData != nullptr;
        if (m_isUsingEffects.load())
            return !remaking && !m_effectedData.isNull();
        return !m_imageData.isNull();
    });
}

// Asks whether the source of the picture is on hand, whatever the effects. It parts from
// canDrawOriginalImage() at a PDF page with effects: here the PDF page object counts, there the
// plain bitmap does.
bool ReadItem::hasOriginalImageData() const
{
    return platform::synchronized(this, [&] {
        const int t = m_imageType.load();
        if (t == readItemPdfPage || t == readItemPdfPageWithEffects || t == readItemEpsOrAiImage)
            return m_pdfPageData != nullptr;
        return !m_imageData.isNull();
    });
}

bool ReadItem::canDrawOriginalImage() const
{
    return platform::synchronized(this, [&] {
        const int t = m_imageType.load();
        if (t == readItemPdfPage || t == readItemEpsOrAiImage)
            return m_pdfPageData != nullptr;
        return !m_imageData.isNull();
    });
}

QSize ReadItem::keptBitmapSize() const
{
    return platform::synchronized(this, [&] { return m_imageData.size(); });
}

QSize ReadItem::wantedKeptSize(const QSize& storedSize) const
{
    return keptSizeFor(storedSize, settings().drawBox);
}

// Pages listed in fullSizePages, compared by address, keep every stored pixel. For the rest the
// size follows the drawing box, and a page turned by 90 degrees has to be fitted with its sides
// exchanged, hence the rotation argument.
QSize ReadItem::keptSizeFor(const QSize& storedSize, const pageDrawBox& draw) const
{
    if (std::find(draw.fullSizePages.cbegin(), draw.fullSizePages.cend(), this) != draw.fullSizePages.cend())
        return storedSize;
    return keptBitmap::sizeFor(storedSize, isRotateRightAngle(), draw);
}

// Gives the bitmap to keep for a still page, decoding as rarely as it can. kept holds the wanted
// size on entry and may be changed to the final one; forScreen reports that the result was made
// for the provisional screen box and still has to be reduced once the page area is laid out. A
// bitmap already made for the screen is used again if it covers kept in both directions.
QImage ReadItem::keptImageFrom(imageSource& source, const QSize& storedSize, QSize& kept, bool& forScreen) const
{
    forScreen = false;
    const bool screenBox = settings().drawBox.provisional;
    const QImage screenMade = platform::synchronized(this, [&] {
        const bool covers
            = m_keptForScreen && m_imageData.width() >= kept.width() && m_imageData.height() >= kept.height();
        return covers ? m_imageData : QImage();
    });
    if (!screenMade.isNull()) {
        forScreen = screenBox;
        return screenBox ? screenMade : keptBitmap::reducedTo(screenMade, kept);
    }
    // With the final box known there is nothing to wait for, so the source delivers the kept size
    // directly.
    if (!screenBox)
        return source.keptImageAt(0, kept);
    // The screen's box is no smaller than the page area: what is decoded for it covers the page
    // area's kept size too, unless the window opened larger than its screen.
    // A book's first page opened from the command line may have been decoded for this box already.
    QImage covering = firstPageAhead::take(source, kept);
    if (covering.isNull())
        covering = source.coveringImageAt(0, kept);
    // Decoding takes time, and the page area may have been laid out meanwhile, so the box is read
    // again. If a 2000 x 3000 picture was decoded and the page area now wants 1000 x 1500, it is
    // reduced straight to that size. A wanted size larger than the picture leaves kept as it was.
    const pageDrawBox draw = settings().drawBox;
    if (!draw.provisional) {
        const QSize laidOut = keptSizeFor(storedSize, draw);
        if (laidOut.width() <= covering.width() && laidOut.height() <= covering.height())
            kept = laidOut;
        return keptBitmap::reducedTo(covering, kept);
    }
    // A picture at the file's full size is not held until the layout is known; it is cut down to
    // the kept size at once and counts as finished.
    if (covering.isNull() || covering.size() == storedSize)
        return keptBitmap::reducedTo(covering, kept);
    forScreen = true;
    return covering;
}

// The second half of what keptImageFrom() began: once the final box is known, the screen-made
// bitmap is reduced from memory without reading the file again. True means a new bitmap was
// stored. The pixels are copied out by reference under the lock and scaled after it, so other
// threads aren't held up.
bool ReadItem::reduceScreenMadeBitmap()
{
    if (m_imageType.load() != readItemStillImage || settings().drawBox.provisional)
        return false;
    QImage screenMade;
    QSize full;
    platform::synchronized(this, [&] {
        // The file's orientation was read when the bitmap was made: the kept size depends on it.
        if (m_keptForScreen && m_hasMetaData) {
            screenMade = m_imageData;
            full = m_keptFullSize;
        }
    });
    if (screenMade.isNull() || full.isEmpty())
        return false;
    const QSize kept = wantedKeptSize(full);
    // Nothing is gained if the page is to stay at full size, and a bitmap smaller than the wanted
    // size in either direction can't supply it: 2000 x 3000 can't become 2200 x 3300 without loss,
    // so that is left to a new decode.
    if (kept == full || screenMade.width() < kept.width() || screenMade.height() < kept.height())
        return false;
    QImage reduced = keptBitmap::reducedTo(screenMade, kept);
    // An opaque page stays marked opaque, as it was when it was decoded.
    if (screenMade.format() == QImage::Format_RGB32 && reduced.format() == QImage::Format_ARGB32_Premultiplied
        && reduced.isDetached())
        reduced.reinterpretAsFormat(QImage::Format_RGB32);
    storeDecodedBitmap(reduced, false, full, kept);
    return true;
}

// The caller must hold the item's lock. Bitmap, full size, target size and screen mark change
// together, since size queries and the stale check combine them. The old bitmap is returned, which
// lets a caller free its pixels after leaving the lock.
QImage ReadItem::replaceBitmapLocked(const QImage& image, const QSize& fullSize, const QSize& madeFor, bool forScreen)
{
    m_keptFullSize = fullSize;
    m_keptMadeFor = madeFor;
    m_keptForScreen = forScreen;
    return std::exchange(m_imageData, image);
}

// Compares the size wanted now with the size the bitmap was made for, not with its real size,
// because a screen-made bitmap may be larger than what was asked. A 4000 x 6000 page made for 1000
// x 1500 is stale once the box calls for 1500 x 2250. No bitmap means not stale.
bool ReadItem::keptBitmapIsStale() const
{
    // Only still bitmaps are kept at the drawn size; animations, PDF pages and the broken page are not.
    const int t = m_imageType.load();
    const bool still = t == readItemStillImage
        || ((t == readItemWebpImage || t == readItemGifImage || t == readItemPngImage) && m_totalFrame.load() < 2);
    if (!still)
        return false;
    QSize madeFor;
    QSize full;
    platform::synchronized(this, [&] {
        if (m_imageData.isNull())
            return;
        // A bitmap stored without size records is taken as complete and made for its own size.
        madeFor = m_keptMadeFor.isEmpty() ? m_imageData.size() : m_keptMadeFor;
        full = m_keptFullSize.isEmpty() ? m_imageData.size() : m_keptFullSize;
    });
    return !madeFor.isEmpty() && wantedKeptSize(full) != madeFor;
}

// One side beyond the main screen is enough: a 1200 x 1800 page on a 1920 x 1080 screen qualifies
// by its height. The size is the trimmed and rotated one, and a page with no known size answers
// false.
bool ReadItem::shouldMakeQuickLoadImage() const
{
    const QSizeF screen = screenMetrics::shared().current().mainScreenSize;
    const QSizeF size = imageSize();
    return size.width() > screen.width() || size.height() > screen.height();
}

// The bitmap is stored before the type, so a thread that sees the new type finds the data it
// speaks of. The two setters below keep the same order.
void ReadItem::setDecodedImage(int imageType, const QImage& image)
{
    platform::synchronized(this, [&] { replaceBitmapLocked(image); });
    m_imageType.store(imageType);
}

void ReadItem::setDecodedPdfPage(int imageType, const std::shared_ptr<pdfPageRef>& page)
{
    platform::synchronized(this, [&] { m_pdfPageData = page; });
    m_imageType.store(imageType);
}

void ReadItem::setAnimationSource(int imageType, const std::shared_ptr<imageSource>& source, int totalFrame)
{
    platform::synchronized(this, [&] { m_animationSource = source; });
    // The frame count must also be in place before the type, because hasImageData() uses it to
    // choose between animation source and bitmap.
    m_totalFrame.store(totalFrame);
    m_imageType.store(imageType);
}

// exchange() returns the former state, so the PDF flag is raised by a real switch of effects on or
// off and not by a new picture under the same setting. It is not lowered here.
void ReadItem::setEffectedData(const QImage& image, bool isUsingEffects)
{
    platform::synchronized(this, [&] { m_effectedData = image; });
    if (m_isUsingEffects.exchange(isUsingEffects) != isUsingEffects && m_type == readItemKindPdfPage)
        m_shouldToggleEffectsInPDF.store(true);
}

std::shared_ptr<imageSource> ReadItem::animationSource() const
{
    return platform::synchronized(this, [&] { return m_animationSource; });
}

// ---- sizes and ratio ----

QSizeF ReadItem::originalImageSize() const
{
    if (isEmptyImageSize(platform::synchronized(this, [&] { return m_originalImageSize; })))
        const_cast<ReadItem*>(this)->makeOriginalImageSizeByImageData();
    return platform::synchronized(this, [&] { return m_originalImageSize; });
}

// The old size has to be cleared first, as makeOriginalImageSizeByImageData() fills in a missing
// size and won't replace a known one.
void ReadItem::updateOriginalImageSize()
{
    platform::synchronized(this, [&] { m_originalImageSize = QSizeF(0, 0); });
    makeOriginalImageSizeByImageData();
}

void ReadItem::setOriginalImageSize(const QSizeF& size)
{
    platform::synchronized(this, [&] { m_originalImageSize = size; });
}

QSizeF ReadItem::getOriginalImageSizeOnlyImageData(bool includeEffectedData) const
{
    QImage image;
    QImage effected;
    std::shared_ptr<pdfPageRef> page;
    std::shared_ptr<imageSource> source;
    QSize keptFullSize;
    // The copies share their data with the members and keep it alive, so measuring can go on after
    // the lock is released even if another thread replaces the page's data.
    platform::synchronized(this, [&] {
        image = m_imageData;
        effected = m_effectedData;
        page = m_pdfPageData;
        source = m_animationSource;
        keptFullSize = m_keptFullSize;
    });
    // A bitmap kept smaller than the file stands for the file's own size.
    switch (m_imageType.load()) {
    case readItemStillImage:
    case readItemBrokenPlaceholder:
        return keptFullSize.isEmpty() ? drawController::getSizeOfCgImage(image) : QSizeF(keptFullSize);
    case readItemGifImage:
    case readItemPngImage:
        return drawController::getSizeOfCGImageSource(source.get());
    case readItemWebpImage:
        // The WebP decoder's still image is what decoding stores as the bitmap.
        if (!keptFullSize.isEmpty())
            return QSizeF(keptFullSize);
        return image.isNull() ? QSizeF(0, 0) : drawController::getSizeOfCgImage(image);
    case readItemPdfPage:
    case readItemEpsOrAiImage:
        return drawController::getSizeOfPdfPage(page.get());
    // The one type for which the argument matters: either the effected picture's size or that of
    // the PDF page behind it.
    case readItemPdfPageWithEffects:
        return includeEffectedData ? drawController::getSizeOfCgImage(effected)
                                   : drawController::getSizeOfPdfPage(page.get());
    default:
        return QSizeF(0, 0);
    }
}

void ReadItem::makeOriginalImageSizeByImageData()
{
    const QSizeF size = getOriginalImageSizeOnlyImageData(false);
    // Every caller found the size missing first; a size another thread set meanwhile (the strip's
    // header pass, say) stays, since the measure here may come from data that is already gone.
    platform::synchronized(this, [&] {
        if (isEmptyImageSize(m_originalImageSize))
            m_originalImageSize = size;
    });
}

// The size the layout works with. With trimming off, codes 5 to 8 exchange the sides, so 1200 x
// 1800 becomes 1800 x 1200. A trimming mode other than the two handled gives 0 x 0.
QSizeF ReadItem::imageSize() const
{
    switch (trimmingMargin()) {
    case trimmingModeOff: {
        const QSizeF size = originalImageSize();
        return isRotateRightAngle() ? size.transposed() : size;
    }
    case trimmingModeWhiteBorders:
        return autoTrimmedSize();
    default:
        return QSizeF(0, 0);
    }
}

// Measures the data on hand each time instead of using the cached size, and takes the effected
// picture into account. An unknown trimming mode returns the measured size, not 0 x 0 as in
// imageSize().
QSizeF ReadItem::displayedImageSize() const
{
    const QSizeF measured = getOriginalImageSizeOnlyImageData(true);
    switch (trimmingMargin()) {
    case trimmingModeWhiteBorders:
        return getAutoTrimmedSizeFrom(measured);
    case trimmingModeOff:
        return isRotateRightAngle() ? measured.transposed() : measured;
    default:
        return measured;
    }
}

QSizeF ReadItem::autoTrimmedSize() const
{
    return getAutoTrimmedSizeFrom(originalImageSize());
}

QSizeF ReadItem::getAutoTrimmedSizeFrom(const QSizeF& size) const
{
    const edgeInsets insets = autoTrim();
    if (insets.isZero())
        return size;
    // Insets are subtracted on the unturned page and the sides exchanged afterwards. From 1000 x
    // 1500, insets of 50 left, 30 right, 20 top and 40 bottom leave 920 x 1440, or 1440 x 920
    // after a quarter turn.
    const double width = size.width() - insets.left - insets.right;
    const double height = size.height() - insets.top - insets.bottom;
    return isRotateRightAngle() ? QSizeF(height, width) : QSizeF(width, height);
}

// Width divided by height. The known page size is used first; without one the raw data is measured
// according to its type, and a type with no measure here counts as square.
float ReadItem::ratio() const
{
    const QSizeF size = imageSize();
    if (!isEmptyImageSize(size))
        return float(size.width()) / float(size.height());
    float measured = 1.0f;
    switch (m_imageType.load()) {
    case readItemStillImage:
    case readItemBrokenPlaceholder:
    case readItemPdfPageWithEffects:
        measured = drawController::getRatioFromCgImage(imageData());
        break;
    case readItemGifImage:
    case readItemPngImage:
        measured = drawController::getRatioFromCGImageSource(animationSource().get());
        break;
    case readItemPdfPage:
    case readItemEpsOrAiImage:
        measured = drawController::getRatioFromPdfPage(pdfPageData().get());
        break;
    default:
        return 1.0f;
    }
    // The helpers measure the data unturned, so a quarter turn inverts the ratio: 0.5 becomes 2.
    // The test for a positive value keeps an unmeasurable 0 from being divided by.
    if (measured > 0 && isRotateRightAngle())
        measured = 1.0f / measured;
    return measured;
}

// ---- auto trim and viewer settings ----

int ReadItem::trimmingMargin() const
{
    return settings().trimmingMargin;
}

double ReadItem::autoTrimTolerance() const
{
    return settings().autoTrimTolerance;
}

// The borders are searched without holding the lock; setAutoTrim() takes it just to store the
// result. The tolerance setting is a fraction and is converted to a byte for the search.
void ReadItem::makeAutoTrim()
{
    const quint8 tolerance = drawController::toleranceFromFraction(autoTrimTolerance());
    setAutoTrim(drawController::getTrimmingInsetsFromItem(this, tolerance));
}

edgeInsets ReadItem::autoTrim() const
{
    return platform::synchronized(this, [&] { return m_autoTrim; });
}

void ReadItem::setAutoTrim(const edgeInsets& insets)
{
    platform::synchronized(this, [&] {
        if (!(m_autoTrim == insets))
            m_autoTrim = insets;
    });
}

// ---- rotation and flip ----

void ReadItem::setTransformation(int code)
{
    if (m_transformation.exchange(code) == code)
        return;
    if (hasThumbImage() || isMakingThumbImageData())
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("remakingThumbnailAtItem"), this);
}

// Goes back to the orientation given by the file's metadata, which need not be the unturned one.
void ReadItem::resetTransformation()
{
    const int byMetadata = transformationByMetadata();
    if (transformation() != byMetadata)
        setTransformation(byMetadata);
}

// Codes run from 1 to 8, and a code outside that range is left alone since it would index past the
// table. For example, code 6 turned clockwise reads table[5] and becomes 3.
void ReadItem::applyTransformationTable(const int (&table)[8])
{
    const int current = transformation();
    if (current < 1 || current > 8)
        return;
    setTransformation(table[current - 1]);
}

void ReadItem::rotateClockwise()
{
    applyTransformationTable(rotateClockwiseTable);
}

void ReadItem::rotateCounterClockwise()
{
    applyTransformationTable(rotateCounterClockwiseTable);
}

void ReadItem::rotateReversal()
{
    applyTransformationTable(rotateReversalTable);
}

// Axis 0 mirrors left and right, 1 mirrors top and bottom; other values do nothing.
void ReadItem::flipAxis(int axis)
{
    if (axis == 0)
        applyTransformationTable(flipHorizontalTable);
    else if (axis == 1)
        applyTransformationTable(flipVerticalTable);
}

void ReadItem::rotateToDirection(int direction)
{
    if (direction == 0)
        rotateClockwise();
    else if (direction == 1)
        rotateCounterClockwise();
}

// Codes 5 to 8 are the ones that lay the page on its side, so width and height change places. The
// size, ratio and kept-bitmap calculations depend on this.
bool ReadItem::isRotateRightAngle() const
{
    const int code = transformation();
    return code >= 5 && code <= 8;
}

int ReadItem::convertPDFBaseRotation(int step)
{
    return drawController::convertRotationToPDFBase(step);
}

// ---- effect queries ----

QVariant ReadItem::effectValue(const QString& key) const
{
    return settings().itemEffects.value(key);
}

bool ReadItem::isAutoLevel() const
{
    return effectValue(QStringLiteral("isAutoLevel")).toBool();
}

float ReadItem::autoLevelStrength() const
{
    return effectValue(QStringLiteral("autoLevelStrength")).toFloat();
}

bool ReadItem::isSharpen() const
{
    return effectValue(QStringLiteral("isSharpen")).toBool();
}

bool ReadItem::isUnsharpen() const
{
    return effectValue(QStringLiteral("isUnsharpen")).toBool();
}

float ReadItem::coreSharpenBias() const
{
    return effectValue(QStringLiteral("coreSharpenBias")).toFloat();
}

int ReadItem::unsharpenBias() const
{
    return effectValue(QStringLiteral("unsharpenBias")).toInt();
}

bool ReadItem::isGrayscale() const
{
    return effectValue(QStringLiteral("isGrayscale")).toBool();
}

bool ReadItem::isColorize() const
{
    return effectValue(QStringLiteral("isColorize")).toBool();
}

bool ReadItem::isColorizeAffectToColor() const
{
    return effectValue(QStringLiteral("isColorizeAffectToColor")).toBool();
}

bool ReadItem::isBlur() const
{
    return effectValue(QStringLiteral("isBlur")).toBool();
}

bool ReadItem::isInvertColor() const
{
    return effectValue(QStringLiteral("isInvertColor")).toBool();
}

QByteArray ReadItem::colorizeDarkestColor() const
{
    return effectValue(QStringLiteral("colorizeDarkestColor")).toByteArray();
}

QByteArray ReadItem::colorizeDarkColor() const
{
    return effectValue(QStringLiteral("colorizeDarkColor")).toByteArray();
}

QByteArray ReadItem::colorizeLightColor() const
{
    return effectValue(QStringLiteral("colorizeLightColor")).toByteArray();
}

QByteArray ReadItem::colorizeLightestColor() const
{
    return effectValue(QStringLiteral("colorizeLightestColor")).toByteArray();
}

// Takes one snapshot of the effects, so the switches are judged on the same settings. Strengths,
// colours and isColorizeAffectToColor don't count, as they merely refine an effect that has its
// own switch.
bool ReadItem::needsEffects() const
{
    const QVariantMap effects = settings().itemEffects;
    for (const char* key :
        { "isAutoLevel", "isBlur", "isSharpen", "isUnsharpen", "isGrayscale", "isInvertColor", "isColorize" }) {
        if (effects.value(QLatin1String(key)).toBool())
            return true;
    }
    return false;
}

// ---- file information and access ----

void ReadItem::setRemakeImageDataHandler(const std::function<void(ReadItem*)>& handler)
{
    platform::synchronized(this, [&] { m_remakeImageDataHandler = handler; });
}

bool ReadItem::removeThumbnailImageData()
{
    // A thumbnail being made is left to its maker, which a stop request reaches instead.
    if (!hasThumbImage() || isMakingThumbImageData())
        return false;
    dropThumbnail();
    return true;
}

// Checks the file behind the page again and tells whether anything changed. The rates tag is read
// from the page's own file in a folder, otherwise from the archive or PDF that contains it.
bool ReadItem::updateInformation()
{
    if (m_type == readItemKindFtpFile)
        return false;
    bool changed = false;
    const QString ratesPath = m_type == readItemKindFolderFile ? fullPath() : enclosingPath();
    const QString tag = Rates::getRatesTagFrom(ratesPath);
    if (tag != rates()) {
        setRates(tag);
        changed = true;
    }
    // Size and date of an archive entry come from the archive's listing, so there is no file of
    // its own to ask.
    if (m_type != readItemKindFolderFile && m_type != readItemKindPdfPage)
        return changed;

    // If the file has vanished, the last known date and size stay as they are.
    const QFileInfo info(fullPath());
    if (!info.exists())
        return changed;
    const QDateTime date = info.lastModified().toUTC();
    const qint64 size = info.size();
    bool sizeChanged = false;
    platform::synchronized(this, [&] {
        if (date != m_modificationDate) {
            m_modificationDate = date;
            changed = true;
        }
        if (size != m_fileSize) {
            m_fileSize = size;
            sizeChanged = true;
            changed = true;
        }
    });
    // A changed size is taken as changed content. A new date alone is recorded and reported but
    // leaves the picture and thumbnail in place. The handler is copied under the lock and called
    // outside it, so it may use the item freely, and it is not called while the image is already
    // being made.
    if (sizeChanged) {
        std::function<void(ReadItem*)> remake = platform::synchronized(this, [&] { return m_remakeImageDataHandler; });
        if (!isMakingImageData() && remake)
            remake(this);
        // Also while a thumbnail is being made: the new generation makes that work's result, a
        // picture of the old file, be thrown away on arrival.
        dropThumbnail();
    }
    return changed;
}

// An FTP page has no local path to open, so it is refused before the path is tried.
bool ReadItem::startAccess()
{
    if (m_type == readItemKindFtpFile)
        return false;
    return startAccessPath(fullPath(), false);
}

// Stops the page's work while others may still hold the item; the waiting completion handlers are
// told later, by the destructor. The flags are raised before the transfers are cancelled.
void ReadItem::prepareRemove()
{
    m_abortMakingImageData.store(true);
    m_abortMakingThumbImageData.store(true);
    m_abortMakingEffectedData.store(true);
    // A removed page leaves no transfer behind: image, thumbnail and own-bytes downloads all stop.
    stopFtpImageDownload();
    cancelFtpRequest(requestThumbSlot);
    // If a save was under way, its handler is called with empty data so that whoever waits for the
    // bytes gets an answer.
    if (cancelFtpRequest(requestSaveSlot))
        processOriginalDataHandlerWithData(QByteArray());
}
