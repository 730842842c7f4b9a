/*
 * Guards the fields of an entry in three ways: the file size is const and needs no lock, the user
 * count is atomic, and the thumbnail, date and pixel size share a mutex. Each accessor locks for
 * its one field, so two calls in a row may see values from before and after a write.
 */
#include "tasks/FBFileInfoCacheItem.h"

FBFileInfoCacheItem::FBFileInfoCacheItem(qint64 fileSize, const QSizeF& imageSize)
    : m_fileSize(fileSize)
    , m_imageSize(imageSize)
{ }

FBFileInfoCacheItem::FBFileInfoCacheItem(const FBFileInfoCacheItem& other)
    : m_fileSize(other.m_fileSize)
    , m_usingCount(other.m_usingCount.load())
{
    // Only the source is locked, as no other thread can know the new object yet; it gets a mutex
    // of its own.
    std::lock_guard lock(other.m_mutex);
    m_thumbnailIcon = other.m_thumbnailIcon;
    m_expiringCacheItemDate = other.m_expiringCacheItemDate;
    m_imageSize = other.m_imageSize;
}

std::shared_ptr<FBThumbnail> FBFileInfoCacheItem::thumbnailIcon() const
{
    std::lock_guard lock(m_mutex);
    return m_thumbnailIcon;
}

void FBFileInfoCacheItem::setThumbnailIcon(const std::shared_ptr<FBThumbnail>& thumbnail)
{
    std::lock_guard lock(m_mutex);
    m_thumbnailIcon = thumbnail;
}

QDateTime FBFileInfoCacheItem::expiringCacheItemDate() const
{
    std::lock_guard lock(m_mutex);
    return m_expiringCacheItemDate;
}

void FBFileInfoCacheItem::setExpiringCacheItemDate(const QDateTime& date)
{
    std::lock_guard lock(m_mutex);
    m_expiringCacheItemDate = date;
}

QSizeF FBFileInfoCacheItem::imageSize() const
{
    std::lock_guard lock(m_mutex);
    return m_imageSize;
}

void FBFileInfoCacheItem::setImageSize(const QSizeF& size)
{
    std::lock_guard lock(m_mutex);
    m_imageSize = size;
}

bool FBFileInfoCacheItem::beginContentAccess()
{
    ++m_usingCount;
    return true;
}

void FBFileInfoCacheItem::endContentAccess()
{
    // An extra end must not make the entry look used by a negative number of users.
    qint64 count = m_usingCount.load();
    // A failed exchange reloads count, so the test for zero runs again on the current value. When
    // two threads end the last access together, one stores 0 and the other stops.
    while (count > 0 && !m_usingCount.compare_exchange_weak(count, count - 1)) { }
}

bool FBFileInfoCacheItem::isContentDiscarded() const
{
    return m_usingCount.load() == 0;
}
