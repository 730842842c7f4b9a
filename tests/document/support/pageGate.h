#pragma once

#include "document/ReadItem.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <mutex>

// Holds back the bytes of archive-entry pages: installed as a page's delegate, it keeps every
// request while closed and hands the bytes over (through the page's own source when one is given,
// else the bytes it was given) once the test opens it. Requests after opening pass at once.
class pageGate : public ReadItemDelegate, public std::enable_shared_from_this<pageGate> {
public:
    // source answers opened requests; bytes are used without a source.
    static std::shared_ptr<pageGate> create(
        const std::shared_ptr<ReadItemDelegate>& source = nullptr, const QByteArray& bytes = QByteArray());
    // Installs the gate as the delegate of item; the item must be an archive entry.
    void hold(const std::shared_ptr<ReadItem>& item);

    bool makeDataFromArchiveItem(ReadItem* item, int makeType) override;
    // Delivers every held request on a pool thread; later requests pass at once.
    void open();
    // Delivers the oldest held request on the calling thread; the gate stays closed.
    bool deliverOldest();
    // Requests held so far (each counts once, also after opening).
    int requests() const;
    int waiting() const;

private:
    void deliver(const std::shared_ptr<ReadItem>& item);

    std::weak_ptr<ReadItemDelegate> m_source;
    QByteArray m_bytes;
    mutable std::mutex m_mutex;
    bool m_open = false;
    int m_requests = 0;
    QList<std::shared_ptr<ReadItem>> m_waiting;
};
