#pragma once

#include "tasks/FBFileInfoCacheItem.h"

#include <QDateTime>
#include <QHash>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// Sizes and pixel sizes by full path, shared by every window, the folder tree and the items.
//
// Bound: entries carry no cost, so the cost limit never removes one. An entry in use (users > 0)
// never expires; one without users is removed at the first lookup more than expiryTimeInterval
// seconds after it was stored, and a store sweeps out every such expired entry once per
// max(64, entries left by the previous sweep) stores. Every
// member may be used from any thread.
class FBFileInfoCache {
public:
    using Now = std::function<QDateTime()>;

    // now defaults to the system clock (UTC).
    FBFileInfoCache(int costLimitMB, int expirySeconds, Now now = {});
    static std::shared_ptr<FBFileInfoCache> initWithCostLimitMB(int costLimitMB, int expirySeconds, Now now = {});

    qint64 totalCostLimit() const { return m_totalCostLimit; }
    double expiryTimeInterval() const { return m_expiryTimeInterval; }

    // The entry of path, or null; an expired entry without users is removed and answers null.
    std::shared_ptr<FBFileInfoCacheItem> fileInfoForKey(const QString& path);
    // fileInfoSizeNotFound without entry.
    qint64 fileSizeForKey(const QString& path);
    // Zero without entry.
    QSizeF imageSizeForKey(const QString& path);
    // Stores new values, keeping the users of the path (one at least).
    void setFileInfoWithFileSize(qint64 fileSize, const QSizeF& imageSize, const QString& path);
    // Stamps the entry with now, stores it under path and begins one access on it.
    void setFileInfo(const std::shared_ptr<FBFileInfoCacheItem>& item, const QString& path);
    // Ends one access on the stored entry (no expiry test); nothing without entry.
    void discountFileInfoForKey(const QString& path);
    void removeFileInfoForKey(const QString& path);
    // Moves the entry of oldPath to newPath with a fresh date and its users unchanged; false
    // when oldPath has none.
    bool renameFileInfoFromOldKey(const QString& oldPath, const QString& newPath);

    // Number of stored entries.
    int count() const;

private:
    std::shared_ptr<FBFileInfoCacheItem> plainLookup(const QString& path) const;
    void sweepExpiredLocked(const QDateTime& now);
    bool isExpired(const FBFileInfoCacheItem& item, const QDateTime& now) const;

    const qint64 m_totalCostLimit;
    const double m_expiryTimeInterval;
    const Now m_now;
    mutable std::mutex m_mutex;
    QHash<QString, std::shared_ptr<FBFileInfoCacheItem>> m_cache;
    static constexpr int minimumStoresBetweenSweeps = 64;
    int m_storesSinceSweep = 0;
    int m_sweepThreshold = minimumStoresBetweenSweeps;
};
