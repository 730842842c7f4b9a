/*
 * Lists a folder on an FTP server and, for a name search, the folders below it, breadth first.
 * m_currentItems is the work queue: its front folder is listed, the entries are filtered into
 * m_run->ftpBatch, folders to search are appended, and the folder leaves the queue once its batch
 * is merged. m_run->ftpFolders holds the paths already queued. Server answers pass from a callback
 * to the making queue, and a handled folder ends in determinePostProcessItem, or in
 * stopMakeItemSource when the run is aborted or the starting folder cannot be listed.
 */
#include "items/fileItemSource.h"

#include "ftp/ftpConstants.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileInformationService.h"
#include "items/fileItemSourceRun.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

#include <QDateTime>

namespace {

// Compared with the entry's type value; an entry without one reads as 0 and so counts as a file.
constexpr int ftpFolderEntryType = 4;

// Names come from the server: these never name an entry of the listed folder.
bool isUsableFtpName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// How many folder levels path lies below root.
int depthBelow(const QString& path, const QString& root)
{
    // With root /pub, the path /pub/a/b leaves /a/b, which is 2 levels; the root itself gives 0.
    if (!path.startsWith(root))
        return 0;
    return int(QStringView(path).mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

} // namespace

void fileItemSource::startMakeFTPSourceByItem(const std::shared_ptr<FileSystemItem>& item, bool searchInDirectory)
{
    const bool hasSearch = !searchText().isEmpty();
    // Subfolders are searched only when the caller asks for it and there is a search text;
    // otherwise one folder is listed, filtered by the text if there is one.
    m_extraMethodCategory = (!searchInDirectory || !hasSearch) ? itemSourceKindThisFolder : itemSourceKindNameSearch;
    const std::shared_ptr<FileSystemItem> node = item->copyWithZone();
    // Folder nodes of a search reach the client through this copy, whatever the foundation's place.
    if (!node->FileListItem::contentFtpManager())
        node->setContentFtpManager(item->contentFtpManager());
    if (m_abort) {
        // With the abort flag set, the missing list is not taken for a failed listing; the call
        // runs through to stopMakeItemSource.
        processMakeFtpListWithItem(node, std::nullopt);
        return;
    }
    // Seeding the set with the starting folder keeps a search from queueing it again.
    m_run->ftpFolders = { textController::normalizeString(node->fullPath()) };
    m_run->ftpBatch.clear();
    platform::synchronized(this, [&] {
        m_currentItems = { node };
        // Queue and parent share one pointer, which is how a failed listing of the starting folder
        // is later told from that of a subfolder.
        m_currentParentFtpItem = node;
    });
    doMakeFtpItemList();
}

void fileItemSource::doMakeFtpItemList()
{
    const itemArray current = currentItems();
    const auto node = current.isEmpty() ? nullptr : std::dynamic_pointer_cast<FileSystemItem>(current.first());
    if (!node) {
        if (!current.isEmpty())
            removeFromCurrentItems(current.first());
        // The snapshot still counts the entry just removed, so more than one means others are
        // waiting.
        determinePostProcessItem(current.size() > 1 ? itemSourcePostMoreToList : itemSourcePostFinished, !m_abort);
        return;
    }
    if (m_abort) {
        processMakeFtpListWithItem(node, std::nullopt);
        return;
    }
    // Weak pointers keep a pending request from prolonging the life of the source or the folder;
    // an answer that outlives either is dropped.
    std::weak_ptr<fileItemSource> weak = weak_from_this();
    std::weak_ptr<FileSystemItem> weakNode = node;
    node->makeListInServerWithActionWithCompletionHandler(ftpActionListForItemSource,
        [weak, weakNode](
            qint32 result, quint64, const QString& message, const ftpListingResult& list, bool, bool* stop) {
            const auto source = weak.lock();
            if (!source) {
                *stop = true;
                return;
            }
            if (result == treeMakeResultProgress) {
                source->progress(message);
                if (source->abort())
                    *stop = true;
                return;
            }
            // The FTP client may answer on the main thread: entries are handled on the making queue.
            const auto listed = weakNode.lock();
            if (!listed)
                return;
            // Every result other than progress and done becomes an empty optional, which keeps a
            // failure distinct from a folder with no entries.
            const std::optional<QList<QVariantMap>> entries
                = result == treeMakeResultDone ? list : std::optional<QList<QVariantMap>>();
            source->queueStep(
                [listed, entries](fileItemSource& self) { self.processMakeFtpListWithItem(listed, entries); });
        });
}

void fileItemSource::processMakeFtpListWithItem(
    const std::shared_ptr<FileSystemItem>& node, const std::optional<QList<QVariantMap>>& list)
{
    const QString nodePath = node->fullPath();
    // An answer for a folder no longer in the queue adds no entries.
    const bool stillListed = platform::synchronized(this, [&] {
        for (const auto& item : std::as_const(m_currentItems)) {
            if (item->fullPath() == nodePath)
                return true;
        }
        return false;
    });
    if (stillListed && list && !list->isEmpty() && !m_abort) {
        const QString search = searchText();
        const QString foldedSearch = textController::normalizeString(search.toLower());
        const bool mediaOnly = m_run->browser.displayOnlyMediaFile;
        const bool searching = m_extraMethodCategory.load() == itemSourceKindNameSearch;
        const QString rootPath = fullPath();
        // Direct children of the listed folder have depth 1. Folders down to level
        // itemSourceMaxFtpDepth are still queued, deeper ones are not.
        const int childDepth = depthBelow(nodePath, rootPath) + 1;
        const std::shared_ptr<FileSystemItem> parent = currentParentFtpItem();
        for (const QVariantMap& entry : *list) {
            if (m_abort)
                break;
            const QString name = entry.value(tavoFtpFileName).toString();
            const bool isFolder = entry.value(tavoFtpFileType).toInt() == ftpFolderEntryType;
            bool take = isUsableFtpName(name);
            const bool supported = take && kindra::isSupportedFormats(name);
            // Folders survive the media filter because matches may lie inside them.
            if (take && mediaOnly && !supported && !isFolder)
                take = false;
            // A hidden folder dropped here is neither shown nor searched, since take guards both.
            if (take && textController::containHiddenPropery(name) && !(supported && mediaOnly))
                take = false;
            if (take) {
                // Both sides are lowercased and normalized alike, so "ab" matches "CAB.jpg"; an
                // empty search passes every name.
                const bool passes
                    = search.isEmpty() || textController::normalizeString(name.toLower()).contains(foldedSearch);
                const QString childPath = textController::addPathComponentWithHeader(nodePath, name);
                // A server that shows a link as a folder would make the search endless.
                const bool descend = searching && isFolder && childDepth <= itemSourceMaxFtpDepth
                    && !m_run->ftpFolders.contains(textController::normalizeString(childPath));
                if (passes) {
                    const auto item = makeFtpItem(*node, name, entry);
                    if (item && descend) {
                        auto folder = FileSystemItem::initWithItem(*item);
                        folder->setRootItem(parent);
                        queueFtpFolder(folder);
                    }
                } else if (descend) {
                    // The folder's own name does not match, so it stays out of the batch, but its
                    // contents may match and it is queued with the connection settings of its
                    // parent.
                    auto folder = FileSystemItem::initWithFtp(childPath, node->idString(), node->passwordString(),
                        node->portNumber(), node->passiveMode(), node->encoding());
                    folder->setRootItem(parent);
                    queueFtpFolder(folder);
                }
            }
            // Stopping here skips the remaining entries only; those already in the batch go on to
            // the merge unless the run is aborted.
            if (!progress())
                break;
        }
    }
    // The folder asked for that the server would not list (a refused login, a lost connection) is
    // a failed run, never an empty folder; a sub-folder of a search that fails is only skipped.
    if (!list && !m_abort && node == currentParentFtpItem()) {
        stopMakeItemSource();
        return;
    }
    continueMakeFtpItemsWithItem(node, true);
}

void fileItemSource::queueFtpFolder(const std::shared_ptr<FileSystemItem>& folder)
{
    // Recorded when queued, not when listed, so a path met twice before its turn is queued once.
    // The key must be normalized as in the lookup.
    m_run->ftpFolders.insert(textController::normalizeString(folder->fullPath()));
    platform::synchronized(this, [&] { m_currentItems.append(folder); });
}

std::shared_ptr<FileListItem> fileItemSource::makeFtpItem(
    const FileSystemItem& node, const QString& name, const QVariantMap& entry)
{
    const QString path = textController::addPathComponentWithHeader(node.fullPath(), name);
    auto item = FileListItem::initWithFtp(
        path, node.idString(), node.passwordString(), node.portNumber(), node.passiveMode(), node.encoding());
    if (!item)
        return nullptr;
    item->setDisplayThumbnailIcon(m_run->browser.displayThumbnailIcon);
    // An item made after an abort is returned without details and stays out of the batch.
    if (m_abort)
        return item;
    item->setIsFolder(entry.value(tavoFtpFileType).toInt() == ftpFolderEntryType);
    item->setModificationDate(entry.value(tavoFtpFileModDate).toDateTime());
    fileInformationService::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(
        entry.value(tavoFtpFileSize).toLongLong(), item->fullPath(), item.get());
    m_run->ftpBatch.push_back(item);
    return item;
}

void fileItemSource::continueMakeFtpItemsWithItem(const std::shared_ptr<FileSystemItem>& node, bool isComplete)
{
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    // The exchange leaves an empty batch behind, so the next folder does not merge these items
    // again.
    const bool success = mergeBatchIntoList(std::exchange(m_run->ftpBatch, {}));
    platform::synchronized(this, [&] {
        for (qsizetype i = 0; i < m_currentItems.size(); ++i) {
            if (m_currentItems[i] == node) {
                m_currentItems.removeAt(i);
                break;
            }
        }
    });
    // Decided after the removal above, so the finished folder does not count: a queue of root, a
    // and b leaves two and reports more to list, while root alone reports finished.
    const qint32 kind = (!currentItems().isEmpty() || !isComplete) ? itemSourcePostMoreToList : itemSourcePostFinished;
    determinePostProcessItem(kind, success);
}
