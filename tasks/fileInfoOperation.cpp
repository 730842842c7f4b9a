/*
 * Measures the size of a file or folder, and the dimensions of an image, and hands them to the
 * service when they differ from the values noted at creation. initWithFileItem notes those old
 * values; main then either settles for the service's cached entry or measures, compares, registers
 * and posts an update. Cancellation is checked between the steps, so a cancelled run stops before
 * storing. The operation also counts its references per browser, in a list guarded by the same
 * mutex as the path and the old sizes.
 */
#include "tasks/fileInfoOperation.h"

#include "items/FileListItem.h"
#include "items/ImageFromCGImage.h"
#include "support/kindra/kindra.h"
#include "tasks/FBFileManager.h"

#include <QFile>

#include <sys/stat.h>

fileInfoOperation::fileInfoOperation(FBFileManager* service, bool needsRenew, const QString& fullPath)
    : m_service(service)
    , m_needsRenew(needsRenew)
    , m_fullPath(fullPath)
    , m_oldFileSize(fileInfoSizeNotFound)
    , m_oldImageSize(0, 0)
{ }

std::shared_ptr<fileInfoOperation> fileInfoOperation::initWithFileItem(
    const std::shared_ptr<FileListItem>& item, bool needsRenew, QObject* browser, FBFileManager* service)
{
    // Callers get null for a missing item or service and for an online item, and have to check for
    // it.
    if (!item || !service || item->isOnline())
        return nullptr;
    const QString path = item->fullPath();
    auto operation = std::make_shared<fileInfoOperation>(service, needsRenew, path);
    operation->m_item = item;
    // Read from the service that will store the result, which is the item's own in the program.
    operation->m_oldFileSize = service->fileSizeForItem(item.get());
    operation->m_oldImageSize = service->imageSizeForItem(item.get());
    operation->increaseReferrenceAtBrowser(browser);
    return operation;
}

std::shared_ptr<fileInfoOperation> fileInfoOperation::copy() const
{
    std::lock_guard lock(m_mutex);
    // The copy shares the reference objects, so a count changed through one operation shows in the
    // other. It has no item and no old sizes, so whatever it measures counts as changed.
    auto other = std::make_shared<fileInfoOperation>(m_service, m_needsRenew, m_fullPath);
    other->m_referrences = m_referrences;
    return other;
}

void fileInfoOperation::main()
{
    if (!isCancelled())
        updateFileInformation();
}

void fileInfoOperation::updateFileInformation()
{
    const QString path = fullPath();
    if (path.isEmpty())
        return;
    if (!m_needsRenew && isExistFileInfoCacheOfPath(path))
        return;
    struct stat st;
    // stat follows links: a link to a folder is measured as a folder, and a dangling link ends
    // here with nothing stored or posted.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || isCancelled())
        return;
    const bool isFolder = S_ISDIR(st.st_mode);

    // A size that cannot be measured stays unknown rather than passing for an empty file.
    qint64 fileSize = fileInfoSizeNotFound;
    // The callback writes to a local that is read right after the call, so this relies on the
    // measuring being over when the call returns. Only a final, successful report sets the size.
    m_service->measureSizeAtPath(path, [&](bool finished, bool succeeded, bool* stop, qint64 size) {
        if (isCancelled()) {
            if (stop)
                *stop = true;
            return;
        }
        if (finished && succeeded)
            fileSize = size;
    });
    if (isCancelled())
        return;

    const qint64 oldSize = oldFileSize();
    bool changed = false;
    bool needsRemakeIcon = false;
    // An unknown old size always counts as a change, but leaves the icon alone. A known one that
    // differs, say 100 before and 250 now, also asks for a new icon.
    if (oldSize == fileInfoSizeNotFound) {
        changed = true;
    } else if (fileSize != oldSize) {
        changed = true;
        const std::shared_ptr<FileListItem> item = m_item.lock();
        // An item that has failed too often is not tried again; if the item is already gone, the
        // icon is still requested.
        needsRemakeIcon = !item || item->failedCountToMakeThumbnail() <= maxFailedCountToMakeThumbnail;
    }

    QSizeF imageSize(0, 0);
    // Folders and other files keep 0 by 0. New dimensions alone, with the same byte size, are
    // stored without asking for a new icon.
    if (!isFolder && kindra::isImage(path)) {
        imageSize = ImageFromCGImage::imageSizeAtpath(path);
        if (imageSize != oldImageSize())
            changed = true;
    }
    if (changed && !isCancelled())
        sendUpdateNotificationWithFileSize(fileSize, imageSize, needsRemakeIcon);
}

bool fileInfoOperation::isExistFileInfoCacheOfPath(const QString& path)
{
    if (!m_service->existFileInfoForPath(path))
        return false;
    // A hit does more than answer the question: it posts the update too, because
    // updateFileInformation returns right after it.
    m_service->postFileInformationWasUpdate(path, false);
    return true;
}

void fileInfoOperation::sendUpdateNotificationWithFileSize(
    qint64 fileSize, const QSizeF& imageSize, bool needsRemakeIcon)
{
    const QString path = fullPath();
    const std::shared_ptr<FileListItem> item = m_item.lock();
    // Registered before posting, so that a receiver asking the service finds the new values. The
    // item may be gone by now, in which case null is passed.
    m_service->registerFileInfoWithFileSizeWithImageSizeForKeyFotStartItem(fileSize, imageSize, path, item.get());
    m_service->postFileInformationWasUpdate(path, needsRemakeIcon);
}

void fileInfoOperation::increaseReferrenceAtBrowser(QObject* browser)
{
    std::lock_guard lock(m_mutex);
    // Each browser has one entry; a repeated request raises its count instead of adding another.
    for (const auto& referrence : m_referrences) {
        if (referrence->isBrowser(browser)) {
            referrence->increaseCount();
            return;
        }
    }
    m_referrences.append(std::make_shared<fileInfoOperationReferrence>(browser));
}

void fileInfoOperation::decreaseReferrenceAtBrowser(QObject* browser)
{
    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_referrences.size(); ++i) {
        const auto& referrence = m_referrences.at(i);
        if (referrence->isBrowser(browser)) {
            referrence->decreaseCount();
            // The entry is a reference into the list, so it must not be used after removeAt; the
            // return also ends the loop before the shifted indexes matter.
            if (referrence->count() <= 0)
                m_referrences.removeAt(i);
            return;
        }
    }
}

qint64 fileInfoOperation::referrenceCount() const
{
    std::lock_guard lock(m_mutex);
    // Adds up the counts, not the browsers: two browsers holding 2 and 1 give 3.
    qint64 sum = 0;
    for (const auto& referrence : m_referrences)
        sum += referrence->count();
    return sum;
}

QObject* fileInfoOperation::firstBrowserCtr() const
{
    std::lock_guard lock(m_mutex);
    return m_referrences.isEmpty() ? nullptr : m_referrences.first()->browserCtr();
}

QString fileInfoOperation::fullPath() const
{
    std::lock_guard lock(m_mutex);
    return m_fullPath;
}

void fileInfoOperation::setFullPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_fullPath = path;
}

qint64 fileInfoOperation::oldFileSize() const
{
    std::lock_guard lock(m_mutex);
    return m_oldFileSize;
}

void fileInfoOperation::setOldFileSize(qint64 size)
{
    std::lock_guard lock(m_mutex);
    m_oldFileSize = size;
}

QSizeF fileInfoOperation::oldImageSize() const
{
    std::lock_guard lock(m_mutex);
    return m_oldImageSize;
}

void fileInfoOperation::setOldImageSize(const QSizeF& size)
{
    std::lock_guard lock(m_mutex);
    m_oldImageSize = size;
}

QList<std::shared_ptr<fileInfoOperationReferrence>> fileInfoOperation::referrences() const
{
    std::lock_guard lock(m_mutex);
    // The caller gets its own list and can walk it without the lock, but the entries are still the
    // shared ones.
    return m_referrences;
}
