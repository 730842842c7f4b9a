#pragma once

#include "document/ReadItemInterface.h"
#include "document/imaging/imageProperties.h"
#include "document/imaging/keptBitmap.h"
#include "document/readItemCodes.h"
#include "ftp/requestFtpOperationDelegate.h"
#include "items/accessSandBoxItem.h"
#include "items/sortableRecord.h"
#include "platform/Coalescer.h"
#include "platform/Lockable.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ReadItem;
class ftpManager;
class ftpRequestRelay;
class ftpServer;
class requestFtp;
namespace platform {
class DispatchQueue;
}
class compressedImage;
class imageSource;
class pdfDocumentRef;
class pdfPageRef;
class webpImage;
class viewerControllerInterface;

// What the pages of one viewer read on worker threads. The viewer replaces the values whole; a
// reader gets one consistent copy.
class viewerItemSettings {
public:
    struct values {
        QVariantMap itemEffects; // the viewer's per-page effects dictionary
        int trimmingMargin = trimmingModeOff;
        double autoTrimTolerance = 0.1; // fraction 0 to 1
        bool isProgressUpdateEffectedData = false; // the read group is re-applying effects
        QImage colorMap; // 256 × 2 colorize map made from itemEffects; its first row is the lookup table
        pageDrawBox drawBox; // how the page view draws pages: what a decoded still page keeps
    };

    viewerItemSettings() = default;
    explicit viewerItemSettings(values initial)
        : m_values(std::move(initial))
    { }
    values current() const
    {
        QMutexLocker locker(&m_mutex);
        return m_values;
    }
    void replace(const values& newValues)
    {
        QMutexLocker locker(&m_mutex);
        m_values = newValues;
    }
    // Changes some values in one step, so writers of different fields keep each other's changes.
    void update(const std::function<void(values&)>& change)
    {
        QMutexLocker locker(&m_mutex);
        change(m_values);
    }

private:
    mutable QMutex m_mutex;
    values m_values;
};

// The file facts an initialiser stores, read once by its caller so that a long listing is not
// stat-ed and tag-read once per page.
struct readItemFileFacts {
    QDateTime modificationDate; // invalid when unknown
    qint64 fileSize = 0;
    QString rates; // the rating tag, null when none

    // Reads the date, size and rating tag of path; fields stay empty when they cannot be read.
    static readItemFileFacts read(const QString& path);
};

// What a page asks of its source when it needs its bytes. Each answers true when it has called
// the page back (processImageData or processImageDataFromPdfPage) and false when it will not.
class ReadItemDelegate {
public:
    virtual ~ReadItemDelegate() = default;
    virtual bool makeDataFromArchiveItem(ReadItem* item, int makeType)
    {
        Q_UNUSED(item);
        Q_UNUSED(makeType);
        return false;
    }
    virtual bool makeDataFromPdfItem(ReadItem* item, int makeType)
    {
        Q_UNUSED(item);
        Q_UNUSED(makeType);
        return false;
    }

    // What a page's size is read from without decoding it, off the main thread.
    // The first bytes of an archive page's entry, streamed to sink in chunks of at most chunkBytes until sink
    // answers false or the entry ends; false when they cannot be had (not an archive page, a read error).
    virtual bool readArchiveItemStart(
        ReadItem* item, qint64 chunkBytes, const std::function<bool(const char* data, qint64 length)>& sink)
    {
        Q_UNUSED(item);
        Q_UNUSED(chunkBytes);
        Q_UNUSED(sink);
        return false;
    }
    // Whether those reads are best made in archive order, in one pass: reaching an earlier entry means
    // starting the archive again (a solid one decompresses everything before it).
    virtual bool readsArchiveItemsInOrder() const { return false; }
    // A PDF page's crop box as decoding measures it (unrotated, in PDF units), from the document's page
    // record without rendering; empty when unknown.
    virtual QSizeF pdfItemCropBoxSize(ReadItem* item)
    {
        Q_UNUSED(item);
        return QSizeF();
    }
};

// One page of a document: where it comes from, what it decoded to, and its own view state.
// Shared across threads by shared_ptr: flags are atomic, other state is guarded by the page's
// lock, getters hand out copies, and no lock is held while calling out.
class ReadItem : public accessSandBoxItem,
                 public ReadItemInterface,
                 public sortableRecord,
                 public platform::Lockable,
                 public std::enable_shared_from_this<ReadItem> {
public:
    // finished, status (readItemCallbackStatus), stop flag the receiver may set.
    using completionHandler = std::function<void(bool finished, int status, bool* stop)>;

    // Entry of the multi-format archive reader (kind 0); facts.rates is the archive's tag, the
    // size and date come from the entry record ("size", "lastModificationDate").
    static std::shared_ptr<ReadItem> initWithPath(const QString& entryName, qint64 index, const QVariantMap& parseDict,
        const QString& archivePath, viewerControllerInterface* viewer, const QString& archiveRates);
    // Entry of a zip or rar archive (kind 1).
    static std::shared_ptr<ReadItem> initWithPath(const QString& entryName, qint64 index, qint64 size,
        const QDateTime& date, const QString& archivePath, viewerControllerInterface* viewer,
        const QString& archiveRates);
    // File in a local folder (kind 4), with the file's facts as its caller read them.
    static std::shared_ptr<ReadItem> initWithPath(const QString& filePath, const QString& folderPath,
        viewerControllerInterface* viewer, const readItemFileFacts& facts);
    // File on an FTP server (kind 5): entry is the listing's record, path the file's decoded address.
    static std::shared_ptr<ReadItem> initWithFtpItem(const QVariantMap& entry, const QString& path,
        const std::shared_ptr<ftpServer>& server, viewerControllerInterface* viewer);
    // Page of a PDF document (kind 3), with the PDF file's facts.
    static std::shared_ptr<ReadItem> initWithIndex(
        qint64 pageIndex, const QString& pdfPath, viewerControllerInterface* viewer, const readItemFileFacts& facts);

    ~ReadItem() override;
    ReadItem(const ReadItem&) = delete;
    ReadItem& operator=(const ReadItem&) = delete;

    // The viewer's settings this page reads; set by the initialisers from the viewer.
    void setItemSettings(const std::shared_ptr<viewerItemSettings>& settings);
    QPointer<QObject> viewerObject() const;
    void setViewerObject(const QPointer<QObject>& viewer);
    // The source that answers this page's data requests; held weakly.
    std::shared_ptr<ReadItemDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<ReadItemDelegate>& delegate);

    // ---- names and keys ----
    QString title() const override;
    QString imageTitle() const { return title(); }
    QString keyTitle() const override;
    QString normalizedKeyTitle() const;
    QString normalizedFullPath() const;
    QString normalizedEnclosingPath() const;
    QString extension() const;
    QString imageUID() const;
    bool isOnline() const { return type() == readItemKindFtpFile; }

    // ---- plain accessors ----
    QString fullPath() const;
    void setFullPath(const QString& path);
    QString enclosingPath() const;
    void setEnclosingPath(const QString& path);
    std::shared_ptr<ftpServer> sourceFtpServer() const;
    QDateTime modificationDate() const override;
    QString rates() const override;
    void setRates(const QString& rates);
    QString category() const override;
    QString writer() const override;
    qint64 fileSize() const override;
    bool isFolder() const override { return m_isFolder; }
    float pixelImageSize() const override;
    int type() const { return m_type; }
    qint64 indexNumber() const { return m_indexNumber; }
    int imageType() const override { return m_imageType.load(); }
    int thumbType() const { return m_thumbType.load(); }
    void setThumbType(int thumbType);
    QVariantMap archiveDict() const;
    std::shared_ptr<pdfPageRef> pdfPageData() const;
    bool isBookmarked() const { return m_isBookmarked.load(); }
    void setIsBookmarked(bool value) { m_isBookmarked.store(value); }
    bool isCached() const { return m_isCached.load(); }
    void setIsCached(bool value) { m_isCached.store(value); }
    bool thumbnailWasBroken() const { return m_thumbnailWasBroken.load(); }
    void setThumbnailWasBroken(bool value) { m_thumbnailWasBroken.store(value); }
    imageProperties metaData() const;
    void setMetaData(const imageProperties& metaData);
    // The thumbnail decoded (through the process's thumbnail cache); null when none.
    QImage thumbCompressedImage() const;
    // Stores image as the thumbnail in its kept form (null drops it).
    void setThumbCompressedImage(const QImage& image);
    // The thumbnail in its kept form; null when none.
    std::shared_ptr<const compressedImage> storedThumbnail() const;
    bool hasThumbImage() const;
    QSizeF thumbnailSize() const;
    // Counts the drops and remakes of the thumbnail: a thumbnail made while it changed belongs to a
    // file or a setting that has gone, and is thrown away.
    quint64 thumbnailGeneration() const { return m_thumbnailGeneration.load(); }
    completionHandler makeImageDataCompletionHandler() const;
    void setMakeImageDataCompletionHandler(const completionHandler& handler);
    completionHandler makeEffectedDataCompletionHandler() const;
    void setMakeEffectedDataCompletionHandler(const completionHandler& handler);
    bool isUsingEffects() const { return m_isUsingEffects.load(); }
    bool shouldToggleEffectsInPDF() const { return m_shouldToggleEffectsInPDF.load(); }
    void setShouldToggleEffectsInPDF(bool value) { m_shouldToggleEffectsInPDF.store(value); }
    bool isMakingImageData() const { return m_isMakingImageData.load(); }
    void setIsMakingImageData(bool value) { m_isMakingImageData.store(value); }
    bool isMakingThumbImageData() const { return m_isMakingThumbImageData.load(); }
    void setIsMakingThumbImageData(bool value) { m_isMakingThumbImageData.store(value); }
    bool isMakingEffectedData() const { return m_isMakingEffectedData.load(); }
    void setIsMakingEffectedData(bool value) { m_isMakingEffectedData.store(value); }
    bool abortMakingImageData() const { return m_abortMakingImageData.load(); }
    bool abortMakingThumbImageData() const { return m_abortMakingThumbImageData.load(); }
    bool abortMakingEffectedData() const { return m_abortMakingEffectedData.load(); }
    int transformation() const override { return m_transformation.load(); }
    int transformationByMetadata() const { return m_transformationByMetadata.load(); }
    void setTransformationByMetadata(int code) { m_transformationByMetadata.store(code); }
    int blackPoint() const { return m_blackPoint.load(); }
    void setBlackPoint(int value) { m_blackPoint.store(value); }
    int whitePoint() const { return m_whitePoint.load(); }
    void setWhitePoint(int value) { m_whitePoint.store(value); }
    bool isPaused() const { return m_isPaused.load(); }
    bool wasPaused() const { return m_wasPaused.load(); }
    void setWasPaused(bool value) { m_wasPaused.store(value); }
    qint64 currentFrame() const override { return m_currentFrame.load(); }
    qint64 totalFrame() const override { return m_totalFrame.load(); }
    // Both store only a changed value.
    void setCurrentFrame(qint64 frame);
    void setTotalFrame(qint64 count);
    // Remaining loops of the playing animation (0 endless, 1 stopped).
    int loopCount() const { return m_loopCount.load(); }
    // Seconds the current frame lasts; -1 until the animation is prepared.
    float frameDuration() const { return m_frameDuration.load(); }
    // A frame is being produced.
    bool isProgressUpdate() const { return m_isProgressUpdate.load(); }

    // ---- animation (ReadItemAnimation.cpp) ----
    // The shortest frame a file's delay gives, and the shortest step any setting gives.
    static constexpr double minimumFileFrameDuration = 0.01;
    static constexpr double minimumCustomFrameDuration = 0.005;
    // A GIF, PNG or WebP page of two or more frames.
    bool isAnimationFile() const;
    // The page holds what it needs to produce frames (its animation source or WebP decoder).
    bool canAnimateFrame() const;
    // Take the frame count from the decoded source; true when it holds any frame.
    bool checkIsAnimationImageSource(const imageSource* source);
    bool checkIsAnimationWebp();
    // Reads the loop count and the first delay; answers frameDuration, -1 when the page cannot animate.
    float startAnimationFrame();
    // Starts playing from the current frame when the page is an animation.
    void startAnimation();
    void pauseAnimation() { setIsPaused(true); }
    void resumeAnimation() { setIsPaused(false); }
    // Any thread: a changed flag cancels the scheduled step and, unpaused, schedules the next one,
    // on the main thread.
    void setIsPaused(bool paused);
    void setIsPausedWithNumberFlag(const QVariant& flag) { setIsPaused(flag.toBool()); }
    // One timer step (main thread).
    void doAnimationGif();
    void forwardGifFrame();
    void backwardGifFrame();
    // Shows frame index (0-based); an index outside the frames does nothing.
    void moveToFGifFrame(qint64 index);
    void moveBackwardFrame();
    void moveForwardFrame();
    // Produces the bitmap of the current frame.
    void updateGifFrame();
    void postFrameWasUpdateNotification();
    void updateFrameDurationWithImageSource(imageSource* source);
    void updateFrameDurationWithWebpImage();
    // A frame duration a decoder reported for the current frame, absent when it said none.
    void updateFrameDuration(std::optional<double> currentFrameDuration);
    // The clock of the page's step timer (the system clock unless a test sets another).
    void setAnimationClock(const std::shared_ptr<platform::Clock>& clock);

    // ---- decoded data, as decoding stores it ----
    // The decoded image (or current frame, or the placeholder); null when none.
    QImage imageData() const;
    QImage effectedData() const;
    bool hasImageData() const;
    bool hasOriginalImageData() const;
    bool canDrawOriginalImage() const;
    // The page's still bitmap is kept at a size another draw box no longer wants, or is being
    // made again for the new one (the old bitmap stays drawable meanwhile).
    bool keptBitmapIsStale() const;
    bool isRemakingKeptBitmap() const { return m_isRemakingKept.load(); }
    // The size the kept still bitmap was made for; empty when none is kept.
    QSize keptBitmapSize() const;
    // The page's bitmap at the file's own size, as imageData() answers it (effects applied), for
    // saving, copying or dragging the page: the kept bitmap when it is the file's size, else decoded
    // for the caller and not kept (a still file from fileBytes, which may be empty, a GIF, PNG or
    // WebP from its decoder). The kept bitmap when the file no longer decodes to that size.
    QImage fullSizeImageData(const std::function<QByteArray()>& fileBytes);
    bool shouldMakeQuickLoadImage() const;
    // Stores what decoding produced: image type, bitmap and/or PDF page and/or animation source.
    void setDecodedImage(int imageType, const QImage& image);
    void setDecodedPdfPage(int imageType, const std::shared_ptr<pdfPageRef>& page);
    void setAnimationSource(int imageType, const std::shared_ptr<imageSource>& source, int totalFrame);
    void setEffectedData(const QImage& image, bool isUsingEffects);
    std::shared_ptr<imageSource> animationSource() const;

    // ---- sizes and ratio ----
    QSizeF originalImageSize() const;
    void updateOriginalImageSize();
    // Stores a pixel size measured elsewhere (a thumbnail pass that decoded the file).
    void setOriginalImageSize(const QSizeF& size);
    QSizeF getOriginalImageSizeOnlyImageData(bool includeEffectedData) const;
    void makeOriginalImageSizeByImageData();
    QSizeF imageSize() const override;
    QSizeF displayedImageSize() const;
    QSizeF autoTrimmedSize() const;
    QSizeF getAutoTrimmedSizeFrom(const QSizeF& size) const;
    float ratio() const;

    // ---- auto trim and viewer settings ----
    // One consistent copy of the viewer settings this page reads (defaults without a viewer).
    viewerItemSettings::values currentSettings() const { return settings(); }
    int trimmingMargin() const;
    double autoTrimTolerance() const;
    void makeAutoTrim();
    edgeInsets autoTrim() const;
    void setAutoTrim(const edgeInsets& insets);

    // ---- rotation and flip ----
    void setTransformation(int code);
    void resetTransformation();
    void rotateClockwise();
    void rotateCounterClockwise();
    void rotateReversal();
    void flipAxis(int axis);
    void rotateToDirection(int direction);
    bool isRotateRightAngle() const;
    static int convertPDFBaseRotation(int step);

    // ---- effect queries (the viewer's per-page effects, read when asked) ----
    bool isAutoLevel() const;
    float autoLevelStrength() const;
    bool isSharpen() const;
    bool isUnsharpen() const;
    float coreSharpenBias() const;
    int unsharpenBias() const;
    bool isGrayscale() const;
    bool isColorize() const;
    bool isColorizeAffectToColor() const;
    bool isBlur() const;
    bool isInvertColor() const;
    QByteArray colorizeDarkestColor() const;
    QByteArray colorizeDarkColor() const;
    QByteArray colorizeLightColor() const;
    QByteArray colorizeLightestColor() const;
    bool needsEffects() const;

    // ---- file information and access ----
    // Refreshes rating, date and size; a changed size asks for the image again through this hook.
    bool updateInformation();
    void setRemakeImageDataHandler(const std::function<void(ReadItem*)>& handler);
    // Drops the thumbnail and answers YES when one exists and none is being made; else NO, kept.
    bool removeThumbnailImageData();
    bool startAccess();
    void prepareRemove();

    // ---- FTP transfers (ReadItemFtp.cpp) ----
    // The slots of outstanding downloads, one per make type group.
    enum ftpRequestSlot : int { requestImageSlot = 0, requestThumbSlot = 1, requestSaveSlot = 2 };
    // The FTP client and the queue that delivered bytes are handed to; both held weakly.
    void setFtpContext(
        const std::weak_ptr<ftpManager>& client, const std::weak_ptr<platform::DispatchQueue>& workingQueue);
    // Queues a download into memory for make type 0 (image), 1 (thumbnail), 2 or 3 (own bytes);
    // nothing when that slot's request is still outstanding. False when no request can be made.
    bool makeDataFromFtpFolderServerWithMakeType(int makeType);
    // The outstanding download of a slot; null when none.
    std::shared_ptr<requestFtp> requestImage() const { return ftpRequest(requestImageSlot); }
    std::shared_ptr<requestFtp> requestThumb() const { return ftpRequest(requestThumbSlot); }
    std::shared_ptr<requestFtp> requestSave() const { return ftpRequest(requestSaveSlot); }
    std::shared_ptr<requestFtp> ftpRequest(int slot) const;
    // Whether the slot waits for a download (also while it is still being queued).
    bool hasOutstandingFtpRequest(int slot) const;
    // Cancels the slot's download; its late result is dropped. True when one was outstanding.
    bool cancelFtpRequest(int slot);
    // A finished download into memory: success NO, or no bytes, count as nothing delivered.
    void didFinishDownload(const ftpRequestRelay* relay, const ftpDownloadData& data, int dataType, bool success);
    // The file's own bytes, for saving and the pasteboard, downloaded from the server: handler joins
    // the requests waiting for them and hears finished YES with status complete when bytes arrived
    // (originalFileData), stopped when none. Every request waiting when the bytes arrive is answered
    // once, and one download serves them all; bytes already kept answer at once.
    void getOriginalFileDataFromFTP(const completionHandler& handler);
    // The same with the bytes themselves (empty when none); a null handler only starts the download.
    using originalDataHandler = std::function<void(const QByteArray& bytes)>;
    void requestOriginalFileDataFromFTP(const originalDataHandler& handler);
    // Where the own bytes arrive (from the read source for archive entries, from the download for
    // server files): kept (up to maxKeptOriginalFileBytes) until the page's image is next released,
    // and handed to every waiting request, on the main thread.
    void processOriginalDataHandlerWithData(const QByteArray& bytes);
    QByteArray originalFileData() const;
    // How many requests wait for the own bytes.
    int pendingOriginalDataRequests() const;
    // The most own bytes a page keeps after handing them out.
    static constexpr qint64 maxKeptOriginalFileBytes = qint64(512) << 20;
    // Cancels the image download, and ends the decode waiting for it as stopped.
    void stopFtpImageDownload();

    // ---- decoding (ReadItemDecoding.cpp) ----
    // The largest file a folder page reads; a larger one is broken without being read.
    static constexpr qint64 maxImageFileBytes = qint64(1) << 30;
    // Installs handler (when given) in the image slot, then decodes. A handler that was still
    // waiting in the slot is told it was stopped, so every handler hears one final status.
    void makeImageDataWithReplace(bool replace, const completionHandler& handler);
    void makeImageDataWithReplace(bool replace);
    void checkEffectedDataWithCompletionHandler(const completionHandler& handler);
    void checkEffectedData();
    void setAbortMakingImageData(bool abort);
    void setAbortMakingEffectedData(bool abort);
    // Stores a changed flag; YES also drops the thumbnail and cancels an outstanding thumbnail download
    // (unless image data is being made at that moment).
    void setAbortMakingThumbImageData(bool abort);
    bool canContinueMakingEffectedData();
    // Bytes delivered for decoding; a null array means none could be had.
    void processImageData(const QByteArray& bytes);
    void processImageDataFromPdfPage(const std::shared_ptr<pdfPageRef>& page);
    bool canMakeImageDataWithoutReplace() const;
    bool isStopWhileMakeImageDataWithType(int makeType) const;
    int detectImageType() const;
    std::shared_ptr<pdfDocumentRef> pdfDocument() const;

    void updateMakeImageDataCompletionHandler();
    void completeMakeImageDataCompletionHandler();
    void stopMakeImageDataCompletionHandler();
    void updateMakeEffectedDataCompletionHandler();
    void completeMakeEffectedDataCompletionHandler();
    void stopMakeEffectedDataCompletionHandler();
    bool continueMakeImageDataCompletionHandlerWithStatus(int status);
    bool continueMakeEffectedDataCompletionHandlerWithStatus(int status);

    void removeOnlyImageData();
    void removeOnlyImageDataWithRemoveSize();
    void removeImages();
    void removeEffectedData();

    // ---- thumbnails (ReadItemThumbnails.cpp) ----
    // Makes the thumbnail when the page has none, on the calling thread (FTP pages: when the bytes
    // arrive). YES when this call stored a thumbnail, real or broken, for the page as it still is;
    // NO when there was one already, the work was stopped, its bytes come later, or the page's
    // file changed meanwhile (the result was thrown away).
    bool makeThumbImageData();
    // Thumbnail from file bytes (null: none could be had), and from a PDF page (null: none).
    void processThumbImageFromData(const QByteArray& bytes);
    void processThumbImageFromPdfPage(const std::shared_ptr<pdfPageRef>& page);
    void finishThumbImage(bool broken);
    // Drops the thumbnail.
    void removeThumbImage();
    // The thumbnail of a page that cannot be read: the broken page at 366 × 512.
    static QSizeF brokenThumbnailSize();

    // TIFF files the decoders refuse may wrap a JFIF JPEG; these find it without reading past the end.
    static std::shared_ptr<imageSource> newTIFFImageSourceWithData(const QByteArray& data);
    // The decoder of a still file's bytes, by its path's type (a TIFF the toolkit cannot read gets
    // the rescue decoder); null when there is none.
    static std::shared_ptr<imageSource> stillImageSource(const QByteArray& bytes, const QString& path);
    static QByteArray extractJPEGDataFromTIFFWrapper(const QByteArray& data, bool isBigEndian);
    static std::optional<quint32> valueForBytesAt(
        const QByteArray& data, qsizetype offset, bool isBigEndian, int count);
    static QString stringForBytesAt(const QByteArray& data, qsizetype offset, int count);

private:
    ReadItem();
    void initReadItem(viewerControllerInterface* viewer);
    void setCategoryAndWriterWithPath(const QString& path);
    viewerItemSettings::values settings() const;
    QVariant effectValue(const QString& key) const;
    void applyTransformationTable(const int (&table)[8]);
    // Decoding steps.
    bool processPlainImageData(const QByteArray& bytes, bool isAnimation);
    bool processWebpImageData(const QByteArray& bytes);
    bool processAnimationImageData(const QByteArray& bytes, int type);
    bool processPDFImageFromData(const QByteArray& bytes);
    std::shared_ptr<pdfDocumentRef> newPDFDocumentFromData(const QByteArray& bytes, int makeType);
    // Thumbnail steps.
    void makeThumbImageDataFromFileData();
    QImage makeThumbnailFromImageOrData(const QImage& still, const QByteArray& bytes);
    // Stores image (null drops) when the thumbnail generation is still the one the work began with.
    bool storeThumbnailIfCurrent(const QImage& image);
    // Drops the thumbnail and starts a new generation.
    void dropThumbnail();
    void commonProcessImageDataFromPdfPage(const std::shared_ptr<pdfPageRef>& page);
    void makeMetaDataFromCGImageSource(imageSource* source);
    // Swaps image in for the page's bitmap; fullSize is the pixel size it stands for when it was
    // decoded smaller than the file (empty: image is the file's own size), madeFor the kept size it
    // was made for (empty: its own size).
    // forScreen: made for the screen's box (m_keptForScreen).
    void storeDecodedBitmap(const QImage& image, bool isAnimation, const QSize& fullSize = QSize(),
        const QSize& madeFor = QSize(), bool forScreen = false);
    // The size a still bitmap of storedSize is kept at for the page view's current draw box.
    QSize wantedKeptSize(const QSize& storedSize) const;
    // Sets the page's bitmap with what it was kept as (as storeDecodedBitmap says), and answers the
    // bitmap it replaces. Called under the item's lock.
    QImage replaceBitmapLocked(
        const QImage& image, const QSize& fullSize = QSize(), const QSize& madeFor = QSize(), bool forScreen = false);
    // wantedKeptSize for the draw box draw.
    QSize keptSizeFor(const QSize& storedSize, const pageDrawBox& draw) const;
    // The still image at index 0 of source (storedSize as stored) for the kept size kept, which says on
    // return what it was made for. Asked while the draw box is the screen's, the decoder's reduced
    // image is returned as it is (forScreen), or brought to the page area's kept size when the page
    // area was laid out during the decode; later, with the page area's box, such a bitmap is brought
    // down instead of decoding again. Either way the pixels are resampled once, as a page decoded for
    // the page area is.
    QImage keptImageFrom(imageSource& source, const QSize& storedSize, QSize& kept, bool& forScreen) const;
    // Brings a bitmap made for the screen's box down to the page area's kept size, from the bitmap
    // alone: the page's bytes are not read again. False when there is no such bitmap or it does not
    // cover the size now wanted (the page is then made the usual way).
    bool reduceScreenMadeBitmap();
    QByteArray readWholeFile() const;
    void finalizeMakingImageData();
    void finalizeAbortedImageData();
    void finishAbortedEffectedData();
    // The image-effects step; it makes no effects bitmap until effects exist.
    // spare: the page's previous effected bitmap, drawn over when the new one has its size.
    QImage newEffectsBitmap(QImage spare = QImage());
    // Animation steps.
    std::shared_ptr<platform::Clock> animationClock() const;
    void cancelAnimationStep();
    void scheduleAnimationStep();
    bool hasFinishedPlaying() const;
    void clearProgressUpdateSoon();
    void installCompletionHandler(int category, const completionHandler& handler);
    bool continueMakeCompletionHandler(int category, int status);
    void abortCompletionHandlerWithCategory(int category);

    // Guarded by the page's lock.
    QString m_fullPath;
    QString m_enclosingPath;
    QString m_rates;
    QDateTime m_modificationDate;
    QString m_category;
    QString m_writer;
    qint64 m_fileSize = 0;
    QVariantMap m_archiveDict;
    std::shared_ptr<ftpServer> m_sourceFtpServer;
    edgeInsets m_autoTrim;
    QSizeF m_originalImageSize;
    QImage m_imageData;
    // The file's pixel size when m_imageData was decoded smaller than it; empty when it is full size.
    QSize m_keptFullSize;
    // The kept size m_imageData was made for: a draw box that wants another makes it stale.
    QSize m_keptMadeFor;
    // m_imageData is the decoder's reduced image, made for the screen's box before the page area was
    // laid out: it covers m_keptMadeFor and is brought down to the page area's size, not decoded again.
    bool m_keptForScreen = false;
    QImage m_effectedData;
    std::shared_ptr<const compressedImage> m_thumbnail;
    std::shared_ptr<pdfDocumentRef> m_pdfDocument;
    std::shared_ptr<pdfPageRef> m_pdfPageData;
    std::shared_ptr<webpImage> m_webpImageData;
    std::shared_ptr<imageSource> m_animationSource;
    imageProperties m_metaData;
    completionHandler m_makeImageDataCompletionHandler;
    completionHandler m_makeEffectedDataCompletionHandler;
    QList<originalDataHandler> m_originalDataHandlers;
    std::function<void(ReadItem*)> m_remakeImageDataHandler;
    std::weak_ptr<viewerItemSettings> m_settings;
    QPointer<QObject> m_viewer;
    std::weak_ptr<ReadItemDelegate> m_delegate;
    std::shared_ptr<platform::Clock> m_animationClock;
    platform::Clock::TimerId m_animationStep = 0; // the scheduled doAnimationGif, 0 when none
    std::weak_ptr<ftpManager> m_ftpClient;
    std::weak_ptr<platform::DispatchQueue> m_ftpWorkingQueue;
    std::weak_ptr<requestFtp> m_ftpRequests[3];
    std::shared_ptr<ftpRequestRelay> m_ftpRelays[3];
    QByteArray m_originalFileData;
    bool m_hasMetaData = false;
    bool m_pdfRotationApplied = false;

    // Set once by the initialiser, read-only afterwards.
    int m_type = readItemKindFolderFile;
    qint64 m_indexNumber = 0;
    bool m_isFolder = false;

    std::atomic<int> m_imageType { readItemStillImage };
    std::atomic<int> m_thumbType { readItemThumbArchiveEntry };
    std::atomic<int> m_transformation { transformationAsStored };
    std::atomic<int> m_transformationByMetadata { transformationAsStored };
    std::atomic<int> m_blackPoint { 0 };
    std::atomic<int> m_whitePoint { 255 };
    std::atomic<qint64> m_currentFrame { 0 };
    std::atomic<qint64> m_totalFrame { 0 };
    std::atomic<int> m_loopCount { 0 };
    std::atomic<float> m_frameDuration { -1 };
    std::atomic<bool> m_isBookmarked { false };
    std::atomic<bool> m_isCached { false };
    std::atomic<bool> m_thumbnailWasBroken { false };
    std::atomic<bool> m_isUsingEffects { false };
    std::atomic<bool> m_shouldToggleEffectsInPDF { false };
    std::atomic<bool> m_isProgressRemoveImageData { false };
    // The running decode makes the still bitmap again for a new draw box; the old one stays meanwhile.
    std::atomic<bool> m_isRemakingKept { false };
    std::atomic<bool> m_isProgressUpdate { false };
    std::atomic<bool> m_isMakingImageData { false };
    std::atomic<bool> m_abortMakingImageData { false };
    std::atomic<bool> m_isMakingThumbImageData { false };
    std::atomic<quint64> m_thumbnailGeneration { 0 };
    // The generation the running thumbnail work began with.
    std::atomic<quint64> m_thumbWorkGeneration { 0 };
    // Set when the running work stored its result for the generation it began with.
    std::atomic<bool> m_thumbStoredCurrent { false };
    std::atomic<bool> m_abortMakingThumbImageData { false };
    std::atomic<bool> m_isMakingEffectedData { false };
    std::atomic<bool> m_abortMakingEffectedData { false };
    // Held while the effects bitmap is made: an effects work, a decode's end and an animation step
    // can all make it on different threads, and one run must not clear or finish another's result.
    std::recursive_mutex m_effectsMaking;
    // A page plays only once started: until then it counts as paused.
    std::atomic<bool> m_isPaused { true };
    std::atomic<bool> m_wasPaused { false };
    // The file asked for one play: every frame once, ending on the last.
    std::atomic<bool> m_playsOnce { false };
};
