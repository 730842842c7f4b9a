#include "items/fileItemSource.h"

#include "access/CanAccessAtSourcePaths.h"
#include "access/UndoStringOfEffect.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "platform/UserDefaults.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

QString lastComponentOf(const QString& path)
{
    QString stripped = path;
    while (stripped.size() > 1 && stripped.endsWith(QLatin1Char('/')))
        stripped.chop(1);
    return stripped.mid(stripped.lastIndexOf(QLatin1Char('/')) + 1);
}

// The composed path without a trailing "/", the form the items' paths are compared in.
QString comparablePath(const QString& path)
{
    QString normalized = textController::normalizeString(path);
    while (normalized.size() > 1 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

bool isAtOrBelow(const QString& itemPath, const QString& path)
{
    if (itemPath == path)
        return true;
    if (path == QStringLiteral("/"))
        return itemPath.startsWith(path);
    return itemPath.size() > path.size() && itemPath.startsWith(path) && itemPath.at(path.size()) == QLatin1Char('/');
}

qint64 networkTypeOfChangedPath(const QString& path)
{
    if (path.startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive))
        return ftpNetworkType;
    return UndoStringOfEffect::getNetworkType(path);
}

} // namespace

bool fileItemSource::passesChangeNameFilter(const QString& name) const
{
    const QString search = searchText();
    return search.isEmpty() || name.toLower().contains(search.toLower());
}

struct fileItemSource::lookupTable {
    itemListSnapshot list;
    quint64 pathChanges = 0;
    QHash<QString, qint64> byPath;
    QHash<const FileListItem*, qint64> byItem;
};

std::shared_ptr<const fileItemSource::lookupTable> fileItemSource::lookupFor(const itemListSnapshot& list) const
{
    const quint64 pathChanges = FileListItem::pathChangeCount();
    {
        std::lock_guard lock(m_lookupLock);
        if (m_lookup && m_lookup->list == list && m_lookup->pathChanges == pathChanges)
            return m_lookup;
    }
    // Made outside the lock: two threads may both make one, which costs time but never blocks
    // the main thread behind a worker's pass over a long list.
    auto table = std::make_shared<lookupTable>();
    table->list = list;
    table->pathChanges = pathChanges;
    if (list) {
        table->byPath.reserve(qsizetype(list->size()));
        table->byItem.reserve(qsizetype(list->size()));
        // From the back, so that of equal keys the first in the list answers, as a scan would.
        for (size_t i = list->size(); i-- > 0;) {
            const FileListItem* item = (*list)[i].get();
            table->byPath.insert(item->normalizedFullPath(), qint64(i));
            table->byItem.insert(item, qint64(i));
        }
    }
    std::lock_guard lock(m_lookupLock);
    m_lookup = table;
    return table;
}

qint64 fileItemSource::indexInList(const itemListSnapshot& list, const QString& normalizedPath) const
{
    if (!list || normalizedPath.isEmpty())
        return itemSourceNotFound;
    return lookupFor(list)->byPath.value(normalizedPath, itemSourceNotFound);
}

// ---- Lookups

std::optional<fileItemSource::itemList> fileItemSource::itemsUnderPath(const QString& path) const
{
    const itemListSnapshot list = sourceArray();
    if (m_isProgressMaking || !list)
        return std::nullopt;
    const QString wanted = comparablePath(path);
    if (wanted.isEmpty())
        return itemList();
    itemList found;
    for (const auto& item : *list) {
        if (isAtOrBelow(item->normalizedFullPath(), wanted))
            found.push_back(item);
    }
    return found;
}

std::optional<platform::IndexSet> fileItemSource::indexesUnderPath(const QString& path) const
{
    const itemListSnapshot list = sourceArray();
    if (m_isProgressMaking || !list)
        return std::nullopt;
    const QString wanted = comparablePath(path);
    if (wanted.isEmpty())
        return std::nullopt;
    platform::IndexSet indexes;
    for (size_t i = 0; i < list->size(); ++i) {
        if (isAtOrBelow((*list)[i]->normalizedFullPath(), wanted))
            indexes.addIndex(qint64(i));
    }
    if (indexes.isEmpty())
        return std::nullopt;
    return indexes;
}

qint64 fileItemSource::indexOfPath(const QString& path) const
{
    const QString wanted = textController::normalizeString(path);
    if (wanted.isEmpty() || m_isProgressMaking || m_abort)
        return itemSourceNotFound;
    return indexInList(sourceArray(), wanted);
}

qint64 fileItemSource::indexOfItem(const std::shared_ptr<FileListItem>& item) const
{
    if (!item || m_isProgressMaking)
        return itemSourceNotFound;
    const itemListSnapshot list = sourceArray();
    if (!list)
        return itemSourceNotFound;
    return lookupFor(list)->byItem.value(item.get(), itemSourceNotFound);
}

std::shared_ptr<FileListItem> fileItemSource::itemAtIndex(qint64 index) const
{
    const itemListSnapshot list = sourceArray();
    if (!list || index < 0 || index >= qint64(list->size()))
        return nullptr;
    return (*list)[size_t(index)];
}

std::shared_ptr<FileListItem> fileItemSource::itemAtPath(const QString& path) const
{
    // The index and the item from one published list: a change published between the two would
    // otherwise answer the item now at that index, another file.
    const QString wanted = textController::normalizeString(path);
    if (wanted.isEmpty() || m_isProgressMaking || m_abort)
        return nullptr;
    const itemListSnapshot list = sourceArray();
    const qint64 index = indexInList(list, wanted);
    return index == itemSourceNotFound ? nullptr : (*list)[size_t(index)];
}

// ---- Changes

qint64 fileItemSource::removeItem(const std::shared_ptr<FileListItem>& item)
{
    if (!item || m_isProgressMaking)
        return itemSourceNotFound;
    return platform::synchronized(this, [&] {
        const itemList& list = *m_arrangedSourceArray;
        const auto found = std::find(list.begin(), list.end(), item);
        if (found == list.end())
            return itemSourceNotFound;
        const qint64 index = qint64(found - list.begin());
        auto next = std::make_shared<itemList>();
        next->reserve(list.size());
        std::copy_if(list.begin(), list.end(), std::back_inserter(*next), [&](const auto& one) { return one != item; });
        m_arrangedSourceArray = std::move(next);
        return index;
    });
}

qint64 fileItemSource::removeItemAtPath(const QString& path)
{
    if (m_isProgressMaking)
        return itemSourceNotFound;
    const itemListSnapshot list = sourceArray();
    const qint64 index = indexInList(list, textController::normalizeString(path));
    if (index == itemSourceNotFound)
        return itemSourceNotFound;
    const qint64 removed = removeItem((*list)[size_t(index)]);
    updateSubItems();
    return removed;
}

std::optional<platform::IndexSet> fileItemSource::removeItemsUnderPath(const QString& path)
{
    if (m_isProgressMaking)
        return std::nullopt;
    const QString wanted = comparablePath(path);
    if (wanted.isEmpty())
        return std::nullopt;
    platform::IndexSet indexes;
    platform::synchronized(this, [&] {
        const itemList& list = *m_arrangedSourceArray;
        auto next = std::make_shared<itemList>();
        next->reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            if (isAtOrBelow(list[i]->normalizedFullPath(), wanted))
                indexes.addIndex(qint64(i));
            else
                next->push_back(list[i]);
        }
        if (!indexes.isEmpty())
            m_arrangedSourceArray = std::move(next);
    });
    if (indexes.isEmpty())
        return std::nullopt;
    updateSubItems();
    return indexes;
}

qint64 fileItemSource::addItemAtPath(const QString& path)
{
    if (m_isProgressMaking || path.isEmpty())
        return itemSourceNotFound;
    const itemListSnapshot list = sourceArray();
    if (indexInList(list, textController::normalizeString(path)) != itemSourceNotFound)
        return itemSourceNotFound;
    qint64 index = itemSourceNotFound;
    bool isDir = false;
    if (passesChangeNameFilter(lastComponentOf(path))
        && CanAccessAtSourcePaths::fileExistsAtPath(path, nullptr, &isDir)) {
        refreshBrowserValues();
        auto item = FileListItem::initWithPath(path, networkTypeOfChangedPath(path), isDir);
        if (item) {
            item->setDisplayThumbnailIcon(browserValuesOfRun().displayThumbnailIcon);
            addItemToArrangesSourceArray(item);
            rearrangeSourceArray();
            const itemListSnapshot sorted = sourceArray();
            const auto found = std::find(sorted->begin(), sorted->end(), item);
            if (found != sorted->end())
                index = qint64(found - sorted->begin());
        }
    }
    updateSubItems();
    return index;
}

std::optional<platform::IndexSet> fileItemSource::addItemsUnderPath(const QString& path)
{
    if (m_isProgressMaking)
        return std::nullopt;
    const QString words = textController::normalizeString(searchText());
    QStringList found;
    if (!words.isEmpty()) {
        CanAccessAtSourcePaths::walkFolderAtPath(path, [&](const CanAccessAtSourcePaths::FolderWalkEntry& entry) {
            const QString name = QFile::decodeName(entry.name);
            if (textController::andSearchString(textController::normalizeString(name), words))
                found.append(QFile::decodeName(QByteArray::fromStdString(entry.path)));
            return true;
        });
    }
    platform::IndexSet indexes;
    const qint64 folderIndex = addItemAtPath(path);
    if (folderIndex != itemSourceNotFound)
        indexes.addIndex(folderIndex);
    const qint64 method = platform::UserDefaults::standard().integerForKey(QStringLiteral("searchMethod"));
    if (!found.isEmpty() && (method == 0 || method == 2)) {
        for (const QString& one : std::as_const(found)) {
            addItemAtPath(one);
            const qint64 index = indexOfPath(one);
            if (index != itemSourceNotFound)
                indexes.addIndex(index);
        }
    }
    if (indexes.isEmpty())
        return std::nullopt;
    return indexes;
}

qint64 fileItemSource::updateItemFromOldPath(const QString& oldPath, const QString& newPath, bool reorder)
{
    if (m_isProgressMaking)
        return itemSourceNotFound;
    const itemListSnapshot list = sourceArray();
    const qint64 oldIndex = indexInList(list, textController::normalizeString(oldPath));
    if (oldIndex == itemSourceNotFound)
        return itemSourceNotFound;
    const std::shared_ptr<FileListItem> item = (*list)[size_t(oldIndex)];
    refreshBrowserValues();
    bool isDir = false;
    bool passes = passesChangeNameFilter(lastComponentOf(newPath));
    const bool exists = CanAccessAtSourcePaths::fileExistsAtPath(newPath, nullptr, &isDir);
    if (passes && browserValuesOfRun().displayOnlyMediaFile && !kindra::isSupportedFormats(newPath) && !isDir)
        passes = false;
    if (!passes || !exists) {
        if (reorder)
            removeItem(item);
        return itemSourceRenamedOut;
    }
    item->updateWithPath(newPath);
    if (reorder && !rearrangeSourceArray())
        return oldIndex;
    updateSubItems();
    const itemListSnapshot sorted = sourceArray();
    const auto found = std::find(sorted->begin(), sorted->end(), item);
    return found == sorted->end() ? itemSourceNotFound : qint64(found - sorted->begin());
}

bool fileItemSource::replaceAllOfOldPath(const QString& oldPath, const QString& newPath)
{
    if (m_isProgressMaking && m_isProgressIncrementalUpdate)
        return true;
    const itemListSnapshot list = sourceArray();
    for (const auto& item : *list) {
        if (m_isProgressMaking || m_isProgressIncrementalUpdate)
            return false;
        item->replaceOldPath(oldPath, newPath);
    }
    // The items changed in place; the list is published again so readers see a new snapshot.
    publishList(std::make_shared<const itemList>(*list));
    return true;
}

void fileItemSource::updateRootFromOldPath(const QString& oldPath, const QString& newPath)
{
    if (const auto root = foundation())
        root->FileListItem::updateWithPath(newPath);
    replaceAllOfOldPath(oldPath, newPath);
}
