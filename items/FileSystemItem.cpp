/*
 * Models a folder tree whose nodes list their subfolders on demand, from a local directory or an
 * FTP server. A level is not made, made or a leaf, and its children are an immutable list that is
 * replaced as a whole, so readers keep a snapshot without holding the lock. A making is claimed
 * first, fills the level, then settles the state and tells its callers. FTP levels are answered
 * later through callbacks, using the client the root holds. Links to parent and root are weak, so
 * something else must own the tree.
 */
#include "items/FileSystemItem.h"

#include "access/UndoStringOfEffect.h"
#include "access/VolumeURL.h"
#include "ftp/ftpConstants.h"
#include "ftp/ftpManager.h"
#include "ftp/ftpServer.h"
#include "ftp/requestFtpList.h"
#include "items/fileInformationService.h"
#include "platform/Bookmark.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/MainThread.h"
#include "platform/SystemOnlyPaths.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString fileSystemItemClassName = QStringLiteral("FileSystemItem");
const QString makingQueueName = QStringLiteral("rupek.tavrin2.fileSystem.com");
constexpr qint32 ftpListActionForTree = 1;
constexpr int ftpFolderFileType = 4;

// The FTP prefix is tested first and in any letter case; other paths are left to the general
// lookup.
qint64 networkTypeOfPath(const QString& path)
{
    if (path.startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive))
        return ftpNetworkType;
    return UndoStringOfEffect::getNetworkType(path);
}

QString lastComponent(const QString& path)
{
    const QString stripped = textController::stripLastSlashFromPath(path);
    // Without a slash lastIndexOf gives -1 and the whole text is returned; "/a/b" gives 2, so the
    // text from 3 on, "b".
    return stripped.mid(stripped.lastIndexOf(QLatin1Char('/')) + 1);
}

// An empty component returns the base unchanged, which itemInChildrenAtPath relies on for the
// empty piece before the first slash. The slash test keeps "/" and "usr" from becoming "//usr".
QString appendComponent(const QString& base, const QString& component, bool online)
{
    if (component.isEmpty())
        return base;
    if (online)
        return textController::addPathComponentWithHeader(base, component);
    if (base.endsWith(QLatin1Char('/')))
        return base + component;
    return base + QLatin1Char('/') + component;
}

// Ancestor chains in archives come from outside; this bounds how deep their decoding may go.
thread_local int archiveDecodingDepth = 0;

// Must stay below fileSystemItemClassName, which the registration reads: statics of one file are
// initialised in the order they are defined.
const bool archiveClassRegistered = FileSystemItem::registerArchiveClass();

} // namespace

FileSystemItem::FileSystemItem()
{
    setIsFolder(true);
}

FileSystemItem::~FileSystemItem()
{
    m_abortFindItem = true;
}

// shared_from_this throws when no shared_ptr owns the node, so nodes have to be created through
// make_shared and this must not be called from a constructor.
std::shared_ptr<FileSystemItem> FileSystemItem::sharedSelf()
{
    return std::static_pointer_cast<FileSystemItem>(shared_from_this());
}

std::shared_ptr<const FileSystemItem> FileSystemItem::sharedSelf() const
{
    return std::static_pointer_cast<const FileSystemItem>(shared_from_this());
}

std::shared_ptr<FileSystemItem> FileSystemItem::initWithPath(
    const QString& path, const std::shared_ptr<FileSystemItem>& parentItem)
{
    return initWithPathWithNetworkType(path, parentItem, networkTypeOfPath(path));
}

std::shared_ptr<FileSystemItem> FileSystemItem::initWithPathWithNetworkType(
    const QString& path, const std::shared_ptr<FileSystemItem>& parentItem, qint64 networkType)
{
    auto node = std::make_shared<FileSystemItem>();
    node->setUpWithPath(path, networkType, true);
    node->FileListItem::setIsFolder(true);
    if (parentItem) {
        // The package setting is copied down to the new node. The sort order is not, because
        // sorting reads it from the root.
        node->setParentItem(parentItem);
        node->setIncludePackages(parentItem->includePackages());
    }
    return node;
}

std::shared_ptr<FileSystemItem> FileSystemItem::initWithItem(
    const FileListItem& item, const std::shared_ptr<FileSystemItem>& parentItem)
{
    auto node = std::make_shared<FileSystemItem>();
    node->setUpWithItem(item);
    // An FTP copy drops the source's client and pending listing: it reaches the server through its
    // root's client and must not take over a request whose answer goes to another item. Other
    // items get their network type worked out again from the path.
    if (node->networkType() == ftpNetworkType) {
        node->FileListItem::setContentFtpManager(nullptr);
        node->setRequestList(nullptr);
    } else {
        node->setNetworkType(networkTypeOfPath(node->fullPath()));
    }
    node->FileListItem::setIsFolder(true);
    if (parentItem)
        node->setParentItem(parentItem);
    return node;
}

std::shared_ptr<FileSystemItem> FileSystemItem::initWithFtp(const QString& address, const QString& idString,
    const QString& passwordString, qint32 portNumber, bool passiveMode, qint64 encoding,
    const std::shared_ptr<FileSystemItem>& parentItem)
{
    auto node = std::make_shared<FileSystemItem>();
    node->setUpWithFtp(address, idString, passwordString, portNumber, passiveMode, encoding);
    node->FileListItem::setContentFtpManager(nullptr);
    node->setRequestList(nullptr);
    node->FileListItem::setIsFolder(true);
    if (parentItem) {
        node->setParentItem(parentItem);
        node->setIncludePackages(parentItem->includePackages());
    }
    return node;
}

std::shared_ptr<FileListItem> FileSystemItem::newPlainItem() const
{
    return std::make_shared<FileSystemItem>();
}

std::shared_ptr<FileSystemItem> FileSystemItem::copyWithZone() const
{
    // The cast is unchecked and needs copy() to deliver a FileSystemItem.
    auto node = std::static_pointer_cast<FileSystemItem>(copy());
    // For a root, rootItem() answers the node itself, so passing it on would tie the copy to the
    // original. With null the copy finds itself through its own isRoot flag.
    node->setRootItem(isRoot() ? nullptr : rootItem());
    node->setParentItem(parentItem());
    node->setIsRoot(isRoot());
    node->FileListItem::setContentFtpManager(FileListItem::contentFtpManager());
    node->setIncludePackages(includePackages());
    node->setFileSortOrder(fileSortOrder());
    node->setFolderIsTop(folderIsTop());
    // The copy gets a list of its own but shares the child nodes, whose parent links still lead to
    // the original. A level that is not made, or is a leaf, is not carried over.
    const childListSnapshot made = childrenSnapshot();
    if (made && state() == childrenState::made)
        node->setChildren(*made);
    return node;
}

// ---- Archived form

bool FileSystemItem::registerArchiveClass()
{
    return platform::KeyedUnarchiver::registerClass(
        { fileSystemItemClassName, QStringLiteral("FileListItem"), QStringLiteral("NSObject") },
        &FileSystemItem::initWithCoder);
}

QString FileSystemItem::className() const
{
    return fileSystemItemClassName;
}

QStringList FileSystemItem::classes() const
{
    return { fileSystemItemClassName, QStringLiteral("FileListItem"), QStringLiteral("NSObject") };
}

void FileSystemItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    Q_UNUSED(archiveClassRegistered);
    FileListItem::encodeWithCoder(coder);
    std::shared_ptr<FileSystemItem> root;
    std::shared_ptr<FileSystemItem> parent;
    QByteArray bookmarkData;
    // Read together under one lock, so root, parent and bookmark belong to the same moment. The
    // locked pointers keep both nodes alive while they are encoded below, after the lock is
    // released.
    platform::synchronized(this, [&] {
        root = m_rootItem.lock();
        parent = m_parentItem.lock();
        bookmarkData = m_bookmark;
    });
    coder.encodeObject(root ? platform::keyedObjectVariant(root) : QVariant(), QStringLiteral("rootItem"));
    coder.encodeObject(parent ? platform::keyedObjectVariant(parent) : QVariant(), QStringLiteral("parentItem"));
    coder.encodeBool(isRoot(), QStringLiteral("isRoot"));
    coder.encodeBool(includePackages(), QStringLiteral("includePackages"));
    coder.encodeInteger(fileSortOrder(), QStringLiteral("fileSortOrder"));
    coder.encodeBool(folderIsTop(), QStringLiteral("folderIsTop"));
    if (!bookmarkData.isEmpty())
        coder.encodeObject(QVariant(bookmarkData), QStringLiteral("bookmark"));
}

platform::KeyedObject FileSystemItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    // Decoding "rootItem" and "parentItem" can enter this method again on the same thread, and the
    // counter tells how many calls are open. The test comes before the counter is raised, so a
    // refused call leaves it untouched.
    if (archiveDecodingDepth >= treeMaxArchivedAncestors) {
        coder.failWithError(
            QStringLiteral("The node's ancestors nest deeper than %1 levels.").arg(treeMaxArchivedAncestors));
        return nullptr;
    }
    // The destructor lowers the counter on whichever way the method is left; a failed decode would
    // otherwise use up depth for later archives on this thread.
    struct depthScope {
        depthScope() { ++archiveDecodingDepth; }
        ~depthScope() { --archiveDecodingDepth; }
    } scope;
    auto node = std::make_shared<FileSystemItem>();
    node->decodeFieldsWithCoder(coder);
    const QStringList nodeClasses { fileSystemItemClassName };
    auto root = platform::keyedObjectCast<FileSystemItem>(
        coder.decodeObjectOfClasses(nodeClasses, QStringLiteral("rootItem")));
    auto parent = platform::keyedObjectCast<FileSystemItem>(
        coder.decodeObjectOfClasses(nodeClasses, QStringLiteral("parentItem")));
    node->setIsRoot(coder.decodeBoolForKey(QStringLiteral("isRoot")));
    node->setIncludePackages(coder.decodeBoolForKey(QStringLiteral("includePackages")));
    node->setFileSortOrder(coder.decodeIntegerForKey(QStringLiteral("fileSortOrder")));
    node->setFolderIsTop(coder.decodeBoolForKey(QStringLiteral("folderIsTop")));
    QByteArray bookmarkData;
    if (coder.containsValueForKey(QStringLiteral("bookmark")))
        bookmarkData
            = coder.decodeObjectOfClasses({ QStringLiteral("NSData") }, QStringLiteral("bookmark")).toByteArray();
    // Failing the coder rejects the node as a whole, instead of keeping it without its bookmark.
    if (bookmarkData.size() > platform::Bookmark::maxDataSize)
        coder.failWithError(QStringLiteral("The node's bookmark is too large."));
    if (coder.hasError())
        return nullptr;
    // Root and parent stay weak: they last only while something else owns the decoded nodes.
    node->m_rootItem = root;
    node->m_parentItem = parent;
    node->m_bookmark = bookmarkData;
    // Set after decoding, so a node is a folder whatever the archive's "isFolder" says.
    node->FileListItem::setIsFolder(true);
    return node;
}

// ---- Tree links

std::shared_ptr<FileSystemItem> FileSystemItem::rootItem() const
{
    if (isRoot())
        return std::const_pointer_cast<FileSystemItem>(sharedSelf());
    std::shared_ptr<FileSystemItem> root;
    std::shared_ptr<FileSystemItem> parent;
    // Both links are copied and the lock is released before an ancestor is looked at, so the walk
    // holds one node's lock at a time and cannot deadlock with a walk elsewhere.
    platform::synchronized(this, [&] {
        root = m_rootItem.lock();
        parent = m_parentItem.lock();
    });
    if (root)
        return root;
    // Walk up without recursion, bounded, so a damaged chain cannot loop for ever.
    for (int depth = 0; parent && depth < 100000; ++depth) {
        // The walk ends at an ancestor marked as root or at one whose own root link is still
        // alive. If the chain runs out first, the answer is null, and callers have to handle that.
        if (parent->isRoot())
            return parent;
        std::shared_ptr<FileSystemItem> next;
        std::shared_ptr<FileSystemItem> ownRoot;
        // The strong pointer in parent keeps this ancestor alive while its links are read; it is
        // let go when parent moves on to next.
        platform::synchronized(parent.get(), [&] {
            ownRoot = parent->m_rootItem.lock();
            next = parent->m_parentItem.lock();
        });
        if (ownRoot)
            return ownRoot;
        parent = next;
    }
    return nullptr;
}

void FileSystemItem::setRootItem(const std::shared_ptr<FileSystemItem>& root)
{
    platform::synchronized(this, [&] { m_rootItem = root; });
}

std::shared_ptr<FileSystemItem> FileSystemItem::parentItem() const
{
    return platform::synchronized(this, [&] { return m_parentItem.lock(); });
}

void FileSystemItem::setParentItem(const std::shared_ptr<FileSystemItem>& parent)
{
    platform::synchronized(this, [&] { m_parentItem = parent; });
}

std::shared_ptr<FileListDelegate> FileSystemItem::rootDelegate() const
{
    const auto root = rootItem();
    return root ? root->delegate() : nullptr;
}

std::shared_ptr<ftpManager> FileSystemItem::contentFtpManager() const
{
    if (networkType() != ftpNetworkType)
        return nullptr;
    if (isRoot())
        return FileListItem::contentFtpManager();
    const auto root = rootItem();
    // The tree shares one client, the root's. The qualified call reads the pointer stored in the
    // root directly instead of coming back through this override.
    return root ? root->FileListItem::contentFtpManager() : nullptr;
}

void FileSystemItem::setAborted(bool aborted)
{
    // The flag is set before a listing is cancelled, so callbacks that arrive from now on already
    // see the node as aborted.
    FileListItem::setAborted(aborted);
    if (!aborted || networkType() != ftpNetworkType)
        return;
    if (const std::shared_ptr<requestFtpList> request = requestList()) {
        // The entry's own client (a root's) has cancelled the listing already; a node below the
        // root has none, and its listing is cancelled through the root's.
        std::shared_ptr<ftpManager> manager = FileListItem::contentFtpManager();
        if (!manager) {
            manager = contentFtpManager();
            if (manager)
                manager->cancelRequestQueue(request);
        }
        // Requests start on the main thread, so there a cancelled one not started yet never will:
        // the listing ends now instead of when the client reaches it, and its drop, reported
        // later, finds no listing to end.
        if (manager && platform::isMainThread() && !request->isStarted()) {
            endDroppedListing();
            return;
        }
    }
    // The exchange lets one caller see true, so two aborts in a row report the end of the listing
    // once.
    if (m_isProgressMakingListInServer.exchange(false))
        callListingHandlerOnce(treeMakeResultAborted, std::nullopt);
}

// ---- Children

FileSystemItem::childrenState FileSystemItem::state() const
{
    return platform::synchronized(this, [&] { return m_state; });
}

FileSystemItem::childListSnapshot FileSystemItem::childrenSnapshot() const
{
    return platform::synchronized(this, [&] { return m_children; });
}

// Path to place table for one level. It keeps the list it was built from, so indexOfPath can tell
// whether the places still fit the current children.
struct FileSystemItem::childPathIndex {
    childListSnapshot list;
    QHash<QString, qint64> places;
};

std::shared_ptr<const FileSystemItem::childPathIndex> FileSystemItem::makePathIndex(const childListSnapshot& list)
{
    // A short level is read faster child by child than through a table.
    constexpr size_t indexedChildCount = 128;
    // With 127 children there is no table, with 128 there is; a null answer makes indexOfPath read
    // the list.
    if (!list || list->size() < indexedChildCount)
        return nullptr;
    auto index = std::make_shared<childPathIndex>();
    index->list = list;
    index->places.reserve(qsizetype(list->size()));
    // From the end, so a path listed twice answers its first place, as the reading does.
    for (size_t i = list->size(); i-- > 0;)
        index->places.insert((*list)[i]->fullPath(), qint64(i));
    return index;
}

// Replaces the whole level. The list counts only for the made state; the others store a null
// snapshot. An empty made list is not null, so a level with no subfolders still differs from one
// not made. List and table are built before the lock is taken, because that reads the path of each
// child.
void FileSystemItem::publish(childrenState newState, childList list)
{
    auto snapshot
        = newState == childrenState::made ? std::make_shared<const childList>(std::move(list)) : childListSnapshot();
    auto index = makePathIndex(snapshot);
    platform::synchronized(this, [&] {
        m_state = newState;
        m_children = std::move(snapshot);
        m_pathIndex = std::move(index);
        // Comes last, since it derives the count from the state and list just stored, under the
        // same lock.
        storeChildCount();
    });
}

FileSystemItem::childList FileSystemItem::children()
{
    // The main thread never lists: a slow volume would freeze the window.
    if (!platform::isMainThread() && canMakeChildren())
        makeChildren();
    // A local listing has filled the level by now, but an FTP listing answers later, so its level
    // can still read as empty here. The caller gets its own copy of the list.
    const childListSnapshot snapshot = childrenSnapshot();
    return snapshot ? *snapshot : childList();
}

qint64 FileSystemItem::numberOfChildren() const
{
    // Read without the lock, so a view can ask often without waiting; the acquire pairs with the
    // release in storeChildCount.
    return m_childCount.load(std::memory_order_acquire);
}

void FileSystemItem::storeChildCount()
{
    // A leaf counts as -1, while a level not made and a made level without children both count as
    // 0. The callers hold the node's lock, which keeps state and list in step.
    const qint64 count = m_state == childrenState::leaf ? -1 : m_children ? qint64(m_children->size()) : 0;
    m_childCount.store(count, std::memory_order_release);
}

bool FileSystemItem::childrenIsNull() const
{
    return state() == childrenState::notMade;
}

bool FileSystemItem::hasChildren() const
{
    return state() != childrenState::notMade;
}

bool FileSystemItem::canMakeChildren() const
{
    // The two values are read one after the other, so a true answer is a hint. startMaking decides
    // which caller really gets the making.
    return state() == childrenState::notMade && !isProgressMakingChildren();
}

bool FileSystemItem::isLeaf() const
{
    return state() == childrenState::leaf;
}

std::shared_ptr<FileSystemItem> FileSystemItem::itemAtIndex(qint64 index) const
{
    const childListSnapshot snapshot = childrenSnapshot();
    if (!snapshot || index < 0 || index >= qint64(snapshot->size()))
        return nullptr;
    return (*snapshot)[size_t(index)];
}

qint64 FileSystemItem::indexOfItem(const std::shared_ptr<FileSystemItem>& item)
{
    if (!platform::isMainThread() && numberOfChildren() <= 0 && !isProgressMakingChildren()) {
        publish(childrenState::made, {});
        makeChildren();
    }
    const childListSnapshot snapshot = childrenSnapshot();
    if (!snapshot || !item)
        return treeIndexNotFound;
    for (size_t i = 0; i < snapshot->size(); ++i) {
        // Compares the nodes themselves and not their paths: another node for the same folder is
        // not found.
        if ((*snapshot)[i] == item)
            return qint64(i);
    }
    return treeIndexNotFound;
}

qint64 FileSystemItem::indexOfPath(const QString& path) const
{
    childListSnapshot snapshot;
    std::shared_ptr<const childPathIndex> index;
    // List and table are taken under one lock, so they come from the same moment. The table can
    // still be null, for a short level or after a child was added or removed.
    platform::synchronized(this, [&] {
        snapshot = m_children;
        index = m_pathIndex;
    });
    if (!snapshot)
        return treeIndexNotFound;
    // Stored paths are nearly always precomposed already: they are compared as they are first, and
    // only when none matches is every child's path normalised (a level may hold thousands).
    const QString normalized = textController::normalizeString(path);
    if (index && index->list == snapshot) {
        // A child renamed since the table was made is found by the reading below.
        const auto found = index->places.constFind(normalized);
        if (found != index->places.cend() && (*snapshot)[size_t(found.value())]->fullPath() == normalized)
            return found.value();
    }
    for (size_t i = 0; i < snapshot->size(); ++i) {
        if ((*snapshot)[i]->fullPath() == normalized)
            return qint64(i);
    }
    for (size_t i = 0; i < snapshot->size(); ++i) {
        if ((*snapshot)[i]->normalizedFullPath() == normalized)
            return qint64(i);
    }
    return treeIndexNotFound;
}

std::shared_ptr<FileSystemItem> FileSystemItem::itemAtPath(const QString& path) const
{
    const QString ownPath = fullPath();
    // A level being made is incomplete, so it answers null instead of a wrong "not there". The
    // contains test is a cheap filter; the exact match is decided below and reaches no further
    // than the node itself and its direct children.
    if (state() == childrenState::notMade || isProgressMakingChildren() || ownPath.isEmpty() || !path.contains(ownPath))
        return nullptr;
    if (path == ownPath)
        return std::const_pointer_cast<FileSystemItem>(sharedSelf());
    const qint64 index = indexOfPath(path);
    return index == treeIndexNotFound ? nullptr : itemAtIndex(index);
}

bool FileSystemItem::pathIsUnderRoot(const QString& path, const QString& rootPath)
{
    if (rootPath.isEmpty() || path.isEmpty())
        return false;
    if (rootPath == QStringLiteral("/"))
        return path.startsWith(QLatin1Char('/'));
    const QString root = rootPath.endsWith(QLatin1Char('/')) ? rootPath.chopped(1) : rootPath;
    // The slash is added before the prefix test so a similar name does not match: with root
    // "/a/b", the path "/a/b/c" is inside and "/a/bc" is not.
    return path == root || path == rootPath || path.startsWith(root + QLatin1Char('/'));
}

std::shared_ptr<FileSystemItem> FileSystemItem::itemInChildrenAtPath(const QString& path)
{
    m_abortFindItem = false;
    // The search starts from the root's path, so other nodes answer null.
    if (!isRoot())
        return nullptr;
    const QString rootPath = fullPath();
    if (!pathIsUnderRoot(path, rootPath))
        return nullptr;
    const bool online = isOnline();
    QString relative;
    if (rootPath == QStringLiteral("/"))
        relative = path;
    else
        relative = path.mid(rootPath.endsWith(QLatin1Char('/')) ? rootPath.size() - 1 : rootPath.size());
    // For root "/home" and path "/home/a/b" the rest is "/a/b", split into "", "a" and "b". The
    // empty piece leaves the path at "/home" and finds the root itself; the next two find
    // "/home/a" and "/home/a/b". A root written "/home/" keeps its slash in the rest and splits
    // the same way.
    const QStringList components = relative.split(QLatin1Char('/'));
    std::shared_ptr<FileSystemItem> current = sharedSelf();
    QString currentPath = rootPath;
    for (qsizetype i = 0; i < components.size(); ++i) {
        if (i > 0 && m_abortFindItem.load())
            return nullptr;
        currentPath = appendComponent(currentPath, components[i], online);
        // Nothing is listed on the way: a level not made, or still being made, ends the search
        // with null.
        current = current->itemAtPath(currentPath);
        if (!current)
            return nullptr;
    }
    return current;
}

bool FileSystemItem::startMaking()
{
    bool expected = false;
    // The caller that turns the flag from false to true owns the making; others get false. Whoever
    // wins has to see that the flag is cleared again, or the node could not be made a second time.
    return m_isProgressMakingChildren.compare_exchange_strong(expected, true);
}

qint64 FileSystemItem::addChildItem(const std::shared_ptr<FileSystemItem>& item)
{
    if (!item)
        return treeIndexNotFound;
    if (canMakeChildren()) {
        // On the main thread a node never made stays so; its later listing includes the folder.
        if (platform::isMainThread())
            return treeIndexNotFound;
        makeChildren();
        m_isProgressMakingChildren = false;
    }
    item->setParentItem(sharedSelf());
    const QString itemPath = item->fullPath();
    // The new list is built and sorted without the lock and stored only if the level is still the
    // one it was built from. Otherwise the work starts again from the current list, so a change
    // made by another thread is not lost.
    for (;;) {
        const childListSnapshot before = childrenSnapshot();
        childList list = before ? *before : childList();
        bool replaced = false;
        for (auto& child : list) {
            // A child with the same path is replaced in place, so adding a folder again does not
            // list it twice.
            if (child->fullPath() == itemPath) {
                child = item;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            list.push_back(item);
        sortList(list);
        const bool swapped = platform::synchronized(this, [&] {
            if (m_children != before)
                return false;
            m_state = childrenState::made;
            m_children = std::make_shared<const childList>(list);
            // The table describes the old list. It is dropped and not rebuilt, and indexOfPath
            // reads child by child until the level is next published or sorted.
            m_pathIndex.reset();
            storeChildCount();
            return true;
        });
        if (!swapped)
            continue;
        // Sorting may have moved the item, so its place is looked up in the sorted list.
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == item)
                return qint64(i);
        }
        return treeIndexNotFound;
    }
}

qint64 FileSystemItem::addChildItemAtPath(const QString& path)
{
    struct stat info { };
    // Refuses an empty path, one that does not exist, a package and a hidden name before the level
    // is touched. stat follows links, so a link whose target is gone is refused as well.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || kindra::isPackages(path)
        || lastComponent(path).startsWith(hiddenFilePrefix))
        return treeIndexNotFound;
    if (indexOfPath(path) != treeIndexNotFound)
        return treeIndexNotFound;
    if (canMakeChildren()) {
        if (platform::isMainThread())
            return treeIndexNotFound;
        publish(childrenState::made, {});
        makeChildren();
        m_isProgressMakingChildren = false;
        const qint64 found = indexOfPath(path);
        // The making has already listed the folder, so its place is answered and nothing more is
        // added.
        if (found != treeIndexNotFound)
            return found;
    }
    return addChildItem(initWithPath(path, sharedSelf()));
}

qint64 FileSystemItem::removeChildItem(const std::shared_ptr<FileSystemItem>& item)
{
    // A making publishes its own list when it ends and would undo a removal done meanwhile.
    if (!item || isProgressMakingChildren())
        return treeIndexNotFound;
    return platform::synchronized(this, [&]() -> qint64 {
        if (m_state != childrenState::made || !m_children)
            return treeIndexNotFound;
        qint64 answer = treeIndexNotFound;
        childList list = *m_children;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == item) {
                answer = qint64(i);
                list.erase(list.begin() + qsizetype(i));
                break;
            }
        }
        m_pathIndex.reset();
        // A level that loses its last child becomes a leaf, and its count goes to -1 and not 0.
        if (list.empty()) {
            m_state = childrenState::leaf;
            m_children.reset();
        } else {
            m_children = std::make_shared<const childList>(std::move(list));
        }
        storeChildCount();
        return answer;
    });
}

qint64 FileSystemItem::removeChildItemAtPath(const QString& path)
{
    if (isProgressMakingChildren())
        return treeIndexNotFound;
    const QString normalized = textController::normalizeString(path);
    const childListSnapshot before = childrenSnapshot();
    if (!before)
        return treeIndexNotFound;
    // Paths are normalised before the lock is taken, as that is slow for a long level. The answers
    // are matched to the children by place, so they hold for this snapshot alone.
    QList<bool> matches;
    for (const auto& child : *before)
        matches.append(child->normalizedFullPath() == normalized);
    return platform::synchronized(this, [&]() -> qint64 {
        // If the level changed since the snapshot, the places no longer fit, so nothing is
        // removed; unlike addChildItem this does not try again.
        if (m_state != childrenState::made || m_children != before)
            return treeIndexNotFound;
        qint64 answer = treeIndexNotFound;
        childList list;
        for (size_t i = 0; i < before->size(); ++i) {
            // Each matching child is left out, and the place answered is that of the last one in
            // the old list: matches at 2 and 5 answer 5.
            if (matches[qsizetype(i)])
                answer = qint64(i);
            else
                list.push_back((*before)[i]);
        }
        m_pathIndex.reset();
        if (list.empty()) {
            m_state = childrenState::leaf;
            m_children.reset();
        } else {
            m_children = std::make_shared<const childList>(std::move(list));
        }
        storeChildCount();
        return answer;
    });
}

void FileSystemItem::removeChildren()
{
    // Back to not made, so the level can be listed again; a leaf, by contrast, is not listed by
    // children().
    publish(childrenState::notMade, {});
}

void FileSystemItem::changeChildrenToLeafNode()
{
    publish(childrenState::leaf, {});
}

void FileSystemItem::removeAllChildren()
{
    const childListSnapshot snapshot = childrenSnapshot();
    if (snapshot) {
        // Children are cleared before their parent. The snapshot keeps them alive through the
        // loop, even if another thread replaces the level.
        for (const auto& child : *snapshot)
            child->removeAllChildren();
    }
    setDelegate(std::weak_ptr<FileListDelegate>());
    abortMakeChildren();
    removeChildren();
}

void FileSystemItem::setChildren(const childList& list)
{
    publish(childrenState::made, list);
}

// ---- Making

FileSystemItem::makingEnd FileSystemItem::releaseMaking()
{
    // Callbacks are taken and the flag cleared under the same lock that waitForMaking tests it
    // with. A waiting caller is therefore either in the list taken here or sees the making as
    // over; it cannot fall between the two.
    return platform::synchronized(this, [&] {
        makingEnd end { std::exchange(m_childrenCompletionHandler, nullptr), std::exchange(m_makingWaiters, {}) };
        m_isProgressMakingChildren = false;
        return end;
    });
}

// The handler is moved away only when the answer is true. On false it is still the caller's, and
// makeChildrenIsRoot then calls it at once.
bool FileSystemItem::waitForMaking(childrenCompletionHandler& handler)
{
    return platform::synchronized(this, [&] {
        if (!m_isProgressMakingChildren.load())
            return false;
        m_makingWaiters.push_back(std::move(handler));
        return true;
    });
}

void FileSystemItem::makeChildrenIsRoot(bool isRoot, childrenCompletionHandler handler)
{
    Q_UNUSED(isRoot);
    // The making is claimed before its callback is stored: two callers racing for one node must
    // not both store theirs, or the first would never hear its end.
    if (!startMaking()) {
        if (!handler)
            return;
        // Another making holds the node, and its level reads as empty until it ends: this caller
        // hears that end instead, with its result.
        if (waitForMaking(handler))
            return;
        // That making ended in between: the children are settled.
        bool stop = false;
        handler(true, treeMakeResultDone, false, &stop);
        return;
    }
    // Held behind a shared pointer, so a progress call can keep the handler alive outside the lock
    // while the making ends and lets go of it.
    auto stored = handler ? std::make_shared<const childrenCompletionHandler>(std::move(handler)) : nullptr;
    platform::synchronized(this, [&] { m_childrenCompletionHandler = std::move(stored); });
    runClaimedMaking();
}

void FileSystemItem::makeChildren()
{
    if (!startMaking())
        return;
    runClaimedMaking();
}

void FileSystemItem::runClaimedMaking()
{
    // An abort set before the making began still counts: the pending listing is cancelled and the
    // making ends as aborted. That end clears the flag, so a later attempt can run.
    if (aborted()) {
        setAborted(true);
        completeMakeChildren(false);
        return;
    }
    FileListItem::setAborted(false);
    if (networkType() == ftpNetworkType)
        makeChildrenInFtp();
    else
        makeChildrenInLocal();
}

void FileSystemItem::abortMakeChildren()
{
    if (isProgressMakingChildren())
        setAborted(true);
}

void FileSystemItem::applyStop(bool stop)
{
    if (stop)
        setAborted(true);
}

void FileSystemItem::checkMakeChildrenCompletionHandler()
{
    // The handler is fetched under the lock and called outside it, so it may use the node freely.
    // If it asks to stop, the node is aborted and the making notices at its next check.
    const std::shared_ptr<const childrenCompletionHandler> handler
        = platform::synchronized(this, [&] { return m_childrenCompletionHandler; });
    if (!handler)
        return;
    bool stop = false;
    (*handler)(false, treeMakeResultProgress, aborted(), &stop);
    applyStop(stop);
}

void FileSystemItem::makeChildrenInLocal()
{
    // Published empty before reading starts, so others see a level without children and not one
    // still waiting to be made.
    publish(childrenState::made, {});
    childList list;
    const bool filled = makeChildItemsTo(list);
    // An abort during the reading makes the result a failure even if entries were found. The
    // partial list published next is then taken away again by completeMakeChildren.
    const bool success = filled && !aborted();
    publish(childrenState::made, std::move(list));
    std::shared_ptr<platform::DispatchQueue> queue = platform::synchronized(this, [&] {
        // Looked up and created under one lock, so two threads cannot each give the node a queue.
        auto existing = makingQueue();
        if (!existing) {
            existing = platform::DispatchQueue::create(makingQueueName, true);
            setMakingQueue(existing);
        }
        return existing;
    });
    // The end is reported from the queue, after this method has returned. The weak pointer lets
    // the node be destroyed before that, in which case the end is not reported.
    std::weak_ptr<FileSystemItem> weakSelf = sharedSelf();
    queue->async([weakSelf, success] {
        if (const auto self = weakSelf.lock())
            self->completeMakeChildren(success);
    });
}

bool FileSystemItem::makeChildItemsTo(childList& list)
{
    const QString aliasPath = aliasOriginalPath();
    // For an alias the folder it points to is read, and the children get paths below that folder.
    const QString folder = aliasPath.isEmpty() ? fullPath() : aliasPath;
    if (folder.isEmpty() || aborted())
        return false;
    // O_DIRECTORY makes the open fail for anything but a folder, so a file at the path ends here
    // as a failed reading.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    // On success the stream owns the descriptor and closedir closes it, so it is closed by hand
    // only when this fails. It stays usable for fstat and fstatat until then.
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return false;
    }
    const bool packages = includePackages();
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // A child on the folder's own device is on the folder's file system, so it takes the folder's
    // network type instead of asking the volume of every child.
    struct stat folderInfo { };
    const bool folderKnown = ::fstat(folderFd, &folderInfo) == 0;
    const qint64 folderNetworkType = aliasPath.isEmpty() ? networkType() : networkTypeOfPath(folder);
    const std::shared_ptr<FileSystemItem> self = sharedSelf();
    bool anyEntry = false;
    bool answer = true;
    while (const dirent* entry = ::readdir(dir)) {
        // Leaves out ".", ".." and hidden names with one test. They do not count as entries
        // either, which matters for the result below.
        if (entry->d_name[0] == '.')
            continue;
        anyEntry = true;
        if (aborted())
            break;
        const QString name = QFile::decodeName(entry->d_name);
        const QString entryPath = prefix + name;
        struct stat info { };
        // Links are followed, so a link to a folder lists as a folder under its own path.
        bool isDirectory = ::fstatat(folderFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        QString target = entryPath;
        bool sameDevice = isDirectory && folderKnown && info.st_dev == folderInfo.st_dev;
        // An alias is a file, never a folder itself; only files are asked whether they are one.
        if (!isDirectory) {
            const QUrl entryUrl = QUrl::fromLocalFile(entryPath);
            if (VolumeURL::isAlias(entryUrl)) {
                const QUrl original = VolumeURL::aliasOriginalURL(entryUrl);
                // If the original cannot be found, target stays the alias itself, which is a file,
                // so the entry is passed over below.
                if (!original.isEmpty())
                    target = original.toLocalFile();
                isDirectory = ::stat(QFile::encodeName(target).constData(), &info) == 0 && S_ISDIR(info.st_mode);
                // The original may lie on another volume, so the folder's own network type must
                // not be assumed.
                sameDevice = false;
            }
        }
        if (!isDirectory)
            continue;
        // Asked of the target, so an alias to a package counts as a package. The child itself is
        // still made with the entry's own path.
        if (!packages && kindra::isPackages(target))
            continue;
        if (!platform::isSystemOnlyPath(entryPath)) {
            if (aborted())
                break;
            auto child = initWithPathWithNetworkType(
                entryPath, self, sameDevice ? folderNetworkType : networkTypeOfPath(entryPath));
            child->setIncludePackages(packages);
            list.push_back(std::move(child));
        }
        checkMakeChildrenCompletionHandler();
    }
    ::closedir(dir);
    // A folder with no visible entry counts as a failed reading and so becomes a leaf. One that
    // holds just "a.txt" succeeds with an empty list and stays made with 0 children.
    if (!anyEntry)
        return false;
    // Skipped when no delegate is set at the root; the list then keeps the order in which the
    // directory was read.
    if (!aborted() && rootDelegate())
        sortList(list);
    return answer;
}

void FileSystemItem::makeChildrenInFtp()
{
    if (state() != childrenState::notMade) {
        // A node made already needs no listing; its caller still hears the end.
        completeMakeChildren(true);
        return;
    }
    // Published empty while the server answers; the level is filled later by
    // processWithListForMakeChildren.
    publish(childrenState::made, {});
    makeListInServerWithAction(ftpListActionForTree);
}

// Ends a making. Success gives the done result; without it the result is aborted if the node was
// aborted or the caller says so through stopped, and failed otherwise.
void FileSystemItem::completeMakeChildren(bool success, bool stopped)
{
    const bool wasAborted = stopped || aborted();
    const qint32 result = success ? treeMakeResultDone : (wasAborted ? treeMakeResultAborted : treeMakeResultFailed);
    // The children settle before the caller hears, so a caller reads the final state.
    if (!isRoot() || !success) {
        if (wasAborted) {
            // An aborted level goes back to not made and the flag is cleared, so it can be tried
            // again; a failed one becomes a leaf. A root that succeeded skips this block and keeps
            // what was listed.
            removeChildren();
            FileListItem::setAborted(false);
        } else if (!success) {
            changeChildrenToLeafNode();
        }
    }
    // The callbacks are taken as the making is released: a making claimed right after must not
    // have its own callback taken and answered with this result, and a caller that starts waiting
    // after the release hears at once.
    const makingEnd end = releaseMaking();
    bool stop = false;
    if (end.handler)
        (*end.handler)(true, result, wasAborted, &stop);
    // The callers that waited do not own the making: their stop changes nothing.
    for (const childrenCompletionHandler& waiter : end.waiters) {
        bool ignored = false;
        waiter(true, result, wasAborted, &ignored);
    }
}

// ---- FTP listing

unsigned FileSystemItem::answeredOperations() const
{
    return didProgressWithMessageOperation | processWithListForMakeChildrenOperation
        | processWithListForItemSourceOperation | didProgressDownloadOperation | didDropRequestOperation;
}

void FileSystemItem::makeListInServerWithAction(qint32 action)
{
    if (aborted()) {
        completeMakeChildren(false);
        return;
    }
    if (networkType() != ftpNetworkType)
        return;
    const auto server
        = ftpServer::setFtpAddress(fullPath(), idString(), passwordString(), portNumber(), passiveMode(), encoding());
    m_isProgressMakingListInServer = true;
    // A listing is still pending, and its answer serves this call too, so no second request is
    // queued.
    if (requestList())
        return;
    const std::shared_ptr<ftpManager> manager = contentFtpManager();
    if (!manager) {
        // Without a client nothing would ever answer: end now as a failure.
        m_isProgressMakingListInServer = false;
        if (action == ftpListActionForTree)
            completeMakeChildren(false);
        else
            callListingHandlerOnce(treeMakeResultFailed, std::nullopt);
        return;
    }
    // The client gets a weak pointer, so handing it over does not keep the node alive until the
    // server answers.
    std::weak_ptr<requestFtpOperationDelegate> delegate
        = std::static_pointer_cast<requestFtpOperationDelegate>(sharedSelf());
    // Kept so that setAborted can cancel this request and didDropRequest can tell it from an
    // earlier one.
    setRequestList(manager->addFtpListWithServer(server, action, delegate));
}

void FileSystemItem::makeListInServerWithActionWithCompletionHandler(qint32 action, fileListCompletionHandler handler)
{
    // For a node that is not on FTP the handler is not called at all, so callers must check the
    // type first.
    if (networkType() != ftpNetworkType)
        return;
    FileListItem::setAborted(false);
    // Stored before the listing starts, because a missing client ends it at once and has to find
    // the handler.
    platform::synchronized(this, [&] { m_fileListInServerCompletionHandler = std::move(handler); });
    makeListInServerWithAction(action);
}

void FileSystemItem::callListingHandlerOnce(qint32 result, const ftpListingResult& lists)
{
    // Taking the handler out under the lock makes a second end find nothing, so an abort and a
    // late answer cannot both reach the caller.
    const fileListCompletionHandler handler
        = platform::synchronized(this, [&] { return std::exchange(m_fileListInServerCompletionHandler, {}); });
    if (!handler)
        return;
    bool stop = false;
    handler(result, treeNoByteCount, QString(), lists, aborted(), &stop);
    if (stop)
        FileListItem::setAborted(true);
}

void FileSystemItem::processWithListForMakeChildren(const ftpListingResult& lists)
{
    // Listing flag and request are cleared first, so an abort from here on does not try to cancel
    // a request that has already answered.
    m_isProgressMakingListInServer = false;
    setRequestList(nullptr);
    if (aborted()) {
        completeMakeChildren(false);
        return;
    }
    if (!lists) {
        removeChildren();
        completeMakeChildren(false);
        return;
    }
    const QString address = fullPath();
    childList list;
    for (const QVariantMap& entry : *lists) {
        const QString name = entry.value(tavoFtpFileName).toString();
        // The tree shows folders only: entries of another type, without a name or with a hidden
        // name are passed over.
        if (name.isEmpty() || entry.value(tavoFtpFileType).toInt() != ftpFolderFileType
            || name.startsWith(hiddenFilePrefix))
            continue;
        if (aborted())
            break;
        // Both texts are filled in by one call to arg, so a "%2" inside the address is not taken
        // for a place to fill. The child inherits the node's login and connection settings.
        auto child = initWithFtp(QStringLiteral("%1/%2").arg(address, name), idString(), passwordString(), portNumber(),
            passiveMode(), encoding(), sharedSelf());
        child->FileListItem::setIsFolder(true);
        child->setModificationDate(entry.value(tavoFtpFileModDate).toDateTime());
        list.push_back(std::move(child));
        checkMakeChildrenCompletionHandler();
    }
    if (aborted()) {
        removeChildren();
        completeMakeChildren(true);
        return;
    }
    if (rootDelegate())
        sortList(list);
    // The state is read before the list is handed over: arguments are evaluated in no set order,
    // and a list moved first would read as empty and turn a listed folder into a leaf.
    const childrenState listedState = list.empty() ? childrenState::leaf : childrenState::made;
    publish(listedState, std::move(list));
    completeMakeChildren(true);
}

void FileSystemItem::processWithListForItemSource(const ftpListingResult& lists)
{
    m_isProgressMakingListInServer = false;
    setRequestList(nullptr);
    // An abort outweighs a listing that still arrived; the lists are handed over with the result
    // either way.
    const qint32 result = aborted() ? treeMakeResultAborted : (lists ? treeMakeResultDone : treeMakeResultFailed);
    callListingHandlerOnce(result, lists);
}

void FileSystemItem::didDropRequest(const std::shared_ptr<requestFtp>& request)
{
    // Only the listing the node still waits for counts: a drop of an earlier one says nothing now.
    const std::shared_ptr<requestFtpList> current = requestList();
    // Both pointers are brought to the base type, so the comparison is between addresses of the
    // same kind.
    if (!request || !current || static_cast<requestFtp*>(current.get()) != request.get())
        return;
    endDroppedListing();
}

void FileSystemItem::endDroppedListing()
{
    m_isProgressMakingListInServer = false;
    // Cleared before the handler is called: a handler that starts a new listing would otherwise
    // meet the old request and be ignored.
    setRequestList(nullptr);
    callListingHandlerOnce(treeMakeResultAborted, std::nullopt);
    // An FTP making in progress always waits for its listing; it must not end as a failure, which
    // would turn a folder whose listing never ran into a leaf.
    if (isProgressMakingChildren())
        completeMakeChildren(false, true);
}

void FileSystemItem::checkCompletionHandlerWithResult(qint32 result, quint64 size, const QString& message)
{
    // Copied and not taken, since this reports progress and the handler is still needed for the
    // final answer. A making in progress is told as well, as the same listing may serve it.
    const fileListCompletionHandler handler
        = platform::synchronized(this, [&] { return m_fileListInServerCompletionHandler; });
    if (handler) {
        bool stop = false;
        handler(result, size, message, std::nullopt, aborted(), &stop);
        applyStop(stop);
    }
    checkMakeChildrenCompletionHandler();
}

void FileSystemItem::didProgressWithMessage(const QString& message)
{
    checkCompletionHandlerWithResult(treeMakeResultProgress, treeNoByteCount, message);
}

void FileSystemItem::didProgressDownload(quint64 bytes, const QString& message)
{
    checkCompletionHandlerWithResult(treeMakeResultProgress, bytes, message);
}

// ---- Sorting

QList<sortDescriptor> FileSystemItem::getSortDescriptorArray() const
{
    // The whole tree is sorted by its root's settings; a node cut off from its root uses the
    // default order.
    const auto root = rootItem();
    if (!root)
        return tavoSortDescriptor::makeDescriptors(0, false);
    return tavoSortDescriptor::makeDescriptors(int(root->fileSortOrder()), root->folderIsTop());
}

void FileSystemItem::sortList(childList& list) const
{
    // An aborted node leaves the list as it is, so callers must not count on a sorted result after
    // an abort.
    if (aborted() || list.empty())
        return;
    QList<const sortableRecord*> records;
    records.reserve(qsizetype(list.size()));
    for (const auto& child : list)
        records.append(child.get());
    // The answer lists old places in their new order: 2, 0, 1 puts the third child first. Each
    // place has to occur once, or children would be lost or doubled in the rebuilt list.
    const QList<qsizetype> order = tavoSortDescriptor::sortedIndexes(records, getSortDescriptorArray());
    childList sorted;
    sorted.reserve(list.size());
    for (qsizetype index : order)
        sorted.push_back(list[size_t(index)]);
    list = std::move(sorted);
}

void FileSystemItem::sortChildrenInSelf()
{
    // Sorted outside the lock (the keys ask other services), swapped in only over the same list.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Each attempt starts from the current level. After eight lost races the method gives up
        // and leaves the order as it is.
        const childListSnapshot before = childrenSnapshot();
        if (!before || before->empty())
            return;
        childList list = *before;
        sortList(list);
        childListSnapshot sorted = std::make_shared<const childList>(std::move(list));
        auto index = makePathIndex(sorted);
        const bool swapped = platform::synchronized(this, [&] {
            if (m_children != before)
                return false;
            // State and count stay the same when a list is only reordered, so just list and table
            // are replaced.
            m_children = std::move(sorted);
            m_pathIndex = std::move(index);
            return true;
        });
        if (swapped)
            return;
    }
}

void FileSystemItem::sortChildrenInSelfWithoutSynchronized()
{
    sortChildrenInSelf();
}

void FileSystemItem::sortChildrenInLoop()
{
    sortChildrenInSelf();
    const childListSnapshot snapshot = childrenSnapshot();
    if (!snapshot)
        return;
    for (const auto& child : *snapshot) {
        if (aborted())
            return;
        // Goes down only into levels that are made and at rest; one being made sorts its own list
        // when it finishes.
        if (child->state() == childrenState::made && !child->isProgressMakingChildren())
            child->sortChildrenInLoop();
    }
}

// ---- Paths and bookmark

void FileSystemItem::setFullPath(const QString& path)
{
    FileListItem::setFullPath(path);
    // The bookmark names the old path, so it is renewed after the change; a node without one does
    // not gain one here.
    if (!bookmark().isEmpty())
        makeBookmark();
}

void FileSystemItem::updateWithPathWithUpdateChildren(const QString& path, bool updateChildren)
{
    // Read before the update replaces it, because the information service files its entry under
    // the old path and needs that key to move it.
    const QString oldPath = fullPath();
    if (FileListItem::updateWithPath(path))
        fileInformationService::sharedInstance().renameFileInfoFromOldKey(oldPath, fullPath());
    if (updateChildren)
        updatePathOfChildren();
}

void FileSystemItem::updatePathOfChildren()
{
    if (state() != childrenState::made)
        return;
    const childListSnapshot snapshot = childrenSnapshot();
    if (!snapshot)
        return;
    const QString ownPath = fullPath();
    const bool online = isOnline();
    for (const auto& child : *snapshot) {
        if (aborted())
            return;
        // The child keeps its last name and gets the new parent path: after "/a" became "/x", the
        // child "/a/b" becomes "/x/b". It has to be set before going deeper, since the next level
        // builds on the child's new path. A bookmark it holds is renewed on the way.
        child->setFullPath(appendComponent(ownPath, lastComponent(child->fullPath()), online));
        if (child->state() == childrenState::made && !child->isProgressMakingChildren())
            child->updatePathOfChildren();
    }
}

QByteArray FileSystemItem::bookmark() const
{
    return platform::synchronized(this, [&] { return m_bookmark; });
}

void FileSystemItem::makeBookmark()
{
    updateBookmarkWithPath(fullPath());
}

void FileSystemItem::updateBookmarkWithPath(const QString& path)
{
    // Bookmarks are made for local folders only; for a server path the call changes nothing.
    if (networkType() != localNetworkType)
        return;
    // The bookmark names the path and its device/inode; a folder that has moved is not looked for
    // by inode here, so the history's renewal treats such a folder as gone.
    const QByteArray data = platform::Bookmark::shared()->bookmarkDataForPath(path);
    // Nothing at the path any more (a history record's bookmark is made in the background, and the folder
    // may be renamed before that runs): the bookmark held still names the folder, and is what finds it.
    if (data.isEmpty() && !path.isEmpty() && !QFile::exists(path))
        return;
    // The data is made before the lock is taken, so readers of the bookmark do not wait for the
    // file system.
    platform::synchronized(this, [&] { m_bookmark = data; });
}
