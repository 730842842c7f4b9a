// A source's bookmarks: one record per bookmarked page, {"normalizedKeyTitle", "description" when one
// was given}, kept in the order titles sort in (numbers by value, so "p2" before "p10"), and the
// positions of the bookmarked pages in the source. Everything runs under the source's lock.
#include "document/readItemSource.h"

#include "textController.h"

#include <QCollator>

#include <algorithm>

namespace {

// The key ties a record to a page: lookups go through m_pageByKey with the normalised key, so a
// record written under another spelling would not find its page.
const QString bookmarkKeyOfRecord = QStringLiteral("normalizedKeyTitle");
const QString bookmarkDescriptionOfRecord = QStringLiteral("description");
// Records written before keys were normalised carry the page's plain key.
const QString bookmarkPlainKeyOfRecord = QStringLiteral("keyTitle");

// Gives an empty string for a record that has only the plain key; bookmarkLookupKey is the one
// that falls back to it.
QString bookmarkRecordKey(const QVariant& record)
{
    return record.toMap().value(bookmarkKeyOfRecord).toString();
}

// The key a record's page is found by: its normalised key, or its plain one normalised.
QString bookmarkLookupKey(const QVariant& record)
{
    const QVariantMap map = record.toMap();
    const QString key = map.value(bookmarkKeyOfRecord).toString();
    // A stored key is normalised again even when it came from the normalised field, so a key saved
    // in another form still matches m_pageByKey.
    return textController::normalizeString(key.isEmpty() ? map.value(bookmarkPlainKeyOfRecord).toString() : key);
}

// Stable, so records whose keys compare as equal keep the order they were stored in. The
// comparison has to be the title collator's: a plain string comparison would put "p10" before
// "p2".
void sortBookmarkRecords(QVariantList& records)
{
    const QCollator& collator = textController::titleCollator();
    std::stable_sort(records.begin(), records.end(), [&](const QVariant& a, const QVariant& b) {
        return collator.compare(bookmarkRecordKey(a), bookmarkRecordKey(b)) < 0;
    });
}

} // namespace

// The caller gets a copy taken under the lock; a source with no record list and one with an empty
// list both answer an empty list.
QVariantList readItemSource::bookmarkedItems() const
{
    return platform::synchronized(this, [&] { return m_bookmarkedItems.value_or(QVariantList()); });
}

void readItemSource::setBookmarkedItems(const QVariantList& items)
{
    const bool renew = platform::synchronized(this, [&] {
        m_bookmarkedItems = items;
        return !items.isEmpty();
    });
    // Done after the lock is let go, since both steps of updateBookmark take it themselves.
    // Records whose page is not in the source are dropped here, so bookmarkedItems() may answer
    // fewer records than were set.
    if (renew)
        updateBookmark();
}

std::optional<platform::IndexSet> readItemSource::bookmarkedIndexes() const
{
    return platform::synchronized(this, [&] { return m_bookmarkedIndexes; });
}

// Returns the place of the page's record in the sorted list, not the page's position in the
// source, or readItemNotFound for a null item or a page this source does not hold.
qint64 readItemSource::addBookmarkItem(const std::shared_ptr<ReadItem>& item, const QString& description)
{
    if (!item)
        return readItemNotFound;
    const QString key = item->normalizedKeyTitle();
    return platform::synchronized(this, [&]() -> qint64 {
        if (!m_bookmarkedItems)
            m_bookmarkedItems = QVariantList();
        // m_pagePosition is a cache that goes stale when pages are added, so it is brought up to
        // date before the lookup, under the same lock.
        ensurePageIndexLocked();
        const auto position = m_pagePosition.constFind(item.get());
        if (position == m_pagePosition.constEnd())
            return readItemNotFound;
        QVariantList& records = *m_bookmarkedItems;
        item->setIsBookmarked(true);
        if (!m_bookmarkedIndexes)
            m_bookmarkedIndexes = platform::IndexSet();
        m_bookmarkedIndexes->addIndex(qint64(position.value()));
        // A page already recorded keeps its one record.
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (bookmarkRecordKey(records.at(i)) == key)
                return qint64(i);
        }
        QVariantMap record { { bookmarkKeyOfRecord, key } };
        if (!description.isEmpty())
            record.insert(bookmarkDescriptionOfRecord, description);
        records.append(record);
        sortBookmarkRecords(records);
        // Sorting may have moved the new record, so it is looked for again. With "p2" and "p10"
        // stored, "p3" is appended at 2, sorted to 1, and 1 is returned.
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (bookmarkRecordKey(records.at(i)) == key)
                return qint64(i);
        }
        return readItemNotFound;
    });
}

// Takes away the record, the page's flag and its entry in the position set together. The answer is
// the index the record had before removal, or readItemNotFound, in which case nothing is changed.
qint64 readItemSource::removeBookmarkItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item)
        return readItemNotFound;
    const QString key = item->normalizedKeyTitle();
    const QString plainKey = item->keyTitle();
    return platform::synchronized(this, [&]() -> qint64 {
        if (!m_bookmarkedItems || m_bookmarkedItems->isEmpty())
            return readItemNotFound;
        ensurePageIndexLocked();
        const auto position = m_pagePosition.constFind(item.get());
        if (position == m_pagePosition.constEnd())
            return readItemNotFound;
        QVariantList& records = *m_bookmarkedItems;
        qsizetype found = -1;
        for (qsizetype i = 0; i < records.size() && found < 0; ++i) {
            if (bookmarkRecordKey(records.at(i)) == key)
                found = i;
        }
        // Runs only when no normalised key matched, as the loop condition also tests found; it
        // catches the older records that carry the plain key.
        for (qsizetype i = 0; i < records.size() && found < 0; ++i) {
            if (records.at(i).toMap().value(bookmarkPlainKeyOfRecord).toString() == plainKey)
                found = i;
        }
        if (found < 0)
            return readItemNotFound;
        item->setIsBookmarked(false);
        records.removeAt(found);
        if (m_bookmarkedIndexes)
            m_bookmarkedIndexes->removeIndex(qint64(position.value()));
        return qint64(found);
    });
}

// Marks the pages that have a record and drops the records that have none. Returns the indexes the
// dropped records had before the call, or nullopt when none was dropped.
std::optional<platform::IndexSet> readItemSource::renewBookmarkedItems()
{
    return platform::synchronized(this, [&]() -> std::optional<platform::IndexSet> {
        if (!m_bookmarkedItems)
            return std::nullopt;
        ensurePageIndexLocked();
        std::optional<platform::IndexSet> removed;
        QVariantList& records = *m_bookmarkedItems;
        // Walking from the end keeps the lower indexes valid while records are removed. If 1 and 3
        // of four records have no page, 3 goes first, then 1, and the set holds both old indexes.
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            // Keys stored by older versions may not be normalised yet.
            const QString key = bookmarkLookupKey(records.at(i));
            if (ReadItem* page = m_pageByKey.value(key)) {
                page->setIsBookmarked(true);
                continue;
            }
            records.removeAt(i);
            if (!removed)
                removed = platform::IndexSet();
            removed->addIndex(qint64(i));
        }
        // An emptied list becomes "no list", which makes renewBookmarkedIndexes leave the position
        // set unset too.
        if (records.isEmpty())
            m_bookmarkedItems.reset();
        return removed;
    });
}

// Builds the set anew from the records instead of adjusting it, so positions that moved when pages
// were added or reordered do not linger.
void readItemSource::renewBookmarkedIndexes()
{
    platform::synchronized(this, [&] {
        m_bookmarkedIndexes.reset();
        if (!m_bookmarkedItems)
            return;
        ensurePageIndexLocked();
        m_bookmarkedIndexes = platform::IndexSet();
        for (qsizetype i = m_bookmarkedItems->size() - 1; i >= 0; --i) {
            const QString key = bookmarkLookupKey(m_bookmarkedItems->at(i));
            if (ReadItem* page = m_pageByKey.value(key))
                m_bookmarkedIndexes->addIndex(qint64(m_pagePosition.value(page)));
        }
    });
}

void readItemSource::updateBookmark()
{
    // The order matters: records without a page go first, and the positions are then computed from
    // what is left.
    renewBookmarkedItems();
    renewBookmarkedIndexes();
}

void readItemSource::renameBookmarkedItemsFromOldPath(const QString& oldPath, const QString& newPath)
{
    // Stored keys are normalised, so both paths must be too, or the prefix would not match.
    const QString oldKey = textController::normalizeString(oldPath);
    const QString newKey = textController::normalizeString(newPath);
    platform::synchronized(this, [&] {
        if (!m_bookmarkedItems)
            return;
        QVariantList& records = *m_bookmarkedItems;
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            QVariantMap record = records.at(i).toMap();
            const QString key = record.value(bookmarkKeyOfRecord).toString();
            const QString renamed = replacingPathPrefix(key, oldKey, newKey);
            if (renamed == key)
                continue;
            record.insert(bookmarkKeyOfRecord, renamed);
            // toMap() gave a copy, so the changed record has to be put back into the list.
            records[i] = record;
        }
    });
}
