#pragma once

#include "items/FileListItem.h"
#include "items/tavoSortDescriptor.h"
#include "items/treeItemCodes.h"
#include "platform/Lockable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class FileSystemItem;

// One folder of the browser's folder tree: a FileListItem that is always a folder, with weak
// links to its parent and root and its child folders made on demand, locally or over FTP.
//
// Children are published as immutable snapshots: readers copy the list pointer under the node's
// lock and read without it; edits build a new list under the lock and swap it in. The lock is
// taken briefly by every thread, the main thread included, and is never held while the node calls
// out. Lock order is parent before child.
class FileSystemItem : public FileListItem, public platform::Lockable {
public:
    using childList = std::vector<std::shared_ptr<FileSystemItem>>;
    using childListSnapshot = std::shared_ptr<const childList>;
    enum class childrenState { notMade, made, leaf };
    // (isComplete, result, aborted, stop)
    using childrenCompletionHandler = std::function<void(bool, qint32, bool, bool*)>;
    // (result, progressedSize, message, list, aborted, stop)
    using fileListCompletionHandler
        = std::function<void(qint32, quint64, const QString&, const ftpListingResult&, bool, bool*)>;

    FileSystemItem();
    ~FileSystemItem() override;

    // ---- Making nodes
    static std::shared_ptr<FileSystemItem> initWithPath(
        const QString& path, const std::shared_ptr<FileSystemItem>& parentItem = nullptr);
    static std::shared_ptr<FileSystemItem> initWithItem(
        const FileListItem& item, const std::shared_ptr<FileSystemItem>& parentItem = nullptr);
    static std::shared_ptr<FileSystemItem> initWithFtp(const QString& address, const QString& idString,
        const QString& passwordString, qint32 portNumber, bool passiveMode, qint64 encoding,
        const std::shared_ptr<FileSystemItem>& parentItem = nullptr);
    // The inherited copy plus the tree fields; made children are shared, the bookmark is not copied.
    std::shared_ptr<FileSystemItem> copyWithZone() const;
    std::shared_ptr<FileSystemItem> sharedSelf();
    std::shared_ptr<const FileSystemItem> sharedSelf() const;

    // ---- Archived form
    QString className() const override;
    QStringList classes() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);
    static bool registerArchiveClass();

    // ---- Tree links
    std::shared_ptr<FileSystemItem> rootItem() const;
    void setRootItem(const std::shared_ptr<FileSystemItem>& root);
    std::shared_ptr<FileSystemItem> parentItem() const;
    void setParentItem(const std::shared_ptr<FileSystemItem>& parent);
    bool hasParent() const { return !isRoot(); }
    bool isRoot() const { return m_isRoot.load(); }
    void setIsRoot(bool isRoot) { m_isRoot = isRoot; }
    std::shared_ptr<FileListDelegate> rootDelegate() const;
    // Off FTP none; on a root its own client; elsewhere the root's.
    std::shared_ptr<ftpManager> contentFtpManager() const override;

    // ---- Flags and tree settings
    bool includePackages() const { return m_includePackages.load(); }
    void setIncludePackages(bool value) { m_includePackages = value; }
    bool folderIsTop() const { return m_folderIsTop.load(); }
    void setFolderIsTop(bool value) { m_folderIsTop = value; }
    qint64 fileSortOrder() const { return m_fileSortOrder.load(); }
    void setFileSortOrder(qint64 order) { m_fileSortOrder = order; }
    bool isDestinationOfMoveItem() const { return m_isDestinationOfMoveItem.load(); }
    // Asks the processor early for what a walk over a long level reads of each node: its reference
    // count (just before the node) and the fields an outline asks for every row it lays out.
    void prefetchRowFields() const
    {
        // The count is about to change: asked for with the intent to write.
        __builtin_prefetch(reinterpret_cast<const char*>(this) - 16, 1);
        __builtin_prefetch(&m_childCount);
    }
    void setIsDestinationOfMoveItem(bool value) { m_isDestinationOfMoveItem = value; }
    bool isProgressMakingChildren() const { return m_isProgressMakingChildren.load(); }
    bool isProgressMakingListInServer() const { return m_isProgressMakingListInServer.load(); }
    bool abortFindItem() const { return m_abortFindItem.load(); }
    void setAbortFindItem(bool value) { m_abortFindItem = value; }
    // The inherited flag, then an FTP listing in flight hears -2 once.
    void setAborted(bool aborted) override;

    // ---- Children (readers never list on the main thread)
    childrenState state() const;
    childListSnapshot childrenSnapshot() const;
    // Off the main thread a node never made is made first; on the main thread the current state.
    childList children();
    qint64 numberOfChildren() const;
    bool childrenIsNull() const;
    bool hasChildren() const;
    bool canMakeChildren() const;
    bool isLeaf() const;
    std::shared_ptr<FileSystemItem> itemAtIndex(qint64 index) const;
    qint64 indexOfItem(const std::shared_ptr<FileSystemItem>& item);
    qint64 indexOfPath(const QString& path) const;
    std::shared_ptr<FileSystemItem> itemAtPath(const QString& path) const;
    std::shared_ptr<FileSystemItem> itemInChildrenAtPath(const QString& path);
    qint64 addChildItem(const std::shared_ptr<FileSystemItem>& item);
    qint64 addChildItemAtPath(const QString& path);
    qint64 removeChildItem(const std::shared_ptr<FileSystemItem>& item);
    qint64 removeChildItemAtPath(const QString& path);
    void removeChildren();
    void changeChildrenToLeafNode();
    void removeAllChildren();
    void setChildren(const childList& list);

    // ---- Making
    // A caller that finds another making holding the node hears that making's end, never a level
    // still being listed.
    void makeChildrenIsRoot(bool isRoot, childrenCompletionHandler handler);
    void makeChildren();
    void abortMakeChildren();

    // ---- FTP listing
    void makeListInServerWithAction(qint32 action);
    void makeListInServerWithActionWithCompletionHandler(qint32 action, fileListCompletionHandler handler);
    unsigned answeredOperations() const override;
    void processWithListForMakeChildren(const ftpListingResult& lists) override;
    void processWithListForItemSource(const ftpListingResult& lists) override;
    // The listing the node waits for was dropped by its client: its making and its listing callback
    // end as stopped, and the folder stays unlisted, to be listed again when asked.
    void didDropRequest(const std::shared_ptr<requestFtp>& request) override;
    void didProgressWithMessage(const QString& message) override;
    void didProgressDownload(quint64 bytes, const QString& message) override;

    // ---- Sorting
    QList<sortDescriptor> getSortDescriptorArray() const;
    void sortChildrenInSelf();
    void sortChildrenInSelfWithoutSynchronized();
    void sortChildrenInLoop();

    // ---- Paths and bookmark
    void setFullPath(const QString& path) override;
    void updateWithPathWithUpdateChildren(const QString& path, bool updateChildren);
    void updatePathOfChildren();
    QByteArray bookmark() const;
    void makeBookmark();
    void updateBookmarkWithPath(const QString& path);

    // True when path is the root path itself or lies below it, as whole components.
    static bool pathIsUnderRoot(const QString& path, const QString& rootPath);

protected:
    std::shared_ptr<FileListItem> newPlainItem() const override;

private:
    void makeChildrenInLocal();
    void makeChildrenInFtp();
    // The making after its claim (startMaking): an aborted node ends at once, others list.
    void runClaimedMaking();
    bool makeChildItemsTo(childList& list);
    // stopped: the making ends as aborted even though the node's flag is clear.
    void completeMakeChildren(bool success, bool stopped = false);
    void checkMakeChildrenCompletionHandler();
    // The node's listing will never report: the node forgets it, and its listing callback and an
    // FTP making waiting for it end as stopped.
    void endDroppedListing();
    void checkCompletionHandlerWithResult(qint32 result, quint64 size, const QString& message);
    void callListingHandlerOnce(qint32 result, const ftpListingResult& lists);
    void sortList(childList& list) const;
    void publish(childrenState state, childList list);
    // A long children list's full paths to their places, made off the main thread with the list, so
    // a path is found in a level of thousands without reading every child. It answers only for
    // the list it was made from; a list changed since is searched child by child.
    struct childPathIndex;
    static std::shared_ptr<const childPathIndex> makePathIndex(const childListSnapshot& list);
    // Called with the lock held after the state or the list changed: the count the outline asks
    // for every row it lays out is then read without the lock.
    void storeChildCount();
    bool startMaking();
    void applyStop(bool stop);
    // What a making's end hands over: its own caller's callback and those of the callers that
    // waited for it.
    struct makingEnd {
        std::shared_ptr<const childrenCompletionHandler> handler;
        std::vector<childrenCompletionHandler> waiters;
    };
    // Takes the callbacks and releases the node, under the lock.
    makingEnd releaseMaking();
    // Keeps handler for the end of the making that holds the node; false (handler untouched)
    // when no making holds it any more.
    bool waitForMaking(childrenCompletionHandler& handler);
    // A child found by a listing whose network type is already known (the folder's, when the
    // child lies on the same device).
    static std::shared_ptr<FileSystemItem> initWithPathWithNetworkType(
        const QString& path, const std::shared_ptr<FileSystemItem>& parentItem, qint64 networkType);

    // First and together: the outline reads both for every row it lays out, so a long level
    // touches one line of each node for them.
    std::atomic<qint64> m_childCount { 0 };
    std::atomic<bool> m_isDestinationOfMoveItem { false };
    childrenState m_state = childrenState::notMade;
    childListSnapshot m_children;
    std::shared_ptr<const childPathIndex> m_pathIndex;
    // Shared, so a progress report reads it without copying the callable.
    std::shared_ptr<const childrenCompletionHandler> m_childrenCompletionHandler;
    // Callers that asked for a making while another held the node.
    std::vector<childrenCompletionHandler> m_makingWaiters;
    fileListCompletionHandler m_fileListInServerCompletionHandler;
    QByteArray m_bookmark;
    std::weak_ptr<FileSystemItem> m_rootItem;
    std::weak_ptr<FileSystemItem> m_parentItem;
    std::atomic<bool> m_isRoot { false };
    std::atomic<bool> m_includePackages { false };
    std::atomic<bool> m_folderIsTop { false };
    std::atomic<bool> m_isProgressMakingChildren { false };
    std::atomic<bool> m_abortFindItem { false };
    std::atomic<bool> m_isProgressMakingListInServer { false };
    std::atomic<qint64> m_fileSortOrder { 0 };
};
