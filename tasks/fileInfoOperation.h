#pragma once

#include "items/operationQueueLookups.h"
#include "platform/Operation.h"
#include "tasks/fileInfoOperationReferrence.h"

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <memory>
#include <mutex>

class FBFileManager;
class FileListItem;

// One measurement of a path's size (a folder's whole sub-tree) and, for images, pixel size, run on
// the file-information service's measuring queue. It records which browser windows wait for it; it
// is cancelled when the last of them withdraws.
class fileInfoOperation : public platform::Operation, public itemOperation {
public:
    // Null for an online item. Otherwise records the item weakly with its path, size and pixel size
    // (read through the item), the renew flag and one request of browser. service stores and
    // announces the result.
    static std::shared_ptr<fileInfoOperation> initWithFileItem(
        const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser, FBFileManager* service);
    fileInfoOperation(FBFileManager* service, bool needsRenew, const QString& fullPath);
    // A new operation with the same path, renew flag and reference list.
    std::shared_ptr<fileInfoOperation> copy() const;

    void main() override;
    void updateFileInformation();
    bool isExistFileInfoCacheOfPath(const QString& path);
    void sendUpdateNotificationWithFileSize(qint64 fileSize, const QSizeF& imageSize, bool needsRemakeIcon);

    void increaseReferrenceAtBrowser(QObject* browser);
    void decreaseReferrenceAtBrowser(QObject* browser);
    qint64 referrenceCount() const;
    QObject* firstBrowserCtr() const;

    bool needsRenew() const { return m_needsRenew; }
    QString fullPath() const;
    void setFullPath(const QString& path);
    qint64 oldFileSize() const;
    void setOldFileSize(qint64 size);
    QSizeF oldImageSize() const;
    void setOldImageSize(const QSizeF& size);
    QList<std::shared_ptr<fileInfoOperationReferrence>> referrences() const;
    std::shared_ptr<FileListItem> fileItem() const { return m_item.lock(); }

    // itemOperation
    std::shared_ptr<void> item() const override { return m_item.lock(); }
    std::shared_ptr<FileListItem> fileListItem() const override { return m_item.lock(); }

private:
    FBFileManager* const m_service;
    const bool m_needsRenew;
    std::weak_ptr<FileListItem> m_item;
    mutable std::mutex m_mutex;
    QString m_fullPath;
    qint64 m_oldFileSize;
    QSizeF m_oldImageSize;
    QList<std::shared_ptr<fileInfoOperationReferrence>> m_referrences;
};
