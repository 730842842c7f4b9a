#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <memory>

class FileListItem;

// Posted when the information of a path is in the cache; user info "informationUpdatedPath" (the
// path) and "needsRemakeIcon" (bool). Posted on the thread that produced the result.
inline const QString fileIformationWasUpdateNotificationName = QStringLiteral("fileIformationWasUpdate");
inline const QString informationUpdatedPathKey = QStringLiteral("informationUpdatedPath");
inline const QString needsRemakeIconKey = QStringLiteral("needsRemakeIcon");

// The file-information service as the item model sees it: sizes and pixel sizes of listed items,
// measured in the background and cached for every window. The file-operation service of the task
// layer is the one implementation; it lies above the item model, which reaches it only through this.
// A browser window is passed as its controller object, held weakly and compared by identity. Every
// call may come from any thread.
class fileInformationService {
public:
    virtual ~fileInformationService() = default;

    // The program's one service, made on first use by the task layer, which defines this function.
    static fileInformationService& sharedInstance();

    // Where "fileIformationWasUpdate" is posted.
    virtual platform::NotificationCenter& notificationCenter() const = 0;

    // True when the cache holds the item's path with a known size and, for an image, a pixel size.
    virtual bool canUseFileInfoForItem(const FileListItem* item) = 0;
    virtual bool existFileInfoForItem(const FileListItem* item) = 0;
    // The largest qint64 without an entry.
    virtual qint64 fileSizeForItem(const FileListItem* item) = 0;
    // Zero without entry.
    virtual QSizeF imageSizeForItem(const FileListItem* item) = 0;

    // Queues a measurement of the item for browser at once; true when one was queued.
    virtual bool addFileInfoOperationAtItem(
        const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser)
        = 0;
    // Adds a pending measurement, merged by path and flushed shortly after the last request.
    virtual void addUpdateFileInfoOperationAtItem(
        const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser)
        = 0;
    // Begins one access on the entry of the path when there is one; whether there was.
    virtual bool increaseFileInfoAccessAtPath(const QString& path) = 0;
    // A size known from a listing: an existing entry keeps its values and gains the item as a user;
    // otherwise the size is stored with a zero pixel size.
    virtual void registerFileInfoWithFileSizeForKeyFotItem(qint64 fileSize, const QString& path, FileListItem* item)
        = 0;
    virtual bool renameFileInfoFromOldKey(const QString& oldPath, const QString& newPath) = 0;
    // Withdraws one request of browser from every queued measurement; those nobody waits for any more
    // are cancelled.
    virtual void cancelInfoOperationsAtBrowser(QObject* browser) = 0;
};
