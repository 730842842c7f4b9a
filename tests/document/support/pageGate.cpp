/*
 * Parks full-image requests while the gate is closed and answers them later, all at once through
 * the global dispatch queue or one at a time on the caller's thread. Requests come in through
 * makeDataFromArchiveItem, and each full-image delivery ends in deliver. The mutex guards the open
 * flag, the counter and the queue, and is released before a page is delivered.
 */
#include "pageGate.h"

#include "document/readItemCodes.h"
#include "platform/DispatchQueue.h"

std::shared_ptr<pageGate> pageGate::create(const std::shared_ptr<ReadItemDelegate>& source, const QByteArray& bytes)
{
    std::shared_ptr<pageGate> gate(new pageGate());
    // Kept as a weak pointer, so the gate does not keep the source alive; once it is gone, m_bytes
    // answers instead.
    gate->m_source = source;
    gate->m_bytes = bytes;
    return gate;
}

void pageGate::hold(const std::shared_ptr<ReadItem>& item)
{
    if (item)
        item->setDelegate(weak_from_this());
}

bool pageGate::makeDataFromArchiveItem(ReadItem* item, int makeType)
{
    // Thumbnails are never held: the gate stands for the slow full decode only.
    if (item && makeType == readItemMakeThumbnail) {
        std::shared_ptr<ReadItemDelegate> source = m_source.lock();
        if (!source || !source->makeDataFromArchiveItem(item, readItemMakeThumbnail))
            item->processThumbImageFromData(m_bytes);
        return true;
    }
    if (!item || makeType != readItemMakeImage)
        return false;
    // Needs a page already owned by a shared_ptr; the queued reference keeps it alive while it
    // waits.
    std::shared_ptr<ReadItem> page = item->shared_from_this();
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
        if (!m_open) {
            m_waiting.append(page);
            return true;
        }
    }
    deliver(page);
    return true;
}

void pageGate::deliver(const std::shared_ptr<ReadItem>& item)
{
    if (std::shared_ptr<ReadItemDelegate> source = m_source.lock()) {
        if (source->makeDataFromArchiveItem(item.get(), readItemMakeImage))
            return;
    }
    item->processImageData(m_bytes);
}

void pageGate::open()
{
    QList<std::shared_ptr<ReadItem>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        // Flag and list change under one lock, so a request either lands in this batch or sees the
        // open gate; none is stranded.
        waiting.swap(m_waiting);
    }
    std::weak_ptr<pageGate> weakSelf = weak_from_this();
    for (const std::shared_ptr<ReadItem>& item : std::as_const(waiting)) {
        // If the gate dies before the task runs, the page still gets an answer, with empty bytes.
        platform::DispatchQueue::global()->async([weakSelf, item] {
            if (std::shared_ptr<pageGate> self = weakSelf.lock())
                self->deliver(item);
            else
                item->processImageData(QByteArray());
        });
    }
}

bool pageGate::deliverOldest()
{
    std::shared_ptr<ReadItem> item;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.isEmpty())
            return false;
        item = m_waiting.takeFirst();
    }
    deliver(item);
    return true;
}

int pageGate::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int pageGate::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size();
}
