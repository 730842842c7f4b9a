/*
 * Turns a list of sort descriptors into columns, reads each item's values for those columns once
 * into an entry, and orders two entries by those stored values alone. The constructor fixes the
 * columns, their order and whether merging is allowed. Entries must be made and compared by the
 * same object, because the comparison reads just the fields that its own columns filled.
 */
#include "items/fileItemSourceSorting.h"

itemSourceSortKeys::itemSourceSortKeys(const QList<sortDescriptor>& descriptors)
{
    bool hasTitle = false;
    for (const sortDescriptor& descriptor : descriptors) {
        slot kind;
        if (descriptor.key == sortKeys::keyTitle) {
            // Both title comparisons are total over different paths, so a second title never decides.
            if (hasTitle)
                continue;
            hasTitle = true;
            kind = descriptor.comparison == sortDescriptor::localizedStandard ? slot::collatedTitle : slot::plainTitle;
        } else if (descriptor.key == sortKeys::isFolder) {
            kind = slot::folder;
        } else if (descriptor.key == sortKeys::rates || descriptor.key == sortKeys::category
            || descriptor.key == sortKeys::writer) {
            kind = slot::text;
        } else if (descriptor.key == sortKeys::modificationDate) {
            kind = slot::date;
        } else if (descriptor.key == sortKeys::fileSize) {
            kind = slot::integer;
            // One such descriptor is enough to rule out merging for the whole list, since nothing
            // sets the flag back to true.
            m_canMerge = false;
        } else if (descriptor.key == sortKeys::pixelImageSize) {
            kind = slot::real;
            m_canMerge = false;
        } else {
            // A key not handled above adds no column, so it has no say in the order.
            continue;
        }
        m_columns.push_back({ kind, descriptor.key, descriptor.ascending });
    }
}

itemSourceSortKeys::entry itemSourceSortKeys::makeEntry(const std::shared_ptr<FileListItem>& item) const
{
    entry made;
    made.item = item;
    // A null item keeps the default fields, with no collation key; less() must therefore settle
    // null items before it looks at any column.
    if (!item)
        return made;
    for (const column& c : m_columns) {
        switch (c.kind) {
        case slot::folder:
            made.folder = item->isFolder() ? 1 : 0;
            break;
        case slot::collatedTitle:
            made.title = item->keyTitle();
            made.collated = item->keyTitleSortKey(made.title);
            break;
        case slot::plainTitle:
            made.title = item->keyTitle();
            break;
        case slot::text:
            made.text = c.key == sortKeys::rates ? item->rates()
                : c.key == sortKeys::category    ? item->category()
                                                 : item->writer();
            break;
        case slot::date: {
            const QDateTime date = item->modificationDate();
            made.present = date.isValid();
            // An invalid date is stored as absent with 0, so two invalid dates tie and the next
            // column decides.
            made.integer = date.isValid() ? date.toMSecsSinceEpoch() : 0;
            break;
        }
        case slot::integer:
            made.integer = item->fileSize();
            break;
        case slot::real:
            made.real = double(item->pixelImageSize());
            break;
        }
    }
    return made;
}

// A strict ordering for sorting and merging: the first column that tells the entries apart
// decides, and the direction is applied to that column's result only.
bool itemSourceSortKeys::less(const entry& a, const entry& b) const
{
    // Null items go after real ones whatever the direction, and two null items are equal.
    if (!a.item || !b.item)
        return a.item && !b.item;
    for (const column& c : m_columns) {
        int result = 0;
        switch (c.kind) {
        case slot::folder:
            result = a.folder - b.folder;
            break;
        case slot::collatedTitle:
            result = a.collated->compare(*b.collated);
            // Titles that collate as equal but differ in their characters still get a fixed order
            // here.
            if (result == 0)
                result = a.title.compare(b.title, Qt::CaseSensitive);
            break;
        case slot::plainTitle:
            result = a.title.compare(b.title, Qt::CaseSensitive);
            break;
        case slot::text:
            result = a.text.compare(b.text, Qt::CaseSensitive);
            break;
        case slot::date:
        case slot::integer:
            // An absent date counts as smaller than any date, so it comes first ascending and last
            // descending. Sizes leave present at its default true and compare by number.
            if (a.present != b.present)
                result = a.present ? 1 : -1;
            else
                result = a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
            break;
        case slot::real:
            result = a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
            break;
        }
        // For a folder against a file the folder column gives 1 - 0 = 1: false when ascending,
        // true when descending, which puts folders first.
        if (result != 0)
            return c.ascending ? result < 0 : result > 0;
    }
    // A full tie is false both ways round, so a stable sort or merge keeps the entries in the
    // order they had.
    return false;
}
