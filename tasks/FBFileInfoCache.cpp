/*
 * Keeps file and pixel sizes by path in one hash behind one mutex. Storing begins an access on the
 * entry and discountFileInfoForKey ends one; age can remove an entry only when no access is left.
 * Expiry is tested on lookups and in a sweep paced by the number of stores, so no timer is
 * involved. Lookups hand out shared pointers, so an entry taken out of the hash lives on for
 * whoever still holds it.
 */
#include "tasks/FBFileInfoCache.h"

#include <cmath>

FBFileInfoCache::FBFileInfoCache(int costLimitMB, int expirySeconds, Now now)
    : m_totalCostLimit(qint64(costLimitMB) * 1048576)
    , m_expiryTimeInterval(double(expirySeconds))
    , m_now(now ? std::move(now) : Now([] { return QDateTime::currentDateTimeUtc(); }))
{ }

std::shared_ptr<FBFileInfoCache> FBFileInfoCache::initWithCostLimitMB(int costLimitMB, int expirySeconds, Now now)
{
    return std::make_shared<FBFileInfoCache>(costLimitMB, expirySeconds, std::move(now));
}

bool FBFileInfoCache::isExpired(const FBFileInfoCacheItem& item, const QDateTime& now) const
{
    const QDateTime stored = item.expiringCacheItemDate();
    // The absolute value lets an entry age even when the clock was set back behind its date. An
    // entry without a date has age 0. With an interval of 60, an age of exactly 60 seconds is
    // still kept.
    const double age = stored.isValid() ? std::abs(double(stored.msecsTo(now)) / 1000.0) : 0.0;
    return age > m_expiryTimeInterval && item.isContentDiscarded();
}

std::shared_ptr<FBFileInfoCacheItem> FBFileInfoCache::fileInfoForKey(const QString& path)
{
    // The clock is read before the lock, so a function supplied by the caller never runs while the
    // mutex is held.
    const QDateTime now = m_now();
    std::lock_guard lock(m_mutex);
    auto it = m_cache.find(path);
    if (it == m_cache.end())
        return nullptr;
    if (isExpired(**it, now)) {
        m_cache.erase(it);
        return nullptr;
    }
    return *it;
}

std::shared_ptr<FBFileInfoCacheItem> FBFileInfoCache::plainLookup(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return m_cache.value(path);
}

qint64 FBFileInfoCache::fileSizeForKey(const QString& path)
{
    const std::shared_ptr<FBFileInfoCacheItem> item = fileInfoForKey(path);
    return item ? item->fileSize() : fileInfoSizeNotFound;
}

QSizeF FBFileInfoCache::imageSizeForKey(const QString& path)
{
    const std::shared_ptr<FBFileInfoCacheItem> item = fileInfoForKey(path);
    return item ? item->imageSize() : QSizeF(0, 0);
}

void FBFileInfoCache::setFileInfoWithFileSize(qint64 fileSize, const QSizeF& imageSize, const QString& path)
{
    const QDateTime now = m_now();
    auto item = std::make_shared<FBFileInfoCacheItem>(fileSize, imageSize);
    item->setExpiringCacheItemDate(now);
    std::lock_guard lock(m_mutex);
    // The users of the path carry over to the new values; a fresh entry has the one who stores it.
    qint64 users = 0;
    auto it = m_cache.find(path);
    if (it != m_cache.end() && !isExpired(**it, now))
        users = (*it)->usingCount();
    // Three users give a count of 3; none, or no earlier entry, gives 1. The item is not in the
    // hash yet, so no other thread sees the count half built.
    for (qint64 i = 0; i < qMax<qint64>(1, users); ++i)
        item->beginContentAccess();
    m_cache.insert(path, item);
    sweepExpiredLocked(now);
}

void FBFileInfoCache::setFileInfo(const std::shared_ptr<FBFileInfoCacheItem>& item, const QString& path)
{
    if (!item)
        return;
    const QDateTime now = m_now();
    item->setExpiringCacheItemDate(now);
    // The access begins before the insert, so the sweep below cannot find the entry without users.
    // Unlike setFileInfoWithFileSize, the users of a replaced entry are not carried over.
    item->beginContentAccess();
    std::lock_guard lock(m_mutex);
    m_cache.insert(path, item);
    sweepExpiredLocked(now);
}

// The caller must already hold m_mutex, which cannot be locked twice by one thread.
void FBFileInfoCache::sweepExpiredLocked(const QDateTime& now)
{
    // Amortised: a full pass once per as many stores as there were entries after the last one.
    if (++m_storesSinceSweep < m_sweepThreshold)
        return;
    m_storesSinceSweep = 0;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (isExpired(**it, now))
            it = m_cache.erase(it);
        else
            ++it;
    }
    // With 500 entries left the next pass comes at the 500th store, with 10 left at the 64th.
    m_sweepThreshold = qMax(minimumStoresBetweenSweeps, int(m_cache.size()));
}

void FBFileInfoCache::discountFileInfoForKey(const QString& path)
{
    if (const std::shared_ptr<FBFileInfoCacheItem> item = plainLookup(path))
        item->endContentAccess();
}

void FBFileInfoCache::removeFileInfoForKey(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_cache.remove(path);
}

bool FBFileInfoCache::renameFileInfoFromOldKey(const QString& oldPath, const QString& newPath)
{
    const QDateTime now = m_now();
    std::lock_guard lock(m_mutex);
    const std::shared_ptr<FBFileInfoCacheItem> item = m_cache.take(oldPath);
    if (!item)
        return false;
    // The users move with the entry: a rename adds none.
    item->setExpiringCacheItemDate(now);
    // An entry already stored under newPath is replaced.
    m_cache.insert(newPath, item);
    return true;
}

int FBFileInfoCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_cache.size());
}
