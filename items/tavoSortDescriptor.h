#pragma once

#include "items/sortableRecord.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <utility>
#include <vector>

// The fourteen sort orders, stored as these integers in settings, history records and tree nodes.
enum tavoSortOrder : int {
    sortOrderName = 0,
    sortOrderNameReverse = 1,
    sortOrderDate = 2,
    sortOrderDateReverse = 3,
    sortOrderRates = 4,
    sortOrderRatesReverse = 5,
    sortOrderCategory = 6,
    sortOrderCategoryReverse = 7,
    sortOrderWriter = 8,
    sortOrderWriterReverse = 9,
    sortOrderSize = 10,
    sortOrderSizeReverse = 11,
    sortOrderPixelSize = 12,
    sortOrderPixelSizeReverse = 13,
};
inline constexpr int numberOfSortOrders = 14;
// What findIndexOfDescriptor answers for a descriptor outside the table.
inline constexpr qint64 sortOrderNotFound = std::numeric_limits<qint64>::max();

// One sort key of a record, its direction and how its values compare.
struct sortDescriptor {
    enum Comparison : int {
        natural = 0, // the value's own order; strings case-sensitive, ignoring locale and digits
        localizedStandard = 1, // locale-aware, case-insensitive, digit runs by value
    };
    QString key;
    bool ascending = true;
    Comparison comparison = natural;

    bool operator==(const sortDescriptor& other) const = default;
};

// Key names of the descriptors, as the records answer them.
namespace sortKeys {
inline const QString keyTitle = QStringLiteral("keyTitle");
inline const QString modificationDate = QStringLiteral("modificationDate");
inline const QString rates = QStringLiteral("rates");
inline const QString category = QStringLiteral("category");
inline const QString writer = QStringLiteral("writer");
inline const QString fileSize = QStringLiteral("fileSize");
inline const QString pixelImageSize = QStringLiteral("pixelImageSize");
inline const QString isFolder = QStringLiteral("isFolder");
} // namespace sortKeys

// The table of sort orders and the descriptor lists the lists sort by. An order outside 0 to 13 is
// treated as order 0, so a damaged setting still gives a sorted list.
class tavoSortDescriptor {
public:
    tavoSortDescriptor() = delete;

    // The order's descriptor, then the descriptor of order 0 as the tie-break.
    static QList<sortDescriptor> getDescriptorsFromSortOrder(int order);
    // With folderIsTop, "isFolder" descending in front of getDescriptorsFromSortOrder.
    static QList<sortDescriptor> makeDescriptors(int order, bool folderIsTop);
    // "isFolder" ascending (files before folders) in front of getDescriptorsFromSortOrder.
    static QList<sortDescriptor> makeDescriptorsWithFolderIsBottom(int order);
    static sortDescriptor makeSortDescriptorWithOrder(int order);
    // The order whose descriptor equals descriptor, or sortOrderNotFound.
    static qint64 findIndexOfDescriptor(const sortDescriptor& descriptor);
    // The sort-order menu's title of the order ("Name", "Name (Reverse)", …).
    static QString menuTitleOfSortOrder(int order);
    // The setting "folderIsAlwaysTop".
    static bool folderIsAlwaysTop();

    // The positions of records in sorted order: every key the descriptors name is read once per
    // record, then a stable sort runs over the snapshot. Null records sort last.
    static QList<qsizetype> sortedIndexes(
        const QList<const sortableRecord*>& records, const QList<sortDescriptor>& descriptors);

    // This thread's record list for sortedPositions; kept between sorts so a re-sort allocates nothing.
    static std::vector<const sortableRecord*>& recordScratch();
    // The order of the records in recordScratch() as positions, the same order sortedIndexes gives, in
    // this thread's buffer that the next sort on the thread reuses.
    static std::vector<quint32>& sortedPositions(const QList<sortDescriptor>& descriptors);
};

// Sorts a list of record pointers (shared or plain) in place by the descriptors.
template <class Ptr> void sortUsingDescriptors(QList<Ptr>& list, const QList<sortDescriptor>& descriptors)
{
    if (list.size() < 2)
        return;
    if (quint64(list.size()) >= std::numeric_limits<quint32>::max()) {
        QList<const sortableRecord*> records;
        records.reserve(list.size());
        for (const Ptr& element : std::as_const(list))
            records.append(element ? static_cast<const sortableRecord*>(&*element) : nullptr);
        const QList<qsizetype> order = tavoSortDescriptor::sortedIndexes(records, descriptors);
        QList<Ptr> sorted;
        sorted.reserve(list.size());
        for (qsizetype index : order)
            sorted.append(std::move(list[index]));
        list = std::move(sorted);
        return;
    }
    std::vector<const sortableRecord*>& records = tavoSortDescriptor::recordScratch();
    records.clear();
    for (const Ptr& element : std::as_const(list))
        records.push_back(element ? static_cast<const sortableRecord*>(&*element) : nullptr);
    std::vector<quint32>& order = tavoSortDescriptor::sortedPositions(descriptors);
    // Each cycle of the permutation moves its elements once, so the sort needs no second list; a
    // position is marked done by overwriting it in the order.
    constexpr quint32 done = std::numeric_limits<quint32>::max();
    Ptr* elements = list.data();
    for (quint32 start = 0; start < quint32(order.size()); ++start) {
        if (order[start] == done)
            continue;
        if (order[start] == start) {
            order[start] = done;
            continue;
        }
        Ptr held = std::move(elements[start]);
        quint32 at = start;
        for (;;) {
            const quint32 from = order[at];
            order[at] = done;
            if (from == start) {
                elements[at] = std::move(held);
                break;
            }
            elements[at] = std::move(elements[from]);
            at = from;
        }
    }
}

// Sorts in place by the order, folders first when the setting "folderIsAlwaysTop" is on.
template <class Ptr> void sortWithTavoSortOrder(QList<Ptr>& list, int order)
{
    sortUsingDescriptors(list, tavoSortDescriptor::makeDescriptors(order, tavoSortDescriptor::folderIsAlwaysTop()));
}

// Moves one element; toIndex is a drop position counted before the removal. Indexes outside the
// list change nothing and answer false.
template <class T> bool moveObjectAtIndex(QList<T>& list, qsizetype fromIndex, qsizetype toIndex)
{
    if (fromIndex < 0 || fromIndex >= list.size() || toIndex < 0)
        return false;
    T element = list.takeAt(fromIndex);
    qsizetype insertIndex = fromIndex < toIndex ? toIndex - 1 : toIndex;
    if (insertIndex >= list.size())
        list.append(std::move(element));
    else
        list.insert(insertIndex, std::move(element));
    return true;
}
