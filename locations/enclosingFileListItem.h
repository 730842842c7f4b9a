#pragma once

#include "ftp/requestFtpOperationDelegate.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class FileListItem;
class ftpManager;
class ftpServer;
class readItemSourceInterface;
class requestFtp;
class requestFtpList;
namespace platform {
class DispatchQueue;
class FilePresenter;
} // namespace platform

// A position in a list; none is the largest signed 64-bit value.
inline constexpr qint64 enclosingListNotFound = std::numeric_limits<qint64>::max();

// One folder's sorted list of the entries a reader can open next: a local folder's books, images,
// documents and sub-folders (made by listing the folder on the list's own queue and kept current by
// the folder's file events), or an FTP folder's sub-folders, archives and PDFs (one listing on the
// shared FTP client). Shared by every document that reads a book of the folder through
// `enclosingFileLists`, which counts its uses.
//
// Threads: the list's lock (recursive) guards its entries, path and marks; the making publishes its
// entries only when it ends. The list calls out (FTP client, file presenter, key-change callback)
// only without its lock. A local making holds the list weakly and ends when the list goes.
class enclosingFileListItem : public requestFtpOperationDelegate,
                              public std::enable_shared_from_this<enclosingFileListItem> {
public:
    using EntryList = QList<std::shared_ptr<FileListItem>>;
    // The list moved its folder from one key to another (its folder was renamed).
    using KeyChangedHandler = std::function<void(const QString& oldKey, const QString& newKey)>;

    // What a list needs of the source it is made for.
    struct sourceFacts {
        QString folder; // the folder: a local path, or "ftp://" + host + folder
        QString key; // the list's key in the shared cache
        bool isOnline = false;
        std::shared_ptr<ftpServer> server; // an FTP source's own record (user, password, port …)
        qint64 sortOrder = 0;
    };
    static sourceFacts factsOfItemSource(const readItemSourceInterface& source);
    // The folder's key: the normalized local folder, or for an FTP folder
    // "ftp://user@host:port/folder", so two servers on one host, or two logins, never share a list.
    static QString enclosingFolderPathFromItemSource(const readItemSourceInterface& source);
    // The path whose entry is the source's position: the outermost enclosing source's for a nested one.
    static QString positionPathOfItemSource(const readItemSourceInterface& source);

    // A list with one use (its maker's) for the source's folder; its making is not started yet.
    static std::shared_ptr<enclosingFileListItem> initWithItemSource(
        const sourceFacts& facts, std::shared_ptr<ftpManager> ftpQueueManager);
    ~enclosingFileListItem() override;
    enclosingFileListItem(const enclosingFileListItem&) = delete;
    enclosingFileListItem& operator=(const enclosingFileListItem&) = delete;

    // ---- Making
    void makeFileListItems();
    // Makes the list again when it is neither being made nor holding entries.
    void makeFileListItemsIfEmpty();
    // Drops the entries marked removed, last to first.
    void updateFileListItems();

    // ---- Entries (a copy; null while being made or without entries)
    std::optional<EntryList> items() const;
    quint64 numberOfItems() const;
    qint64 sortOrder() const;
    void setSortOrder(qint64 order);
    QString fullPath() const;
    QString normalizedFullPath() const;
    bool isOnline() const { return m_isOnline; }
    bool isProgressMake() const { return m_isProgressMake.load(); }
    bool abort() const { return m_abort->load(); }
    bool isPresent() const;
    qint64 indexAtPath(const QString& path) const;
    std::shared_ptr<FileListItem> itemAtPath(const QString& path) const;
    qint64 indexOfItemSource(const readItemSourceInterface& source) const;

    // ---- Walks: the entry before / after the source, wrapping round; null below two entries or
    // when no other entry's file is there. Entries marked removed that a walk looks at are dropped.
    std::shared_ptr<FileListItem> previousItemOfItemSource(const readItemSourceInterface& source);
    std::shared_ptr<FileListItem> nextItemOfItemSource(const readItemSourceInterface& source);

    // ---- Changes
    bool addItemAtPath(const QString& path);
    void wasRemovedItemAtIndex(qint64 index);
    void wasRemovedItem(const std::shared_ptr<FileListItem>& item);
    void removeItemAtPath(const QString& path);
    void removeItems(const QList<std::shared_ptr<FileListItem>>& items);

    // ---- File events of a local list (run on the presenter's queue)
    void presentedSubitemAtURLDidMoveToURL(const QString& oldPath, const QString& newPath);
    void presentedSubitemDidChangeAtURL(const QString& path);
    void presentedSubitemDidAppearAtURL(const QString& path);
    void presentedItemDidMoveToURL(const QString& newPath);
    void setKeyChangedHandler(KeyChangedHandler handler);

    // ---- Uses
    void beginContentAccess();
    // Takes one use away; never below 0 (a give-up without its add is a caller's fault).
    void endContentAccess();
    bool isContentDiscarded() const { return m_count.load() == 0; }
    quint64 count() const { return m_count.load(); }
    // Without uses: drops everything and stops watching; a making in flight adds nothing more.
    void discardContentIfPossible();
    void removeItemData();

    // ---- FTP answers
    unsigned answeredOperations() const override;
    void didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request) override;
    void didDropRequest(const std::shared_ptr<requestFtp>& request) override;

private:
    enclosingFileListItem() = default;
    static void makeFileListInLocal(const std::weak_ptr<enclosingFileListItem>& weak);
    void makeFileListInNetwork();
    void takeFtpAnswer(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request);
    void finishMakeFileList(EntryList entries);
    void sortEntries();
    std::shared_ptr<FileListItem> walk(const readItemSourceInterface& source, bool forward);
    void setFilePresetner();
    void removeFilePresenter();
    bool isInFolder(const QString& path) const;

    mutable std::recursive_mutex m_lock;
    std::shared_ptr<platform::DispatchQueue> m_workingQueue;
    std::shared_ptr<platform::DispatchQueue> m_presentedItemOperationQueue;
    std::shared_ptr<platform::FilePresenter> m_presenter;
    std::shared_ptr<ftpServer> m_sourceFtpServer;
    std::shared_ptr<ftpManager> m_ftpQueueManager;
    std::weak_ptr<requestFtpList> m_requestList;
    // An answer that came before the request was known (the client may answer at once).
    bool m_awaitingRequest = false;
    std::optional<std::pair<ftpListingResult, std::weak_ptr<requestFtp>>> m_earlyAnswer;
    bool m_isOnline = false;
    std::atomic<bool> m_isProgressMake { false };
    // Shared with the making, which reads it without the list.
    std::shared_ptr<std::atomic<bool>> m_abort = std::make_shared<std::atomic<bool>>(false);
    bool m_isPresent = false;
    QString m_fullPath;
    QString m_key;
    EntryList m_items;
    qint64 m_sortOrder = 0;
    qint64 m_networkType = -1;
    // The local entries registered their sizes: only a list sorted by size asks for them.
    bool m_madeWithSizes = false;
    std::atomic<quint64> m_count { 1 };
    KeyChangedHandler m_keyChanged;
};
