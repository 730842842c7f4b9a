#pragma once

#include <QHash>
#include <QImage>

#include <QtGlobal>

#include <list>
#include <memory>
#include <mutex>

class compressedImage;

// The decoded page thumbnails of the whole process, so that a thumbnail drawn again and again
// (the bar, quick loading) is decoded from its JPEG bytes once.
//
// Bound: capacityBytes (96 MiB) of decoded pixels, counted by QImage::sizeInBytes. Key: the
// stored thumbnail's serial, which names one page's thumbnail of one generation; a page that
// drops or remakes its thumbnail gets a new serial, so a stale picture is never answered.
// Eviction: least recently used first. Exempt: entries whose image is still held elsewhere
// (a copy on screen or being drawn) are never evicted, so the cache may stand above its bound
// while they are in use. Any thread.
class thumbnailCache {
public:
    static constexpr qint64 defaultCapacityBytes = qint64(96) * 1024 * 1024;

    static thumbnailCache& sharedInstance();

    explicit thumbnailCache(qint64 capacityBytes = defaultCapacityBytes);
    thumbnailCache(const thumbnailCache&) = delete;
    thumbnailCache& operator=(const thumbnailCache&) = delete;

    // The decoded picture of stored, decoding it on a miss; null for null.
    QImage image(const std::shared_ptr<const compressedImage>& stored);
    // Forgets the picture of one stored thumbnail.
    void remove(quint64 serial);
    void clear();

    bool contains(quint64 serial) const;
    qint64 totalBytes() const;
    qint64 capacityBytes() const;
    void setCapacityBytes(qint64 bytes);

private:
    struct entry {
        quint64 serial = 0;
        QImage image;
        qint64 bytes = 0;
    };
    // Drops least recently used entries no one else holds until the total fits. Under the lock.
    void evict();

    mutable std::mutex m_mutex;
    std::list<entry> m_entries; // most recently used first
    QHash<quint64, std::list<entry>::iterator> m_index;
    qint64 m_totalBytes = 0;
    qint64 m_capacityBytes = defaultCapacityBytes;
};
