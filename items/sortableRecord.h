#pragma once

#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <vector>

// A record the fourteen sort orders can order: browser items, and the document's sources and pages.
// Sorting reads each key once per record into a snapshot, so answers may take a lock or ask a service.
class sortableRecord {
public:
    sortableRecord() = default;
    // A copy makes its own collation key when first sorted.
    sortableRecord(const sortableRecord&) { }
    sortableRecord& operator=(const sortableRecord&) { return *this; }
    virtual ~sortableRecord() = default;

    // The title orders' key: the full path.
    virtual QString keyTitle() const = 0;
    // Invalid when unknown.
    virtual QDateTime modificationDate() const = 0;
    // The rating tag, "" when none.
    virtual QString rates() const = 0;
    // "" when none.
    virtual QString category() const = 0;
    // "" when none.
    virtual QString writer() const = 0;
    // Bytes; the largest qint64 when unknown.
    virtual qint64 fileSize() const = 0;
    // Width times height; 0 for records that are no images or cannot tell.
    virtual float pixelImageSize() const { return 0.0f; }
    virtual bool isFolder() const = 0;
    // keyTitle() and isFolder() in one read, so a record behind a lock takes it once per sort.
    virtual void readKeyTitleAndFolder(QString& keyTitle, bool& isFolder) const
    {
        keyTitle = this->keyTitle();
        isFolder = this->isFolder();
    }

    // The collation key of keyTitle() appended to keys, and isFolder(), in one read: the name sort
    // calls this once per record. A record behind a lock overrides it to take that lock once and hand
    // its path to appendKeyTitleSortKey without copying it.
    virtual void appendKeyTitleSortKeyAndFolder(std::vector<QCollatorSortKey>& keys, bool& isFolder) const
    {
        QString title;
        readKeyTitleAndFolder(title, isFolder);
        appendKeyTitleSortKey(keys, title);
    }

    // The localized collation key of keyTitle(), made once per path and kept until the path changes.
    QCollatorSortKey keyTitleSortKey(const QString& keyTitle) const;
    // The same key appended to keys, copied once straight from the cache.
    void appendKeyTitleSortKey(std::vector<QCollatorSortKey>& keys, const QString& keyTitle) const;

protected:
    // The lock that guards the collation-key cache. A record whose fields sit behind one lock of its
    // own answers that lock, so the name sort reads its path, folder flag and key under one locking;
    // such a record never asks for its key while it holds that lock.
    virtual std::mutex& sortKeyMutex() const { return m_sortKeyLock; }
    // appendKeyTitleSortKey for a caller that holds sortKeyMutex().
    void appendKeyTitleSortKeyLocked(std::vector<QCollatorSortKey>& keys, const QString& keyTitle) const;

private:
    // The cached key for keyTitle, made when missing or stale; the caller holds sortKeyMutex().
    const QCollatorSortKey& cachedSortKey(const QString& keyTitle) const;

    mutable std::mutex m_sortKeyLock;
    mutable QString m_sortKeyPath;
    mutable std::optional<QCollatorSortKey> m_sortKey;
};
