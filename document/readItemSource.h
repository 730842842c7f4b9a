#pragma once

#include "document/ReadItem.h"
#include "document/archives/tavoArchiverDelegate.h"
#include "document/readItemSourceInterface.h"
#include "ftp/requestFtpOperationDelegate.h"
#include "items/accessSandBoxItem.h"
#include "items/sortableRecord.h"
#include "platform/IndexSet.h"
#include "platform/Lockable.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

namespace platform {
class DispatchQueue;
class FilePresenter;
} // namespace platform
class FileListItem;
class documentViewerInterface;
class ftpManager;
class ftpRequestRelay;
class ftpServer;
class pdfDocumentRef;
class pdfPageRef;
struct pageDrawBox;
class requestFtp;
class readItemArchiver;
class readItemSource;
class viewerItemSettings;

// Read-source kinds (`type`), stored as these integers.
enum readItemSourceKind : int {
    readItemSourceUnreadable = -1,
    readItemSourceMultiFormatArchive = 0,
    readItemSourceZip = 1,
    readItemSourceRar = 2,
    readItemSourcePdf = 3,
    readItemSourceFolder = 4,
    readItemSourceFtpFolder = 5,
    readItemSourceFtpArchive = 6,
};

// Answered by index lookups when there is no such index.
constexpr qint64 readItemNotFound = std::numeric_limits<qint64>::max();

// Categories of a nested file a listing reports.
enum readItemInnerFileCategory : int {
    innerFileLocal = -1, // opened with the inner-file initialiser
    innerFileFtp = 2, // a path on the FTP server of the enclosing source
};

// A nested file found while listing, which the read group opens as a further source.
struct readItemInnerFile {
    int category = innerFileLocal;
    QString path;
    std::shared_ptr<readItemSource> enclosingSource;
    std::optional<quint64> size; // FTP only
    QDateTime date; // FTP only
};

// Where a changed path lies for the read group (the location code of a file event).
enum readItemEventLocation : int {
    eventLocationSource = 0, // the source itself, or an entry of a folder source that is a source in its own right
    eventLocationPage = 1, // a page inside the source
    eventLocationNeighbour = 2, // an entry beside the source in its parent folder
};

// What a source tells the read group about file events and reloads. Called on the main thread.
class readItemSourceDelegate {
public:
    virtual ~readItemSourceDelegate() = default;
    virtual void reloadViewer() { }
    // Something at path changed: the group decides whether it is an add, a change or a removal.
    virtual void checkFileAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location)
    {
        Q_UNUSED(path);
        Q_UNUSED(source);
        Q_UNUSED(location);
    }
    virtual void addAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location)
    {
        Q_UNUSED(path);
        Q_UNUSED(source);
        Q_UNUSED(location);
    }
    virtual void modifyAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location)
    {
        Q_UNUSED(path);
        Q_UNUSED(source);
        Q_UNUSED(location);
    }
    virtual void removeAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location)
    {
        Q_UNUSED(path);
        Q_UNUSED(source);
        Q_UNUSED(location);
    }
    virtual void renameAtOldPath(
        const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source, int location)
    {
        Q_UNUSED(oldPath);
        Q_UNUSED(newPath);
        Q_UNUSED(source);
        Q_UNUSED(location);
    }
    // The source's own path changed because a folder it lies in moved; applied at once.
    virtual void renameItemSourceFromOldPath(
        const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(oldPath);
        Q_UNUSED(newPath);
        Q_UNUSED(source);
    }
    // Whether path is the path of an open source of the group.
    virtual bool isExistItemSourceAtPath(const QString& path) const
    {
        Q_UNUSED(path);
        return false;
    }
};

// What the presenter callbacks decide from: the event's paths and facts about them, read on the
// callback queue, so the decisions themselves touch nothing.
struct readItemSourceEventFacts {
    QString fullPath; // the source's path
    QString presentedPath; // the watched folder (getCanAccessEnclosingPath)
    int kind = readItemSourceUnreadable; // the outermost enclosing source's kind, else the source's
    bool isOpenSubFolders = true;
    // Facts about one path; the decisions ask only what they need.
    std::function<bool(const QString&)> exists;
    std::function<bool(const QString&)> isDirectory;
    std::function<bool(const QString&)> isTrash;
    std::function<bool(const QString&)> isExistingSource; // a source of the group already
};

// One call a presenter callback decided on: the delegate method and its arguments.
struct readItemSourceEventCall {
    enum Kind { check, add, remove, rename } kind = check;
    QString path;
    QString destPath; // renames only
    int location = eventLocationSource;
    bool operator==(const readItemSourceEventCall&) const = default;
};

// One opened location of a document: a folder (or the folder of one image), an archive, a PDF, an
// FTP location, or a file nested in another source. Its pages are ReadItems in display order.
// Shared across threads by shared_ptr; the page list and the other mutable fields change under the
// source's lock, which is never held while calling out.
class readItemSource : public accessSandBoxItem,
                       public readItemSourceInterface,
                       public ReadItemDelegate,
                       public tavoArchiverDelegate,
                       public sortableRecord,
                       public platform::Lockable,
                       public std::enable_shared_from_this<readItemSource> {
public:
    // complete, success (1 made, 0 nothing or failed, -1 FTP download failed), address-box text,
    // progress style (-1 unchanged, 0 indeterminate, 1 determinate), progress value (-1 none),
    // nested file or null, aborted, and a stop flag the receiver may set.
    using completionHandler = std::function<void(bool complete, qint8 success, const QString& text, int style,
        double value, const readItemInnerFile* innerFile, bool aborted, bool* stop)>;

    // A local path chosen by the user; null for an empty path or without a viewer.
    static std::shared_ptr<readItemSource> initWithPath(const QString& path, documentViewerInterface* viewer);
    // A local file nested in enclosingSource (a written archive entry, a PDF inside a folder).
    static std::shared_ptr<readItemSource> initWithInnerFile(
        const QString& path, const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer);
    // An FTP entry (document/readItemSourceFtp.cpp): a folder (kind 5), an archive or PDF (kind 6),
    // or another file, which opens its folder with the file as keyPath (kind 5).
    static std::shared_ptr<readItemSource> initWithFtpItem(
        const std::shared_ptr<FileListItem>& item, documentViewerInterface* viewer);
    // An archive or PDF on the server of enclosingSource, found by its listing (kind 6).
    static std::shared_ptr<readItemSource> initWithInnerFtpPath(const QString& path, quint64 size,
        const QDateTime& date, const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer);

    ~readItemSource() override;
    readItemSource(const readItemSource&) = delete;
    readItemSource& operator=(const readItemSource&) = delete;

    // ---- opening ----
    // Keeps the handler and opens the source; every opening ends with exactly one final call.
    void makeReadSourceWithCompletionHanlder(completionHandler handler);
    void makeReadSource();
    // YES also stops the listing at its next check.
    void setAbort(bool abort);
    bool abort() const { return m_abort.load(); }
    bool isProgressMaking() const { return m_isProgressMaking.load(); }
    void completeMakeReadSource(const QList<std::shared_ptr<ReadItem>>& pages, qint8 success);
    void updateAddressBarAndProgressBarWithPercent(double percent, const QString& message);

    // ---- progress to the handler ----
    // Each forwards to checkCompletionHandlerWithAddressBox(text, style, value, innerFile).
    void checkCompletionHandlerWhileEnumeration();
    void checkCompletionHandlerWithAddressBox(const QString& text);
    void checkCompletionHandlerWithInnerFileDict(const readItemInnerFile& innerFile);
    void checkCompletionHandlerWithProgressBarStyle(int style);
    void checkCompletionHandlerWithAddressBox(
        const QString& text, int style, double value, const readItemInnerFile* innerFile);

    // ---- listing ----
    void makeReadSourceInFolder(const QString& path);
    void makeReadSourceInPdf(const QString& path);
    void doMakeReadSourceInFolder(const QString& path);
    void doMakeReadSourceInPdf(const QString& path);
    // The archive kinds' listing through the archive reader of the source's kind.
    void makeArchiveListing();
    bool setPdfDocumentFromPath(const QString& path);
    // Whether the listing would keep path (images only when opened through one image).
    bool canAddItemAtPath(const QString& path) const;
    // The entries under path, hidden ones skipped at every level; empty unless path is a folder and
    // sub-folders are opened.
    QStringList getEnumeratorUnderPath(const QString& path) const;

    // ---- ReadItemDelegate ----
    bool makeDataFromPdfItem(ReadItem* item, int makeType) override;
    // Renders page 1 ahead at the picture size the page view draws it at, when that is foreseeable.
    static void renderFirstPageAhead(const ReadItem& item, pdfPageRef& page);
    // Renders page as the page view, fitting pages through draw, will ask for it.
    static void renderPageAheadFor(pdfPageRef& page, const pageDrawBox& draw);
    bool makeDataFromArchiveItem(ReadItem* item, int makeType) override;
    bool readArchiveItemStart(
        ReadItem* item, qint64 chunkBytes, const std::function<bool(const char* data, qint64 length)>& sink) override;
    bool readsArchiveItemsInOrder() const override;
    QSizeF pdfItemCropBoxSize(ReadItem* item) override;

    // ---- archive branch (document/archives/readItemSourceArchive.cpp) ----
    void doMakeReadSourceInArchive(const QString& path);
    void addReadItem(const std::shared_ptr<ReadItem>& item) override;
    // A nested archive or PDF entry: streamed into a fresh temporary sub-folder, then reported as
    // an inner file.
    void saveTempDataFile(const archiveEntryStreamer& data, qint64 declaredSize, const QString& savePath) override;
    void completeMakeArchiverWithSuccess(bool success) override;
    void showPasswordAlertOfArchiver(tavoDefaultARCArchiver* archiver, const archiverPasswordHandler& handler) override;
    void archiverFailedWithReason(const QString& reason) override;
    // NO when a password was asked for and the first page cannot be read with the one given.
    bool canExtractArchiverWithPassword() const;
    bool passwordWasCancelled() const;
    bool makeDataFromArchiveItem(const std::shared_ptr<ReadItem>& item, int makeType);
    // Why the archive could not be opened; null when nothing was said.
    QString failureReason() const;
    // The temporary sub-folders this source wrote nested entries into.
    QStringList nestedTemporaryFolders() const;

    // ---- page lookups and removals ----
    qint64 numberOfItems() const override;
    qint64 lastIndex() const;
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override;
    qint64 indexOfItem(const ReadItem* item) const;
    std::shared_ptr<ReadItem> itemOfPath(const QString& path) const;
    qint64 indexOfPath(const QString& path) const;
    std::shared_ptr<ReadItem> itemHasImageUID(const QString& imageUID) const;
    bool removeItemOfPath(const QString& path);
    QList<std::shared_ptr<ReadItem>> readSource() const;
    void reorderFiles();

    // ---- properties ----
    QString fullPath() const override;
    void setFullPath(const QString& path);
    QString normalizedFullPath() const;
    QString title() const override;
    void setTitle(const QString& title);
    QString rates() const override;
    void setRates(const QString& rates);
    QDateTime modificationDate() const override;
    void setModificationDate(const QDateTime& date);
    qint64 fileSize() const override;
    void setFileSize(qint64 size);
    QString category() const override;
    QString writer() const override;
    QString keyPath() const;
    QString temporaryPath() const;
    void setTemporaryPath(const QString& path);
    bool isFolder() const override { return m_isFolder; }
    int type() const override { return m_type; }
    bool isOnline() const override { return m_type == readItemSourceFtpFolder || m_type == readItemSourceFtpArchive; }
    std::shared_ptr<readItemSource> enclosingReadSource() const { return m_enclosingSource; }
    // The outermost enclosing source; null for a top-level source.
    std::shared_ptr<readItemSource> originalEnclosingReadSource() const;
    std::shared_ptr<readItemSourceInterface> enclosingSource() const override { return m_enclosingSource; }
    std::shared_ptr<readItemSourceInterface> originalEnclosingSource() const override
    {
        return originalEnclosingReadSource();
    }
    // Sources from this one out to the outermost (1 for a top-level source).
    int enclosingDepth() const;
    QString keyTitle() const override;
    QString normalizedKeyTitle() const;
    int networkType() const { return m_networkType; }
    int sourceNetworkType() const override;
    QUrl sourceVolumeURL() const override;
    qint64 sortOrder() const override { return m_sortOrder.load(); }
    void setSortOrder(qint64 order) { m_sortOrder.store(order); }
    std::weak_ptr<readItemSourceDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<readItemSourceDelegate>& delegate);
    bool openSubFolders() const { return m_openSubFolders; }
    std::shared_ptr<pdfDocumentRef> pdfDocument() const;
    QString getAddressBoxTitleOfItem(const ReadItem* item) const;
    void setupCategoryAndWriter();
    void setupVolumeURLWithPath(const QString& path);
    // Stops and drops the archive reader.
    void removeArchiver();

    // ---- access and teardown ----
    bool startAccess();
    QString getCanAccessEnclosingPath() const;
    void prepareRemove();
    // The device of the source's parent folder when it was opened; -1 when unknown.
    qint64 parentDeviceAtOpening() const { return m_parentDevice; }

    // ---- file presenter (readItemSourcePresenter.cpp) ----
    // (Re)registers: ends the presenter, opens access when none is held, then registers.
    void setFilePresetner();
    // Registers unless already registered, the source lies in the temporary folder, or it is
    // (or lies in) an FTP source.
    void addFilePresenter();
    void doAddFilePresenter();
    void removeFilePresenter();
    bool isPresent() const { return m_isPresent.load(); }
    // The folder the presenter watches; empty while none.
    QString presentedPath() const;
    // Callbacks of the presenter (its queue): decide, then call the delegate on the main thread.
    void presentedSubitemDidMove(const QString& oldPath, const QString& newPath);
    void presentedSubitemDidChange(const QString& path);
    void presentedSubitemDidAppear(const QString& path);
    void presentedItemDidMove(const QString& newFolderPath);
    void presentedItemNeedsRescan();
    // Location 0 or 1 of a path, and whether a path lies inside the source.
    int detectLocationAtPath(const QString& path) const;
    bool containsPath(const QString& path) const;
    // The decisions, pure.
    static bool containsPath(const QString& path, const readItemSourceEventFacts& facts);
    static int detectLocationAtPath(const QString& path, const readItemSourceEventFacts& facts);
    static std::optional<readItemSourceEventCall> decideSubitemMove(
        const QString& oldPath, const QString& newPath, const readItemSourceEventFacts& facts);
    static std::optional<readItemSourceEventCall> decideSubitemChange(
        const QString& path, const readItemSourceEventFacts& facts);
    static std::optional<readItemSourceEventCall> decideSubitemAppear(
        const QString& path, const readItemSourceEventFacts& facts);
    // The facts of this source, asking the file system and the delegate.
    readItemSourceEventFacts eventFacts() const;
    // The book's path as the reports know it: ahead of fullPath() while a move is on its way.
    QString reportedFullPath() const;
    void noteReportedMove(const QString& newPath);
    // path with a leading oldPrefix (whole components) replaced by newPrefix; path itself otherwise.
    static QString replacingPathPrefix(const QString& path, const QString& oldPrefix, const QString& newPrefix);
    // A folder source's pages changed their paths (a rename): lookups index them again.
    void pagePathsChanged();

    // ---- bookmarks (readItemSourceBookmarks.cpp) ----
    // Records {"normalizedKeyTitle", "description" when given}, in localised standard order of the key.
    QVariantList bookmarkedItems() const override;
    // Keeps the records and, when there are any, marks their pages (updateBookmark).
    void setBookmarkedItems(const QVariantList& items);
    // Positions of the bookmarked pages in this source; absent while no page is bookmarked.
    std::optional<platform::IndexSet> bookmarkedIndexes() const;
    // The record's position once sorted; readItemNotFound for a page not in this source. A page
    // already recorded answers its record's position and adds nothing.
    qint64 addBookmarkItem(const std::shared_ptr<ReadItem>& item, const QString& description) override;
    qint64 removeBookmarkItem(const std::shared_ptr<ReadItem>& item) override;
    // Drops records without a page and marks the pages of the others; the positions dropped.
    std::optional<platform::IndexSet> renewBookmarkedItems();
    void renewBookmarkedIndexes();
    void updateBookmark();
    // Rewrites the keys that lie under oldPath (whole components) to lie under newPath.
    void renameBookmarkedItemsFromOldPath(const QString& oldPath, const QString& newPath);
    // Removes the given pages in one pass; the number removed.
    qint64 removeItems(const QList<std::shared_ptr<ReadItem>>& items);

    // ---- FTP kinds (document/readItemSourceFtp.cpp) ----
    std::shared_ptr<ftpServer> sourceFtpServer() const override;
    void setSourceFtpServer(const std::shared_ptr<ftpServer>& server);
    // The viewer's FTP client, taken when the source was made; null when it is gone.
    std::shared_ptr<ftpManager> ftpClient() const;
    // The concurrent queue that listings and downloads are handed to; made on first use.
    std::shared_ptr<platform::DispatchQueue> workingQueue();
    void initializeWorkingQueue();
    void makeFtpFolderReadSourceInServer(const std::shared_ptr<ftpServer>& server);
    void makeFtpArchiveReadSourceInServer(const std::shared_ptr<ftpServer>& server);
    void makeReadSourceFromFtpLists(const ftpListingResult& lists);
    // Cancels the pending listing or download, whose result is then dropped.
    void cancelFtpRequest();
    // The pending FTP request; null when none.
    std::shared_ptr<requestFtp> request() const;
    // A download stops when it runs this far past the size the listing gave.
    static constexpr qint64 downloadOverrunBytes = qint64(64) * 1024 * 1024;

    // ---- slow-network copy (document/readItemSourceNetworkCopy.cpp) ----
    // Whether opening copies the source into the temporary folder first.
    bool shouldMakeSlowNetworkCopy() const;
    void makeSlowNetworkCopy();
    // The free bytes of the volume holding a path; tests replace it (null restores the system's).
    using availableSpaceQuery = std::function<qint64(const QString& path)>;
    static void setAvailableSpaceQuery(availableSpaceQuery query);
    static qint64 availableSpaceAtPath(const QString& path);
    // Why a download or copy was refused before it started.
    static QString notEnoughSpaceForDownloadReason();
    static QString notEnoughSpaceForCopyReason();

    // Caps of outside input: pages of one PDF document.
    static constexpr int maxPdfPageCount = 100000;

private:
    readItemSource() = default;
    void adoptViewer(documentViewerInterface* viewer);
    void readFileFacts();
    std::shared_ptr<ReadItem> preparePage(const std::shared_ptr<ReadItem>& page);
    // Under the lock: rebuilds the path and position indexes when a change made them stale.
    void ensurePageIndexLocked() const;
    void postDecision(const std::optional<readItemSourceEventCall>& call);
    void noteParentDevice();
    void adoptEnclosingSource(const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer);
    void setFailureReason(const QString& reason);
    // Keeps relay and the request it made as the pending ones; false when the opening was stopped
    // meanwhile (the request is then cancelled).
    bool adoptFtpRequest(const std::shared_ptr<ftpRequestRelay>& relay, const std::shared_ptr<requestFtp>& request);
    // Lets the pending request go when relay is still its relay; false for a stale report.
    bool releaseFtpRequest(const ftpRequestRelay* relay);
    void didFinishFtpDownload(const ftpRequestRelay* relay, const QString& address, bool success);
    void didProgressFtpDownload(const ftpRequestRelay* relay, quint64 bytes, const QString& message);
    // Ends a failed download: the partial folder goes, and the opening completes with success.
    void failFtpDownload(qint8 success, const QString& reason);
    // The copy itself, on the working queue.
    void copyNetworkSourceToTemporaryFolder();

    // Set by the initialisers, read-only afterwards.
    QPointer<QObject> m_viewerObject;
    documentViewerInterface* m_viewer = nullptr;
    std::shared_ptr<viewerItemSettings> m_itemSettings;
    std::weak_ptr<ftpManager> m_ftpClient;
    bool m_makeCacheFileForSlowNetwork = false;
    std::shared_ptr<readItemSource> m_enclosingSource;
    int m_type = readItemSourceUnreadable;
    bool m_isFolder = false;
    bool m_openSubFolders = true;
    int m_networkType = -1;

    // Guarded by the source's lock.
    QString m_fullPath;
    // Where the presenter last saw the book go, while the main thread has not yet applied the
    // move: later reports name paths under it and are decided against it. Empty when caught up.
    QString m_reportedFullPath;
    QString m_keyPath;
    QString m_title;
    QString m_rates;
    QDateTime m_modificationDate;
    QString m_category;
    QString m_writer;
    qint64 m_fileSize = 0;
    QString m_temporaryPath;
    QUrl m_volumeURL;
    QList<std::shared_ptr<ReadItem>> m_readSource;
    std::shared_ptr<pdfDocumentRef> m_pdfDocument;
    completionHandler m_completionHandler;
    std::shared_ptr<readItemArchiver> m_archiver;
    QString m_failureReason;
    QStringList m_nestedTemporaryFolders;
    std::weak_ptr<readItemSourceDelegate> m_delegate;
    std::optional<QVariantList> m_bookmarkedItems; // absent: no records
    std::optional<platform::IndexSet> m_bookmarkedIndexes;
    // Page lookups by normalised key and by page; rebuilt after a change that is not an append.
    mutable QHash<QString, ReadItem*> m_pageByKey;
    mutable QHash<const ReadItem*, qsizetype> m_pagePosition;
    mutable bool m_pageIndexValid = false;
    std::shared_ptr<platform::FilePresenter> m_presenter;
    std::shared_ptr<platform::DispatchQueue> m_presenterQueue;
    qint64 m_parentDevice = -1;
    std::atomic<bool> m_isPresent { false };
    std::shared_ptr<ftpServer> m_sourceFtpServer;
    std::weak_ptr<requestFtp> m_request;
    std::shared_ptr<ftpRequestRelay> m_requestRelay;
    std::shared_ptr<platform::DispatchQueue> m_workingQueue;
    quint64 m_nextSpaceCheck = 0;
    // The whole percentage last shown for a download: the viewer hears only when it changes.
    int m_reportedDownloadPercent = -1;

    std::atomic<bool> m_abort { false };
    std::atomic<bool> m_firstPageRenderedAhead { false };
    std::atomic<bool> m_isProgressMaking { false };
    std::atomic<bool> m_hasAccess { false };
    std::atomic<qint64> m_sortOrder { 0 };
    std::atomic<bool> m_canExtractWithPassword { true };
    std::atomic<bool> m_passwordWasCancelled { false };
    // The thread listing the archive: a stop asked from it must not wait for itself.
    std::atomic<std::thread::id> m_archiveListingThread {};
};
