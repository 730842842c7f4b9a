#pragma once

#include "document/makeImageDataWork.h"
#include "document/makeReadSourceOperation.h"
#include "document/readItemSource.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/Lockable.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class FileListItem;
class ReadItem;
class documentViewerInterface;
class makeThumbnailer;
class requestMakeImageData;
namespace platform {
class Clock;
class Coalescer;
class DispatchQueue;
class OperationQueue;
} // namespace platform

// Kinds of a queued file event, applied in the order rename, add, modify, remove. A check is
// turned into one of the others (or dropped) when its batch reads the disk.
enum readItemFileEventCategory : int {
    fileEventAdd = 1,
    fileEventModify = 2,
    fileEventRemove = 3,
    fileEventRename = 4,
    fileEventCheck = 5,
};

// One queued file event.
struct readItemFileEvent {
    std::shared_ptr<readItemSource> source; // the reporting source
    QString path; // the old path of a rename
    QString destPath; // renames only
    int category = fileEventCheck;
    int location = eventLocationSource;
};

// A file event as it waits for its batch. A burst of events (a folder of thousands of pages
// deleted) waits whole, so a record holds little: the reporting source's folder as it was then,
// shared with the source, and the rest of the paths in UTF-8, as the disk spells them, short
// enough to need no allocation of their own. The batch reads them back off the main thread.
struct readItemQueuedFileEvent {
    explicit readItemQueuedFileEvent(const readItemFileEvent& event);
    readItemFileEvent event() const;

    std::shared_ptr<readItemSource> source;
    QString base;
    // The path, and for a rename a NUL and the destination; each after "base/" when flagged.
    std::string names;
    qint8 category;
    qint8 location;
    bool pathUnderBase;
    bool destUnderBase;
};

// What a batch read from the disk before it is applied.
struct readItemFileEventFacts {
    QHash<QString, bool> exists;
    QHash<QString, bool> isDirectory;
    // Entries below the folders the batch adds (deep, hidden ones skipped).
    QHash<QString, QStringList> listings;
    // Size, date and rating of the images the batch adds and of the sources it refreshes.
    QHash<QString, readItemFileFacts> fileFacts;
    // Pages whose file was found changed (their information is already refreshed).
    QSet<const ReadItem*> changedPages;
    // Books gone for good: their folder is still there, on the device noted at opening.
    QSet<QString> vanished;
    // The pages at or below each path the batch removes from a source (looked up off the main thread).
    QHash<QString, QList<std::shared_ptr<ReadItem>>> pagesUnder;

    bool pathExists(const QString& path) const { return exists.value(path, false); }
    bool pathIsDirectory(const QString& path) const { return isDirectory.value(path, false); }
};

// What applying one kind of a batch gives: 0 nothing changed, 1 pages or sources changed, 2 the
// current page's source went and page was chosen instead, 3 no page is left (next and previous:
// the neighbouring books of the source that went, invalid when none).
struct readItemFileEventResult {
    int status = 0;
    std::shared_ptr<ReadItem> page;
    bool hasNeighbours = false;
    QVariant next;
    QVariant previous;
};

// Loading status of a group, handed to the viewer when loading ends.
enum readItemSourceGroupStatus : int {
    loadingStatusLoading = -1,
    loadingStatusReady = 0,
    loadingStatusFailed = 1, // nothing to show, failure, or a refused archive password
    loadingStatusAborted = 2,
    loadingStatusNetworkFailure = 5,
};

// What internal-index lookup answers: the index inside the source and the source, or, beyond the
// last page, only the index past the end (source null).
struct readItemInternalIndex {
    qint64 internalIndex = 0;
    std::shared_ptr<readItemSource> source;
};

// The book as the page rules see it: the viewer state of the request, the last page, and each
// page's width-to-height ratio.
struct pageModelBook {
    pageViewerSnapshot viewer;
    qint64 lastIndex = -1;
    std::function<float(qint64)> ratioAt;
};

// What deciding a request gives: the pages to show, a refused move's loop position, or nothing.
struct pageOutcome {
    bool proceed = false; // the viewer is updated with index and spread
    bool callsViewer = true; // NO for the strip's scroll events
    qint64 index = 0;
    bool spread = false;
    int loopPosition = 0; // 1 refused at the first page, 2 at the last page
};

// The document one viewer shows: the opened locations, the sources made from them one at a time,
// and one page-index space over all their pages. Owned by the viewer, which it holds weakly and
// calls on the main thread only. The source list and the pending count change under the group's
// lock; lookups work on a copy taken under it.
class readItemSourceGroup : public readItemSourceGroupInterface,
                            public readItemSourceDelegate,
                            public readItemSourceOperationDelegate,
                            public makeImageDataReadGroup,
                            public platform::Lockable,
                            public std::enable_shared_from_this<readItemSourceGroup> {
public:
    // The most sources a chain of nested files may hold; deeper nested files are refused.
    static constexpr int maxEnclosingDepth = 4;
    // The shortest time between two address-box texts sent to the viewer.
    static constexpr qint64 messageIntervalMs = 30;

    static std::shared_ptr<readItemSourceGroup> initWithUrls(const QList<QUrl>& urls, documentViewerInterface* viewer);
    static std::shared_ptr<readItemSourceGroup> initWithPaths(
        const QStringList& paths, documentViewerInterface* viewer);
    static std::shared_ptr<readItemSourceGroup> initWithFtpItems(
        const QList<std::shared_ptr<FileListItem>>& items, documentViewerInterface* viewer);
    ~readItemSourceGroup() override;
    readItemSourceGroup(const readItemSourceGroup&) = delete;
    readItemSourceGroup& operator=(const readItemSourceGroup&) = delete;

    // ---- opening and ending ----
    // 0 local paths, 1 FTP items; the result arrives later through the viewer.
    void makeSourceGroupWithEvent(int openEvent) override;
    void setMakesFirstPageWhenListed(bool value) override;
    bool reportFinishedListingNow() override;
    static QStringList getSourcePathsFromUrls(const QList<QUrl>& urls, bool openSubFolders);
    static QStringList getSourcePathsFromPaths(const QStringList& paths, bool openSubFolders);
    static QList<std::shared_ptr<FileListItem>> getSourceItemsFromFtpItems(
        const QList<std::shared_ptr<FileListItem>>& items, bool openSubFolders);
    // Index of the first entry that path lies under (equal, or inside it), or -1.
    static qint64 containsPath(const QString& path, const QStringList& paths);
    static qint64 containsServerAddress(const QString& address, const QList<std::shared_ptr<FileListItem>>& servers);
    static void deletePathWithEnclosingPath(const QString& enclosingPath, QStringList& paths);
    static void deleteServerWithEnclosingFtpPath(
        const QString& enclosingPath, QList<std::shared_ptr<FileListItem>>& servers);
    // Whether path is one of base's paths: equal, or below it component-wise.
    static bool pathLiesUnder(const QString& path, const QString& base);

    void setAbort(bool abort) override;
    bool abort() const override { return m_abort.load(); }
    void abortEntireLoadingProcess();
    void releaseItemSourceGroup();
    // Ends the thumbnail maker: its queue is cancelled and nothing waits for running work.
    void releaseThumbnailer();
    void prepareRemove() override;
    void cancelMakingQueue();
    void removeArchivers();
    void removeFilePresenters();
    void removeTemporaryFiles();
    static void removeTemporaryFileInItemSourceGroup(const QList<std::shared_ptr<readItemSource>>& sources);
    void finishMakeSourceGroup(int status);

    // ---- state ----
    QStringList sourcePaths() const { return m_sourcePaths; }
    QVariantList sources() const override;
    QList<std::shared_ptr<readItemSource>> readSources() const;
    QList<std::shared_ptr<readItemSourceInterface>> sourceGroup() const override;
    bool hasSourceGroup() const;
    qint64 sourcesCount() const;
    // The queue the sources are made on; null before loading starts.
    std::shared_ptr<platform::OperationQueue> makingQueue() const;
    bool isProgressLoading() const override { return m_isProgressLoading.load(); }
    void setIsProgressLoading(bool loading);
    bool isProgressAbort() const { return m_isProgressAbort.load(); }
    void setIsProgressAbort(bool value) override { m_isProgressAbort.store(value); }
    int loadingStatus() const override { return m_loadingStatus.load(); }
    // Why the last source that failed could not be opened (an archive's reason), for the viewer to
    // show under its loading-failed text; null when none was given.
    QString loadingFailureReason() const;
    QString loadingFailureTitle() const override;
    void setLoadingStatus(int status) { m_loadingStatus.store(status); }
    qint64 numberOfItemSources() const override;
    qint64 currentIndex() const override { return m_currentIndex.load(); }
    void setCurrentIndex(qint64 index) override { m_currentIndex.store(index); }
    qint64 sortOrder() const override { return m_sortOrder.load(); }
    void setSortOrder(qint64 order) override { m_sortOrder.store(order); }
    bool isProgressSetViewer() const override { return m_isProgressSetViewer.load(); }
    void setIsProgressSetViewer(bool value);
    void checkIsProgressSetViewerForEnableIndicator();
    void toggleImageLoadingAtViewer(bool show);
    void updateStatusOfInitialLoadingCompletionAtViewer();

    // ---- readItemSourceOperationDelegate (any thread) ----
    void changeProgressIndicatorType(int type) override;
    void updateProgressIndicator(double percentage) override;
    void displayMessage(const QString& message) override;
    int progressIndicatorType() const override;
    void didCompleteMake(const std::shared_ptr<readItemSource>& source, int status) override;
    void addInnerFile(
        const QString& path, const std::shared_ptr<readItemSource>& enclosingSource, bool isFileEvent) override;
    void addInnerFileAtFileEvent(const QString& path, const std::shared_ptr<readItemSource>& enclosingSource);
    void addInnerFtpPath(const QString& path, quint64 size, const QDateTime& date,
        const std::shared_ptr<readItemSource>& enclosingSource) override;
    void reloadViewer() override;

    // ---- file events (readItemSourceGroupFileEvents.cpp; main thread) ----
    // Each queues an event and pushes the batch back by 0.1 s.
    void checkFileAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location) override;
    void addAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location) override;
    void modifyAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location) override;
    void removeAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location) override;
    void renameAtOldPath(const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source,
        int location) override;
    // Applied at once: every open source at or below oldPath follows to newPath.
    void renameItemSourceFromOldPath(
        const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source) override;
    // Takes the queued events as one batch: their file facts are read on the working queue, then
    // the batch is applied here on the main thread. Later events form the next batch.
    void startProcessEventItems();
    bool isProcessEventItems() const { return m_isProcessEventItems; }
    qint64 queuedEventCount() const { return m_processItems.size(); }
    // The clock of the group's waits: the file events' 0.1 s batch and the effects re-make's
    // indicator grace (tests step it by hand).
    void setTimerClock(std::shared_ptr<platform::Clock> clock);
    // Applies one kind of the batch's events.
    readItemFileEventResult processEventItems(
        const QList<readItemFileEvent>& events, int category, const readItemFileEventFacts& facts);
    // YES when another open source lies in source.
    bool isEnclosingSource(const std::shared_ptr<readItemSource>& source) const;

    // ---- the page-index space (readItemSourceGroupLookups.cpp) ----
    qint64 numberOfItems() const override;
    qint64 lastIndex() const override;
    // Null when there are no sources.
    std::optional<readItemInternalIndex> getItemSourceWithInternalIndex(qint64 index) const;
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const override;
    std::shared_ptr<readItemSource> readSourceAtIndex(qint64 index) const;
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override;
    qint64 indexOfItem(const ReadItem* item) const override;
    qint64 indexOfPath(const QString& path) const override;
    std::shared_ptr<ReadItem> itemOfPath(const QString& path) const;
    std::shared_ptr<ReadItem> itemHasImageUID(const QString& imageUID) const;
    bool isDisplayedIndex(qint64 index) const;
    QList<qint64> currentDisplayedIndexes() const;
    bool sourceGroupHasPath(const QString& path) const override;
    bool isExistItemSourceAtPath(const QString& path) const override;
    bool reorderFiles();
    void makeEnclosingFileList();
    std::shared_ptr<readItemSource> currentReadSource() const;
    std::shared_ptr<readItemSourceInterface> currentItemSource() const override;

    // ---- page model ----
    // The single entry for page requests; runs on the main thread (other threads hop there).
    void prepareViewer(qint64 index, int event, int transition, int direction) override;
    void updateViewerWithEvent(int event) override;
    void updateViewerWithEventWithIndexWithDirection(int event, qint64 index, int direction) override;
    // Starts a request under the group's lock: bumps the generation and asks the scheduler.
    void makeInitialData(qint64 index, int event, int transition, int direction, const pageViewerSnapshot& viewer);
    // The page rules, pure: the spread rule, the move tests and the decision of a request.
    static bool canDisplaySpreadAtIndex(qint64 index, int compareWith, const pageModelBook& book);
    static bool canDisplaySpreadForSetting(qint64 index, const pageModelBook& book);
    static bool canMovePreviousEventFromIndex(
        qint64 index, qint64* toIndex, bool* isFirstPage, bool* willDisplaySpread, const pageModelBook& book);
    static bool canMoveNextEventFromIndex(
        qint64 index, qint64* toIndex, bool* isLastPage, bool* willDisplaySpread, const pageModelBook& book);
    static pageOutcome determineStatus(
        qint64 index, int event, bool wasSpreadWhileQuickLoad, const pageModelBook& book);
    // YES when the request was shown at once from quick-load images.
    bool checkQuickLoadAtInitialDataIndex(const imageDataRequest& request);
    void didFinishInitialData(const imageDataRequest& request, bool wasStop) override;
    // Asks the viewer to go to index with event 0 and its own transition; main thread, later.
    void updateViewerWithIndexNumber(qint64 index);
    // Refresh after the page list changed: the new index of lastItem, or readItemNotFound.
    qint64 resetPageViewWithLastItem(const std::shared_ptr<ReadItem>& lastItem,
        const QList<std::shared_ptr<ReadItem>>& otherItems, qint64 lastIndex, bool forceReloadView) override;
    void resetFlowView() override;
    qint64 workingIndex() const override { return m_workingIndex.load(); }
    qint64 saveCurrentIndex() const { return m_saveCurrentIndex.load(); }
    int currentEvent() const override { return m_currentEvent.load(); }
    void setCurrentEvent(int event) override { m_currentEvent.store(event); }
    bool wasSpreadWhileQuickLoad() const override { return m_wasSpreadWhileQuickLoad.load(); }
    void setWasSpreadWhileQuickLoad(bool value) { m_wasSpreadWhileQuickLoad.store(value); }
    // The generation of the latest page request.
    quint64 pageRequestGeneration() const;
    // The viewer state as last copied on the main thread (what workers decide with).
    pageViewerSnapshot viewerSnapshot() const;
    // Main thread only: copies the viewer state now and keeps it as the latest.
    pageViewerSnapshot takeViewerSnapshot();

    // ---- image-data pipeline (group side) ----
    void initializeRequestImageData();
    std::shared_ptr<requestMakeImageData> requestImageData() const;
    // Starts making page 0 on its own (on the loading worker, when the listing is complete).
    void makeFirstPage();
    // makeFirstPage the first time it is called with both the listing ended and the page wanted.
    void makeFirstPageOnceWanted();
    void makePreloadData(qint64 index, int event) override;
    void makeImageDataAtItem(const std::shared_ptr<ReadItem>& item) override;
    void releaseFlowImageDataAtItem(const std::shared_ptr<ReadItem>& item) override;
    void didFinishFlowViewImageAtItem(const std::shared_ptr<ReadItem>& item) override;
    // Releases a page no cell holds unless the latest preload window, the current or the working page
    // keeps it; nothing before the first preload request.
    void releasePageOutsidePreloadWindow(const std::shared_ptr<ReadItem>& item);
    void removePreloadData(qint64 index) override;
    void UpdateEffectedData() override;
    void remakeKeptPages() override;
    void didFinishEffectedData() override;
    bool isProgressUpdateEffectedData() const override { return m_isProgressUpdateEffectedData.load(); }
    void setIsProgressUpdateEffectedData(bool value);

    // ---- thumbnails ----
    // The thumbnail maker; null before loading ends ready and after teardown.
    std::shared_ptr<makeThumbnailer> thumbnailer() const;
    void makeThumbnailAtItem(const std::shared_ptr<ReadItem>& item) override;
    // After every viewer update: the maker re-checks which thumbnails quick loading needs.
    void checkMakeThumbnails();
    // Every page's thumbnail goes (removeThumbnail), between page requests.
    void removeAllThumbnails() override;
    // A page making its thumbnail is told to stop; otherwise its thumbnail is removed. YES when removed.
    bool removeThumbnail(qint64 index);
    // A page's file changed: its thumbnail is made again, when the maker exists.
    void remakeThumbnailAtIndex(qint64 index);

    // ---- page operations ----
    // The current page's source (currentItemSource), its path, the current page's index in it
    // (readItemNotFound without a current page) and the current page's path.
    QString currentItemSourcePath() const override;
    qint64 currentItemSourceIndex() const;
    QString currentItemPath() const override;
    // NO for FTP sources and for sources nested in one.
    bool currentItemSourceIsLocalSource() const;
    // What the reading history stores: a nested source counts in group indexes and pages.
    qint64 currentIndexForHistory() const override;
    qint64 totalPageNumberForHistory() const override;
    // The path the set-as-icon feature would change; null for FTP sources and those nested in one.
    QString currentItemSourceIconTargetPath() const;
    bool hasCustomIconAtIconTargetPath() const;
    // The nearest source with pages after (0) or before (1) the current one, wrapping; null with
    // fewer than two sources or when the walk comes back to the current source.
    std::shared_ptr<readItemSource> getItemSourceAtPosition(int position) const;
    std::shared_ptr<readItemSource> nextItemSource() const;
    std::shared_ptr<readItemSource> prevoiousItemSource() const;
    qint64 firstIndexAtNextItemSource() const;
    // The current source's first page, or the previous source's when that page is on screen.
    qint64 firstIndexAtPreviousItemSource() const;
    // A copy of the viewer's per-page effects.
    QVariantMap effects() const;

    // Group indexes of the bookmarked pages; absent while no source has bookmarks.
    std::optional<platform::IndexSet> bookmarkedIndexes() const;
    void restoreBookmarkedItems(const QVariantList& records, const QString& sourcePath) override;
    // YES when a source (or, for a nested one, its outermost source) has sourcePath as its path.
    bool restoreBookmarkedItemsAtSourcePath(const QVariantList& records, const QString& sourcePath);
    void renewBookmarkedIndexes() override;

    // Rotation and flipping; YES when a page exists (single) or at least one changed (batch).
    // Batch options: 0 indexes 1, 3, 5 …; 1 indexes 0, 2, 4 …; 2 every page; others nothing.
    bool doRotateClockwiseImageAtIndex(qint64 index) override;
    bool doRotateCounterClockwiseImageAtIndex(qint64 index) override;
    bool doFlipImageAtIndex(qint64 index, int axis) override;
    bool doRotateFilesWithDirection(int direction, qint32 option) override;
    bool doFlipFilesWithAxis(int axis, qint32 option) override;
    bool resetTransformationAtIndex(qint64 index) override;
    // The indexes of the pages that were reset.
    platform::IndexSet resetTransformationAll() override;

    // A new order re-sorts keeping the current page; then the current page is requested again
    // with event 1 (unless the order is the same and no reload is forced).
    void changeSortOrder(qint64 order, bool forceReload) override;
    qint64 reorderFilesWithKeyIndex(qint64 index) override;
    // The page's new index; when it is gone, 0 with pages, else readItemNotFound.
    qint64 reorderFilesWithKeyItem(const std::shared_ptr<ReadItem>& item);

    // Runs makeEnclosingFileList on the working queue.
    void makeEnclosingFileListOnWorkingQueue();
    qint64 enclosingFileItemsCount() const override;
    // The neighbouring file of the current source in its folder; none asks the list to be re-made.
    QVariant previousItem() const override;
    QVariant nextItem() const override;

    // YES when no page from 0 to index (or the last page) has a zero image size.
    bool itemsHaveImageSizeUntilIndex(qint64 index) const;

private:
    readItemSourceGroup() = default;
    void adoptViewer(documentViewerInterface* viewer);
    // Runs fn with the viewer on the main thread later, when the group and the viewer still exist.
    void postToViewer(std::function<void(documentViewerInterface*)> fn);
    // The end of one listing, told to the viewer once: by the report posted to the main thread, or
    // earlier by reportFinishedListingNow, whichever comes first.
    struct listingReport {
        std::atomic<bool> given { false };
        int status = 0;
    };
    void giveListingReport(
        const listingReport& report, const QPointer<QObject>& viewerObject, documentViewerInterface* viewer);
    void ensureQueues();
    void queueOperation(const std::shared_ptr<makeReadSourceOperation>& operation);
    bool doAddInnerFile(const QString& path, const std::shared_ptr<readItemSource>& enclosingSource, bool isFileEvent);
    int decideResult(const std::shared_ptr<readItemSource>& source, int status) const;
    // Whether an entry the group was opened with stands for path (an image entry for its folder).
    bool isOpeningEntryAtPath(const QString& path) const;

    // Set by the initialisers, read-only afterwards.
    QPointer<QObject> m_viewerObject;
    documentViewerInterface* m_viewer = nullptr;
    bool m_openSubFolders = true;
    QStringList m_sourcePaths;
    QList<std::shared_ptr<FileListItem>> m_sourceItems;

    // Guarded by the group's lock.
    QList<std::shared_ptr<readItemSource>> m_sourceGroup;
    bool m_hasSourceGroup = false;
    qint64 m_sourcesCount = 0;
    QString m_pendingMessage;
    QString m_loadingFailureReason;
    QString m_loadingFailureTitle;
    bool m_messagePosted = false;
    QElapsedTimer m_messageClock;
    std::shared_ptr<platform::OperationQueue> m_makingQueue;
    std::shared_ptr<platform::DispatchQueue> m_workingQueue;
    std::shared_ptr<makeThumbnailer> m_thumbnailer;

    std::atomic<bool> m_abort { false };
    std::atomic<bool> m_isProgressAbort { false };
    std::atomic<bool> m_isProgressLoading { false };
    std::atomic<bool> m_loadingReported { false };
    // The last listing's report while it may not have been given yet. Guarded by the group's lock.
    std::shared_ptr<listingReport> m_listingReport;
    std::atomic<bool> m_makesFirstPageWhenListed { false };
    // The listing ended with pages; and page 1 was asked of the scheduler (once per group).
    std::atomic<bool> m_listedWithPages { false };
    std::atomic<bool> m_firstPageAsked { false };
    std::atomic<bool> m_isProgressSetViewer { false };
    std::atomic<int> m_loadingStatus { loadingStatusLoading };
    std::atomic<int> m_progressIndicatorType { 0 };
    std::atomic<qint64> m_currentIndex { 0 };
    std::atomic<qint64> m_sortOrder { 0 };

    // ---- page model ----
    // Runs the outcome of a request on the main thread unless the group is gone, aborted or torn
    // down, or a newer request exists.
    void postForGeneration(quint64 generation, std::function<void(readItemSourceGroup&)> fn);
    void showOutcome(const pageOutcome& outcome, const imageDataRequest& request, bool finishesRequest);
    void updateViewerWithIndex(
        qint64 index, bool spread, int event, int transition, int direction, bool isQuickLoading);
    void finishRequestOnMainThread();
    // Decides a request under the group's lock and records the index it gives as current.
    pageOutcome decideRequest(const imageDataRequest& request, int event, bool isQuickLoading);
    void reloadViewerOnMainThread();
    // Teardown: stops the works and silences every later result.
    void stopPageModel();
    // Abort: stops the works and ends the request in progress on the main thread.
    void abortPageRequests();
    // Guarded by the group's lock; the indexes change together under it.
    quint64 m_pageRequestGeneration = 0;
    pageViewerSnapshot m_viewerSnapshot;
    std::shared_ptr<requestMakeImageData> m_requestImageData;
    // The pages the latest preload request keeps (its window and the pages then on screen).
    std::optional<QList<qint64>> m_preloadWindow;
    std::atomic<qint64> m_workingIndex { 0 };
    std::atomic<qint64> m_saveCurrentIndex { 0 };
    std::atomic<int> m_currentEvent { 0 };
    std::atomic<bool> m_wasSpreadWhileQuickLoad { false };
    std::atomic<bool> m_pageModelStopped { false };

    // ---- image-data pipeline (group side) ----
    std::atomic<bool> m_isProgressUpdateEffectedData { false };
    // The effects re-make's wait before it shows the loading indicator (main thread only).
    quint64 m_effectsIndicatorTimer = 0;
    std::shared_ptr<platform::Clock> timerClock() const;

    // ---- page operations ----
    qint64 firstIndexOfSource(const std::shared_ptr<readItemSource>& source) const;
    bool transformPageAtIndex(qint64 index, const std::function<void(ReadItem&)>& change);
    bool transformPagesWithOption(qint32 option, const std::function<void(ReadItem&)>& change);
    QVariant neighbourItem(bool next) const;
    // Abort and teardown act on the source whose list the group holds a use of, which need not be
    // the current page's source any more.
    void abortRegisteredEnclosingFileList();
    void giveUpRegisteredEnclosingFileList();
    // Guarded by the group's lock. The registered source is held strongly so that its use can
    // always be given up, even after the source left the list.
    std::shared_ptr<readItemSource> m_registeredItemSource;
    QString m_registeredFolderPath;
    bool m_enclosingListBusy = false;
    bool m_enclosingListRecheck = false;
    bool m_enclosingListReleasePending = false;
    std::optional<platform::IndexSet> m_bookmarkedIndexes;
    mutable std::shared_ptr<viewerItemSettings> m_effectsSettings;

    // ---- file events (main thread only) ----
    void queueFileEvent(readItemFileEvent event);
    void applyEventBatch(const QList<readItemFileEvent>& batch, const readItemFileEventFacts& facts);
    void renameSourcesUnder(const QString& oldPath, const QString& newPath);
    // The pages added, for the inserts told once the sources are sorted.
    bool addItemOfPath(const QString& path, const std::shared_ptr<readItemSource>& source,
        const readItemFileEventFacts& facts, QList<std::shared_ptr<ReadItem>>& added);
    qint64 updateItemFromOldPath(
        const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source);
    qint64 removeItemSourceUnderPath(const QString& path);
    qint64 removeItemSource(const std::shared_ptr<readItemSource>& source, bool includingEnclosing);
    qint64 doRemoveItemSource(const std::shared_ptr<readItemSource>& source);
    bool updateLastItem(std::shared_ptr<ReadItem>& lastItem, qint64& lastSourceIndex) const;
    void tellViewer(const std::function<void(documentViewerInterface*)>& fn);
    QList<readItemQueuedFileEvent> m_processItems;
    bool m_isProcessEventItems = false;
    bool m_eventRestartPosted = false;
    std::shared_ptr<platform::Clock> m_timerClock;
    std::unique_ptr<platform::Coalescer> m_eventCoalescer;
};
