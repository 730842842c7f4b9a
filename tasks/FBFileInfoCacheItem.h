#pragma once

#include "tasks/FBThumbnail.h"

#include <QDateTime>
#include <QSizeF>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

// The size of a path whose size is not known.
inline constexpr qint64 fileInfoSizeNotFound = std::numeric_limits<qint64>::max();

// One entry of the file-information cache: a path's size and pixel size, with a count of its users.
// An entry with users is in use and never expires; one without users may be removed. Every member
// may be used from any thread.
class FBFileInfoCacheItem {
public:
    // Count 0, no date, no thumbnail.
    FBFileInfoCacheItem(qint64 fileSize, const QSizeF& imageSize);
    // A copy carries all five fields (the user count as it is now).
    FBFileInfoCacheItem(const FBFileInfoCacheItem& other);
    FBFileInfoCacheItem& operator=(const FBFileInfoCacheItem&) = delete;

    qint64 fileSize() const { return m_fileSize; }
    std::shared_ptr<FBThumbnail> thumbnailIcon() const;
    void setThumbnailIcon(const std::shared_ptr<FBThumbnail>& thumbnail);
    qint64 usingCount() const { return m_usingCount.load(); }
    QDateTime expiringCacheItemDate() const;
    void setExpiringCacheItemDate(const QDateTime& date);
    QSizeF imageSize() const;
    void setImageSize(const QSizeF& size);

    // One more user; always true.
    bool beginContentAccess();
    // One user fewer; the count never goes below 0.
    void endContentAccess();
    // True exactly when the entry has no users.
    bool isContentDiscarded() const;
    // The entry keeps its values.
    void discardContentIfPossible() { }

private:
    const qint64 m_fileSize;
    std::atomic<qint64> m_usingCount { 0 };
    mutable std::mutex m_mutex;
    std::shared_ptr<FBThumbnail> m_thumbnailIcon;
    QDateTime m_expiringCacheItemDate;
    QSizeF m_imageSize;
};
