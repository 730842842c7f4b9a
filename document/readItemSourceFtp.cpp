// The FTP kinds of a read source: an FTP folder (kind 5), listed by the viewer's FTP client, and an
// archive or PDF on a server (kind 6), downloaded into a private temporary folder and opened from
// there as a nested source.
#include "document/readItemSource.h"

#include "access/CanAccessAtSourcePaths.h"
#include "document/ReadItem.h"
#include "document/archives/nestedEntryWriter.h"
#include "document/documentViewerInterface.h"
#include "document/ftpRequestRelay.h"
#include "ftp/ftpConstants.h"
#include "ftp/ftpManager.h"
#include "ftp/ftpServer.h"
#include "ftp/requestFtp.h"
#include "ftp/requestFtpDownload.h"
#include "ftp/requestFtpList.h"
#include "items/FileListItem.h"
#include "kindra.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/TempFolder.h"
#include "textController.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <mutex>

#include <sys/stat.h>

namespace {

// Listing entries of this type are folders: never pages, never nested books.
constexpr int ftpFolderEntryType = 4;

// Sizes from this up are not real sizes (the file-information cache answers its largest number
// for "not known").
constexpr qint64 maxListedFileSize = qint64(1) << 60;

// Free space is looked at again after this many downloaded bytes, not at every piece.
constexpr quint64 spaceCheckInterval = quint64(8) * 1024 * 1024;

// Trailing slashes are ignored: "/a/b//" gives "b". A path without a slash comes back whole, and
// "/" alone gives an empty string.
QString ftpSourceLastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

// Carries the login, port, passive mode and encoding of the model over to another address. Without
// a model the answer is null, and an opening with a null server ends at once without a request.
std::shared_ptr<ftpServer> serverLike(const std::shared_ptr<ftpServer>& model, const QString& address)
{
    if (!model)
        return nullptr;
    return ftpServer::setFtpAddress(
        address, model->idString(), model->passwordString(), model->port(), model->isPassiveMode(), model->encoding());
}

// Guards the one query shared by all sources. A function-local static is built on first use, and
// the language makes that safe across threads.
std::mutex& spaceQueryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to shared state, so callers hold spaceQueryMutex() for as long as they use
// it.
readItemSource::availableSpaceQuery& spaceQuery()
{
    static readItemSource::availableSpaceQuery query;
    return query;
}

} // namespace

// ---- initialisers ----

std::shared_ptr<readItemSource> readItemSource::initWithFtpItem(
    const std::shared_ptr<FileListItem>& item, documentViewerInterface* viewer)
{
    if (!item || !viewer)
        return nullptr;
    const QString itemPath = item->fullPath();
    if (itemPath.isEmpty())
        return nullptr;
    std::shared_ptr<readItemSource> source(new readItemSource());
    source->adoptViewer(viewer);
    QString full = itemPath;
    // An address ending in "/" names a folder whatever the item was told.
    if (item->isFolder() || itemPath.endsWith(QLatin1Char('/'))) {
        // The type and the address are decided together in these branches: a folder and a book
        // keep their own path, any other file is replaced by its folder.
        source->m_type = readItemSourceFtpFolder;
        source->m_isFolder = true;
    } else if (kindra::isArchiveOrPDF(itemPath) || kindra::isPDF(itemPath)) {
        // A server file is judged by its extension: its bytes are not here yet.
        source->m_type = readItemSourceFtpArchive;
        // The browser's listing registered the size; an unknown one stays 0 (no percentage).
        const qint64 listed = item->fileSize();
        // Both ends are excluded: 700 stays 700, while -1 and exactly 2^60 become 0. A 0 later
        // means that neither a percentage nor the overrun limit applies.
        source->m_fileSize = listed > 0 && listed < maxListedFileSize ? listed : 0;
        source->m_isFolder = false;
    } else {
        // Any other file, such as an image, is opened through the folder it lies in. The key path
        // remembers which file was asked for, and its being set also makes the listing skip nested
        // books.
        source->m_type = readItemSourceFtpFolder;
        full = textController::enclosingPathOfFtpPath(itemPath);
        source->m_keyPath = itemPath;
        source->m_isFolder = true;
    }
    source->m_fullPath = full;
    // Uses the address settled above, not the item's own, so for a single file the server record
    // points at the folder to be listed.
    source->m_sourceFtpServer = ftpServer::setFtpAddress(
        full, item->idString(), item->passwordString(), item->portNumber(), item->passiveMode(), item->encoding());
    source->setupCategoryAndWriter();
    source->m_title = ftpSourceLastComponent(full);
    source->m_modificationDate = item->modificationDate();
    source->m_networkType = 2;
    return source;
}

std::shared_ptr<readItemSource> readItemSource::initWithInnerFtpPath(const QString& path, quint64 size,
    const QDateTime& date, const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer)
{
    if (path.isEmpty() || !viewer || !enclosingSource)
        return nullptr;
    std::shared_ptr<readItemSource> source(new readItemSource());
    source->adoptEnclosingSource(enclosingSource, viewer);
    source->m_type = readItemSourceFtpArchive;
    // Compared as unsigned before the cast: a size of 2^63 or more would turn negative as a
    // qint64, but here it counts as unknown and becomes 0.
    source->m_fileSize = size < quint64(maxListedFileSize) ? qint64(size) : 0;
    source->m_modificationDate = date;
    source->m_fullPath = path;
    // The entry brings no login of its own, so the enclosing source's is used with the entry's
    // path as address.
    source->m_sourceFtpServer = serverLike(enclosingSource->sourceFtpServer(), path);
    source->m_isFolder = false;
    source->setupCategoryAndWriter();
    source->m_title = ftpSourceLastComponent(path);
    source->m_networkType = 2;
    return source;
}

// ---- record ----

std::shared_ptr<ftpServer> readItemSource::sourceFtpServer() const
{
    return platform::synchronized(this, [&] { return m_sourceFtpServer; });
}

void readItemSource::setSourceFtpServer(const std::shared_ptr<ftpServer>& server)
{
    platform::synchronized(this, [&] {
        if (m_sourceFtpServer != server)
            m_sourceFtpServer = server;
    });
}

// The source does not keep the client alive. The answer is null once the client is gone, so
// callers test it before each use.
std::shared_ptr<ftpManager> readItemSource::ftpClient() const
{
    return m_ftpClient.lock();
}

void readItemSource::initializeWorkingQueue()
{
    platform::synchronized(this, [&] {
        if (!m_workingQueue)
            m_workingQueue = platform::DispatchQueue::create(QStringLiteral("rupek.tavrin2.readItemSource.com"), true);
    });
}

// Creates the queue on first use, so callers need not call initializeWorkingQueue first; later
// calls get the same queue.
std::shared_ptr<platform::DispatchQueue> readItemSource::workingQueue()
{
    initializeWorkingQueue();
    return platform::synchronized(this, [&] { return m_workingQueue; });
}

void readItemSource::setFailureReason(const QString& reason)
{
    platform::synchronized(this, [&] { m_failureReason = reason; });
}

// Only a weak reference is held, so this is null after the request was released and also once
// nobody else owns it.
std::shared_ptr<requestFtp> readItemSource::request() const
{
    return platform::synchronized(this, [&] { return m_request.lock(); });
}

// ---- pending request ----

bool readItemSource::adoptFtpRequest(
    const std::shared_ptr<ftpRequestRelay>& relay, const std::shared_ptr<requestFtp>& request)
{
    // The relay tells whether this is still the current opening. The request may already have been
    // answered or cancelled by the time it arrives here; the relay is then no longer the stored
    // one, and the late request must not be recorded.
    const bool kept = platform::synchronized(this, [&] {
        if (m_requestRelay != relay)
            return false;
        m_request = request;
        return true;
    });
    if (kept && m_abort.load()) {
        // Stopped between the check and the request: setAbort found nothing to cancel.
        cancelFtpRequest();
        return false;
    }
    return kept;
}

// Decides who may end the opening. The first caller with the current relay gets true and clears
// the pair; a later one, or one with an old relay, gets false and must do nothing. This is what
// keeps an answer, a drop and a cancel from each completing the same opening.
bool readItemSource::releaseFtpRequest(const ftpRequestRelay* relay)
{
    return platform::synchronized(this, [&] {
        if (!relay || m_requestRelay.get() != relay)
            return false;
        m_requestRelay.reset();
        m_request.reset();
        return true;
    });
}

void readItemSource::cancelFtpRequest()
{
    // The request and the relay are taken out in one locked step, and the client is called
    // afterwards without the lock. Handlers that fire during the cancel find their relay no longer
    // current and return.
    std::shared_ptr<requestFtp> pending;
    const bool hadRelay = platform::synchronized(this, [&] {
        pending = m_request.lock();
        // Remembered apart from the request: the relay is stored before the request is made, so an
        // opening can be pending with no request yet, and it still has to be completed.
        const bool had = m_requestRelay != nullptr;
        m_requestRelay.reset();
        m_request.reset();
        return had;
    });
    if (pending) {
        if (std::shared_ptr<ftpManager> client = ftpClient())
            client->cancelRequestQueue(pending);
    }
    // The cancelled request's result is stale now, so the opening ends here, once.
    if (hadRelay && isOnline()) {
        if (m_type == readItemSourceFtpArchive) {
            // Only a folder inside the temporary root is deleted, so a path pointing elsewhere is
            // left alone.
            const QString folder = temporaryPath();
            if (!folder.isEmpty() && platform::TempFolder::isInsideRoot(folder))
                platform::TempFolder::remove(folder);
        }
        completeMakeReadSource({}, 0);
    }
}

// ---- FTP folder ----

void readItemSource::makeFtpFolderReadSourceInServer(const std::shared_ptr<ftpServer>& server)
{
    m_isProgressMaking.store(true);
    if (!server || server->address().isEmpty()) {
        completeMakeReadSource({}, 0);
        return;
    }
    // The source stores the relay and the relay stores these handlers; a strong pointer captured
    // in them would close a circle and keep the source alive.
    std::weak_ptr<readItemSource> weakSelf = weak_from_this();
    auto relay = std::make_shared<ftpRequestRelay>(ftpRequestRelay::handlers {
        .listing =
            [weakSelf](const ftpRequestRelay* relay, const ftpListingResult& lists) {
                std::shared_ptr<readItemSource> self = weakSelf.lock();
                // A false release means the listing belongs to an opening that has already ended,
                // so its result is thrown away.
                if (!self || !self->releaseFtpRequest(relay))
                    return;
                // Pages are made off the main thread.
                self->workingQueue()->async([self, lists] { self->makeReadSourceFromFtpLists(lists); });
            },
        .progress = {},
        .data = {},
        .file = {},
        .dropped =
            [weakSelf](const ftpRequestRelay* relay) {
                std::shared_ptr<readItemSource> self = weakSelf.lock();
                if (self && self->releaseFtpRequest(relay))
                    self->completeMakeReadSource({}, 0);
            },
    });
    // Stored before the request is posted: the handlers and adoptFtpRequest compare against this
    // relay, and an answer arriving earlier would be taken for a stale one.
    platform::synchronized(this, [&] { m_requestRelay = relay; });
    const int action = m_openSubFolders ? ftpActionListRecursive : ftpActionListFull;
    // Requests start on the main thread, where the client runs them and reports.
    platform::postToMainThread([weakSelf, relay, server, action] {
        std::shared_ptr<readItemSource> self = weakSelf.lock();
        if (!self || self->m_abort.load())
            return;
        std::shared_ptr<ftpManager> client = self->ftpClient();
        std::shared_ptr<requestFtpList> listing
            = client ? client->addFtpListWithServer(server, action, relay) : nullptr;
        // With no client or no request nobody will call the relay, so the opening is completed
        // from here, provided a cancel has not done so already.
        if (!listing) {
            if (self->releaseFtpRequest(relay.get()))
                self->completeMakeReadSource({}, 0);
            return;
        }
        self->adoptFtpRequest(relay, listing);
    });
}

// Walks the listing once, publishing image pages as they are made and handing nested books on one
// by one. The final code is 1 when at least one page was made and 0 otherwise; nested books do not
// count towards it.
void readItemSource::makeReadSourceFromFtpLists(const ftpListingResult& lists)
{
    // No listing at all is a failed request. An empty listing is not caught here, but runs through
    // the loop and ends with the same 0.
    if (!lists) {
        completeMakeReadSource({}, 0);
        return;
    }
    const std::shared_ptr<ftpServer> server = sourceFtpServer();
    const QString base = server ? server->addressByPercentDecoding() : QString();
    // A key path is set when one particular file was asked for; its folder is then read for images
    // alone.
    const bool onlyImages = !keyPath().isEmpty();
    QList<std::shared_ptr<ReadItem>> pages;
    for (const QVariantMap& entry : *lists) {
        if (m_abort.load())
            break;
        if (entry.value(tavoFtpFileType).toInt() == ftpFolderEntryType)
            continue;
        // A merged listing names entries below the folder by relative paths ("s/b"); the library
        // has already dropped ".", ".." and names carrying NUL.
        const QString name = entry.value(tavoFtpFileName).toString();
        if (name.isEmpty() || base.isEmpty())
            continue;
        const QString path = textController::addPathComponentWithHeader(base, name);
        if (kindra::isImage(name)) {
            std::shared_ptr<ReadItem> page = ReadItem::initWithFtpItem(entry, path, server, nullptr);
            if (!page)
                continue;
            preparePage(page);
            page->setFtpContext(m_ftpClient, workingQueue());
            pages.append(page);
            // The page joins the shared list at once, so readers see the list grow during the
            // loop. The index is marked stale under the same lock, or a bookmark lookup could use
            // positions that lack this page.
            platform::synchronized(this, [&] {
                m_readSource.append(page);
                m_pageIndexValid = false;
            });
            checkCompletionHandlerWithAddressBox(page->title());
        } else if (!onlyImages && (kindra::isArchiveOrPDF(name) || kindra::isPDF(name))) {
            readItemInnerFile inner;
            inner.category = innerFileFtp;
            inner.path = path;
            inner.enclosingSource = shared_from_this();
            const qint64 size = entry.value(tavoFtpFileSize).toLongLong();
            // Clamped before the cast: -1 would otherwise become 18446744073709551615 bytes.
            inner.size = quint64(std::max<qint64>(size, 0));
            inner.date = entry.value(tavoFtpFileModDate).toDateTime();
            // An entry without a usable date gets the start of 1970 in UTC, so the inner file
            // carries a valid date in either case.
            if (!inner.date.isValid())
                inner.date = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            checkCompletionHandlerWithInnerFileDict(inner);
        }
    }
    if (m_abort.load()) {
        // Pages published before the stop are taken back, so a stopped opening leaves no partial
        // list behind, and the index is invalidated with them.
        platform::synchronized(this, [&] {
            m_readSource.clear();
            m_pageIndexValid = false;
        });
        completeMakeReadSource({}, 0);
        return;
    }
    completeMakeReadSource(pages, pages.isEmpty() ? 0 : 1);
}

// ---- FTP archive ----

void readItemSource::makeFtpArchiveReadSourceInServer(const std::shared_ptr<ftpServer>& server)
{
    m_isProgressMaking.store(true);
    if (!server || server->address().isEmpty()) {
        completeMakeReadSource({}, 0);
        return;
    }
    // A fresh private folder per download: nothing a crash left behind or another process planted
    // can stand in for the book.
    const QString folder = platform::TempFolder::makeUniqueFolder();
    if (folder.isEmpty()) {
        completeMakeReadSource({}, 0);
        return;
    }
    // Set before the space check, because failFtpDownload finds the folder to delete through
    // temporaryPath().
    setTemporaryPath(folder);
    const qint64 listed = std::max<qint64>(fileSize(), 0);
    const qint64 available = availableSpaceAtPath(folder);
    // An unknown amount of free space does not block the download. A book of unknown size counts
    // as 0 here, so it needs just the margin, and the checks during the download cover the rest.
    if (available != CanAccessAtSourcePaths::unknownSize && available < listed + nestedEntryWriter::freeSpaceMargin) {
        failFtpDownload(0, notEnoughSpaceForDownloadReason());
        return;
    }
    // Both are reset for each download. The first look at free space comes at 8 MiB, and -1 equals
    // no real percentage, so even 0 percent is shown once.
    m_nextSpaceCheck = spaceCheckInterval;
    m_reportedDownloadPercent = -1;
    std::weak_ptr<readItemSource> weakSelf = weak_from_this();
    auto relay = std::make_shared<ftpRequestRelay>(ftpRequestRelay::handlers {
        .listing = {},
        .progress =
            [weakSelf](const ftpRequestRelay* relay, quint64 bytes, const QString& message) {
                if (std::shared_ptr<readItemSource> self = weakSelf.lock())
                    self->didProgressFtpDownload(relay, bytes, message);
            },
        .data = {},
        .file =
            [weakSelf](const ftpRequestRelay* relay, const QString& address, bool success) {
                if (std::shared_ptr<readItemSource> self = weakSelf.lock())
                    self->didFinishFtpDownload(relay, address, success);
            },
        .dropped =
            [weakSelf](const ftpRequestRelay* relay) {
                // The request went away without an answer. This counts as a network failure and
                // ends with -1, where local failures end with 0.
                std::shared_ptr<readItemSource> self = weakSelf.lock();
                if (self && self->releaseFtpRequest(relay))
                    self->failFtpDownload(-1, QString());
            },
    });
    platform::synchronized(this, [&] { m_requestRelay = relay; });
    platform::postToMainThread([weakSelf, relay, server, folder] {
        std::shared_ptr<readItemSource> self = weakSelf.lock();
        if (!self || self->m_abort.load())
            return;
        std::shared_ptr<ftpManager> client = self->ftpClient();
        std::shared_ptr<requestFtpDownload> download
            = client ? client->addFtpDownloadWithServer(server, false, folder, normalFileType, relay) : nullptr;
        if (!download) {
            // Nothing was asked of the network: a plain failure, not a network one.
            if (self->releaseFtpRequest(relay.get()))
                self->failFtpDownload(0, QString());
            return;
        }
        self->adoptFtpRequest(relay, download);
    });
}

// Handles one progress report in a fixed order: stale reports are dropped, then the overrun and
// free space limits are applied, and only then is the percentage shown. The limits come first
// because a book of unknown size leaves before the percentage.
void readItemSource::didProgressFtpDownload(const ftpRequestRelay* relay, quint64 bytes, const QString& message)
{
    // The relay is compared but not released, since the download goes on and later reports need
    // it.
    const bool current = platform::synchronized(this, [&] { return m_requestRelay.get() == relay; });
    // A report that carries no count must leave here, or its marker value would be measured
    // against the size limits as if it were bytes.
    if (!current || !m_isProgressMaking.load() || bytes == ftpNoByteCount)
        return;
    const qint64 listed = std::max<qint64>(fileSize(), 0);
    // The listing said how large the book is: a server that sends far more is not stopped by the
    // disk alone.
    if (listed > 0 && bytes > quint64(listed + downloadOverrunBytes)) {
        // Read before the release, which clears m_request; afterwards there would be nothing left
        // to cancel. Releasing before the cancel makes whatever the cancel reports stale, so the
        // failure below is the one ending.
        const std::shared_ptr<requestFtp> pending = request();
        if (releaseFtpRequest(relay)) {
            if (std::shared_ptr<ftpManager> client = ftpClient(); client && pending)
                client->cancelRequestQueue(pending);
            failFtpDownload(-1, QString());
        }
        return;
    }
    if (bytes >= m_nextSpaceCheck) {
        // Counted from the bytes just reported, not from a fixed grid: a report at 9 MiB puts the
        // next check at 17 MiB.
        m_nextSpaceCheck = bytes + spaceCheckInterval;
        const qint64 available = availableSpaceAtPath(temporaryPath());
        // Here the margin alone is required, without the bytes still to come, unlike the check
        // before the download.
        if (available != CanAccessAtSourcePaths::unknownSize && available < nestedEntryWriter::freeSpaceMargin) {
            const std::shared_ptr<requestFtp> pending = request();
            if (releaseFtpRequest(relay)) {
                if (std::shared_ptr<ftpManager> client = ftpClient(); client && pending)
                    client->cancelRequestQueue(pending);
                failFtpDownload(0, notEnoughSpaceForDownloadReason());
            }
            return;
        }
    }
    // Only a positive listed size gives a percentage.
    if (listed <= 0)
        return;
    // 1000 of 3000 bytes gives 33. The cap is needed because a server may send somewhat more than
    // it listed: 3100 of 3000 would round to 103 and is shown as 100.
    const float percent = std::min(std::round(float(double(bytes) / double(listed) * 100.0)), 100.0f);
    // The server sends pieces of a few KiB; the address box and the bar change a hundred times at
    // most, so a piece that leaves the shown percentage as it was wakes nobody.
    if (message.isEmpty() && int(percent) == m_reportedDownloadPercent)
        return;
    // Kept as a whole number to match the comparison above. A report with a message passes that
    // test even when the percentage is unchanged, so its text is not lost.
    m_reportedDownloadPercent = int(percent);
    updateAddressBarAndProgressBarWithPercent(percent, message);
}

// Checks the file that has arrived and passes it on as a nested local book. The folder stays in
// place on success, because the nested source reads from it.
void readItemSource::didFinishFtpDownload(const ftpRequestRelay* relay, const QString& address, bool success)
{
    if (!releaseFtpRequest(relay))
        return;
    if (!success) {
        failFtpDownload(-1, QString());
        return;
    }
    // The server's name becomes a local one: it must name a regular file directly inside the
    // download folder, not a link and nothing further away.
    const QString folder = temporaryPath();
    const QString name = ftpSourceLastComponent(address);
    // A name of ".." would lead out of the folder, and a NUL would cut short the C string given to
    // lstat, so that another path would be tested than the one opened later.
    bool usable = !folder.isEmpty() && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
    const QString nested = folder + QLatin1Char('/') + name;
    struct stat info { };
    // lstat describes a link itself instead of its target, so a symbolic link fails the
    // regular-file test. The call is made only for a name that passed the checks above, and info
    // is read only when the call succeeded.
    usable = usable && ::lstat(QFile::encodeName(nested).constData(), &info) == 0 && S_ISREG(info.st_mode);
    if (!usable) {
        failFtpDownload(0, QString());
        return;
    }
    // A strong pointer this time: the queued work must find the source alive, and the reference
    // ends with the block.
    std::shared_ptr<readItemSource> self = shared_from_this();
    workingQueue()->async([self, nested] {
        // Stopped after the last byte: the download goes with the opening.
        if (self->m_abort.load()) {
            self->failFtpDownload(0, QString());
            return;
        }
        readItemInnerFile inner;
        // The book is on disk now, so it is described by its local path, with this source as the
        // enclosing one.
        inner.category = innerFileLocal;
        inner.path = nested;
        inner.enclosingSource = self;
        self->checkCompletionHandlerWithAddressBox(QString(), 0, -1, &inner);
        // The code is 1 although the page list is empty: this source has no pages of its own, and
        // its result is the nested book reported just before.
        self->completeMakeReadSource({}, 1);
    });
}

// Common end of a failed download: records the reason, deletes the folder and completes with the
// given code, -1 for the network and 0 for anything else. It does not touch the relay, so callers
// release it first or call this before one is stored.
void readItemSource::failFtpDownload(qint8 success, const QString& reason)
{
    // An empty reason leaves one recorded earlier as it is.
    if (!reason.isEmpty())
        setFailureReason(reason);
    const QString folder = temporaryPath();
    if (!folder.isEmpty() && platform::TempFolder::isInsideRoot(folder))
        platform::TempFolder::remove(folder);
    // Cleared once the folder is gone, so that a later cancel does not try to delete it again.
    setTemporaryPath(QString());
    std::shared_ptr<readItemSource> self = shared_from_this();
    // Completion is queued instead of run in place, so callers on the main thread do not do it
    // there; the strong pointer keeps the source alive until then.
    workingQueue()->async([self, success] { self->completeMakeReadSource({}, success); });
}

// ---- free space ----

void readItemSource::setAvailableSpaceQuery(availableSpaceQuery query)
{
    std::lock_guard<std::mutex> guard(spaceQueryMutex());
    // Applies to all sources from the next check on. Setting an empty function brings back the
    // question to the volume itself.
    spaceQuery() = std::move(query);
}

qint64 readItemSource::availableSpaceAtPath(const QString& path)
{
    availableSpaceQuery query;
    {
        // The query is copied under the lock and called outside it, so a slow one does not block
        // other threads, and one that calls setAvailableSpaceQuery does not deadlock.
        std::lock_guard<std::mutex> guard(spaceQueryMutex());
        query = spaceQuery();
    }
    return query ? query(path) : CanAccessAtSourcePaths::avaliableSizeOfVolumeAtPath(path);
}

QString readItemSource::notEnoughSpaceForDownloadReason()
{
    // The context and the English text together are the key of the translation, so changing either
    // one loses the existing translations of this message.
    return QCoreApplication::translate("readItemSource", "Not enough disk space to download this book.");
}

QString readItemSource::notEnoughSpaceForCopyReason()
{
    return QCoreApplication::translate("readItemSource", "Not enough disk space to copy this book.");
}
