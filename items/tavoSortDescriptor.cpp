/*
 * Turns a sort order number into descriptors, and a list of records into sorted positions without
 * moving the records. A list sorted by localized title alone, with or without a leading folder
 * key, takes a fast path over collation keys; other lists are read into columns and compared
 * column by column. Both paths put null records last and keep the input order of ties. The working
 * buffers belong to the thread, so a record must not start another sort while it answers one. The
 * collation-key cache of sortableRecord lives here too and uses the same collator.
 */
#include "items/tavoSortDescriptor.h"

#include "platform/UserDefaults.h"
#include "textController.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Titles sort as the thumbnailer orders an archive's pages, so a book's first page is its cover.
const QCollator& titleCollator()
{
    return textController::titleCollator();
}

struct tableEntry {
    sortDescriptor descriptor;
    const char* menuTitle;
};

// Built once, on the first call. Each key fills two neighbouring entries, even ascending and odd
// descending: order 7 takes keys[3], category, and 7 % 2 is 1, so it sorts descending as "Category
// (Reverse)".
const std::array<tableEntry, numberOfSortOrders>& sortTable()
{
    static const std::array<tableEntry, numberOfSortOrders> table = [] {
        std::array<tableEntry, numberOfSortOrders> made;
        const std::array<QString, numberOfSortOrders / 2> keys { sortKeys::keyTitle, sortKeys::modificationDate,
            sortKeys::rates, sortKeys::category, sortKeys::writer, sortKeys::fileSize, sortKeys::pixelImageSize };
        static const std::array<const char*, numberOfSortOrders> titles { "Name", "Name (Reverse)", "Date",
            "Date (Reverse)", "Rates", "Rates (Reverse)", "Category", "Category (Reverse)", "Writer",
            "Writer (Reverse)", "Size", "Size (Reverse)", "Pixel Size", "Pixel Size (Reverse)" };
        for (int order = 0; order < numberOfSortOrders; ++order) {
            const auto comparison = order < 2 ? sortDescriptor::localizedStandard : sortDescriptor::natural;
            made[size_t(order)] = { { keys[size_t(order / 2)], order % 2 == 0, comparison }, titles[size_t(order)] };
        }
        return made;
    }();
    return table;
}

int checkedOrder(int order)
{
    return order >= 0 && order < numberOfSortOrders ? order : sortOrderName;
}

// isFolder is read as 1 for a folder and 0 for a file, so descending puts folders in front.
const sortDescriptor folderDescending { sortKeys::isFolder, false, sortDescriptor::natural };
const sortDescriptor folderAscending { sortKeys::isFolder, true, sortDescriptor::natural };

// The keys of all records, read once, one column per descriptor.
class sortSnapshot {
public:
    // The comparisons work on these fixed values, so a record that changes during the sort cannot
    // make them contradict each other.
    sortSnapshot(const sortableRecord* const* records, size_t count, const QList<sortDescriptor>& descriptors)
    {
        for (const sortDescriptor& descriptor : descriptors) {
            column c;
            c.ascending = descriptor.ascending;
            if (descriptor.key == sortKeys::keyTitle) {
                c.kind = descriptor.comparison == sortDescriptor::localizedStandard ? keyKind::collated : keyKind::text;
                c.texts.resize(count);
                if (c.kind == keyKind::collated)
                    c.keys.reserve(count);
            } else if (descriptor.key == sortKeys::rates || descriptor.key == sortKeys::category
                || descriptor.key == sortKeys::writer) {
                c.kind = keyKind::text;
                c.texts.resize(count);
            } else if (descriptor.key == sortKeys::modificationDate || descriptor.key == sortKeys::fileSize
                || descriptor.key == sortKeys::isFolder) {
                c.kind = keyKind::integer;
                c.integers.resize(count);
                c.present.assign(count, 1);
            } else if (descriptor.key == sortKeys::pixelImageSize) {
                c.kind = keyKind::real;
                c.reals.resize(count);
            } else {
                continue; // a key no record answers cannot order anything
            }
            for (size_t i = 0; i < count; ++i) {
                const sortableRecord* record = records[i];
                if (!record) {
                    // A null record still needs a key here, or the keys of later records would
                    // move down one place and no longer match their index.
                    if (c.kind == keyKind::collated)
                        c.keys.push_back(titleCollator().sortKey(QString()));
                    continue;
                }
                readKey(c, descriptor.key, *record, i);
            }
            m_columns.push_back(std::move(c));
        }
    }

    // Negative, zero or positive as a orders before, with or after b.
    bool less(size_t a, size_t b) const
    {
        // The first column that tells the two apart decides, with its sign turned for a descending
        // key. When the columns all tie the answer is false both ways, and the stable sort keeps
        // the input order.
        for (const column& c : m_columns) {
            const int result = compare(c, a, b);
            if (result != 0)
                return c.ascending ? result < 0 : result > 0;
        }
        return false;
    }

private:
    enum class keyKind { collated, text, integer, real };
    // Only the vectors of its kind are filled: keys and texts for collated, texts for text,
    // integers and present for integer, reals for real. The others stay empty, so compare() must
    // choose by kind.
    struct column {
        keyKind kind = keyKind::integer;
        bool ascending = true;
        std::vector<QCollatorSortKey> keys;
        std::vector<QString> texts;
        std::vector<qint64> integers;
        std::vector<char> present;
        std::vector<double> reals;
    };

    // Must be called with rising i, because the collated key is appended while the other values
    // are stored at i.
    static void readKey(column& c, const QString& key, const sortableRecord& record, size_t i)
    {
        if (key == sortKeys::keyTitle) {
            c.texts[i] = record.keyTitle();
            if (c.kind == keyKind::collated)
                c.keys.push_back(record.keyTitleSortKey(c.texts[i]));
        } else if (key == sortKeys::rates) {
            c.texts[i] = record.rates();
        } else if (key == sortKeys::category) {
            c.texts[i] = record.category();
        } else if (key == sortKeys::writer) {
            c.texts[i] = record.writer();
        } else if (key == sortKeys::modificationDate) {
            const QDateTime date = record.modificationDate();
            c.present[i] = date.isValid();
            c.integers[i] = date.isValid() ? date.toMSecsSinceEpoch() : 0;
        } else if (key == sortKeys::fileSize) {
            c.integers[i] = record.fileSize();
        } else if (key == sortKeys::isFolder) {
            c.integers[i] = record.isFolder() ? 1 : 0;
        } else if (key == sortKeys::pixelImageSize) {
            c.reals[i] = double(record.pixelImageSize());
        }
    }

    static int compare(const column& c, size_t a, size_t b)
    {
        switch (c.kind) {
        case keyKind::collated: {
            const int result = c.keys[a].compare(c.keys[b]);
            // Different names that collate equal still need an order, so the title orders are total.
            return result != 0 ? result : c.texts[a].compare(c.texts[b], Qt::CaseSensitive);
        }
        case keyKind::text:
            return c.texts[a].compare(c.texts[b], Qt::CaseSensitive);
        case keyKind::integer:
            // A missing date counts as the smallest value: it comes first in ascending order and
            // after the dated records in descending order.
            if (c.present[a] != c.present[b])
                return c.present[a] ? 1 : -1;
            // Compared rather than subtracted, because a difference could overflow: an unknown
            // file size is the largest qint64.
            return c.integers[a] < c.integers[b] ? -1 : (c.integers[a] > c.integers[b] ? 1 : 0);
        case keyKind::real:
            return c.reals[a] < c.reals[b] ? -1 : (c.reals[a] > c.reals[b] ? 1 : 0);
        }
        return 0;
    }

    std::vector<column> m_columns;
};

// Per-thread buffers of a sort, kept at the size of the largest list sorted on the thread so a
// re-sort allocates nothing.
struct sortScratch {
    std::vector<const sortableRecord*> records;
    std::vector<quint32> positions;
    // The name sort's collation keys in record order (null records have none), the record and group of
    // each, and the keys' addresses it orders: comparing two addresses reads the keys where they lie,
    // and the address order of two keys is their records' order.
    std::vector<QCollatorSortKey> keys;
    std::vector<quint32> owners;
    std::vector<quint8> groups;
    std::vector<const QCollatorSortKey*> order;
};

sortScratch& scratch()
{
    thread_local sortScratch buffers;
    return buffers;
}

// Only the first title key decides: both title comparisons are total over different paths.
QList<sortDescriptor> decidingDescriptors(const QList<sortDescriptor>& descriptors)
{
    QList<sortDescriptor> deciding;
    bool hasTitle = false;
    for (const sortDescriptor& descriptor : descriptors) {
        if (descriptor.key == sortKeys::keyTitle) {
            // Order 1 arrives as title descending, title ascending and leaves as the first alone.
            // This also lets both name orders qualify for sortByFolderAndTitle, which accepts a
            // single title key.
            if (hasTitle)
                continue;
            hasTitle = true;
        }
        deciding.append(descriptor);
    }
    return deciding;
}

// The browser's usual order (name, perhaps folders first) sorted on the records' collation keys,
// without the general column machinery; false when the descriptors ask for more.
bool sortByFolderAndTitle(const std::vector<const sortableRecord*>& records, const QList<sortDescriptor>& descriptors,
    std::vector<quint32>& positions)
{
    qsizetype next = 0;
    int folderDirection = 0;
    if (next < descriptors.size() && descriptors[next].key == sortKeys::isFolder)
        folderDirection = descriptors[next++].ascending ? 1 : -1;
    // The size is tested first, so an empty list or one with only a folder key returns before
    // descriptors[next] is read.
    if (descriptors.size() != next + 1 || descriptors[next].key != sortKeys::keyTitle
        || descriptors[next].comparison != sortDescriptor::localizedStandard)
        return false;
    const bool ascending = descriptors[next].ascending;

    sortScratch& buffers = scratch();
    const size_t count = records.size();
    std::vector<QCollatorSortKey>& keys = buffers.keys;
    keys.clear();
    keys.reserve(count);
    buffers.owners.resize(count);
    buffers.groups.resize(count);
    // One read per record: its key, copied once, and its folder flag. Descending folders first puts
    // folders in group 0; ascending puts files there.
    size_t firstGroupSize = 0;
    bool hasNull = false;
    for (size_t i = 0; i < count; ++i) {
        const sortableRecord* record = records[i];
        if (!record) {
            hasNull = true;
            continue;
        }
        bool folder = false;
        // The record must append exactly one key: keys.size() - 1 is taken as its slot below, and
        // owners and groups have room for count entries.
        record->appendKeyTitleSortKeyAndFolder(keys, folder);
        // Without a folder key every record falls into group 0, which leaves the second sort below
        // empty. With folders first, a file gives false != true and so group 1.
        const quint8 group = folderDirection != 0 && folder != (folderDirection < 0) ? 1 : 0;
        buffers.owners[keys.size() - 1] = quint32(i);
        buffers.groups[keys.size() - 1] = group;
        firstGroupSize += group == 0 ? 1 : 0;
    }
    const size_t keyCount = keys.size();
    // Taken only after the last append, because growth of the vector would move the keys.
    const QCollatorSortKey* const base = keys.data();
    buffers.order.resize(keyCount);
    const QCollatorSortKey** order = buffers.order.data();
    // Places both groups in one pass, each in record order: groups 1, 0, 1, 0 give firstGroupSize
    // 2 and the order k1, k3, k0, k2.
    size_t firstAt = 0;
    size_t secondAt = firstGroupSize;
    for (size_t k = 0; k < keyCount; ++k)
        order[buffers.groups[k] == 0 ? firstAt++ : secondAt++] = base + k;

    // Titles that collate equal are rare, so their texts are read only when two keys tie; equal texts
    // keep the records' order.
    const quint32* owners = buffers.owners.data();
    const auto sortGroups = [&]<bool up>() {
        const auto less = [base, owners, &records](const QCollatorSortKey* a, const QCollatorSortKey* b) {
            int result = a->compare(*b);
            if (result == 0) {
                result = records[owners[a - base]]->keyTitle().compare(
                    records[owners[b - base]]->keyTitle(), Qt::CaseSensitive);
                // Decided before the direction is applied, so equal titles keep their order in
                // descending sorts as well.
                if (result == 0)
                    return a < b;
            }
            return up ? result < 0 : result > 0;
        };
        std::stable_sort(order, order + firstGroupSize, less);
        std::stable_sort(order + firstGroupSize, order + keyCount, less);
    };
    // The direction is a constant of each comparison loop rather than a test in every comparison. The
    // library's merge sort moves plain addresses here, and compares less often than an unstable sort.
    if (ascending)
        sortGroups.template operator()<true>();
    else
        sortGroups.template operator()<false>();

    positions.resize(count);
    quint32* out = positions.data();
    for (size_t k = 0; k < keyCount; ++k)
        *out++ = owners[order[k] - base];
    // Nulls got no key, so they are added here, behind both groups whatever the direction. The
    // keys and the nulls together fill count positions.
    if (hasNull) {
        for (size_t i = 0; i < count; ++i) {
            if (!records[i])
                *out++ = quint32(i);
        }
    }
    // Destroys the keys but keeps the vector's room. The addresses left in order are stale from
    // here on; the next fast-path sort overwrites those it uses.
    keys.clear();
    return true;
}

void sortPositions(const std::vector<const sortableRecord*>& records, const QList<sortDescriptor>& descriptors,
    std::vector<quint32>& positions)
{
    const QList<sortDescriptor> deciding = decidingDescriptors(descriptors);
    if (sortByFolderAndTitle(records, deciding, positions))
        return;
    const sortSnapshot snapshot(records.data(), records.size(), deciding);
    positions.resize(records.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = quint32(i);
    std::stable_sort(positions.begin(), positions.end(), [&](quint32 a, quint32 b) {
        // A null sorts after a record, and two nulls tie. This is settled before the snapshot is
        // asked, because its default values for a null would otherwise be ordered like real ones.
        const bool aNull = records[a] == nullptr;
        const bool bNull = records[b] == nullptr;
        if (aNull || bNull)
            return !aNull && bNull;
        return snapshot.less(a, b);
    });
}

} // namespace

// The reference points into the cache, so it may be used only while sortKeyMutex() is held; the
// callers below copy the key before the lock is released.
const QCollatorSortKey& sortableRecord::cachedSortKey(const QString& keyTitle) const
{
    // The path usually is the very string the key was made from, which needs no comparison.
    const bool samePath = m_sortKeyPath.constData() == keyTitle.constData() && m_sortKeyPath.size() == keyTitle.size();
    if (!m_sortKey || (!samePath && m_sortKeyPath != keyTitle)) {
        m_sortKey = titleCollator().sortKey(keyTitle);
        // This shares the caller's string data, so the next call with the same string matches by
        // address. Holding the share also makes a later edit of that string move to a new buffer,
        // so an unchanged address cannot hide a changed path.
        m_sortKeyPath = keyTitle;
    }
    return *m_sortKey;
}

// The mutex is not recursive, so a caller must not already hold it. The key is copied into the
// return value before the guard unlocks.
QCollatorSortKey sortableRecord::keyTitleSortKey(const QString& keyTitle) const
{
    std::lock_guard lock(sortKeyMutex());
    return cachedSortKey(keyTitle);
}

void sortableRecord::appendKeyTitleSortKey(std::vector<QCollatorSortKey>& keys, const QString& keyTitle) const
{
    std::lock_guard lock(sortKeyMutex());
    keys.push_back(cachedSortKey(keyTitle));
}

void sortableRecord::appendKeyTitleSortKeyLocked(std::vector<QCollatorSortKey>& keys, const QString& keyTitle) const
{
    keys.push_back(cachedSortKey(keyTitle));
}

// Reverse orders get the same ascending tie-break: order 3 gives date descending, then title
// ascending, so records of one date still read from A to Z.
QList<sortDescriptor> tavoSortDescriptor::getDescriptorsFromSortOrder(int order)
{
    return { makeSortDescriptorWithOrder(order), makeSortDescriptorWithOrder(sortOrderName) };
}

QList<sortDescriptor> tavoSortDescriptor::makeDescriptors(int order, bool folderIsTop)
{
    QList<sortDescriptor> descriptors = getDescriptorsFromSortOrder(order);
    if (folderIsTop)
        descriptors.prepend(folderDescending);
    return descriptors;
}

QList<sortDescriptor> tavoSortDescriptor::makeDescriptorsWithFolderIsBottom(int order)
{
    QList<sortDescriptor> descriptors = getDescriptorsFromSortOrder(order);
    descriptors.prepend(folderAscending);
    return descriptors;
}

sortDescriptor tavoSortDescriptor::makeSortDescriptorWithOrder(int order)
{
    return sortTable()[size_t(checkedOrder(order))].descriptor;
}

qint64 tavoSortDescriptor::findIndexOfDescriptor(const sortDescriptor& descriptor)
{
    const auto& table = sortTable();
    // Key, direction and comparison must all match, so a title key with natural comparison is not
    // found. The entries differ from each other, so at most one can match.
    for (int order = 0; order < numberOfSortOrders; ++order) {
        if (table[size_t(order)].descriptor == descriptor)
            return order;
    }
    return sortOrderNotFound;
}

QString tavoSortDescriptor::menuTitleOfSortOrder(int order)
{
    return QString::fromLatin1(sortTable()[size_t(checkedOrder(order))].menuTitle);
}

bool tavoSortDescriptor::folderIsAlwaysTop()
{
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("folderIsAlwaysTop"));
}

QList<qsizetype> tavoSortDescriptor::sortedIndexes(
    const QList<const sortableRecord*>& records, const QList<sortDescriptor>& descriptors)
{
    // Larger lists than positions can count sort through the general columns, index by index.
    if (quint64(records.size()) >= std::numeric_limits<quint32>::max()) {
        const sortSnapshot snapshot(records.constData(), size_t(records.size()), decidingDescriptors(descriptors));
        std::vector<size_t> order(size_t(records.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const bool aNull = records[qsizetype(a)] == nullptr;
            const bool bNull = records[qsizetype(b)] == nullptr;
            if (aNull || bNull)
                return !aNull && bNull;
            return snapshot.less(a, b);
        });
        return QList<qsizetype>(order.begin(), order.end());
    }
    // The lists are local here, so the records in recordScratch() and an order returned by
    // sortedPositions() stay as they were.
    const std::vector<const sortableRecord*> copied(records.begin(), records.end());
    std::vector<quint32> positions;
    sortPositions(copied, descriptors, positions);
    return QList<qsizetype>(positions.begin(), positions.end());
}

// The caller clears and refills this before each sort. The pointers own nothing and remain after
// the sort, when their records may be gone.
std::vector<const sortableRecord*>& tavoSortDescriptor::recordScratch()
{
    return scratch().records;
}

// Fill recordScratch() on the same thread first. The caller may write into the returned order, as
// sortUsingDescriptors does to mark finished positions, since the next call writes every entry
// anew.
std::vector<quint32>& tavoSortDescriptor::sortedPositions(const QList<sortDescriptor>& descriptors)
{
    sortScratch& buffers = scratch();
    sortPositions(buffers.records, descriptors, buffers.positions);
    return buffers.positions;
}
