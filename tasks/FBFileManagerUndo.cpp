// The changes the service makes to files directly, on the main thread, each undoable on the one undo
// manager: the undo of a finished task, moving to the Trash and back, renaming and rating changes.
#include "tasks/FBFileManager.h"

#include "access/AppSandboxFileAccess.h"
#include "items/FileListItem.h"
#include "items/Rates.h"
#include "platform/RenameNoReplace.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QHash>

namespace {

QString undoTr(const char* key)
{
    return QCoreApplication::translate("FBFileManager", key);
}

// A localised action name with the label in place of its "%@".
QString fileUndoActionName(const char* key, const QString& label)
{
    return undoTr(key).replace(QLatin1String("%@"), label);
}

QString parentFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Runs change with the access the change needs; false when access was refused or the change failed.
bool withAccess(const QString& path, int permission, const std::function<bool()>& change)
{
    bool changed = false;
    const std::shared_ptr<AppSandboxFileAccess> access = AppSandboxFileAccess::fileAccess();
    if (!access)
        return false;
    access->accessFilePath(path, true, permission, false, [&] { changed = change(); });
    return changed;
}

} // namespace

QString FBFileManager::undoLabelForSources(const QStringList& sources)
{
    if (sources.size() < 2)
        return sources.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(lastComponentOf(sources.first()));
    return undoTr("%li items").replace(QLatin1String("%li"), QString::number(sources.size()));
}

void FBFileManager::prepareUndoFileOperation(const std::shared_ptr<FBTaskOperation>& task)
{
    const auto* fileTask = dynamic_cast<const FBTaskFileOperation*>(task.get());
    if (!fileTask)
        return;
    // Only the top-level items: a folder goes back or to the Trash whole, with what it holds, and
    // each item returns to the folder it came from.
    const QList<FBTaskFileOperation::CreatedPair> pairs = fileTask->createdPairs();
    if (pairs.isEmpty())
        return;
    const QString label = undoLabelForSources(fileTask->sourcePaths());
    QStringList targets;
    QStringList folders;
    for (const FBTaskFileOperation::CreatedPair& pair : pairs) {
        targets.append(pair.second);
        folders.append(parentFolderOf(pair.first));
    }
    if (fileTask->category() == FBTaskCategoryMove)
        registerUndoMoveFileTo(targets, folders, label);
    else if (fileTask->category() == FBTaskCategoryCopy)
        registerUndoCopyFileTo(targets, label);
}

void FBFileManager::registerUndoMoveFileTo(
    const QStringList& targets, const QStringList& sourceFolders, const QString& label)
{
    if (targets.isEmpty() || targets.size() != sourceFolders.size())
        return;
    m_undoManager->registerUndo(m_undoManager.get(), [this, targets, sourceFolders] {
        // One move per folder the items came from, in the order the folders first appear.
        QStringList order;
        QHash<QString, QStringList> byFolder;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (!byFolder.contains(sourceFolders.at(i)))
                order.append(sourceFolders.at(i));
            byFolder[sourceFolders.at(i)].append(targets.at(i));
        }
        for (const QString& folder : std::as_const(order))
            addMoveFileFrom(byFolder.value(folder), folder);
    });
    m_undoManager->setActionName(fileUndoActionName("move of %@", label));
}

void FBFileManager::registerUndoCopyFileTo(const QStringList& targets, const QString& label)
{
    if (targets.isEmpty())
        return;
    m_undoManager->registerUndo(
        m_undoManager.get(), [this, targets, label] { removeFilesUndoCopyFileWithUndoFileName(targets, true, label); });
    m_undoManager->setActionName(fileUndoActionName("copy of %@", label));
}

bool FBFileManager::removeFiles(const QStringList& paths)
{
    return removeFilesUndoCopyFileWithUndoFileName(paths, false, QString());
}

bool FBFileManager::removeFilesUndoCopyFileWithUndoFileName(
    const QStringList& paths, bool undoCopyFile, const QString& label)
{
    QList<TrashRecord> records;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        QString trashed;
        withAccess(path, AppSandboxFileAccess::deletePermission, [&] {
            trashed = platform::moveToTrash(path);
            return !trashed.isEmpty();
        });
        if (!trashed.isEmpty())
            records.append({ trashed, path });
    }
    if (records.isEmpty())
        return false;
    m_undoManager->registerUndo(m_undoManager.get(), [this, records] { revertFiles(records); });
    m_undoManager->setActionName(
        undoCopyFile && !label.isEmpty() ? fileUndoActionName("copy %@", label) : undoTr("Delete File"));
    return false;
}

bool FBFileManager::revertFiles(const QList<TrashRecord>& records)
{
    QStringList restored;
    bool lastRestored = false;
    for (const TrashRecord& record : records) {
        lastRestored = false;
        if (record.originalPath.isEmpty() || record.trashPath.isEmpty())
            continue;
        // An occupied original path keeps what is there now; the item stays in the Trash.
        lastRestored = withAccess(parentFolderOf(record.originalPath), AppSandboxFileAccess::writePermission,
            [&] { return platform::restoreFromTrash(record.trashPath, record.originalPath) == 0; });
        if (lastRestored)
            restored.append(record.originalPath);
    }
    if (!restored.isEmpty()) {
        m_undoManager->registerUndo(m_undoManager.get(), [this, restored] { removeFiles(restored); });
        m_undoManager->setActionName(undoTr("Delete File"));
    }
    return lastRestored;
}

bool FBFileManager::renameFrom(const QString& oldPath, const QString& newPath)
{
    if (oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath)
        return false;
    // Never over an entry at the new path; a change of letter case alone stays possible.
    const bool renamed = withAccess(parentFolderOf(newPath), AppSandboxFileAccess::writePermission,
        [&] { return platform::renameNoReplace(oldPath, newPath) == 0; });
    if (!renamed)
        return false;
    m_undoManager->registerUndo(m_undoManager.get(), [this, oldPath, newPath] { renameFrom(newPath, oldPath); });
    m_undoManager->setActionName(undoTr("Rename"));
    return true;
}

void FBFileManager::changeRatesAtItem(const std::shared_ptr<FileListItem>& item, int rates)
{
    if (!item)
        return;
    setRatesAtPath(item->fullPath(), Rates::getRatesNumberFromRatesTag(item->rates()), rates);
}

void FBFileManager::changeRatesAtPath(const QString& path, int originalRates, int rates)
{
    setRatesAtPath(path, originalRates, rates);
}

bool FBFileManager::setRatesAtPath(const QString& path, int originalRates, int rates)
{
    if (!Rates::setRatesTagAtPath(path, rates))
        return false;
    m_undoManager->registerUndo(
        m_undoManager.get(), [this, path, originalRates, rates] { setRatesAtPath(path, rates, originalRates); });
    m_undoManager->setActionName(undoTr("Change Rates"));
    return true;
}
