/*
 * Decides what a drag or paste over a pane may do and carries it out, for list items, local file
 * URLs and archived pages. While a drag moves, determineDragOperation decodes the data once into a
 * process-wide cache, then folds the sources into one operation. That operation comes back through
 * lastDropOperation and is handed to acceptDrop, which does not work it out again but filters the
 * sources by its own path rules. Pages are tried first and written straight into the folder; other
 * sources go to the file manager as one copy or one move. The cache is keyed by the address of the
 * drag data and lasts until other data arrives or resetDragCache is called.
 */
#include "browser/content/paneDrops.h"

#include "browser/content/FBDraggingInfos.h"
#include "document/ReadItemArchive.h"
#include "document/imaging/drawController.h"
#include "document/pageSaveData.h"
#include "items/FileListItem.h"
#include "items/itemMimeData.h"
#include "platform/Pasteboard.h"
#include "platform/PermissionTester.h"
#include "tasks/FBFileManagerInterface.h"

#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QSet>

#include <sys/stat.h>

namespace {

// What a drop does with the sources it reads, once an item has decided.
enum class dropDecision { undecided, refused, copy, move };

// The drag in progress: its entries and their source paths decoded once, the devices asked about.
struct paneDragCache {
    // Compared by address to notice a new drag; the cache neither owns nor reads through it.
    const QMimeData* data = nullptr;
    // Tells "nothing decoded yet" from "null data was decoded", which the null pointer above
    // cannot do alone.
    bool decoded = false;
    QList<droppedEntry> entries;
    // Per entry: the normalised source path and its parent, empty when the entry names none.
    QStringList sourcePaths;
    // Runs parallel to entries, like sourcePaths and parentIndexes: entry i is described by
    // element i of each list, so an entry that names no source still takes a place.
    QStringList sourceParents;
    // Per entry, its parent's place among the distinct parents; per parent, whether it lies on a
    // server and its device once asked for.
    QList<qsizetype> parentIndexes;
    QStringList parentPaths;
    QList<bool> parentIsRemote;
    // The outer optional is empty until the device has been asked for; the inner one is empty when
    // the question found none. A failed lookup is thus remembered and not repeated for each
    // proposal.
    QList<std::optional<std::optional<quint64>>> parentDevices;
    bool sourcesMade = false;
    // Keyed by path and filled by cachedDevice for source parents and targets alike. New drag data
    // does not clear it; resetDragCache does.
    QHash<QString, std::optional<quint64>> devices;
    // Whether the viewer's page pasteboard held a page, for the data it held then.
    const QMimeData* pageData = nullptr;
    bool pageDataKnown = false;
    bool pageDataHasPage = false;
};

// One instance serves every pane and has no lock, so its users must share a thread. The functions
// here hold references into it, which see any change made by a nested call.
paneDragCache& dragCache()
{
    static paneDragCache cache;
    return cache;
}

QStringList pageArchiveClasses()
{
    return ReadItemArchive::allowedArchiveClasses();
}

std::shared_ptr<ReadItemArchive> pageOfEntry(const droppedEntry& entry)
{
    return std::dynamic_pointer_cast<ReadItemArchive>(entry.page);
}

// The local or item path an entry names as a drop source; empty when it names none. Outside data
// may only name absolute local paths without NUL; an item of a server keeps its address.
QString sourcePathOfEntry(const droppedEntry& entry)
{
    // The list item wins over the URL when an entry carries both.
    if (entry.item) {
        const QString path = entry.item->fullPath();
        if (paneDrops::hasNetworkHeader(path))
            return path;
        return droppedItems::isAcceptableLocalPath(path) ? path : QString();
    }
    if (!entry.url.isLocalFile())
        return QString();
    const QString path = entry.url.toLocalFile();
    return droppedItems::isAcceptableLocalPath(path) ? path : QString();
}

// Fills the per-entry lists from the decoded entries, once per drag. For sources /a/x, /a/y and
// /b/z the parents become [/a, /b] and parentIndexes [0, 0, 1], so the server test and the device
// lookup run twice, not three times.
void makeSources(paneDragCache& cache)
{
    if (cache.sourcesMade)
        return;
    cache.sourcesMade = true;
    cache.sourcePaths.reserve(cache.entries.size());
    cache.sourceParents.reserve(cache.entries.size());
    cache.parentIndexes.reserve(cache.entries.size());
    QHash<QString, qsizetype> parents;
    for (const droppedEntry& entry : cache.entries) {
        const QString path = sourcePathOfEntry(entry);
        const QString normalized = path.isEmpty() ? QString() : paneDrops::normalizedPath(path);
        const QString parent = normalized.isEmpty() ? QString() : paneDrops::parentPath(normalized);
        cache.sourcePaths.append(normalized);
        // Appended before the comparison below, which is why the previous entry's parent is found
        // at size - 2.
        cache.sourceParents.append(parent);
        // Dragged files mostly share one folder: the previous entry's is tried before the table.
        if (!cache.parentIndexes.isEmpty() && cache.sourceParents.size() > 1
            && parent == cache.sourceParents.at(cache.sourceParents.size() - 2)) {
            cache.parentIndexes.append(cache.parentIndexes.last());
            continue;
        }
        auto found = parents.constFind(parent);
        if (found == parents.constEnd()) {
            // The new parent's index is the list size before the appends that follow. The three
            // parent lists must grow together, or the stored indexes would point at another
            // folder's data.
            found = parents.insert(parent, cache.parentIsRemote.size());
            cache.parentPaths.append(parent);
            cache.parentIsRemote.append(paneDrops::hasNetworkHeader(parent));
            cache.parentDevices.append(std::nullopt);
        }
        cache.parentIndexes.append(found.value());
    }
}

std::optional<quint64> cachedDevice(const QString& path, const paneDrops::deviceFunction& deviceOf)
{
    paneDragCache& cache = dragCache();
    const auto found = cache.devices.constFind(path);
    if (found != cache.devices.constEnd())
        return found.value();
    // An injected deviceOf replaces the file system lookup. It is asked once per path; after that
    // the stored answer is returned, even if a different function is passed.
    const std::optional<quint64> device = deviceOf ? deviceOf(path) : paneDrops::deviceOfPath(path);
    cache.devices.insert(path, device);
    return device;
}

// Answers from the cache while the pasteboard returns the same data object, because validation
// asks again for each proposal. The known flag lets a null data object count as an answered case
// too.
bool pagePasteboardHoldsPage()
{
    paneDragCache& cache = dragCache();
    const QMimeData* data = platform::Pasteboard::named(paneDrops::pagePasteboardName).mimeData();
    if (cache.pageDataKnown && cache.pageData == data)
        return cache.pageDataHasPage;
    cache.pageData = data;
    cache.pageDataKnown = true;
    cache.pageDataHasPage = false;
    for (const droppedEntry& entry : droppedItems::entriesOf(data, pageArchiveClasses())) {
        if (pageOfEntry(entry)) {
            cache.pageDataHasPage = true;
            break;
        }
    }
    return cache.pageDataHasPage;
}

// The operation by place (determineOperationWithCurrentSourceNormalizedPath:withPastedUpperPath:):
// local folders on one device move and on two copy; a device that cannot be found counts as another
// one, so that an unsure case copies. A source on a server moves; anything else keeps current. The
// target's side is worked out once per proposal, the source parent's once per drag.
struct placeOfTarget {
    bool isRemote = false;
    std::optional<quint64> device;
};

int operationByPlace(
    const placeOfTarget& target, qsizetype parentIndex, int current, const paneDrops::deviceFunction& deviceOf)
{
    paneDragCache& cache = dragCache();
    const bool sourceIsRemote = cache.parentIsRemote.at(parentIndex);
    if (!target.isRemote && !sourceIsRemote) {
        // A reference into the cache, so the lookup below is stored for later entries and
        // proposals with the same parent.
        std::optional<std::optional<quint64>>& source = cache.parentDevices[parentIndex];
        if (!source)
            source = cachedDevice(cache.parentPaths.at(parentIndex), deviceOf);
        return target.device && *source && *target.device == **source ? paneDrops::dragOperationMove
                                                                      : paneDrops::dragOperationCopy;
    }
    if (sourceIsRemote && !target.isRemote)
        return paneDrops::dragOperationMove;
    // Reached when the target is on a server, wherever the source lies. The caller starts from
    // none, so this branch never raises an operation by itself; it passes on what earlier entries
    // left.
    return current;
}

} // namespace

// ---- Paths

QString paneDrops::normalizedPath(const QString& path)
{
    // Composes accented characters, so that a name spelled with a base letter plus a combining
    // mark equals its single-character spelling when paths are compared.
    QString normalized = path.normalized(QString::NormalizationForm_C);
    // "/a/b//" becomes "/a/b"; the size test keeps the root "/" from shrinking to an empty path.
    while (normalized.size() > 1 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string. The root
// and a bare server address are their own parents, which deviceOfPath relies on to stop climbing.
QString paneDrops::parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    // "ftp://host" has no parent below its address.
    if (slash > 0 && path.at(slash - 1) == QLatin1Char('/'))
        return path;
    return path.left(slash);
}

bool paneDrops::isInsideFolder(const QString& path, const QString& folder)
{
    // A path equal to the folder is not inside it. The length test also guarantees that the
    // character read at folder.size() below exists.
    if (folder.isEmpty() || path.size() <= folder.size())
        return false;
    // The root already ends in its separator, so the separator test below would look one character
    // too far for it.
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    // With folder "/a/b", "/a/b/c" has a slash at index 4 and is inside, while "/a/bc" has a "c"
    // there and is not.
    return path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

bool paneDrops::hasNetworkHeader(const QString& path)
{
    // Finds the address anywhere in the path, not just at its start, and is case sensitive.
    return path.contains(QLatin1String("afp://")) || path.contains(QLatin1String("smb://"))
        || path.contains(QLatin1String("ftp://"));
}

// Climbs to the nearest ancestor that can be examined, so a path that does not exist yet gets the
// device of the folder it would be created under. If "/v/new/x" and "/v/new" are missing, "/v"
// answers.
std::optional<quint64> paneDrops::deviceOfPath(const QString& path)
{
    QString current = path;
    while (!current.isEmpty()) {
        struct stat info { };
        if (::stat(QFile::encodeName(current).constData(), &info) == 0)
            return quint64(info.st_dev);
        const QString parent = parentPath(current);
        if (parent == current)
            break;
        current = parent;
    }
    return std::nullopt;
}

bool paneDrops::isWritableFolder(const QString& path)
{
    return !path.isEmpty()
        && platform::PermissionTester::shared()->passes(path, platform::PermissionTester::writeLevel);
}

// ---- Qt's side

void paneDrops::answerDragEvent(QDropEvent* event, int operation)
{
    if (operation == dragOperationNone) {
        event->ignore();
        return;
    }
    // Every operation other than none and move is answered as a copy.
    event->setDropAction(operation == dragOperationMove ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void paneDrops::execDrag(QObject* source, std::unique_ptr<QMimeData> data)
{
    if (!source || !data)
        return;
    // Qt deletes the drag object itself once the drag is over, so it is made on the heap and not
    // freed here. It takes ownership of the data, hence the release.
    auto* drag = new QDrag(source);
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

// ---- The drag in progress

const QList<droppedEntry>& paneDrops::entriesOfDrag(const QMimeData* data)
{
    paneDragCache& cache = dragCache();
    // Another data object invalidates all lists derived from the entries. Clearing sourcesMade
    // makes the next makeSources fill them again; without it they would stay empty beside the new
    // entries.
    if (!cache.decoded || cache.data != data) {
        cache.data = data;
        cache.decoded = true;
        cache.entries = droppedItems::entriesOf(data, pageArchiveClasses());
        cache.sourcePaths.clear();
        cache.sourceParents.clear();
        cache.parentIndexes.clear();
        cache.parentPaths.clear();
        cache.parentIsRemote.clear();
        cache.parentDevices.clear();
        cache.sourcesMade = false;
    }
    return cache.entries;
}

void paneDrops::resetDragCache()
{
    dragCache() = paneDragCache();
}

// ---- Writing

std::unique_ptr<QMimeData> paneDrops::writeItems(const QList<std::shared_ptr<FileListItem>>& items, bool forClipboard)
{
    auto data = std::make_unique<itemMimeData>(items, forClipboard);
    // The data object may take fewer items than it was given, so its own list is tested, not the
    // argument. Null tells callers there is nothing to drag or copy.
    if (data->items().isEmpty())
        return nullptr;
    return data;
}

bool paneDrops::copyItemsToClipboard(const QList<std::shared_ptr<FileListItem>>& items)
{
    std::unique_ptr<QMimeData> data = writeItems(items, true);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!data || !clipboard)
        return false;
    // The clipboard takes ownership. Releasing only after both checks leaves the data to be freed
    // here when there is no clipboard.
    clipboard->setMimeData(data.release());
    return true;
}

// Copies the list items of the data into the target; entries without an item, such as plain URLs,
// are passed over. True means the sources were handed to the file manager, not that the copy has
// ended.
bool paneDrops::pasteIntoFolder(
    const std::shared_ptr<FileListItem>& target, const QMimeData* data, FBFileManagerInterface* fileManager)
{
    if (!target || !data || !fileManager)
        return false;
    const QString targetPath = target->fullPath();
    if (targetPath.isEmpty() || target->networkType() == ftpNetworkType)
        return false;
    const QFileInfo info(targetPath);
    // Refuses an existing file as the target but lets a path that does not exist through to the
    // file manager.
    if (info.exists() && !info.isDir())
        return false;
    QStringList sources;
    QSet<QString> seen;
    bool decided = false;
    for (const droppedEntry& entry : droppedItems::entriesOf(data)) {
        if (!entry.item)
            continue;
        if (!decided) {
            // The first list item decides for the whole paste: one from a server cancels it.
            if (entry.item->networkType() == ftpNetworkType)
                return false;
            decided = true;
        }
        // Later items are not asked for their network type, but each must still name an acceptable
        // local path. Duplicates are dropped by exact spelling.
        const QString path = entry.item->fullPath();
        if (!droppedItems::isAcceptableLocalPath(path) || seen.contains(path))
            continue;
        seen.insert(path);
        sources.append(path);
    }
    if (sources.isEmpty())
        return false;
    fileManager->addCopyFileFrom(sources, targetPath);
    return true;
}

// ---- Validation

Qt::DropActions paneDrops::sourceOperationMask(Qt::KeyboardModifiers modifiers)
{
    // Other modifier bits, such as the keypad's, are masked out so that they do not spoil the
    // exact comparisons. Ctrl and Shift together match neither and leave all actions open.
    const Qt::KeyboardModifiers keys
        = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (keys == Qt::ControlModifier)
        return Qt::CopyAction;
    if (keys == Qt::ShiftModifier)
        return Qt::MoveAction;
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// Folds all sources into one operation. A break settles the answer for the whole drag; a continue
// leaves it open, so a later source may replace it. Source paths are normalised but
// context.targetPath is compared as it stands, so it is expected in the same form.
int paneDrops::determineDragOperation(
    const FBDraggingInfos& infos, const validationContext& context, bool* canDropOnItem, int* lastDropOperation)
{
    int operation = dragOperationNone;
    // Cleared at once, so that an early return does not leave the operation of an earlier proposal
    // for acceptDrop.
    if (lastDropOperation)
        *lastDropOperation = operation;
    const QString& targetPath = context.targetPath;
    if (context.listsFtp || targetPath.isEmpty() || !isWritableFolder(targetPath))
        return operation;
    const std::shared_ptr<FileListItem>& proposed = context.proposedItem;
    if (pagePasteboardHoldsPage()) {
        // A page is written into a folder: over a file the drop goes to the folder shown.
        if (canDropOnItem && proposed)
            *canDropOnItem = proposed->isFolder();
        // The stored last operation stays none here; acceptDrop writes pages without consulting
        // it.
        return dragOperationCopy;
    }

    // True only when copy is the sole action offered, as sourceOperationMask gives for Ctrl alone.
    // A mask that also holds move leaves the choice to the place rules.
    const bool exactlyCopy = infos.sourceOperationMask == Qt::DropActions(Qt::CopyAction);
    const bool exactlyGeneric = infos.sourceOperationMask == Qt::DropActions(Qt::MoveAction);
    const QString proposedPath = proposed ? normalizedPath(proposed->fullPath()) : QString();
    const bool proposedIsFolder = proposed && proposed->isFolder();
    const QString listedFolder = normalizedPath(context.listedFolderPath);

    // Must come before makeSources: it swaps in the new drag's entries and marks the source lists
    // as unmade.
    entriesOfDrag(infos.mimeData);
    paneDragCache& cache = dragCache();
    makeSources(cache);
    placeOfTarget targetPlace;
    targetPlace.isRemote = hasNetworkHeader(targetPath);
    bool targetDeviceKnown = false;
    for (qsizetype i = 0; i < cache.sourcePaths.size(); ++i) {
        const QString& sourcePath = cache.sourcePaths.at(i);
        if (sourcePath.isEmpty()) {
            operation = dragOperationNone;
            continue;
        }
        const QString& sourceParent = cache.sourceParents.at(i);
        if (sourcePath == proposedPath || sourcePath == targetPath) {
            operation = dragOperationNone;
            break;
        }
        // A folder never goes into itself: only a target inside the source refuses, not a name
        // that merely begins like it.
        if (isInsideFolder(targetPath, sourcePath)) {
            operation = dragOperationNone;
            break;
        }
        if (!proposed) {
            operation = dragOperationNone;
            continue;
        }
        // Written only once a source has passed the checks above; otherwise the caller's value
        // stands.
        if (canDropOnItem)
            *canDropOnItem = proposedIsFolder;
        // A forced operation is settled before the same-folder rules. A forced copy into the
        // source's own folder therefore stays a copy, and acceptDrop then makes the duplicate; a
        // forced move there is also answered as a move, but acceptDrop skips such sources.
        if (exactlyCopy || exactlyGeneric) {
            operation = exactlyCopy ? dragOperationCopy : dragOperationMove;
            break;
        }
        // The source already lies in the target folder. Over a folder the answer is a move, while
        // a drop between rows or icons would change nothing and is refused. Over a file only the
        // outline view goes on to the place rules; the other views refuse.
        if (sourceParent == targetPath) {
            if (proposedIsFolder) {
                const bool betweenItems = (infos.category == FBDraggingInfos::collectionViewCategory
                                              && infos.proposedDropOperation == FBDraggingInfos::dropBefore)
                    || (infos.category == FBDraggingInfos::tableViewCategory
                        && infos.proposedDropOperation == FBDraggingInfos::tableDropAbove);
                if (betweenItems) {
                    operation = dragOperationNone;
                    break;
                }
                operation = dragOperationMove;
                continue;
            }
            if (infos.category != FBDraggingInfos::outlineViewCategory) {
                operation = dragOperationNone;
                break;
            }
        } else if (context.isSearchShown && targetPath == listedFolder) {
            // During a search, sources from other folders are refused when the target is the
            // listed folder itself. A sub-folder as target has a different path and goes on to the
            // place rules.
            operation = dragOperationNone;
            break;
        }
        // Looked up only when a source gets this far and the target is local, then kept for the
        // remaining sources of this call.
        if (!targetDeviceKnown && !targetPlace.isRemote) {
            targetPlace.device = cachedDevice(targetPath, context.deviceOf);
            targetDeviceKnown = true;
        }
        operation = operationByPlace(targetPlace, cache.parentIndexes.at(i), operation, context.deviceOf);
    }
    if (lastDropOperation)
        *lastDropOperation = operation;
    return operation;
}

// ---- Drops

bool paneDrops::processDraggedReadItem(const droppedEntry& entry, const QMimeData* data, const QString& folder)
{
    const std::shared_ptr<ReadItemArchive> page = pageOfEntry(entry);
    if (!page || !data || folder.isEmpty() || !data->hasFormat(pageSaveData::pasteboardType))
        return false;
    const QByteArray bytes = data->data(pageSaveData::pasteboardType);
    // Empty or oversized image data is turned down before a name is made or anything is written.
    if (bytes.isEmpty() || bytes.size() > maxPageImageDataSize)
        return false;
    const QString name = pageSaveData::defaultSaveFileName(*page, bytes);
    if (name.isEmpty())
        return false;
    const QString written = drawController::writeImageDataToFolder(bytes, folder, name);
    if (written.isEmpty())
        return false;
    // The name came from outside data: the file must have landed in the folder itself.
    return QFileInfo(written).absolutePath() == QDir(folder).absolutePath();
}

// Carries out a drop with the operation that validation stored. Online, only pages can be taken:
// list items never get a decision and URLs are skipped. A last operation of none likewise leaves
// pages as the only thing accepted.
bool paneDrops::acceptDrop(const QMimeData* data, const std::shared_ptr<FileListItem>& target, bool isOnline,
    int lastDropOperation, FBFileManagerInterface* fileManager)
{
    if (!target || !target->isFolder())
        return false;
    const QString targetFolder = target->fullPath();
    if (!isWritableFolder(targetFolder))
        return false;

    // The page pasteboard is tried before the drag's own data. The first page written ends the
    // drop, so nothing else in it is copied or moved.
    const QMimeData* pageData = platform::Pasteboard::named(pagePasteboardName).mimeData();
    for (const droppedEntry& entry : droppedItems::entriesOf(pageData, pageArchiveClasses())) {
        if (processDraggedReadItem(entry, pageData, targetFolder))
            return true;
    }

    const QString targetPath = normalizedPath(targetFolder);
    dropDecision decision = dropDecision::undecided;
    QStringList sources;
    QSet<QString> seen;
    // A copy of the list, so the loop keeps its entries even if the cache is reset or refilled
    // while a page is being written.
    const QList<droppedEntry> entries = entriesOfDrag(data);
    for (const droppedEntry& entry : entries) {
        if (processDraggedReadItem(entry, data, targetFolder))
            return true;
        QString path;
        if (entry.item) {
            const bool taking = decision == dropDecision::copy || decision == dropDecision::move;
            // The first list item that reaches a decision fixes it; later items only follow it,
            // and after a refusal they add no path.
            if (isOnline || decision != dropDecision::undecided) {
                if (taking)
                    path = entry.item->fullPath();
            } else if (entry.item->networkType() == ftpNetworkType) {
                // An item from a server first: the drop takes nothing it names.
                decision = dropDecision::refused;
            } else if (lastDropOperation == dragOperationCopy || lastDropOperation == dragOperationMove) {
                decision = lastDropOperation == dragOperationCopy ? dropDecision::copy : dropDecision::move;
                path = entry.item->fullPath();
            }
        } else if (!entry.page && entry.url.isLocalFile() && !isOnline) {
            if (lastDropOperation == dragOperationCopy)
                decision = dropDecision::copy;
            else if (lastDropOperation == dragOperationMove)
                decision = dropDecision::move;
            if (decision == dropDecision::copy || decision == dropDecision::move)
                path = entry.url.toLocalFile();
        }
        if (path.isEmpty() || !droppedItems::isAcceptableLocalPath(path))
            continue;
        // The normalised form serves for comparing and for spotting duplicates, while the path as
        // it was named is what goes to the file manager.
        const QString source = normalizedPath(path);
        if (source == targetPath || isInsideFolder(targetPath, source)) {
            // A folder onto itself or into its own sub-folders.
            continue;
        }
        // Moving an item into the folder it is in does nothing; a copy makes a second one.
        if (parentPath(source) == targetPath && decision != dropDecision::copy)
            continue;
        if (seen.contains(source))
            continue;
        seen.insert(source);
        sources.append(path);
    }
    if (sources.isEmpty() || targetFolder.isEmpty() || !fileManager)
        return false;
    // A path is collected only under a copy or move decision, and neither turns into a refusal
    // later. With sources present, anything but copy is therefore a move.
    if (decision == dropDecision::copy)
        fileManager->addCopyFileFrom(sources, targetFolder);
    else
        fileManager->addMoveFileFrom(sources, targetFolder);
    return true;
}
