#pragma once

#include "locations/sideViewItems.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <optional>

class FileListItem;
class QMimeData;
class SidebarItem;

// The sidebar's drag and drop rules as plain functions over decoded data, so that they are tested
// without a drag.

// Drag operations of a proposed drop.
constexpr int sidebarDropNone = 0;
constexpr int sidebarDropCopy = 1;
constexpr int sidebarDropMove = 16;

// One item of a drag, decoded from its data. The archive is outside data: it is read with the
// untrusted decoders (no password is taken from it), and one that does not decode leaves both
// entry and fileItem null while hasItemData stays set.
struct sidebarDraggedItem {
    QUrl url;
    bool hasItemData = false;
    std::shared_ptr<SidebarItem> entry;
    std::shared_ptr<FileListItem> fileItem;
    // The "rupek.tavrin2.sidebarItemIndex" text of the drag, for an item that is an entry. It may
    // name any row: it counts only when that row holds an entry with this entry's uuid.
    QByteArray rowText;
};

// The items of a drag (at most platform::Pasteboard::maxItems).
QList<sidebarDraggedItem> sidebarDraggedItems(const QMimeData* data);

// What a dragged item is for the drop rules.
enum class sidebarDragKind {
    nothing, // no item data and no file URL
    fileUrl, // a file: URL without item data
    undecodable, // item data that did not decode
    historyOrAddItem,
    favorite,
    header,
    otherEntry, // a volume, a server or website that is not a favourite
    folderItem, // a browser item that is a folder
    otherItem, // a browser item that is not a folder
};

struct sidebarDragEntry {
    sidebarDragKind kind = sidebarDragKind::nothing;
    // For fileUrl: the URL names a readable folder.
    bool isReadableFolder = false;
};

// The kind of item; stats the file of a dropped file: URL, and nothing else.
sidebarDragEntry sidebarDragEntryOf(const sidebarDraggedItem& item);

struct sidebarDropTarget {
    bool onFavorites = false; // the proposed item is the favourites header
    bool betweenRows = false; // a child index of 0 or more
    bool topLevel = false; // no proposed item: between headers
};

// The operation of a drop: the first item that decides gives it; none when none decides.
int sidebarDropOperation(const QList<sidebarDragEntry>& entries, const sidebarDropTarget& target);

// The row a drag names: decimal digits only, within [0, rowCount); nothing otherwise.
std::optional<qint64> sidebarRowFromText(const QByteArray& text, qint64 rowCount);

// Where an entry taken out at from lands when put back at childIndex, which counts positions
// before the move (-1 or past the end: the end), in a list of count entries.
qsizetype sidebarMovedIndex(qsizetype from, qsizetype childIndex, qsizetype count);

// Moves the stored element with uuid so that it follows the stored element whose uuid precedes
// it in visible (the shown order after the move), or first when none does; elements not shown
// keep their neighbours. False, changing nothing, when stored has no element with uuid.
bool sidebarMoveStoredByUuid(sidebarItemList& stored, const QString& uuid, const sidebarItemList& visible);
