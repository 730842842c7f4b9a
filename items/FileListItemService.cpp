#include "items/FileListItem.h"
#include "items/FileListItemFields.h"

#include "items/fileInformationService.h"

// The item's part in the file-information service: it joins the entry of its path and reads its
// size and pixel size from there. The item's lock is never held while the service is called.

void FileListItem::registerFileSize(qint64 size)
{
    fileInformationService::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(size, fullPath(), this);
}

void FileListItem::ensureFileInfoAccess() const
{
    std::lock_guard accessLock(m_fileInfoAccessLock);
    if (usedFileInfoCache())
        return;
    const QString path = fullPath();
    if (path.isEmpty())
        return;
    FileListItem* self = const_cast<FileListItem*>(this);
    if (fileInformationService::sharedInstance().increaseFileInfoAccessAtPath(path))
        self->setUsedFileInfoCache(true);
}

qint64 FileListItem::fileSize() const
{
    ensureFileInfoAccess();
    return fileInformationService::sharedInstance().fileSizeForItem(this);
}

QSizeF FileListItem::imageSize() const
{
    ensureFileInfoAccess();
    return fileInformationService::sharedInstance().imageSizeForItem(this);
}
