#pragma once

#include "items/fileInformationService.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "tasks/FBFileInfoCache.h"
#include "tasks/FBFileManagerInterface.h"
#include "tasks/fileInfoOperation.h"

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class FileListItem;

// The file-operation service. This half measures files and folders in the background, one at a
// time for the whole program, keeps the results in a cache shared by every window, and announces
// each result with "fileIformationWasUpdate". The task half answers "no tasks".
//
// A browser window is passed as its controller object, held weakly and compared by identity.
// Every information operation may be called from any thread; the pending flush runs on the main
// thread.
class FBFileManager : public FBFileManagerInterface, public fileInformationService {
public:
    // (path, handler(finished, succeeded, stop flag, size)), reporting on the calling thread.
    using SizeMeasure = std::function<void(const QString& path,
        const std::function<void(bool finished, bool succeeded, bool* stop, qint64 size)>& handler)>;

    struct Options {
        // Drives the 0.5-second pending flush; the system clock when null.
        std::shared_ptr<platform::Clock> flushClock;
        // The cache's clock; the system clock when empty.
        FBFileInfoCache::Now now;
        // Where results are announced and item releases heard; the default centre when null.
        platform::NotificationCenter* center = nullptr;
        // Measures a file or walks a folder; CanAccessAtSourcePaths::calculateSizeAtPath when empty.
        SizeMeasure measureSize;
    };

    // The one shared service, made on first use and kept for the program's life. It becomes the
    // installed file-operation service unless another one is installed already.
    static FBFileManager& sharedInstance();

    FBFileManager();
    explicit FBFileManager(Options options);
    // Cancels all measurements and waits for the running one to end; call it on the main thread.
    ~FBFileManager() override;
    FBFileManager(const FBFileManager&) = delete;
    FBFileManager& operator=(const FBFileManager&) = delete;

    // ---- Tasks (none yet)
    qint64 numberOfFBOperations() const override { return 0; }
    bool willStopFBOperations() override { return true; }
    void changeRatesAtItem(const std::shared_ptr<FileListItem>& item, int rates) override;
    void changeRatesAtPath(const QString& path, int originalRates, int rates) override;

    // ---- File information
    std::shared_ptr<FBFileInfoCache> fileInfoCache() const { return m_fileInfoCache; }
    platform::OperationQueue& infoOperationQueue() { return m_infoOperationQueue; }
    platform::NotificationCenter& notificationCenter() const override { return *m_center; }

    // True when the cache holds the item's path with a known size and, for an image, a pixel size.
    bool canUseFileInfoForItem(const FileListItem* item) override;
    bool existFileInfoForItem(const FileListItem* item) override;
    bool existFileInfoForPath(const QString& path);
    // fileInfoSizeNotFound without entry.
    qint64 fileSizeForItem(const FileListItem* item) override;
    // Zero without entry.
    QSizeF imageSizeForItem(const FileListItem* item) override;

    // Queues a measurement of the item for browser at once; true when one was queued.
    bool addFileInfoOperationAtItem(
        const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser) override;
    // Adds a pending measurement, merged by path and flushed 0.5 seconds after the last request.
    void addUpdateFileInfoOperationAtItem(
        const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser) override;
    void startUpdateFileInfoProcessWithDelay();
    // Main thread: hands every pending measurement to addFileInfoOperation.
    void startUpdateFileInfoProcess();
    // True when operation was queued (not merged into a queued one, nor answered from the cache).
    bool addFileInfoOperation(const std::shared_ptr<fileInfoOperation>& operation, QObject* browser);

    // When the cache holds the item's path, announces it ("needsRemakeIcon" NO); whether it does.
    bool isExistFileInfoCacheOfItem(const FileListItem* item);
    // Begins one access on the entry of the item's path when there is one; whether there was.
    bool increaseFileInfoAccessAtItem(const FileListItem* item);
    bool increaseFileInfoAccessAtPath(const QString& path) override;
    // Ends one access on the path named "FileListItemDiscountPath" of a released item.
    void discountFileInfoAccessWithNotification(const platform::Notification& notification);
    // Ends count accesses on the path's entry; nothing for a count of 0 or less.
    void discountFileInfoAccessAtPath(const QString& path, qint64 count);
    // Stores the values; then marks item, when given, as a user of the entry.
    void registerFileInfoWithFileSizeWithImageSizeForKeyFotStartItem(
        qint64 fileSize, const QSizeF& imageSize, const QString& path, FileListItem* item);
    // A size known from a listing: an existing entry keeps its values and gains the item as a user;
    // otherwise the size is stored with a zero pixel size.
    void registerFileInfoWithFileSizeForKeyFotItem(qint64 fileSize, const QString& path, FileListItem* item) override;
    bool renameFileInfoFromOldKey(const QString& oldPath, const QString& newPath) override;
    // Drops the pending measurements and cancels every queued one.
    void cancelAllFileInfoOperations();
    // Withdraws one request of browser from every queued measurement; those nobody waits for any
    // more are cancelled.
    void cancelInfoOperationsAtBrowser(QObject* browser) override;

    // The pending measurements (a snapshot).
    QList<std::shared_ptr<fileInfoOperation>> updateFileInformationItems() const;

    // Measures path with the service's measuring function.
    void measureSizeAtPath(const QString& path,
        const std::function<void(bool finished, bool succeeded, bool* stop, qint64 size)>& handler) const;

    // Announces that the information of path is in the cache.
    void postFileInformationWasUpdate(const QString& path, bool needsRemakeIcon);

private:
    platform::NotificationCenter* m_center;
    SizeMeasure m_measureSize;
    std::shared_ptr<FBFileInfoCache> m_fileInfoCache;
    platform::OperationQueue m_infoOperationQueue;
    mutable std::recursive_mutex m_lock;
    QList<std::shared_ptr<fileInfoOperation>> m_updateFileInformationItems;
    platform::Coalescer m_flush;
    platform::NotificationCenter::Token m_discountToken = 0;
};
