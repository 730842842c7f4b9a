#pragma once

#include "items/fileItemSource.h"
#include "items/itemSourceAsyncOperationDelegate.h"
#include "items/itemSourceManagerDelegate.h"
#include "items/makeThumbOperationDelegate.h"
#include "items/tavoSortDescriptor.h"
#include "platform/Coalescer.h"
#include "platform/IndexSet.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class FileListItem;
class FileSystemItem;
class browserControllerInterface;
class commonItemViewControllerInterface;

// The content area's one entry into the item model: lists a folder through one-at-a-time item-source
// operations and keeps the current source, answers the content views' questions about the list and
// applies single file-system changes to it, asks the file-information service for sizes (files first,
// in display order), and schedules thumbnails of the visible items on a queue of three.
//
// Made on the main thread with initWithBrowser and held by the content area. The
// content area calls it on the main thread; listing reports arrive on the thread the source reached
// them. The current source sits behind a small lock; a report of a listing older than the newest
// queued one never becomes current.
class fileItemSourceManager : public itemSourceAsyncOperationDelegate,
                              public makeThumbOperationDelegate,
                              public std::enable_shared_from_this<fileItemSourceManager> {
public:
    using itemList = fileItemSource::itemList;
    using itemListSnapshot = fileItemSource::itemListSnapshot;
    using itemArray = fileItemSource::itemArray;
    using itemPredicate = std::function<bool(const FileListItem&)>;

    // What lastFileItemsCount holds while a listing is queued and has not reported yet.
    static constexpr qint64 unknownFileItemsCount = std::numeric_limits<qint64>::max();
    // What networkType answers without an item source.
    static constexpr qint64 noSourceNetworkType = -2;
    // Widths of the three queues.
    static constexpr int makingQueueWidth = 1;
    static constexpr int thumbQueueWidth = 3;
    static constexpr int waitingInfoQueueWidth = 1;
    // Visible-range requests are coalesced over this delay.
    static constexpr double updateThumbnailsDelay = 0.1;

    // Stores both weakly and observes the file-information service's updates.
    static std::shared_ptr<fileItemSourceManager> initWithBrowser(
        browserControllerInterface* browserCtr, const std::weak_ptr<itemSourceManagerDelegate>& delegate);
    // Stops observing; cancels nothing. Release it on the main thread.
    ~fileItemSourceManager() override;
    fileItemSourceManager(const fileItemSourceManager&) = delete;
    fileItemSourceManager& operator=(const fileItemSourceManager&) = delete;

    // cancelMaking, then removeItemSource; sent before the content area lets go.
    void prepareRemove();

    // ---- Listing
    void addItemSourceByItem(const std::shared_ptr<FileSystemItem>& item, bool resetViewPoint,
        const QPointF& scrollPoint, const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle,
        const QString& searchText, const std::optional<sortDescriptor>& descriptor);
    // True while the making queue holds any operation.
    bool isProgressMaking() const;
    // Stops the current source's metadata query and drops the source.
    void removeItemSource();
    void cancelMakeItemsSource();
    void cancelMakeThumbnails();
    void canceWaitingFileInformation();
    void cancelUpdateInformation();
    void cancelMakingWitoutFileInformation();
    void cancelMaking();
    qint64 lastFileItemsCount() const { return m_lastFileItemsCount.load(); }

    // Reports of the item-source operation, on the thread of the report.
    void processAtItemSource(const std::shared_ptr<fileItemSource>& source, qint32 result, bool resetViewPoint,
        const QPointF& scrollPoint, const std::optional<QList<std::shared_ptr<FileListItem>>>& selectedItemArray,
        const QString& selectedItemTitle, const answerBlock& answer) override;
    void processFailed(qint32 code, const std::shared_ptr<fileItemSource>& source) override;

    // ---- Queries (the neutral answer without an item source)
    // Null once the browser controller has gone.
    browserControllerInterface* browserCtr() const;
    std::shared_ptr<fileItemSource> itemSource() const;
    std::shared_ptr<FileSystemItem> foundation() const;
    QString pathOfFoundation() const;
    QString normalizedPathOfFoundation() const;
    QString pathWithCheckRootOfFoundation() const;
    QString titleOfFoundation() const;
    itemListSnapshot fileItems() const;
    qint64 numberOfItems() const;
    qint64 networkType() const;
    bool isOnline() const;
    std::optional<QStringList> writerItems() const;
    std::optional<QList<QVariantMap>> categoryItems() const;
    std::optional<itemList> filteredFileItemsUsingPredicate(const itemPredicate& predicate) const;
    std::optional<itemList> itemsUnderPath(const QString& path) const;
    std::optional<platform::IndexSet> indexesUnderPath(const QString& path) const;
    qint64 indexOfPath(const QString& path) const;
    qint64 indexOfItem(const std::shared_ptr<FileListItem>& item) const;
    std::shared_ptr<FileListItem> itemAtIndex(qint64 index) const;
    std::shared_ptr<FileListItem> itemAtPath(const QString& path) const;
    // The listed entry that is the path or holds it; null for a path outside the foundation.
    std::shared_ptr<FileListItem> itemContainsPath(const QString& path) const;
    bool startAccess();
    bool stopAccess();
    bool rearrangeFileItems();
    bool rearrangeFileItemsWithSortDescriptor(const std::optional<sortDescriptor>& descriptor);

    // ---- Changes (main thread; nothing without an item source)
    void updateFoundationFromOldPath(const QString& oldPath, const QString& newPath);
    qint64 removeItem(const std::shared_ptr<FileListItem>& item);
    qint64 removeItemAtPath(const QString& path);
    std::optional<platform::IndexSet> removeItemsUnderPath(const QString& path);
    qint64 addItemAtPath(const QString& path);
    std::optional<platform::IndexSet> addItemsUnderPath(const QString& path);
    qint64 updateItemFromOldPath(const QString& oldPath, const QString& newPath, bool reorder);
    // Many changes applied together to the current source's list (null without a finished source).
    std::unique_ptr<fileItemSourceChangeBatch> beginChanges();
    // Publishes the batch, then does what the one-at-a-time changes did after each: asks for the
    // added entries' facts and moves the renamed paths' file information. False when the batch
    // could not be published (cancelled, or the listing changed meanwhile).
    bool commitChanges(fileItemSourceChangeBatch& batch);
    // The same in two halves, so that the costly part runs off the main thread: publishChanges
    // (main thread, after the batch's prepare()) swaps the list in and moves the renamed paths'
    // file information; finishChanges (any thread, after it) remakes the sub items and asks for
    // the added entries' facts.
    bool publishChanges(fileItemSourceChangeBatch& batch);
    void finishChanges(const fileItemSourceChangeBatch& batch);

    // ---- File information
    void updateFileInformationsIncludeFolder();
    void updateFileInformationsWithoutFolder();
    void updateImageFileInformationsWithoutFolder();
    // Queues the initial pass; the second flag does not narrow it.
    void updateFileInformationsWithFolder(bool withFolder, bool aboutOnlyImageFile);
    void updateFileInfoAtItem(const std::shared_ptr<FileListItem>& item, bool isInitialization, bool needsRenew);
    void reloadInformationWithNotification(const platform::Notification& notification);
    void reloadInformationAtItem(
        const std::shared_ptr<FileListItem>& item, bool isInitialization, bool needsRemakeIcon);

    // ---- Thumbnails
    void setDisplayThumbnailIcon(bool display);
    void updateThumbnailsWithDelay();
    void updateThumbnails();
    void checkThumbnailsWithDisplayedIndexSet(const platform::IndexSet& indexes);
    void renewThumbnailsWithDisplayedIndexSet(const platform::IndexSet& indexes);
    void renewThumbnailsWithItem(const std::shared_ptr<FileListItem>& item);
    void registerMakeThumbnailWithItem(const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon);
    void cleanThumbnails();
    void reloadIconAtItem(const std::shared_ptr<FileListItem>& item) override;
    void failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item) override;
    void reloadItem(const std::shared_ptr<FileListItem>& item);

    // The queues, for the content area's checks and for tests.
    platform::OperationQueue& makingQueue() { return m_makingQueue; }
    platform::OperationQueue& thumbQueue() { return m_thumbQueue; }
    platform::OperationQueue& waitingInfoQueue() { return m_waitingInfoQueue; }

private:
    fileItemSourceManager(
        browserControllerInterface* browserCtr, const std::weak_ptr<itemSourceManagerDelegate>& delegate);
    void setItemSource(const std::shared_ptr<fileItemSource>& source);
    std::shared_ptr<itemSourceManagerDelegate> delegate() const { return m_delegate.lock(); }
    // The browser controller as the file-information service knows windows (null when it is not one).
    QObject* browserObject() const;
    // The front item view of the browser's content area; main thread only.
    commonItemViewControllerInterface* frontViewCtr() const;
    bool isStaleSource(const fileItemSource& source) const;

    browserControllerInterface* const m_browserCtr;
    const QPointer<QObject> m_browserObject;
    const bool m_browserIsObject;
    const std::weak_ptr<itemSourceManagerDelegate> m_delegate;

    mutable std::mutex m_itemSourceLock;
    std::shared_ptr<fileItemSource> m_itemSource;

    platform::OperationQueue m_makingQueue;
    platform::OperationQueue m_thumbQueue;
    platform::OperationQueue m_waitingInfoQueue;
    std::atomic<qint64> m_lastFileItemsCount { unknownFileItemsCount };
    // The number of the newest queued listing; reports of older ones are stale.
    std::atomic<quint64> m_listingGeneration { 0 };
    platform::Coalescer m_updateThumbnailsCoalescer;
    platform::NotificationCenter::Token m_fileInformationObserver = 0;
};
