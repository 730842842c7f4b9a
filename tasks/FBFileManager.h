#pragma once

#include "items/fileInformationService.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UndoManager.h"
#include "tasks/FBFileInfoCache.h"
#include "tasks/FBFileManagerInterface.h"
#include "tasks/FBTaskFileOperation.h"
#include "tasks/FBTaskOperationDelegate.h"
#include "tasks/fileInfoOperation.h"

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class FileListItem;

// The file-operation service. The information half measures files and folders in the background,
// one at a time for the whole program, keeps the results in a cache shared by every window, and
// announces each result with "fileIformationWasUpdate". The task half queues the copy and move
// tasks, lists them newest first until each reports its end, passes the user's answers to a task
// that waits, asks before the program quits while tasks run, and owns the undo manager of the
// browser windows and the task window.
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
        // Given to every task the service makes (test hooks of the copy and the device lookup).
        FBTaskFileOperation::Options taskOptions;
    };

    // The index of a task that is not listed.
    static constexpr qint64 notFound = -1;
    // How long quitting waits for stopped tasks to drop their temporary files.
    static constexpr int quitWaitMilliseconds = 5000;
    // The undo levels of the service's undo manager.
    static constexpr int undoLevels = 20;

    // The one shared service, made on first use and kept for the program's life. It becomes the
    // installed file-operation service unless another one is installed already.
    static FBFileManager& sharedInstance();

    FBFileManager();
    explicit FBFileManager(Options options);
    // Cancels all measurements and waits for the running one to end; call it on the main thread.
    ~FBFileManager() override;
    FBFileManager(const FBFileManager&) = delete;
    FBFileManager& operator=(const FBFileManager&) = delete;

    // ---- Tasks
    // Queue a task unless an equal one is listed (a duplicate is dropped without a word). Main thread.
    void addCopyFileFrom(const QStringList& sources, const QString& target) override;
    void addMoveFileFrom(const QStringList& sources, const QString& target) override;

    // The task list, newest first; any thread.
    qint64 numberOfFBOperations() const override;
    // Null for a negative index or one past the end.
    std::shared_ptr<FBTaskOperation> FBOperationAtIndex(qint64 index) const;
    qint64 indexOfFBOperation(const std::shared_ptr<FBTaskOperation>& task) const;
    // Removes the task; the index it had, or notFound.
    qint64 removeFBOperation(const std::shared_ptr<FBTaskOperation>& task);
    // A listed task of the category with the same source set and the same target folder; true also
    // for an empty source set, which is refused.
    bool isExistFBTaskCategory(int category, const QStringList& sources, const QString& target) const;
    // Lists the task first and queues it.
    void FBOperationWillStart(const std::shared_ptr<FBTaskOperation>& task);
    // A task's end, on its worker: a copy or move that finished or was cancelled hands the
    // registration of its undo to the main thread; then the task leaves the list. The index it had,
    // or notFound.
    qint64 FBOperationDidEnd(const std::shared_ptr<FBTaskOperation>& task, int result);

    // Answers, from a row or the task window (main thread); delivered on a background queue, so the
    // main thread never waits on a task. A row answers the question id it shows.
    bool needsUserConfirmAtOperation(const std::shared_ptr<FBTaskOperation>& task) const;
    void userConfirmedAtFBOperation(
        const std::shared_ptr<FBTaskOperation>& task, quint64 questionId, int fileAction, bool applyAll = false);
    void skipFBOperation(const std::shared_ptr<FBTaskOperation>& task, quint64 questionId, bool applyAll = false);
    // Cancels the task and releases the question it waits on.
    void stopFBOperation(const std::shared_ptr<FBTaskOperation>& task);
    // Forgets the list, cancels every task and releases every question.
    void cancelAllFBOperations();
    // True when every task has ended within the time (the main loop keeps running on the main thread).
    bool waitUntilAllFBOperationsFinishedWithin(int milliseconds);

    // Asks whether to quit; on OK stops the tasks and waits up to quitWaitMilliseconds for them.
    bool willStopFBOperations() override;
    // The modal warning; true when OK was chosen.
    bool showStopFBTaskAlert();
    static QString stopTaskAlertText();

    // Receives every new task's progress and end; until the task window installs itself, a headless
    // one answers conflicts with Skip and failures with Stop, and drops each task at its end.
    std::shared_ptr<FBTaskOperationDelegate> taskDelegate() const;
    void setTaskDelegate(std::shared_ptr<FBTaskOperationDelegate> delegate);

    // The undo manager of the browser windows and the task window (20 levels), on the main thread.
    platform::UndoManager* undoManager() const { return m_undoManager.get(); }

    // ---- Undo, Trash, rename and ratings (FBFileManagerUndo.cpp), main thread only. Every change
    // goes through the file-access service and registers its reverse on undoManager(); what an undo
    // registers becomes the redo. An item that cannot be changed is left as it was, silently.

    // A trashed item: where it is in the Trash, and where it was.
    struct TrashRecord {
        QString trashPath;
        QString originalPath;
        bool operator==(const TrashRecord&) const = default;
    };

    // Registers the undo of a copy or move task that ended (finished or cancelled) from the items
    // it created at the top level; nothing when it created none.
    void prepareUndoFileOperation(const std::shared_ptr<FBTaskOperation>& task);
    // The undo moves each target back into the folder at the same index: one move task per folder.
    void registerUndoMoveFileTo(const QStringList& targets, const QStringList& sourceFolders, const QString& label);
    // The undo trashes the targets (named for a redo as "copy %@" with label).
    void registerUndoCopyFileTo(const QStringList& targets, const QString& label);
    // Trashes the paths; the undo restores what was trashed ("Delete File"). Always false.
    bool removeFiles(const QStringList& paths) override;
    bool removeFilesUndoCopyFileWithUndoFileName(const QStringList& paths, bool undoCopyFile, const QString& label);
    // Restores trashed items, never over an entry at the original path; the undo trashes them
    // again. True when the last record was restored.
    bool revertFiles(const QList<TrashRecord>& records);
    // Renames without ever replacing an entry at newPath; false for empty or equal paths.
    bool renameFrom(const QString& oldPath, const QString& newPath) override;
    void changeRatesAtItem(const std::shared_ptr<FileListItem>& item, int rates) override;
    void changeRatesAtPath(const QString& path, int originalRates, int rates) override;
    // The same, telling whether the rating was written.
    bool setRatesAtPath(const QString& path, int originalRates, int rates);

    // The undo label of a task's sources: the quoted name of a single source, else "%li items".
    static QString undoLabelForSources(const QStringList& sources);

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
    void setUpTasks();
    void tearDownTasks();
    void addTask(int category, const QStringList& sources, const QString& target);

    platform::NotificationCenter* m_center;
    SizeMeasure m_measureSize;
    std::shared_ptr<FBFileInfoCache> m_fileInfoCache;
    platform::OperationQueue m_infoOperationQueue;
    mutable std::recursive_mutex m_lock;
    QList<std::shared_ptr<fileInfoOperation>> m_updateFileInformationItems;
    platform::Coalescer m_flush;
    platform::NotificationCenter::Token m_discountToken = 0;

    FBTaskFileOperation::Options m_taskOptions;
    std::unique_ptr<platform::UndoManager> m_undoManager;
    // Under m_lock.
    QList<std::shared_ptr<FBTaskOperation>> m_FBOperationLists;
    std::unique_ptr<platform::OperationQueue> m_FBOperationQueue;
    std::shared_ptr<FBTaskOperationDelegate> m_taskDelegate;
};
