/*
 * Applies file changes such as adds, removals and renames to a listing that is already made, and
 * answers lookups by path, item or index. Published lists aren't edited: a change builds a new
 * list and swaps the pointer, so a reader's snapshot keeps its rows, though the items in it are
 * shared and can be renamed in place. Single changes sort and publish one by one. A batch collects
 * moves and adds first, sorts once in arrange, then takes removals, and publishes only if the
 * source still holds the list it started from.
 */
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

// Trailing slashes go first, so "/a/b/" gives "b" and not an empty name. "/" itself gives an empty
// string, and a name without a slash comes back whole.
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
    // The size test keeps the root as "/", while "/a/b//" becomes "/a/b".
    while (normalized.size() > 1 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

bool isAtOrBelow(const QString& itemPath, const QString& path)
{
    if (itemPath == path)
        return true;
    // The root already ends in the separator, so the test below would look for a second slash and
    // miss "/a".
    if (path == QStringLiteral("/"))
        return itemPath.startsWith(path);
    // The character after the prefix must be a slash: with "/a/b", the path "/a/b/c" matches and
    // "/a/bc" doesn't.
    return itemPath.size() > path.size() && itemPath.startsWith(path) && itemPath.at(path.size()) == QLatin1Char('/');
}

qint64 networkTypeOfChangedPath(const QString& path)
{
    // FTP locations are told by their scheme alone, in either case; other paths are left to the
    // general lookup.
    if (path.startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive))
        return ftpNetworkType;
    return UndoStringOfEffect::getNetworkType(path);
}

} // namespace

bool fileItemSource::passesChangeNameFilter(const QString& name) const
{
    // A plain substring test that ignores case, and an empty search lets every name through.
    // searchMatchesUnderPath matches differently, through andSearchString, so a name can pass one
    // and not the other.
    const QString search = searchText();
    return search.isEmpty() || name.toLower().contains(search.toLower());
}

// An index over one published list, good only for that list and that count of path changes.
// Holding the list keeps the raw pointers in byItem valid, and keeps its address from being reused
// by a later list that would then compare equal.
struct fileItemSource::lookupTable {
    itemListSnapshot list;
    quint64 pathChanges = 0;
    QHash<QString, qint64> byPath;
    QHash<const FileListItem*, qint64> byItem;
};

std::shared_ptr<const fileItemSource::lookupTable> fileItemSource::lookupFor(const itemListSnapshot& list) const
{
    // Read before the table is filled. If a path changes during the fill, the table carries the
    // older count and the next lookup makes a new one instead of trusting it.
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

// The path must already be normalized, as the keys are. The first lookup on a list pays for a pass
// over it, and later ones are hash lookups until the list or a path changes.
qint64 fileItemSource::indexInList(const itemListSnapshot& list, const QString& normalizedPath) const
{
    if (!list || normalizedPath.isEmpty())
        return itemSourceNotFound;
    return lookupFor(list)->byPath.value(normalizedPath, itemSourceNotFound);
}

// ---- Lookups

std::optional<fileItemSource::itemList> fileItemSource::itemsUnderPath(const QString& path) const
{
    // One snapshot serves the whole pass, so a list published meanwhile can't disturb the loop. No
    // answer means that the list isn't ready, while an empty answer means that nothing lies there.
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
    // Unlike itemsUnderPath, no match and no list give the same empty optional here.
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
    // Found by identity, not by path: another object for the same file isn't found.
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
    // The search and the swap share one lock, so no other change made under it can slip in between
    // and be lost.
    return platform::synchronized(this, [&] {
        const itemList& list = *m_arrangedSourceArray;
        const auto found = std::find(list.begin(), list.end(), item);
        if (found == list.end())
            return itemSourceNotFound;
        const qint64 index = qint64(found - list.begin());
        auto next = std::make_shared<itemList>();
        next->reserve(list.size());
        // Each occurrence of the item is dropped, though the returned index is that of the first.
        // The copy leaves the old list whole for readers that still hold it.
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
    // The removal goes by the item, not by the index just found, so a list that changed in between
    // loses the right row. The answer is the index at the time of removal.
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
    // The indexes refer to the list before the removal: from "/a", "/b", "/b/c", "/d", removing
    // "/b" answers 1 and 2 and leaves two rows. Without a match the old list stays published.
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
    // Done after the lock is released and only when rows really went.
    updateSubItems();
    return indexes;
}

std::shared_ptr<FileListItem> fileItemSource::makeChangedItem(const QString& path)
{
    // The name test comes first because it needs no disk access. The existence test also fills
    // isDir, which the new item is made with.
    bool isDir = false;
    if (!passesChangeNameFilter(lastComponentOf(path))
        || !CanAccessAtSourcePaths::fileExistsAtPath(path, nullptr, &isDir))
        return nullptr;
    auto item = FileListItem::initWithPath(path, networkTypeOfChangedPath(path), isDir);
    // Folder nodes are never listed: only an item of exactly the plain class.
    if (!item || typeid(*item) != typeid(FileListItem))
        return nullptr;
    // This reads the values of the current run, so callers refresh them before they come here.
    item->setDisplayThumbnailIcon(browserValuesOfRun().displayThumbnailIcon);
    return item;
}

// Tells whether an entry still belongs in the listing under its new name. With the media-only
// setting, a file in an unsupported format drops out but a folder stays, which is why isDir is
// read before the format test. A path that doesn't exist drops out in either case.
bool fileItemSource::keepsRenamedEntry(const QString& newPath)
{
    bool isDir = false;
    bool passes = passesChangeNameFilter(lastComponentOf(newPath));
    const bool exists = CanAccessAtSourcePaths::fileExistsAtPath(newPath, nullptr, &isDir);
    if (passes && browserValuesOfRun().displayOnlyMediaFile && !kindra::isSupportedFormats(newPath) && !isDir)
        passes = false;
    return passes && exists;
}

QStringList fileItemSource::searchMatchesUnderPath(const QString& path) const
{
    const QString words = textController::normalizeString(searchText());
    QStringList found;
    if (words.isEmpty())
        return found;
    const qint64 method = platform::UserDefaults::standard().integerForKey(QStringLiteral("searchMethod"));
    // Only these two values of the setting gather matches from below a folder; with others, the
    // folder's own entry is all that addItemsUnderPath can add.
    if (method != 0 && method != 2)
        return found;
    CanAccessAtSourcePaths::walkFolderAtPath(path, [&](const CanAccessAtSourcePaths::FolderWalkEntry& entry) {
        const QString name = QFile::decodeName(entry.name);
        if (textController::andSearchString(textController::normalizeString(name), words))
            found.append(QFile::decodeName(QByteArray::fromStdString(entry.path)));
        return true;
    });
    return found;
}

qint64 fileItemSource::addItemAtPath(const QString& path)
{
    if (m_isProgressMaking || path.isEmpty())
        return itemSourceNotFound;
    const itemListSnapshot list = sourceArray();
    // An entry that is already listed gives not found, because no row was added.
    if (indexInList(list, textController::normalizeString(path)) != itemSourceNotFound)
        return itemSourceNotFound;
    qint64 index = itemSourceNotFound;
    refreshBrowserValues();
    if (const auto item = makeChangedItem(path)) {
        addItemToArrangesSourceArray(item);
        rearrangeSourceArray();
        // The index is read from the list after sorting, since the new item seldom stays where it
        // was appended.
        const itemListSnapshot sorted = sourceArray();
        const auto found = std::find(sorted->begin(), sorted->end(), item);
        if (found != sorted->end())
            index = qint64(found - sorted->begin());
    }
    updateSubItems();
    return index;
}

std::optional<platform::IndexSet> fileItemSource::addItemsUnderPath(const QString& path)
{
    if (m_isProgressMaking)
        return std::nullopt;
    const QStringList found = searchMatchesUnderPath(path);
    platform::IndexSet indexes;
    const qint64 folderIndex = addItemAtPath(path);
    if (folderIndex != itemSourceNotFound)
        indexes.addIndex(folderIndex);
    for (const QString& one : found) {
        addItemAtPath(one);
        // Asked again by path, because addItemAtPath answers not found for an entry that was
        // listed before, and such an entry counts as a match too.
        const qint64 index = indexOfPath(one);
        if (index != itemSourceNotFound)
            indexes.addIndex(index);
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
    // The new name may fall outside the search or the media filter. The caller learns this from
    // itemSourceRenamedOut, and the row is taken out here only when reorder is set; otherwise it
    // is still in the list.
    if (!keepsRenamedEntry(newPath)) {
        if (reorder)
            removeItem(item);
        return itemSourceRenamedOut;
    }
    // The same object gets the new path, so whoever holds the item sees the rename, and the row
    // can be found again by identity after the sort.
    item->updateWithPath(newPath);
    // Without reorder the row keeps its place, so the search below finds it at its old index. A
    // sort that didn't happen also leaves the old index as the answer.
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
        // Tested before each item, since a listing may begin during the loop. Items renamed up to
        // that point keep their new paths.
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
    // The qualified call runs FileListItem's own version even where the root's class overrides it.
    if (const auto root = foundation())
        root->FileListItem::updateWithPath(newPath);
    replaceAllOfOldPath(oldPath, newPath);
}

// ---- Changes of one batch

std::unique_ptr<fileItemSourceChangeBatch> fileItemSource::beginChanges()
{
    // No batch starts during a listing or after an abort, so callers must be ready for null. The
    // batch gets a strong reference, which keeps the source alive as long as the batch.
    if (m_isProgressMaking || m_abort)
        return nullptr;
    return std::make_unique<fileItemSourceChangeBatch>(shared_from_this());
}

// The working list after the sort: the entries in order, where each working entry went, and which
// are still there, counted in a binary indexed tree so that an index one-at-a-time removal would
// answer at any point of the batch costs a logarithm instead of a pass over the list.
struct fileItemSourceChangeBatch::arrangedList {
    std::vector<qint64> order; // sorted position → working index
    std::vector<qint64> position; // working index → sorted position, -1 when gone
    std::vector<char> alive; // by sorted position
    std::vector<qint64> counts; // the tree over alive, 1-based
    qint64 aliveCount = 0;
    // The arranged entries' composed paths in code-unit order, made on the first removal of
    // everything below a path.
    std::vector<std::pair<QString, qint64>> byPath;

    void build()
    {
        const qint64 n = qint64(order.size());
        alive.assign(size_t(n), 1);
        counts.assign(size_t(n) + 1, 0);
        // Node i counts the i & -i entries that end at it, and passes its sum to its parent, which
        // makes the whole tree in one pass. Four entries give counts 1, 2, 1, 4 at nodes 1 to 4.
        for (qint64 i = 1; i <= n; ++i) {
            counts[size_t(i)] += 1;
            const qint64 parent = i + (i & -i);
            if (parent <= n)
                counts[size_t(parent)] += counts[size_t(i)];
        }
        aliveCount = n;
    }
    // Entries still there before sorted position pos.
    qint64 aliveBefore(qint64 pos) const
    {
        // Clears the lowest set bit at each step. With those counts, position 3 adds node 3 and
        // node 2, 1 + 2 = 3. The entry at pos itself lives at node pos + 1 and isn't counted.
        qint64 sum = 0;
        for (qint64 i = pos; i > 0; i -= i & -i)
            sum += counts[size_t(i)];
        return sum;
    }
    void takeOut(qint64 pos)
    {
        // Call this once per position, as a second call would lower the counts again. Taking out
        // position 1 of four lowers nodes 2 and 4, leaving 1, 1, 1, 3.
        alive[size_t(pos)] = 0;
        --aliveCount;
        for (qint64 i = pos + 1; i < qint64(counts.size()); i += i & -i)
            counts[size_t(i)] -= 1;
    }
    // The sorted position of the index-th entry still there.
    qint64 positionOfIndex(qint64 index) const
    {
        // Walks down the tree from the largest power of two that fits, skipping each block that
        // holds no more entries than are still to be passed. With counts 1, 1, 1, 3 and index 1,
        // node 4 is too big, node 2 is skipped and leaves index 0, and node 3 is too big: position
        // 2. The index must be below aliveCount.
        qint64 pos = 0;
        qint64 step = 1;
        while (step * 2 < qint64(counts.size()))
            step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < qint64(counts.size()) && counts[size_t(pos + step)] <= index) {
                pos += step;
                index -= counts[size_t(pos)];
            }
        }
        return pos;
    }
};

fileItemSourceChangeBatch::fileItemSourceChangeBatch(std::shared_ptr<fileItemSource> source)
    : m_source(std::move(source))
{
    // The snapshot that the batch starts from: it fixes the working indexes of the listed entries,
    // and publish compares the source's list with it.
    m_base = m_source->sourceArray();
    if (!m_base)
        m_base = std::make_shared<const itemList>();
    // Made now, before any path of the batch changes: the overlay answers for what changes.
    m_table = m_source->lookupFor(m_base);
    // One flag per working index. Entries are marked and not erased, so a working index means the
    // same entry for the life of the batch.
    m_gone.assign(m_base->size(), 0);
}

// Defined here, where arrangedList is a complete type and can be deleted.
fileItemSourceChangeBatch::~fileItemSourceChangeBatch() = default;

const std::shared_ptr<FileListItem>& fileItemSourceChangeBatch::workingItem(qint64 w) const
{
    // Working indexes run through the base list and then the appended entries: with a base of 3,
    // index 4 is the second appended one.
    const qint64 baseCount = qint64(m_base->size());
    return w < baseCount ? (*m_base)[size_t(w)] : m_appended[size_t(w - baseCount)];
}

qint64 fileItemSourceChangeBatch::workingIndexOfPath(const QString& normalizedPath) const
{
    if (normalizedPath.isEmpty())
        return -1;
    // The overlay is asked first because the table still knows the paths from before the batch. A
    // -1 in it hides a path that an entry has left.
    qint64 w = -1;
    if (const auto overlaid = m_pathOverlay.constFind(normalizedPath); overlaid != m_pathOverlay.constEnd())
        w = overlaid.value();
    else
        w = m_table->byPath.value(normalizedPath, -1);
    return w >= 0 && !m_gone[size_t(w)] ? w : -1;
}

qint64 fileItemSourceChangeBatch::workingIndexOfItem(const FileListItem* item) const
{
    if (!item)
        return -1;
    qint64 w = m_table->byItem.value(item, -1);
    if (w < 0)
        w = m_appendedIndex.value(item, -1);
    return w >= 0 && !m_gone[size_t(w)] ? w : -1;
}

void fileItemSourceChangeBatch::takeOut(qint64 w, const QString& normalizedPath)
{
    // This covers the working list only. Once the list is arranged, the counting tree must be told
    // too, which removeAtPosition does.
    m_gone[size_t(w)] = 1;
    m_pathOverlay.insert(normalizedPath, -1);
    m_changed = true;
}

fileItemSourceChangeBatch::moveResult fileItemSourceChangeBatch::moveItem(
    const std::shared_ptr<FileListItem>& item, const QString& newPath, qint64 eventIndex)
{
    moveResult answer;
    // Moves are taken only before the sort. A refused one returns the answer with its result at
    // the default.
    if (!item || m_arranged || m_failed)
        return answer;
    answer.oldPath = item->fullPath();
    const QString oldKey = textController::normalizeString(answer.oldPath);
    const QString newKey = textController::normalizeString(newPath);
    // Compared in normalized form, so two spellings of one path are no move and nothing is marked
    // as changed.
    if (oldKey == newKey) {
        answer.result = moveResult::alreadyThere;
        return answer;
    }
    // A move over another listed entry replaces it: that entry leaves first, or two rows would
    // name one file.
    if (const qint64 replaced = workingIndexOfPath(newKey); replaced >= 0 && workingItem(replaced) != item) {
        takeOut(replaced, newKey);
        answer.replacedOther = true;
    }
    // The entry is looked up by its old path, so the given item need not be the listed object
    // itself. A miss leaves the result at its default, though replacedOther may already be set.
    const qint64 w = workingIndexOfPath(oldKey);
    if (w < 0)
        return answer;
    const std::shared_ptr<FileListItem>& entry = workingItem(w);
    // The values are read once for the batch, and before keepsRenamedEntry, which depends on them.
    if (!m_browserValuesRead) {
        m_source->refreshBrowserValues();
        m_browserValuesRead = true;
    }
    m_renamed.emplace_back(answer.oldPath, newPath);
    // The key must be saved before updateWithPath, after which the entry no longer knows it.
    const QString entryKey = entry->normalizedFullPath();
    if (!m_source->keepsRenamedEntry(newPath)) {
        takeOut(w, entryKey);
        answer.result = moveResult::renamedOut;
        return answer;
    }
    // This changes the shared item at once, not at publish: the new path stays even if the batch
    // is later dropped or found stale.
    entry->updateWithPath(newPath);
    // The old key is hidden first and the new one set after it, so the live index wins should both
    // be the same. Moving working index 2 from "/a/x" to "/a/y" leaves "/a/x" at -1 and "/a/y" at
    // 2.
    m_pathOverlay.insert(entryKey, -1);
    m_pathOverlay.insert(entry->normalizedFullPath(), w);
    // The row's real place is known only after the sort, so arrange compares it with the expected
    // index.
    m_movedChecks.emplace_back(w, eventIndex);
    m_needsSort = true;
    m_changed = true;
    answer.result = moveResult::moved;
    return answer;
}

std::shared_ptr<FileListItem> fileItemSourceChangeBatch::addOne(const QString& path)
{
    if (m_arranged || m_failed || path.isEmpty())
        return nullptr;
    if (workingIndexOfPath(textController::normalizeString(path)) >= 0)
        return nullptr;
    if (!m_browserValuesRead) {
        m_source->refreshBrowserValues();
        m_browserValuesRead = true;
    }
    auto item = m_source->makeChangedItem(path);
    if (!item)
        return nullptr;
    // Taken before the entry is appended, so it is the index that the entry gets. The item and its
    // m_gone flag must be appended together, or the later indexes would no longer match.
    const qint64 w = workingCount();
    m_appended.push_back(item);
    m_gone.push_back(0);
    m_appendedIndex.insert(item.get(), w);
    m_pathOverlay.insert(item->normalizedFullPath(), w);
    m_needsSort = true;
    m_changed = true;
    return item;
}

std::shared_ptr<FileListItem> fileItemSourceChangeBatch::addItemAtPath(const QString& path)
{
    auto item = addOne(path);
    // The flag tells a single add from entries gathered below a folder, which are noted with true.
    if (item)
        m_added.emplace_back(item, false);
    return item;
}

fileItemSourceChangeBatch::itemList fileItemSourceChangeBatch::addItemsUnderPath(const QString& path)
{
    itemList entries;
    if (m_arranged || m_failed)
        return entries;
    const QStringList found = m_source->searchMatchesUnderPath(path);
    if (const auto folder = addOne(path))
        entries.push_back(folder);
    for (const QString& one : found) {
        // The result can be ignored, because the lookup that follows finds the entry whether it
        // was added now or listed before.
        addOne(one);
        // An entry already listed counts too, as the one-at-a-time answer's indexes did.
        if (const qint64 w = workingIndexOfPath(textController::normalizeString(one)); w >= 0)
            entries.push_back(workingItem(w));
    }
    for (const auto& entry : entries)
        m_added.emplace_back(entry, true);
    return entries;
}

void fileItemSourceChangeBatch::needsResort()
{
    if (m_arranged || m_failed)
        return;
    // Asks for a sort although no entry was moved or added. m_resort makes arrange compare the old
    // and new order before it counts this as a change.
    m_needsSort = true;
    m_resort = true;
}

// Ends the collecting phase. It sorts at most once: later calls return at once, moves and adds are
// refused from then on, and an abort during the sort fails the batch for good.
bool fileItemSourceChangeBatch::arrange()
{
    if (m_failed)
        return false;
    if (m_arranged)
        return true;
    auto arranged = std::make_unique<arrangedList>();
    const qint64 count = workingCount();
    arranged->order.reserve(size_t(count));
    for (qint64 w = 0; w < count; ++w) {
        if (!m_gone[size_t(w)])
            arranged->order.push_back(w);
    }
    // Only moves and adds change the order; removals alone keep the list's own.
    if (m_needsSort) {
        QList<const sortableRecord*> records;
        records.reserve(qsizetype(arranged->order.size()));
        for (const qint64 w : arranged->order)
            records.append(workingItem(w).get());
        if (m_source->abort()) {
            m_failed = true;
            return false;
        }
        const QList<qsizetype> sorted
            = tavoSortDescriptor::sortedIndexes(records, m_source->descriptorsForSort(m_source->sortDescriptor()));
        // An abort raised during the sort is caught here, and the order it gave isn't used.
        if (m_source->abort()) {
            m_failed = true;
            return false;
        }
        std::vector<qint64> order;
        order.reserve(arranged->order.size());
        // The sort answers places in records, not working indexes, so they are mapped back: order
        // 0, 2, 5 with sorted 2, 0, 1 becomes 5, 0, 2.
        for (const qsizetype at : sorted)
            order.push_back(arranged->order[size_t(at)]);
        // New facts alone change the list only when they change its order.
        if (m_resort && !m_changed && order != arranged->order)
            m_changed = true;
        arranged->order = std::move(order);
    }
    // The reverse of order. For 5, 0, 2 among six working entries, entry 5 gets position 0, entry
    // 0 gets 1, entry 2 gets 2, and the others keep -1.
    arranged->position.assign(size_t(count), -1);
    for (size_t pos = 0; pos < arranged->order.size(); ++pos)
        arranged->position[size_t(arranged->order[pos])] = qint64(pos);
    arranged->build();
    // No arranged entry has been taken out yet, so a sorted position is still the same as an index
    // here.
    for (const auto& [w, eventIndex] : m_movedChecks) {
        if (!m_gone[size_t(w)] && arranged->position[size_t(w)] != eventIndex)
            m_movedRowChangedPlace = true;
    }
    m_arranged = std::move(arranged);
    return true;
}

qint64 fileItemSourceChangeBatch::removeAtPosition(qint64 pos)
{
    // The index at this moment, with earlier removals already left out, as one-at-a-time removal
    // would give it. The entry at pos must still be there.
    const qint64 index = m_arranged->aliveBefore(pos);
    const qint64 w = m_arranged->order[size_t(pos)];
    m_arranged->takeOut(pos);
    // A list prepared earlier still contains this entry, so prepare has to make it again.
    m_prepared.reset();
    takeOut(w, workingItem(w)->normalizedFullPath());
    return index;
}

std::optional<platform::IndexSet> fileItemSourceChangeBatch::removeItemAtPath(const QString& path)
{
    // Sorting comes first, since the answer is an index in the sorted list and pending moves and
    // adds would shift it.
    if (!arrange())
        return std::nullopt;
    const qint64 w = workingIndexOfPath(textController::normalizeString(path));
    if (w < 0)
        return std::nullopt;
    return platform::IndexSet(removeAtPosition(m_arranged->position[size_t(w)]));
}

std::optional<platform::IndexSet> fileItemSourceChangeBatch::removeItemsUnderPath(const QString& path)
{
    const QString wanted = comparablePath(path);
    if (wanted.isEmpty() || !arrange())
        return std::nullopt;
    arrangedList& arranged = *m_arranged;
    // Made once and kept: moves are refused after arrange, so the batch doesn't change these paths
    // any more. Removed entries stay in it and are skipped through alive.
    if (arranged.byPath.empty() && !arranged.order.empty()) {
        arranged.byPath.reserve(arranged.order.size());
        for (size_t pos = 0; pos < arranged.order.size(); ++pos)
            arranged.byPath.emplace_back(workingItem(arranged.order[pos])->normalizedFullPath(), qint64(pos));
        std::sort(arranged.byPath.begin(), arranged.byPath.end());
    }
    // The path itself and, in code-unit order, the one run of paths that start with it and "/".
    const QString below = wanted == QStringLiteral("/") ? wanted : wanted + QLatin1Char('/');
    // "0" is the code unit right after "/", so the paths below "/a/b" lie from "/a/b/" up to, but
    // not including, "/a/b0". The path itself needs its own search, because a name such as
    // "/a/b-c" sorts between it and its contents.
    const QString pastBelow = below.left(below.size() - 1) + QLatin1Char('0');
    std::vector<qint64> positions;
    const auto byKey = [](const std::pair<QString, qint64>& entry, const QString& key) { return entry.first < key; };
    auto at = std::lower_bound(arranged.byPath.begin(), arranged.byPath.end(), wanted, byKey);
    for (; at != arranged.byPath.end() && at->first == wanted; ++at)
        positions.push_back(at->second);
    const auto end = std::lower_bound(arranged.byPath.begin(), arranged.byPath.end(), pastBelow, byKey);
    for (at = std::lower_bound(arranged.byPath.begin(), arranged.byPath.end(), below, byKey); at < end; ++at)
        positions.push_back(at->second);
    std::sort(positions.begin(), positions.end());
    // For the root, both searches find the entry "/" itself; without this it would be taken out
    // twice and the counts would go wrong.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // Indexes as the list was before this removal: all are read before any entry goes.
    platform::IndexSet indexes;
    std::vector<qint64> taken;
    for (const qint64 pos : positions) {
        if (arranged.alive[size_t(pos)]) {
            indexes.addIndex(arranged.aliveBefore(pos));
            taken.push_back(pos);
        }
    }
    // Removal is a second pass: two neighbours at 1 and 2 answer 1 and 2, whereas removing while
    // reading would give 1 both times.
    for (const qint64 pos : taken)
        removeAtPosition(pos);
    if (indexes.isEmpty())
        return std::nullopt;
    return indexes;
}

std::shared_ptr<FileListItem> fileItemSourceChangeBatch::itemAtPath(const QString& path) const
{
    const qint64 w = workingIndexOfPath(textController::normalizeString(path));
    return w < 0 ? nullptr : workingItem(w);
}

bool fileItemSourceChangeBatch::containsItem(const std::shared_ptr<FileListItem>& item) const
{
    return workingIndexOfItem(item.get()) >= 0;
}

qint64 fileItemSourceChangeBatch::indexOfItem(const std::shared_ptr<FileListItem>& item) const
{
    const qint64 w = workingIndexOfItem(item.get());
    // Before the sort an entry has no index yet, so even one that is in the batch answers not
    // found.
    if (w < 0 || !m_arranged)
        return itemSourceNotFound;
    const qint64 pos = m_arranged->position[size_t(w)];
    return pos < 0 || !m_arranged->alive[size_t(pos)] ? itemSourceNotFound : m_arranged->aliveBefore(pos);
}

std::shared_ptr<FileListItem> fileItemSourceChangeBatch::itemAtIndex(qint64 index) const
{
    // The upper bound also protects positionOfIndex, which expects an entry with that index to
    // exist.
    if (!m_arranged || index < 0 || index >= m_arranged->aliveCount)
        return nullptr;
    return workingItem(m_arranged->order[size_t(m_arranged->positionOfIndex(index))]);
}

qint64 fileItemSourceChangeBatch::numberOfItems() const
{
    // Before the sort this is still the base list's count, with pending adds and removals left
    // out.
    return m_arranged ? m_arranged->aliveCount : qint64(m_base->size());
}

bool fileItemSourceChangeBatch::commit()
{
    if (!prepare() || !publish())
        return false;
    // publish doesn't refresh the sub-items itself, so a caller that uses it directly has to see
    // to that.
    if (m_changed)
        m_source->updateSubItems();
    return true;
}

bool fileItemSourceChangeBatch::prepare()
{
    if (!arrange())
        return false;
    // An unchanged batch has nothing to build, and a list that is still current is reused. This
    // lets prepare run ahead of publish and do the long copy before the lock is taken.
    if (!m_changed || m_prepared)
        return true;
    auto next = std::make_shared<itemList>();
    next->reserve(size_t(m_arranged->aliveCount));
    for (size_t pos = 0; pos < m_arranged->order.size(); ++pos) {
        if (m_arranged->alive[pos])
            next->push_back(workingItem(m_arranged->order[pos]));
    }
    m_prepared = std::move(next);
    return true;
}

bool fileItemSourceChangeBatch::publish()
{
    if (!prepare())
        return false;
    if (!m_changed)
        return true;
    fileItemSource::itemListSnapshot published = std::move(m_prepared);
    // A listing that began meanwhile owns the list: the batch is stale.
    const bool swapped = platform::synchronized(m_source.get(), [&] {
        // Comparing pointers is enough, because m_base keeps its list alive and the address can't
        // be reused. m_base isn't moved on after a swap, so a batch with changes can publish only
        // once.
        if (m_source->m_arrangedSourceArray != m_base)
            return false;
        // The swap leaves the old list in the local, where it outlives the lock.
        std::swap(m_source->m_arrangedSourceArray, published);
        return true;
    });
    // The old list may hold the last references to many items: let them go outside the lock.
    published.reset();
    return swapped;
}
