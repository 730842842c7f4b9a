/*
 * Takes a drag from raw mime data to a yes or no for the drop. sidebarDraggedItems decodes the
 * data, sidebarDragEntryOf reduces one decoded item to a kind, and sidebarDropOperation weighs the
 * kinds against the place of the drop. The remaining functions do the arithmetic of a move:
 * reading the dragged row, correcting the target index, and reordering the stored list. Nothing
 * here is remembered between calls, apart from registering the archive class.
 */
#include "browser/window/sidebarDropRules.h"

#include "items/FileListItem.h"
#include "locations/SidebarItem.h"
#include "platform/KeyedCoding.h"
#include "platform/Pasteboard.h"

#include <QFileInfo>
#include <QMimeData>

// Null data gives an empty list. Otherwise one item comes out for each raw item, in the same
// order, including those whose data did not decode.
QList<sidebarDraggedItem> sidebarDraggedItems(const QMimeData* data)
{
    QList<sidebarDraggedItem> items;
    if (!data)
        return items;
    // Comes before the decoding call below, which is given this class by name.
    SidebarItem::registerArchiveClass();
    QStringList classes = FileListItem::allowedArchiveClasses();
    classes.append(QStringLiteral("SidebarItem"));
    const QList<platform::PasteboardItem> raw
        = platform::Pasteboard::itemsFromMimeData(data, sidebarItemPasteboardType, classes);
    // One row text serves the drag; whoever reads it checks it names the entry it goes with.
    const QByteArray rowText
        = data->hasFormat(sidebarItemIndexPasteboardType) ? data->data(sidebarItemIndexPasteboardType) : QByteArray();
    for (const platform::PasteboardItem& one : raw) {
        sidebarDraggedItem item;
        item.url = one.url;
        item.hasItemData = one.hasObjectData;
        item.entry = platform::keyedObjectCast<SidebarItem>(one.object);
        // Tried only when the entry cast failed, so an item never carries both objects.
        if (!item.entry)
            item.fileItem = platform::keyedObjectCast<FileListItem>(one.object);
        if (item.entry)
            item.rowText = rowText;
        items.append(item);
    }
    return items;
}

// Item data outranks the URL: an item with both is judged by its data, and the URL counts only
// when there is none.
sidebarDragEntry sidebarDragEntryOf(const sidebarDraggedItem& item)
{
    sidebarDragEntry entry;
    if (!item.hasItemData) {
        if (!item.url.isLocalFile() || item.url.toLocalFile().isEmpty())
            return entry;
        entry.kind = sidebarDragKind::fileUrl;
        const QFileInfo info(item.url.toLocalFile());
        // A missing path is neither a directory nor readable, so it stays a fileUrl with this flag
        // false.
        entry.isReadableFolder = info.isDir() && info.isReadable();
        return entry;
    }
    if (item.entry) {
        // The category is tested before isFavorites, so history, add and header rows keep their
        // own kind whatever isFavorites answers.
        const qint32 category = item.entry->category();
        if (category == sidebarHistoryCategory || category == sidebarAddItemsCategory)
            entry.kind = sidebarDragKind::historyOrAddItem;
        else if (category == sidebarHeaderCategory)
            entry.kind = sidebarDragKind::header;
        else if (item.entry->isFavorites())
            entry.kind = sidebarDragKind::favorite;
        else
            entry.kind = sidebarDragKind::otherEntry;
        return entry;
    }
    if (item.fileItem) {
        entry.kind = item.fileItem->isFolder() ? sidebarDragKind::folderItem : sidebarDragKind::otherItem;
        return entry;
    }
    entry.kind = sidebarDragKind::undecodable;
    return entry;
}

// A break leaves only the switch, so the next item is asked. For a favourite followed by a
// readable folder URL, dropped on the favourites header itself, the favourite does not decide and
// the folder gives copy.
int sidebarDropOperation(const QList<sidebarDragEntry>& entries, const sidebarDropTarget& target)
{
    for (const sidebarDragEntry& entry : entries) {
        switch (entry.kind) {
        case sidebarDragKind::nothing:
            return sidebarDropNone;
        case sidebarDragKind::fileUrl:
            // A file URL decides either way: an unsuitable one ends the search with none.
            return entry.isReadableFolder && target.onFavorites ? sidebarDropCopy : sidebarDropNone;
        case sidebarDragKind::favorite:
            if (target.onFavorites && target.betweenRows)
                return sidebarDropMove;
            break;
        case sidebarDragKind::header:
            if (target.betweenRows && target.topLevel)
                return sidebarDropMove;
            break;
        case sidebarDragKind::otherEntry:
        case sidebarDragKind::folderItem:
            if (target.onFavorites)
                return sidebarDropCopy;
            break;
        case sidebarDragKind::undecodable:
        case sidebarDragKind::historyOrAddItem:
        case sidebarDragKind::otherItem:
            break;
        }
    }
    return sidebarDropNone;
}

std::optional<qint64> sidebarRowFromText(const QByteArray& text, qint64 rowCount)
{
    // Longer than any row count we show: not a row.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // At most nine digits get here, so the conversion cannot overflow. With 12 rows "11" gives 11,
    // "007" gives 7 and "12" gives nothing.
    const qint64 row = text.toLongLong();
    if (row < 0 || row >= rowCount)
        return std::nullopt;
    return row;
}

qsizetype sidebarMovedIndex(qsizetype from, qsizetype childIndex, qsizetype count)
{
    if (count <= 0)
        return 0;
    if (childIndex < 0 || childIndex >= count)
        return count - 1;
    // Taking the entry out shifts later places down by one. In a list of 5, from 1 to childIndex 3
    // lands at 2, while from 3 to childIndex 1 lands at 1.
    if (from < childIndex)
        return childIndex - 1;
    return childIndex;
}

bool sidebarMoveStoredByUuid(sidebarItemList& stored, const QString& uuid, const sidebarItemList& visible)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored.at(i) && stored.at(i)->uuid() == uuid) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return false;
    // Taken out before the neighbour is looked up, so that found + 1 below is already the right
    // insertion index.
    const auto element = stored.takeAt(at);
    qsizetype shownAt = -1;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (visible.at(i) && visible.at(i)->uuid() == uuid) {
            shownAt = i;
            break;
        }
    }
    qsizetype position = 0;
    // Walks back over shown entries that stored lacks. With stored A, H, B, C and visible A, C, B,
    // moving C finds A at 0 and gives A, C, H, B. When uuid is not in visible, the loop does not
    // run and the element goes first.
    for (qsizetype i = shownAt - 1; i >= 0; --i) {
        const QString before = visible.at(i) ? visible.at(i)->uuid() : QString();
        qsizetype found = -1;
        for (qsizetype j = 0; j < stored.size(); ++j) {
            if (stored.at(j) && stored.at(j)->uuid() == before) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            position = found + 1;
            break;
        }
    }
    stored.insert(position, element);
    return true;
}
