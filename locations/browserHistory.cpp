/*
 * Keeps the visited locations as a list with a current index, and stores the current one for the
 * next start. A visit enters through addSideViewItem, which decides whether it is appended,
 * replaces the current record or is ignored; push then cuts the forward part and appends. Before a
 * move, canMoveBack or canMoveForward looks for the nearest record that can still be shown and
 * drops dead ones on the way, while back and forward only change the index. Loading and the moving
 * check both re-point moved folders through their bookmarks.
 */
#include "locations/browserHistory.h"

#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistoryItem.h"
#include "platform/Bookmark.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/MainThread.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "support/textcontroller/textController.h"

#include <QFileInfo>

namespace {

// Normalised text without trailing slashes, so that two spellings of one folder compare equal:
// "/a/b//" gives "/a/b", while "/" keeps its only character.
QString comparablePath(const QString& path)
{
    QString text = textController::normalizeString(path);
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// Whole components decide: "/a/bc" does not lie in "/a/b".
bool pathIsInside(const QString& path, const QString& folder)
{
    const QString inner = comparablePath(path);
    const QString outer = comparablePath(folder);
    if (inner.isEmpty() || outer.isEmpty())
        return false;
    if (inner == outer)
        return true;
    return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

// The entry needs a path that is not an smb or afp address, and a tree folder, if given, must lie
// in the entry's folder. With the entry at "/a/b", a tree at "/a/b/c" passes and one at "/x" does
// not.
bool isRecordable(const std::shared_ptr<SidebarItem>& side, const std::shared_ptr<FileSystemItem>& tree)
{
    if (!side)
        return false;
    const QString sidePath = side->fullPath();
    if (sidePath.isEmpty() || sidePath.startsWith(QLatin1String("smb://"))
        || sidePath.startsWith(QLatin1String("afp://")))
        return false;
    return !tree || pathIsInside(tree->fullPath(), sidePath);
}

} // namespace

// A passed defaults object is kept by reference and must outlive the history.
browserHistory::browserHistory(platform::UserDefaults* defaults)
    : m_defaults(defaults ? *defaults : platform::UserDefaults::standard())
{
    browserHistoryItem::registerArchiveClass();
}

browserHistory::~browserHistory() = default;

void browserHistory::setCurrentIndex(qint64 index)
{
    std::lock_guard lock(m_mutex);
    m_currentIndex = index;
}

qint64 browserHistory::currentIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_currentIndex;
}

qint64 browserHistory::numberOfItems() const
{
    std::lock_guard lock(m_mutex);
    return m_lists.size();
}

qint64 browserHistory::lastIndex() const
{
    return numberOfItems() - 1;
}

// There is no range check here, so the index can leave the list. canMoveBack tells beforehand
// whether a step is possible.
void browserHistory::back()
{
    std::lock_guard lock(m_mutex);
    --m_currentIndex;
}

void browserHistory::forward()
{
    std::lock_guard lock(m_mutex);
    ++m_currentIndex;
}

QList<std::shared_ptr<browserHistoryItem>> browserHistory::lists() const
{
    std::lock_guard lock(m_mutex);
    return m_lists;
}

// The caller holds the lock. With five records and current index 2, records 3 and 4 go; with index
// -1 the whole list goes. The isEmpty test covers an index below -1, where the first condition
// holds even for an empty list.
void browserHistory::dropRecordsAfterCurrent()
{
    while (m_lists.size() > m_currentIndex + 1 && !m_lists.isEmpty())
        m_lists.removeLast();
}

void browserHistory::push(const std::shared_ptr<SidebarItem>& side, const std::shared_ptr<FileSystemItem>& tree)
{
    dropRecordsAfterCurrent();
    m_lists.append(browserHistoryItem::initWithSideViewItem(side, tree));
    m_currentIndex = m_lists.size() - 1;
}

// The current record decides. If there is none in range, or it is the reading-history view, the
// visit is appended without a test of its paths; otherwise it has to pass isRecordable. The tree
// path of the current record again is no new visit and leaves the forward records in place.
void browserHistory::addSideViewItem(
    const std::shared_ptr<SidebarItem>& side, const std::shared_ptr<FileSystemItem>& tree)
{
    std::lock_guard lock(m_mutex);
    if (m_currentIndex < 0 || m_currentIndex >= m_lists.size()) {
        m_currentIndex = m_lists.size() - 1;
        push(side, tree);
        return;
    }
    const std::shared_ptr<browserHistoryItem> current = m_lists.at(m_currentIndex);
    const std::shared_ptr<SidebarItem> currentSide = current->sideViewItem();
    if (!currentSide)
        return;
    if (currentSide->category() == sidebarHistoryCategory) {
        push(side, tree);
        return;
    }
    const std::shared_ptr<FileSystemItem> currentTree = current->treeViewItem();
    if (!currentTree) {
        // A record made before the tree had a selection stands for the same visit: the new location takes its place.
        if (!isRecordable(side, tree))
            return;
        // Stepping back makes push cut the current record too. With the treeless record at 1 of
        // three, the index becomes 0, records 1 and 2 go, and the new one lands at 1.
        --m_currentIndex;
        push(side, tree);
        return;
    }
    if (tree && tree->fullPath() == currentTree->fullPath())
        return;
    // The user has gone elsewhere, so the forward records go even when the new place itself is not
    // recorded.
    dropRecordsAfterCurrent();
    if (isRecordable(side, tree))
        push(side, tree);
}

void browserHistory::addHistoryViewItem(const std::shared_ptr<SidebarItem>& side)
{
    if (!side || side->category() != sidebarHistoryCategory)
        return;
    std::lock_guard lock(m_mutex);
    if (m_currentIndex >= m_lists.size())
        m_currentIndex = m_lists.size() - 1;
    push(side, nullptr);
}

std::shared_ptr<SidebarItem> browserHistory::sideViewItemAtIndex(qint64 index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_lists.size())
        return nullptr;
    return m_lists.at(index)->sideViewItem();
}

std::shared_ptr<FileSystemItem> browserHistory::treeViewItemAtIndex(qint64 index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_lists.size())
        return nullptr;
    const std::shared_ptr<SidebarItem> side = m_lists.at(index)->sideViewItem();
    if (!side || side->category() == sidebarHistoryCategory)
        return nullptr;
    return m_lists.at(index)->treeViewItem();
}

std::shared_ptr<SidebarItem> browserHistory::sideViewItemAtCurrentHistoryIndex() const
{
    return sideViewItemAtIndex(currentIndex());
}

std::shared_ptr<FileSystemItem> browserHistory::treeViewItemAtCurrentHistoryIndex() const
{
    return treeViewItemAtIndex(currentIndex());
}

// ---- The last location

void browserHistory::saveLastHistoryItem()
{
    // Only the pointer is taken under the lock; the archiving runs without it. An empty archive
    // leaves the location stored before untouched.
    std::shared_ptr<browserHistoryItem> current;
    {
        std::lock_guard lock(m_mutex);
        if (m_currentIndex < 0 || m_currentIndex >= m_lists.size())
            return;
        current = m_lists.at(m_currentIndex);
    }
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(current));
    if (!data.isEmpty())
        m_defaults.setObject(data, lastSelectedItemDefaultsKey);
}

namespace {

enum class storedForm { none, record, dictionary, junk };

// Looks for a plain dictionary first, then for archived data of bounded size. NSDictionary is
// among the accepted classes so that an archived dictionary is reported as one, which
// isFirstLaunched treats differently from junk.
storedForm readLastItem(platform::UserDefaults& defaults, std::shared_ptr<browserHistoryItem>* record)
{
    const QVariant value = defaults.objectForKey(lastSelectedItemDefaultsKey);
    if (!value.isValid())
        return storedForm::none;
    if (value.metaType() == QMetaType::fromType<QVariantMap>())
        return storedForm::dictionary;
    const QByteArray data = defaults.dataForKey(lastSelectedItemDefaultsKey);
    if (data.isEmpty() || data.size() > browserHistory::maxStoredArchiveSize)
        return storedForm::junk;
    QStringList classes = browserHistoryItem::allowedArchiveClasses();
    classes.append(QStringLiteral("NSDictionary"));
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(classes, data, nullptr, true);
    if (root.metaType() == QMetaType::fromType<QVariantMap>())
        return storedForm::dictionary;
    *record = platform::keyedObjectCast<browserHistoryItem>(root);
    return *record ? storedForm::record : storedForm::junk;
}

} // namespace

// Missing local folders are re-pointed in the returned record only; nothing is written back to the
// defaults. When the bookmark does not help, the record still comes back with its stored path, so
// the folder need not exist.
std::shared_ptr<browserHistoryItem> browserHistory::loadLastHistoryItem()
{
    std::shared_ptr<browserHistoryItem> record;
    if (readLastItem(m_defaults, &record) != storedForm::record)
        return nullptr;
    const std::shared_ptr<SidebarItem> side = record->sideViewItem();
    if (side && side->category() == sidebarLocalCategory && !QFileInfo::exists(side->fullPath()))
        updatePathByBookmarkOfItem(side);
    const std::shared_ptr<FileSystemItem> tree = record->treeViewItem();
    if (tree && tree->networkType() == sidebarLocal && !QFileInfo::exists(tree->fullPath()))
        updatePathByBookmarkOfItem(tree);
    return record;
}

// A stored dictionary counts as a first launch and is removed. An absent or undecodable value also
// gives true but is left as it is.
bool browserHistory::isFirstLaunched()
{
    std::shared_ptr<browserHistoryItem> record;
    if (readLastItem(m_defaults, &record) == storedForm::dictionary) {
        m_defaults.removeObjectForKey(lastSelectedItemDefaultsKey);
        return true;
    }
    return loadLastHistoryItem() == nullptr;
}

std::shared_ptr<SidebarItem> browserHistory::lastSideViewItem()
{
    const auto record = loadLastHistoryItem();
    return record ? record->sideViewItem() : nullptr;
}

std::shared_ptr<FileSystemItem> browserHistory::lastTreeViewItem()
{
    const auto record = loadLastHistoryItem();
    return record ? record->treeViewItem() : nullptr;
}

// ---- Moving check

qint64 browserHistory::getNewAlterIndex(qint64 index, int direction)
{
    return direction == backDirection ? getLowerIndex(index) : getHigherIndex(index);
}

bool browserHistory::canMoveBack()
{
    qint64 index = currentIndex();
    if (numberOfItems() < 1 || index < 1)
        return false;
    return checkMove(&index, backDirection);
}

bool browserHistory::canMoveForward()
{
    qint64 index = currentIndex();
    if (index >= lastIndex())
        return false;
    return checkMove(&index, forwardDirection);
}

// On the main thread the file checks run without the lock, which is taken just for short steps on
// the list. Another thread holds it for the whole walk, and the steps inside lock it again, so the
// mutex has to be recursive.
bool browserHistory::checkMove(qint64* index, int direction)
{
    if (platform::isMainThread())
        return doCheckMove(index, direction);
    std::lock_guard lock(m_mutex);
    return doCheckMove(index, direction);
}

// Walks from *index until a record can be shown. Entries outside the local category pass without a
// file check. On success *index still designates the starting record, not the one found.
bool browserHistory::doCheckMove(qint64* index, int direction)
{
    if (!index)
        return false;
    for (;;) {
        const qint64 candidate = getNewAlterIndex(*index, direction);
        if (candidate < 0 || candidate >= numberOfItems())
            return false;
        const std::shared_ptr<browserHistoryItem> record = lists().at(candidate);
        const std::shared_ptr<SidebarItem> side = record->sideViewItem();
        if (!side)
            return false;
        if (side->category() != sidebarLocalCategory)
            return true;
        bool gone = !QFileInfo::exists(side->fullPath()) && !updatePathByBookmarkOfItem(side);
        if (!gone) {
            const std::shared_ptr<FileSystemItem> tree = record->treeViewItem();
            gone = tree && tree->networkType() == sidebarLocal && !QFileInfo::exists(tree->fullPath())
                && !updatePathByBookmarkOfItem(tree);
        }
        if (!gone)
            return true;
        std::lock_guard lock(m_mutex);
        // Going back from current index 3 with record 2 gone, both indexes become 2 and the next
        // candidate is 1. Going forward from 1 with record 2 gone, neither changes, and candidate
        // 2 is now the former record 3.
        m_lists.removeAt(candidate);
        // The indexes keep designating the same records.
        if (candidate < m_currentIndex)
            --m_currentIndex;
        if (candidate < *index)
            --*index;
    }
}

// ---- Re-pointing moved folders

namespace {

QString resolvedBookmarkPath(const QByteArray& bookmark)
{
    if (bookmark.isEmpty())
        return QString();
    return platform::Bookmark::shared()->resolveBookmarkDataFollowingMove(bookmark).path;
}

// A folder that went into a Trash is not followed there; whole components decide.
bool usablePath(const QString& path)
{
    return !path.isEmpty() && !platform::isInTrash(path);
}

} // namespace

QString browserHistory::resolvedPathAtItem(const std::shared_ptr<SidebarItem>& item)
{
    return item ? resolvedBookmarkPath(item->bookmark()) : QString();
}

QString browserHistory::resolvedPathAtItem(const std::shared_ptr<FileSystemItem>& item)
{
    return item ? resolvedBookmarkPath(item->bookmark()) : QString();
}

// The shared item itself gets the new path, so other holders of it see the change. A null item
// yields an empty path and stops at the test.
bool browserHistory::updatePathByBookmarkOfItem(const std::shared_ptr<SidebarItem>& item)
{
    const QString path = resolvedPathAtItem(item);
    if (!usablePath(path))
        return false;
    item->updateLocal(path);
    return true;
}

bool browserHistory::updatePathByBookmarkOfItem(const std::shared_ptr<FileSystemItem>& item)
{
    const QString path = resolvedPathAtItem(item);
    if (!usablePath(path))
        return false;
    item->setFullPath(path);
    return true;
}
