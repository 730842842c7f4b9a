/*
 * Lists the folders and readable files that lie beside an open item, in a local folder or on an
 * FTP server, and steps from one to the next. factsOfItemSource works out the folder, its key and
 * the server, and initWithItemSource stores them without listing anything. A making then runs by
 * one of two routes, a block on a working queue or an FTP request answered by callback, and both
 * publish through finishMakeFileList. Until then m_isProgressMake hides the entries from readers.
 * m_lock guards the entries and is taken again by nested calls on the same thread, so it must stay
 * recursive; m_abort ends a making early.
 */
#include "locations/enclosingFileListItem.h"

#include "access/UndoStringOfEffect.h"
#include "access/VolumeURL.h"
#include "document/readItemSourceInterface.h"
#include "ftp/ftpConstants.h"
#include "ftp/ftpManager.h"
#include "ftp/ftpServer.h"
#include "ftp/requestFtpList.h"
#include "items/FileListItem.h"
#include "items/listedFolderEntries.h"
#include "items/tavoSortDescriptor.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString workingQueueLabel = QStringLiteral("rupek.tavrin2.enclosingFileList.com");
constexpr int ftpFolderEntryType = 4;
// Used when neither the folder's URL nor the server record gives a port.
constexpr quint16 defaultFtpPort = 21;
// A server's listing is outside data: a folder of more rows than this is cut there.
constexpr qsizetype maxFtpEntries = 100000;

// Names come from the server: these never name an entry of the listed folder.
bool isUsableFtpName(const QString& name)
{
    // A slash, "." or ".." would make the joined path point somewhere other than a direct child of
    // the folder, so such names are refused before any path is built from them.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

QString ftpListKey(const ftpServer& server, const QString& folder)
{
    const QUrl url(folder);
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return textController::normalizeString(folder);
    // A port written in the URL wins over the record's, and the record's counts only when it is
    // above 0.
    const int port = url.port(server.port() > 0 ? server.port() : defaultFtpPort);
    QString user = server.idString();
    if (user.isEmpty())
        user = url.userName();
    if (user.isEmpty())
        user = QStringLiteral("anonymous");
    QString path = url.path();
    // The root folder "/" ends up as an empty path, so it gives the same key with or without its
    // slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Percent-encoding the user keeps its own "@", ":" or "/" apart from the separators of the
    // key: "a@b" is written "a%40b".
    return textController::normalizeString(QStringLiteral("ftp://") + QString::fromLatin1(QUrl::toPercentEncoding(user))
        + QLatin1Char('@') + host + QLatin1Char(':') + QString::number(port) + path);
}

// The orders that read an entry's size or pixel size from the file-information service.
bool orderReadsSizes(qint64 order)
{
    return order == sortOrderSize || order == sortOrderSizeReverse || order == sortOrderPixelSize
        || order == sortOrderPixelSizeReverse;
}

bool isAsciiText(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Follows links, so a link whose target is gone counts as absent. isDir is written only when the
// path exists; callers must give it a starting value.
bool existsAtPath(const QString& path, bool* isDir = nullptr)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (isDir)
        *isDir = S_ISDIR(st.st_mode);
    return true;
}

} // namespace

// ---- Sources

enclosingFileListItem::sourceFacts enclosingFileListItem::factsOfItemSource(const readItemSourceInterface& source)
{
    sourceFacts facts;
    // For a source that was opened from within another one, the outer source decides the place and
    // whether it is online, while the sort order still comes from the source itself.
    const std::shared_ptr<readItemSourceInterface> outer = source.originalEnclosingSource();
    const readItemSourceInterface& base = outer ? *outer : source;
    facts.isOnline = base.isOnline();
    facts.sortOrder = source.sortOrder();
    if (facts.isOnline) {
        facts.server = source.sourceFtpServer();
        // The source's own server record is preferred; the outer source's is the fallback. If
        // neither has an address, folder and key stay null and a making ends without entries.
        if (!facts.server)
            facts.server = base.sourceFtpServer();
        const QString address = facts.server ? facts.server->addressByPercentDecoding() : QString();
        if (!address.isEmpty()) {
            facts.folder = textController::enclosingPathOfFtpPath(address);
            facts.key = ftpListKey(*facts.server, facts.folder);
        }
    } else {
        const QString path = base.fullPath();
        if (!path.isEmpty()) {
            facts.folder = textController::deleteLastPathComponent(path);
            facts.key = textController::normalizeString(facts.folder);
        }
    }
    return facts;
}

// Returns the comparison key, not a path to open: for an FTP source it also holds the user and
// port. It matches normalizedFullPath of a list made from the same facts.
QString enclosingFileListItem::enclosingFolderPathFromItemSource(const readItemSourceInterface& source)
{
    return factsOfItemSource(source).key;
}

// The path under which a source is looked up among the entries. A source opened from within
// another has no entry of its own in the folder, so the outer one's path stands for it.
QString enclosingFileListItem::positionPathOfItemSource(const readItemSourceInterface& source)
{
    const std::shared_ptr<readItemSourceInterface> outer = source.originalEnclosingSource();
    return outer ? outer->fullPath() : source.fullPath();
}

// ---- Making

std::shared_ptr<enclosingFileListItem> enclosingFileListItem::initWithItemSource(
    const sourceFacts& facts, std::shared_ptr<ftpManager> ftpQueueManager)
{
    // The list must be owned by a shared_ptr from the start: the local making reaches it through
    // weak_from_this and the FTP request takes shared_from_this.
    std::shared_ptr<enclosingFileListItem> list(new enclosingFileListItem);
    list->m_fullPath = facts.folder;
    list->m_key = facts.key;
    list->m_isOnline = facts.isOnline;
    list->m_sourceFtpServer = facts.isOnline ? facts.server : nullptr;
    list->m_ftpQueueManager = std::move(ftpQueueManager);
    list->m_sortOrder = facts.sortOrder;
    return list;
}

enclosingFileListItem::~enclosingFileListItem()
{
    // The flag is a shared object that a running making also holds, so setting it here still
    // reaches that making after the list is gone.
    m_abort->store(true);
    if (m_presenter)
        m_presenter->stop();
}

// Starts a making whether or not one is running or entries exist; makeFileListItemsIfEmpty is the
// entry point that checks first. The lock is released before either route starts, since both take
// it themselves and the FTP client may call back.
void enclosingFileListItem::makeFileListItems()
{
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard lock(m_lock);
        m_isProgressMake = true;
        if (!m_isOnline) {
            if (!m_workingQueue)
                m_workingQueue = platform::DispatchQueue::create(workingQueueLabel, true);
            queue = m_workingQueue;
        }
    }
    if (m_isOnline) {
        makeFileListInNetwork();
        return;
    }
    std::weak_ptr<enclosingFileListItem> weak = weak_from_this();
    // Only a weak reference goes into the block, so a queued making does not keep a list alive
    // that nobody else uses.
    queue->async([weak] { makeFileListInLocal(weak); });
}

void enclosingFileListItem::makeFileListItemsIfEmpty()
{
    {
        std::lock_guard lock(m_lock);
        // A set abort flag also stops the start, so a list whose data was removed is not filled
        // again from here.
        if (m_isProgressMake || !m_items.isEmpty() || m_abort->load())
            return;
        // Marked here, under the lock, so two callers never start two makings.
        m_isProgressMake = true;
    }
    makeFileListItems();
}

void enclosingFileListItem::makeFileListInLocal(const std::weak_ptr<enclosingFileListItem>& weak)
{
    QString folder;
    std::shared_ptr<std::atomic<bool>> abort;
    bool registersSizes = false;
    {
        // The strong reference lasts only for this block. Everything the reading needs is copied
        // out under the lock, so the list can be destroyed while a slow folder is still being
        // read.
        const std::shared_ptr<enclosingFileListItem> self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_lock);
        self->m_items.clear();
        folder = self->m_fullPath;
        abort = self->m_abort;
        registersSizes = orderReadsSizes(self->m_sortOrder);
        // Remembered so that a later change to a size order can tell whether these entries suffice
        // or the folder must be listed again.
        self->m_madeWithSizes = registersSizes;
        if (folder.isEmpty() || abort->load()) {
            self->m_isProgressMake = false;
            return;
        }
    }
    // Read once: every entry lies on the folder's volume.
    const qint64 networkType = existsAtPath(folder) ? UndoStringOfEffect::getNetworkType(folder) : localNetworkType;
    // The folder's network type is stored before publishing because addItemAtPath gives it to
    // entries that appear later. If the list is gone by now, the result is dropped.
    const auto finish = [&weak, networkType](EntryList entries) {
        if (const std::shared_ptr<enclosingFileListItem> self = weak.lock()) {
            {
                std::lock_guard lock(self->m_lock);
                self->m_networkType = networkType;
            }
            self->finishMakeFileList(std::move(entries));
        }
    };
    if (!existsAtPath(folder)) {
        // A missing folder still has to finish with an empty list; returning without it would
        // leave m_isProgressMake set and block later makings through makeFileListItemsIfEmpty.
        finish({});
        return;
    }
    const bool readRates = listedFolderEntries::ratesTagsAreAttributes();
    const std::shared_ptr<VolumeURL::AliasResolver> resolver = VolumeURL::aliasResolver();
    // The system's resolver knows no aliases: no URL is made per entry to ask it.
    const bool checksAliases = resolver && resolver->knowsAliases();
    EntryList entries;
    // The making holds the list only weakly: a list that goes away ends it at the next entry.
    listedFolderEntries::read(
        folder, [&](itemSourceWalkEntry&& entry, const QString& name, int fd, const char* rawName) {
            Q_UNUSED(name);
            if (abort->load() || weak.expired())
                return false;
            // Returning true goes on with the next entry, false ends the whole reading; every skip
            // below therefore returns true.
            if (entry.path.isEmpty())
                return true;
            bool isDir = entry.isDir;
            if (!entry.known || entry.isLink) {
                // A link to a folder counts as a folder.
                struct stat st { };
                // Flag 0 makes fstatat follow the link, and the name is resolved against the open
                // folder. A broken link, or an entry deleted since it was listed, fails here and
                // is left out.
                if (::fstatat(fd, rawName, &st, 0) != 0)
                    return true;
                isDir = S_ISDIR(st.st_mode);
            }
            // Folders are kept whatever their names; only files must have a supported format.
            if (!isDir && !kindra::isComicsFormats(entry.path))
                return true;
            listedEntryFacts facts;
            // Nothing here shows sizes: only a size order needs them registered.
            facts.registersSize = registersSizes;
            // Size and date from the listing are passed on only for entries that are not links;
            // otherwise attributesRead is not set here.
            if (entry.hasAttributes && !entry.isLink) {
                facts.attributesRead = true;
                facts.size = entry.size;
                facts.modificationDate = QDateTime::fromMSecsSinceEpoch(entry.modificationMSecs, Qt::UTC);
            }
            // When the resolver knows no aliases the first test already answers, and isAlias is
            // not called. For links, folders or without a resolver the fact is left at its initial
            // value.
            if (!entry.isLink && !isDir && resolver)
                facts.knownNoAlias = !checksAliases || !resolver->isAlias(QUrl::fromLocalFile(entry.path));
            if (readRates)
                facts.rates = listedFolderEntries::readRatesTag(fd, rawName);
            if (auto item = FileListItem::initWithListedPath(entry.path, networkType, isDir, facts))
                entries.append(std::move(item));
            return true;
        });
    if (abort->load()) {
        // Discarded meanwhile: nothing is published.
        if (const std::shared_ptr<enclosingFileListItem> self = weak.lock()) {
            std::lock_guard lock(self->m_lock);
            self->m_isProgressMake = false;
        }
        return;
    }
    finish(std::move(entries));
}

void enclosingFileListItem::makeFileListInNetwork()
{
    std::shared_ptr<ftpServer> record;
    std::shared_ptr<ftpManager> client;
    {
        std::lock_guard lock(m_lock);
        m_items.clear();
        if (m_sourceFtpServer && !m_fullPath.isEmpty() && !m_abort->load()) {
            // The listing's own record, for the folder, with the source's login held in memory.
            record = ftpServer::setFtpAddress(m_fullPath, m_sourceFtpServer->idString(),
                m_sourceFtpServer->passwordString(), m_sourceFtpServer->port(), m_sourceFtpServer->isPassiveMode(),
                m_sourceFtpServer->encoding());
            client = m_ftpQueueManager;
        }
        // Without a server, folder, address or client no request can be made and so no answer will
        // come; the progress flag has to be cleared here.
        if (!record || record->address().isEmpty() || !client) {
            m_isProgressMake = false;
            return;
        }
        // Set before the request is made, because the answer may arrive before
        // addFtpListWithServer has returned. At that moment m_requestList is still empty and
        // takeFtpAnswer could not recognise the request, so didFinishMakeFileList parks the answer
        // in m_earlyAnswer.
        m_awaitingRequest = true;
        m_earlyAnswer.reset();
        m_requestList.reset();
    }
    const std::shared_ptr<requestFtpList> request = client->addFtpListWithServer(
        record, ftpActionListFull, std::static_pointer_cast<requestFtpOperationDelegate>(shared_from_this()));
    std::optional<std::pair<ftpListingResult, std::weak_ptr<requestFtp>>> early;
    {
        std::lock_guard lock(m_lock);
        m_requestList = request;
        m_awaitingRequest = false;
        // Clearing the waiting flag and taking the parked answer happen under one lock, so an
        // answer is either found here or goes straight to takeFtpAnswer, and none is lost between
        // the two.
        early = std::exchange(m_earlyAnswer, std::nullopt);
        if (!request) {
            m_isProgressMake = false;
            return;
        }
    }
    // Handled after the lock is released and after m_requestList is set, so it passes the same
    // check as an answer that came later.
    if (early)
        takeFtpAnswer(early->first, early->second.lock());
}

unsigned enclosingFileListItem::answeredOperations() const
{
    return didFinishMakeFileListOperation | didDropRequestOperation;
}

void enclosingFileListItem::didFinishMakeFileList(
    const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request)
{
    {
        std::lock_guard lock(m_lock);
        if (m_awaitingRequest) {
            // The request is kept weakly; if it has died by the time the answer is taken up, the
            // answer no longer matches and the making ends without entries.
            m_earlyAnswer = std::make_pair(lists, std::weak_ptr<requestFtp>(request));
            return;
        }
    }
    takeFtpAnswer(lists, request);
}

void enclosingFileListItem::didDropRequest(const std::shared_ptr<requestFtp>& request)
{
    // A listing the client dropped never answers: the making ends without entries.
    didFinishMakeFileList(std::nullopt, request);
}

// Turns the rows of a listing into entries. A missing result or server gives an empty list, which
// is still published so that the making ends.
void enclosingFileListItem::takeFtpAnswer(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request)
{
    EntryList entries;
    QString folder;
    std::shared_ptr<ftpServer> server;
    {
        std::lock_guard lock(m_lock);
        m_items.clear();
        if (m_abort->load()) {
            m_isProgressMake = false;
            return;
        }
        const std::shared_ptr<requestFtpList> current = m_requestList.lock();
        // Only the list's current request counts; an answer to an earlier one ends nothing.
        if (!current || request.get() != static_cast<requestFtp*>(current.get())) {
            // With no live request left nothing else will answer, so the making ends here. If
            // another request is current, its own answer will end it and the flag stays set.
            if (!current)
                m_isProgressMake = false;
            return;
        }
        // Cleared once accepted, so a second answer to the same request adds nothing.
        m_requestList.reset();
        folder = m_fullPath;
        server = m_sourceFtpServer;
    }
    if (lists && server) {
        for (const QVariantMap& row : *lists) {
            // The limit counts entries kept, not rows read: names and formats skipped below do not
            // use it up.
            if (m_abort->load() || entries.size() >= maxFtpEntries)
                break;
            const QString name = row.value(tavoFtpFileName).toString();
            if (!isUsableFtpName(name))
                continue;
            // A row without a type reads as 0 and is therefore treated as a file.
            const bool isFolder = row.value(tavoFtpFileType).toInt() == ftpFolderEntryType;
            if (!isFolder && !kindra::isArchive(name) && !kindra::isPDF(name))
                continue;
            // Each entry carries the source's login, port, mode and encoding, so it can be opened
            // without going back to this list.
            auto item = FileListItem::initWithFtp(textController::addPathComponentWithHeader(folder, name),
                server->idString(), server->passwordString(), server->port(), server->isPassiveMode(),
                server->encoding());
            if (!item)
                continue;
            item->setIsFolder(isFolder);
            item->setModificationDate(row.value(tavoFtpFileModDate).toDateTime());
            entries.append(std::move(item));
        }
    }
    finishMakeFileList(std::move(entries));
}

// The common end of both makings: sorts by the order valid now, which may have changed since the
// start, and publishes entries and flag together under the lock.
void enclosingFileListItem::finishMakeFileList(EntryList entries)
{
    bool watch = false;
    bool relist = false;
    {
        std::lock_guard lock(m_lock);
        if (m_abort->load()) {
            m_items.clear();
            m_isProgressMake = false;
            return;
        }
        // The order became one that reads sizes while the entries were made without them.
        relist = !m_isOnline && !m_madeWithSizes && orderReadsSizes(m_sortOrder);
        // Example: a making starts in an order that needs no sizes, and setSortOrder switches to
        // sortOrderSize meanwhile. It only stores the order, so these entries are dropped and the
        // folder is read again, this time with sizes. m_isProgressMake stays set in between, so
        // readers never see the unsuitable list.
        if (!relist) {
            sortWithTavoSortOrder(entries, int(m_sortOrder));
            m_items = std::move(entries);
            m_isProgressMake = false;
            watch = !m_isOnline;
        }
    }
    // Both calls come after the lock is released; watching applies to local folders only.
    if (relist)
        makeFileListItems();
    if (watch)
        setFilePresetner();
}

void enclosingFileListItem::sortEntries()
{
    std::lock_guard lock(m_lock);
    sortWithTavoSortOrder(m_items, int(m_sortOrder));
}

// Drops the entries that were marked as removed. During a making it does nothing, as the list is
// about to be replaced.
void enclosingFileListItem::updateFileListItems()
{
    std::lock_guard lock(m_lock);
    if (m_isProgressMake)
        return;
    m_items.removeIf([](const std::shared_ptr<FileListItem>& item) { return item->wasRemoved(); });
}

// ---- Entries

std::optional<enclosingFileListItem::EntryList> enclosingFileListItem::items() const
{
    // An empty folder and an unfinished making both give nullopt, so callers cannot tell them
    // apart here. The returned list is a copy that later additions and removals do not change, but
    // its entries are shared.
    std::lock_guard lock(m_lock);
    if (m_isProgressMake || m_items.isEmpty())
        return std::nullopt;
    return m_items;
}

quint64 enclosingFileListItem::numberOfItems() const
{
    std::lock_guard lock(m_lock);
    return m_isProgressMake ? 0 : quint64(m_items.size());
}

qint64 enclosingFileListItem::sortOrder() const
{
    std::lock_guard lock(m_lock);
    return m_sortOrder;
}

// A new order takes effect by one of three ways: stored only, when a making will sort by it or
// there is nothing to sort; sorted in place; or listed again.
void enclosingFileListItem::setSortOrder(qint64 order)
{
    {
        std::lock_guard lock(m_lock);
        if (order == m_sortOrder)
            return;
        m_sortOrder = order;
        if (m_isProgressMake || m_items.isEmpty())
            return;
        // Entries made without their sizes are listed again for an order that reads them.
        if (m_isOnline || m_madeWithSizes || !orderReadsSizes(order)) {
            sortEntries();
            return;
        }
    }
    // Reached with the lock released. Until the new making finishes, items() gives nullopt and
    // numberOfItems() gives 0.
    makeFileListItems();
}

QString enclosingFileListItem::fullPath() const
{
    std::lock_guard lock(m_lock);
    return m_fullPath;
}

QString enclosingFileListItem::normalizedFullPath() const
{
    std::lock_guard lock(m_lock);
    // The key outlives removeItemData, so the emptied path is what tells that the list no longer
    // stands for a folder.
    return m_fullPath.isEmpty() ? QString() : m_key;
}

bool enclosingFileListItem::isPresent() const
{
    std::lock_guard lock(m_lock);
    return m_isPresent;
}

// Finds an entry by path whichever Unicode form either side uses. An entry stored as "e" plus a
// combining accent is missed by the first loop when the precomposed letter is asked for, and found
// by the second. The index holds only as long as the list is unchanged, so callers that use it
// keep the lock.
qint64 enclosingFileListItem::indexAtPath(const QString& path) const
{
    if (path.isEmpty())
        return enclosingListNotFound;
    const QString wanted = textController::normalizeString(path);
    std::lock_guard lock(m_lock);
    // Paths are nearly always stored precomposed: plain comparisons first, and only a path that
    // is not plain ASCII (the one kind whose precomposed form may differ) is normalized after.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QString itemPath = m_items[i]->fullPath();
        if (itemPath == wanted || itemPath == path)
            return i;
    }
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QString itemPath = m_items[i]->fullPath();
        if (!isAsciiText(itemPath) && textController::normalizeString(itemPath) == wanted)
            return i;
    }
    return enclosingListNotFound;
}

std::shared_ptr<FileListItem> enclosingFileListItem::itemAtPath(const QString& path) const
{
    std::lock_guard lock(m_lock);
    // The lock taken above keeps the index valid until the entry is read.
    const qint64 index = indexAtPath(path);
    return index == enclosingListNotFound ? nullptr : m_items[index];
}

qint64 enclosingFileListItem::indexOfItemSource(const readItemSourceInterface& source) const
{
    return indexAtPath(positionPathOfItemSource(source));
}

// ---- Walks

std::shared_ptr<FileListItem> enclosingFileListItem::previousItemOfItemSource(const readItemSourceInterface& source)
{
    return walk(source, false);
}

std::shared_ptr<FileListItem> enclosingFileListItem::nextItemOfItemSource(const readItemSourceInterface& source)
{
    return walk(source, true);
}

// Looks for the nearest usable entry in one direction, wrapping round at the ends. Returns null
// during a making or with fewer than two entries.
std::shared_ptr<FileListItem> enclosingFileListItem::walk(const readItemSourceInterface& source, bool forward)
{
    const QString sourcePath = positionPathOfItemSource(source);
    std::lock_guard lock(m_lock);
    const qint64 count = m_items.size();
    if (m_isProgressMake || count < 2)
        return nullptr;
    const qint64 self = indexAtPath(sourcePath);
    const bool found = self != enclosingListNotFound;
    // Without its own entry the source is taken to sit between the last entry and the first.
    qint64 at;
    if (forward)
        at = !found ? count - 1 : (self == count - 1 ? 0 : self + 1);
    else
        at = !found ? 0 : (self == 0 ? count - 1 : self - 1);
    // A found source is not offered as its own neighbour. With 4 entries and the source at index
    // 3, forward tries 0, 1, 2 and backward tries 2, 1, 0; then the walk gives up.
    const qint64 looks = found ? count - 1 : count;
    std::shared_ptr<FileListItem> answer;
    QList<std::shared_ptr<FileListItem>> removed;
    for (qint64 n = 0; n < looks; ++n) {
        const std::shared_ptr<FileListItem>& item = m_items[at];
        const bool wasRemoved = item->wasRemoved();
        // Only collected here: taking entries out during the loop would shift the indexes that at
        // and count rely on.
        if (wasRemoved)
            removed.append(item);
        // FTP entries are accepted without a check, since existsAtPath can only look at the local
        // file system.
        const bool qualifies
            = (forward || !wasRemoved) && (item->networkType() == ftpNetworkType || existsAtPath(item->fullPath()));
        if (qualifies) {
            answer = item;
            break;
        }
        at = forward ? (at + 1 == count ? 0 : at + 1) : (at == 0 ? count - 1 : at - 1);
    }
    removeItems(removed);
    return answer;
}

// ---- Changes

bool enclosingFileListItem::isInFolder(const QString& path) const
{
    std::lock_guard lock(m_lock);
    // Both sides are normalized, so differing Unicode forms of the same folder match. After
    // removeItemData the path is empty and no path belongs to the folder.
    return !m_fullPath.isEmpty()
        && textController::normalizeString(textController::deleteLastPathComponent(path))
        == textController::normalizeString(m_fullPath);
}

bool enclosingFileListItem::addItemAtPath(const QString& path)
{
    // Listings skip hidden entries; so does a file that appears later.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    bool isDir = false;
    if (!existsAtPath(path, &isDir)) {
        // A reported path that no longer exists is treated as a removal, so a stale entry goes at
        // once.
        removeItemAtPath(path);
        return false;
    }
    if (!isDir && !kindra::isComicsFormats(path))
        return false;
    qint64 networkType = localNetworkType;
    {
        std::lock_guard lock(m_lock);
        if (const std::shared_ptr<FileListItem> held = itemAtPath(path)) {
            // An entry marked as removed whose file is back is revived rather than added a second
            // time.
            held->setWasRemoved(false);
            return true;
        }
        networkType = m_networkType;
    }
    // Made without the lock: a new item registers with the file-information service.
    std::shared_ptr<FileListItem> item = FileListItem::initWithPath(path, networkType, isDir);
    if (!item)
        return false;
    std::lock_guard lock(m_lock);
    // The lock was free while the item was made, so everything is checked again: the list may have
    // been emptied, or another thread may have added the same path.
    if (m_fullPath.isEmpty() || m_abort->load())
        return false;
    if (const std::shared_ptr<FileListItem> held = itemAtPath(path)) {
        held->setWasRemoved(false);
        return true;
    }
    m_items.append(std::move(item));
    sortEntries();
    return true;
}

// Only marks the entry; it keeps its place, so other indexes stay valid until a walk meets it or
// updateFileListItems drops it.
void enclosingFileListItem::wasRemovedItemAtIndex(qint64 index)
{
    std::lock_guard lock(m_lock);
    if (index >= 0 && index < m_items.size())
        m_items[index]->setWasRemoved(true);
}

void enclosingFileListItem::wasRemovedItem(const std::shared_ptr<FileListItem>& item)
{
    std::lock_guard lock(m_lock);
    // Compared by pointer: another item with the same path is not marked.
    if (item && m_items.contains(item))
        item->setWasRemoved(true);
}

// Unlike the marking calls, this takes the entry out immediately and moves the later ones down by
// one.
void enclosingFileListItem::removeItemAtPath(const QString& path)
{
    std::lock_guard lock(m_lock);
    const qint64 index = indexAtPath(path);
    if (index != enclosingListNotFound)
        m_items.removeAt(index);
}

void enclosingFileListItem::removeItems(const QList<std::shared_ptr<FileListItem>>& items)
{
    if (items.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    if (m_isProgressMake)
        return;
    // One pass, however many go: a walk over thousands of removed entries stays linear.
    QSet<const FileListItem*> gone;
    // Entries are matched by identity, so a list holding other objects for the same paths loses
    // nothing.
    for (const auto& item : items)
        gone.insert(item.get());
    m_items.removeIf([&gone](const std::shared_ptr<FileListItem>& item) { return gone.contains(item.get()); });
}
// ---- Uses

void enclosingFileListItem::beginContentAccess()
{
    ++m_count;
}

void enclosingFileListItem::endContentAccess()
{
    quint64 count = m_count.load();
    // A failed exchange reloads count, so the loop ends at 0 and the counter never wraps. If two
    // threads give up a single use, one moves it from 1 to 0 and the other sees 0 and stops.
    while (count > 0 && !m_count.compare_exchange_weak(count, count - 1)) { }
    Q_ASSERT_X(count > 0, "enclosingFileListItem::endContentAccess", "a use given up that was never taken");
}

// Each beginContentAccess must be paired with endContentAccess, otherwise the count stays above 0
// and this call never frees anything.
void enclosingFileListItem::discardContentIfPossible()
{
    if (m_count.load() == 0)
        removeItemData();
}

void enclosingFileListItem::removeItemData()
{
    // Set first, so that a running making stops at its next entry and, once it does finish,
    // publishes nothing into the emptied list.
    m_abort->store(true);
    removeFilePresenter();
    std::lock_guard lock(m_lock);
    m_fullPath.clear();
    m_items.clear();
    // With the request forgotten, a late answer no longer matches anything in takeFtpAnswer and
    // adds no entries.
    m_requestList.reset();
    m_earlyAnswer.reset();
    m_sourceFtpServer.reset();
    m_workingQueue.reset();
    m_presentedItemOperationQueue.reset();
}
