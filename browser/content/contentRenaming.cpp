// Renaming in place: an edit of an item's name (grid, list, tree) or of its writer (list) becomes a
// new file name by the naming convention "(category) [writer] title.extension", and the file is
// renamed in its own folder.

#include "browser/content/contentViewController.h"

#include "browser/content/contentEventCore.h"
#include "browser/content/contentPathParts.h"

#include "browser/content/baseViewController.h"
#include "browser/content/browserListModel.h"
#include "browser/content/listViewController.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "platform/IndexSet.h"
#include "tasks/FBFileManager.h"

#include <QFile>

namespace {

constexpr qint64 contentRenameFtpNetworkType = 2;
// The longest name of one entry the file systems take, in bytes.
constexpr qsizetype contentRenameMaxNameBytes = 255;

// The part after the last dot of a name; a leading dot names a hidden file, not an extension.
QString contentRenameExtensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// The item's short title without the extension of its title: the composed names append that
// extension once, so a short title that still ends in it would end in it twice.
QString contentRenameBareShortTitle(const FileListItem& item, const QString& extension)
{
    QString shortTitle = item.shortTitle();
    const QString suffix = QLatin1Char('.') + extension;
    if (!extension.isEmpty() && shortTitle.size() > suffix.size() && shortTitle.endsWith(suffix))
        shortTitle.chop(suffix.size());
    return shortTitle;
}

} // namespace

void contentViewController::processRenameItem(const std::shared_ptr<FileListItem>& item, const QString& before,
    const QString& after, int place)
{
    if (!item) {
        restoreFromFailedRename(item);
        return;
    }
    const QString oldPath = item->fullPath();
    bool valid = true;
    if (after == before) {
        restoreFromFailedRename(item);
        return;
    }
    const QString title = item->title();
    const QString extension = contentRenameExtensionOf(title);
    QString newName;
    switch (place) {
    case renameInGrid:
        if (after.isEmpty())
            valid = false;
        else
            getNewFileName(newName, valid, item, before, after);
        break;
    case renameInTree:
        newName = after;
        break;
    case renameInList: {
        listViewController* list = listViewCtr();
        const qint64 column = list ? list->clickedRenameColumn() : -1;
        const int writerColumn = browserListModel::columnWithIdentifier(QStringLiteral("Writer"));
        const int fileNameColumn = browserListModel::columnWithIdentifier(QStringLiteral("FileName"));
        const QString category = item->category();
        if (column >= 0 && column == writerColumn) {
            const QString shortTitle = contentRenameBareShortTitle(*item, extension);
            if (before.isEmpty()) {
                newName = category.isEmpty() ? QStringLiteral("[%1] %2").arg(after, shortTitle)
                                             : QStringLiteral("(%1) [%2] %3").arg(category, after, shortTitle);
                newName = appendToString(newName, extension);
            } else if (after.isEmpty()) {
                newName = category.isEmpty() ? shortTitle : QStringLiteral("(%1) %2").arg(category, shortTitle);
                newName = appendToString(newName, extension);
            } else {
                newName = title;
                newName.replace(QStringLiteral("[%1]").arg(before), QStringLiteral("[%1]").arg(after));
            }
        } else if (column >= 0 && column == fileNameColumn) {
            if (before.isEmpty()) {
                const QString writer = item->writer();
                if (!category.isEmpty() && !writer.isEmpty())
                    newName = QStringLiteral("(%1) [%2] %3").arg(category, writer, after);
                else if (!category.isEmpty())
                    newName = QStringLiteral("(%1) %2").arg(category, after);
                else if (!writer.isEmpty())
                    newName = QStringLiteral("[%1] %2").arg(writer, after);
                else
                    newName = after;
                newName = appendToString(newName, extension);
            } else {
                getNewFileName(newName, valid, item, before, after);
            }
        } else {
            // Only the name and the writer are edited in the list; any other column changes nothing.
            valid = false;
        }
        break;
    }
    default:
        valid = false;
        break;
    }
    // An edit that leaves the name as it was renames nothing.
    if (!valid || !isValidFileName(newName) || newName == contentLastComponent(oldPath)) {
        restoreFromFailedRename(item);
        return;
    }
    const QString newPath = contentFolderOf(oldPath) + QLatin1Char('/') + newName;
    if (item->networkType() == contentRenameFtpNetworkType || !doRenameFrom(oldPath, newPath)) {
        restoreFromFailedRename(item);
        return;
    }
    // The entry follows as a move event of the next batch: it takes its new path and row, the
    // reading history follows the book, and the row moves or is redrawn. The system's own report of
    // this rename, arriving later, finds the entry already moved.
    m_events->isRenameItem = true;
    m_events->renameFromOldPath(oldPath, newPath);
    m_events->isRenameItem = false;
}

void contentViewController::getNewFileName(QString& newName, bool& valid, const std::shared_ptr<FileListItem>& item,
    const QString& before, const QString& after)
{
    newName = QString();
    if (!item || after.isEmpty() || before.isEmpty()) {
        valid = false;
        return;
    }
    newName = item->title();
    newName.replace(before, after);
    valid = true;
}

QString contentViewController::appendToString(const QString& name, const QString& extension)
{
    if (extension.isEmpty())
        return name;
    return QStringLiteral("%1.%2").arg(name, extension);
}

void contentViewController::restoreFromFailedRename(const std::shared_ptr<FileListItem>& item)
{
    baseViewController* current = currentBaseViewCtr();
    if (!current)
        return;
    const platform::IndexSet selected = current->getCurrentSelectedIndexSet();
    if (item)
        current->reloadItems({ item });
    current->chooseFileWithIndexSet(selected, baseViewController::selectWithoutScroll);
}

bool contentViewController::isValidFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        return false;
    return QFile::encodeName(name).size() <= contentRenameMaxNameBytes;
}

bool contentViewController::doRenameFrom(const QString& oldPath, const QString& newPath)
{
    if (oldPath.isEmpty() || newPath.isEmpty())
        return false;
    const QString newName = contentLastComponent(newPath);
    if (!isValidFileName(newName) || !isValidFileName(contentLastComponent(oldPath)))
        return false;
    // A rename never moves the entry to another folder.
    if (contentFolderOf(oldPath) != contentFolderOf(newPath))
        return false;
    // Through the file service: it never replaces an entry at the new name, and Undo renames back.
    return FBFileManager::sharedInstance().renameFrom(oldPath, newPath);
}
