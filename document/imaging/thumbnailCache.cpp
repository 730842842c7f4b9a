#include "document/imaging/thumbnailCache.h"

#include "document/imaging/compressedImage.h"

thumbnailCache& thumbnailCache::sharedInstance()
{
    // Never destroyed: pages released while the program exits may still ask it to forget theirs.
    static thumbnailCache* cache = new thumbnailCache();
    return *cache;
}

thumbnailCache::thumbnailCache(qint64 capacityBytes)
    : m_capacityBytes(capacityBytes)
{ }

QImage thumbnailCache::image(const std::shared_ptr<const compressedImage>& stored)
{
    if (!stored)
        return QImage();
    // A raw picture is its own decoded form.
    if (!stored->isCompressed())
        return stored->decode();
    const quint64 serial = stored->serial();
    {
        std::lock_guard lock(m_mutex);
        auto found = m_index.find(serial);
        if (found != m_index.end()) {
            m_entries.splice(m_entries.begin(), m_entries, found.value());
            return m_entries.front().image;
        }
    }
    // Decoded without the lock, so one slow decode holds up no other thread; two threads that miss
    // together both decode and the second keeps the first's entry.
    const QImage decoded = stored->decode();
    if (decoded.isNull())
        return decoded;
    std::lock_guard lock(m_mutex);
    auto found = m_index.find(serial);
    if (found != m_index.end())
        return found.value()->image;
    const qint64 bytes = qint64(decoded.sizeInBytes());
    m_entries.push_front({ serial, decoded, bytes });
    m_index.insert(serial, m_entries.begin());
    m_totalBytes += bytes;
    evict();
    return decoded;
}

void thumbnailCache::evict()
{
    auto it = m_entries.end();
    while (m_totalBytes > m_capacityBytes && it != m_entries.begin()) {
        --it;
        // A picture someone still holds shares its data; dropping ours would free nothing.
        if (!it->image.isDetached())
            continue;
        m_totalBytes -= it->bytes;
        m_index.remove(it->serial);
        it = m_entries.erase(it);
    }
}

void thumbnailCache::remove(quint64 serial)
{
    std::lock_guard lock(m_mutex);
    auto found = m_index.find(serial);
    if (found == m_index.end())
        return;
    m_totalBytes -= found.value()->bytes;
    m_entries.erase(found.value());
    m_index.erase(found);
}

void thumbnailCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_index.clear();
    m_totalBytes = 0;
}

bool thumbnailCache::contains(quint64 serial) const
{
    std::lock_guard lock(m_mutex);
    return m_index.contains(serial);
}

qint64 thumbnailCache::totalBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_totalBytes;
}

qint64 thumbnailCache::capacityBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_capacityBytes;
}

void thumbnailCache::setCapacityBytes(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_capacityBytes = bytes;
    evict();
}
