#pragma once

#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <optional>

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

    // The localized collation key of keyTitle(), made once per path and kept until the path changes.
    QCollatorSortKey keyTitleSortKey(const QString& keyTitle) const;

private:
    mutable std::mutex m_sortKeyLock;
    mutable QString m_sortKeyPath;
    mutable std::optional<QCollatorSortKey> m_sortKey;
};
