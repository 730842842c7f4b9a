#pragma once

#include "items/FileListItem.h"
#include "items/tavoSortDescriptor.h"

#include <QCollatorSortKey>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The sort keys of one listed item, read once so that merging a sorted batch into the sorted list
// compares plain values instead of asking every item again. Compares exactly as
// tavoSortDescriptor::sortedIndexes orders, so a merge gives the list a full stable sort gives.
class itemSourceSortKeys {
public:
    struct entry {
        std::shared_ptr<FileListItem> item;
        QString title;
        std::optional<QCollatorSortKey> collated;
        QString text;
        qint64 integer = 0;
        bool present = true;
        double real = 0;
        int folder = 0;
    };

    explicit itemSourceSortKeys(const QList<sortDescriptor>& descriptors);

    // False when a descriptor's key can change while a listing goes on (sizes come from the
    // file-information service), so only a full sort gives the right order.
    bool canMerge() const { return m_canMerge; }
    entry makeEntry(const std::shared_ptr<FileListItem>& item) const;
    bool less(const entry& a, const entry& b) const;

private:
    enum class slot { folder, collatedTitle, plainTitle, text, date, integer, real };
    struct column {
        slot kind;
        QString key;
        bool ascending;
    };
    std::vector<column> m_columns;
    bool m_canMerge = true;
};
