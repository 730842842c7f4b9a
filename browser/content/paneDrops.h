#pragma once

#include "items/droppedItems.h"

#include <QList>
#include <QString>
#include <Qt>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class FBFileManagerInterface;
class FileListItem;
class QDropEvent;
class QMimeData;
class QObject;
struct FBDraggingInfos;

// The browser panes' one behaviour for moving files between places, shared by the item views (through
// baseViewController) and the folder tree: writing items to drag and clipboard data, deciding while a
// drag hovers whether a drop would copy, move or be refused, performing the drop as one copy or move
// task of the file service, saving pages dragged out of a viewer, and Paste.
//
// Hover is the hot path: a drag's data is decoded once and kept, with the device number of every
// folder asked about, until resetDragCache (a view calls it when a drag enters, leaves or drops).
// Main thread only.
class paneDrops {
public:
    // Drag operations, as the panes answer them.
    static constexpr int dragOperationNone = 0;
    static constexpr int dragOperationCopy = 1;
    static constexpr int dragOperationGeneric = 4;
    static constexpr int dragOperationMove = 16;
    // Page image bytes are read up to this size: a page's own file may be far larger than an archive.
    static constexpr qsizetype maxPageImageDataSize = 256 * 1024 * 1024;
    // The in-process pasteboard of pages dragged out of a viewer.
    static inline const QString pagePasteboardName = QStringLiteral("tavoPasteboard");

    // The device number of a folder (st_dev of it, or of its nearest existing ancestor); nothing when
    // unknown. Tests inject their own.
    using deviceFunction = std::function<std::optional<quint64>(const QString& path)>;

    // What validation needs to know about the place a drop would land.
    struct validationContext {
        // The proposed item (the row or cell under the pointer, the listed folder outside the list,
        // the tree's folder); null for none.
        std::shared_ptr<FileListItem> proposedItem;
        // The folder the drop goes into, normalised: the listed folder for the list and the grid,
        // the proposed folder for the tree.
        QString targetPath;
        // The listed folder's full path.
        QString listedFolderPath;
        // The pane lists an FTP location.
        bool listsFtp = false;
        // The window shows a search result.
        bool isSearchShown = false;
        // Null: the system's (stat).
        deviceFunction deviceOf;
    };

    // ---- Writing
    // Drag data of the items (null when none has a path); forClipboard adds the file managers'
    // copied-files format.
    static std::unique_ptr<QMimeData> writeItems(
        const QList<std::shared_ptr<FileListItem>>& items, bool forClipboard = false);
    // Copy: the items go to the system clipboard; an empty list leaves the clipboard as it was.
    static bool copyItemsToClipboard(const QList<std::shared_ptr<FileListItem>>& items);
    // Paste into target (the tree's folder) from data (the clipboard): always one copy task of the
    // list items read, decided by the first (an FTP item cancels it). Whether a task was queued.
    static bool pasteIntoFolder(
        const std::shared_ptr<FileListItem>& target, const QMimeData* data, FBFileManagerInterface* fileManager);

    // ---- Validation
    // The source mask of a drag as the user's modifier keys leave it: Ctrl alone exactly copy,
    // Shift alone exactly move (the generic operation), anything else every operation.
    static Qt::DropActions sourceOperationMask(Qt::KeyboardModifiers modifiers);
    // The operation of a proposed drop (0 none, 1 copy, 16 move); lastDropOperation receives what a
    // following drop reads (it stays none when a viewer page decides). canDropOnItem comes back NO
    // when the drop may not land on the proposed item itself.
    static int determineDragOperation(
        const FBDraggingInfos& infos, const validationContext& context, bool* canDropOnItem, int* lastDropOperation);
    // Whether a folder may be written into (permission level 1).
    static bool isWritableFolder(const QString& path);

    // ---- Drops
    // Performs a drop into target (a folder item) as validated: viewer pages are saved into it,
    // anything else becomes one copy or one move task of the whole set. isOnline: the listed place
    // is on a server.
    static bool acceptDrop(const QMimeData* data, const std::shared_ptr<FileListItem>& target, bool isOnline,
        int lastDropOperation, FBFileManagerInterface* fileManager);
    // Saves the page of a dropped entry into folder (its image bytes from data under the page's save
    // name, never replacing a file); whether a file was written.
    static bool processDraggedReadItem(const droppedEntry& entry, const QMimeData* data, const QString& folder);

    // ---- The drag in progress
    // The entries of data, decoded once for the drag.
    static const QList<droppedEntry>& entriesOfDrag(const QMimeData* data);
    static void resetDragCache();
    // The system's device function, with the nearest existing ancestor of a missing path.
    static std::optional<quint64> deviceOfPath(const QString& path);

    // ---- Qt's side
    // Answers a drag or drop event with an operation: 16 a move, any other a copy, 0 ignores it.
    static void answerDragEvent(QDropEvent* event, int operation);
    // Drags data out of source offering every operation. What the target did is not acted on: a move
    // removes nothing here, the change events it causes update the view.
    static void execDrag(QObject* source, std::unique_ptr<QMimeData> data);

    // ---- Paths
    // NFC, without a trailing slash (except the root).
    static QString normalizedPath(const QString& path);
    // The path without its last component ("/a" → "/"; an address keeps its scheme and host).
    static QString parentPath(const QString& path);
    // Whether path is inside folder (component-wise, not equal).
    static bool isInsideFolder(const QString& path, const QString& folder);
    static bool hasNetworkHeader(const QString& path);
};
